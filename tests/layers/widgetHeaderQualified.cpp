// Must not build: a back-end unit that includes a widget header by its module path.
#include "modules/functions.h"

#include <QtWidgets/QWidget>
