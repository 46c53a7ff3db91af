/*
 * Builds style options, counts pixels in grabs and resets pointer and tool tip for the item view
 * tests, keeping no state of its own.
 */
#include "support/viewTestSupport.h"

#include <QCursor>
#include <QTest>
#include <QToolTip>

namespace viewTestSupport {

QStyleOptionViewItem optionAt(const QRect& rect) {
    QStyleOptionViewItem option;
    option.rect = rect;
    return option;
}

int countNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance) {
    // QRect's right and bottom are inclusive, hence <= in both loops; pixels outside the image
    // would read as black.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance &&
                qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    return count;
}

bool resetPointerAndTips() {
    QCursor::setPos(0, 0);
    // The tip may stay up briefly after this call, hence the wait.
    QToolTip::hideText();
    return QTest::qWaitFor([] { return !QToolTip::isVisible(); });
}

}  // namespace viewTestSupport
