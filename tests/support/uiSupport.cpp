#include "support/uiSupport.h"

#include <QAccessibleInterface>

#include <cstdlib>

namespace uiSupport {
bool colourNear(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString groupOf(QObject* control) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(control);
    for (node = node ? node->parent() : nullptr; node; node = node->parent())
        if (node->role() == QAccessible::Grouping) return node->text(QAccessible::Name);
    return "(none)";
}

}  // namespace uiSupport
