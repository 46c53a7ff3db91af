#include "support/uiSupport.h"

#include <cmath>

#include <QAccessibleInterface>

#include <cstdlib>

namespace uiSupport {
bool colourNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& colour) {
        const auto linear = [](double channel) {
            return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString groupOf(QObject* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    for (node = node ? node->parent() : nullptr; node; node = node->parent())
        if (node->role() == QAccessible::Grouping) return node->text(QAccessible::Name);
    return "(none)";
}

}  // namespace uiSupport
