#pragma once
// What a list view of rows does as rows go while the keyboard is on it: a removed current row
// hands the keyboard to the row after it (before it, at the end), and the row the keyboard is on
// then begins what a screen reader hears of it with what was removed ("a.jpg removed."), until the
// keyboard leaves that row. The view calls it from its own handlers.
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <optional>

class QListView;

class RowRemovals {
public:
    explicit RowRemovals(QListView& view) : view_(view) {}

    // From the view's rowsAboutToBeRemoved, after the base's: Qt's selection model would make
    // the row before current, and tell it while the rows are still there; the current row is
    // none until they are gone.
    void aboutToRemove(const QModelIndex& parent, int start, int end);
    // Once the model's rows are gone (its rowsRemoved): the row after takes the keyboard, its
    // focus event read with the note; a note for a current row that stays is told as a change of
    // its description.
    void removed();
    // From the view's currentChanged and focusOutEvent.
    void currentChanged(const QModelIndex& current);
    void keyboardLeft();
    // The note to read first with index's row, or nothing.
    QString note(const QModelIndex& index) const;

private:
    struct Removal {
        QStringList names;           // the removed rows' names
        QPersistentModelIndex next;  // the row that takes the keyboard from a removed current one
        bool currentRemoved = false;
    };
    struct Note {
        QString text;
        QPersistentModelIndex row;
    };
    // The nearest row shown after end, else before start; invalid when none is left.
    QModelIndex rowAfterRemoval(int start, int end) const;

    QListView& view_;
    std::optional<Removal> removal_;
    Note note_;
};
