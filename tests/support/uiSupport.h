#pragma once
// Helpers for the tests of the shared widgets: colour checks on offscreen grabs, and what the
// accessibility layer tells of them.
#include <QAccessible>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace uiSupport {
// True when every channel of a differs from b's by at most tolerance.
bool colourNear(const QColor& a, const QColor& b, int tolerance);

// The group a control belongs to on the accessibility layer: the name of its nearest ancestor
// that is a grouping, "(none)" when there is none.
QString groupOf(QObject* control);

// Records the accessibility events sent while it lives, through Qt's update handler (which hears
// them offscreen too), with the accessibility layer active meanwhile. One at a time.
class AccessibleEvents {
public:
    AccessibleEvents();
    ~AccessibleEvents();
    AccessibleEvents(const AccessibleEvents&) = delete;
    AccessibleEvents& operator=(const AccessibleEvents&) = delete;

    // The names of the objects whose selected state changed, in order; the list starts afresh.
    QStringList takeSelectionChanges();

private:
    static void record(QAccessibleEvent* event);
    struct Seen {
        QPointer<QObject> object;
        QAccessible::Event type;
        QAccessible::State changed;
    };
    QList<Seen> seen_;
    const bool wasActive_;
};
}  // namespace uiSupport
