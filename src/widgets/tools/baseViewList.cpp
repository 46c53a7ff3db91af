// The two forms of the many-file kind: the file list and the icon grid.
#include "modules/functions.h"
#include "products.h"
#include "profile.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"

#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QMovie>
#include <QScrollBar>

// ---- BaseViewList -----------------------------------------------------------------------------

BaseViewList::BaseViewList(const ToolClass& toolClass, QObject* parent) : BaseView(toolClass, parent) {
    defaultTaskType_ = TaskType::sequence;
    viewList = new ViewList(wTaskArea);
    hlayTaskArea->addWidget(viewList);
    modelList = new ModelList(items, this);
    viewList->setModel(modelList);
    delegateList = new DelegateList(items, this);
    QWidget* page = pageTool->pageTask;
    connect(delegateList->movie(), &QMovie::frameChanged, page, [page] { page->update(); });
    connect(delegateList, &DelegateList::signalBarBtns, this, &BaseViewList::slotBarBtns);
    viewList->setItemDelegate(delegateList);
    connect(this, &BaseView::signalUpdateUI, viewList, [list = viewList] { list->viewport()->update(); });
}

void BaseViewList::setUI() {
    BaseView::setUI();
    StyleSheet::apply(viewList, StyleSheet::viewList());
    StyleSheet::apply(viewList->verticalScrollBar(), StyleSheet::scrollbar());
}

void BaseViewList::slotBarBtns(DelegateList::RectItem tp, int row) {
    if (tp == DelegateList::RectItem::remove) {
        removeRow(row);
    } else if (tp == DelegateList::RectItem::output) {
        const FileItemPtr record = modelList->item(row);
        if (!record) return;
        const QString outPath = record->outPath();
        if (!outPath.isEmpty() && QFileInfo::exists(outPath))
            openPaths({outPath});
        else
            openPaths({PROFILE->get("outputPath").toString()});
    }
}

// ---- BaseViewIcon -----------------------------------------------------------------------------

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
    menu.setStyleSheet(StyleSheet::menu());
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
