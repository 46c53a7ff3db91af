#include "modules/imaging/vimage.h"
#include "modules/codecs/pngFile.h"
