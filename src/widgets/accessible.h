#pragma once
// What the accessibility layer (screen readers, and tests through the accessibility bus) gets
// from the program's own widgets where Qt's interfaces describe them wrongly or not at all:
// option boxes named by their label with their entry as description, the list an option box
// opens showing its entries only while open, a tool's status area as a status bar, the rows of
// the file list, of the catalogue and of the metadata facts (and the icon grid's tiles) as list
// items whose painted buttons are named actions, the icon grid's open menu as its child, and
// standard widgets that stand for more than Qt can tell (page tabs, a button showing a value, a
// group of choices, a picture, a link).
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAbstractItemView;
class QAccessibleEvent;
class QLabel;
class QUrl;
class QWidget;

namespace accessible {

// Makes these interfaces known, and has what the accessibility layer is told go to a screen
// reader through passesOn; the widgets concerned call it as they are built, before the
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
    // Where the action's own button is painted on the row, in view's viewport; none (the
    // default) for an action without one. A row's buttons are its children, push buttons named
    // by their actions.
    virtual QRect actionButton(const QAbstractItemView& view, const QModelIndex& index, const QString& action) const;
    // The action whose button takes the keys on the row while the view holds the keyboard: that
    // button is focused then, not the row; none (the default) while the row itself takes them.
    virtual QString armedAction(const QAbstractItemView& view, const QModelIndex& index) const;

protected:
    ~RowActions() = default;
};

// Standard widgets told as what they stand for here; each call goes before the widget is shown
// (an interface Qt made for it earlier is replaced), and the widget behaves as it did.
//
// A button that shows one page of several (the catalogue's Home, Favorites and editions, the
// settings' General and About): a page tab, selected while its page shows (setPageShown), whose
// Press does what a click does. Its name is its accessible name, else its text.
void tellAsPageTab(QAbstractButton* button);
// Selects button's page tab or not; a change is announced as a change of its state.
void setPageShown(QAbstractButton* button, bool shown);
// A button whose text is a value (a folder's path): named by its accessible name, its text its
// value; Press does what a click does.
void tellAsValueButton(QAbstractButton* button);
// A box of choices that belong together (radio buttons): a group, named by its accessible name.
void tellAsGroup(QWidget* box);
// A widget that only adorns (an icon beside a text): a picture, no control.
void tellAsPicture(QWidget* widget);
// A page's title: a heading, named by its accessible name.
void tellAsHeading(QWidget* title);
// A label that shows one link to target: a link, named by its accessible name (the link's text);
// Press opens target.
void tellAsLink(QLabel* label, const QUrl& target);

// A list view of the program's own (the metadata facts, the list an option box opens) told as its
// rows, as the file list is: each row shown a list item named by its accessible text (else its
// display text), invisible while the list is, the row the keyboard is on the focused one, told
// when the list takes the keyboard (tellRowOnFocus).
void tellAsRowList(QAbstractItemView* view);

// Tells the accessibility layer that the description of index's row changed: a screen reader
// reads it again while the row has the focus.
void rowDescriptionChanged(QAbstractItemView* view, const QModelIndex& index);
// Makes index the view's current row. While the view does not hold the keyboard, without a word:
// Qt's list view tells a new current row as focused wherever the keyboard is; the row is told
// when the list takes the keyboard (tellRowOnFocus).
void setCurrentRow(QAbstractItemView* view, const QModelIndex& index);
// Tells the accessibility layer that index's row has the keyboard.
void rowFocused(QAbstractItemView* view, const QModelIndex& index);
// Tells the accessibility layer that the button of action on index's row has the keyboard
// (RowActions::armedAction).
void rowButtonFocused(QAbstractItemView* view, const QModelIndex& index, const QString& action);
// Each time view takes the keyboard its current row is told, and Qt's word for the list itself
// is not passed on, so that the row is what a screen reader hears; a view without a current row
// gets its first one.
void tellRowOnFocus(QAbstractItemView* view);
// Whether the event goes on to a screen reader: all but the focus of a control that does not hold
// the keyboard, and a list's own focus while the row it is on is about to be told
// (tellRowOnFocus).
bool passesOn(const QAccessibleEvent& event);

}  // namespace accessible
