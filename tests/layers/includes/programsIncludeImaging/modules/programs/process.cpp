// A room reaching up into a room above it: refused.
#include "modules/programs/process.h"
#include "modules/imaging/vimage.h"
