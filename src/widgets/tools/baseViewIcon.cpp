// The icon-grid form of the many-file kind: tiles reordered by their menu or by drag and drop.
#include "modules/functions.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"

#include <QCursor>
#include <QMenu>
#include <QScrollBar>

BaseViewIcon::BaseViewIcon(const ToolClass& toolClass, QObject* parent) : BaseView(toolClass, parent) {
    viewIcon = new ViewIcon(wTaskArea, items);
    hlayTaskArea->addWidget(viewIcon);
    modelIcon = new ModelIcon(items, this);
    viewIcon->setModel(modelIcon);
    delegateIcon = new DelegateIcon(items, this);
    connect(delegateIcon, &DelegateIcon::signalItemMenu, this, &BaseViewIcon::slotItemMenu);
    connect(delegateIcon, &DelegateIcon::signalItemRemove, this, &BaseViewIcon::slotItemRemove);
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

void BaseViewIcon::slotItemMenu(int row) {
    currentRow = row;
    QMenu menu;
    StyleSheet::apply(&menu, StyleSheet::menu());
    connect(menu.addAction(trText("Move forward")), &QAction::triggered, this, &BaseViewIcon::slotActForward);
    connect(menu.addAction(trText("Move backward")), &QAction::triggered, this, &BaseViewIcon::slotActBackward);
    connect(menu.addAction(trText("Remove")), &QAction::triggered, this, &BaseViewIcon::slotActRemove);
    menu.move(QCursor::pos() + QPoint(-10, 10));
    menu.exec();
}

void BaseViewIcon::slotActForward() {
    if (currentRow >= 0 && currentRow + 1 < items.size()) swapRows(currentRow, currentRow + 1);
}

void BaseViewIcon::slotActBackward() {
    if (currentRow > 0 && currentRow < items.size()) swapRows(currentRow - 1, currentRow);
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
