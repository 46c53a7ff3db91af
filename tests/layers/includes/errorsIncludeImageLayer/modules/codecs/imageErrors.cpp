#include "modules/imaging/vimage.h"
#include "modules/codecs/imageErrors.h"
