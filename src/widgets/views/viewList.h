#pragma once
// A list tool's file list: the model over the tool's records, the view, and the row delegate that
// paints each record and turns clicks on a row's buttons into a signal for the tool.
#include "widgets/accessible.h"
#include "widgets/records/fileItem.h"
#include "widgets/views/hoverWatch.h"
#include "widgets/views/modelItems.h"
#include "widgets/views/rowRemovals.h"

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
    // The button of the current row that the keyboard has armed (output or remove), or none
    // while the row itself takes the keys; what takes them is ringed while the list has the
    // focus, and nothing else.
    std::optional<RectItem> armedButton() const { return armed_; }
    void setArmedButton(std::optional<RectItem> button) { armed_ = button; }
    // Presses a row's button as a click on it does: its log line and signalBarBtns. The receiver
    // may remove the row.
    void pressButton(RectItem button, int row);

    // A row's buttons as its actions, named by their tips; the focused row's description says
    // which one Enter presses.
    QStringList rowActions(const QModelIndex& index) const override;
    void doRowAction(const QModelIndex& index, const QString& action) override;
    QStringList rowActionKeys(const QModelIndex& index, const QString& action) const override;
    QString rowDescription(const QAbstractItemView& view, const QModelIndex& index) const override;
    QRect actionButton(const QAbstractItemView& view, const QModelIndex& index, const QString& action) const override;
    QString armedAction(const QAbstractItemView& view, const QModelIndex& index) const override;
    // The name of a button's action, as its tip shows it.
    static QString actionOf(RectItem button);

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
    std::optional<RectItem> armed_;
    mutable HoverWatch hover_;
};

// The list view of a list tool's task page: full-width rows, no selection, focus by Tab only,
// pointer moves reported without a pressed button, a vertical scroll bar when needed.
class ViewList : public QListView {
    Q_OBJECT
public:
    // The thumbnail slot of a row; the framework fits every list thumbnail into it.
    static constexpr QSize CoverSize{100, 55};

    explicit ViewList(QWidget* parent = nullptr);

    // What screen readers hear first with the row's description: what the last removal took,
    // told on the row that took the keyboard from it, until the keyboard leaves that row.
    QString note(const QModelIndex& index) const { return removals_.note(index); }

    void setModel(QAbstractItemModel* model) override;

public Q_SLOTS:
    // The records changed (workers' results, progress): the rows repaint, and each row whose
    // state changed tells the accessibility layer its new description.
    void rowsUpdated();

protected:
    // Up and Down go from row to row, the row itself taking the keys (Enter opens its output);
    // Left and Right arm the current row's output or remove button, which then takes them, and
    // Escape gives them back to the row; Enter or Space presses the armed button, Delete the
    // remove button.
    void keyPressEvent(QKeyEvent* event) override;
    // From the keyboard, the current row comes into sight.
    void focusInEvent(QFocusEvent* event) override;
    // A row's button is armed only while the keyboard stays on that row.
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    // A removed current row hands the keyboard to the row after it (before it, at the end).
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

private:
    // Arms button on the current row (none: the row takes the keys), and tells what takes them.
    void arm(std::optional<DelegateList::RectItem> button);

    RowRemovals removals_{*this};
};
