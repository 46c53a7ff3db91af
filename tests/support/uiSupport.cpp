#include "support/uiSupport.h"

#include <QAccessibleInterface>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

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

namespace {
AccessibleEvents* recording = nullptr;

// The platform's switch that a screen reader turns on (on the desktop, through the accessibility
// bus): Qt sends no event while it is off. QAccessible::setActive only tells observers.
QPlatformAccessibility* platformAccessibility() {
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}
}  // namespace

AccessibleEvents::AccessibleEvents() : wasActive_(QAccessible::isActive()) {
    recording = this;
    QAccessible::installUpdateHandler(&AccessibleEvents::record);
    if (QPlatformAccessibility* platform = platformAccessibility()) platform->setActive(true);
}

AccessibleEvents::~AccessibleEvents() {
    if (QPlatformAccessibility* platform = platformAccessibility()) platform->setActive(wasActive_);
    QAccessible::installUpdateHandler(nullptr);
    recording = nullptr;
}

void AccessibleEvents::record(QAccessibleEvent* event) {
    if (!recording) return;
    QAccessible::State changed;
    if (event->type() == QAccessible::StateChanged)
        changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    recording->seen_.append({event->object(), event->type(), changed});
}

QStringList AccessibleEvents::takeSelectionChanges() {
    QStringList names;
    for (const Seen& seen : std::as_const(seen_)) {
        if (seen.type != QAccessible::StateChanged || !seen.changed.selected || !seen.object) continue;
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(seen.object);
        names << (node ? node->text(QAccessible::Name) : QString());
    }
    seen_.clear();
    return names;
}
}  // namespace uiSupport
