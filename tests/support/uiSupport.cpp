/*
 * Samples colours in widget grabs, moves the keyboard focus and reads accessible names for the
 * widget tests. currentEntryShortfall picks single pixels of a grab and judges them through
 * contrastRatio, while the other helpers stand alone. No state is kept between calls.
 */
#include "support/uiSupport.h"

#include <algorithm>
#include <cmath>

#include <QAccessibleInterface>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace uiSupport {
bool colourNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        // Turns a gamma-encoded channel (0 to 1) into linear light. The weights below sum to 1, so
        // white on black gives (1 + 0.05) / (0 + 0.05) = 21.
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString currentEntryShortfall(const QImage& shot, const QRect& current, const QRect& other) {
    if (shot.isNull() || !current.isValid() || !other.isValid() || current == other) return "no entries to compare";
    // Three pixels in from the right edge at mid height: text reaching that spot would be taken
    // for the background.
    const QColor ground = shot.pixelColor(other.right() - 3, other.center().y());
    const QColor highlight = shot.pixelColor(current.right() - 3, current.center().y());
    const QColor edge = shot.pixelColor(0, shot.height() / 2);
    if (contrastRatio(highlight, ground) < 3) return highlight.name() + " entry on " + ground.name();
    if (contrastRatio(edge, ground) < 3) return edge.name() + " edge on " + ground.name();
    // Antialiased glyph edges blend into the highlight, so the strongest pixel stands for the
    // text; an entry without text stays at 1 and is reported.
    double text = 1;
    for (int x = current.left(); x <= current.right(); ++x)
        for (int y = current.top(); y <= current.bottom(); ++y) text = std::max(text, contrastRatio(shot.pixelColor(x, y), highlight));
    return text < 4.5 ? "text at " + QString::number(text) + ":1 on " + highlight.name() : QString();
}

bool takeKeyboard(QWidget* widget, Qt::FocusReason reason) {
    return QTest::qWaitFor([widget, reason] {
        // Asked again on each poll, since a window may become active only later.
        widget->window()->activateWindow();
        widget->setFocus(reason);
        return QApplication::focusWidget() == widget;
    });
}

QString groupOf(QObject* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    // The search starts at the parent, so a control that is itself a grouping is not its own
    // group.
    for (node = node ? node->parent() : nullptr; node; node = node->parent())
        if (node->role() == QAccessible::Grouping) return node->text(QAccessible::Name);
    return "(none)";
}

}  // namespace uiSupport
