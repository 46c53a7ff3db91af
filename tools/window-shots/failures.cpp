#include "failures.h"

#include "main.h"
#include "products.h"
#include "shotSteps.h"
#include "widgets/imageTools/imageTools.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/toolSet.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace shotSteps;

void failureShots(Main& controller, const QString& theme, const QString& inDir, const SaveShot& save) {
    QDir().mkpath(inDir);
    QDir().mkpath(outputFolder());
    const QStringList files = {picture(inDir + "/Harbour at dawn.jpg", QSize(640, 427), QColor(40, 110, 190)),
                               damagedPicture(inDir + "/Scan 2.png")};
    // Five files, the failed ones last: below the fold of a laptop's screen.
    const QStringList run5 = {files.at(0), picture(inDir + "/Pier.jpg", QSize(480, 320), QColor(190, 120, 40)),
                              picture(inDir + "/Lighthouse.png", QSize(300, 400), QColor(60, 150, 90)),
                              damagedPicture(inDir + "/Scan 3.png"), files.at(1)};

    auto* convert = dynamic_cast<ImageConv*>(open(controller, ImageConv::descriptor));
    if (!convert) return;
    if (!convert->items.isEmpty()) convert->wStatusArea->btnClear->click();
    add(*convert, run5);
    // Started from the keyboard: the status bar that shows the run holds the keyboard at its end.
    runFromTheKeyboard(*convert);
    QCursor::setPos(controller.wMainWindow->mapToGlobal(QPoint(5, 5)));
    QTest::qWait(300);
    save(controller.wMainWindow, "keys-run-outcome-" + theme);

    // The keyboard on the list and then on a failed row: its reason beside its buttons.
    ViewList* list = convert->viewList;
    focus(list);
    for (int row = 0; row < 3; ++row) QTest::keyClick(list, Qt::Key_Down);
    QTest::qWait(300);
    save(controller.wMainWindow, "keys-row-reason-" + theme);
    // Right arms the row's remove button, which alone is ringed then.
    QTest::keyClick(list, Qt::Key_Right);
    QTest::qWait(300);
    save(controller.wMainWindow, "keys-row-armed-" + theme);
    QTest::keyClick(list, Qt::Key_Escape);

    auto* pdf = dynamic_cast<ImageToPDF*>(open(controller, ImageToPDF::descriptor));
    if (!pdf) return;
    if (!pdf->items.isEmpty()) pdf->wStatusArea->btnClear->click();
    add(*pdf, files);
    run(*pdf);
    QCursor::setPos(controller.wMainWindow->mapToGlobal(QPoint(5, 5)));
    QTest::qWait(200);
    save(controller.wMainWindow, "keys-task-fail-" + theme);

    // An empty PDF added from the start page by the keyboard: the panel says why it shows no
    // facts, and the keyboard is on that line.
    auto* pages = dynamic_cast<PDFToImage*>(open(controller, PDFToImage::descriptor));
    if (!pages) return;
    if (pages->hasItem) pages->wStatusArea->btnClear->click();
    QFile empty(inDir + "/Empty scan.pdf");
    if (empty.open(QIODevice::WriteOnly)) empty.close();
    focus(pages->pageStart->btnAdd);
    add(*pages, {empty.fileName()});
    QTest::qWait(300);
    save(controller.wMainWindow, "keys-pdf-unread-" + theme);
    QTest::mouseClick(controller.wMainWindow->btnHome, Qt::LeftButton);
}
