/*
 * Draws and drives a grid of tiles over a tool's record list, which the user can reorder by
 * dragging, by keys or through the accessibility layer. The model hands out records, spoken texts
 * and failure tips; the delegate paints a tile and turns clicks, keys and named actions into
 * signals that carry a row; the view handles the selection band, drags, focus and menu placement.
 * Buttons and keys end in a signal, so its receiver changes the list, while a drop reorders it
 * here through the model. Model, delegate and view each take the record list by reference and
 * address records by row, so they have to be given the same list.
 */
#include "widgets/views/viewIcon.h"

#include "modules/functions.h"
#include "modules/outputs/outcome.h"
#include "widgets/style.h"
#include "widgets/views/exchangeItems.h"
#include "widgets/views/pixmapCache.h"

#include <QApplication>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <utility>

// ---- DelegateIcon ----------------------------------------------------------------------------

DelegateIcon::DelegateIcon(FileItems& items, QObject* parent) : QStyledItemDelegate(parent), items_(items) {}

// Painting, hit testing, tool tips and the menu position all take their rectangles from here, so
// what is drawn and what reacts stay the same. The bottom strip is S high: the name starts 5
// pixels after the remove button and ends 5 pixels before the menu button, hence the width w - 2 *
// S - 10. Without a part, or with an unknown one, the result is the whole tile.
QRect DelegateIcon::getRect(const QStyleOptionViewItem& option, std::optional<int> tp) {
    const QRect& tile = option.rect;
    const int x = tile.x(), y = tile.y(), w = tile.width(), h = tile.height();
    constexpr int S = IconSize;
    switch (tp.value_or(-1)) {
    case RemoveRect: return {x, y + h - S, S, S};
    case MenuRect: return {x + w - S, y + h - S, S, S};
    case NameRect: return {x + S + 5, y + h - S, w - 2 * S - 10, S};
    case StatusRect: return {x + w - S - 2, y + 2, S, S};
    default: return tile;
    }
}

// Centres the cover in the tile without its bottom strip of IconSize, which the buttons and the
// name use. A cover larger than that space gets an offset before the tile's edge and sticks out on
// both sides.
QRect DelegateIcon::coverRect(const QRect& tile, const QSize& coverSize) {
    // Each edge is worked out with its fraction and then truncated toward zero.
    const double left = tile.x() + (tile.width() - coverSize.width()) / 2.0;
    // For example, a cover 75 wide in a tile 100 wide at x 0 gets left = 12.5 and starts at column
    // 12.
    const double top = tile.y() + (tile.height() - IconSize - coverSize.height()) / 2.0;
    return {int(left), int(top), coverSize.width(), coverSize.height()};
}

// The text is also the key by which doRowAction and rowActionKeys find an action again, so the
// texts have to differ from each other in every translation.
QString DelegateIcon::actionText(TileAction action) {
    switch (action) {
    case TileAction::forward: return trText(QStringLiteral("Move forward"));
    case TileAction::backward: return trText(QStringLiteral("Move backward"));
    case TileAction::remove: return trText(QStringLiteral("Remove"));
    }
    return {};
}

// The one source of the shortcuts: keyPressEvent compares with them, and rowActionKeys and the
// grid's accessible description announce them, so a key changed here changes in all three.
QKeySequence DelegateIcon::actionKey(TileAction action) {
    switch (action) {
    case TileAction::forward: return QKeySequence(Qt::CTRL | Qt::Key_Right);
    case TileAction::backward: return QKeySequence(Qt::CTRL | Qt::Key_Left);
    case TileAction::remove: return QKeySequence(Qt::Key_Delete);
    }
    return {};
}

QString DelegateIcon::buttonToolTip(int tp) {
    switch (tp) {
    case RemoveRect: return trText(QStringLiteral("Remove"));
    case MenuRect: return trText(QStringLiteral("Menu"));
    default: return {};
    }
}

// Tells which button a point of the tile is on; the name, the cover and the failure mark give
// nothing. The option has to be that of the tile under the point, since the rectangles are derived
// from its rect.
std::optional<int> DelegateIcon::buttonAt(const QStyleOptionViewItem& option, const QPoint& pos) {
    // The remove button is tested first; a rectangle's edge pixels count as inside.
    for (const int tp : {RemoveRect, MenuRect})
        if (getRect(option, tp).contains(pos)) return tp;
    return std::nullopt;
}

// Layers go from back to front: the base's background and selection, the cover, the button
// highlight, the buttons, the failure mark, the name. The base draws no text of its own, because
// ModelIcon's display data converts to an empty string.
void DelegateIcon::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
    // The given option is const, so the focus state is added to a copy; the base painting and the
    // button test below both read it from there.
    QStyleOptionViewItem option(given);
    // The menu took the focus from the grid; its tile keeps the focus mark and buttons meanwhile.
    const auto* grid = qobject_cast<const ViewIcon*>(given.widget);
    if (grid && grid->menuOpenOn(index)) option.state |= QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, option, index);
    // A repaint can still be pending for a row that was just removed.
    const FileItemPtr record = items_.value(index.row());
    // value() yields a null pointer for a row past the end, so such a repaint stops after the
    // base's background.
    if (!record) return;

    painter->save();
    const QFontMetrics metrics(option.font);
    const QString thumbnail = record->thumbnail();
    const QRect cover = coverRect(option.rect, record->coverSize());
    if (!cover.isEmpty()) {
        // The cache returns the picture already at the cover's size. An unreadable thumbnail gives
        // a null pixmap, and the tile then shows its buttons and name without a cover.
        const QPixmap picture = cachedPixmap(thumbnail, cover.size());
        if (!picture.isNull()) painter->drawPixmap(cover, picture);
    }

    // Focus counts as well as hover, so a keyboard user sees the buttons of the current tile.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus)) {
        const QRect remove = getRect(option, RemoveRect);
        const QRect menu = getRect(option, MenuRect);
        // There is one hover position for the whole grid, in viewport coordinates. A focused tile
        // elsewhere therefore draws its buttons without a highlight, as neither of its rectangles
        // contains the point.
        if (hoverPos_) {
            const QColor hover(Colors::iconHover());
            painter->setBrush(hover);
            painter->setPen(hover);
            if (remove.contains(*hoverPos_)) painter->drawRoundedRect(remove, 5, 5);
            else if (menu.contains(*hoverPos_)) painter->drawRoundedRect(menu, 5, 5);
        }
        // Drawn after the highlight, which would otherwise cover the icons.
        painter->drawPixmap(remove, cachedPixmap(Icons::remove, remove.size()));
        painter->drawPixmap(menu, cachedPixmap(Icons::menu(), menu.size()));
    }

    // A tile whose file the task could not use carries the failure mark of a failed row.
    if (record->status() == ToolViewStatus::failure) {
        const QRect mark = getRect(option, StatusRect);
        painter->drawPixmap(mark, cachedPixmap(Icons::fail, mark.size()));
    }

    painter->setPen(QColor(Colors::text()));
    painter->setFont(option.font);
    const QRect name = getRect(option, NameRect);
    // Measured with the metrics of the same font the painter was given, so the shortened text fits
    // the rectangle. Cutting the middle keeps the start of the name and its extension readable.
    const QString caption = metrics.elidedText(record->displayText(), Qt::ElideMiddle, name.width());
    painter->drawText(name, Qt::AlignCenter | Qt::TextSingleLine, caption);
    painter->restore();
}

// The view passes a tile's mouse events here. A button acts on release, not on press; moves keep
// the hover position, the highlight and the tool tip up to date.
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
        // The old position has to be tested before it is overwritten. Going from the remove button
        // to the cover gives before = RemoveRect and no button now, which is the case that has to
        // clear the highlight; going from cover to cover gives neither and needs no repaint.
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
    // Reached by releases and by moves that touch no button. False leaves the event to the view's
    // further handling.
    QToolTip::hideText();
    return false;
}

bool DelegateIcon::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    // The resting pointer's tool tip event must not hide the button's tool tip again.
    if (event->type() == QEvent::ToolTip) {
        if (const std::optional<int> button = buttonAt(option, event->pos())) {
            // The rectangle ties the tip to the button: Qt hides it once the pointer leaves that
            // area.
            QToolTip::showText(event->globalPos(), buttonToolTip(*button), view->viewport(), getRect(option, *button));
            return true;
        }
    }
    // Away from the buttons the base shows the model's ToolTipRole, which is the reason of a
    // failed file.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// The common way out for mouse clicks, the menu key and the remove action, so the receiver can't
// tell them apart. Other parts of the tile emit nothing.
void DelegateIcon::pressButton(int tp, int row) {
    if (tp == RemoveRect) Q_EMIT signalItemRemove(row);
    else if (tp == MenuRect) Q_EMIT signalItemMenu(row);
}

// Decides both what is offered and what is carried out. With 3 records, row 0 can go forward but
// not backward, row 2 backward but not forward, and row 3 can do nothing.
bool DelegateIcon::canDo(TileAction action, int row) const {
    const qsizetype rows = items_.size();
    if (row < 0 || row >= rows) return false;
    switch (action) {
    case TileAction::forward: return row + 1 < rows;
    case TileAction::backward: return row > 0;
    case TileAction::remove: return true;
    }
    return false;
}

// Tests canDo again, because a shortcut reaches this at either end of the list too, and a move
// there would send the receiver a target outside it.
void DelegateIcon::doAction(TileAction action, int row) {
    if (!canDo(action, row)) return;
    switch (action) {
    case TileAction::forward: Q_EMIT signalItemMove(row, 1); break;
    case TileAction::backward: Q_EMIT signalItemMove(row, -1); break;
    case TileAction::remove: pressButton(RemoveRect, row); break;
    }
}

// Lists just the actions possible at this row, so a reader isn't offered "Move backward" on the
// first tile.
QStringList DelegateIcon::rowActions(const QModelIndex& index) const {
    QStringList names;
    for (const TileAction action : tileActions)
        if (canDo(action, index.row())) names << actionText(action);
    return names;
}

// Finds the action by its shown text; an unknown text does nothing. Returning at the match
// matters, since the signal's receiver may have changed the list by then.
void DelegateIcon::doRowAction(const QModelIndex& index, const QString& action) {
    for (const TileAction candidate : tileActions)
        if (actionText(candidate) == action) return doAction(candidate, index.row());
}

// The key is given whether or not the row can do the action now; the row is not looked at.
QStringList DelegateIcon::rowActionKeys(const QModelIndex&, const QString& action) const {
    for (const TileAction candidate : tileActions)
        if (actionText(candidate) == action) return {actionKey(candidate).toString()};
    return {};
}

// The note goes first, so that after a removal the user hears "a.jpg removed." and then the
// description of the tile the keyboard landed on.
QString DelegateIcon::rowDescription(const QAbstractItemView& view, const QModelIndex& index) const {
    const QString description = RowActions::rowDescription(view, index);
    const auto* grid = qobject_cast<const ViewIcon*>(&view);
    const QString note = grid ? grid->note(index) : QString();
    return note.isEmpty() ? description : note + QLatin1Char(' ') + description;
}

// The view calls this when the pointer leaves. Otherwise the last position would stay, and its
// tile would highlight a button again whenever it is painted with focus.
void DelegateIcon::clearHover() {
    hoverPos_.reset();
    QToolTip::hideText();
}

// ---- ModelIcon -------------------------------------------------------------------------------

namespace {
// A failed tile's state as a reader says it, as a failed row's is.
QString failureText(const FileItem& record) {
    const QString reason = shownReason(record.reason());
    return reason.isEmpty() ? trText("failed") : trText("failed: %1").arg(reason);
}
}  // namespace

ModelIcon::ModelIcon(FileItems& items, QObject* parent) : ModelItems(items, parent) {
    // The display data is a record, which has no text: it converts to the empty text, so the
    // base painting draws none and text readers of the role get "".
    static const bool registered =
        QMetaType::registerConverter<FileItemPtr, QString>([](const FileItemPtr&) { return QString(); });
    // The static exists to run the registration once for all models of this type; its value is not
    // read.
    Q_UNUSED(registered);
}

QVariant ModelIcon::data(const QModelIndex& index, int role) const {
    switch (role) {
    case Qt::DisplayRole:
        if (const FileItemPtr record = item(index.row())) return QVariant::fromValue(record);
        return {};
    // The same hint for each record, whatever the size of its cover, which keeps the tiles in an
    // even grid.
    case Qt::SizeHintRole: return item(index.row()) ? QVariant(ViewIcon::CoverSize) : QVariant();
    case Qt::AccessibleDescriptionRole: {
        const FileItemPtr record = item(index.row());
        if (!record) return {};
        // The place in the order the tool joins the files in, whatever a search hides.
        const QString place = trText(QStringLiteral("%1 of %2")).arg(index.row() + 1).arg(rowCount());
        // facts_ is optional. For row 1 of 5 without facts the text is "2 of 5"; if that file
        // failed without a reason, it is "2 of 5, failed".
        const QString facts = facts_ ? facts_(*record) : QString();
        QString description = facts.isEmpty() ? place : place + QStringLiteral(", ") + facts;
        if (record->status() == ToolViewStatus::failure) description += QStringLiteral(", ") + failureText(*record);
        return description;
    }
    case Qt::ToolTipRole: {
        const FileItemPtr record = item(index.row());
        // An empty value means no tool tip, so only a failed file with a known reason gets one.
        if (!record || record->status() != ToolViewStatus::failure || record->reason().isEmpty()) return {};
        return shownReason(record->reason());
    }
    default: return ModelItems::data(index, role);
    }
}

Qt::ItemFlags ModelIcon::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the tiles, which accepts drops but can't be
    // dragged.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return ModelItems::flags(index) | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// ---- ViewIconMimeData ------------------------------------------------------------------------

ViewIconMimeData::ViewIconMimeData(const QWidget* source, const QByteArray& payload) : source_(source) {
    // The format marks the payload as tile rows, and the source pointer tells which grid they
    // belong to; isOwnDrag needs both.
    setData(ViewIcon::MimeType, payload);
}

// ---- ViewIcon --------------------------------------------------------------------------------

ViewIcon::ViewIcon(QWidget* parent, FileItems& items) : QListView(parent), items_(items) {
    // The spacing goes before the view mode, so that switching to icon mode keeps it.
    setSpacing(itemSpace);
    setViewMode(QListView::IconMode);
    setMovement(QListView::Snap);
    setResizeMode(QListView::Adjust);
    // Several tiles can be selected, and a drag then carries all of them.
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
    accessible::install();
    accessible::tellRowOnFocus(this);
    setAccessibleName(trText("Files"));
    setAccessibleDescription(trText("%1 and %2 move the current file, %3 removes it, the menu key opens its menu.")
                                 .arg(DelegateIcon::actionKey(DelegateIcon::TileAction::backward).toString(),
                                      DelegateIcon::actionKey(DelegateIcon::TileAction::forward).toString(),
                                      DelegateIcon::actionKey(DelegateIcon::TileAction::remove).toString()));
}

void ViewIcon::setModel(QAbstractItemModel* newModel) {
    // The connections made below have this view as their receiver, so this drops them too. Left in
    // place, a replaced model would go on triggering removal notes and layout handling here.
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QListView::setModel(newModel);
    if (!newModel) return;
    // After the view's and the selection model's own handling, which the base connected first.
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { removals_.removed(); });
    connect(newModel, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [this] { placeBeforeLayout_ = currentIndex().row(); });
    connect(newModel, &QAbstractItemModel::layoutChanged, this, &ViewIcon::layoutDone);
}

// Gives a rectangle only while a band is being drawn. Taking the smaller coordinate as the corner
// makes a band pulled up or to the left work like one pulled down to the right.
std::optional<QRect> ViewIcon::get_selection_rect() const {
    if (!selectStart_ || !selectEnd_) return std::nullopt;
    const QPointF a = *selectStart_, b = *selectEnd_;
    // Each value drops its fraction; the width is the plain difference (10 to 50: columns 10-49).
    return QRect(int(std::min(a.x(), b.x())), int(std::min(a.y(), b.y())), int(std::abs(a.x() - b.x())),
                 int(std::abs(a.y() - b.y())));
}

// Makes the selection match the band on each move: tiles it touches are selected and all others
// deselected, so a shrinking band lets go of tiles it had taken.
void ViewIcon::update_selection_rect() {
    const std::optional<QRect> band = get_selection_rect();
    // A null rectangle has neither width nor height: the pointer is still where it was pressed.
    if (!band || band->isNull()) return;
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0);
        selectionModel()->select(index, band->intersects(visualRect(index)) ? QItemSelectionModel::Select
                                                                            : QItemSelectionModel::Deselect);
    }
}

// Replaces the selection by exactly these rows. Rows outside the model, such as the -1 of a record
// not found, match no tile and have no effect.
void ViewIcon::setSelectItems(const QList<int>& selects) {
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        selectionModel()->select(model()->index(row, 0), selects.contains(row) ? QItemSelectionModel::Select
                                                                                : QItemSelectionModel::Deselect);
}

// Writes the count as a 32-bit integer, then each row as decimal text: rows 2 and 5 become 2, "2",
// "5". decodeRows reads the same layout, so the two have to change together.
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
    // Checked by hand because toInt alone would also take a sign or surrounding spaces, as in "+3"
    // or " 3".
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    // Digits too large for an int, such as "2147483648", clear ok and are refused.
    const int row = text.toInt(&ok, 10);
    return ok ? std::optional<int>(row) : std::nullopt;
}
}  // namespace

// All or nothing: one bad entry refuses the whole payload. For 3 records, "0" and "2" are accepted
// in the order written, while "0" twice, or a "3", gives nothing.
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
        // The order of the tests matters: the range is checked before the row is used as an index
        // into seen. A negative row can't occur, as rowOfText takes digits only.
        if (!row || *row >= rowCount || seen.at(*row)) return std::nullopt;
        seen[*row] = true;
        rows.append(*row);
    }
    // Bytes left after the announced rows mean that the count doesn't fit the content.
    if (!stream.atEnd()) return std::nullopt;
    return rows;
}

QString ViewIcon::dragLabel(qsizetype count) {
    return QString::number(count) + QLatin1Char(' ') + (count > 1 ? trText(QStringLiteral("items")) : trText(QStringLiteral("item")));
}

// Qt promises no order for selectedIndexes, which can follow the order of clicking. Sorting makes
// the payload list the rows from first to last and lets the drag picture show the topmost one.
QModelIndexList ViewIcon::sortedSelection() const {
    QModelIndexList indexes = selectedIndexes();
    std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return indexes;
}

// The caller owns the result, or gets nullptr when nothing is selected.
ViewIconMimeData* ViewIcon::createDragData() const {
    const QModelIndexList indexes = sortedSelection();
    if (indexes.isEmpty()) return nullptr;
    QList<int> rows;
    for (const QModelIndex& index : indexes) rows.append(index.row());
    return new ViewIconMimeData(this, encodeRows(rows));
}

// The picture under the pointer: the count in the upper 30 pixels, and below it the first selected
// tile as the viewport shows it, scaled to a 70 by 70 square.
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

// Turns a point into the gap the tiles would go to, and the line that marks it. On the tile of row
// 2 the left half gives 2 and the right half 3; the right half of the last of 5 tiles gives 5, the
// place after the end.
std::optional<ViewIcon::DropMark> ViewIcon::dropMarkAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    // Off the tiles the rectangle stays empty, so both halves below contain no point and there is
    // no mark.
    const QRect tile = index.isValid() ? visualRect(index) : QRect();
    // The centre column belongs to both halves; the left half is tested first.
    const int centre = tile.center().x();
    if (QRect(tile.topLeft(), QPoint(centre, tile.bottom())).contains(pos))
        return DropMark{index.row(), QLine(tile.topLeft(), tile.bottomLeft())};
    if (QRect(QPoint(centre, tile.top()), tile.bottomRight()).contains(pos))
        return DropMark{index.row() + 1, QLine(tile.topRight(), tile.bottomRight())};
    return std::nullopt;
}

// Uses the same halves as the painted line, so a drop goes to the gap the line showed for that
// point.
std::optional<int> ViewIcon::dropIndexAt(const QPoint& pos) const {
    const std::optional<DropMark> mark = dropMarkAt(pos);
    return mark ? std::optional<int>(mark->row) : std::nullopt;
}

// Handles the menu keys and the tile shortcuts for the current tile; other keys, a missing current
// tile or a foreign delegate go to the base.
void ViewIcon::keyPressEvent(QKeyEvent* event) {
    auto* delegate = qobject_cast<DelegateIcon*>(itemDelegate());
    const QModelIndex current = currentIndex();
    if (!delegate || !current.isValid()) return QListView::keyPressEvent(event);
    const bool menu = event->key() == Qt::Key_Menu ||
                      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menu) {
        event->accept();
        // Returns at once, because the receiver of the signal may open a menu or change the list,
        // after which the row may no longer hold.
        return delegate->pressButton(DelegateIcon::MenuRect, current.row());
    }
    // The arrows of the number pad move a tile too.
    const QKeySequence key(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
    for (const DelegateIcon::TileAction action : DelegateIcon::tileActions) {
        if (key != DelegateIcon::actionKey(action)) continue;
        // At either end a move does nothing; the key still does not move the current tile.
        event->accept();
        return delegate->doAction(action, current.row());
    }
    QListView::keyPressEvent(event);
}

void ViewIcon::focusInEvent(QFocusEvent* event) {
    // The view makes a tile current here without scrolling to it.
    QListView::focusInEvent(event);
    // A mouse click is left out, since scrolling between press and release would move the tile
    // away from under the pointer.
    if (event->reason() != Qt::MouseFocusReason && currentIndex().isValid()) scrollTo(currentIndex());
}

void ViewIcon::focusOutEvent(QFocusEvent* event) {
    removals_.keyboardLeft();
    QListView::focusOutEvent(event);
}

// The note is settled before the base reports the new tile. After a removal the note already names
// the tile that becomes current and survives; a move to another tile drops it, so it isn't read
// there.
void ViewIcon::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    removals_.currentChanged(current);
    QListView::currentChanged(current, previous);
}

// Recognises a popup by its parent, so a tile's menu has to be created with this grid as its
// parent to keep the tile's focus mark.
bool ViewIcon::menuOpenOn(const QModelIndex& index) const {
    const QWidget* popup = QApplication::activePopupWidget();
    return popup && popup->parentWidget() == this && index.isValid() && index == currentIndex();
}

QString ViewIcon::note(const QModelIndex& index) const { return removals_.note(index); }

// Gives the global point just under the left end of the tile's menu button. An unknown row gives
// the viewport's top left corner.
QPoint ViewIcon::menuPosition(int row) {
    const QModelIndex index = model() ? model()->index(row, 0) : QModelIndex();
    if (!index.isValid()) return viewport()->mapToGlobal(QPoint(0, 0));
    // Has to come before visualRect, whose result depends on the scroll position.
    scrollTo(index);
    QStyleOptionViewItem option;
    option.rect = visualRect(index);
    const QRect button = DelegateIcon::getRect(option, DelegateIcon::MenuRect);
    return viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1));
}

void ViewIcon::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    // Notes the names while the rows can still be read; the rowsRemoved connection made in
    // setModel completes the step.
    removals_.aboutToRemove(parent, start, end);
}

// The current index is persistent and follows its record, so a row that differs from the noted one
// means the tile moved. From row 2 to row 3 of 5, its description changes from "3 of 5" to "4 of
// 5".
void ViewIcon::layoutDone() {
    const QModelIndex current = currentIndex();
    // Resets the noted row, so that it can't be compared with a later layout change.
    const int before = std::exchange(placeBeforeLayout_, -1);
    if (!current.isValid() || current.row() == before) return;
    // The tile the keyboard is on moved: it stays in sight and its new place is heard.
    scrollTo(current);
    accessible::rowDescriptionChanged(this, current);
}

// Band and drop line are painted over the finished tiles. The second painter is opened after the
// base returns, as a widget can have one active painter at a time.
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
        // Worked out anew at each painting, so the line fits the tiles as they lie now.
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
    // While a band is drawn the delegate gets no moves, so no button lights up under it. Other
    // moves, also those without a pressed button, reach it through the base.
    if (selectStart_) {
        selectEnd_ = event->position();
        viewport()->update();
        update_selection_rect();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void ViewIcon::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the band but keeps the selection it made.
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

// Runs once the base has recognised a drag. The offered actions are ignored, as the drag is always
// a copy.
void ViewIcon::startDrag(Qt::DropActions) {
    const QModelIndexList indexes = sortedSelection();
    ViewIconMimeData* data = createDragData();
    if (!data) return;
    auto* drag = new QDrag(this);  // Qt deletes it when the drag ends
    drag->setMimeData(data);
    drag->setPixmap(dragPixmap(indexes));
    // The tiles do move, but dropEvent does that by reordering the list, so the source has no rows
    // to delete afterwards. The call returns when the drag has ended.
    drag->exec(Qt::CopyAction);
}

// True just for the kind of object that createDragData makes, with this grid as its source.
// Another grid's rows would name other records here.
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
    // paintEvent reads this point to place the drop line, hence the repaint on each move.
    dragPos_ = event->position().toPoint();
    viewport()->update();
    event->acceptProposedAction();
}

void ViewIcon::dropEvent(QDropEvent* event) {
    clearDragPos();
    // The list is reordered through its model, which tells the views and moves the selection.
    auto* itemModel = qobject_cast<ModelItems*>(model());
    // The rows are checked against items_ but applied through the model, so both have to be the
    // very same list, not just equal ones.
    const bool ours = isOwnDrag(event->mimeData()) && itemModel && &itemModel->items() == &items_;
    const std::optional<QList<int>> selects =
        ours ? decodeRows(event->mimeData()->data(MimeType), items_.size()) : std::nullopt;
    if (!selects) {
        event->ignore();
        return;
    }
    // The row under the drop itself, not the one of the last painting.
    if (const std::optional<int> dropIndex = dropIndexAt(event->position().toPoint())) {
        // The rows stop being right once the order changes, so the records themselves are
        // remembered and looked up again afterwards. The list keeps them alive throughout.
        QList<const FileItem*> moved;
        for (const int row : *selects) moved.append(items_.at(row).get());
        // The new order is made on a copy, because the list itself may change only inside
        // reorderItems, between the model's notifications.
        FileItems order = items_;
        exchangeItems(order, *selects, *dropIndex);
        itemModel->reorderItems(order);
        QList<int> rows;
        for (const FileItem* record : moved) rows.append(itemModel->rowOf(record));
        // Selects the dragged records at their new rows, so the user can go on with the same
        // tiles.
        setSelectItems(rows);
    }
    // Also reached when the point is on no tile; the order then stays as it was.
    event->acceptProposedAction();
}

void ViewIcon::dragLeaveEvent(QDragLeaveEvent* event) {
    clearDragPos();
    QListView::dragLeaveEvent(event);
}
