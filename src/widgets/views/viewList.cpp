#include "widgets/views/viewList.h"

#include "modules/functions.h"
#include "modules/outputs/outcome.h"
#include "widgets/style.h"
#include "widgets/views/pixmapCache.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace {

// Row layout, in pixels.
constexpr double margin = 30;      // left inset of the first slot, right inset of the status mark
constexpr double gap = 30;         // between the cover slot and the columns, and between columns
constexpr double strip = 50;       // the button strip below the card
constexpr double statusSide = 25;  // the status mark; also the remove button's distance from the right
constexpr double buttonSide = 20;
constexpr double buttonOffset = 6;    // from the top of the strip
constexpr double buttonSpacing = 45;  // from the remove button's left edge to the output button's
constexpr double columnHeight = 30;
constexpr int progressRadius = 10;
constexpr int progressSquareEnd = 20;
constexpr int hoverRadius = 5;
constexpr int keyRingGap = 3;  // between a button and the ring of the keyboard's choice
constexpr int reasonInset = 4;  // of a failed row's reason inside the strip, above and below

// Geometry is worked out in fractions; each value is truncated toward zero as the rectangle forms.
QRect truncatedRect(double x, double y, double w, double h) { return QRect(int(x), int(y), int(w), int(h)); }

constexpr DelegateList::RectItem rowButtons[] = {DelegateList::RectItem::output, DelegateList::RectItem::remove};

// The row at rect, as the delegate's geometry takes it.
QStyleOptionViewItem optionFor(const QRect& rect) {
    QStyleOptionViewItem option;
    option.rect = rect;
    return option;
}

// The button of the row under pos, if any.
std::optional<DelegateList::RectItem> buttonAt(const QStyleOptionViewItem& option, const QPoint& pos) {
    for (const auto button : {DelegateList::RectItem::remove, DelegateList::RectItem::output})
        if (DelegateList::getRect(option, button).contains(pos)) return button;
    return std::nullopt;
}

void drawIcon(QPainter* painter, const QRect& area, const QString& path) {
    if (area.isEmpty()) return;
    const QPixmap pixmap = cachedPixmap(path, area.size());
    if (!pixmap.isNull()) painter->drawPixmap(area, pixmap);
}

QWidget* viewportOf(const QWidget* view) {
    const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
    return itemView ? itemView->viewport() : nullptr;
}

// A row's state as a screen reader says it.
QString statusText(const FileItem& record) {
    switch (record.status()) {
    case ToolViewStatus::running:
        return record.hasProgress() ? trText("running, %1 %").arg(int(record.progress())) : trText("running");
    case ToolViewStatus::success:
        return trText("done");
    case ToolViewStatus::failure: {
        const QString reason = shownReason(record.reason());
        return reason.isEmpty() ? trText("failed") : trText("failed: %1").arg(reason);
    }
    default:
        return trText("waiting");
    }
}

// Why a row failed, as its tip shows it; nothing for a row that did not fail.
QString failureTip(const FileItem& record) {
    return record.status() == ToolViewStatus::failure ? shownReason(record.reason()) : QString();
}

// Shows the tip while the pointer stays inside area (viewport coordinates).
void showTip(const QPoint& globalPos, const QString& text, const QWidget* view, const QRect& area) {
    QWidget* viewport = viewportOf(view);
    QToolTip::showText(globalPos, text, viewport, viewport ? area : QRect());
}

}  // namespace

// ---- ModelList -------------------------------------------------------------------------------

ModelList::ModelList(FileItems& items, QObject* parent) : ModelItems(items, parent) {
    // A row comes in the state it has; only later changes are told.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            if (const FileItemPtr record = item(row)) statusSeen_.insert(record.get(), record->status());
    });
}

QVariant ModelList::data(const QModelIndex& index, int role) const {
    if (role == Qt::SizeHintRole) return RowSize;
    if (role != Qt::AccessibleTextRole && role != Qt::AccessibleDescriptionRole && role != Qt::ToolTipRole) return {};
    const FileItemPtr record = index.isValid() ? item(index.row()) : nullptr;
    if (!record) return {};
    if (role == Qt::ToolTipRole) {
        const QString tip = failureTip(*record);
        return tip.isEmpty() ? QVariant() : tip;
    }
    if (role == Qt::AccessibleDescriptionRole)
        return (record->displayTexts() << statusText(*record)).join(QStringLiteral(", "));
    const QString name = QFileInfo(record->inPath()).fileName();
    return name.isEmpty() ? record->displayText() : name;
}

QList<QModelIndex> ModelList::takeStatusChanges() {
    QList<QModelIndex> changed;
    QHash<const FileItem*, ToolViewStatus> seen;  // the rows listed now only
    for (int row = 0, rows = rowCount(); row < rows; ++row) {
        const FileItemPtr record = item(row);
        if (!record) continue;
        const ToolViewStatus status = record->status();
        const auto before = statusSeen_.constFind(record.get());
        if (before != statusSeen_.cend() && *before != status) changed << index(row);
        seen.insert(record.get(), status);
    }
    statusSeen_ = std::move(seen);
    return changed;
}

// ---- ViewList --------------------------------------------------------------------------------

ViewList::ViewList(QWidget* parent) : QListView(parent) {
    setMouseTracking(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StyleSheet::apply(verticalScrollBar(), StyleSheet::scrollbar());
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab brings the keyboard here; a click on a row's button leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    accessible::install();
    accessible::tellRowOnFocus(this);
    setAccessibleName(trText("Files"));
}

void ViewList::rowsUpdated() {
    viewport()->update();
    auto* rows = qobject_cast<ModelList*>(model());
    if (!rows) return;
    for (const QModelIndex& index : rows->takeStatusChanges()) accessible::rowDescriptionChanged(this, index);
}

void ViewList::setModel(QAbstractItemModel* newModel) {
    if (model()) disconnect(model(), nullptr, this, nullptr);
    QListView::setModel(newModel);
    // After the view's and the selection model's own handling, which the base connected first.
    if (newModel) connect(newModel, &QAbstractItemModel::rowsRemoved, this, [this] { removals_.removed(); });
}

void ViewList::keyPressEvent(QKeyEvent* event) {
    auto* delegate = qobject_cast<DelegateList*>(itemDelegate());
    const QModelIndex current = currentIndex();
    if (!delegate || !current.isValid()) return QListView::keyPressEvent(event);
    using RectItem = DelegateList::RectItem;
    switch (event->key()) {
    case Qt::Key_Left:
        arm(RectItem::output);
        break;
    case Qt::Key_Right:
        arm(RectItem::remove);
        break;
    case Qt::Key_Escape:
        if (!delegate->armedButton()) return QListView::keyPressEvent(event);
        arm(std::nullopt);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The row's own press is its output's.
        delegate->pressButton(delegate->armedButton().value_or(RectItem::output), current.row());
        break;
    case Qt::Key_Delete:
        delegate->pressButton(RectItem::remove, current.row());
        break;
    default: {
        const bool armed = delegate->armedButton().has_value();
        QListView::keyPressEvent(event);
        // The view scrolls only when the current row changes: Home or Up on the first row brings
        // it back into sight too.
        if (currentIndex().isValid()) scrollTo(currentIndex());
        // A move that stays on the armed row (Up on the first) gives the keys back to the row.
        if (armed && currentIndex() == current) arm(std::nullopt);
        return;
    }
    }
    event->accept();
}

void ViewList::arm(std::optional<DelegateList::RectItem> button) {
    auto* delegate = qobject_cast<DelegateList*>(itemDelegate());
    if (!delegate || delegate->armedButton() == button) return;
    delegate->setArmedButton(button);
    viewport()->update();
    // The keyboard leaves the row for its button: what the last removal took is not said again.
    if (button) removals_.keyboardLeft();
    if (!hasFocus() || !currentIndex().isValid()) return;
    // What takes the keys now is what a screen reader hears: the button, or the row again.
    if (button) accessible::rowButtonFocused(this, currentIndex(), DelegateList::actionOf(*button));
    else accessible::rowFocused(this, currentIndex());
}

void ViewList::focusInEvent(QFocusEvent* event) {
    // The view makes a row current here without scrolling to it.
    QListView::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason && currentIndex().isValid()) scrollTo(currentIndex());
}

void ViewList::focusOutEvent(QFocusEvent* event) {
    if (auto* delegate = qobject_cast<DelegateList*>(itemDelegate())) delegate->setArmedButton(std::nullopt);
    removals_.keyboardLeft();
    QListView::focusOutEvent(event);
}

void ViewList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // Another row (or the one that took a removed row's place) takes the keys itself.
    if (auto* delegate = qobject_cast<DelegateList*>(itemDelegate())) delegate->setArmedButton(std::nullopt);
    removals_.currentChanged(current);
    QListView::currentChanged(current, previous);
}

void ViewList::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    removals_.aboutToRemove(parent, start, end);
}

// ---- DelegateList ----------------------------------------------------------------------------

DelegateList::DelegateList(FileItems& items, QObject* parent)
    : QStyledItemDelegate(parent),
      items_(items),
      movie_(new QMovie(Icons::process, QByteArray(), this)),
      hover_([this](QAbstractItemView* view) { setHover(view, std::nullopt, QRect()); }) {
    movie_->setSpeed(80);
    // Started by the first painted row that shows it; each frame checks whether one still does.
    connect(movie_, &QMovie::frameChanged, this, &DelegateList::stopMovieWhenIdle);
}

QRect DelegateList::getRect(const QStyleOptionViewItem& option, std::optional<RectItem> tp, const FileItem* record) {
    const double x = option.rect.x(), y = option.rect.y(), w = option.rect.width(), h = option.rect.height();
    switch (tp.value_or(RectItem::meta)) {
    case RectItem::cover: {
        const QSize cover = record ? record->coverSize() : QSize(0, 0);
        const double cw = cover.width(), ch = cover.height();
        return truncatedRect(x + margin + (ViewList::CoverSize.width() - cw) / 2, y + (h - ch - strip) / 2, cw, ch);
    }
    case RectItem::status:
        return truncatedRect(x + w - margin - statusSide, y + (h - statusSide - strip) / 2, statusSide, statusSide);
    case RectItem::remove:
        return truncatedRect(x + w - statusSide, y + h - strip + buttonOffset, buttonSide, buttonSide);
    case RectItem::output:
        return truncatedRect(x + w - statusSide - buttonSpacing, y + h - strip + buttonOffset, buttonSide, buttonSide);
    default:
        return option.rect;
    }
}

QList<QRect> DelegateList::metaRects(const QStyleOptionViewItem& option, const FileItem& record) {
    const double x = option.rect.x(), y = option.rect.y(), w = option.rect.width(), h = option.rect.height();
    const bool thumbnail = record.hasThumbnail();
    const int slots = int(record.displayTexts().size()) + (thumbnail ? 1 : 0);
    QList<QRect> rects;
    if (slots == 0) return rects;
    const double cover = thumbnail ? ViewList::CoverSize.width() : 0;
    const double width = (w - 2 * margin - cover - statusSide - gap * slots) / slots;
    const double left = x + margin + (thumbnail ? cover + gap : 0);
    const double top = y + (h - columnHeight - strip) / 2;
    for (int i = 0; i < slots; ++i) rects.append(truncatedRect(left + (width + gap) * i, top, width, columnHeight));
    return rects;
}

QString DelegateList::actionOf(RectItem button) {
    return button == RectItem::remove ? trText("Remove") : trText("Open output path");
}

void DelegateList::paint(QPainter* painter, const QStyleOptionViewItem& given, const QModelIndex& index) const {
    // One mark, on what takes the keys: the card's ring, or the armed button's alone.
    const bool focused = given.state & QStyle::State_HasFocus;
    QStyleOptionViewItem option(given);
    if (focused && armed_) option.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, option, index);
    hover_.watch(option.widget);
    // A row its owner removed while this repaint was pending has no record: only the card shows.
    const FileItemPtr record = items_.value(index.row());
    if (!record) return;

    painter->save();
    paintStatus(painter, option, *record);
    paintHover(painter, option);
    if (focused && armed_) paintKeyButton(painter, option);
    drawIcon(painter, getRect(option, RectItem::output), Icons::output());
    drawIcon(painter, getRect(option, RectItem::remove), Icons::remove);
    if (record->hasThumbnail()) drawIcon(painter, getRect(option, RectItem::cover, record.get()), record->thumbnail());

    painter->setPen(QColor(Colors::text()));
    const QStringList texts = record->displayTexts();
    const QList<QRect> columns = metaRects(option, *record);
    for (qsizetype i = 0; i < texts.size() && i < columns.size(); ++i) {
        const QString text = option.fontMetrics.elidedText(texts.at(i), Qt::ElideMiddle, columns.at(i).width());
        painter->drawText(columns.at(i), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    if (record->status() == ToolViewStatus::failure) paintReason(painter, option, *record);
    painter->restore();
}

void DelegateList::paintReason(QPainter* painter, const QStyleOptionViewItem& option, const FileItem& record) const {
    // In the strip under the card, left of the buttons: seen without the pointer, whichever row
    // the keyboard is on. The lines that do not fit end in an ellipsis; the tip and the row's
    // description hold the whole reason.
    const QString reason = unbrokenNames(failureTip(record));
    if (reason.isEmpty()) return;
    const QRect output = getRect(option, RectItem::output);
    const QRect area(option.rect.x() + int(margin), output.top() - reasonInset,
                     output.left() - int(gap) - option.rect.x() - int(margin), int(strip) - 2 * reasonInset);
    if (area.width() <= 0) return;
    const QFontMetrics& metrics = option.fontMetrics;
    const int lines = std::max(1, area.height() / metrics.lineSpacing());
    QTextLayout layout(reason, option.font);
    QTextOption wrap(Qt::AlignLeft);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    QStringList shown;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        if (shown.size() + 1 == lines) {
            shown << metrics.elidedText(reason.mid(line.textStart()), Qt::ElideRight, area.width());
            break;
        }
        shown << reason.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    painter->setPen(QColor(Colors::warningText()));
    painter->setFont(option.font);
    QRect line(area.x(), area.y(), area.width(), metrics.lineSpacing());
    for (const QString& text : std::as_const(shown)) {
        painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text.trimmed());
        line.translate(0, metrics.lineSpacing());
    }
}

void DelegateList::paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const FileItem& record) const {
    const QRect area = getRect(option, RectItem::status);
    switch (record.status()) {
    case ToolViewStatus::success:
        drawIcon(painter, area, Icons::success());
        return;
    case ToolViewStatus::failure:
        drawIcon(painter, area, Icons::fail);
        return;
    case ToolViewStatus::running:
        break;
    default:
        return;
    }
    if (!record.hasProgress()) {
        if (movie_->state() != QMovie::Running) movie_->start();
        painter->drawPixmap(area, movie_->currentPixmap());
        return;
    }
    const int x = option.rect.x(), y = option.rect.y(), w = option.rect.width();
    const int height = option.rect.height() - int(strip);
    const int pw = int(w * record.progress() / 100);
    const QColor fill(Colors::progressItem());
    painter->setBrush(fill);
    painter->setPen(fill);
    if (w - pw > progressRadius) {
        // A rounded piece for the card's left corners, closed by a square piece at x + pw.
        painter->drawRoundedRect(QRect(x, y, pw - progressRadius, height), progressRadius, progressRadius);
        painter->drawRoundedRect(QRect(x + pw - progressSquareEnd, y, progressSquareEnd, height), 0, 0);
    } else {
        painter->drawRoundedRect(QRect(x, y, pw, height), progressRadius, progressRadius);
    }
}

void DelegateList::paintHover(QPainter* painter, const QStyleOptionViewItem& option) const {
    if (!hoverPos_) return;
    const std::optional<RectItem> button = buttonAt(option, *hoverPos_);
    if (!button) return;
    const QColor colour(Colors::iconHover());
    painter->setBrush(colour);
    painter->setPen(colour);
    painter->drawRoundedRect(getRect(option, *button), hoverRadius, hoverRadius);
}

void DelegateList::paintKeyButton(QPainter* painter, const QStyleOptionViewItem& option) const {
    painter->setPen(QPen(QColor(Colors::focus()), 2));
    painter->setBrush(Qt::NoBrush);
    const QRect ring = getRect(option, *armed_).adjusted(-keyRingGap, -keyRingGap, keyRingGap, keyRingGap);
    painter->drawRoundedRect(ring, hoverRadius, hoverRadius);
}

void DelegateList::pressButton(RectItem button, int row) {
    // A row without a record (gone while the event was on its way) has no buttons to press.
    if (!items_.value(row)) return;
    if (button == RectItem::remove) {
        logInfo("Click the remove icon button of the item.");
        Q_EMIT signalBarBtns(RectItem::remove, row);
    } else if (button == RectItem::output) {
        Q_EMIT signalBarBtns(RectItem::output, row);
        logInfo("Click the output icon button of the item.");
    }
}

QStringList DelegateList::rowActions(const QModelIndex& index) const {
    if (!items_.value(index.row())) return {};
    QStringList names;
    for (const RectItem button : rowButtons) names << actionOf(button);
    return names;
}

void DelegateList::doRowAction(const QModelIndex& index, const QString& action) {
    for (const RectItem button : rowButtons) {
        if (action != actionOf(button)) continue;
        pressButton(button, index.row());
        return;
    }
}

QStringList DelegateList::rowActionKeys(const QModelIndex&, const QString& action) const {
    if (action == actionOf(RectItem::remove)) return {QKeySequence(Qt::Key_Delete).toString()};
    return {};
}

QString DelegateList::rowDescription(const QAbstractItemView& view, const QModelIndex& index) const {
    QString description = RowActions::rowDescription(view, index);
    if (const auto* list = qobject_cast<const ViewList*>(&view)) {
        const QString note = list->note(index);
        if (!note.isEmpty()) description = note + QLatin1Char(' ') + description;
    }
    // The row taking the keys says what Enter does there.
    if (!view.hasFocus() || view.currentIndex() != index || armed_) return description;
    return description + QStringLiteral(", ") + trText("Enter: %1").arg(actionOf(RectItem::output));
}

QRect DelegateList::actionButton(const QAbstractItemView& view, const QModelIndex& index, const QString& action) const {
    if (!items_.value(index.row())) return {};
    for (const RectItem button : rowButtons)
        if (action == actionOf(button)) return getRect(optionFor(view.visualRect(index)), button);
    return {};
}

QString DelegateList::armedAction(const QAbstractItemView& view, const QModelIndex& index) const {
    return armed_ && view.currentIndex() == index ? actionOf(*armed_) : QString();
}

bool DelegateList::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    hover_.watch(option.widget);
    const QRect remove = getRect(option, RectItem::remove);
    const QRect output = getRect(option, RectItem::output);
    const QRect status = getRect(option, RectItem::status);

    if (event->type() == QEvent::MouseButtonRelease) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (remove.contains(pos)) pressButton(RectItem::remove, index.row());
        else if (output.contains(pos)) pressButton(RectItem::output, index.row());
        // The receiver may have removed the row and its record: nothing below reads either.
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        const std::optional<RectItem> button = buttonAt(option, pos);
        setHover(option.widget, pos, button ? getRect(option, *button) : QRect());
        if (button) {
            showTip(mouse->globalPosition().toPoint(), DelegateList::actionOf(*button), option.widget, getRect(option, *button));
            return true;
        }
        const FileItemPtr record = items_.value(index.row());
        const QString reason = record ? failureTip(*record) : QString();
        if (status.contains(pos)) {
            if (reason.isEmpty()) QToolTip::hideText();
            else showTip(mouse->globalPosition().toPoint(), reason, option.widget, status);
            return true;
        }
        // The row's own tip (its reason) stays while the pointer moves over the row.
        if (!reason.isEmpty() && QToolTip::isVisible() && QToolTip::text() == reason) return false;
    }
    QToolTip::hideText();
    return false;
}

bool DelegateList::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        if (const std::optional<RectItem> button = buttonAt(option, event->pos())) {
            showTip(event->globalPos(), DelegateList::actionOf(*button), view, getRect(option, *button));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void DelegateList::setHover(const QWidget* view, std::optional<QPoint> pos, const QRect& highlight) {
    hoverPos_ = pos;
    if (highlight == highlighted_) return;
    // The rows repaint only on demand: the button that loses its highlight must be redrawn too.
    if (QWidget* viewport = viewportOf(view)) {
        constexpr QMargins pen(1, 1, 1, 1);
        if (!highlighted_.isNull()) viewport->update(highlighted_ + pen);
        if (!highlight.isNull()) viewport->update(highlight + pen);
    }
    highlighted_ = highlight;
}

void DelegateList::stopMovieWhenIdle() {
    for (const FileItemPtr& record : items_)
        if (record && record->status() == ToolViewStatus::running && !record->hasProgress()) return;
    movie_->stop();
}
