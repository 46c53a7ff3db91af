// The image code reaching up into a container writer, which builds on it: refused.
#include "modules/imaging/saving.h"
#include "modules/imaging/gifWriter.h"
