/*
 * Gives main an icon group that renders nothing.
 */
#include "shots.h"

void shotsIcon() {}
