// A codec reaching up into the threads: refused (its calls that nothing stops are the ground's).
#include "modules/codecs/quantiser.h"
#include "modules/threads/backgroundThreads.h"
