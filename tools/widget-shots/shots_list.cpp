/*
 * Gives main a list group that renders nothing.
 */
#include "shots.h"

void shotsList() {}
