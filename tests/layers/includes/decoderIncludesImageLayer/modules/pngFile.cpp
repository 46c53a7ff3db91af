#include "modules/vimage.h"
#include "modules/pngFile.h"
