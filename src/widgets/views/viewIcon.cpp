#include "widgets/views/viewIcon.h"

#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/views/exchangeItems.h"
#include "widgets/views/pixmapCache.h"

#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

// ---- DelegateIcon ----------------------------------------------------------------------------

DelegateIcon::DelegateIcon(FileItems& items, QObject* parent) : QStyledItemDelegate(parent), items_(items) {}

QRect DelegateIcon::getRect(const QStyleOptionViewItem& option, std::optional<int> tp) {
    const QRect& tile = option.rect;
    const int x = tile.x(), y = tile.y(), w = tile.width(), h = tile.height();
    constexpr int S = IconSize;
    switch (tp.value_or(-1)) {
    case RemoveRect: return {x, y + h - S, S, S};
    case MenuRect: return {x + w - S, y + h - S, S, S};
    case NameRect: return {x + S + 5, y + h - S, w - 2 * S - 10, S};
    default: return tile;
    }
}

QRect DelegateIcon::coverRect(const QRect& tile, const QSize& coverSize) {
    // Each edge is worked out with its fraction and then truncated toward zero.
    const double left = tile.x() + (tile.width() - coverSize.width()) / 2.0;
    const double top = tile.y() + (tile.height() - IconSize - coverSize.height()) / 2.0;
    return {int(left), int(top), coverSize.width(), coverSize.height()};
}

QString DelegateIcon::buttonToolTip(int tp) {
    switch (tp) {
    case RemoveRect: return trText(QStringLiteral("Remove"));
    case MenuRect: return trText(QStringLiteral("Menu"));
    default: return {};
    }
}

std::optional<int> DelegateIcon::buttonAt(const QStyleOptionViewItem& option, const QPoint& pos) {
    // The remove button is tested first; a rectangle's edge pixels count as inside.
    for (const int tp : {RemoveRect, MenuRect})
        if (getRect(option, tp).contains(pos)) return tp;
    return std::nullopt;
}

void DelegateIcon::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // A repaint can still be pending for a row that was just removed.
    const FileItemPtr record = items_.value(index.row());
    if (!record) return;

    painter->save();
    const QFontMetrics metrics(option.font);
    const QString thumbnail = record->thumbnail();
    const QRect cover = coverRect(option.rect, record->coverSize());
    if (!cover.isEmpty()) {
        const QPixmap picture = cachedPixmap(thumbnail, cover.size());
        if (!picture.isNull()) painter->drawPixmap(cover, picture);
    }

    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        const QRect remove = getRect(option, RemoveRect);
        const QRect menu = getRect(option, MenuRect);
        if (hoverPos_) {
            const QColor hover(Colors::iconHover());
            painter->setBrush(hover);
            painter->setPen(hover);
            if (remove.contains(*hoverPos_)) painter->drawRoundedRect(remove, 5, 5);
            else if (menu.contains(*hoverPos_)) painter->drawRoundedRect(menu, 5, 5);
        }
        painter->drawPixmap(remove, cachedPixmap(Icons::remove, remove.size()));
        painter->drawPixmap(menu, cachedPixmap(Icons::menu(), menu.size()));
    }

    painter->setPen(QColor(Colors::text()));
    painter->setFont(option.font);
    const QRect name = getRect(option, NameRect);
    const QString caption = metrics.elidedText(record->displayText(), Qt::ElideMiddle, name.width());
    painter->drawText(name, Qt::AlignCenter | Qt::TextSingleLine, caption);
    painter->restore();
}

bool DelegateIcon::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const std::optional<int> button = buttonAt(option, pos);
        // The owner's slot runs inside the emit and may remove this very row: nothing below
        // reads the index or the record again.
        if (button) pressButton(*button, index.row());
    } else if (event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const std::optional<int> before = hoverPos_ ? buttonAt(option, *hoverPos_) : std::nullopt;
        hoverPos_ = pos;
        if (const std::optional<int> button = buttonAt(option, pos)) {
            QToolTip::showText(QCursor::pos(), buttonToolTip(*button));
            return true;
        }
        // Leaving a highlighted button: true repaints the tile, so the highlight follows.
        if (before) {
            QToolTip::hideText();
            return true;
        }
    }
    QToolTip::hideText();
    return false;
}

bool DelegateIcon::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    // The resting pointer's tool tip event must not hide the button's tool tip again.
    if (event->type() == QEvent::ToolTip) {
        if (const std::optional<int> button = buttonAt(option, event->pos())) {
            QToolTip::showText(event->globalPos(), buttonToolTip(*button), view->viewport(), getRect(option, *button));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void DelegateIcon::pressButton(int tp, int row) {
    if (tp == RemoveRect) Q_EMIT signalItemRemove(row);
    else if (tp == MenuRect) Q_EMIT signalItemMenu(row);
}

void DelegateIcon::clearHover() {
    hoverPos_.reset();
    QToolTip::hideText();
}

// ---- ModelIcon -------------------------------------------------------------------------------

ModelIcon::ModelIcon(FileItems& items, QObject* parent) : ModelItems(items, parent) {
    // The display data is a record, which has no text: it converts to the empty text, so the
    // base painting draws none and text readers of the role get "".
    static const bool registered =
        QMetaType::registerConverter<FileItemPtr, QString>([](const FileItemPtr&) { return QString(); });
    Q_UNUSED(registered);
}

QVariant ModelIcon::data(const QModelIndex& index, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        if (const FileItemPtr record = item(index.row())) return QVariant::fromValue(record);
        return {};
    case Qt::SizeHintRole: return item(index.row()) ? QVariant(ViewIcon::CoverSize) : QVariant();
    default: return ModelItems::data(index, role);
    }
}

Qt::ItemFlags ModelIcon::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return ModelItems::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// ---- ViewIconMimeData ------------------------------------------------------------------------

ViewIconMimeData::ViewIconMimeData(const QWidget* source, const QByteArray& payload) : source_(source) {
    setData(ViewIcon::MimeType, payload);
}

// ---- ViewIcon --------------------------------------------------------------------------------

ViewIcon::ViewIcon(QWidget* parent, FileItems& items) : QListView(parent), items_(items) {
    // The spacing goes before the view mode, so that switching to icon mode keeps it.
    setSpacing(itemSpace);
    setViewMode(QListView::IconMode);
    setMovement(QListView::Snap);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setSelectionRectVisible(true);
    // The tile under the pointer shows its buttons, and their highlight and tool tips follow
    // the pointer: the viewport needs hover events and every move.
    viewport()->setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

std::optional<QRect> ViewIcon::get_selection_rect() const {
    if (!selectStart_ || !selectEnd_) return std::nullopt;
    const QPointF a = *selectStart_, b = *selectEnd_;
    // Each value drops its fraction; the width is the plain difference (10 to 50: columns 10-49).
    return QRect(int(std::min(a.x(), b.x())), int(std::min(a.y(), b.y())), int(std::abs(a.x() - b.x())),
                 int(std::abs(a.y() - b.y())));
}

void ViewIcon::update_selection_rect() {
    const std::optional<QRect> band = get_selection_rect();
    if (!band || band->isNull()) return;
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0);
        selectionModel()->select(index, band->intersects(visualRect(index)) ? QItemSelectionModel::Select
                                                                            : QItemSelectionModel::Deselect);
    }
}

void ViewIcon::setSelectItems(const QList<int>& selects) {
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        selectionModel()->select(model()->index(row, 0), selects.contains(row) ? QItemSelectionModel::Select
                                                                                : QItemSelectionModel::Deselect);
}

QByteArray ViewIcon::encodeRows(const QList<int>& rows) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << qint32(rows.size());
    for (const int row : rows) stream << QString::number(row);
    return payload;
}

namespace {
// A row text: one or more decimal digits whose value fits an int.
std::optional<int> rowOfText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const int row = text.toInt(&ok, 10);
    return ok ? std::optional<int>(row) : std::nullopt;
}
}  // namespace

std::optional<QList<int>> ViewIcon::decodeRows(const QByteArray& payload, qsizetype rowCount) {
    QDataStream stream(payload);
    qint32 count = 0;
    stream >> count;
    // Distinct rows inside the list can be no more than its records.
    if (stream.status() != QDataStream::Ok || count <= 0 || count > rowCount) return std::nullopt;
    QList<int> rows;
    QList<bool> seen(rowCount, false);
    for (qint32 i = 0; i < count; ++i) {
        QString text;
        stream >> text;  // reads at most what the stream holds, whatever length it claims
        if (stream.status() != QDataStream::Ok) return std::nullopt;
        const std::optional<int> row = rowOfText(text);
        if (!row || *row >= rowCount || seen.at(*row)) return std::nullopt;
        seen[*row] = true;
        rows.append(*row);
    }
    if (!stream.atEnd()) return std::nullopt;
    return rows;
}

QString ViewIcon::dragLabel(qsizetype count) {
    return QString::number(count) + QLatin1Char(' ') + (count > 1 ? trText(QStringLiteral("items")) : trText(QStringLiteral("item")));
}

QModelIndexList ViewIcon::sortedSelection() const {
    QModelIndexList indexes = selectedIndexes();
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return indexes;
}

ViewIconMimeData* ViewIcon::createDragData() const {
    const QModelIndexList indexes = sortedSelection();
    if (indexes.isEmpty()) return nullptr;
    QList<int> rows;
    for (const QModelIndex& index : indexes) rows.append(index.row());
    return new ViewIconMimeData(this, encodeRows(rows));
}

QPixmap ViewIcon::dragPixmap(const QModelIndexList& sortedIndexes) const {
    QPixmap pixmap(70, 100);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(0.8);
    painter.setPen(QPen(QColor(Colors::warning()), 1));
    painter.drawText(QRect(0, 0, 70, 30), Qt::AlignCenter, dragLabel(sortedIndexes.size()));
    if (!sortedIndexes.isEmpty())
        painter.drawPixmap(QRect(0, 30, 70, 70), viewport()->grab(visualRect(sortedIndexes.first())));
    painter.end();
    return pixmap;
}

std::optional<ViewIcon::DropMark> ViewIcon::dropMarkAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    const QRect tile = index.isValid() ? visualRect(index) : QRect();
    // The centre column belongs to both halves; the left half is tested first.
    const int centre = tile.center().x();
    if (QRect(tile.topLeft(), QPoint(centre, tile.bottom())).contains(pos))
        return DropMark{index.row(), QLine(tile.topLeft(), tile.bottomLeft())};
    if (QRect(QPoint(centre, tile.top()), tile.bottomRight()).contains(pos))
        return DropMark{index.row() + 1, QLine(tile.topRight(), tile.bottomRight())};
    return std::nullopt;
}

std::optional<int> ViewIcon::dropIndexAt(const QPoint& pos) const {
    const std::optional<DropMark> mark = dropMarkAt(pos);
    return mark ? std::optional<int>(mark->row) : std::nullopt;
}

void ViewIcon::keyPressEvent(QKeyEvent* event) {
    auto* delegate = qobject_cast<DelegateIcon*>(itemDelegate());
    const QModelIndex current = currentIndex();
    const bool menu = event->key() == Qt::Key_Menu ||
                      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!delegate || !current.isValid() || (!menu && event->key() != Qt::Key_Delete))
        return QListView::keyPressEvent(event);
    event->accept();
    delegate->pressButton(menu ? DelegateIcon::MenuRect : DelegateIcon::RemoveRect, current.row());
}

void ViewIcon::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    QPainter painter(viewport());
    const QColor link(Colors::textLink());
    if (const std::optional<QRect> band = get_selection_rect()) {
        QColor fill = link;
        fill.setAlpha(40);
        painter.setPen(QPen(link, 1, Qt::SolidLine));
        painter.setBrush(QBrush(fill, Qt::SolidPattern));
        painter.drawRect(*band);
    }
    if (dragPos_) {
        if (const std::optional<DropMark> mark = dropMarkAt(*dragPos_)) {
            painter.setPen(QPen(link, 2, Qt::SolidLine));
            painter.drawLine(mark->line);
        }
    }
}

void ViewIcon::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !indexAt(event->position().toPoint()).isValid()) {
        // A press on no tile begins a band; the standard handling would begin its own.
        selectStart_ = event->position();
        selectEnd_ = event->position();
        clearSelection();
        return;
    }
    QListView::mousePressEvent(event);
}

void ViewIcon::mouseMoveEvent(QMouseEvent* event) {
    if (selectStart_) {
        selectEnd_ = event->position();
        viewport()->update();
        update_selection_rect();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ViewIcon::mouseReleaseEvent(QMouseEvent* event) {
    if (selectStart_) {
        selectStart_.reset();
        selectEnd_.reset();
        viewport()->update();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

bool ViewIcon::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
        if (auto* delegate = qobject_cast<DelegateIcon*>(itemDelegate())) delegate->clearHover();
    return QListView::viewportEvent(event);
}

void ViewIcon::startDrag(Qt::DropActions) {
    const QModelIndexList indexes = sortedSelection();
    ViewIconMimeData* data = createDragData();
    if (!data) return;
    auto* drag = new QDrag(this);  // Qt deletes it when the drag ends
    drag->setMimeData(data);
    drag->setPixmap(dragPixmap(indexes));
    drag->exec(Qt::CopyAction);
}

bool ViewIcon::isOwnDrag(const QMimeData* data) const {
    const auto* own = qobject_cast<const ViewIconMimeData*>(data);
    return own && own->source() == this && own->hasFormat(MimeType);
}

void ViewIcon::clearDragPos() {
    dragPos_.reset();
    viewport()->update();
}

void ViewIcon::dragEnterEvent(QDragEnterEvent* event) {
    clearDragPos();
    // Anything but the grid's own drag stays unaccepted and passes on to the page (files).
    if (isOwnDrag(event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void ViewIcon::dragMoveEvent(QDragMoveEvent* event) {
    if (!isOwnDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    dragPos_ = event->position().toPoint();
    viewport()->update();
    event->acceptProposedAction();
}

void ViewIcon::dropEvent(QDropEvent* event) {
    clearDragPos();
    // The list is reordered through its model, which tells the views and moves the selection.
    auto* itemModel = qobject_cast<ModelItems*>(model());
    const bool ours = isOwnDrag(event->mimeData()) && itemModel && &itemModel->items() == &items_;
    const std::optional<QList<int>> selects =
        ours ? decodeRows(event->mimeData()->data(MimeType), items_.size()) : std::nullopt;
    if (!selects) {
        event->ignore();
        return;
    }
    // The row under the drop itself, not the one of the last painting.
    if (const std::optional<int> dropIndex = dropIndexAt(event->position().toPoint())) {
        QList<const FileItem*> moved;
        for (const int row : *selects) moved.append(items_.at(row).get());
        FileItems order = items_;
        exchangeItems(order, *selects, *dropIndex);
        itemModel->reorderItems(order);
        QList<int> rows;
        for (const FileItem* record : moved) rows.append(itemModel->rowOf(record));
        setSelectItems(rows);
    }
    event->acceptProposedAction();
}

void ViewIcon::dragLeaveEvent(QDragLeaveEvent* event) {
    clearDragPos();
    QListView::dragLeaveEvent(event);
}
