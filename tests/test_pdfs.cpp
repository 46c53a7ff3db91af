// PDF operations: facts through pdfinfo, the cover and the page export through pdftoppm, the
// merge through qpdf; and the programs missing, hanging, crashing or printing garbage.
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/pdfs.h"
#include "modules/programs/process.h"
#include "modules/outputs/taskOutputs.h"
#include "support/pdfFixtures.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>
#include <vector>

using Facts = OrderedMap<QString, QString>;
Q_DECLARE_METATYPE(QList<int>)

namespace {
const QString nonAsciiTitle = QString::fromUtf8("Ünïcødé report — 東京 ✓");
const QList<QColor> threeColours = {QColor(255, 0, 0), QColor(0, 160, 0), QColor(0, 0, 255)};
const QList<QColor> twoColours = {QColor(255, 255, 0), QColor(0, 255, 255)};
const QStringList factKeys = {"title", "author", "creator", "producer", "date", "pages", "encrypted", "pageSize", "pdfVersion"};

QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// The exporter a test kills: it exports every page of a PDF into a folder named after it in the
// output folder, as the tool does, with the real pdftoppm, and once the first page is reported
// it says so in a marker file and waits to be killed.
const char* const EXPORT_MODE = "--export-and-wait";
int exportAndWait(const QString& pdf, const QString& outputFolder, const QString& marker) {
    setPluginsRoot(testSupport::binaryDir() + "/plugins");
    Options option{{"prefix", "out"}};
    option["outExt"] = "png";
    option["first"] = "1";
    option["last"] = "3";
    option["resolution"] = "30";
    writeOutputFolder(outputFolder, fileStem(pdf), [&](const QString& folder) {
        return pdf2Image(pdf, folder, option, [&](int) {
            writeAll(marker, "reported");
            for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
        });
    });
    return 1;
}
}  // namespace

class TestPdfs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString three;    // red, green, blue; a non-ASCII title
    QString two;      // yellow, cyan
    QString one;      // one red page, for fakes that write a merge
    QString page;     // a PNG, for fakes that write a page image

    QString realRoot() const { return testSupport::binaryDir() + "/plugins"; }

    // A cover written by the real pdftoppm (once).
    QString wholeCover() {
        const QString cover = dir.filePath("whole-cover/cover.jpg");
        if (!QFileInfo::exists(cover)) {
            QDir().mkpath(QFileInfo(cover).path());
            getPDFCover(three, cover);
        }
        return cover;
    }

    // The start of a fake qpdf that hands the page counts of the check to the real qpdf.
    QString readsWithTheRealQpdf() const {
        return "[ \"$1\" = --show-npages ] && exec '" + realRoot() + "/qpdf/qpdf' \"$@\"\n";
    }

    // A fake program (path relative to the plugins root) under a root of its own.
    void useFake(const QString& program, const QString& body) {
        const QString root = dir.filePath("fake-" + QString(QTest::currentTestFunction()) + "-" +
                                          QString(QTest::currentDataTag()).replace(' ', '_'));
        testSupport::writeScript(root + "/" + program, body);
        setPluginsRoot(root);
    }

    // The first page at 600 dpi as PNG, all of it in the one buffer written when the file closes.
    static Options firstPageAt600Dpi() {
        return {{"prefix", "out"}, {"outExt", "png"}, {"resolution", "600"}, {"first", "1"}, {"last", "1"}};
    }
    // The real pdftoppm under a file-size limit just below the page's size: it loses the last bytes
    // of the page and still exits with 0, as on a full disk.
    void losingTheEndOfThePage(const Options& option) {
        const QString whole = freshFolder("page-whole");
        QVERIFY(pdf2Image(three, whole, option));
        const qint64 size = QFileInfo(whole + "/out-1.png").size();
        QVERIFY2(size > 512 && size <= 4096, qPrintable(QString::number(size)));
        useFake("poppler/pdftoppm",
                QString("trap '' XFSZ; ulimit -f %1; exec '%2/poppler/pdftoppm' \"$@\"").arg((size - 1) / 512).arg(realRoot()));
    }

    // The end of a fake pdftoppm that writes, as the real one does, each page it is asked for
    // (-f to -l, 1 when not given; each the test's page) under the root it is given last.
    QString writesThePagesAskedFor() const {
        return QString("f=1; l=1; while [ $# -gt 1 ]; do case $1 in -f) f=$2; shift;; -l) l=$2; shift;; esac; shift; done; "
                       "root=$1; set --; i=$f; while [ $i -le $l ]; do set -- \"$@\" \"$root-$i.png\"; i=$((i+1)); done; "
                       "tee \"$@\" < '%1' > /dev/null")
            .arg(page);
    }

    QString freshFolder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        // Before the loaders below start it (each cover is checked through it): it sets the
        // environment up, which the other loaders' runs read meanwhile.
        initImageLibrary();
        QVERIFY(dir.isValid());
        three = dir.filePath("three.pdf");
        two = dir.filePath("two.pdf");
        pdfFixtures::writePdf(three, threeColours, nonAsciiTitle);
        pdfFixtures::writePdf(two, twoColours);
        one = dir.filePath("one.pdf");
        pdfFixtures::writePdf(one, {threeColours[0]});
        page = dir.filePath("page.png");
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(page));
        QVERIFY(pdfFixtures::near(pdfFixtures::pageColour(three, 2), threeColours[1]));
    }

    void init() {
        setPluginsRoot(realRoot());
        setTimeLimitCap(0);
        // A cover has a limit of seconds, which a loaded machine may pass.
        setTimeLimitFloor(testSupport::UNHURRIED_LIMIT_MS);
        startLogCapture();
    }

    void cleanup() { takeLogCapture(); }

    void cleanupTestCase() {
        setPluginsRoot(QString());
        setTimeLimitFloor(0);
    }

    // ---- facts -------------------------------------------------------------------------------

    void readsTheNineFacts() {
        const Facts facts = pdfMeta(three);
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(facts.value("title"), nonAsciiTitle);
        QCOMPARE(facts.value("pages"), QString("3"));
        QCOMPARE(facts.value("encrypted"), QString("no"));
        QCOMPARE(facts.value("author"), QString());
        QCOMPARE(facts.value("creator"), QString());
        QVERIFY2(facts.value("producer").startsWith("cairo"), qPrintable(facts.value("producer")));
        QVERIFY(!facts.value("date").isEmpty());
        QVERIFY2(facts.value("pageSize").startsWith("72 x 72 pts"), qPrintable(facts.value("pageSize")));
        QVERIFY(!facts.value("pdfVersion").isEmpty());
        QCOMPARE(pdfMeta(two).value("title"), QString());
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    void parsesThePdfinfoListing_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Facts>("expected");
        QTest::newRow("no title line, blanks around values, inner blanks kept")
            << QByteArray("Author:   Ann Lee \r\nPages:          12\nPage size:      595 x 842 pts (A4)\n"
                          "Pages: 99\nPDF version:    1.7\n")
            << Facts{{"title", ""}, {"author", "Ann Lee"}, {"creator", ""}, {"producer", ""}, {"date", ""},
                     {"pages", "12"}, {"encrypted", ""}, {"pageSize", "595 x 842 pts (A4)"}, {"pdfVersion", "1.7"}};
        QTest::newRow("undecodable bytes spoil only their own line")
            << QByteArray("Producer: \xff\xfe odd\nTitle: fine\ntitle: lower case is not the label\n")
            << Facts{{"title", "fine"}, {"author", ""}, {"creator", ""}, {"producer", QString(2, QChar(0xFFFD)) + " odd"},
                     {"date", ""}, {"pages", ""}, {"encrypted", ""}, {"pageSize", ""}, {"pdfVersion", ""}};
        QTest::newRow("nothing printed") << QByteArray() << Facts{};
    }

    void parsesThePdfinfoListing() {
        QFETCH(QByteArray, output);
        QFETCH(Facts, expected);
        const QString data = dir.filePath("pdfinfo.bin");
        writeAll(data, output);
        useFake("poppler/pdfinfo", QString("cat '%1'; echo 'Syntax Error: damaged' >&2; exit 1").arg(data));
        QCOMPARE(pdfMeta(three), expected);
        // What it printed is read; the failure is logged with its reason.
        QCOMPARE(takeLogCapture().filter("ERROR"),
                 QStringList{"ERROR - Get pdf meta data: \"" + three + "\": pdfinfo: exit status 1: Syntax Error: damaged"});
    }

    void pdfinfoThatCannotRunGivesTheTitleOnly_data() {
        QTest::addColumn<QString>("body");  // "" for a missing program
        QTest::newRow("missing") << "";
        QTest::newRow("hang") << "printf 'Pages: 3\\n'; exec sleep 30";
        QTest::newRow("crash") << "printf 'Pages: 3\\n'; kill -SEGV $$";
    }

    void pdfinfoThatCannotRunGivesTheTitleOnly() {
        QFETCH(QString, body);
        if (body.isEmpty()) setPluginsRoot(dir.filePath("no-plugins"));
        else useFake("poppler/pdfinfo", body);
        // Only the fake that hangs meets the cap: one that crashes must crash, however slow the machine.
        if (QTest::currentDataTag() == QLatin1String("hang")) setTimeLimitCap(500);
        QString unread = "from before";
        QCOMPARE(pdfMeta("/somewhere/report.final.pdf", &unread), (Facts{{"title", "report.final"}}));
        const QStringList logged = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get pdf meta data: ");
        QCOMPARE(logged.size(), 1);
        // The caller hears why as the log does.
        QCOMPARE("ERROR - Get pdf meta data: " + unread, logged.first());
    }

    // ---- cover -------------------------------------------------------------------------------

    void writesTheFirstPageAsCover() {
        const QString folder = freshFolder("covers");
        const QString cover = folder + "/0123abcd.jpg";
        getPDFCover(three, cover);
        QCOMPARE(readAll(cover).left(2), QByteArray("\xff\xd8"));
        const QImage image(cover);
        QVERIFY(pdfFixtures::near(image.pixelColor(image.width() / 2, image.height() / 2), threeColours[0]));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"0123abcd.jpg"});
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    void loadersRacingForOneCover() {
        // Two files of the same content get the same cover name; each run writes its own copy.
        const QString folder = freshFolder("race");
        const QString cover = folder + "/same.jpg";
        std::vector<std::thread> loaders;
        for (int i = 0; i < 4; ++i) loaders.emplace_back([&] { getPDFCover(three, cover); });
        for (auto& loader : loaders) loader.join();
        QVERIFY(!QImage(cover).isNull());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"same.jpg"});
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    void existingCoverStartsNothing() {
        const QString folder = freshFolder("existing");
        const QString cover = folder + "/cover.jpg";
        writeAll(cover, "old");
        const QString marker = dir.filePath("pdftoppm-started");
        useFake("poppler/pdftoppm", QString("touch '%1'").arg(marker));
        getPDFCover(three, cover);
        QVERIFY(!QFile::exists(marker));
        QCOMPARE(readAll(cover), QByteArray("old"));
    }

    void coverRunThatFailsLeavesNothing_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("errorLines");
        // pdftoppm is given the output root last; it adds ".jpg" itself.
        QTest::newRow("hang") << "for a; do root=$a; done; printf 'half' > \"$root.jpg\"; exec sleep 30" << 1;
        QTest::newRow("crash") << "for a; do root=$a; done; printf 'half' > \"$root.jpg\"; kill -SEGV $$" << 1;
        QTest::newRow("failure status") << "for a; do root=$a; done; printf 'half' > \"$root.jpg\"; exit 1" << 1;
        QTest::newRow("missing") << "" << 1;
        // Half a JPEG and status 0, which the real pdftoppm cannot be made to show.
        QTest::newRow("status 0, picture cut short")
            << "for a; do root=$a; done; head -c 300 '%1' > \"$root.jpg\"" << 1;
    }

    void coverRunThatFailsLeavesNothing() {
        QFETCH(QString, body);
        QFETCH(int, errorLines);
        const QString folder = freshFolder("failed-covers");
        if (body.isEmpty()) setPluginsRoot(dir.filePath("no-plugins"));
        else useFake("poppler/pdftoppm", QString(body).replace("%1", wholeCover()));
        if (QTest::currentDataTag() == QLatin1String("hang")) setTimeLimitCap(500);
        getPDFCover(three, folder + "/cover.jpg");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Get pdf cover: ").size(), errorLines);
    }

    // ---- merge -------------------------------------------------------------------------------

    void mergesPagesInOrder() {
        const QString out = dir.filePath("merged.pdf");
        QVERIFY(mergePdf({{three, {3, 1}}, {two, {1, 2}}}, out));
        QCOMPARE(pdfMeta(out).value("pages"), QString("4"));
        const QList<QColor> expected = {threeColours[2], threeColours[0], twoColours[0], twoColours[1]};
        for (int page = 1; page <= 4; ++page)
            QVERIFY2(pdfFixtures::near(pdfFixtures::pageColour(out, page), expected[page - 1]), qPrintable(QString::number(page)));
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    // No page list: every page of the file as it is now.
    void mergesWholeFiles() {
        const QString out = dir.filePath("whole.pdf");
        QVERIFY(mergePdf({{two, {}}, {three, {}}}, out));
        const QList<QColor> expected = {twoColours[0], twoColours[1], threeColours[0], threeColours[1], threeColours[2]};
        QCOMPARE(pdfMeta(out).value("pages"), QString("5"));
        for (int page = 1; page <= 5; ++page)
            QVERIFY2(pdfFixtures::near(pdfFixtures::pageColour(out, page), expected[page - 1]), qPrintable(QString::number(page)));
    }

    void mergeWithWarningsSucceeds() {
        // Status 3: qpdf warned and wrote the output. qpdf 11.3 keeps 0 for warnings about the
        // sources of --pages, so a fake shows it.
        useFake("qpdf/qpdf", readsWithTheRealQpdf() + QString("for a; do out=$a; done; cp '%1' \"$out\"; echo 'WARNING: damaged' >&2; exit 3").arg(one));
        const QString out = dir.filePath("warned.pdf");
        QVERIFY(mergePdf({{three, {1}}}, out));
        QCOMPARE(readAll(out), readAll(one));
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    // Every failure leaves nothing behind, keeps what was there, and says why in one line.
    void mergeFailures_data() {
        QTest::addColumn<QString>("body");  // "" for the real qpdf
        QTest::addColumn<bool>("missingSource");
        QTest::addColumn<QString>("reason");
        QTest::newRow("source missing") << "" << true << "absent.pdf";
        QTest::newRow("page beyond the end") << "" << false << "exit status 2";
        QTest::newRow("status 0, no output") << "exit 0" << false << "nothing was written";
        QTest::newRow("status 2, output written")
            << "for a; do out=$a; done; printf x > \"$out\"; echo 'qpdf: bad page' >&2; exit 2" << false
            << "qpdf: exit status 2: qpdf: bad page";
        QTest::newRow("status 3, no output") << "exit 3" << false << "nothing was written";
        QTest::newRow("status 0, empty output") << "for a; do out=$a; done; : > \"$out\"" << false << "nothing was written";
        QTest::newRow("hang") << "for a; do out=$a; done; printf '%%PDF-half' > \"$out\"; exec sleep 30" << false << "limit";
        QTest::newRow("crash") << "for a; do out=$a; done; printf '%%PDF-half' > \"$out\"; kill -SEGV $$" << false << "crashed";
        QTest::newRow("program missing") << "missing" << false << "qpdf";
    }

    void mergeFailures() {
        QFETCH(QString, body);
        QFETCH(bool, missingSource);
        QFETCH(QString, reason);
        const QString folder = freshFolder("merge-failures");
        const QString out = folder + "/out.pdf";
        writeAll(folder + "/out - 1.pdf", "kept");
        if (body == "missing") setPluginsRoot(dir.filePath("no-plugins"));
        else if (!body.isEmpty()) useFake("qpdf/qpdf", body);
        // Only the fake that hangs meets the cap: the real qpdf of the other rows runs under its own limit.
        if (reason == "limit") setTimeLimitCap(500);
        const PdfMergeList list = {{three, {1}}, {missingSource ? dir.filePath("absent.pdf") : two, {1, 9}}};
        QVERIFY(!mergePdf(list, out));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out - 1.pdf"});
        QCOMPARE(readAll(folder + "/out - 1.pdf"), QByteArray("kept"));
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Mege pdf: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    // A merge that is not whole fails, however qpdf ended: on a full disk (the real qpdf under a
    // file-size limit, its writes failing as they would there) qpdf exits with 0 after writing
    // some of the file; a merge that lost pages reads well but holds fewer than asked for.
    void mergeThatIsNotWhole_data() {
        QTest::addColumn<QString>("body");  // {qpdf}: the real qpdf, {blocks}: a size limit in 512-byte blocks
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << "trap '' XFSZ; ulimit -f {blocks}; exec '{qpdf}' \"$@\"" << "does not end with the PDF end marker";
        QTest::newRow("pages lost")
            << "[ \"$1\" = --show-npages ] && exec '{qpdf}' \"$@\"\n"
               "for a; do out=$a; done; exec '{qpdf}' --empty --pages \"$3\" 1 -- \"$out\""
            << "holds 1 pages where 6 were asked for";
    }
    void mergeThatIsNotWhole() {
        QFETCH(QString, body);
        QFETCH(QString, reason);
        const PdfMergeList list = {{two, {}}, {three, {3, 1}}, {two, {}}};
        // Half of what a whole merge takes.
        const QString scratch = freshFolder("merge-whole");
        QVERIFY(mergePdf(list, scratch + "/whole.pdf"));
        const qint64 size = QFileInfo(scratch + "/whole.pdf").size();
        QVERIFY2(size > 1024, qPrintable(QString::number(size)));
        const QString folder = freshFolder("merge-cut");
        writeAll(folder + "/out - 1.pdf", "kept");
        useFake("qpdf/qpdf", body.replace("{qpdf}", realRoot() + "/qpdf/qpdf").replace("{blocks}", QString::number(size / 1024)));
        QVERIFY(!mergePdf(list, folder + "/out.pdf"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"out - 1.pdf"});
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Mege pdf: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("is not whole") && lines.first().contains(reason), qPrintable(lines.first()));
        // The output asked for is named, never the hidden file qpdf wrote.
        QVERIFY2(lines.first().contains("\"" + folder + "/out.pdf\"") && !lines.first().contains(".part-"),
                 qPrintable(lines.first()));
    }

    // A merge onto a device that fills up (a small file system of its own) fails with the system's
    // reason and the output's name, though qpdf exits with 0 and says nothing.
    void mergeOntoAFullDevice() {
        PdfMergeList list;
        for (int i = 0; i < 8; ++i) list << qMakePair(two, QList<int>{}) << qMakePair(three, QList<int>{});
        const QString scratch = freshFolder("merge-full-whole");
        QVERIFY(mergePdf(list, scratch + "/whole.pdf"));
        const qint64 size = QFileInfo(scratch + "/whole.pdf").size();
        QVERIFY2(size > 8192, qPrintable(QString::number(size)));
        const testSupport::MountedFolder device = testSupport::MountedFolder::small(dir.filePath("merge-full"), 1 << 20);
        REQUIRE_MOUNTED(device);
        const QString folder = dir.filePath("merge-full/out");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(device.fillLeaving("filler", size / 2));
        setPluginsRoot(realRoot());
        takeLogCapture();
        QVERIFY(!mergePdf(list, folder + "/merged.pdf"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Mege pdf: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("cannot write \"" + folder + "/merged.pdf\": No space left on device") &&
                     !lines.first().contains(".part-"),
                 qPrintable(lines.first()));
    }

    // The name was taken while qpdf wrote: the merge goes to the next free name, the file that
    // appeared stays, and the caller learns where the output went.
    void mergeIntoATakenName() {
        const QString folder = freshFolder("merge-taken");
        const QString out = folder + "/merged.pdf";
        useFake("qpdf/qpdf", readsWithTheRealQpdf() +
                                 QString("for a; do last=$a; done; printf other > '%1'; cp '%2' \"$last\"").arg(out, one));
        QString written;
        QVERIFY(mergePdf({{three, {1}}}, out, &written));
        QCOMPARE(written, folder + "/merged - 1.pdf");
        QCOMPARE(readAll(out), QByteArray("other"));
        QCOMPARE(readAll(written), readAll(one));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
        releaseFileName(written);
    }

    void mergeArguments() {
        const QString argsFile = dir.filePath("qpdf-args.txt");
        // The page counts that prove the merge whole: 4 pages in all.pdf, 2 + 3 + 4 in the output.
        useFake("qpdf/qpdf", QString("if [ \"$1\" = --show-npages ]; then [ \"$2\" = /in/all.pdf ] && echo 4 || echo 9; exit 0; fi\n"
                                     "for a; do printf '%s\\n' \"$a\"; out=$a; done > '%1'; cp '%2' \"$out\"")
                                 .arg(argsFile, one));
        QVERIFY(mergePdf({{"/in/src1.pdf", {1, 3}}, {"/in/src 2.pdf", {3, 5, 11}}, {"/in/all.pdf", {}}},
                         dir.filePath("merge.pdf")));
        QStringList args = QString::fromUtf8(readAll(argsFile)).split('\n', Qt::SkipEmptyParts);
        // qpdf writes a temporary name beside the output, which then takes the output's name.
        const QRegularExpression temporary("^" + QRegularExpression::escape(dir.path()) + "/\\.merge\\.part-[0-9]+-[0-9a-f]{16}\\.pdf$");
        QVERIFY2(temporary.match(args.takeLast()).hasMatch(), qPrintable(args.join(' ')));
        QCOMPARE(args, QStringList({"--empty", "--pages", "/in/src1.pdf", "1,3", "/in/src 2.pdf", "3,5,11", "/in/all.pdf",
                                    "1-z", "--"}));
        QCOMPARE(readAll(dir.filePath("merge.pdf")), readAll(one));
    }

    // ---- page export -------------------------------------------------------------------------

    void exportsPagesWithProgress_data() {
        QTest::addColumn<QString>("first");  // "" for no bound
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("all pages") << "1" << "3" << "png" << QStringList{"out-1.png", "out-2.png", "out-3.png"}
                                   << QList<int>{33, 66, 100};
        QTest::newRow("a range") << "2" << "3" << "jpeg" << QStringList{"out-2.jpg", "out-3.jpg"} << QList<int>{50, 100};
        // Without bounds both count as 1, so every page adds a whole hundred.
        QTest::newRow("no bounds") << "" << "" << "png" << QStringList{"out-1.png", "out-2.png", "out-3.png"}
                                   << QList<int>{100, 200, 300};
    }

    void exportsPagesWithProgress() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, ext);
        QFETCH(QStringList, files);
        QFETCH(QList<int>, progress);
        const QString folder = freshFolder("pages");
        Options option{{"prefix", "out"}};
        option["outExt"] = ext;
        option["resolution"] = "10";
        if (!first.isEmpty()) option["first"] = first;
        if (!last.isEmpty()) option["last"] = last;
        QList<int> reported;
        QVERIFY(pdf2Image(three, folder, option, [&](int percent) { reported << percent; }));
        QCOMPARE(reported, progress);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        const QImage page(folder + "/" + files.last());
        QVERIFY(pdfFixtures::near(page.pixelColor(page.width() / 2, page.height() / 2), threeColours[2]));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "INFO - Convert pdf to image return code: "),
                 QStringList{"INFO - Convert pdf to image return code: 0"});
    }

    void percentageRule_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("lines");  // what the fake prints on its error stream
        QTest::addColumn<QList<int>>("progress");
        QTest::newRow("29 of 100") << "1" << "100" << "29 100 /o/out-029.png" << QList<int>{28};
        QTest::newRow("29 of 50") << "1" << "50" << "29 50 /o/out-29.png" << QList<int>{57};
        QTest::newRow("1 and 3 of 3") << "1" << "3" << "1 3 a\\n3 3 c" << QList<int>{33, 100};
        QTest::newRow("7 of 5 to 10, a warning skipped")
            << "5" << "10" << "Syntax Warning: 12 bad\\n7 10 x\\n   \\nx7 10 y\\n7 10 again" << QList<int>{50, 50};
        QTest::newRow("an undecodable warning is skipped, not fatal")
            << "1" << "2" << "Syntax Error (12): bad \\377\\376 name\n1 2 a\n2 2 b" << QList<int>{50, 100};
        QTest::newRow("CR and CR LF end lines") << "1" << "4" << "1 4 a\\r2 4 b\\r\\n3 4 c" << QList<int>{25, 50, 75};
    }

    void percentageRule() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, lines);
        QFETCH(QList<int>, progress);
        useFake("poppler/pdftoppm", QString("printf '%1\\n' >&2; ").arg(lines) + writesThePagesAskedFor());
        Options option{{"prefix", "out"}};
        option["first"] = first;
        option["last"] = last;
        QList<int> reported;
        QVERIFY(pdf2Image(three, freshFolder("rule"), option, [&](int percent) { reported << percent; }));
        QCOMPARE(reported, progress);
    }

    void everyLineIsReadAfterTheProgramEnds() {
        // All lines reach the pipe at once and the program is gone before the first is read.
        useFake("poppler/pdftoppm",
                "i=1; while [ $i -le 400 ]; do echo \"$i 400 f$i\"; i=$((i+1)); done >&2; " + writesThePagesAskedFor());
        Options option{{"prefix", "out"}};
        option["first"] = "1";
        option["last"] = "400";
        QList<int> reported;
        QVERIFY(pdf2Image(three, freshFolder("burst"), option, [&](int percent) { reported << percent; }));
        QCOMPARE(reported.size(), 400);
        QCOMPARE(reported.last(), 100);
        // Without a callback the lines are read and dropped.
        QVERIFY(pdf2Image(three, freshFolder("burst"), option));
    }

    void exportArguments() {
        const QString argsFile = dir.filePath("pdftoppm-args.txt");
        useFake("poppler/pdftoppm",
                QString("for a; do printf '%s\\n' \"$a\"; done > '%1'; ").arg(argsFile) + writesThePagesAskedFor());
        const QString folder = freshFolder("args");
        Options option{{"prefix", "out"}};
        option["outExt"] = "png";
        option["first"] = "5";
        option["last"] = "10";
        option["resolution"] = "150";
        QVERIFY(pdf2Image("in.pdf", folder, option));
        // The pages go to a temporary root of their own, beside the prefix.
        QStringList args = QString::fromUtf8(readAll(argsFile)).split('\n', Qt::SkipEmptyParts);
        const QRegularExpression root("^" + QRegularExpression::escape(folder) + "/\\.out\\.part-[0-9]+-[0-9a-f]{16}$");
        QVERIFY2(root.match(args.takeLast()).hasMatch(), qPrintable(args.join(' ')));
        QCOMPARE(args, QStringList({"-png", "-f", "5", "-l", "10", "-r", "150", "-progress",
                                    QDir::current().absoluteFilePath("in.pdf")}));
        QVERIFY(pdf2Image("in.pdf", folder, Options{{"prefix", "out"}}));
        args = QString::fromUtf8(readAll(argsFile)).split('\n', Qt::SkipEmptyParts);
        QVERIFY(root.match(args.takeLast()).hasMatch());
        QCOMPARE(args, QStringList({"-progress", QDir::current().absoluteFilePath("in.pdf")}));
    }

    void malformedOptionsReachTheCaller_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("empty first") << "" << "3" << "png" << "out";
        QTest::newRow("letters in last") << "1" << "three" << "png" << "out";
        QTest::newRow("fraction") << "1.5" << "3" << "png" << "out";
        QTest::newRow("an option for a format") << "1" << "3" << "singlefile" << "out";
        QTest::newRow("prefix with a path") << "1" << "3" << "png" << "../out";
        QTest::newRow("empty prefix") << "1" << "3" << "png" << "";
    }

    void malformedOptionsReachTheCaller() {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, ext);
        QFETCH(QString, prefix);
        const QString marker = dir.filePath("export-started");
        useFake("poppler/pdftoppm", QString("touch '%1'").arg(marker));
        Options option{{"prefix", prefix}};
        option["first"] = first;
        option["last"] = last;
        option["outExt"] = ext;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pdf2Image(three, freshFolder("bad"), option));
        QVERIFY(!QFile::exists(marker));
    }

    void missingPrefixReachesTheCaller() {
        const QString marker = dir.filePath("export-started");
        useFake("poppler/pdftoppm", QString("touch '%1'").arg(marker));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pdf2Image(three, freshFolder("bad"), Options{{"first", "1"}}));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pdf2Image(three, freshFolder("bad"), Options()));
        QVERIFY(!QFile::exists(marker));
    }

    void exportFailures_data() {
        QTest::addColumn<QString>("body");  // "" for the real pdftoppm on a missing file
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("returnCode");  // "" when none is logged
        QTest::addColumn<int>("errorLines");
        QTest::newRow("input missing") << "" << "1" << "1" << "1" << 1;
        QTest::newRow("reversed range") << "" << "3" << "2" << "99" << 1;
        QTest::newRow("failure status after an empty page")
            << "for a; do root=$a; done; : > \"$root-1.png\"; echo 'Could not write image' >&2; exit 1" << "1"
            << "1" << "1" << 1;
        QTest::newRow("empty range with a page line") << "echo '3 2 f' >&2" << "3" << "2" << "" << 1;
        QTest::newRow("program missing") << "missing" << "1" << "1" << "" << 1;
        QTest::newRow("crash") << "kill -SEGV $$" << "1" << "1" << "" << 1;
    }

    void exportFailures() {
        QFETCH(QString, body);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, returnCode);
        QFETCH(int, errorLines);
        if (body == "missing") setPluginsRoot(dir.filePath("no-plugins"));
        else if (!body.isEmpty()) useFake("poppler/pdftoppm", body);
        Options option{{"prefix", "out"}};
        option["first"] = first;
        option["last"] = last;
        const QString input = body.isEmpty() && returnCode == "1" ? dir.filePath("absent.pdf") : three;
        const QString folder = freshFolder("failures");
        QVERIFY(!pdf2Image(input, folder, option, [](int) {}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());  // not even an empty page
        const QStringList log = takeLogCapture();
        QCOMPARE(testSupport::linesStartingWith(log, "INFO - Convert pdf to image return code: "),
                 returnCode.isEmpty() ? QStringList() : QStringList{"INFO - Convert pdf to image return code: " + returnCode});
        QCOMPARE(testSupport::linesStartingWith(log, "ERROR - Convert PDF to image: ").size(), errorLines);
    }

    // pdftoppm renders 20000 dpi as 1 x 1 pages and calls it success, and fails a negative one only
    // after it started writing: such resolutions are refused before a page is rendered.
    void unrenderableResolutionIsRefused_data() {
        QTest::addColumn<QString>("resolution");
        QTest::newRow("20000 dpi") << "20000";
        QTest::newRow("negative") << "-5";
        QTest::newRow("zero") << "0";
        QTest::newRow("not a number") << "150dpi";
        QTest::newRow("empty") << "";
    }
    void unrenderableResolutionIsRefused() {
        QFETCH(QString, resolution);
        const QString folder = freshFolder("resolution");
        Options option{{"prefix", "out"}};
        option["resolution"] = resolution;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, pdf2Image(three, folder, option));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        // A fraction and a high but renderable one are fine.
        option["resolution"] = "7.5";
        QVERIFY(pdf2Image(three, folder, option));
    }

    void pagesNeverReplaceFiles() {
        const QString folder = freshFolder("taken-pages");
        writeAll(folder + "/out-2.png", "mine");
        Options option{{"prefix", "out"}};
        option["outExt"] = "png";
        option["resolution"] = "10";
        option["first"] = "1";
        option["last"] = "3";
        QVERIFY(pdf2Image(three, folder, option));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"out-1.png", "out-2 - 1.png", "out-2.png", "out-3.png"}));
        QCOMPARE(readAll(folder + "/out-2.png"), QByteArray("mine"));
        const QImage page(folder + "/out-2 - 1.png");
        QVERIFY(pdfFixtures::near(page.pixelColor(page.width() / 2, page.height() / 2), threeColours[1]));
    }

    // On a full disk pdftoppm loses the last bytes of a PNG page (written when it closes the file)
    // and still exits with 0: the real pdftoppm under a file-size limit just below the page's size.
    void pageCutShortOnAFullDisk() {
        const Options option = firstPageAt600Dpi();
        losingTheEndOfThePage(option);
        const QString folder = freshFolder("page-cut");
        QVERIFY(!pdf2Image(three, folder, option));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert PDF to image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("\"" + three + "\"") && lines.first().contains("out-1.png\" is not whole"),
                 qPrintable(lines.first()));
        QVERIFY2(!lines.first().contains(".part-"), qPrintable(lines.first()));
    }

    // A PDF that needs a password (encrypted with a user password; Poppler, given none, calls it
    // incorrect): reading its facts, its cover and exporting its pages each fail with a line that
    // names the PDF and says that it needs a password.
    void aPdfThatNeedsAPassword() {
        const QString locked = dir.filePath("locked.pdf");
        if (!QFileInfo::exists(locked))
            QCOMPARE(QProcess::execute(realRoot() + "/qpdf/qpdf", {"--encrypt", "secret", "owner", "256", "--", three, locked}), 0);
        setPluginsRoot(realRoot());
        takeLogCapture();
        pdfMeta(locked);
        getPDFCover(locked, freshFolder("locked-cover") + "/cover.jpg");
        const QString folder = freshFolder("locked-pages");
        QVERIFY(!pdf2Image(locked, folder, Options{{"prefix", "out"}, {"first", "1"}, {"last", "3"}}));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        const QStringList lines = takeLogCapture().filter("ERROR - ");
        QCOMPARE(lines.size(), 3);
        for (const QString& line : lines)
            QVERIFY2(line.contains("\"" + locked + "\" needs a password") && !line.contains(".part-"), qPrintable(line));
    }

    // The pages of an output folder are written under its hidden name (writeOutputFolder): a
    // failed export's line names the PDF and the page by its own name, never the hidden folder.
    void exportLinesNeverNameTheHiddenFolder() {
        const Options option = firstPageAt600Dpi();
        setPluginsRoot(realRoot());
        losingTheEndOfThePage(option);
        const QString output = freshFolder("hidden-output");
        takeLogCapture();
        const WrittenOutput written = writeOutputFolder(output, "three", [&](const QString& folder) {
            return pdf2Image(three, folder, option);
        });
        QVERIFY(!written);
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert PDF to image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("\"" + three + "\"") && lines.first().contains("\"out-1.png\" is not whole") &&
                     !lines.first().contains(".part-") && !lines.first().contains(".three"),
                 qPrintable(lines.first()));
    }

    // pdftoppm may end with status 0 having written none of the pages asked for, or only some of
    // them (the real one stops at the PDF's end without a word): the export fails with the count,
    // and its output folder never takes its name.
    void anExportOfTooFewPagesFails_data() {
        QTest::addColumn<QString>("body");  // the fake pdftoppm; "" for the real one
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");  // "" for none
        QTest::addColumn<QString>("reason");
        QTest::newRow("no page, not a word") << "exit 0" << "1" << "3" << "pdftoppm wrote no page (pages 1 to 3 were asked for)";
        QTest::newRow("no page, each reported")
            << "for a; do root=$a; done; for i in 1 2 3; do echo \"$i 3 $root-$i.png\" >&2; done; exit 0" << "1" << "3"
            << "pdftoppm wrote no page (pages 1 to 3 were asked for)";
        QTest::newRow("no page of one") << "exit 0" << "2" << "2" << "pdftoppm wrote no page (page 2 was asked for)";
        QTest::newRow("no page, no last page asked") << "exit 0" << "1" << "" << "pdftoppm wrote no page";
        QTest::newRow("3 of 40: the PDF ends first") << "" << "1" << "40" << "pdftoppm wrote 3 of the 40 pages asked for (pages 1 to 40)";
    }
    void anExportOfTooFewPagesFails() {
        QFETCH(QString, body);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, reason);
        if (!body.isEmpty()) useFake("poppler/pdftoppm", body);
        Options option{{"prefix", "out"}, {"outExt", "png"}, {"first", first}};
        if (!last.isEmpty()) option["last"] = last;
        const QString output = freshFolder("too-few-pages");
        takeLogCapture();
        const WrittenOutput written =
            writeOutputFolder(output, "three", [&](const QString& folder) { return pdf2Image(three, folder, option); });
        QVERIFY(!written);
        QCOMPARE(written.reason(), "Convert PDF to image: \"" + three + "\": " + reason);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert PDF to image: ").size(), 1);
        QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // An export killed halfway (its process gone, SIGKILL) leaves nothing under the folder's name
    // and no page anywhere for good: its folder is hidden until the export ends, and the next
    // export removes it and takes the name.
    void aKilledExportLeavesNothing() {
        const QString output = freshFolder("killed-export");
        const QString marker = dir.filePath("killed-export-reported");
        QFile::remove(marker);
        QProcess exporter;
        exporter.start(QCoreApplication::applicationFilePath(), {EXPORT_MODE, three, output, marker});
        QVERIFY(exporter.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 30000);
        const qint64 killed = exporter.processId();
        exporter.kill();
        QVERIFY(exporter.waitForFinished(5000));
        QStringList left = QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 1);
        QVERIFY2(left[0].startsWith(".three.part-" + QString::number(killed) + "-"), qPrintable(left[0]));

        Options option{{"prefix", "out"}};
        option["outExt"] = "png";
        option["resolution"] = "30";
        option["first"] = "1";
        option["last"] = "3";
        const auto written = writeOutputFolder(output, "three", [&](const QString& folder) {
            return pdf2Image(three, folder, option);
        });
        QCOMPARE(written.path(), std::optional<QString>(output + "/three"));
        QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"three"});
        QCOMPARE(QDir(output + "/three").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({"out-1.png", "out-2.png", "out-3.png"}));
    }

    // An export into an output folder on a device that fills after a few pages (a small file
    // system of its own) fails with the system's reason and leaves nothing there: no folder
    // under the PDF's name with the pages that fitted, no hidden one.
    // Pages of one colour, each a page of the device, fill it at the fourth; a page of noise, larger
    // than the device, makes pdftoppm crash on it. Either way the device's refusal is the reason.
    void anExportOntoAFullDeviceLeavesNothing_data() {
        QTest::addColumn<bool>("noise");
        QTest::newRow("pages of one colour") << false;
        QTest::newRow("pages of noise") << true;
    }
    void anExportOntoAFullDeviceLeavesNothing() {
        QFETCH(bool, noise);
        const QString forty = dir.filePath(noise ? "noisy.pdf" : "forty.pdf");
        if (noise) {
            pdfFixtures::writeNoisyPdf(forty, 3);
        } else {
            QList<QColor> colours;
            for (int i = 0; i < 40; ++i) colours << QColor::fromHsv(i * 9, 255, 200);
            pdfFixtures::writePdf(forty, colours);
        }
        const Options option{{"prefix", "out"}, {"outExt", "png"}, {"resolution", "200"}, {"first", "1"}, {"last", noise ? "3" : "40"}};
        if (!noise) {
            const QString scratch = freshFolder("full-export-whole");
            QVERIFY(writeOutputFolder(scratch, "forty", [&](const QString& folder) { return pdf2Image(forty, folder, option); }));
            QCOMPARE(QDir(scratch + "/forty").entryList(QDir::Files).size(), 40);
            const qint64 pageSize = QFileInfo(scratch + "/forty/out-01.png").size();
            QVERIFY2(pageSize > 0 && pageSize < 4096, qPrintable(QString::number(pageSize)));  // a page of the device each
        }
        const QString mount = dir.filePath(noise ? "export-full-noise" : "export-full");
        const testSupport::MountedFolder device = testSupport::MountedFolder::small(mount, 1 << 20);
        REQUIRE_MOUNTED(device);
        const QString output = mount + "/out";
        QVERIFY(QDir().mkpath(output));
        if (!noise) QVERIFY(device.fillLeaving("filler", 3 * 4096));
        takeLogCapture();
        const WrittenOutput written =
            writeOutputFolder(output, "forty", [&](const QString& folder) { return pdf2Image(forty, folder, option); });
        QVERIFY(!written);
        QVERIFY2(written.reason().contains("No space left on device"), qPrintable(written.reason()));
        QCOMPARE(QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void exportCutOffKeepsOnlyFinishedPages_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("hang") << "hang";
        QTest::newRow("callback fails") << "callback";
    }

    void exportCutOffKeepsOnlyFinishedPages() {
        QFETCH(QString, how);
        const QString folder = freshFolder("cut-off");
        writeAll(folder + "/out-7.png", "from before");
        // Page 1 finished and reported; page 2 half written when the run ends.
        useFake("poppler/pdftoppm",
                QString("for a; do root=$a; done; cp '%1' \"$root-1.png\"; echo \"1 2 $root-1.png\" >&2;"
                        " head -c 20 '%1' > \"$root-2.png\"; exec sleep 1000000")
                    .arg(page));
        setTimeLimitCap(500);
        Options option{{"prefix", "out"}};
        option["first"] = "1";
        option["last"] = "2";
        // The fake never ends by itself: the run's end is the kill, at the limit or for the callback.
        const Outcome ok = pdf2Image(three, folder, option, [&](int) {
            if (how == "callback") {
                QTest::qWait(200);  // let the fake write the half page
                throw std::runtime_error("progress sink failed");
            }
        });
        QVERIFY(!ok);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), QStringList({"out-1.png", "out-7.png"}));
        QCOMPARE(readAll(folder + "/out-1.png"), readAll(page));
        const QStringList failures = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert PDF to image: ");
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].contains(how == "callback" ? "progress sink failed" : "killed after running past its limit of 0.5 s"),
                 qPrintable(failures[0]));
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == EXPORT_MODE)
        return exportAndWait(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    TestPdfs test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_pdfs.moc"
