// Must not build: a back-end unit that includes a widget header by its class name.
#include "modules/functions.h"

#include <QWidget>
