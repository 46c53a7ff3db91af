// One container's writer reaching into another's: refused.
#include "modules/imaging/webpAnimation.h"
#include "modules/imaging/gifWriter.h"
