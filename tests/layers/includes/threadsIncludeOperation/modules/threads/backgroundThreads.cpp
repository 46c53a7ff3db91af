// A room reaching up into an operation at the top: refused.
#include "modules/threads/backgroundThreads.h"
#include "modules/images.h"
