#pragma once
// A list tool's file list: the model over the tool's records, the view, and the row delegate that
// paints each record and turns clicks on a row's buttons into a signal for the tool.
#include "widgets/accessible.h"
#include "widgets/records/fileItem.h"
#include "widgets/views/hoverWatch.h"
#include "widgets/views/modelItems.h"

#include <QHash>
#include <QListView>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QAbstractItemView;
class QMovie;

// One row per record, 140 pixels high; the rows carry no text of their own (the delegate paints
// everything), only the names the accessibility layer reads and a failed row's reason as its tip.
class ModelList : public ModelItems {
    Q_OBJECT
public:
    static constexpr QSize RowSize{50, 140};

    explicit ModelList(FileItems& items, QObject* parent = nullptr);

    // The size hint for any index; the file's name (accessible text), its column texts and state
    // (accessible description) and, when it failed, its reason (tool tip) for a row of the list;
    // nothing else.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The rows whose record changed its state since the last call, or since the row came; GUI
    // thread, as the rows are told of their workers' results.
    QList<QModelIndex> takeStatusChanges();

private:
    QHash<const FileItem*, ToolViewStatus> statusSeen_;
};

// The list view of a list tool's task page: full-width rows, no selection, focus by Tab only,
// pointer moves reported without a pressed button, a vertical scroll bar when needed.
class ViewList : public QListView {
    Q_OBJECT
public:
    // The thumbnail slot of a row; the framework fits every list thumbnail into it.
    static constexpr QSize CoverSize{100, 55};

    explicit ViewList(QWidget* parent = nullptr);

public Q_SLOTS:
    // The records changed (workers' results, progress): the rows repaint, and each row whose
    // state changed tells the accessibility layer its new description.
    void rowsUpdated();

protected:
    // Up and Down go from row to row, Left and Right between the current row's output and remove
    // buttons; Enter or Space presses the chosen one, Delete the remove button.
    void keyPressEvent(QKeyEvent* event) override;
    // From the keyboard, the current row comes into sight.
    void focusInEvent(QFocusEvent* event) override;
};

// Paints a file row from its record: the status mark (busy animation, progress fill, success or
// failure), the output and remove buttons below the card, a failed row's reason beside them, the
// thumbnail and the column texts.
class DelegateList : public QStyledItemDelegate, public accessible::RowActions {
    Q_OBJECT
public:
    enum class RectItem { cover = 1, meta, status, remove, output };
    Q_ENUM(RectItem)

    explicit DelegateList(FileItems& items, QObject* parent = nullptr);

    // One area of the row in option.rect; the row itself for no kind, for any other kind and for
    // meta (whose columns metaRects gives). The cover area needs the record's coverSize.
    static QRect getRect(const QStyleOptionViewItem& option, std::optional<RectItem> tp = std::nullopt,
                         const FileItem* record = nullptr);
    // The text columns of the row, one per slot; with a thumbnail there is one slot more than
    // texts, and the last stays empty.
    static QList<QRect> metaRects(const QStyleOptionViewItem& option, const FileItem& record);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Keeps a button's tool tip while the pointer rests on it (the view would hide it); elsewhere
    // on a failed row, its mark included, the tip is the row's reason.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The busy animation; the owner repaints the page on its frames. It runs only while some row
    // shows it.
    QMovie* movie() const { return movie_; }
    // The pointer position of the last move over a row, in viewport coordinates; none before the
    // first move and after the pointer left the rows.
    std::optional<QPoint> hoverPos() const { return hoverPos_; }
    // The button of the current row that the keyboard has chosen (output or remove); the row
    // shows it ringed while the list has the focus.
    RectItem keyButton() const { return keyButton_; }
    void setKeyButton(RectItem button) { keyButton_ = button; }
    // Presses a row's button as a click on it does: its log line and signalBarBtns. The receiver
    // may remove the row.
    void pressButton(RectItem button, int row);

    // A row's buttons as its actions, named by their tips; the focused row's description says
    // which one Enter presses.
    QStringList rowActions(const QModelIndex& index) const override;
    void doRowAction(const QModelIndex& index, const QString& action) override;
    QStringList rowActionKeys(const QModelIndex& index, const QString& action) const override;
    QString rowDescription(const QAbstractItemView& view, const QModelIndex& index) const override;

Q_SIGNALS:
    // A row button was clicked: kind is remove or output. The receiver may remove the row.
    void signalBarBtns(DelegateList::RectItem kind, int row);

private:
    void paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const FileItem& record) const;
    void paintHover(QPainter* painter, const QStyleOptionViewItem& option) const;
    void paintKeyButton(QPainter* painter, const QStyleOptionViewItem& option) const;
    void paintReason(QPainter* painter, const QStyleOptionViewItem& option, const FileItem& record) const;
    void setHover(const QWidget* view, std::optional<QPoint> pos, const QRect& highlight);
    void stopMovieWhenIdle();

    FileItems& items_;
    QMovie* movie_;
    std::optional<QPoint> hoverPos_;
    QRect highlighted_;  // the button under hoverPos_, in viewport coordinates, or null
    RectItem keyButton_ = RectItem::output;
    mutable HoverWatch hover_;
};
