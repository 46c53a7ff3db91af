// E-books through calibre: facts, cover and conversion with the real ebook-meta and ebook-convert,
// the label and percentage rules over fixed output, and failures shown with fake programs.
#include "modules/books.h"
#include "modules/functions.h"
#include "modules/programs/process.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace mediaSupport;

namespace {
// The order is not alphabetical, so comparing facts.keys() with this list also checks the order of
// the facts. The expected values in labelRules_data follow the same order.
const QStringList factKeys = {"title", "author", "publisher", "languages", "published", "identifiers", "comments"};
}  // namespace

// The fixtures are made once with the real programs and shared by the tests, which write their own
// results under other names in the same temporary folder. A test that needs a fake or a time cap
// sets it itself, after init has put the real programs back.
class TestBooks : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString fakeRoot;
    // The input of the conversions and readings below; a test that changed it would spoil the ones
    // after it.
    QString book;
    QString mobi;       // the book as calibre writes a MOBI, for fakes that write a conversion
    QString coverJpeg;  // its cover as ebook-meta writes it

    // Only builds the name: a test that writes into a subfolder has to make it first with mkpath.
    QString path(const QString& name) const { return dir.filePath(name); }

    // Puts a shell script in the place of one calibre program and points the plugins root at it.
    // The script gets the program's arguments: $1 is the book, $2 the output file or the
    // --get-cover option. The switch holds until init runs before the next test or data row.
    void useFake(const QString& program, const QString& body) {
        writeFake(fakeRoot, "book/" + program, body);
        setPluginsRoot(fakeRoot);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        fakeRoot = path("fake-plugins");
        setPluginsRoot(realPlugins());
        const QString source = path("small.txt");
        writeBytes(source, "Hello world.\n\nA small book about nothing at all.\n");
        book = path("small book.epub");
        // The colon inside the title lets readsFactsAndCover check with real output that only the
        // first colon of a line divides label from value.
        const QString failure =
            runReal("book/ebook-convert", {source, book, "--title", "Small: A Book", "--authors", "Ann Author"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        mobi = path("fixture.mobi");
        coverJpeg = path("fixture-cover.jpg");
        // Both runs take two arguments, so the second one tells them apart: the MOBI path means
        // ebook-convert, the --get-cover option means ebook-meta.
        for (const QStringList& args : {QStringList{book, mobi}, QStringList{book, "--get-cover=" + coverJpeg}}) {
            const QString failure = runReal(args.size() == 2 && args[1] == mobi ? "book/ebook-convert" : "book/ebook-meta", args);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    // Qt Test runs this before each test function and each data row, so a fake root or a cap of
    // 500 left by a test that stopped halfway does not reach the next one. The log capture starts
    // afresh too, which lets tests count its lines exactly.
    void init() {
        setPluginsRoot(realPlugins());
        setTimeLimitCap(0);
        startLogCapture();
    }

    // ---- Real programs --------------------------------------------------------------------------

    void readsFactsAndCover() {
        // A folder of its own, so the hiddenFiles check below sees just what this reading left.
        QDir().mkpath(path("covers"));
        const QString cover = path("covers/book.jpg");
        const BookFacts facts = getBookMeta(book, cover);
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(facts.value("title"), QString("Small: A Book"));
        QCOMPARE(facts.value("author"), QString("Ann Author"));
        QCOMPARE(facts.value("languages"), QString("eng"));
        // A JPEG opens with these three bytes; the length is given so that exactly they are
        // compared.
        QCOMPARE(head(cover, 3), QByteArray("\xFF\xD8\xFF", 3));
        QVERIFY2(hiddenFiles(path("covers")).isEmpty(), "a temporary picture was left behind");
        QVERIFY(takeLogCapture().isEmpty());
    }

    void convertsToMobiWithProgress() {
        const QString outPath = path("out/small.mobi");
        QDir().mkpath(path("out"));
        QList<int> values;
        const QThread* caller = QThread::currentThread();
        bool onCaller = true;
        QElapsedTimer clock;
        clock.start();
        // -1 stands for no report yet, because 0 is a possible elapsed time.
        qint64 firstReport = -1;
        const Outcome ok = convertBook(book, outPath, QString("record"), [&](const QString& key, int percent) {
            // When this comparison fails it leaves the lambda, not the test function, but the test
            // is still marked as failed.
            QCOMPARE(key, QString("record"));
            if (firstReport < 0) firstReport = clock.elapsed();
            // Once a report comes from another thread the flag stays false, whatever thread the
            // later ones use.
            onCaller = onCaller && QThread::currentThread() == caller;
            values << percent;
        });
        QVERIFY(ok);
        // A MOBI is a Palm database, whose header holds type and creator, four characters each,
        // from byte 60; 60 + 8 = 68 bytes are enough to see them.
        QCOMPARE(head(outPath, 68).mid(60, 8), QByteArray("BOOKMOBI"));
        QVERIFY(onCaller);
        QVERIFY(!values.isEmpty());
        for (int value : values) QVERIFY(value >= 0 && value <= 100);
        // Progress comes while calibre works, not all at once when it ends.
        QVERIFY2(clock.elapsed() - firstReport > 300, qPrintable(QString::number(clock.elapsed() - firstReport)));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // ---- Label rules (a fake ebook-meta prints a fixed text) ------------------------------------

    void labelRules_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("expected");  // the seven values in key order
        QTest::newRow("calibre's layout, colons after the first kept")
            << QByteArray("Title               : Small: A Book\n"
                          "Author(s)           : Ann Author [Author, Ann]\n"
                          "Publisher           : calibre\n"
                          "Languages           : eng, fra\n"
                          "Published           : 2020-01-02T00:00:00+00:00\n"
                          "Identifiers         : isbn:9780000000000, uuid:1234-abcd\n"
                          "Comments            : Short.\n")
            << QStringList{"Small: A Book", "Ann Author [Author, Ann]", "calibre", "eng, fra",
                           "2020-01-02T00:00:00+00:00", "isbn:9780000000000, uuid:1234-abcd", "Short."};
        // A label that is not printed gives an empty value under its key; the key itself is not
        // left out.
        QTest::newRow("no Comments line") << QByteArray("Title: T\nPublisher: P\n")
                                          << QStringList{"T", "", "P", "", "", "", ""};
        QTest::newRow("a label without a colon is passed over")
            << QByteArray("Title without colon\nTitle : Second\n") << QStringList{"Second", "", "", "", "", "", ""};
        QTest::newRow("case matters") << QByteArray("title : lower\nTITLE: upper\n")
                                      << QStringList{"", "", "", "", "", "", ""};
        // "Title sort" counts as a title line because it begins with the label, and being first it
        // wins: the result is "Sorted, The" and "Plain" is dropped.
        QTest::newRow("more words before the colon, first line wins")
            << QByteArray("Title sort   : Sorted, The\nTitle : Plain\n")
            << QStringList{"Sorted, The", "", "", "", "", "", ""};
        // The lone CR after P has to end the line, or "Comments :" would become part of the
        // publisher. A value of blanks alone comes out empty.
        QTest::newRow("CR LF and CR line ends, blanks and tabs trimmed")
            << QByteArray("Title :\t T \r\nPublisher : P\rComments :  \r\n")
            << QStringList{"T", "", "P", "", "", "", ""};
        // Each byte that cannot be decoded becomes one U+FFFD: \xE9 gives one, \xFF\xFE gives two,
        // and the publisher after them is still read.
        QTest::newRow("an odd byte spoils nothing else")
            << QByteArray("Title : Caf\xE9\nAuthor(s) : \xFF\xFE\nPublisher : P\n")
            << QStringList{QString("Caf") + QChar(0xFFFD), QString(QChar(0xFFFD)) + QChar(0xFFFD), "P", "", "", "", ""};
        QTest::newRow("nothing printed") << QByteArray() << QStringList{"", "", "", "", "", "", ""};
    }
    // The output goes through a file that the fake prints with cat, so odd bytes and line ends
    // arrive unchanged instead of passing through shell quoting.
    void labelRules() {
        QFETCH(QByteArray, output);
        QFETCH(QStringList, expected);
        writeBytes(path("meta.txt"), output);
        // Also shows the arguments: the book, then the cover option.
        useFake("ebook-meta", "[ \"$2\" = --get-cover= ] || exit 9\ncat '" + path("meta.txt") + "'");
        // Without a cover path the option is still passed, with nothing after its equals sign.
        // Were it different, the fake would exit with 9 before printing and the values would be
        // empty.
        const BookFacts facts = getBookMeta(book);
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(facts.values(), expected);
        QVERIFY(takeLogCapture().isEmpty());
    }

    // ---- Percentage and result rules (a fake ebook-convert prints lines) ------------------------

    void percentRules_data() {
        // The text ends up inside printf "..." in the script, so %% prints one percent sign and
        // \\n reaches printf as \n.
        QTest::addColumn<QString>("lines");  // printf format
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<QList<int>>("expected");
        QTest::addColumn<bool>("result");
        QTest::newRow("whole number") << "12%% Converting input to HTML...\\n" << 0 << true << QList<int>{12} << true;
        QTest::newRow("100") << "100%% Done\\n" << 0 << true << QList<int>{100} << true;
        QTest::newRow("decimals are cut") << "45.5%% Running transforms\\n" << 0 << true << QList<int>{45} << true;
        // The second number is too large for 64 bits, yet it has to be cut to 100 like 1234 and
        // not wrap round or be dropped.
        QTest::newRow("at most 100") << "1234%%\\n99999999999999999999%%\\n" << 0 << true << QList<int>{100, 100}
                                     << true;
        QTest::newRow("no percent sign") << "Converting 12 files\\n" << 0 << true << QList<int>{} << true;
        // The 2 of "v2" has no percent sign and the 60 comes second, so the first line reports 50.
        // The two lines of 40 show that neither a fall nor a repeat is filtered out.
        QTest::newRow("first number of a line, repeats and falls reported")
            << "v2 50%% then 60%%\\n40%%\\n40%%\\n" << 0 << true << QList<int>{50, 40, 40} << true;
        // CR LF counts as one line end, and the final "30%" is reported although no line end
        // follows it.
        QTest::newRow("CR ends a line") << "10%%\\r20%%\\r\\n30%%" << 0 << true << QList<int>{10, 20, 30} << true;
        // The quotes in this text close the format and open a second argument, giving printf
        // "%s%%\n" "$PYTHONUNBUFFERED". The fake therefore prints 1% only when the variable was
        // set to 1 for it.
        QTest::newRow("output is unbuffered") << "%s%%\\n\" \"$PYTHONUNBUFFERED" << 0 << true << QList<int>{1}
                                              << true;
        // Status 0 is not enough: without an output file the conversion fails, though the 50 was
        // already reported.
        QTest::newRow("no output file") << "50%%\\n" << 0 << false << QList<int>{50} << false;
        // Here the fake copies a whole MOBI and then exits with 1, so the status alone fails the
        // conversion and the file has to go.
        QTest::newRow("failing status after percentages")
            << "34%%\\n67%%\\n" << 1 << true << QList<int>{34, 67} << false;
    }
    void percentRules() {
        QFETCH(QString, lines);
        QFETCH(int, exitCode);
        QFETCH(bool, writes);
        QFETCH(QList<int>, expected);
        QFETCH(bool, result);
        const QString outPath = path("fake.mobi");
        // The rows share this path, so a file left by the row before could pass for the result of
        // this one.
        QFile::remove(outPath);
        // The three-argument arg() fills the markers in one pass, so percent signs inside the
        // row's text are not taken for markers.
        useFake("ebook-convert", QString("printf \"%1\"\n%2exit %3")
                                     .arg(lines, writes ? "cp '" + mobi + "' \"$2\"\n" : "", QString::number(exitCode)));
        QList<int> values;
        QCOMPARE(bool(convertBook(book, outPath, 0, [&](int, int percent) { values << percent; })), result);
        QCOMPARE(values, expected);
        QCOMPARE(QFileInfo::exists(outPath), result);  // a failed conversion leaves nothing
        QVERIFY(hiddenFiles(QFileInfo(outPath).path()).isEmpty());
        // A failure says why, in one line.
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert book that run command: ").size(),
                 result ? 0 : 1);
    }

    // ---- Failures -------------------------------------------------------------------------------

    void missingPrograms() {
        // No such folder is made, so neither program can start. The reader still returns all seven
        // keys with empty values, the conversion returns a failure, and each logs one line.
        setPluginsRoot(path("no-plugins"));
        const BookFacts facts = getBookMeta(book, path("missing.jpg"));
        QCOMPARE(facts.keys(), factKeys);
        QCOMPARE(facts.values(), QStringList(7, QString()));
        QStringList log = takeLogCapture();
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("ERROR - Run utility to get book meta: "));

        QVERIFY(!convertBook(book, path("missing.mobi"), 0, [](int, int) {}));
        // Taking the log empties it, so this counts the conversion's line alone.
        log = takeLogCapture();
        QCOMPARE(log.size(), 1);
        QVERIFY(log.first().startsWith("ERROR - Convert book that run command: "));
    }

    // The exec replaces the shell with sleep, so the kill hits the process that hangs and leaves
    // no child holding the output open. The part ${2#--get-cover=} strips the option's name and
    // leaves the path. Unlike after a crash, the title already printed is not returned.
    void hangingReaderIsKilledAtTheLimit() {
        // Prints a title and half a cover, then never ends.
        useFake("ebook-meta", "echo 'Title : Hung'\necho partial > \"${2#--get-cover=}\"\nexec sleep 30");
        setTimeLimitCap(500);
        QDir().mkpath(path("hang"));
        const QString cover = path("hang/cover.jpg");
        // Were the cap not kept, the fake would end by itself and give its title.
        QCOMPARE(getBookMeta(book, cover).values(), QStringList(7, QString()));
        QVERIFY(!QFileInfo::exists(cover));
        QVERIFY(hiddenFiles(path("hang")).isEmpty());
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Run utility to get book meta: ").size(), 1);
    }

    void hangingConversionIsKilledAtTheCap() {
        // The conversion has a limit of hours; the tests' cap brings it down.
        useFake("ebook-convert", "echo partial > \"$2\"\necho '10%'\nexec sleep 30");
        setTimeLimitCap(500);
        const QString outPath = path("hang.mobi");
        QList<int> values;
        QVERIFY(!convertBook(book, outPath, 0, [&](int, int percent) { values << percent; }));
        // A report made before the kill stays made; the failure does not take it back.
        QCOMPARE(values, QList<int>{10});
        QVERIFY(!QFileInfo::exists(outPath));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert book that run command: ").size(), 1);
    }

    // A MOBI that is not whole fails the conversion and leaves nothing, though calibre exited with
    // 0. A fake shows it: the real calibre reports the writes of its output that fail.
    void conversionThatIsNotWhole_data() {
        QTest::addColumn<QString>("body");  // {mobi}: the fixture MOBI, {size}: its size
        QTest::addColumn<QString>("reason");
        // With two bytes missing, each record still starts inside the file and only the last one
        // is damaged, so the error must name the end-of-file record. Half a file leaves records
        // beyond its end, which is the other reason.
        QTest::newRow("the end record cut") << "head -c $(({size} - 2)) '{mobi}' > \"$2\"" << "end-of-file record";
        QTest::newRow("half of it lost") << "head -c $(({size} / 2)) '{mobi}' > \"$2\"" << "outside the file";
    }
    void conversionThatIsNotWhole() {
        QFETCH(QString, body);
        QFETCH(QString, reason);
        // The shell does the sum: for a fixture of 1000 bytes, $((1000 - 2)) makes head copy 998.
        // QFETCH gave a local copy of the body, so replacing in it leaves the data row alone.
        useFake("ebook-convert", body.replace("{mobi}", mobi).replace("{size}", QString::number(QFileInfo(mobi).size())));
        QDir().mkpath(path("cut"));
        const QString outPath = path("cut/book.mobi");
        QVERIFY(!convertBook(book, outPath, 0, [](int, int) {}));
        QVERIFY(!QFileInfo::exists(outPath));
        QVERIFY(hiddenFiles(path("cut")).isEmpty());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert book that run command: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    // A cover cut short with status 0 is no cover: the facts are read, the picture goes and says why.
    void coverCutShortIsNoCover() {
        // The first half of a real JPEG still has a valid start, so a look at its opening bytes
        // would not show the cut.
        useFake("ebook-meta", QString("echo 'Title : Cut'\nhead -c %1 '%2' > \"${2#--get-cover=}\"")
                                  .arg(QFileInfo(coverJpeg).size() / 2)
                                  .arg(coverJpeg));
        QDir().mkpath(path("cut-cover"));
        const QString cover = path("cut-cover/cover.jpg");
        QCOMPARE(getBookMeta(book, cover).value("title"), QString("Cut"));
        QVERIFY(!QFileInfo::exists(cover));
        QVERIFY(hiddenFiles(path("cut-cover")).isEmpty());
        const QStringList lines = testSupport::linesStartingWith(takeLogCapture(), "ERROR - Save cover: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("is not whole"), qPrintable(lines.first()));
    }

    // With kill -SEGV $$ the shell ends itself by a signal. The title printed before that is kept,
    // but the picture may be unfinished, so it is neither stored as the cover nor left as a hidden
    // file.
    void crashedReaderKeepsItsFactsButNotItsCover() {
        useFake("ebook-meta", "echo 'Title : Crashed'\necho partial > \"${2#--get-cover=}\"\nkill -SEGV $$");
        QDir().mkpath(path("crash"));
        const QString cover = path("crash/cover.jpg");
        QCOMPARE(getBookMeta(book, cover).value("title"), QString("Crashed"));
        QVERIFY2(!QFileInfo::exists(cover), "the picture of a crashed run became the cover");
        QVERIFY(hiddenFiles(path("crash")).isEmpty());
    }

    // The file and the 50 % report come before the signal, so neither of them may make the
    // conversion count as done.
    void crashIsAFailedConversion() {
        useFake("ebook-convert", "echo partial > \"$2\"\necho '50%'\nkill -SEGV $$");
        const QString outPath = path("crash.mobi");
        QVERIFY(!convertBook(book, outPath, 0, [](int, int) {}));
        QVERIFY(!QFileInfo::exists(outPath));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Convert book that run command: ").size(), 1);
    }

    // After tr each random block keeps about 95,700 of its 100,000 bytes, more than the usual 64
    // KiB of a Linux pipe, so the fake would block if its output were read only after its end.
    void garbageOutputIsNoError() {
        // Random bytes without digits or "%" around real progress lines: only those count.
        useFake("ebook-convert", "head -c 100000 /dev/urandom | tr -d '0-9%'\necho\necho '25% Converting'\n"
                                 "head -c 100000 /dev/urandom | tr -d '0-9%'\necho\necho '75% Writing'\n"
                                 "cp '" + mobi + "' \"$2\"");
        QList<int> values;
        QVERIFY(convertBook(book, path("garbage.mobi"), 0, [&](int, int percent) { values << percent; }));
        QCOMPARE(values, QList<int>({25, 75}));
        QVERIFY(takeLogCapture().isEmpty());
    }

    void failingCallbackIsAFailedConversion() {
        // It never ends by itself: the conversion's end is its kill, not its own end.
        useFake("ebook-convert", "echo partial > \"$2\"\necho '10%'\nsleep 1000000\necho data > \"$2\"");
        const QString outPath = path("callback.mobi");
        // A default Outcome is a success, as in doneWhen, so the check after the try passes only
        // on a failure that convertBook returned.
        Outcome ok;
        try {
            ok = convertBook(book, outPath, 0, [](int, int) { throw std::runtime_error("record gone"); });
        } catch (...) {
            QFAIL("an error of the callback reached the caller");
        }
        QVERIFY(!ok);
        // The fake does not use exec, so its shell lives on with the book among its arguments and
        // can be found by it. The check is repeated because the process may take a moment to go.
        QTRY_VERIFY2_WITH_TIMEOUT(testSupport::processesNaming(book).isEmpty(), "the program outlived the conversion", 60000);
        QVERIFY(!QFileInfo::exists(outPath));
        // The exception's own text becomes the reason, and the whole log is compared, so a second
        // error line would fail the test.
        QCOMPARE(takeLogCapture(), QStringList{"ERROR - Convert book that run command: record gone"});
    }

    // init resets these only before a test, so what the last test set is undone here.
    void cleanupTestCase() {
        setPluginsRoot(QString());
        setTimeLimitCap(0);
    }
};

// Runs with a QCoreApplication, so no display is needed; a test added here must not create
// widgets.
QTEST_GUILESS_MAIN(TestBooks)
#include "test_books.moc"
