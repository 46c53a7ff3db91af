// One tool unit reaching into another: refused.
#include "widgets/imageTools/imageTools.h"
