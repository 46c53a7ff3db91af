#pragma once
// What the accessibility layer (screen readers, and tests through the accessibility bus) gets
// from the program's own widgets where Qt's interfaces describe them wrongly or not at all:
// option boxes named by their label with their entry as description, a tool's status area as
// a status bar, and the rows of the file list and of the catalogue (and the icon grid's tiles) as
// list items whose painted buttons are named actions; the icon grid's open menu as its child.
#include <QModelIndex>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QButtonGroup;

namespace accessible {

// Makes these interfaces known; the widgets concerned call it as they are built, before the
// accessibility layer first asks for them. Later calls do nothing.
void install();

// What a row offers beyond the model's texts, for a list view whose class install() knows;
// implemented by the view's delegate, which turns clicks into the same requests.
class RowActions {
public:
    // The row's actions, by the names users see; doRowAction carries one out.
    virtual QStringList rowActions(const QModelIndex& index) const = 0;
    virtual void doRowAction(const QModelIndex& index, const QString& action) = 0;
    // The keys that do the action on the current row, as QKeySequence text.
    virtual QStringList rowActionKeys(const QModelIndex& index, const QString& action) const;
    // The row's description in view; the model's accessible description unless the delegate
    // adds to it.
    virtual QString rowDescription(const QAbstractItemView& view, const QModelIndex& index) const;

protected:
    ~RowActions() = default;
};

// Buttons that show which of them is current are checkable, for the accessibility layer; in a
// group Qt then keeps Tab off all but the focused one (as for radio buttons) once one of them
// takes the focus. Called before Tab moves, this gives every button of group its Tab stop back.
void keepTabStops(const QButtonGroup& group);

// Tells the accessibility layer that the description of index's row changed: a screen reader
// reads it again while the row has the focus.
void rowDescriptionChanged(QAbstractItemView* view, const QModelIndex& index);

}  // namespace accessible
