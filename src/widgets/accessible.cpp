#include "widgets/accessible.h"

#include "widgets/tools/wStatusArea.h"
#include "widgets/views/viewIcon.h"
#include "widgets/views/viewList.h"
#include "widgets/views/viewToolSet.h"

#include <QAbstractItemView>
#include <QAbstractButton>
#include <QAccessibleWidget>

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHash>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalBlocker>
#include <QUrl>
#include <QWindow>

namespace accessible {

QStringList RowActions::rowActionKeys(const QModelIndex&, const QString&) const { return {}; }

QString RowActions::rowDescription(const QAbstractItemView&, const QModelIndex& index) const {
    return index.data(Qt::AccessibleDescriptionRole).toString();
}

QRect RowActions::actionButton(const QAbstractItemView&, const QModelIndex&, const QString&) const { return {}; }

QString RowActions::armedAction(const QAbstractItemView&, const QModelIndex&) const { return {}; }

namespace {

// ---- Values as text ---------------------------------------------------------------------------

// A control's value as read-only text: Qt 6.4's AT-SPI bridge passes no text value for a button
// or a combo box, and a text is the one place where it passes a control's words on other than its
// name and description (a screen reader reads a combo box's text as its value).
class ValueAsText : public QAccessibleTextInterface {
public:
    QString text(int start, int end) const override { return value().mid(start, end - start); }
    int characterCount() const override { return int(value().size()); }
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }
    // Nothing to select or edit, no caret, no place of a character of its own.
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}

protected:
    virtual QString value() const = 0;
};

// ---- Option boxes ----------------------------------------------------------------------------

// Qt names a combo box by its entry on this platform and leaves its label to a relation; here the
// name is what the box is for (its accessible name, the label's text) and the entry its value, also
// as its text; Qt tells a new entry as a change of the value.
class OptionBox : public QAccessibleWidget, public ValueAsText {
public:
    explicit OptionBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        const QString label = box()->accessibleName();
        switch (t) {
        case QAccessible::Name:
            return label.isEmpty() ? box()->currentText() : label;
        case QAccessible::Value:
            return box()->currentText();
        case QAccessible::Description:
            return box()->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The popup list is the one child, as in Qt's own interface.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == box()->view() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) return;
        if (box()->view()->isVisible()) box()->hidePopup();
        else box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    QString value() const override { return box()->currentText(); }
};

// ---- List rows -------------------------------------------------------------------------------

// An open context menu of a list: a popup window, which Qt's interface hangs under the application,
// whose children leave popups out, so a screen reader going up from the focused entry never came
// to the list. Here the menu's parent is the list it was opened over (its parent widget), which
// counts it as its last child; its children are its entries, numbered as Qt's focus events number
// them (every action, in order).
QMenu* openMenuOf(const QWidget& list) {
    for (QMenu* menu : list.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        if (menu->isVisible()) return menu;
    return nullptr;
}

// Whether the view holds the keyboard itself: Qt leaves it the focus while a menu it opened takes
// the keys, and the menu's entry is what is focused then.
bool viewHoldsKeys(const QAbstractItemView& view) { return view.hasFocus() && !openMenuOf(view); }

// Rows a list view hides are no children: Qt's focus and selection events count the rows shown.
bool rowShown(const QAbstractItemView& view, int row) {
    const auto* list = qobject_cast<const QListView*>(&view);
    return !list || !list->isRowHidden(row);
}

QModelIndex nthShownRow(const QAbstractItemView& view, int n) {
    const QAbstractItemModel* model = view.model();
    if (!model || n < 0) return {};
    for (int row = 0, rows = model->rowCount(view.rootIndex()); row < rows; ++row)
        if (rowShown(view, row) && n-- == 0) return model->index(row, 0, view.rootIndex());
    return {};
}

// The place among the rows shown, or -1 for a hidden row or an index of another list.
int shownPlace(const QAbstractItemView& view, const QModelIndex& index) {
    if (!index.isValid() || index.model() != view.model() || !rowShown(view, index.row())) return -1;
    int place = 0;
    for (int row = 0; row < index.row(); ++row)
        if (rowShown(view, row)) ++place;
    return place;
}

RowActions* rowActionsOf(const QAbstractItemView* view) {
    return view ? dynamic_cast<RowActions*>(view->itemDelegate()) : nullptr;
}

// A part of view's viewport on the screen; none for an empty one.
QRect onScreen(const QAbstractItemView& view, const QRect& area) {
    return area.isEmpty() ? QRect() : QRect(view.viewport()->mapToGlobal(area.topLeft()), area.size());
}

// The state of a row, a row's button or a menu entry that is gone.
QAccessible::State goneState() {
    QAccessible::State state;
    state.invalid = true;
    return state;
}

// Whether the row the keyboard is on takes the keys itself, not one of its buttons.
bool rowTakesKeys(const QAbstractItemView& view, const QModelIndex& index) {
    const RowActions* actions = rowActionsOf(&view);
    return viewHoldsKeys(view) && view.currentIndex() == index &&
           (!actions || actions->armedAction(view, index).isEmpty());
}

class Row;

// A button painted on a row: a push button named by its action, which Press carries out; focused
// while the keyboard is on the row and the button takes its keys.
class RowButton : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButton(const Row* row, QAbstractItemView* view, const QModelIndex& index, QString action)
        : row_(row), view_(view), index_(index), action_(std::move(action)) {}

    bool isValid() const override {
        return view_ && index_.isValid() && index_.model() == view_->model() && !area().isEmpty();
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name && isValid() ? action_ : QString(); }

    QRect rect() const override { return isValid() ? onScreen(*view_, area()) : QRect(); }

    QAccessible::State state() const override {
        if (!isValid()) return goneState();
        QAccessible::State state;
        state.focusable = true;
        state.focused = viewHoldsKeys(*view_) && view_->currentIndex() == index_ &&
                        rowActionsOf(view_)->armedAction(*view_, index_) == action_;
        state.disabled = !view_->isEnabled();
        if (!rowShown(*view_, index_.row()) || !view_->isVisible()) state.invisible = true;
        else if (!view_->viewport()->rect().intersects(area())) state.offscreen = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return isValid() ? QStringList{pressAction()} : QStringList(); }
    void doAction(const QString& action) override {
        if (action == pressAction() && isValid()) rowActionsOf(view_)->doRowAction(index_, action_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QRect area() const {
        const RowActions* actions = rowActionsOf(view_);
        return actions ? actions->actionButton(*view_, index_, action_) : QRect();
    }

    const Row* row_;
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
    const QString action_;
};

class Row : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    Row(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}
    ~Row() override {
        for (const QAccessible::Id id : std::as_const(buttons_)) QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return view_ && index_.isValid() && index_.model() == view_->model(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int n) const override { return buttonOf(buttonActions().value(n)); }
    int childCount() const override { return int(buttonActions().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const QStringList actions = buttonActions();
        for (qsizetype n = 0; n < actions.size(); ++n)
            if (buttonOf(actions.at(n)) == child) return int(n);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (const QString& action : buttonActions()) {
            QAccessibleInterface* button = buttonOf(action);
            if (button && button->rect().contains(x, y)) return button;
        }
        return nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) {
            const QString name = index_.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? index_.data(Qt::DisplayRole).toString() : name;
        }
        if (t != QAccessible::Description) return {};
        const RowActions* actions = rowActionsOf(view_);
        return actions ? actions->rowDescription(*view_, index_) : index_.data(Qt::AccessibleDescriptionRole).toString();
    }

    QRect rect() const override { return isValid() ? onScreen(*view_, view_->visualRect(index_)) : QRect(); }

    QAccessible::State state() const override {
        if (!isValid()) return goneState();
        QAccessible::State state;
        state.focusable = true;
        state.focused = rowTakesKeys(*view_, index_);
        state.disabled = !view_->isEnabled();
        state.selectable = view_->selectionMode() != QAbstractItemView::NoSelection;
        state.selected = view_->selectionModel() && view_->selectionModel()->isSelected(index_);
        // A list on a page that does not show (another tool's, the catalogue under a tool) shows
        // none of its rows.
        if (!rowShown(*view_, index_.row()) || !view_->isVisible()) state.invisible = true;
        else if (!view_->viewport()->rect().intersects(view_->visualRect(index_))) state.offscreen = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ActionInterface && rowActionsOf(view_)) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        const RowActions* actions = rowActionsOf(view_);
        return actions && isValid() ? actions->rowActions(index_) : QStringList();
    }
    void doAction(const QString& action) override {
        RowActions* actions = rowActionsOf(view_);
        if (actions && isValid() && actions->rowActions(index_).contains(action)) actions->doRowAction(index_, action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const RowActions* actions = rowActionsOf(view_);
        return actions && isValid() ? actions->rowActionKeys(index_, action) : QStringList();
    }

    // The button of action, kept while the row lives; none for an action without one.
    QAccessibleInterface* buttonOf(const QString& action) const {
        if (!buttonActions().contains(action)) return nullptr;
        if (const QAccessible::Id id = buttons_.value(action)) return QAccessible::accessibleInterface(id);
        auto* button = new RowButton(this, view_.data(), index_, action);
        buttons_.insert(action, QAccessible::registerAccessibleInterface(button));
        return button;
    }

private:
    // The actions that have a button of their own, in the row's order.
    QStringList buttonActions() const {
        const RowActions* actions = rowActionsOf(view_);
        if (!actions || !isValid()) return {};
        QStringList named;
        for (const QString& action : actions->rowActions(index_))
            if (!actions->actionButton(*view_, index_, action).isEmpty()) named << action;
        return named;
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
    mutable QHash<QString, QAccessible::Id> buttons_;
};

QAccessibleInterface* RowButton::parent() const { return const_cast<Row*>(row_); }

// A list view whose children are its rows shown, each a Row kept while its model row lives.
class RowList : public QAccessibleWidget {
public:
    explicit RowList(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    ~RowList() override {
        for (const QAccessible::Id id : std::as_const(rows_)) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override {
        const QAbstractItemModel* model = view().model();
        if (!model) return 0;
        int shown = 0;
        for (int row = 0, rows = model->rowCount(view().rootIndex()); row < rows; ++row)
            if (rowShown(view(), row)) ++shown;
        return shown;
    }

    QAccessibleInterface* child(int n) const override { return rowOf(nthShownRow(view(), n)); }

    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child) return shownPlace(view(), it.key());
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint inViewport = view().viewport()->mapFromGlobal(QPoint(x, y));
        return rowOf(view().indexAt(inViewport));
    }

    QAccessibleInterface* focusChild() const override {
        if (QMenu* menu = openMenuOf(view())) return QAccessible::queryAccessibleInterface(menu)->focusChild();
        return view().hasFocus() ? rowOf(view().currentIndex()) : nullptr;
    }

    // While the list holds the keys its current row is what is focused; the list itself only
    // while it has no row to be on.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.focused = viewHoldsKeys(view()) && shownPlace(view(), view().currentIndex()) < 0;
        return state;
    }

private:
    QAbstractItemView& view() const { return *static_cast<QAbstractItemView*>(object()); }

    QAccessibleInterface* rowOf(const QModelIndex& index) const {
        dropGoneRows();
        if (shownPlace(view(), index) < 0) return nullptr;
        const QPersistentModelIndex key(index.siblingAtColumn(0));
        if (const QAccessible::Id id = rows_.value(key)) return QAccessible::accessibleInterface(id);
        auto* row = new Row(&view(), key);
        rows_.insert(key, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    void dropGoneRows() const {
        for (auto it = rows_.begin(); it != rows_.end();) {
            if (it.key().isValid() && it.key().model() == view().model()) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it.value());
            it = rows_.erase(it);
        }
    }

    mutable QHash<QPersistentModelIndex, QAccessible::Id> rows_;
};

// ---- Standard widgets told as what they stand for -------------------------------------------

// What a widget was told as, kept on the widget itself so that it goes with it.
enum class Told { PageTab = 1, ValueButton, Group, Picture, Link, Heading, RowList };
constexpr char toldProperty[] = "pictexaToldAs";
constexpr char linkTargetProperty[] = "pictexaLinkTarget";
constexpr char pageShownProperty[] = "pictexaPageShown";

// A button's text as read: a single "&" marks the mnemonic, "&&" stands for "&".
QString withoutMnemonic(const QString& text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain += text[i];
    }
    return plain;
}

// Every interface made for a told widget, so that one Qt made before can be known.
class ToldWidget : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
};

class ToldButton : public ToldWidget {
public:
    ToldButton(QAbstractButton* button, Told kind)
        : ToldWidget(button, kind == Told::PageTab ? QAccessible::PageTab : QAccessible::Button), kind_(kind) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = button()->accessibleName();
            return own.isEmpty() ? withoutMnemonic(button()->text()) : own;
        }
        if (kind_ == Told::ValueButton) {
            if (t == QAccessible::Value) return button()->text();
            // Qt would describe it by its tool tip, which shows the same value to the pointer.
            if (t == QAccessible::Description) return button()->accessibleDescription();
        }
        return ToldWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = ToldWidget::state();
        if (kind_ == Told::PageTab) {
            state.selectable = true;
            state.selected = button()->property(pageShownProperty).toBool();
        }
        return state;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + ToldWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) button()->click();  // a disabled button takes no click
        else ToldWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
    const Told kind_;
};

// A button that shows a value (a folder): besides its value, the value as read-only text.
class ToldValueButton : public ToldButton, public ValueAsText {
public:
    explicit ToldValueButton(QAbstractButton* button) : ToldButton(button, Told::ValueButton) {}

    using ToldButton::text;
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return ToldButton::interface_cast(t);
    }

private:
    QString value() const override { return text(QAccessible::Value); }
};

// A label that holds one link: a link named by its accessible name (the link's text), whose Press
// opens what it points to, as a click on it does.
class ToldLink : public ToldWidget {
public:
    explicit ToldLink(QLabel* label) : ToldWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return widget()->accessibleName();
        if (t == QAccessible::Description) return widget()->accessibleDescription();
        return ToldWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + ToldWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction()) QDesktopServices::openUrl(widget()->property(linkTargetProperty).toUrl());
        else ToldWidget::doAction(action);
    }
};

QAccessibleInterface* toldInterface(QObject* object) {
    const QVariant told = object->property(toldProperty);
    if (!told.isValid() || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    switch (const auto kind = Told(told.toInt())) {
    case Told::PageTab: {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        return button ? new ToldButton(button, kind) : nullptr;
    }
    case Told::ValueButton: {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        return button ? new ToldValueButton(button) : nullptr;
    }
    case Told::Group:
        return new ToldWidget(widget, QAccessible::Grouping);
    case Told::Picture:
        return new ToldWidget(widget, QAccessible::Graphic);
    case Told::Heading:
        return new ToldWidget(widget, QAccessible::Heading);
    case Told::Link: {
        auto* label = qobject_cast<QLabel*>(widget);
        return label ? new ToldLink(label) : nullptr;
    }
    case Told::RowList: {
        auto* view = qobject_cast<QAbstractItemView*>(widget);
        return view ? new RowList(view) : nullptr;
    }
    }
    return nullptr;
}

void tellAs(QWidget* widget, Told kind) {
    install();
    widget->setProperty(toldProperty, int(kind));
    // Qt may have made its own interface already, for an event the widget sent as it was built:
    // that one goes, and the next query makes the one told.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<ToldWidget*>(made) && !dynamic_cast<RowList*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// ---- The icon grid and its menu --------------------------------------------------------------

class MenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    MenuEntry(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

    bool isValid() const override { return menu_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(menu_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override {
        return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return QString(action_->text()).remove(QLatin1Char('&'));
        if (t == QAccessible::Accelerator) return action_->shortcut().toString(QKeySequence::NativeText);
        return {};
    }

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect area = menu_->actionGeometry(action_);
        return QRect(menu_->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::State state() const override {
        if (!isValid()) return goneState();
        QAccessible::State state;
        const bool usable = action_->isEnabled() && !action_->isSeparator();
        state.focusable = usable;
        state.focused = usable && menu_->isVisible() && menu_->activeAction() == action_;
        state.disabled = !action_->isEnabled();
        state.invisible = !action_->isVisible() || !menu_->isVisible();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override {
        const bool usable = isValid() && action_->isEnabled() && !action_->isSeparator();
        return usable ? QStringList{pressAction()} : QStringList();
    }
    // As a click does: the menu closes and the entry's action runs.
    void doAction(const QString& action) override {
        if (action != pressAction() || !actionNames().contains(action)) return;
        menu_->hide();
        action_->trigger();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QMenu> menu_;
    QPointer<QAction> action_;
};

class ContextMenu : public QAccessibleWidget {
public:
    explicit ContextMenu(QMenu* menu) : QAccessibleWidget(menu, QAccessible::PopupMenu) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(menu()->parentWidget());
    }
    int childCount() const override { return int(menu()->actions().size()); }
    QAccessibleInterface* child(int index) const override { return entryOf(menu()->actions().value(index)); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(menu()->actions().indexOf(qobject_cast<QAction*>(child->object()))) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return entryOf(menu()->actionAt(menu()->mapFromGlobal(QPoint(x, y))));
    }
    QAccessibleInterface* focusChild() const override { return entryOf(menu()->activeAction()); }

    // The keys go to the menu, but its current entry is what is focused.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (menu()->activeAction()) state.focused = false;
        return state;
    }

private:
    QMenu* menu() const { return static_cast<QMenu*>(object()); }

    // Each entry once, kept by the accessibility cache, which drops it with its action.
    QAccessibleInterface* entryOf(QAction* action) const {
        if (!action) return nullptr;
        if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action)) return known;
        auto* entry = new MenuEntry(menu(), action);
        QAccessible::registerAccessibleInterface(entry);
        return entry;
    }
};

// A list of rows whose open context menu is its last child.
class MenuList : public RowList {
public:
    using RowList::RowList;

    int childCount() const override { return RowList::childCount() + (openMenu() ? 1 : 0); }
    QAccessibleInterface* child(int n) const override {
        QMenu* menu = openMenu();
        return menu && n == RowList::childCount() ? QAccessible::queryAccessibleInterface(menu) : RowList::child(n);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* menu = openMenu();
        return menu && child && child->object() == menu ? RowList::childCount() : RowList::indexOfChild(child);
    }

private:
    QMenu* openMenu() const { return openMenuOf(*static_cast<QWidget*>(object())); }
};

// ---- The status bar ----------------------------------------------------------------------------

// A tool's status bar, the stack of its status area, named by the state it shows; while it has
// outputs to reveal, Press reveals them, as Enter on it and a click on its result do.
class StatusBar : public QAccessibleWidget {
public:
    explicit StatusBar(WStatusArea* area) : QAccessibleWidget(area->stackStatus, QAccessible::StatusBar), area_(area) {}

    QStringList actionNames() const override {
        const QStringList own = QAccessibleWidget::actionNames();
        return bar()->outPaths().isEmpty() ? own : QStringList{pressAction()} + own;
    }
    void doAction(const QString& action) override {
        if (action == pressAction()) bar()->slotBtnResult();
        else QAccessibleWidget::doAction(action);
    }

private:
    WStatusArea* bar() const { return area_; }
    WStatusArea* const area_;
};

// ---- Factory ---------------------------------------------------------------------------------

QAccessibleInterface* programInterface(const QString& className, QObject* object) {
    if (QAccessibleInterface* told = toldInterface(object)) return told;
    if (className == QLatin1String(QComboBox::staticMetaObject.className())) {
        auto* box = qobject_cast<QComboBox*>(object);
        return box && !box->isEditable() ? new OptionBox(box) : nullptr;
    }
    if (auto* bar = qobject_cast<WStatusArea*>(object->parent()); bar && object == bar->stackStatus)
        return new StatusBar(bar);
    if (className == QLatin1String(ViewList::staticMetaObject.className()) ||
        className == QLatin1String(ViewToolSet::staticMetaObject.className()))
        return new RowList(static_cast<QAbstractItemView*>(object));
    if (className == QLatin1String(ViewIcon::staticMetaObject.className()))
        return new MenuList(static_cast<QAbstractItemView*>(object));
    if (className == QLatin1String(QMenu::staticMetaObject.className())) {
        auto* menu = qobject_cast<QMenu*>(object);
        return menu && qobject_cast<ViewIcon*>(menu->parentWidget()) ? new ContextMenu(menu) : nullptr;
    }
    return nullptr;
}

}  // namespace

namespace {
// Set on a list from the moment it takes the keyboard until its current row is told.
constexpr char rowTellQueuedProperty[] = "pictexaRowTellQueued";

// Without a handler of its own, Qt hands each event to the platform's bridge, the screen reader's
// side.
void passOnToTheReader(QAccessibleEvent* event) {
    if (!passesOn(*event)) return;
    const QAccessible::UpdateHandler self = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(self);
}
}  // namespace

bool passesOn(const QAccessibleEvent& event) {
    if (event.type() != QAccessible::Focus || event.child() >= 0 || !event.object()) return true;
    // QWidget::clearFocus tells a control that loses the keyboard to nothing as focused (a window
    // disabled while a dialog loads files): the keyboard did not come to it.
    if (const auto* widget = qobject_cast<const QWidget*>(event.object()); widget && !widget->hasFocus()) return false;
    // Qt tells of a list that takes the keyboard as the list itself, from QWidget::setFocus; the
    // row the list is on is told right after (RowOnFocus), and is the one move a reader hears.
    return !event.object()->property(rowTellQueuedProperty).toBool();
}

void install() {
    static const bool installed = [] {
        QAccessible::installFactory(programInterface);
        // A handler installed before (one that stands for a reader) keeps its place.
        if (const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(&passOnToTheReader))
            QAccessible::installUpdateHandler(before);
        return true;
    }();
    Q_UNUSED(installed);
}

void tellAsPageTab(QAbstractButton* button) { tellAs(button, Told::PageTab); }

void setPageShown(QAbstractButton* button, bool shown) {
    if (button->property(pageShownProperty).toBool() == shown) return;
    button->setProperty(pageShownProperty, shown);
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

void tellAsValueButton(QAbstractButton* button) { tellAs(button, Told::ValueButton); }

void tellAsGroup(QWidget* box) { tellAs(box, Told::Group); }

void tellAsPicture(QWidget* widget) { tellAs(widget, Told::Picture); }

void tellAsHeading(QWidget* title) { tellAs(title, Told::Heading); }

void tellAsRowList(QAbstractItemView* view) {
    tellAs(view, Told::RowList);
    tellRowOnFocus(view);
}

void tellAsLink(QLabel* label, const QUrl& target) {
    label->setProperty(linkTargetProperty, target);
    tellAs(label, Told::Link);
}

namespace {
void tellRow(QAbstractItemView* view, const QModelIndex& index, QAccessible::Event type) {
    const int place = view ? shownPlace(*view, index) : -1;
    if (place < 0) return;
    QAccessibleEvent event(view, type);
    event.setChild(place);
    QAccessible::updateAccessibility(&event);
}
}  // namespace

void rowDescriptionChanged(QAbstractItemView* view, const QModelIndex& index) {
    tellRow(view, index, QAccessible::DescriptionChanged);
}

void rowFocused(QAbstractItemView* view, const QModelIndex& index) { tellRow(view, index, QAccessible::Focus); }

void rowButtonFocused(QAbstractItemView* view, const QModelIndex& index, const QString& action) {
    const int place = view ? shownPlace(*view, index) : -1;
    QAccessibleInterface* list = place < 0 ? nullptr : QAccessible::queryAccessibleInterface(view);
    auto* row = list ? dynamic_cast<Row*>(list->child(place)) : nullptr;
    QAccessibleInterface* button = row ? row->buttonOf(action) : nullptr;
    if (!button) return;
    QAccessibleEvent event(button, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

namespace {
void setCurrentUntold(QAbstractItemView& view, const QModelIndex& index) {
    {
        const QSignalBlocker quiet(view.selectionModel());
        view.selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    view.viewport()->update();
}
}  // namespace

void setCurrentRow(QAbstractItemView* view, const QModelIndex& index) {
    if (!view->selectionModel()) return;
    if (viewHoldsKeys(*view)) view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else setCurrentUntold(*view, index);
}

namespace {
// Qt tells of a list that takes the keyboard as the list, after the FocusIn event; the current row
// is told after it, and is what a screen reader hears (Qt's word for the list itself is not passed
// on: passesOn). A list without a current row gets its first row current here, unannounced: Qt
// would make it current and tell it before the list.
class RowOnFocus : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || event->type() != QEvent::FocusIn) return false;
        if (!view->currentIndex().isValid() && view->selectionModel()) {
            const QModelIndex first = nthShownRow(*view, 0);
            if (first.isValid()) setCurrentUntold(*view, first);
        }
        // A list with no row to be on is told as the list, by Qt alone.
        if (shownPlace(*view, view->currentIndex()) < 0) return false;
        // Once for the keyboard coming in, also when it went out and in again before the word
        // for the first coming was out.
        if (view->property(rowTellQueuedProperty).toBool()) return false;
        view->setProperty(rowTellQueuedProperty, true);
        const QPointer<QAbstractItemView> list = view;
        QMetaObject::invokeMethod(
            view,
            [list] {
                if (!list) return;
                list->setProperty(rowTellQueuedProperty, false);
                if (!viewHoldsKeys(*list)) return;
                if (shownPlace(*list, list->currentIndex()) >= 0) {
                    rowFocused(list, list->currentIndex());
                } else {
                    // The row went meanwhile: the list, whose own word was held back.
                    QAccessibleEvent focus(list, QAccessible::Focus);
                    QAccessible::updateAccessibility(&focus);
                }
            },
            Qt::QueuedConnection);
        return false;
    }
};
}  // namespace

void tellRowOnFocus(QAbstractItemView* view) {
    static RowOnFocus* const filter = new RowOnFocus();
    view->installEventFilter(filter);
}

}  // namespace accessible
