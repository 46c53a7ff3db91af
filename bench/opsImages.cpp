#include "bench.h"

void registerImageOps() {}
