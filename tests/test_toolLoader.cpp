// Adding files to a many-file tool, on real pictures: records in the given order, the dialog's
// percentages, the thumbnail cache by content hash, failures among good files, batches one after
// another, and Start waiting for the list to stop growing.
#include "modules/functions.h"
#include "modules/imaging/imageLibrary.h"
#include "support/testSupport.h"
#include "support/toolSupport.h"
#include "widgets/style.h"
#include "widgets/tools/fileLoader.h"
#include "widgets/wProgress.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace toolSupport;
using testSupport::filesIn;

namespace {
QStringList pathsOf(const FileItems& items) {
    QStringList paths;
    for (const FileItemPtr& record : items) paths << record->inPath();
    return paths;
}

// A FIFO named like a picture. Whoever opens it for reading waits for a writer; should a loader do
// so, the guard opens the writing end once the test has ended or after a minute, so a failing test
// fails rather than hangs.
class Fifo {
public:
    explicit Fifo(const QString& path) : path_(path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ok_ = ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
        guard_ = std::thread([this] {
            std::unique_lock locker(lock_);
            ended_.wait_for(locker, std::chrono::minutes(1), [this] { return over_; });
            const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
    }
    ~Fifo() {
        {
            std::lock_guard locker(lock_);
            over_ = true;
        }
        ended_.notify_all();
        guard_.join();
    }
    bool ok() const { return ok_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool ok_ = false;
    std::mutex lock_;
    std::condition_variable ended_;
    bool over_ = false;
    std::thread guard_;
};

// A regular file whose name holds a byte that is not UTF-8 (Latin-1 "é"), and the path the
// toolkit gives for it (the byte replaced), as a file dialog or a drop hands it over.
QString latin1NamedFile(const QString& folder) {
    QDir().mkpath(folder);
    const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.jpg";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, "x", 1);
        ::close(fd);
    }
    return QFile::decodeName(raw);
}

QList<double> percentages(const QSignalSpy& spy) {
    QList<double> values;
    for (const QVariantList& call : spy) values << call.at(1).toDouble();
    return values;
}
}  // namespace

class TestToolLoader : public QObject {
    Q_OBJECT
    std::unique_ptr<Environment> env;
    QStringList timing_;

    // The loaders' timing lines logged so far in this test.
    int timingLines() {
        timing_ += testSupport::linesStartingWith(takeLogCapture(), "INFO - Spend time to get image meta: ");
        return int(timing_.size());
    }

    QStringList pictures(int count, const QString& prefix = "p", const QString& ext = ".jpg") {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << writeImage(env->path(QString("in/%1%2%3").arg(prefix).arg(i).arg(ext)), QSize(400 + i, 300),
                                QColor(10 * i, 80, 160));
        return paths;
    }

private Q_SLOTS:
    void init() {
        env = std::make_unique<Environment>();
        timing_.clear();
    }
    void cleanup() { env.reset(); }

    // libvips sets the process's environment as it starts (g_setenv), which no other thread may
    // read meanwhile (libjpeg's getenv under Qt's reader): the loaders find it started, as the
    // program starts it before any thread, however many of them begin at once. The first test, so
    // that none before it has started the library.
    void theLoadersFindTheImageLibraryStarted() {
        auto tool = make<FakeList>();
        std::atomic<int> beforeTheStart{0};
        tool->metaScript = [&](FileItem&) {
            if (!vimage::initialised()) ++beforeTheStart;
        };
        addAndWait(*tool, pictures(6));
        QCOMPARE(tool->items.size(), 6);
        QCOMPARE(beforeTheStart.load(), 0);
    }

    // Nine files, loaded several at a time, still arrive in the given order with rising
    // percentages; each gets its size, hash, cover, cached thumbnail and fitted size.
    void recordsArriveInOrderWithTheirThumbnails() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(9);
        QSignalSpy added(tool.get(), &BaseView::signalAddFile);
        addAndWait(*tool, files);

        QCOMPARE(pathsOf(tool->items), files);
        QList<double> expected;
        for (int i = 1; i <= 9; ++i) expected << double(i) / 9 * 100;
        QCOMPARE(percentages(added), expected);
        QCOMPARE(percentages(added).last(), 100.0);
        QVERIFY(!tool->wProgress->isVisible());
        QCOMPARE(tool->wProgress->windowTitle(), files.last());

        const QStringList keys = tool->items.first()->keys();
        QCOMPARE(keys.mid(11), (QStringList{"resolution", "hash"}));
        for (int i = 0; i < files.size(); ++i) {
            const FileItemPtr record = tool->items[i];
            const QString hash = fileHash(files[i]);
            QCOMPARE(record->hash(), hash);
            QCOMPARE(record->size(), QFileInfo(files[i]).size());
            QCOMPARE(record->cover(), files[i]);  // the tool's getMeta pointed it at the file
            QCOMPARE(record->thumbnail(), QDir(env->thumbnails()).filePath(hash + ".thumbnail.jpg"));
            const QSize thumb = QImageReader(record->thumbnail()).size();
            QVERIFY(thumb.width() > 190 && thumb.width() <= 200 && thumb.height() <= 200);
            QCOMPARE(record->coverSize(), adjustSize(QSizeF(thumb), QSizeF(100, 55)));
            QCOMPARE(record->value("resolution").toSize(), QSize(400 + i, 300));
            QCOMPARE(record->displayTexts(), (QStringList{QFileInfo(files[i]).fileName(), QString::number(record->size())}));
            QCOMPARE(record->status(), ToolViewStatus::normal);
        }
        // Only finished thumbnails are left in the cache, no temporary names.
        QCOMPARE(filesIn(env->thumbnails()).size(), 9);

        QTRY_COMPARE(timingLines(), 1);  // logged after the last record
        const QStringList timing = timing_;
        QVERIFY(QRegularExpression(R"(^INFO - Spend time to get image meta: files\(9\), \d+\.\d+(e-\d+)?$)")
                    .match(timing.first()).hasMatch());
        QVERIFY(tool->hasItem);
        QVERIFY(tool->pageTool->btnStart->isEnabled());
    }

    // Among good files: a damaged picture (kept, with the cover picture at its own size), a file
    // that is gone and one whose facts cannot be read (both logged and skipped), and a folder,
    // which is no regular file (refused on its row, sharing no thumbnail).
    void failuresAmongGoodFiles() {
        auto tool = make<FakeList>();
        const QStringList good = pictures(3);
        const QString damaged = writeBytes(env->path("in/damaged.jpg"), "\xFF\xD8\xFF\xE0 not a picture at all");
        const QString gone = env->path("in/gone.jpg");
        const QString refused = writeImage(env->path("in/refused.png"), QSize(30, 30), Qt::red);
        const QString folder = env->path("in/folder.jpg");
        QDir().mkpath(folder);
        tool->metaScript = [&](FileItem& item) {
            if (item.inPath() == refused) throw std::runtime_error("facts unreadable");
        };
        QSignalSpy added(tool.get(), &BaseView::signalAddFile);
        addAndWait(*tool, {good[0], damaged, gone, good[1], refused, folder, good[2]});

        QCOMPARE(pathsOf(tool->items), (QStringList{good[0], damaged, good[1], folder, good[2]}));
        QCOMPARE(added.count(), 7);
        QCOMPARE(percentages(added).last(), 100.0);
        QVERIFY(!tool->wProgress->isVisible());

        const QSize coverPicture = QImageReader(Icons::cover()).size();
        QVERIFY(coverPicture.isValid());
        for (const FileItemPtr& record : {tool->items[1], tool->items[3]}) {
            QCOMPARE(record->thumbnail(), Icons::cover());
            QCOMPARE(record->coverSize(), adjustSize(QSizeF(coverPicture), QSizeF(100, 55)));
            QVERIFY(record->coverSize().width() > 0 && record->coverSize().height() > 0);
        }
        QCOMPARE(tool->items[3]->hash(), QString());
        QCOMPARE(tool->items[3]->status(), ToolViewStatus::failure);
        for (const QString& entry : filesIn(env->thumbnails())) QVERIFY2(!entry.startsWith("."), qPrintable(entry));

        QStringList errors = testSupport::linesStartingWith(takeLogCapture(), "ERROR - ERR - add file ");
        errors.sort();  // built on several threads at once
        QCOMPARE(errors, (QStringList{"ERROR - ERR - add file " + folder + ": not a regular file",
                                      "ERROR - ERR - add file " + gone + ": no such file",
                                      "ERROR - ERR - add file " + refused + ": facts unreadable"}));
    }

    // The loader logs its timing line before it reports its last file: once a batch is in, its
    // line is there, and nothing of it comes later. Many small batches, since the order of two
    // threads is what is checked.
    void timingLineComesBeforeTheEndOfTheBatch() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(2);
        takeLogCapture();
        for (int batch = 1; batch <= 150; ++batch) {
            addAndWait(*tool, files);
            QVERIFY(!tool->loading());
            QCOMPARE(timingLines(), batch);
            tool->clearUI();
        }
    }

    // What no tool can read is refused before anything opens it: a FIFO (whose reader would wait
    // for a writer for ever) and a name the toolkit could not carry. Each stays a row with its
    // failure mark and the reason, in the log too; Start works on the other files only and leaves
    // the refused rows as they are.
    void refusedFilesKeepARowWithTheReason() {
        auto tool = make<FakeList>();
        const QStringList good = pictures(2);
        Fifo fifo(env->path("in/pipe.jpg"));
        QVERIFY(fifo.ok());
        const QString latin1 = latin1NamedFile(env->path("in"));
        QVERIFY(!QFileInfo::exists(latin1));  // the name as the toolkit gives it names no file
        takeLogCapture();
        addAndWait(*tool, {good[0], fifo.path(), latin1, good[1]});

        QCOMPARE(pathsOf(tool->items), (QStringList{good[0], fifo.path(), latin1, good[1]}));
        QCOMPARE(statuses(tool->items), (QList<ToolViewStatus>{ToolViewStatus::normal, ToolViewStatus::failure,
                                                               ToolViewStatus::failure, ToolViewStatus::normal}));
        QCOMPARE(tool->items[1]->displayTexts(), (QStringList{"pipe.jpg", "Refused: not a regular file"}));
        QCOMPARE(tool->items[2]->displayTexts(),
                 (QStringList{QFileInfo(latin1).fileName(), "Refused: the file name is not valid UTF-8"}));
        QCOMPARE(tool->items[1]->reason(), QString("not a regular file"));  // told to screen readers
        for (const FileItemPtr& record : {tool->items[1], tool->items[2]}) {
            QCOMPARE(record->thumbnail(), Icons::cover());
            QVERIFY(record->coverSize().width() > 0);
        }
        QStringList errors = testSupport::linesStartingWith(takeLogCapture(), "ERROR - ");
        errors.sort();
        QCOMPARE(errors, (QStringList{"ERROR - ERR - add file " + latin1 + ": the file name is not valid UTF-8",
                                      "ERROR - ERR - add file " + fifo.path() + ": not a regular file"}));
        QVERIFY(!tool->wProgress->isVisible());
        QVERIFY(tool->pageTool->btnStart->isEnabled());

        QStringList treated;
        std::mutex lock;
        tool->script = [&](BaseTool::Job& job) {
            std::lock_guard locker(lock);
            treated << job.item->inPath();
            return Outcome();
        };
        QVERIFY(startAndWait(*tool));
        {
            std::lock_guard locker(lock);
            treated.sort();
            QCOMPARE(treated, good);
        }
        QCOMPARE(statuses(tool->items), (QList<ToolViewStatus>{ToolViewStatus::success, ToolViewStatus::failure,
                                                               ToolViewStatus::failure, ToolViewStatus::success}));

        // Only refused rows: Start says there is nothing it can work on.
        tool->clearUI();
        addAndWait(*tool, {fifo.path()});
        QVERIFY(!tool->startTask());
        QVERIFY(!tool->running);
        QCOMPARE(tool->pageTool->labRefusal->text(), QString("No file here can be worked on."));
    }

    // The icon grid and the one-file kind show no marks: a refused file is not taken, and the
    // reason shows above Start (and in the log).
    void refusedFilesWithoutRows() {
        Fifo fifo(env->path("in/pipe.png"));
        QVERIFY(fifo.ok());
        const QStringList good = pictures(1);
        auto grid = make<FakeIcon>();
        addAndWait(*grid, {fifo.path(), good[0]});
        QCOMPARE(pathsOf(grid->items), good);
        QVERIFY(grid->pageTool->labRefusal->isVisibleTo(grid->pageTool));
        QCOMPARE(grid->pageTool->labRefusal->text(), QString("Refused pipe.png: not a regular file"));
        QCOMPARE(grid->pageTool->labRefusal->accessibleName(), grid->pageTool->labRefusal->text());

        auto one = make<FakeOneFile>();
        addAndWait(*one, good);
        takeLogCapture();
        addAndWait(*one, {fifo.path()});
        QCOMPARE(one->item()->inPath(), good[0]);  // the file it had stays
        QCOMPARE(one->pageTool->labRefusal->text(), QString("Refused pipe.png: not a regular file"));
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - "),
                 QStringList{"ERROR - ERR - add file " + fifo.path() + ": not a regular file"});
        QVERIFY(!one->wProgress->isVisible());
        // The next start takes the reason away.
        QVERIFY(startAndWait(*one));
        QVERIFY(!one->pageTool->labRefusal->isVisibleTo(one->pageTool));
    }

    // A second add of the same content finds its thumbnail in the cache and does not make it again.
    void secondAddHitsTheCache() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(3);
        addAndWait(*tool, files);
        // A marker picture in place of the first thumbnail shows that it is read, not remade.
        const QString cached = tool->items[0]->thumbnail();
        writeImage(cached, QSize(7, 3), Qt::green);
        tool->clearUI();
        QVERIFY(tool->items.isEmpty());
        addAndWait(*tool, files);
        QCOMPARE(pathsOf(tool->items), files);
        QCOMPARE(tool->items[0]->thumbnail(), cached);
        QCOMPARE(tool->items[0]->coverSize(), QSize(7, 3));

        // Files with the same content and extension share the thumbnail; another tool reuses it.
        const QString copy = env->path("in/copy.jpg");
        QFile::copy(files[1], copy);
        auto grid = make<FakeIcon>();
        addAndWait(*grid, {copy});
        QCOMPARE(grid->items[0]->thumbnail(), tool->items[1]->thumbnail());
        QCOMPARE(grid->items[0]->coverSize(),
                 adjustSize(QSizeF(QImageReader(grid->items[0]->thumbnail()).size()), QSizeF(110, 124)));
    }

    // A cached thumbnail that cannot be read: the cover picture at its own size, never -1 x -1.
    void unreadableCachedThumbnail() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(1);
        const QString cached = QDir(env->thumbnails()).filePath(fileHash(files[0]) + ".thumbnail.jpg");
        writeBytes(cached, "garbage in the cache");
        addAndWait(*tool, files);
        QCOMPARE(tool->items[0]->thumbnail(), Icons::cover());
        QCOMPARE(tool->items[0]->coverSize(), adjustSize(QSizeF(QImageReader(Icons::cover()).size()), QSizeF(100, 55)));
    }

    // Listed paths are not taken again, paths given twice in one batch are; an add of nothing new
    // shows no dialog and leaves the status area as it is.
    void duplicatePaths() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(2);
        addAndWait(*tool, {files[0], files[0]});
        QCOMPARE(pathsOf(tool->items), (QStringList{files[0], files[0]}));
        QSignalSpy pages(tool.get(), &BaseTool::signalStatusAreaPage);
        QSignalSpy added(tool.get(), &BaseView::signalAddFile);
        tool->addFiles({files[0]});
        QVERIFY(pages.isEmpty());
        QVERIFY(added.isEmpty());
        QVERIFY(!tool->loading());
        addAndWait(*tool, {files[0], files[1]});
        QCOMPARE(pathsOf(tool->items), (QStringList{files[0], files[0], files[1]}));
        // A different spelling of a listed path is another path.
        addAndWait(*tool, {env->path("in/../in/p1.jpg")});
        QCOMPARE(tool->items.size(), 4);
    }

    // A second batch started while the first loads waits for it, without the paths still loading;
    // the rows come batch by batch, each batch's percentages rising to 100.
    void twoBatchesBackToBack() {
        auto tool = make<FakeList>();
        const QStringList first = pictures(6, "a");
        const QStringList second = pictures(3, "b");
        QSignalSpy added(tool.get(), &BaseView::signalAddFile);
        bool secondAsked = false;
        // While the dialog of the first batch runs, the second batch comes (as a drop would).
        QTimer::singleShot(0, tool.get(), [&] {
            secondAsked = true;
            QVERIFY(tool->loading());
            tool->addFiles({first[4], second[0], second[1], first[5], second[2]});
        });
        tool->addFiles(first);
        QVERIFY(secondAsked);
        QVERIFY(!tool->loading());
        QCOMPARE(pathsOf(tool->items), first + second);
        QList<double> expected;
        for (int i = 1; i <= 6; ++i) expected << double(i) / 6 * 100;
        for (int i = 1; i <= 3; ++i) expected << double(i) / 3 * 100;
        QCOMPARE(percentages(added), expected);
        QVERIFY(!tool->wProgress->isVisible());
        QTRY_COMPARE(timingLines(), 2);  // each loader logs after its last record
    }

    // Start pressed while files still load does nothing, then or once they are in; a Start
    // after that takes the whole list.
    void startWhileTheListGrowsDoesNothing() {
        auto tool = make<FakeList>();
        const QStringList files = pictures(5);
        QSignalSpy finished(tool.get(), &BaseTool::signalFinish);
        QStringList treated;
        std::mutex lock;
        tool->script = [&](BaseTool::Job& job) {
            std::lock_guard locker(lock);
            treated << job.item->inPath();
            return Outcome();
        };
        QTimer::singleShot(0, tool.get(), [&] {
            QVERIFY(!tool->pageTool->btnStart->isEnabled());
            QVERIFY(!tool->startTask());
        });
        tool->addFiles(files);
        QCoreApplication::processEvents();
        QVERIFY(!tool->running);
        QVERIFY(finished.isEmpty());
        QVERIFY(startAndWait(*tool));
        std::lock_guard locker(lock);
        treated.sort();
        QCOMPARE(treated, files);
    }

    // A template without a thumbnail: the loader makes none.
    void noThumbnailWhenTheTemplateAsksForNone() {
        auto tool = make<FakeListSingle>();
        addAndWait(*tool, pictures(1));
        QCOMPARE(tool->items[0]->thumbnail(), QString());
        QCOMPARE(tool->items[0]->coverSize(), QSize(0, 0));
        QVERIFY(filesIn(env->thumbnails()).isEmpty());
    }

    // The loader on its own: each record is handed over once, in order, whatever the threads.
    void loadFilesKeepsTheOrderOnManyThreads() {
        const QStringList files = pictures(12);
        LoadRecipe recipe;
        recipe.initItem = FakeList::descriptor.initItem;
        recipe.thumbnailFolder = env->thumbnails();
        recipe.makeThumbnail = true;
        recipe.coverBox = QSize(100, 55);
        recipe.getMeta = [](FileItem& item) {
            item.set("cover", item.inPath());
            return FileItem::Map();
        };
        QList<qsizetype> order;
        QStringList paths;
        loadFiles(files, recipe, 8, [&](qsizetype index, const FileItemPtr& record) {
            order << index;
            paths << record->inPath();
        });
        QList<qsizetype> expected;
        for (int i = 0; i < 12; ++i) expected << i;
        QCOMPARE(order, expected);
        QCOMPARE(paths, files);
        QVERIFY(LOADER_THREADS >= 1);
    }
};

QTEST_MAIN(TestToolLoader)
#include "test_toolLoader.moc"
