// The image tools' pages after a run, as a user gets there: the card clicked, a few pictures
// added through the Add button, Start pressed, the window saved when the task has ended.
#include "imageToolPages.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"

#include <QApplication>
#include <QDir>
#include <QTest>

using namespace shotSteps;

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
    // The two pictures alone, also in the second theme, after the other shots' runs on this page.
    if (!list->items.isEmpty()) list->wStatusArea->btnClear->click();
    add(*tool, photos);
    run(*tool);
    if (!focus(list->viewList)) return;
    list->viewList->setCurrentIndex(list->modelList->index(0, 0));
    QTest::qWait(200);
    save(&window, "keys-tool-" + theme);
    // On from the file list past Add, the run's outcome and Clear, as Tab goes: the first option box.
    for (int key = 0; key < 10 && !tool->pageTool->areaOption->isAncestorOf(QApplication::focusWidget()); ++key)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::qWait(200);
    save(&window, "keys-option-" + theme);
    // The box opened from the keyboard, on its current entry.
    QWidget* box = QApplication::focusWidget();
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    QTest::qWait(300);
    save(&window, "keys-option-open-" + theme);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::qWait(100);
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
