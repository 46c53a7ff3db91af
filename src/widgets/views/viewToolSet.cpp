/*
 * Feeds, paints and handles clicks on a grid of tool cards. The model and the delegate each work
 * on a tool list handed in by reference and look a tool up by row whenever they need it, so a row
 * that has gone yields null and is skipped. The delegate changes no tool itself: mouse releases
 * and accessible actions both end in signalItemClick or signalFavorites, and the receiver does the
 * work. Painting, hit testing and tips share the geometry of getRect, so a changed area moves in
 * all of them together.
 */
#include "widgets/views/viewToolSet.h"

#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/views/pixmapCache.h"

#include <QAbstractItemView>
#include <QAccessibleActionInterface>
#include <QFile>
#include <QHelpEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// This text is both the star's tip and the name of its accessible action, which doRowAction and
// rowActionKeys compare against. It follows the tool's current mark; a null tool gets the adding
// text.
QString starTip(const ToolClass* tool) {
    return tool && tool->favorited ? trText("Remove this tool from favorites") : trText("Add this tool to favorites");
}

void setViewCursor(const QWidget* view, Qt::CursorShape shape) {
    // A style option hands out its widget as const, while setting a cursor needs a mutable one.
    if (view) const_cast<QWidget*>(view)->setCursor(shape);
}

// The view's viewport, in whose coordinates the areas are; the tip stays while the pointer is in area.
void showStarTip(const QPoint& globalPos, const ToolClass* tool, const QWidget* view, const QRect& area) {
    const auto* itemView = qobject_cast<const QAbstractItemView*>(view);
    QWidget* viewport = itemView ? itemView->viewport() : nullptr;
    // Without an item view there is no viewport to measure the area in, so the tip is then shown
    // with no area bound to it.
    QToolTip::showText(globalPos, starTip(tool), viewport, viewport ? area : QRect());
}

// The native form follows the platform: Ctrl+D on Windows and Linux, the Command symbol on macOS.
QString favoriteKeyText() { return QKeySequence(DelegateToolSet::FavoriteKey).toString(QKeySequence::NativeText); }

// Some tools name pictures the resource tree lacks: their slot stays empty, without a warning
// from the picture readers on every repaint.
void drawPicture(QPainter* painter, const QRect& area, const QString& path) {
    if (path.isEmpty() || !QFile::exists(path)) return;
    const QPixmap pixmap = cachedPixmap(path, area.size());
    // A file can exist and still not be readable as a picture; its slot then stays empty too.
    if (!pixmap.isNull()) painter->drawPixmap(area, pixmap);
}

}  // namespace

// ---- ModelToolSet ----------------------------------------------------------------------------

ModelToolSet::ModelToolSet(ToolClasses& items, QObject* parent) : ListModel(items, parent) {}

QVariant ModelToolSet::data(const QModelIndex& index, int role) const {
    // Answered before the index is looked at, so even an invalid index gets the card size.
    if (role == Qt::SizeHintRole) return CardSize;
    const ToolClass* entry = index.isValid() ? tool(index.row()) : nullptr;
    if (!entry) return {};
    if (role == Qt::AccessibleTextRole) return entry->name;
    if (role == Qt::AccessibleDescriptionRole) return entry->description;
    return {};
}

const ToolClass* ModelToolSet::tool(int row) const { return items_.value(row); }

void ModelToolSet::setTools(const ToolClasses& tools) {
    // The reset brackets tell attached views to drop their old indexes; the list must be replaced
    // between them, or views would read rows that no longer match.
    beginResetModel();
    items_ = tools;
    endResetModel();
}

void ModelToolSet::refreshTools() {
    // An empty list has no last row to name: the range would end at row -1. With no roles given,
    // views take every role as changed.
    if (!items_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(items_.size()) - 1));
}

// ---- ViewToolSet -----------------------------------------------------------------------------

ViewToolSet::ViewToolSet(QWidget* parent) : QListView(parent) {
    accessible::install();
    accessible::tellRowOnFocus(this);
}

// ---- DelegateToolSet -------------------------------------------------------------------------

DelegateToolSet::DelegateToolSet(ToolClasses& items, QObject* parent)
    : QStyledItemDelegate(parent), items_(items), hover_([](QAbstractItemView* view) {
          // Undoes the two things a hovered star sets, its tip and the pointing hand.
          QToolTip::hideText();
          setViewCursor(view, Qt::ArrowCursor);
      }) {}

QRect DelegateToolSet::getRect(const QStyleOptionViewItem& option, std::optional<RectType> tp) {
    const int x = option.rect.x(), y = option.rect.y(), w = option.rect.width(), h = option.rect.height();
    // The kinds start at 1, so 0 stands for no selector and falls through to the whole card.
    switch (tp.value_or(RectType(0))) {
    case RectType::Icon:
        // With w = 230 and x = -200 the sum is -97.5 and gives -97; truncating the offset 102.5
        // first would give -98.
        return QRect(int(x + (w - 25) / 2.0), y + 15, 25, 25);  // truncated as a whole
    case RectType::Name:
        return QRect(x + 20, y + 45, w - 40, 30);
    case RectType::Description:
        // Starting 75 down and 80 shorter than the card leaves 5 pixels free below: 75 to 175 on a
        // card 180 high.
        return QRect(x + 20, y + 75, w - 40, h - 80);
    case RectType::Favorites:
        return QRect(x + w - 40, y + 20, 20, 20);
    default:
        return option.rect;
    }
}

QRect DelegateToolSet::starArea(const QStyleOptionViewItem& option) {
    // The 20 pixel star becomes a 30 pixel square: on a card 230 wide at the origin it starts at
    // (185, 15).
    return getRect(option, RectType::Favorites).adjusted(-5, -5, 5, 5);
}

void DelegateToolSet::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base goes first, so that the card's own content lies over the item background.
    QStyledItemDelegate::paint(painter, option, index);
    hover_.watch(option.widget);
    const ToolClass* tool = items_.value(index.row());
    if (!tool) return;

    // The view uses one painter for many cards; pen and font must not carry over to the next. The
    // return for a missing tool comes before this, so save and restore stay paired.
    painter->save();
    QFont font = painter->font();
    const QFontMetrics metrics(option.font);
    drawPicture(painter, getRect(option, RectType::Icon), tool->icon);
    const QRect star = getRect(option, RectType::Favorites);
    // A favourite keeps its star at all times; an unmarked tool offers one only under the pointer.
    if (tool->favorited) drawPicture(painter, star, Icons::starFavorites);
    else if (option.state & QStyle::State_MouseOver) drawPicture(painter, star, Icons::star);

    painter->setPen(QColor(Colors::text()));
    font.setBold(true);
    painter->setFont(font);
    painter->drawText(getRect(option, RectType::Name), Qt::AlignHCenter | Qt::TextWrapAnywhere, tool->name);

    // At most four lines' width of description, the last ending in an ellipsis when cut.
    const QRect description = getRect(option, RectType::Description);
    painter->setPen(QColor(Colors::textLight()));
    font.setBold(false);
    painter->setFont(font);
    // The limit is on the text's total width: a card 230 wide has lines of 190 pixels, so the text
    // is cut at 760.
    const QString text = metrics.elidedText(tool->description, Qt::ElideRight, 4 * description.width());
    painter->drawText(description, Qt::AlignLeft | Qt::TextWrapAnywhere, text);
    painter->restore();
}

bool DelegateToolSet::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    hover_.watch(option.widget);
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease;
    // Any other event, a double click's second press included, clears the star's tip and cursor.
    if (!mouse) {
        QToolTip::hideText();
        setViewCursor(option.widget, Qt::ArrowCursor);
        return false;
    }
    // The cast holds only because the three types let through above are all mouse events.
    const auto* mouseEvent = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouseEvent->position().toPoint();
    const QRect star = starArea(option);
    const int row = index.row();
    // A row without a tool (gone while the event was on its way) opens and marks nothing.
    if (type == QEvent::MouseButtonRelease && items_.value(row)) {
        // One release does one thing: inside the grown star area it toggles the mark, elsewhere it
        // opens the card.
        if (star.contains(pos)) Q_EMIT signalFavorites(row);
        else Q_EMIT signalItemClick(index, Qt::MouseFocusReason);
    }
    if (!star.contains(pos)) {
        QToolTip::hideText();
        setViewCursor(option.widget, Qt::ArrowCursor);
        // False leaves the event to the view's usual handling; over the star, true below marks it
        // as handled.
        return false;
    }
    // Read after the signal, from the list as the receiver left it: the tip shows the new mark.
    showStarTip(mouseEvent->globalPosition().toPoint(), items_.value(row), option.widget, star);
    setViewCursor(option.widget, Qt::PointingHandCursor);
    return true;
}

bool DelegateToolSet::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const QRect star = starArea(option);
    if (event->type() == QEvent::ToolTip && star.contains(event->pos())) {
        showStarTip(event->globalPos(), items_.value(index.row()), view, star);
        return true;
    }
    // ModelToolSet gives no tool tip role, so off the star the base finds no text to show.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QStringList DelegateToolSet::rowActions(const QModelIndex& index) const {
    const ToolClass* tool = items_.value(index.row());
    if (!tool) return {};
    return {QAccessibleActionInterface::pressAction(), starTip(tool)};
}

void DelegateToolSet::doRowAction(const QModelIndex& index, const QString& action) {
    const ToolClass* tool = items_.value(index.row());
    if (!tool) return;
    // Compared with the tip as it is now: an "Add" name fetched before the tool became a favourite
    // matches nothing, so a stale action cannot take the mark away again.
    if (action == QAccessibleActionInterface::pressAction()) Q_EMIT signalItemClick(index, Qt::OtherFocusReason);
    else if (action == starTip(tool)) Q_EMIT signalFavorites(index.row());
}

QStringList DelegateToolSet::rowActionKeys(const QModelIndex& index, const QString& action) const {
    const ToolClass* tool = items_.value(index.row());
    if (!tool) return {};
    if (action == QAccessibleActionInterface::pressAction()) return {QKeySequence(Qt::Key_Return).toString()};
    if (action == starTip(tool)) return {favoriteKeyText()};
    return {};
}

QString DelegateToolSet::rowDescription(const QAbstractItemView& view, const QModelIndex& index) const {
    const QString description = RowActions::rowDescription(view, index);
    const ToolClass* tool = items_.value(index.row());
    if (!tool) return description;
    const QString key = tool->favorited ? trText("%1 removes this tool from favorites.").arg(favoriteKeyText())
                                        : trText("%1 adds this tool to favorites.").arg(favoriteKeyText());
    // The base description may be empty; the key sentence then stands alone, without a leading
    // space.
    return description.isEmpty() ? key : description + ' ' + key;
}
