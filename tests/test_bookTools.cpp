// The book converter end to end on an EPUB made once by the real calibre: the row's facts and
// cover, percentages up to 100, the MOBI read back by ebook-meta, the search, and a conversion that
// fails after printing percentages.
#include "modules/threads/backgroundThreads.h"
#include "modules/functions.h"
#include "modules/programs/process.h"
#include "support/convertSupport.h"
#include "support/imageToolSupport.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "widgets/converters/bookTools.h"
#include "widgets/style.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace toolSupport;
using namespace convertSupport;
using imageToolSupport::ImageEnvironment;
using mediaSupport::realPlugins;
using mediaSupport::runReal;
using mediaSupport::writeFake;

class TestBookTools : public QObject {
    Q_OBJECT
    QTemporaryDir sources;  // calibre is slow to start: the book is made once
    std::unique_ptr<ImageEnvironment> env;
    QString book;
    QString text;

    std::unique_ptr<BookConv> toolWith(const QStringList& files) {
        auto tool = make<BookConv>();
        addAndWait(*tool, files);
        return tool;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(sources.isValid());
        text = sources.filePath("small.txt");
        mediaSupport::writeBytes(text, "Hello world.\n\nA small book about nothing at all.\n");
        book = sources.filePath("small book.epub");
        const QString failure = runReal("book/ebook-convert", {text, book, "--title", "Quiet Days", "--authors",
                                                               "Ann Author", "--publisher", "Corvane Press"});
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void init() {
        env = std::make_unique<ImageEnvironment>("Libexa");
        setTimeLimitCap(0);
    }

    void cleanup() {
        env.reset();
        setTimeLimitCap(0);
        QTRY_COMPARE(backgroundThreads::running(), 0);
    }

    // The row shows title, author, publisher and size with the book's cover; the conversion
    // reports calibre's percentages as they come and the MOBI keeps the title.
    void bookConvertsToMobi() {
        auto tool = toolWith({book});
        const FileItemPtr record = tool->items[0];
        QCOMPARE(record->displayTexts(),
                 QStringList({"Quiet Days", "Ann Author", "Corvane Press", formatBytes(QFileInfo(book).size())}));
        QVERIFY(QFileInfo::exists(record->cover()));
        QVERIFY(record->thumbnail() != Icons::cover());

        ProgressLog log(*tool);
        QVERIFY(startAndWait(*tool));
        QCOMPARE(record->status(), ToolViewStatus::success);
        QCOMPARE(record->outPath(), QDir(env->outputFolder()).filePath("small book.mobi"));
        QCOMPARE(labelled(realPlugins() + "/book/ebook-meta", {record->outPath()}, "Title"), QString("Quiet Days"));
        // calibre's own steps (1, 34, 67 for this book: it prints no 100 before it ends).
        const QList<double> percentages = log.of(book);
        QVERIFY2(percentages.size() >= 2, qPrintable(QString("%1 reports").arg(percentages.size())));
        for (qsizetype i = 0; i < percentages.size(); ++i) {
            QVERIFY(percentages[i] >= 1 && percentages[i] <= 100);
            if (i > 0) QVERIFY(percentages[i] > percentages[i - 1]);
        }
        QCOMPARE(record->progress(), percentages.last());
    }

    // A book without a cover shows the generic one; a missing cover is no error.
    void bookWithoutACover() {
        takeLogCapture();
        auto tool = toolWith({text});
        const FileItemPtr record = tool->items[0];
        QVERIFY(!QFileInfo::exists(record->cover()));
        QCOMPARE(record->thumbnail(), Icons::cover());
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR"), QStringList());
    }

    void searchLooksAtTitleAndAuthor_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("title") << "QUIET" << false;
        QTest::newRow("author, blanks around") << " ann " << false;
        QTest::newRow("publisher is not searched") << "Corvane" << true;
    }
    void searchLooksAtTitleAndAuthor() {
        QFETCH(QString, text);
        QFETCH(bool, hidden);
        auto tool = toolWith({book});
        tool->search(text);
        QCOMPARE(tool->viewList->isRowHidden(0), hidden);
    }

    // Percentages first, then a failure: the row fails, its percentage stays what was printed
    // and nothing is left under the chosen name.
    void failureAfterPercentages() {
        auto tool = toolWith({book});
        writeFake(env->path("fake-plugins"), "book/ebook-convert",
                  "echo '10% Converting'\necho '40% Converting'\necho partial > \"$2\"\nexit 1");
        setPluginsRoot(env->path("fake-plugins"));
        QVERIFY(startAndWait(*tool));
        const FileItemPtr record = tool->items[0];
        QCOMPARE(record->status(), ToolViewStatus::failure);
        QCOMPARE(record->progress(), 40.0);
        QCOMPARE(record->outPath(), QDir(env->outputFolder()).filePath("small book.mobi"));
        QVERIFY(!QFileInfo::exists(record->outPath()));
    }
};

QTEST_MAIN(TestBookTools)
#include "test_bookTools.moc"
