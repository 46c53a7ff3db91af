// The list form of the many-file kind: one row per file, with its remove and output buttons.
#include "modules/functions.h"
#include "products.h"
#include "widgets/style.h"
#include "widgets/tools/tools.h"

#include <QFileInfo>
#include <QMovie>
#include <QScrollBar>

// Shows the added files as rows and turns clicks on a row's buttons into actions. The model and
// the delegate are both built on the items list that BaseView fills, and signalUpdateUI, which a
// running task emits as records change, reaches the rows through rowsUpdated. Button clicks come
// back from the delegate as a button kind and a row number.
BaseViewList::BaseViewList(const ToolClass& toolClass, QObject* parent) : BaseView(toolClass, parent) {
    defaultTaskType_ = TaskType::sequence;
    viewList = new ViewList(wTaskArea);
    hlayTaskArea->addWidget(viewList);
    modelList = new ModelList(items, this);
    viewList->setModel(modelList);
    delegateList = new DelegateList(items, this);
    QWidget* page = pageTool->pageTask;
    // The page is also the connection's context, so frames stop reaching the lambda once the page
    // is destroyed.
    connect(delegateList->movie(), &QMovie::frameChanged, page, [page] { page->update(); });
    connect(delegateList, &DelegateList::signalBarBtns, this, &BaseViewList::slotBarBtns);
    viewList->setItemDelegate(delegateList);
    connect(this, &BaseView::signalUpdateUI, viewList, &ViewList::rowsUpdated);
}

void BaseViewList::setUI() {
    BaseView::setUI();
    StyleSheet::apply(viewList, StyleSheet::viewList());
    StyleSheet::apply(viewList->verticalScrollBar(), StyleSheet::scrollbar());
}

void BaseViewList::slotBarBtns(DelegateList::RectItem tp, int row) {
    if (tp == DelegateList::RectItem::remove) {
        // Removing the last row also resets the tool to its start page.
        removeRow(row);
    } else if (tp == DelegateList::RectItem::output) {
        const FileItemPtr record = modelList->item(row);
        if (!record) return;
        // Starting a sequence run empties this path, so until a new result is recorded the button
        // opens the output folder. The same happens when the result has since been moved or
        // deleted.
        const QString outPath = record->outPath();
        if (!outPath.isEmpty() && QFileInfo::exists(outPath))
            openPaths({outPath});
        else
            openPaths({outputFolder()});
    }
}
