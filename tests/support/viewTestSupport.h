#pragma once
// Helpers for the tests of the item views: options for a given rectangle, pixel counts in grabs,
// and a clean pointer and tool tip between tests.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QStyleOptionViewItem>

namespace viewTestSupport {
// A style option whose rectangle is rect, as a view hands it to its delegate.
QStyleOptionViewItem optionAt(const QRect& rect);
// The pixels of image inside area whose colour lies within tolerance of colour, per channel.
int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24);
// QTest moves the real pointer: parks it, so the next test's first move is a move, and waits until
// any tool tip has gone. Returns false when a tip stays.
bool resetPointerAndTips();
}  // namespace viewTestSupport
