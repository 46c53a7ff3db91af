#pragma once
// Helpers for the tests of the shared widgets: colour checks on offscreen grabs.
#include <QColor>

namespace uiSupport {
// True when every channel of a differs from b's by at most tolerance.
bool colourNear(const QColor& a, const QColor& b, int tolerance);
}  // namespace uiSupport
