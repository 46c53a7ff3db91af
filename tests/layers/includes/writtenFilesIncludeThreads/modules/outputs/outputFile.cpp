#include "modules/outputs/outputFile.h"
#include "modules/threads/backgroundThreads.h"
