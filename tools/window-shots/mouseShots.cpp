#include "mouseShots.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"

#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

using namespace shotSteps;

namespace {
// The catalogue shown, the tool's card clicked; the tool whose page then shows, or nullptr.
BaseTool* clickCard(Main& controller, const ToolClass& descriptor) {
    WMainWindow& window = *controller.wMainWindow;
    QTest::mouseClick(window.btnHome, Qt::LeftButton);
    const int row = int(controller.toolSet->items.indexOf(&descriptor));
    if (row < 0) return nullptr;
    QListView* cards = window.viewToolSet;
    const QModelIndex index = cards->model()->index(row, 0);
    cards->scrollTo(index);
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(index).center());
    for (BaseTool* tool : controller.openedTools)
        if (tool->pageTool == window.stackMain->currentWidget()) return tool;
    return nullptr;
}

// The tool's page opened by a click and empty, as the click leaves it: a page that holds files
// from other shots is cleared and opened again.
BaseTool* emptyPageByClick(Main& controller, const ToolClass& descriptor) {
    BaseTool* tool = clickCard(controller, descriptor);
    if (!tool || !tool->hasItem) return tool;
    tool->wStatusArea->btnClear->click();
    return clickCard(controller, descriptor);
}

// Clicks the page's Add, the file dialog answering with files; returns once they are in.
void addByClick(BaseTool& tool, const QStringList& files) {
    setOpenFilesDialog([files](const QString&, const QString&, const QString&) { return files; });
    QToolButton* add = tool.pageTool->stackTool->currentWidget() == tool.pageStart ? tool.pageStart->btnAdd
                                                                                   : tool.wStatusArea->btnAdd;
    QTest::mouseClick(add, Qt::LeftButton);
    setOpenFilesDialog({});
    QTRY_VERIFY_WITH_TIMEOUT(!tool.loading(), 60000);
}

// A PDF of that many pages, each with its number.
QString pdfOfPages(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setTitle("Harbour survey");
    QPainter painter(&writer);
    QFont font = painter.font();
    font.setPointSize(48);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.drawText(QRect(0, 0, writer.width(), writer.height()), Qt::AlignCenter, QString("Page %1").arg(page + 1));
    }
    return path;
}

// Saves the window with the pointer off its controls.
void saveWithoutPointer(Main& controller, const QString& name, const SaveShot& save) {
    QCursor::setPos(controller.wMainWindow->mapToGlobal(QPoint(5, 5)));
    QTest::qWait(300);
    save(controller.wMainWindow, name);
}
}  // namespace

void mouseShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    if (!clickCard(controller, ImageResize::descriptor)) return;
    saveWithoutPointer(controller, "mouse-card-click-" + theme, save);

    BaseTool* convert = emptyPageByClick(controller, ImageConv::descriptor);
    if (!convert) return;
    QStringList thirty;
    for (int i = 0; i < 30; ++i)
        thirty << picture(inDir + QString("/Holiday %1.jpg").arg(i + 1, 2, 10, QLatin1Char('0')), QSize(400 + 8 * i, 300),
                          QColor::fromHsv((i * 37) % 360, 150, 200));
    addByClick(*convert, thirty);
    saveWithoutPointer(controller, "mouse-add-" + theme, save);

    BaseTool* pages = emptyPageByClick(controller, PDFToImage::descriptor);
    if (!pages) return;
    addByClick(*pages, {pdfOfPages(inDir + "/Harbour survey.pdf", 12)});
    saveWithoutPointer(controller, "mouse-pdf-count-" + theme, save);
    QTest::mouseClick(controller.wMainWindow->btnHome, Qt::LeftButton);
}
