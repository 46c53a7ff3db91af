// The image tools' pages after a run, as a user gets there: the card clicked, a few pictures
// added through the Add button, Start pressed, the window saved when the task has ended.
#include "imageToolPages.h"

#include "main.h"
#include "products.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/tools/wStatusArea.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {
// A picture with a gradient and a disc, so thumbnails show something.
QString picture(const QString& path, const QSize& size, const QColor& color) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, color.darker(250));
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 160));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().adjusted(size.width() / 4, size.height() / 4, -size.width() / 4, -size.height() / 4));
    painter.end();
    image.save(path);
    return path;
}

BaseTool* open(Main& controller, const ToolClass& descriptor) {
    controller.slotOpenTool(&descriptor);
    for (BaseTool* tool : controller.openedTools)
        if (&tool->toolClass() == &descriptor) return tool;
    return nullptr;
}

void add(BaseTool& tool, const QStringList& files) {
    setOpenFilesDialog([files](const QString&, const QString&, const QString&) { return files; });
    if (tool.pageTool->stackTool->currentWidget() == tool.pageStart)
        tool.pageStart->btnAdd->click();
    else
        tool.wStatusArea->btnAdd->click();
    setOpenFilesDialog({});
    QTRY_VERIFY_WITH_TIMEOUT(!tool.loading(), 30000);
}

void run(BaseTool& tool) {
    QSignalSpy finished(&tool, &BaseTool::signalFinish);
    tool.pageTool->btnStart->click();
    if (tool.running) finished.wait(60000);
    QTest::qWait(200);
}

// The focus goes to widget as Tab would bring it there, its window active first (a dialog may
// just have closed).
bool focus(QWidget* widget) {
    return QTest::qWaitFor([widget] {
        widget->window()->activateWindow();
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget() == widget;
    });
}
}  // namespace

void keyboardShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    WMainWindow& window = *controller.wMainWindow;
    const QStringList photos = {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                                picture(inDir + "/Garden.png", QSize(480, 480), QColor(60, 160, 80))};
    if (!focus(window.viewToolSet)) return;
    window.viewToolSet->setCurrentIndex(window.viewToolSet->model()->index(0, 0));
    QTest::qWait(200);
    save(&window, "keys-main-" + theme);

    QTest::keyClick(window.viewToolSet, Qt::Key_Return);
    BaseTool* tool = nullptr;
    for (BaseTool* opened : controller.openedTools)
        if (opened->pageTool == window.stackMain->currentWidget()) tool = opened;
    auto* list = dynamic_cast<BaseViewList*>(tool);
    if (!list) return;
    add(*tool, photos);
    run(*tool);
    if (!focus(list->viewList)) return;
    list->viewList->setCurrentIndex(list->modelList->index(0, 0));
    QTest::qWait(200);
    save(&window, "keys-tool-" + theme);
    // On from the file list past Add and Clear, as Tab goes: the first option box.
    for (int key = 0; key < 3; ++key) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(200);
    save(&window, "keys-option-" + theme);
    QTest::mouseClick(window.btnHome, Qt::LeftButton);
}

void imageToolShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    const QStringList photos = {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                                picture(inDir + "/Garden.png", QSize(480, 480), QColor(60, 160, 80)),
                                picture(inDir + "/Sunset.webp", QSize(800, 450), QColor(220, 110, 40))};
    struct Page {
        const ToolClass* descriptor;
        QString name;
        QStringList files;
        bool start;
    };
    const QList<Page> pages = {{&ImageConv::descriptor, "convert", photos, true},
                               {&ImageCompression::descriptor, "compress", photos, true},
                               {&ImageToPDF::descriptor, "image-to-pdf", photos, true},
                               {&ImageResize::descriptor, "resize", photos, true},
                               {&ImageMeta::descriptor, "metadata", {photos.first()}, false},
                               {&ImageToAnimation::descriptor, "animation", photos, true},
                               {&ImageToIcon::descriptor, "icon", photos, true}};
    for (const Page& page : pages) {
        BaseTool* tool = open(controller, *page.descriptor);
        if (!tool) continue;
        add(*tool, page.files);
        if (page.start) run(*tool);
        save(controller.wMainWindow, "tool-" + page.name + "-" + theme);
    }
    QTest::mouseClick(controller.wMainWindow->btnHome, Qt::LeftButton);
}
