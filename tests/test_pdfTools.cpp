// The PDF tools end to end on PDFs of plain-coloured pages, with the real pdfinfo, pdftoppm and
// qpdf: "PDF to image" (options from the widgets, page ranges, resolution, the folder's name,
// progress, failures, Clear) and "Merge PDF" (rows, the merged file's pages and order, its name,
// a file changed since it was added, failures).
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/programs/process.h"
#include "support/convertSupport.h"
#include "support/imageToolSupport.h"
#include "support/mediaSupport.h"
#include "support/pdfFixtures.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "support/uiSupport.h"
#include "widgets/pdfTools/pdfTools.h"
#include "widgets/style.h"
#include "widgets/ui.h"

#include <QAccessible>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace toolSupport;
using imageToolSupport::ImageEnvironment;
using Page = WStatusArea::StatusPage;
using mediaSupport::realPlugins;
using mediaSupport::writeFake;
using testSupport::filesIn;

namespace {
const QList<QColor> threeColours = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 60, 220)};
const QList<QColor> twoColours = {QColor(240, 220, 20), QColor(20, 20, 20)};

QList<int> progressOf(const QSignalSpy& spy) {
    QList<int> values;
    for (const QVariantList& call : spy) values << int(call.at(0).toDouble());
    return values;
}

// The names of the panel's entries: a PDF's facts are all read-only, so they are the items of
// its list of facts, each read as "name: value".
QStringList panelLabels(const WMeta& panel) {
    QStringList labels;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(panel.factsView());
    for (int i = 0; i < list->childCount(); ++i) labels << list->child(i)->text(QAccessible::Name).section(": ", 0, 0);
    for (const QLineEdit* field : panel.scrollAreaWidgetContents->findChildren<QLineEdit*>()) labels << field->accessibleName();
    return labels;
}

QString pages(const QString& pdf) {
    return convertSupport::labelled(realPlugins() + "/poppler/pdfinfo", {pdf}, "Pages");
}

QStringList options(const BaseTool::Option& option) {
    QStringList entries;
    for (const auto& [key, value] : option) entries << key + "=" + value.toString();
    return entries;
}
}  // namespace

class TestPdfTools : public QObject {
    Q_OBJECT
    std::unique_ptr<ImageEnvironment> env;
    QString three, two;

    QString out(const QString& name = QString()) const { return QDir(env->outputFolder()).filePath(name); }

    std::unique_ptr<PDFToImage> imageToolWith(const QString& pdf) {
        auto tool = make<PDFToImage>();
        addAndWait(*tool, {pdf});
        return tool;
    }

    // Presses Start and waits for the end; the progress values reported on the way.
    QList<int> runExport(PDFToImage& tool) {
        QSignalSpy progress(&tool, &BaseTool::signalStatusAreaProgress);
        if (!startAndWait(tool)) return {-1};
        return progressOf(progress);
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<ImageEnvironment>("Pagexa");
        setTimeLimitCap(0);
        QDir().mkpath(env->path("in"));
        three = env->path("in/three.pdf");
        two = env->path("in/two.pdf");
        pdfFixtures::writePdf(three, threeColours, "Three Colours");
        pdfFixtures::writePdf(two, twoColours, "Two Colours");
    }

    void cleanup() {
        env.reset();
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // ---- PDF to image ---------------------------------------------------------------------------

    void newImageToolShowsItsDefaults() {
        auto tool = make<PDFToImage>();
        QVERIFY(tool->radioAll->isChecked());
        QVERIFY(!tool->radioPage->isChecked());
        for (QLineEdit* field : {tool->txtFrom, tool->txtTo}) {
            QCOMPARE(field->text(), QString());
            QVERIFY(field->isReadOnly());
            QCOMPARE(field->styleSheet(), StyleSheet::editDisable());
        }
        QCOMPARE(tool->txtResolution->text(), QString("150"));
        QCOMPARE(tool->cboxFormat->currentText(), QString("jpeg"));
        QCOMPARE(tool->cboxFormat->count(), 2);
        QCOMPARE(tool->cboxFormat->itemText(1), QString("png"));
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        QCOMPARE(tool->txtTo->accessibleName(), QString("To"));
    }

    // The panel shows pdfinfo's facts read-only in their order with the first page; the range
    // covers the document; the radio buttons switch the range fields.
    // The page choice is heard as one group with the range it enables.
    void pageChoiceIsHeardAsItsGroup() {
        auto tool = make<PDFToImage>();
        for (QWidget* member : std::initializer_list<QWidget*>{tool->radioAll, tool->radioPage, tool->txtFrom, tool->txtTo})
            QCOMPARE(uiSupport::groupOf(member), QString("Pages"));
        QCOMPARE(uiSupport::groupOf(tool->txtResolution), QString("(none)"));
        QCOMPARE(QAccessible::queryAccessibleInterface(tool->txtFrom)->text(QAccessible::Name), QString("From"));
        tool->radioPage->click();
        QVERIFY(!tool->radioAll->isChecked());
        QVERIFY(!tool->txtFrom->isReadOnly());
    }

    void loadingShowsFactsAndRange() {
        auto tool = imageToolWith(three);
        QCOMPARE(panelLabels(*tool->wMeta), QStringList({"title", "author", "creator", "producer", "date", "pages",
                                                         "encrypted", "pageSize", "pdfVersion"}));
        QVERIFY(pdfFixtures::near(QImage(tool->item()->cover()).pixelColor(10, 10), threeColours[0]));
        QCOMPARE(tool->txtFrom->text(), QString("1"));
        QCOMPARE(tool->txtTo->text(), QString("3"));
        QVERIFY(tool->pageTool->btnStart->isEnabled());
        tool->radioPage->click();
        QVERIFY(!tool->txtFrom->isReadOnly());
        QCOMPARE(tool->txtTo->styleSheet(), StyleSheet::edit());
        tool->radioAll->click();
        QVERIFY(tool->txtTo->isReadOnly());
        QCOMPARE(tool->txtTo->text(), QString("3"));
    }

    // With "All pages" chosen the range fields cannot be changed, and still they show the range,
    // the page count in To: readable in both themes, against the field (the colours the field
    // paints with after its sheet, and the pixels of the count as drawn), and set off from a field
    // that can be changed.
    void rangeShownWhileItCannotBeChanged_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << Theme::light;
        QTest::newRow("dark") << Theme::dark;
    }
    void rangeShownWhileItCannotBeChanged() {
        QFETCH(QString, theme);
        Theme::setTheme(theme);
        auto tool = imageToolWith(three);
        tool->pageTool->resize(1100, 700);
        tool->pageTool->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool->pageTool));
        QLineEdit* to = tool->txtTo;
        QVERIFY(to->isReadOnly());
        QCOMPARE(to->text(), QString("3"));
        const QColor text = to->palette().color(QPalette::Text);
        const QColor ground = to->palette().color(QPalette::Base);
        QVERIFY2(uiSupport::contrastRatio(text, ground) >= 4.5, qPrintable(text.name() + " on " + ground.name()));
        const QImage shot = to->grab().toImage();
        const QColor field = shot.pixelColor(to->width() - 3, to->height() / 2);
        QCOMPARE(field.name(), ground.name());
        double strongest = 1;
        for (int x = 0; x < shot.width(); ++x)
            for (int y = 0; y < shot.height(); ++y) strongest = std::max(strongest, uiSupport::contrastRatio(shot.pixelColor(x, y), field));
        QVERIFY2(strongest >= 4.5, qPrintable(QString("the count drawn at %1:1").arg(strongest, 0, 'f', 1)));
        const QColor changeable = tool->txtResolution->palette().color(QPalette::Text);
        QVERIFY2(text != changeable, qPrintable(text.name()));
    }

    // A PDF pdfinfo cannot read still loads, its facts unknown, and its panel says what it left
    // out and why in pdfinfo's words, the file named by its name. With no list of facts to carry
    // it, that line is where the keyboard stops, with the focus ring, heard by its text. A PDF of
    // no pages, which qpdf counts, says so and shows its count.
    void anUnreadPdfSaysWhyOnItsPage_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");  // none: a PDF of no pages, made by qpdf
        QTest::addColumn<QStringList>("facts");
        QTest::addColumn<QString>("leftOut");
        const QString unread = "Left out: the facts of the PDF: ";
        QTest::newRow("an empty file") << "empty.pdf" << QByteArray("") << QStringList()
                                       << unread + "\"empty.pdf\": pdfinfo: exit status 1: Syntax Error: Document stream is empty.";
        QTest::newRow("no PDF") << "text.pdf" << QByteArray("not a pdf at all") << QStringList()
                                << unread + "\"text.pdf\": pdfinfo: exit status 1: Syntax Error: Couldn't read xref table.";
        QTest::newRow("no pages") << "none.pdf" << QByteArray() << QStringList{"pages"} << unread + "it has no pages.";
    }
    void anUnreadPdfSaysWhyOnItsPage() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, facts);
        QFETCH(QString, leftOut);
        const QString pdf = env->path("in/" + file);
        if (bytes.isNull()) {
            const QString failure = mediaSupport::runReal("qpdf/qpdf", {"--empty", pdf});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        } else {
            toolSupport::writeBytes(pdf, bytes);
        }
        takeLogCapture();
        auto tool = imageToolWith(pdf);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get pdf meta data: \"" + pdf + "\": pdfinfo: exit status").size(), 1);
        QCOMPARE(tool->pageTool->stackTool->currentWidget(), tool->pageTool->pageTask);
        tool->pageTool->resize(1200, 600);
        tool->pageTool->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool->pageTool));
        WMeta& panel = *tool->wMeta;
        QCOMPARE(panelLabels(panel), facts);
        QLabel* line = panel.leftOutLabel();
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), leftOut);
        QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Name), leftOut);
        const QList<QWidget*> stops = tabStopsIn(tool->wTaskArea);
        const auto firstStop = std::find_if(stops.begin(), stops.end(), [](QWidget* stop) { return stop->isVisible(); });
        QVERIFY(firstStop != stops.end());
        if (facts.isEmpty()) {
            QVERIFY(panel.factsView()->isHidden());
            QCOMPARE(*firstStop, static_cast<QWidget*>(line));
            QCOMPARE(line->styleSheet(), StyleSheet::labelStop());
        } else {
            // The list takes the keyboard and tells the line with itself, drawn right under it, and
            // its facts are named in full.
            QCOMPARE(*firstStop, static_cast<QWidget*>(panel.factsView()));
            QVERIFY(!stops.contains(line));
            QCOMPARE(panel.factsView()->accessibleDescription(), leftOut);
            const int gap = line->mapTo(&panel, QPoint()).y() -
                            (panel.factsView()->mapTo(&panel, QPoint()).y() + panel.factsView()->height());
            QVERIFY2(gap >= 0 && gap <= 20, qPrintable(QString::number(gap)));
            // As high as its lines: not stretched down the panel, its text in the middle.
            QVERIFY2(line->height() <= line->heightForWidth(line->width()) + 4, qPrintable(QString::number(line->height())));
            const QFontMetrics metrics(panel.factsView()->font());
            for (const QString& name : facts)
                QCOMPARE(metrics.elidedText(name, Qt::ElideRight, panel.factNameWidth()), name);
        }
        // A PDF that pdfinfo reads says nothing was left out, and its list is the stop again.
        addAndWait(*tool, {three});
        QVERIFY(line->isHidden());
        QVERIFY(!tabStopsIn(tool->wTaskArea).contains(line));
    }

    // The widgets become the options at Start; the pictures, their size at the resolution, the
    // pages' colours and the progress follow them.
    void exportsAsTheWidgetsSay_data() {
        QTest::addColumn<bool>("range");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<int>>("progress");
        QTest::addColumn<int>("side");
        QTest::newRow("all pages as PNG")
            << false << "" << "" << "150" << 1
            << QStringList{"prefix=out", "first=1", "last=3", "resolution=150", "outExt=png"}
            << QStringList{"out-1.png", "out-2.png", "out-3.png"} << QList<int>{33, 66, 100} << 150;
        QTest::newRow("pages 2 to 3 as JPEG at 75")
            << true << " 2" << "3 " << " 75 " << 0
            << QStringList{"prefix=out", "first=2", "last=3", "resolution=75", "outExt=jpeg"}
            << QStringList{"out-2.jpg", "out-3.jpg"} << QList<int>{50, 100} << 75;
        QTest::newRow("resolution 0 is the default")
            << true << "3" << "3" << "0" << 0 << QStringList{"prefix=out", "first=3", "last=3", "resolution=150", "outExt=jpeg"}
            << QStringList{"out-3.jpg"} << QList<int>{100} << 150;
        QTest::newRow("empty resolution is the default")
            << false << "" << "" << "" << 0 << QStringList{"prefix=out", "first=1", "last=3", "resolution=150", "outExt=jpeg"}
            << QStringList{"out-1.jpg", "out-2.jpg", "out-3.jpg"} << QList<int>{33, 66, 100} << 150;
        QTest::newRow("letters are the default")
            << true << "1" << "1" << "high" << 1 << QStringList{"prefix=out", "first=1", "last=1", "resolution=150", "outExt=png"}
            << QStringList{"out-1.png"} << QList<int>{100} << 150;
    }
    void exportsAsTheWidgetsSay() {
        QFETCH(bool, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, resolution);
        QFETCH(int, format);
        QFETCH(QStringList, option);
        QFETCH(QStringList, files);
        QFETCH(QList<int>, progress);
        QFETCH(int, side);
        auto tool = imageToolWith(three);
        if (range) tool->radioPage->click();
        tool->txtFrom->setText(from);
        tool->txtTo->setText(to);
        tool->txtResolution->setText(resolution);
        tool->cboxFormat->setCurrentIndex(format);
        QCOMPARE(runExport(*tool), progress);
        QCOMPARE(options(tool->option()), option);
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Success);
        const QString folder = out("three");
        QCOMPARE(filesIn(folder), files);
        QCOMPARE(tool->item()->outPath(), folder);
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{folder});
        for (const QString& file : files) {
            const QImage picture(QDir(folder).filePath(file));
            QCOMPARE(picture.size(), QSize(side, side));
            const int page = file.section('-', 1).section('.', 0, 0).toInt();
            QVERIFY2(pdfFixtures::near(picture.pixelColor(side / 2, side / 2), threeColours[page - 1]), qPrintable(file));
        }
    }

    // A resolution left by an earlier start is not used again.
    void resolutionOfAnEarlierStartIsForgotten() {
        auto tool = imageToolWith(three);
        tool->radioPage->click();
        tool->txtTo->setText("1");
        tool->txtResolution->setText("200");
        runExport(*tool);
        tool->txtResolution->setText("0");
        runExport(*tool);
        QCOMPARE(QImage(out("three/out-1.jpg")).size(), QSize(200, 200));
        QCOMPARE(QImage(out("three - 1/out-1.jpg")).size(), QSize(150, 150));
    }

    // "All pages" exports every page of the file loaded now, and no progress passes 100; with no
    // page count known (pdfinfo printed nothing at adding), every page still comes out.
    void allPagesAreThoseOfThisFile() {
        auto tool = imageToolWith(three);
        QCOMPARE(runExport(*tool), QList<int>({33, 66, 100}));
        addAndWait(*tool, {two});
        QCOMPARE(tool->txtTo->text(), QString("2"));
        QCOMPARE(runExport(*tool), QList<int>({50, 100}));
        QCOMPARE(filesIn(out("two")), QStringList({"out-1.jpg", "out-2.jpg"}));

        const QString other = env->path("in/other.pdf");
        pdfFixtures::writePdf(other, threeColours);
        writeFake(env->path("fake-plugins"), "poppler/pdfinfo", "echo 'Title: Other'");
        QFile::link(realPlugins() + "/poppler/pdftoppm", env->path("fake-plugins/poppler/pdftoppm"));
        setPluginsRoot(env->path("fake-plugins"));
        addAndWait(*tool, {other});
        QCOMPARE(tool->txtTo->text(), QString(""));
        setPluginsRoot(realPlugins());
        const QList<int> reported = runExport(*tool);
        QVERIFY(!reported.isEmpty());
        for (int value : reported) QVERIFY2(value >= 0 && value <= 100, qPrintable(QString::number(value)));
        QCOMPARE(filesIn(out("other")), QStringList({"out-1.jpg", "out-2.jpg", "out-3.jpg"}));
    }

    // The folder is named after the PDF's stem; a taken name, by a folder or a file, gets " - n"
    // after the whole name.
    void folderNames_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("folder");
        QTest::newRow("free") << "report.pdf" << QStringList{} << "report";
        QTest::newRow("taken by a folder") << "report.pdf" << QStringList{"report/"} << "report - 1";
        QTest::newRow("taken by a file, then a folder") << "report.pdf" << QStringList{"report", "report - 1/"}
                                                        << "report - 2";
        QTest::newRow("dots in the stem") << "a.b.pdf" << QStringList{"a.b/"} << "a.b - 1";
    }
    void folderNames() {
        QFETCH(QString, input);
        QFETCH(QStringList, taken);
        QFETCH(QString, folder);
        for (const QString& name : taken) {
            if (name.endsWith('/')) QDir().mkpath(out(name));
            else toolSupport::writeBytes(out(name), "x");
        }
        const QString pdf = env->path("in/" + input);
        QVERIFY(QFile::copy(two, pdf));
        auto tool = imageToolWith(pdf);
        runExport(*tool);
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Success);
        QCOMPARE(tool->item()->outPath(), out(folder));
        QCOMPARE(filesIn(out(folder)).size(), 2);
    }

    // Failures after Start: "Task fail", nothing to reveal, and no empty folder left behind.
    void exportFailures_data() {
        QTest::addColumn<bool>("folderBlocked");
        QTest::newRow("output folder cannot be made") << true;
        QTest::newRow("the file is no PDF any more") << false;
    }
    void exportFailures() {
        QFETCH(bool, folderBlocked);
        auto tool = imageToolWith(three);
        if (folderBlocked) {
            toolSupport::writeBytes(env->path("blocked"), "a file");
            PROFILE->set("outputPath", env->path("blocked/out"));
        } else {
            toolSupport::writeBytes(three, "not a pdf");
        }
        tool->radioPage->click();
        tool->txtFrom->setText("1");
        runExport(*tool);
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Fail);
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(Page::Fail));
        QVERIFY(tool->wStatusArea->outPaths().isEmpty());
        QCOMPARE(QDir(env->outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // pdftoppm ends with status 0 having written fewer pages than asked for: the PDF lost a page
    // since it was added (the real pdftoppm stops at its end), or no page came out at all. "Task
    // fail" with the count, and no folder, not even one of the pages that came out.
    void anExportOfTooFewPagesFails_data() {
        QTest::addColumn<bool>("writesNoPage");  // a fake pdftoppm; else the real one
        QTest::addColumn<QString>("reason");
        QTest::newRow("the PDF lost a page since") << false << "pdftoppm wrote 2 of the 3 pages asked for (pages 1 to 3)";
        QTest::newRow("no page comes out") << true << "pdftoppm wrote no page (pages 1 to 3 were asked for)";
    }
    void anExportOfTooFewPagesFails() {
        QFETCH(bool, writesNoPage);
        QFETCH(QString, reason);
        auto tool = imageToolWith(three);
        QCOMPARE(tool->txtTo->text(), QString("3"));
        if (writesNoPage) {
            writeFake(env->path("fake-plugins"), "poppler/pdftoppm", "exit 0");
            QFile::link(realPlugins() + "/poppler/pdfinfo", env->path("fake-plugins/poppler/pdfinfo"));
            setPluginsRoot(env->path("fake-plugins"));
        } else {
            QFile::remove(three);
            QVERIFY(QFile::copy(two, three));
        }
        takeLogCapture();
        runExport(*tool);
        setPluginsRoot(realPlugins());
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Fail);
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(Page::Fail));
        const QString told = QAccessible::queryAccessibleInterface(tool->wStatusArea->stackStatus)->text(QAccessible::Description);
        QCOMPARE(told, "Convert PDF to image: \"three.pdf\": " + reason);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert PDF to image: \"" + three + "\": " + reason).size(), 1);
        QVERIFY(tool->wStatusArea->outPaths().isEmpty());
        QCOMPARE(QDir(env->outputFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // A range that is no range of the file, and a PDF without pages, are refused at Start with
    // the reason, above Start and in the log; nothing is exported. Mended, the start goes through.
    void unusableRangeIsRefusedAtStart_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("range");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("reason");
        const QString first = "The first page must be a whole number of at least 1.";
        const QString last = "The last page must be a whole number of at least 1.";
        QTest::newRow("reversed") << "three.pdf" << true << "3" << "2" << "\"three.pdf\": the first page (3) comes after the last page (2).";
        QTest::newRow("last beyond the end") << "three.pdf" << true << "1" << "7"
                                             << "\"three.pdf\" ends at page 3: the last page must be at most 3.";
        QTest::newRow("both beyond the end") << "three.pdf" << true << "7" << "9"
                                             << "\"three.pdf\" ends at page 3: the last page must be at most 3.";
        QTest::newRow("empty From") << "three.pdf" << true << "" << "3" << first;
        QTest::newRow("From 0") << "three.pdf" << true << "0" << "3" << first;
        QTest::newRow("empty To") << "three.pdf" << true << "1" << " " << last;
        QTest::newRow("no pages, all of them") << "empty.pdf" << false << "" << "" << "\"empty.pdf\" has no pages to export.";
        QTest::newRow("no pages, a range") << "empty.pdf" << true << "1" << "1" << "\"empty.pdf\" has no pages to export.";
    }
    void unusableRangeIsRefusedAtStart() {
        QFETCH(QString, file);
        QFETCH(bool, range);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, reason);
        const QString pdf = env->path("in/" + file);
        if (!QFileInfo::exists(pdf)) {
            const QString failure = mediaSupport::runReal("qpdf/qpdf", {"--empty", pdf});
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
        auto tool = imageToolWith(pdf);
        if (range) tool->radioPage->click();
        tool->txtFrom->setText(from);
        tool->txtTo->setText(to);
        takeLogCapture();
        QVERIFY(!tool->startTask());
        QVERIFY(!tool->running);
        QLabel* refusal = tool->pageTool->labRefusal;
        QVERIFY(!refusal->isHidden());
        QCOMPARE(refusal->text(), reason);
        QCOMPARE(takeLogCapture(), QStringList{"WARNING - PDF to image: the start is refused: " + reason});
        QCOMPARE(QDir(env->outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        if (file == "empty.pdf") return;
        tool->txtFrom->setText("2");
        tool->txtTo->setText("3");
        QCOMPARE(runExport(*tool), QList<int>({50, 100}));
        QVERIFY(refusal->isHidden());
        QCOMPARE(filesIn(out("three")), QStringList({"out-2.jpg", "out-3.jpg"}));
    }

    // Start while another PDF loads (the add dialog closed early) is disabled, and a click
    // exports nothing, then or once the load is in; the next Start exports the PDF shown.
    void startWhileAnotherFileLoads() {
        auto tool = imageToolSupport::openTool<PDFToImage>();
        imageToolSupport::addThroughDialog(*tool, {three});
        imageToolSupport::addClosingTheDialog(*tool, {two});
        QVERIFY2(tool->loading(), "the load ended before Start could be pressed");
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
        QVERIFY(!imageToolSupport::startRunning(*tool));
        QTRY_VERIFY_WITH_TIMEOUT(!tool->loading(), 30000);
        QCoreApplication::processEvents();
        QVERIFY(!tool->running);
        QCOMPARE(tool->txtTo->text(), QString("2"));
        QCOMPARE(imageToolSupport::resultText(*tool), QString());
        const auto outputs = [this] { return QDir(env->outputFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); };
        QCOMPARE(outputs(), QStringList());
        QVERIFY(imageToolSupport::pressStart(*tool));
        QCOMPARE(outputs(), QStringList{"two"});
        QCOMPARE(filesIn(out("two")), QStringList({"out-1.jpg", "out-2.jpg"}));
    }

    // Clear empties the record, the options, the panel and the range; the other choices stay.
    // A task running meanwhile ends on the file it started with.
    void clearKeepsTheChoicesAndTheRunningTask() {
        auto tool = imageToolWith(three);
        tool->cboxFormat->setCurrentIndex(1);
        tool->txtResolution->setText("90");
        tool->radioPage->click();
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QVERIFY(tool->startTask());
        tool->clearUI();
        QVERIFY(finished.wait(30000));
        QCOMPARE(tool->taskStatus, BaseTool::TaskStatus::Success);
        QCOMPARE(filesIn(out("three")), QStringList({"out-1.png", "out-2.png", "out-3.png"}));
        QVERIFY(tool->option().keys().isEmpty());
        QVERIFY(!tool->item()->contains("inPath"));
        QCOMPARE(panelLabels(*tool->wMeta), QStringList());
        QCOMPARE(tool->txtFrom->text(), QString());
        QCOMPARE(tool->txtTo->text(), QString());
        QVERIFY(tool->radioPage->isChecked());
        QCOMPARE(tool->txtResolution->text(), QString("90"));
        QCOMPARE(tool->cboxFormat->currentText(), QString("png"));
        QVERIFY(!tool->pageTool->btnStart->isEnabled());
    }

    // ---- Merge PDF ------------------------------------------------------------------------------

    // Rows with their facts and no thumbnail; the merge holds every page in list order under the
    // dated name, named in the last row and revealed by the result button; the rows stay normal.
    void mergesTheListInOrder() {
        auto tool = make<PDFMerge>();
        addAndWait(*tool, {three, two});
        QCOMPARE(tool->items[0]->displayTexts(),
                 QStringList({"Three Colours", "", "3 pages", formatBytes(QFileInfo(three).size())}));
        QCOMPARE(tool->items[1]->displayTexts().at(2), QString("2 pages"));
        QCOMPARE(tool->items[0]->thumbnail(), QString());
        QSignalSpy pagesShown(tool.get(), &BaseTool::signalStatusAreaPage);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(pagesShown.first().at(0).value<Page>(), Page::Progress);
        const QString merged = out("Merge-" + QDate::currentDate().toString("yyyyMMdd") + ".pdf");
        QCOMPARE(pages(merged), QString("5"));
        const QList<QColor> expected = threeColours + twoColours;
        for (int page = 1; page <= 5; ++page)
            QVERIFY2(pdfFixtures::near(pdfFixtures::pageColour(merged, page), expected[page - 1]), qPrintable(QString::number(page)));
        QCOMPARE(tool->items[1]->outPath(), merged);
        QCOMPARE(tool->items[0]->outPath(), QString());
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(Page::Success));
        QCOMPARE(tool->wStatusArea->outPaths(), QStringList{merged});
        for (const FileItemPtr& record : tool->items) QCOMPARE(record->status(), ToolViewStatus::normal);

        QVERIFY(startAndWait(*tool));
        QCOMPARE(tool->items[1]->outPath(), out("Merge-" + QDate::currentDate().toString("yyyyMMdd") + " - 1.pdf"));
        QCOMPARE(pages(tool->items[1]->outPath()), QString("5"));
    }

    // A file changed since it was added merges whole as it is now; removing the last row before
    // Start names the merge in the row above.
    void mergeTakesTheFilesAsTheyAreNow() {
        auto tool = make<PDFMerge>();
        const QString third = env->path("in/third.pdf");
        pdfFixtures::writePdf(third, {Qt::white});
        addAndWait(*tool, {three, two, third});
        pdfFixtures::writePdf(two, twoColours + twoColours);
        tool->slotBarBtns(DelegateList::RectItem::remove, 2);
        QCOMPARE(tool->items.size(), 2);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(pages(tool->items[1]->outPath()), QString("7"));
        QVERIFY(pdfFixtures::near(pdfFixtures::pageColour(tool->items[1]->outPath(), 7), twoColours[1]));
    }

    // A source that is no PDF any more fails the merge: "Task fail", no file left, nothing to reveal.
    void mergeFailure() {
        auto tool = make<PDFMerge>();
        addAndWait(*tool, {three, two});
        toolSupport::writeBytes(two, "not a pdf");
        QVERIFY(startAndWait(*tool));
        QCOMPARE(tool->wStatusArea->curTpStatus(), std::optional<Page>(Page::Fail));
        QVERIFY(tool->wStatusArea->outPaths().isEmpty());
        QCOMPARE(filesIn(env->outputFolder()), QStringList());
    }

    // The merge list searches the title column alone.
    void mergeSearchLooksAtTheTitle() {
        auto tool = make<PDFMerge>();
        addAndWait(*tool, {three, two});
        tool->search(" two ");
        QVERIFY(tool->viewList->isRowHidden(0));
        QVERIFY(!tool->viewList->isRowHidden(1));
        tool->search("pages");
        QVERIFY(tool->viewList->isRowHidden(1));
    }
};

QTEST_MAIN(TestPdfTools)
#include "test_pdfTools.moc"
