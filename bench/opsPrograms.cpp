#include "bench.h"

void registerProgramOps() {}
