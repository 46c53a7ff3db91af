// Writing into place: the temporary name, the move that never replaces, the two ways of handling
// a name taken meanwhile, and image operations that fail halfway or meet a link at their name.
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputs/outputFile.h"
#include "support/coreSupport.h"
#include "support/imageFixtures.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <semaphore>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using coreSupport::readFile;
using coreSupport::writeFile;

namespace {
// Whether thread of this process is blocked in a wait for a lock or a condition (the futex call).
bool waitsInALock(pid_t thread) {
    QFile call(QString("/proc/self/task/%1/syscall").arg(thread));
    return call.open(QIODevice::ReadOnly) && call.readAll().split(' ').value(0) == QByteArray::number(SYS_futex);
}
}  // namespace

class TestOutputFile : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    imageFixtures::Files f;
    int counter = 0;

    QString folder(const QString& name) {
        const QString path = dir.filePath(QString("%1-%2").arg(name).arg(++counter));
        QDir().mkpath(path);
        return path;
    }
    static QStringList everything(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        initImageLibrary();
        QVERIFY(QDir().mkpath(dir.filePath("fixtures")));
        f = imageFixtures::make(dir.filePath("fixtures"));
    }
    void init() { startLogCapture(); }

    // The temporary name is hidden, beside the output, keeps the extension, and is never the name
    // a tool would choose, so one that a hard kill leaves behind is no output and takes no name.
    void temporaryName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        // The writer's id, then 64 random bits as sixteen hex digits.
        const QString marker = "\\.part-" + QString::number(QCoreApplication::applicationPid()) + "-[0-9a-f]{16}";
        QTest::newRow("plain") << "photo.png" << "^\\.photo" + marker + "\\.png$";
        QTest::newRow("no extension") << "notes" << "^\\.notes" + marker + "$";
        QTest::newRow("frame pattern and option") << "-x %d[1]*.gif" << "^\\.-x _d_1__" + marker + "\\.gif$";
        QTest::newRow("dots in the stem") << "my.holiday.photo.jpg" << "^\\.my_holiday_photo" + marker + "\\.jpg$";
        QTest::newRow("long name") << QString(250, 'a') + ".jpg" << "^\\.a{60}" + marker + "\\.jpg$";
    }
    void temporaryName() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        const QString here = folder("temp");
        const QString finalPath = here + "/" + name;
        const QString temp = temporaryPathBeside(finalPath);
        QCOMPARE(QFileInfo(temp).path(), here);
        QVERIFY2(QRegularExpression(pattern).match(QFileInfo(temp).fileName()).hasMatch(), qPrintable(temp));
        QVERIFY(temporaryPathBeside(finalPath) != temp);
        // A leftover temporary file takes no output name.
        writeFile(temp, "left by a kill");
        const QString claimed = claimUniqueFileName(finalPath);
        QCOMPARE(claimed, finalPath);
        releaseFileName(claimed);
    }

    void commitMovesIntoPlace() {
        const QString here = folder("commit");
        QString written;
        {
            OutputFile file(here + "/out.bin");
            writeFile(file.temp(), "content");
            QCOMPARE(everything(here), QStringList{QFileInfo(file.temp()).fileName()});
            written = file.commit();
        }
        QCOMPARE(written, here + "/out.bin");
        QCOMPARE(readFile(written), QByteArray("content"));
        QCOMPARE(everything(here), QStringList{"out.bin"});
    }

    // A writer that fails after it started: nothing under the final name, no temporary file, and
    // what was there before stays as it was.
    void failedWriteLeavesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("writer throws") << "throw";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("nothing written") << "none";
        QTest::newRow("a link written") << "link";
    }
    void failedWriteLeavesNothing() {
        QFETCH(QString, how);
        const QString here = folder("failed");
        writeFile(here + "/out.bin", "keep");
        try {
            OutputFile file(here + "/out.bin");
            writeFile(file.temp(), how == "empty" ? QByteArray() : QByteArray("half"));
            if (how == "none") QFile::remove(file.temp());
            if (how == "link") {
                QFile::remove(file.temp());
                QVERIFY(QFile::link(here + "/elsewhere", file.temp()));
            }
            if (how == "throw") throw std::runtime_error("writer failed");
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, file.commit());
        } catch (const std::runtime_error& error) {
            QCOMPARE(QString(error.what()), QString("writer failed"));
        }
        QCOMPARE(everything(here), QStringList{"out.bin"});
        QCOMPARE(readFile(here + "/out.bin"), QByteArray("keep"));
    }

    // Once the end has begun no write starts: what the end removes on its way out stays removed,
    // with no hidden file made after it.
    void noWriteStartsOnceTheEndHasBegun() {
        const QString here = folder("ending");
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        OutputFile file(here + "/out.bin");
        beginEnding();
        bool wrote = false;
        QVERIFY_THROWS_EXCEPTION(ProgramEnding, file.write([&](const QString& temp) {
            wrote = true;
            writeFile(temp, "half");
        }));
        QVERIFY(!wrote);
        QCOMPARE(everything(here), QStringList());
    }

    // The end's sweep of this process's temporary files and folders is the last word on them: a
    // writer already past its look at the end (inside write, decoding) makes nothing after it.
    void nothingTemporaryIsMadeAfterTheEndsSweep_data() {
        QTest::addColumn<bool>("folderMade");
        QTest::newRow("a file") << false;
        QTest::newRow("a temporary folder") << true;
    }
    void nothingTemporaryIsMadeAfterTheEndsSweep() {
        QFETCH(bool, folderMade);
        const QString here = folder("after-sweep"), tmp = folder("after-sweep-tmp");
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const auto restore = qScopeGuard([&] {
            resetEndingForTests();
            qputenv("TMPDIR", saved);
            if (saved.isEmpty()) qunsetenv("TMPDIR");
        });
        sweepLeftoversOnce(here);
        OutputFile file(here + "/out.webp");
        file.write([&](const QString& temp) {
            beginEnding();
            removeThisProcessLeftovers();
            if (folderMade) QVERIFY_THROWS_EXCEPTION(ProgramEnding, TemporaryFolder("svg"));
            else QVERIFY_THROWS_EXCEPTION(ProgramEnding, FileWriter{temp});
            QCOMPARE(everything(here), QStringList());
            QCOMPARE(everything(tmp), QStringList());
        });
    }

    // A name being made when the end's sweep begins is there before the sweep looks, and goes with
    // the rest: the sweep, once it has begun the end, waits in the lock that the name's maker
    // holds (however slow the machine, it is seen waiting there, never merely not yet done), and
    // what the maker writes meanwhile goes too.
    void theEndsSweepWaitsForANameBeingMade() {
        const QString here = folder("while-sweeping");
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        sweepLeftoversOnce(here);
        const QString temp = temporaryPathBeside(here + "/out.webp");
        std::binary_semaphore making{0}, goOn{0};
        std::thread maker([&] {
            makeTemporaryName([&] {
                making.release();
                goOn.acquire();
                writeFile(temp, "half");
            });
        });
        making.acquire();
        std::atomic<pid_t> sweeping{0};
        std::atomic<bool> swept = false;
        std::thread sweeper([&] {
            sweeping = ::gettid();
            removeThisProcessLeftovers();
            swept = true;
        });
        // Also when a check below fails: the maker goes on, and both end.
        const auto letBothEnd = [&] {
            if (!maker.joinable()) return;
            goOn.release();
            maker.join();
            sweeper.join();
        };
        const auto ended = qScopeGuard(letBothEnd);
        QTRY_VERIFY_WITH_TIMEOUT(swept || (ending() && sweeping != 0 && waitsInALock(sweeping)), 60000);
        QVERIFY2(!swept, "the sweep did not wait for the name being made");
        letBothEnd();
        QCOMPARE(everything(here), QStringList());
    }

    // Another process took the name while this one wrote: the next free name, or for a cache
    // file the one that is there.
    void nameTakenMeanwhile_data() {
        QTest::addColumn<bool>("cache");
        QTest::newRow("output: next free name") << false;
        QTest::newRow("cache file: kept") << true;
    }
    void nameTakenMeanwhile() {
        QFETCH(bool, cache);
        const QString here = folder("taken");
        const QString target = here + "/out.png";
        OutputFile file(target, cache ? WhenTaken::KeepExisting : WhenTaken::NextFreeName);
        writeFile(file.temp(), "mine");
        writeFile(target, "theirs");
        const QString written = file.commit();
        QCOMPARE(readFile(target), QByteArray("theirs"));
        if (cache) {
            QCOMPARE(written, target);
            QCOMPARE(everything(here), QStringList{"out.png"});
        } else {
            QCOMPARE(written, here + "/out - 1.png");
            QCOMPARE(readFile(written), QByteArray("mine"));
            QCOMPARE(everything(here), QStringList({"out - 1.png", "out.png"}));
            // The name it took is held by the file alone: once the file goes, the name is free.
            QVERIFY(QFile::remove(written));
            const QString again = claimUniqueFileName(written);
            releaseFileName(again);
            QCOMPARE(again, written);
        }
    }

    // Writers racing for one name each end with a whole file of their own.
    void racingWritersNeverShareAName() {
        const QString here = folder("race");
        const QString target = here + "/out.bin";
        constexpr int WRITERS = 8;
        QStringList written(WRITERS);
        std::vector<std::thread> writers;
        for (int i = 0; i < WRITERS; ++i)
            writers.emplace_back([&, i] {
                OutputFile file(target);
                writeFile(file.temp(), QByteArray(100000, char('a' + i)));
                written[i] = file.commit();
            });
        for (std::thread& writer : writers) writer.join();
        QCOMPARE(QSet<QString>(written.begin(), written.end()).size(), WRITERS);
        for (int i = 0; i < WRITERS; ++i) {
            QCOMPARE(readFile(written[i]), QByteArray(100000, char('a' + i)));
            if (written[i] != target) releaseFileName(written[i]);
        }
        QCOMPARE(everything(here).size(), WRITERS);
    }

    // A link at the output name, even one that points nowhere, takes the name: nothing is written
    // through it into another folder.
    void linkAtTheOutputName() {
        const QString here = folder("link");
        const QString elsewhere = folder("elsewhere");
        QVERIFY(QFile::link(elsewhere + "/target.png", here + "/out.png"));
        QVERIFY(!nameIsFree(here + "/out.png"));
        QCOMPARE(genUniqueFileName(here + "/out.png"), here + "/out - 1.png");
        QString written;
        QVERIFY(convImage(f["jpeg"], here + "/out.png", &written));
        QCOMPARE(written, here + "/out - 1.png");
        QVERIFY(QFileInfo(here + "/out.png").isSymLink());
        QCOMPARE(everything(elsewhere), QStringList());
        QVERIFY(readFile(written).startsWith("\x89PNG"));
        releaseFileName(written);
    }

    // Image operations that fail once they started writing keep what was at the output path.
    void failedImageOperationKeepsTheOldFile_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("name");
        QTest::newRow("cmyk as png") << "jpegCmyk" << "out.png";
        QTest::newRow("truncated jpeg") << "jpegTruncated" << "out.webp";
    }
    void failedImageOperationKeepsTheOldFile() {
        QFETCH(QString, input);
        QFETCH(QString, name);
        const QString here = folder("keep");
        writeFile(here + "/" + name, "keep");
        QVERIFY(!convImage(f[input], here + "/" + name));
        QCOMPARE(everything(here), QStringList{name});
        QCOMPARE(readFile(here + "/" + name), QByteArray("keep"));
        QCOMPARE(takeLogCapture().filter("ERROR").size(), 1);
    }

    // What killed runs left in a folder goes; what a live process writes and what merely looks
    // like a leftover stay. "{ended}" is the id of a process that has ended, "{self}" this one's and
    // "{child}" that of a child that is still running.
    void sweepRemovesOnlyWhatEndedRunsLeft_data() {
        QTest::addColumn<QString>("name");     // a temporary name when it starts with "~": ~stem~writer~ending
        QTest::addColumn<QString>("kind");     // "file", "folder" or "link"
        QTest::addColumn<double>("daysOld");
        QTest::addColumn<bool>("removed");
        QTest::newRow("an ended process's output") << "~photo~{ended}~.png" << "file" << 0.0 << true;
        QTest::newRow("an ended process's folder") << "~book~{ended}~.htmlz" << "folder" << 0.0 << true;
        QTest::newRow("an ended process's page image") << "~out~{ended}~-07.png" << "file" << 0.0 << true;
        QTest::newRow("an ended process's export folder") << "~report~{ended}~" << "folder" << 0.0 << true;
        QTest::newRow("this process's export folder") << "~report~{self}~" << "folder" << 0.0 << false;
        QTest::newRow("an ended process's output without extension") << "~notes~{ended}~" << "file" << 0.0 << true;
        QTest::newRow("this process's output") << "~photo~{self}~.png" << "file" << 0.0 << false;
        QTest::newRow("a running child's output") << "~photo~{child}~.png" << "file" << 0.0 << false;
        QTest::newRow("a link of that form") << "~photo~{ended}~.png" << "link" << 0.0 << false;
        QTest::newRow("not hidden") << "photo.part-{ended}-0123456789abcdef.png" << "file" << 30.0 << false;
        QTest::newRow("a part number") << ".lecture.part-2.mp4" << "file" << 30.0 << false;
        QTest::newRow("numbers that are not the random part") << ".lecture.part-{ended}-2.mp4" << "file" << 30.0 << false;
        QTest::newRow("a dotted stem, which no temporary name has") << ".my.photo.part-{ended}-0123456789abcdef.png"
                                                                  << "file" << 30.0 << false;
        QTest::newRow("old form, untouched for three days") << ".photo.part-123456789abcdef.png" << "file" << 3.0 << true;
        QTest::newRow("old form folder, untouched for three days") << ".book.part-fedcba987654321.htmlz" << "folder" << 3.0
                                                                  << true;
        QTest::newRow("old form, written today") << ".photo.part-123456789abcdef.png" << "file" << 0.5 << false;
        QTest::newRow("old form, too few digits") << ".photo.part-1a2b.png" << "file" << 30.0 << false;
    }
    void sweepRemovesOnlyWhatEndedRunsLeft() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(double, daysOld);
        QFETCH(bool, removed);
        QProcess child;
        child.start("/bin/sleep", {"30"});
        QVERIFY(child.waitForStarted());
        auto withIds = [&](QString text) {
            return text.replace("{ended}", QString::number(coreSupport::endedProcessId()))
                .replace("{self}", QString::number(QCoreApplication::applicationPid()))
                .replace("{child}", QString::number(child.processId()));
        };
        name = withIds(name);
        if (name.startsWith('~')) {
            const QStringList parts = name.split('~');
            name = coreSupport::temporaryName(parts[1], parts[2].toLongLong(), parts[3]);
        }
        const QString here = folder("sweep");
        const QString outside = folder("outside") + "/mine.txt";
        writeFile(outside, "mine");
        const QString path = here + "/" + name;
        if (kind == "file") writeFile(path, "left");
        if (kind == "folder") {
            writeFile(path + "/inner/page.html", "left");
            QVERIFY(QFile::link(outside, path + "/link to mine"));  // removing the folder keeps what it points to
        }
        if (kind == "link") QVERIFY(QFile::link(outside, path));
        coreSupport::setModifiedDaysAgo(path, daysOld);
        writeFile(here + "/photo.png", "an output");
        sweepLeftovers(here);
        QCOMPARE(everything(here), removed ? QStringList{"photo.png"} : QStringList({name, "photo.png"}));
        QCOMPARE(readFile(outside), QByteArray("mine"));
        child.kill();
        child.waitForFinished();
    }

    // The system's temporary folder: the folders of ended processes go (TemporaryFolder names
    // them), and nothing else.
    void sweepOfTheTemporaryFolder() {
        const QString tmp = folder("tmp");
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const QString ended = QString::number(coreSupport::endedProcessId());
        {
            TemporaryFolder live("animation");  // this process's, in use
            QVERIFY(live.path().startsWith(tmp + "/pictexa-animation-"));
            writeFile(live.filePath("frame-1.png"), "frame");
            for (const QString& name : QStringList{"pictexa-apng-" + ended + "-Ab3dE9", "pictexa-apng-Qw12rT", "pictexa-apng-Zx98yU",
                                        "pictexa-notes", "other-apng-" + ended + "-Ab3dE9"})
                writeFile(tmp + "/" + name + "/frame-1.png", "frame");
            writeFile(tmp + "/pictexa-apng-" + ended + "-Fi1eXX", "a file, not a folder");
            coreSupport::setModifiedDaysAgo(tmp + "/pictexa-apng-Qw12rT", 3);  // the old form, long untouched
            const QString liveName = QFileInfo(live.path()).fileName();
            sweepTemporaryFolders();
            QCOMPARE(everything(tmp), QStringList({"other-apng-" + ended + "-Ab3dE9", liveName,
                                                   "pictexa-apng-" + ended + "-Fi1eXX", "pictexa-apng-Zx98yU",
                                                   "pictexa-notes"}));
            QCOMPARE(readFile(live.filePath("frame-1.png")), QByteArray("frame"));
        }
        // At start-up both the cache folder and the temporary folder, on a thread of their own.
        const QString cache = folder("cache");
        const QString leftover = coreSupport::temporaryName("0123abcd", ended.toLongLong(), ".jpg");
        writeFile(cache + "/" + leftover, "half a cover");
        writeFile(cache + "/0123abcd.jpg", "a cover");
        writeFile(tmp + "/pictexa-apng-" + ended + "-Ab3dE9/frame-1.png", "frame");
        backgroundThreads::sweepAtStartUp(cache);
        QTRY_COMPARE(backgroundThreads::running(), 0);
        QCOMPARE(everything(cache), QStringList{"0123abcd.jpg"});
        QVERIFY(!QFileInfo::exists(tmp + "/pictexa-apng-" + ended + "-Ab3dE9"));
        qputenv("TMPDIR", saved);
        if (saved.isEmpty()) qunsetenv("TMPDIR");
    }

    // libvips decodes a picture over its disc threshold (a large WebP) into a file of its own in the
    // system's temporary folder, "vips-<serial>-<random>.v", and removes it once the picture is
    // written, which an end during that decode never lets happen: the end removes those that this
    // process holds open, and no other (another process's, or one merely named so).
    void theEndRemovesTheLibrarysOpenFiles() {
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        const QString tmp = folder("library-tmp");
        const QByteArray saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const auto restore = qScopeGuard([&] {
            qputenv("TMPDIR", saved);
            if (saved.isEmpty()) qunsetenv("TMPDIR");
        });
        QFile open(tmp + "/vips-3-2709402539.v");
        QVERIFY(open.open(QIODevice::WriteOnly));
        QVERIFY(open.write("half a picture") > 0);
        QVERIFY(open.flush());
        writeFile(tmp + "/vips-4-1430863653.v", "another process's picture");
        QFile alike(tmp + "/vips-notes.v");
        QVERIFY(alike.open(QIODevice::WriteOnly));
        removeThisProcessLeftovers();
        QCOMPARE(everything(tmp), QStringList({"vips-4-1430863653.v", "vips-notes.v"}));
    }

    // A program that writes a folder commits it only when allowed.
    void foldersOnlyWhenAllowed() {
        const QString here = folder("folders");
        {
            OutputFile file(here + "/pages");
            QVERIFY(QDir().mkpath(file.temp() + "/inner"));
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, file.commit());
        }
        QCOMPARE(everything(here), QStringList());
        OutputFile file(here + "/pages");
        QVERIFY(QDir().mkpath(file.temp() + "/inner"));
        QCOMPARE(file.commit(true), here + "/pages");
        QVERIFY(QFileInfo(here + "/pages/inner").isDir());
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "test_outputFile.moc"
