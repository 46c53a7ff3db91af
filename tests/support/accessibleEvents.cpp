/*
 * Records accessibility events while a Recorder lives and turns them into lines of speech. The
 * constructor makes record() Qt's update handler and switches the platform's accessibility on;
 * record() then copies what the program passes on into the list of the recorder that current
 * points to. The take functions empty that list, and spoken() works on what they return. Since
 * current and replaced are shared by the whole process, only one recorder may live at a time.
 */
#include "support/accessibleEvents.h"

#include "widgets/accessible.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace accessibleEvents {

namespace {
Recorder* current = nullptr;
// The program's own handler, which passes events on to a screen reader; the recorder stands in
// its place while it lives.
QAccessible::UpdateHandler replaced = nullptr;

// Qt has no public way to say that a screen reader listens: its own tests set the platform's
// accessibility active this way.
void setActive(bool active) {
    if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
        platform->setActive(active);
}
}  // namespace

Recorder::Recorder() {
    // A second recorder would store record() itself in replaced, and the program's own handler
    // would be lost.
    Q_ASSERT(!current);
    current = this;
    replaced = QAccessible::installUpdateHandler(&Recorder::record);
    setActive(true);
}

Recorder::~Recorder() {
    // Undoes the constructor's steps; current is cleared last because record() reads it until the
    // handler is back.
    setActive(false);
    QAccessible::installUpdateHandler(std::exchange(replaced, nullptr));
    current = nullptr;
}

void Recorder::record(QAccessibleEvent* event) {
    // What a screen reader would be told: what the program passes on.
    if (!current || !accessible::passesOn(*event)) return;
    QAccessibleInterface* target = event->accessibleInterface();
    QAccessible::State changed;
    if (event->type() == QAccessible::StateChanged)
        changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    // Texts, states and id are copied now, since the object may have changed or gone by the time a
    // test looks. An event without an interface is kept too, with no role, empty texts and id 0.
    current->events_.append({event->type(), event->object(), event->child(),
                             target ? target->role() : QAccessible::NoRole,
                             target ? target->text(QAccessible::Name) : QString(),
                             target ? target->text(QAccessible::Description) : QString(), changed,
                             target ? target->state() : QAccessible::State(),
                             target ? target->text(QAccessible::Value) : QString(),
                             target ? QAccessible::uniqueId(target) : 0});
}

namespace {
QString roleWord(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button: return "button";
    case QAccessible::StatusBar: return "status bar";
    case QAccessible::ListItem: return "list item";
    case QAccessible::List: return "list";
    case QAccessible::ComboBox: return "combo box";
    case QAccessible::StaticText: return "label";
    case QAccessible::Heading: return "heading";
    case QAccessible::EditableText: return "text";
    // A role without a word here shows as its hexadecimal number: a check box, 0x2C, gives "2c".
    default: return QString::number(int(role), 16);
    }
}
}  // namespace

QStringList spoken(const QList<Event>& events) {
    QStringList lines;
    QAccessible::Id focused = 0;
    for (const Event& event : events) {
        if (event.type == QAccessible::Focus) {
            focused = event.id;
            QString line = "focus: " + event.name + " (" + roleWord(event.role) + ")";
            if (!event.description.isEmpty()) line += ": " + event.description;
            lines << line;
            continue;
        }
        // With focus on id 5, a NameChanged to "Saved" from id 5 gives "name: Saved", and the same
        // from id 6 is skipped. Until the first focus event focused is 0 and everything else is
        // dropped.
        if (!focused || event.id != focused) continue;
        if (event.type == QAccessible::NameChanged && !event.name.isEmpty()) lines << "name: " + event.name;
        if (event.type == QAccessible::DescriptionChanged && !event.description.isEmpty())
            lines << "description: " + event.description;
        if (event.type == QAccessible::ValueChanged && !event.value.isEmpty()) lines << "value: " + event.value;
    }
    return lines;
}

QList<Event> Recorder::take() { return std::exchange(events_, {}); }

QList<Event> Recorder::take(QAccessible::Event type) {
    QList<Event> matching;
    for (const Event& event : std::exchange(events_, {}))
        if (event.type == type) matching.append(event);
    return matching;
}

QStringList Recorder::takeSelectionChanges() {
    QStringList names;
    // The changed flag says that the selection flipped, not which way, so a deselected item is
    // named too, and one toggled twice appears twice.
    for (const Event& event : take(QAccessible::StateChanged))
        if (event.changed.selected) names << event.name;
    return names;
}

}  // namespace accessibleEvents
