// The icon-grid form of the many-file kind: tiles reordered by their menu or by drag and drop.
#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"

#include <QItemSelectionModel>
#include <QMenu>
#include <QScrollBar>

#include <utility>

namespace {
// A tile's menu opens with its first entry that can be used current, as a keyboard user meets
// it: a screen reader hears that entry as the menu opens, and the highlight shows where Enter goes.
class TileMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void showEvent(QShowEvent* event) override {
        QMenu::showEvent(event);
        for (QAction* entry : actions()) {
            if (entry->isEnabled() && !entry->isSeparator()) {
                setActiveAction(entry);
                return;
            }
        }
    }
};
}  // namespace

BaseViewIcon::BaseViewIcon(const ToolClass& toolClass, QObject* parent) : BaseView(toolClass, parent) {
    viewIcon = new ViewIcon(wTaskArea, items);
    hlayTaskArea->addWidget(viewIcon);
    modelIcon = new ModelIcon(items, this);
    viewIcon->setModel(modelIcon);
    delegateIcon = new DelegateIcon(items, this);
    connect(delegateIcon, &DelegateIcon::signalItemMenu, this, &BaseViewIcon::slotItemMenu);
    connect(delegateIcon, &DelegateIcon::signalItemRemove, this, &BaseViewIcon::slotItemRemove);
    connect(delegateIcon, &DelegateIcon::signalItemMove, this, &BaseViewIcon::moveItem);
    modelIcon->setFacts([this](const FileItem& item) { return tileFacts(item); });
    viewIcon->setItemDelegate(delegateIcon);
    connect(this, &BaseView::signalUpdateUI, viewIcon, [grid = viewIcon] { grid->viewport()->update(); });
    // Tiles moved by the menu or by drag and drop: the search holds for their new places.
    connect(modelIcon, &QAbstractItemModel::layoutChanged, this, [this] { searchAgain(); });
}

void BaseViewIcon::setUI() {
    BaseView::setUI();
    StyleSheet::apply(viewIcon->verticalScrollBar(), StyleSheet::scrollbar());
    StyleSheet::apply(viewIcon, StyleSheet::viewIcon());
}

QString BaseViewIcon::tileFacts(const FileItem& item) const { return formatBytes(item.size()); }

void BaseViewIcon::slotItemMenu(int row) {
    const FileItemPtr record = items.value(row);
    if (!record) return;
    currentRow = row;
    // The keyboard goes to the tile whose menu opens, clicked or not.
    viewIcon->selectionModel()->setCurrentIndex(modelIcon->index(row), QItemSelectionModel::NoUpdate);
    // A child of the grid, so that screen readers find it there, named by its tile.
    TileMenu menu(viewIcon);
    menu.setAccessibleName(record->displayText());
    StyleSheet::apply(&menu, StyleSheet::menu());
    using TileAction = DelegateIcon::TileAction;
    const std::pair<TileAction, void (BaseViewIcon::*)()> entries[] = {
        {TileAction::forward, &BaseViewIcon::slotActForward},
        {TileAction::backward, &BaseViewIcon::slotActBackward},
        {TileAction::remove, &BaseViewIcon::slotActRemove}};
    for (const auto& [action, slot] : entries) {
        QAction* entry = menu.addAction(DelegateIcon::actionText(action));
        entry->setEnabled(delegateIcon->canDo(action, row));
        connect(entry, &QAction::triggered, this, slot);
    }
    // At the tile, where the pointer is when its button was clicked, and where the keyboard is;
    // closed, the keyboard is back on the tile, which is heard as the grid takes it back.
    menu.exec(viewIcon->menuPosition(row));
}

void BaseViewIcon::slotActForward() { moveItem(currentRow, 1); }

void BaseViewIcon::slotActBackward() { moveItem(currentRow, -1); }

void BaseViewIcon::moveItem(int row, int step) {
    const int other = row + step;
    if (row < 0 || other < 0 || row >= items.size() || other >= items.size()) return;
    viewIcon->selectionModel()->setCurrentIndex(modelIcon->index(row), QItemSelectionModel::NoUpdate);
    swapRows(row, other);
}

void BaseViewIcon::slotActRemove() { removeItem(currentRow); }

void BaseViewIcon::slotItemRemove(int row) { removeItem(row); }

void BaseViewIcon::removeItem(int row) { removeRow(row); }

void BaseViewIcon::swapRows(int first, int second) {
    FileItems order = items;
    order.swapItemsAt(first, second);
    modelIcon->reorderItems(order);
    viewIcon->viewport()->update();
}
