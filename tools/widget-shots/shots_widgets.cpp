#include "shots.h"

void shotsWidgets() {}
