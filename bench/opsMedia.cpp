#include "bench.h"

void registerMediaOps() {}
