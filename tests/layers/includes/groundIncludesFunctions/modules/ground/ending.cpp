// The ground reaching up into the common helpers, which stand on it: refused.
#include "modules/ground/ending.h"
#include "modules/functions.h"
