#include "modules/outputFile.h"
#include "modules/backgroundThreads.h"
