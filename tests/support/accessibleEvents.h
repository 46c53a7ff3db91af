#pragma once
// What the accessibility layer is told, for tests: Qt sends its events (focus, description
// changes, menus opening) only while a screen reader listens, which a Recorder stands for, on the
// offscreen platform too.
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace accessibleEvents {

struct Event {
    QAccessible::Event type;
    QPointer<QObject> object;  // the object the event names (for a child: its parent's)
    int child;                 // the child's index, or -1
    // The texts and role of the event's interface as the event was sent, as a screen reader
    // reads them when it speaks.
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State changed;  // what a StateChanged event says changed
    QAccessible::State state;    // the interface's state as the event was sent
    QString value;
    QAccessible::Id id;  // the event's interface, or 0
};

// What a screen reader that follows the focus says of events, one line each, in order: a focus
// event as "focus: NAME (ROLE)", with ": DESCRIPTION" after it when there is one; a change of the
// name, description or value of the object focused then as "name: NAME", "description: TEXT" or
// "value: TEXT" (an empty one says nothing). Events of other objects go unheard.
QStringList spoken(const QList<Event>& events);

// While it lives, the accessibility layer is active and every event it is told that the program
// passes on to a screen reader is kept.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // The events kept so far, which are then forgotten.
    QList<Event> take();
    // The events of that type among those kept so far, which are then all forgotten.
    QList<Event> take(QAccessible::Event type);
    // The names of the objects whose selected state changed, in order, among the events kept so
    // far, which are then all forgotten.
    QStringList takeSelectionChanges();

private:
    static void record(QAccessibleEvent* event);
    QList<Event> events_;
};

}  // namespace accessibleEvents
