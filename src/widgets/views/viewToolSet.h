#pragma once
// The tool catalogue's cards: a model with one row per tool class and the delegate that paints
// each card (picture, name, description, favourite star) and reports clicks on it.
#include "widgets/accessible.h"
#include "widgets/records/toolClass.h"
#include "widgets/views/hoverWatch.h"
#include "widgets/views/listModel.h"

#include <QKeyCombination>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

// The catalogue's list, held by reference; it changes only through setTools and removeRows.
class ModelToolSet : public ListModel<ToolClasses> {
    Q_OBJECT
public:
    static constexpr QSize CardSize{230, 180};

    explicit ModelToolSet(ToolClasses& items, QObject* parent = nullptr);

    // The card size for any index; the tool's name (accessible text) and description (accessible
    // description) for a row of the list; nothing else, so the cards carry no text of their own.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The tool of a row, or nullptr for a row outside the list.
    const ToolClass* tool(int row) const;
    // Replaces the whole list (the catalogue is built or rebuilt).
    void setTools(const ToolClasses& tools);
    // Every card shows again what its tool holds now (a favourite mark or the theme changed).
    void refreshTools();
};

// The catalogue's card view: the accessibility layer sees each card shown as a list item with
// its delegate's actions.
class ViewToolSet : public QListView {
    Q_OBJECT
public:
    explicit ViewToolSet(QWidget* parent = nullptr);
};

// Paints the cards and turns clicks on them, and the cards' accessible actions, into signals.
class DelegateToolSet : public QStyledItemDelegate, public accessible::RowActions {
    Q_OBJECT
public:
    enum class RectType { Icon = 1, Name, Description, Favorites };
    Q_ENUM(RectType)

    // The key that marks or unmarks the current card as a favourite, as its star does (the
    // browsers' bookmark key).
    static constexpr QKeyCombination FavoriteKey{Qt::ControlModifier, Qt::Key_D};

    explicit DelegateToolSet(ToolClasses& items, QObject* parent = nullptr);

    // One area of the card in option.rect; the card itself for no selector or any other one.
    static QRect getRect(const QStyleOptionViewItem& option, std::optional<RectType> tp = std::nullopt);
    // Where a click toggles the favourite mark: the star grown by 5 pixels on every side.
    static QRect starArea(const QStyleOptionViewItem& option);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Keeps the star's tool tip while the pointer rests on it (the view would hide it).
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // A card opens (Press) and takes or loses its favourite mark (named as the star's tip), as
    // the clicks do; the description ends with the mark's key.
    QStringList rowActions(const QModelIndex& index) const override;
    void doRowAction(const QModelIndex& index, const QString& action) override;
    QStringList rowActionKeys(const QModelIndex& index, const QString& action) const override;
    QString rowDescription(const QAbstractItemView& view, const QModelIndex& index) const override;

Q_SIGNALS:
    void signalFavorites(int row);
    // A card opened: reason is how the page it opens takes the keyboard (the mouse's for a click,
    // so that the page marks no control as focused; another for a screen reader's Press).
    void signalItemClick(const QModelIndex& index, Qt::FocusReason reason);

private:
    ToolClasses& items_;
    mutable HoverWatch hover_;
};
