#pragma once
// Helpers for the tests of the shared widgets: colour checks on offscreen grabs, and what the
// accessibility layer tells of them.
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

namespace uiSupport {
// True when every channel of a differs from b's by at most tolerance.
bool colourNear(const QColor& a, const QColor& b, int tolerance);
// The contrast ratio of two colours (1 to 21) as the WCAG define it from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b);
// What keeps the current entry of an open menu or list from being plain to see in shot, a grab of
// it whose left edge is its border: the entry (current) under 3:1 against another one (other),
// the border under 3:1 against the list, the entry's text under 4.5:1 against the entry; "" when
// nothing does.
QString currentEntryShortfall(const QImage& shot, const QRect& current, const QRect& other);

// Gives widget the keyboard for reason, its window made active first (a dialog may just have
// closed); true once the application says widget has it.
bool takeKeyboard(QWidget* widget, Qt::FocusReason reason = Qt::TabFocusReason);

// The group a control belongs to on the accessibility layer: the name of its nearest ancestor
// that is a grouping, "(none)" when there is none.
QString groupOf(QObject* control);

}  // namespace uiSupport
