// The PDF, media, book and Windows-menu tools in the editions that offer them, each brought up by
// the real start-up with the tool units' own classes: every catalogue lists them in order, and a
// card opened by a click becomes a working page that takes real files through the Add dialog or a
// drop on its tool stack, runs its task and leaves outputs another reader checks.
#include "main.h"
#include "modules/functions.h"
#include "profile.h"
#include "startup.h"
#include "support/convertSupport.h"
#include "support/coreSupport.h"
#include "support/imageToolSupport.h"
#include "support/mediaSupport.h"
#include "support/pdfFixtures.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/toolSet.h"
#include "widgets/ui.h"
#include "widgets/views/views.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using imageToolSupport::pressStart;
using mediaSupport::realPlugins;
using mediaSupport::runReal;

namespace {
// The cards of these units, among whatever else an edition lists.
const QStringList theseTools = {"PDF to image", "Audio Converter", "Video Converter", "Book Converter", "Merge PDF",
                                "Switch Windows 10/11 menu"};

QStringList cardsOfTheseTools(const Main& controller) {
    QStringList names;
    for (const ToolClass* tool : controller.toolSet->items)
        if (theseTools.contains(tool->name)) names << tool->name;
    return names;
}

// Opens the card by a click on it, as a user does; the page it opened.
BaseTool* clickCard(Main& controller, const QString& name) {
    WMainWindow& window = *controller.wMainWindow;
    const ToolClasses& cards = controller.toolSet->items;
    const auto found = std::find_if(cards.begin(), cards.end(), [&](const ToolClass* tool) { return tool->name == name; });
    if (found == cards.end()) return nullptr;
    const QModelIndex index = window.viewToolSet->model()->index(int(found - cards.begin()), 0);
    window.viewToolSet->scrollTo(index);
    QTest::mouseClick(window.viewToolSet->viewport(), Qt::LeftButton, {}, window.viewToolSet->visualRect(index).center());
    for (BaseTool* tool : controller.openedTools)
        if (&tool->toolClass() == *found) return tool;
    return nullptr;
}
}  // namespace

class TestEditionTools : public QObject {
    Q_OBJECT
    QTemporaryDir sources;  // made once per program
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<FakePlatform> fake;
    QList<Main*> controllers;
    QString three, two, song, clip;

    Main* launchEdition(const QString& name) {
        Main* controller = launch(*qApp, name);
        if (!controller) return nullptr;
        controllers << controller;
        PROFILE->set("outputPath", outputFolder());
        QDir().mkpath(outputFolder());
        return controller;
    }
    QString outputFolder() const { return dir->filePath("out"); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sources.isValid());
        three = sources.filePath("three.pdf");
        two = sources.filePath("two.pdf");
        pdfFixtures::writePdf(three, {Qt::red, Qt::green, Qt::blue}, "Three");
        pdfFixtures::writePdf(two, {Qt::yellow, Qt::magenta}, "Two");
        song = sources.filePath("song.mp3");
        clip = sources.filePath("clip.mp4");
        for (const QStringList& step :
             {QStringList{"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-metadata", "title=Song", song},
              QStringList{"-f", "lavfi", "-i", "testsrc=duration=2:size=96x64:rate=10", "-c:v", "mpeg4", clip}}) {
            const QString failure = runReal("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + step);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = coreSupport::installFake(dir->path());
        resetForTests();
        setToolDefinitionsForTests(std::nullopt);
        setPluginsRoot(realPlugins());
    }
    void cleanup() {
        // The controllers live on, as the program's does; their windows go out of sight once their
        // tools' threads are done.
        for (Main* controller : controllers) {
            for (BaseTool* tool : controller->openedTools) tool->waitForThreads();
            controller->wMainWindow->hide();
        }
        controllers.clear();
        setPluginsRoot(QString());
    }

    // Each edition lists its share of these tools in catalogue order, never the Windows-menu tool
    // on this build, and each card opens a page under its own name.
    void catalogueOfEachEdition_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("all-in-one") << "Omnexa"
                                    << QStringList{"PDF to image", "Audio Converter", "Video Converter",
                                                   "Book Converter", "Merge PDF"};
        QTest::newRow("image") << "Pictexa" << QStringList{"PDF to image"};
        QTest::newRow("audio") << "Sonexa" << QStringList{"Audio Converter"};
        QTest::newRow("video") << "Cinexa" << QStringList{"Video Converter"};
        QTest::newRow("e-book") << "Libexa" << QStringList{"Book Converter"};
        QTest::newRow("PDF") << "Pagexa" << QStringList{"PDF to image", "Merge PDF"};
        QTest::newRow("tools") << "Utilexa" << QStringList{};
    }
    void catalogueOfEachEdition() {
        QFETCH(QString, edition);
        QFETCH(QStringList, cards);
        Main* controller = launchEdition(edition);
        QVERIFY(controller);
        QVERIFY(QTest::qWaitForWindowExposed(controller->wMainWindow));
        QCOMPARE(cardsOfTheseTools(*controller), cards);
        for (const QString& card : cards) {
            BaseTool* tool = clickCard(*controller, card);
            QVERIFY2(tool, qPrintable(card));
            QCOMPARE(controller->wMainWindow->stackMain->currentWidget(), tool->pageTool);
            QCOMPARE(tool->pageTool->labToolTitle->text(), card);
            QTest::mouseClick(controller->wMainWindow->btnHome, Qt::LeftButton);
        }
    }

    // "Merge PDF" from the PDF edition: two files by the Add dialog, all pages in list order into
    // the dated file, which the result page reveals.
    void mergeFromTheCatalogue() {
        Main* controller = launchEdition("Pagexa");
        QVERIFY(controller);
        BaseTool* tool = clickCard(*controller, "Merge PDF");
        QVERIFY(tool);
        imageToolSupport::addThroughDialog(*tool, {three, two});
        auto* merge = qobject_cast<PDFMerge*>(tool);
        QCOMPARE(merge->items.size(), 2);
        QCOMPARE(merge->items[0]->displayTexts().mid(0, 3), QStringList({"Three", "", "3 pages"}));
        QVERIFY(pressStart(*tool));
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional(WStatusArea::StatusPage::Success));
        const QString merged = QDir(outputFolder()).filePath("Merge-" + QDate::currentDate().toString("yyyyMMdd") + ".pdf");
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{merged});
        QCOMPARE(merge->items[1]->outPath(), merged);
        const QList<QColor> expected = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta};
        QCOMPARE(convertSupport::labelled(realPlugins() + "/poppler/pdfinfo", {merged}, "Pages"), QString("5"));
        for (int page = 1; page <= 5; ++page)
            QVERIFY2(pdfFixtures::near(pdfFixtures::pageColour(merged, page), expected[page - 1]),
                     qPrintable(QString::number(page)));
    }

    // "PDF to image" from the PDF edition: a file dropped on the tool stack, its pages out as PNG.
    void pdfToImageFromTheCatalogue() {
        Main* controller = launchEdition("Pagexa");
        QVERIFY(controller);
        auto* tool = qobject_cast<PDFToImage*>(clickCard(*controller, "PDF to image"));
        QVERIFY(tool);
        imageToolSupport::dropOnStack(*tool, {two});
        QCOMPARE(tool->txtTo->text(), QString("2"));
        tool->cboxFormat->setCurrentIndex(1);
        QVERIFY(pressStart(*tool));
        const QString folder = QDir(outputFolder()).filePath("two");
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional(WStatusArea::StatusPage::Success));
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{folder});
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), QStringList({"out-1.png", "out-2.png"}));
        QVERIFY(pdfFixtures::near(QImage(QDir(folder).filePath("out-2.png")).pixelColor(50, 50), Qt::magenta));
    }

    // The audio and video converters from their own editions: a row per file, marked done, and the
    // output's codecs by ffprobe.
    void convertersFromTheCatalogue_data() {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("byDrop");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("codecs");
        QTest::newRow("audio by the dialog") << "Sonexa" << "Audio Converter" << "song.mp3" << false << "song.wav"
                                             << QStringList{"pcm_s16le"};
        QTest::newRow("video by a drop") << "Cinexa" << "Video Converter" << "clip.mp4" << true << "clip.webm"
                                         << QStringList{"vp9"};
    }
    void convertersFromTheCatalogue() {
        QFETCH(QString, edition);
        QFETCH(QString, card);
        QFETCH(QString, input);
        QFETCH(bool, byDrop);
        QFETCH(QString, output);
        QFETCH(QStringList, codecs);
        Main* controller = launchEdition(edition);
        QVERIFY(controller);
        auto* tool = qobject_cast<BaseView*>(clickCard(*controller, card));
        QVERIFY(tool);
        const QString path = sources.filePath(input);
        if (byDrop) imageToolSupport::dropOnStack(*tool, {path});
        else imageToolSupport::addThroughDialog(*tool, {path});
        QCOMPARE(tool->items.size(), 1);
        QVERIFY(pressStart(*tool));
        QCOMPARE(tool->items[0]->status(), ToolViewStatus::success);
        QVERIFY(tool->items[0]->progress() > 0);
        const QString written = QDir(outputFolder()).filePath(output);
        QCOMPARE(tool->items[0]->outPath(), written);
        QCOMPARE(convertSupport::codecs(written), codecs);
    }
};

QTEST_MAIN(TestEditionTools)
#include "test_editionTools.moc"
