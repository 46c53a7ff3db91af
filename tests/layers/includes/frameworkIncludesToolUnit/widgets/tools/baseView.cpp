// The framework reaching up into a tool unit: refused.
#include "widgets/imageTools/imageTools.h"
