#pragma once
// The icon grid of the tools that join all their files into one result: one tile per record of
// the tool's list, selected by a rubber band of the grid's own and reordered by drag and drop.
// Model, delegate and view all hold the owner's list by reference and never copy a record.
// Without a pointer, a tile's actions (move forward, move backward, remove) are keys and
// accessible actions, and its menu opens at the tile.
#include "widgets/accessible.h"
#include "widgets/records/fileItem.h"
#include "widgets/views/modelItems.h"
#include "widgets/views/rowRemovals.h"

#include <QKeySequence>
#include <QListView>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

// Paints one tile: thumbnail, caption and, on the tile under the pointer or the keyboard's, a
// remove button in the bottom-left and a menu button in the bottom-right corner; a release on a
// button is reported with the tile's row. To screen readers a tile offers its actions by the names
// of its menu; doing one, or its key, is reported as its menu's entry would be.
class DelegateIcon : public QStyledItemDelegate, public accessible::RowActions {
    Q_OBJECT
public:
    // Areas of a tile for getRect.
    static constexpr int RemoveRect = 0;
    static constexpr int MenuRect = 1;
    static constexpr int NameRect = 2;
    // The failure mark, at the top right corner, on a tile whose file the task could not use.
    static constexpr int StatusRect = 3;
    // Side of the two buttons and height of the caption strip.
    static constexpr int IconSize = 20;

    // What a tile's menu, its keys and its accessible actions do.
    enum class TileAction { forward, backward, remove };
    static constexpr TileAction tileActions[] = {TileAction::forward, TileAction::backward, TileAction::remove};
    // "Move forward", "Move backward", "Remove".
    static QString actionText(TileAction action);
    // Ctrl+Right, Ctrl+Left, Delete.
    static QKeySequence actionKey(TileAction action);

    explicit DelegateIcon(FileItems& items, QObject* parent = nullptr);

    // The area `tp` of the tile at option.rect; the whole tile for any other selector. Painting
    // and hit tests both use it.
    static QRect getRect(const QStyleOptionViewItem& option, std::optional<int> tp = std::nullopt);
    // Where the thumbnail of coverSize goes: centred across the tile and above the caption strip.
    static QRect coverRect(const QRect& tile, const QSize& coverSize);
    // The tool tip of a tile's button ("Remove", "Menu"), empty for any other area.
    static QString buttonToolTip(int tp);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The last pointer position that reached the delegate, in viewport coordinates.
    std::optional<QPoint> hoverPos() const { return hoverPos_; }
    // Forgets the pointer (it left the grid): no button stays highlighted, no tool tip stays up.
    void clearHover();
    // Presses a tile's button (RemoveRect or MenuRect) as a release on it does. The receiver may
    // remove the row.
    void pressButton(int tp, int row);
    // Whether the action does something for the row: no move past either end of the list.
    bool canDo(TileAction action, int row) const;
    // Reports the action for the row, as its menu entry does. The receiver may remove the row.
    void doAction(TileAction action, int row);

    // The actions that do something for the tile, by the names its menu shows; their keys; the
    // tile's description as the model gives it, led by what the grid says of the tile's last
    // change (ViewIcon::note).
    QStringList rowActions(const QModelIndex& index) const override;
    void doRowAction(const QModelIndex& index, const QString& action) override;
    QStringList rowActionKeys(const QModelIndex& index, const QString& action) const override;
    QString rowDescription(const QAbstractItemView& view, const QModelIndex& index) const override;

Q_SIGNALS:
    void signalItemRemove(int row);
    void signalItemMenu(int row);
    // A move of the row's record by step places (1: forward, -1: backward).
    void signalItemMove(int row, int step);

private:
    // The button of the tile that contains pos, or no value.
    static std::optional<int> buttonAt(const QStyleOptionViewItem& option, const QPoint& pos);

    const FileItems& items_;
    std::optional<QPoint> hoverPos_;
};

// The grid's rows: one per record; the display role carries the record itself (no text), the
// accessible text its caption, the accessible description its place in the order ("2 of 5") and
// the facts its owner tells of the file.
class ModelIcon : public ModelItems {
    Q_OBJECT
public:
    using Facts = std::function<QString(const FileItem&)>;

    explicit ModelIcon(FileItems& items, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // What follows the place in a tile's description (its size, say); nothing when not set.
    void setFacts(Facts facts) { facts_ = std::move(facts); }

private:
    Facts facts_;
};

// The drag payload of a grid, which also remembers the grid that wrote it: a drop is taken only
// from the grid's own drag. Its one format is ViewIcon::MimeType.
class ViewIconMimeData : public QMimeData {
    Q_OBJECT
public:
    ViewIconMimeData(const QWidget* source, const QByteArray& payload);
    const QWidget* source() const { return source_; }

private:
    QPointer<const QWidget> source_;
};

class ViewIcon : public QListView {
    Q_OBJECT
public:
    static constexpr QSize CoverSize{120, 150};  // one tile
    static constexpr int itemSpace = 30;          // spacing around tiles
    static inline const QString MimeType = QStringLiteral("application/x-icon-mode-view");

    ViewIcon(QWidget* parent, FileItems& items);

    // The rubber band, or no value while no band is active.
    std::optional<QRect> get_selection_rect() const;
    // Selects exactly the tiles the band touches.
    void update_selection_rect();
    // Selects exactly the given rows (rows outside the model are passed over).
    void setSelectItems(const QList<int>& selects);

    // The payload: the count, then each row's decimal text, as QDataStream writes them.
    static QByteArray encodeRows(const QList<int>& rows);
    // The rows of a payload for a list of rowCount records, or no value when it is anything but
    // a well-formed list of distinct rows inside the list.
    static std::optional<QList<int>> decodeRows(const QByteArray& payload, qsizetype rowCount);
    // "1 item", "3 items": the drag picture's label.
    static QString dragLabel(qsizetype count);
    // The payload of the selected tiles (nullptr when none is selected); the caller owns it.
    ViewIconMimeData* createDragData() const;
    // The drag picture of the tiles: their count over the first tile's picture.
    QPixmap dragPixmap(const QModelIndexList& sortedIndexes) const;

    // The insertion row for a drag at pos: the tile's row on its left half, the row + 1 on its
    // right half, no value off the tiles.
    std::optional<int> dropIndexAt(const QPoint& pos) const;
    // Where an accepted drag of the grid's own hovers (the drop marker), or no value.
    std::optional<QPoint> dragPos() const { return dragPos_; }

    // Where the row's menu opens, in global coordinates: under the tile's menu button, the tile
    // brought into sight first.
    QPoint menuPosition(int row);
    // Whether a popup of the grid (the tile's menu) is open over the current tile, index.
    bool menuOpenOn(const QModelIndex& index) const;
    // What screen readers hear first with the tile's description: what the last removal took,
    // told on the tile that took the focus from it, until the keyboard leaves that tile.
    QString note(const QModelIndex& index) const;

    void setModel(QAbstractItemModel* model) override;

protected:
    // Delete removes the current tile, Ctrl+Right and Ctrl+Left move it (DelegateIcon::actionKey),
    // the menu key (or Shift+F10) presses its menu button.
    void keyPressEvent(QKeyEvent* event) override;
    // From the keyboard, the current tile comes into sight.
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A removed current tile hands the keyboard to the tile after it (before it, at the end).
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    struct DropMark {
        int row;
        QLine line;
    };
    std::optional<DropMark> dropMarkAt(const QPoint& pos) const;
    bool isOwnDrag(const QMimeData* data) const;
    QModelIndexList sortedSelection() const;
    void clearDragPos();
    void layoutDone();

    const FileItems& items_;  // reordered only through its model
    std::optional<QPointF> selectStart_;
    std::optional<QPointF> selectEnd_;
    std::optional<QPoint> dragPos_;
    RowRemovals removals_{*this};
    int placeBeforeLayout_ = -1;  // the current tile's row before a reorder
};
