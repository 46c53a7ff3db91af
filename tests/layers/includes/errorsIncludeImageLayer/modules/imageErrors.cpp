#include "modules/vimage.h"
#include "modules/imageErrors.h"
