#pragma once
// The icon grid of the tools that join all their files into one result: one tile per record of
// the tool's list, selected by a rubber band of the grid's own and reordered by drag and drop.
// Model, delegate and view all hold the owner's list by reference and never copy a record.
#include "widgets/records/fileItem.h"
#include "widgets/views/modelItems.h"

#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QStyledItemDelegate>

#include <optional>

// Paints one tile: thumbnail, caption and, on the tile under the pointer or the keyboard's, a
// remove button in the bottom-left and a menu button in the bottom-right corner; a release on a
// button is reported with the tile's row.
class DelegateIcon : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Areas of a tile for getRect.
    static constexpr int RemoveRect = 0;
    static constexpr int MenuRect = 1;
    static constexpr int NameRect = 2;
    // Side of the two buttons and height of the caption strip.
    static constexpr int IconSize = 20;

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

Q_SIGNALS:
    void signalItemRemove(int row);
    void signalItemMenu(int row);

private:
    // The button of the tile that contains pos, or no value.
    static std::optional<int> buttonAt(const QStyleOptionViewItem& option, const QPoint& pos);

    const FileItems& items_;
    std::optional<QPoint> hoverPos_;
};

// The grid's rows: one per record; the display role carries the record itself (no text), the
// accessible text its caption.
class ModelIcon : public ModelItems {
    Q_OBJECT
public:
    explicit ModelIcon(FileItems& items, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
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

protected:
    // Delete presses the current tile's remove button, the menu key (or Shift+F10) its menu button.
    void keyPressEvent(QKeyEvent* event) override;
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

    const FileItems& items_;  // reordered only through its model
    std::optional<QPointF> selectStart_;
    std::optional<QPointF> selectEnd_;
    std::optional<QPoint> dragPos_;
};
