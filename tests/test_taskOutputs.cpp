// Naming and writing an output: free names, claimed across writers until the write is over, what
// the writer hears before and after, and output folders made, filled and removed again.
#include "modules/functions.h"
#include "modules/outputs/taskOutputs.h"
#include "support/coreSupport.h"
#include "support/testSupport.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// Writes a few bytes at outPath, as a back end would: into the folder that is there.
Outcome writeSomething(const QString& outPath, QString* writtenPath) {
    QFile file(outPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write("written") != 7)
        return Outcome::failure("cannot write " + outPath);
    *writtenPath = outPath;
    return {};
}

// Lets threads through once it has been reached `count` times.
class Meeting {
public:
    explicit Meeting(int count) : left_(count) {}
    void arrive() {
        std::unique_lock locker(lock_);
        if (--left_ <= 0) met_.notify_all();
        met_.wait(locker, [this] { return left_ <= 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable met_;
    int left_;
};
}  // namespace

class TestTaskOutputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { startLogCapture(); }

    // Writers at the same time get distinct free names, and a name claimed for a write is nobody
    // else's until that write is over.
    void writersAtTheSameTimeGetDistinctNames() {
        QTemporaryDir dir;
        coreSupport::writeFile(dir.filePath("a.png"), "there before");
        QStringList names(3), written(3);
        Meeting allNamed(4);  // the three writers and the test
        Meeting done(4);
        std::vector<std::thread> writers;
        for (int i = 0; i < 3; ++i)
            writers.emplace_back([&, i] {
                written[i] = writeOutputFile(dir.path(), "a.png", [&](const QString& outPath, QString* path) {
                                 names[i] = outPath;
                                 allNamed.arrive();
                                 done.arrive();
                                 return writeSomething(outPath, path);
                             }).path().value_or(QString());
            });
        allNamed.arrive();
        // Meanwhile: the three names are taken, though no file stands there yet.
        std::optional<QString> fourth = writeOutputFile(dir.path(), "a.png", writeSomething).path();
        done.arrive();
        for (std::thread& writer : writers) writer.join();
        QCOMPARE(QSet<QString>(names.begin(), names.end()),
                 (QSet<QString>{dir.filePath("a - 1.png"), dir.filePath("a - 2.png"), dir.filePath("a - 3.png")}));
        QCOMPARE(written, names);
        QCOMPARE(fourth, std::optional<QString>(dir.filePath("a - 4.png")));
        QCOMPARE(coreSupport::readFile(dir.filePath("a.png")), QByteArray("there before"));
    }

    // What the writer hears: the claimed path before the write, the written one after a success
    // (another free name when the claimed one was taken meanwhile), nothing more after a failure.
    // Either way the claim goes with the write, and a write that throws is a failure with a line.
    // A failure's reason is the write's own, or the line of the throw.
    void namedHearsThePathsAndTheClaimGoesWithTheWrite_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("heard");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("errorLines");
        QTest::addColumn<QString>("reason");  // "%1": the claimed path
        QTest::newRow("written") << "written" << QStringList{"b.png", "b.png"} << "b.png" << 0 << "";
        QTest::newRow("written under another name") << "moved" << QStringList{"b.png", "b - 7.png"} << "b - 7.png" << 0 << "";
        QTest::newRow("failed") << "failed" << QStringList{"b.png"} << "" << 0 << "Convert image: the disk is full";
        QTest::newRow("threw") << "threw" << QStringList{"b.png"} << "" << 1 << "Write %1: disk on fire";
    }
    void namedHearsThePathsAndTheClaimGoesWithTheWrite() {
        QFETCH(QString, outcome);
        QFETCH(QStringList, heard);
        QFETCH(QString, result);
        QFETCH(int, errorLines);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QStringList paths;
        const auto written = writeOutputFile(
            dir.path(), "b.png",
            [&](const QString& outPath, QString* writtenPath) {
                if (outcome == "threw") throw std::runtime_error("disk on fire");
                if (outcome == "failed") return Outcome::failure("Convert image: the disk is full");
                *writtenPath = outcome == "moved" ? dir.filePath("b - 7.png") : outPath;
                return Outcome();
            },
            [&](const QString& path) { paths << QFileInfo(path).fileName(); });
        QCOMPARE(paths, heard);
        QCOMPARE(written ? QFileInfo(*written.path()).fileName() : QString(), result);
        QCOMPARE(written.reason(), reason.contains("%1") ? reason.arg(dir.filePath("b.png")) : reason);
        QCOMPARE(testSupport::linesStartingWith(takeLogCapture(), "ERROR - Write " + dir.filePath("b.png") + ": disk on fire")
                     .size(),
                 errorLines);
        // Nothing stands at b.png and nobody claims it: free again.
        const QString free = claimUniqueFileName(dir.filePath("b.png"));
        QCOMPARE(free, dir.filePath("b.png"));
        releaseFileName(free);
    }

    // The first name this process claims in a folder removes what killed runs left there; what
    // this process writes stays. Files and folders alike.
    void firstClaimInAFolderRemovesLeftovers_data() {
        QTest::addColumn<bool>("folderOutput");
        QTest::newRow("a file") << false;
        QTest::newRow("a folder") << true;
    }
    void firstClaimInAFolderRemovesLeftovers() {
        QFETCH(bool, folderOutput);
        QTemporaryDir dir;
        const QString ended = coreSupport::temporaryName("clip", coreSupport::endedProcessId(), ".webm");
        const QString mine = coreSupport::temporaryName("clip", QCoreApplication::applicationPid(), ".webm");
        coreSupport::writeFile(dir.filePath(ended), QByteArray(4096, 'x'));
        coreSupport::writeFile(dir.filePath(mine), "being written");
        QStringList seen;
        const auto look = [&] { seen = coreSupport::entries(dir.path()); };
        if (folderOutput)
            QVERIFY(!writeOutputFolder(dir.path(), "clip", [&](const QString&) { return look(), Outcome::failure("no"); }));
        else
            QVERIFY(!writeOutputFile(dir.path(), "clip.webm", [&](const QString&, QString*) { return look(), Outcome::failure("no"); }));
        // Beside mine, only the folder being filled, under a hidden name of its own.
        QVERIFY(seen.contains(mine));
        QCOMPARE(seen.size(), folderOutput ? 2 : 1);
    }

    // A folder's number goes after its whole name, dots and all; files and folders both take a
    // name.
    void foldersAreNumberedAfterTheirWholeName() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("a.b"));
        coreSupport::writeFile(dir.filePath("a.b - 1"), "a file");
        const auto fillOne = [](const QString& folder) {
            if (!QFileInfo(folder).isDir()) return Outcome::failure("no folder");
            coreSupport::writeFile(folder + "/page-1.png", "page");
            return Outcome();
        };
        QCOMPARE(writeOutputFolder(dir.path(), "a.b", fillOne).path(), std::optional<QString>(dir.filePath("a.b - 2")));
        QCOMPARE(writeOutputFolder(dir.path(), "a.b", fillOne).path(), std::optional<QString>(dir.filePath("a.b - 3")));
        QCOMPARE(writeOutputFolder(dir.path(), "report", fillOne).path(), std::optional<QString>(dir.filePath("report")));
        QCOMPARE(coreSupport::entries(dir.filePath("a.b - 3")), QStringList{"page-1.png"});
    }

    // An output folder is filled under a hidden temporary name beside its own (of the form that
    // the sweep of killed runs' leftovers knows), so nothing stands at its name until the fill
    // ends; then it takes the name, or the next free one when something took the name meanwhile,
    // never replacing what is there.
    void anOutputFolderIsFilledUnderAHiddenName_data() {
        QTest::addColumn<QString>("meanwhile");  // what appears at the name during the fill
        QTest::addColumn<QString>("result");
        QTest::newRow("the name stays free") << "" << "a.b";
        QTest::newRow("a folder takes the name") << "folder" << "a.b - 1";
        QTest::newRow("a file takes the name") << "file" << "a.b - 1";
    }
    void anOutputFolderIsFilledUnderAHiddenName() {
        QFETCH(QString, meanwhile);
        QFETCH(QString, result);
        QTemporaryDir dir;
        QString filled;
        QStringList seen, heard;
        const auto written = writeOutputFolder(
            dir.path(), "a.b",
            [&](const QString& folder) {
                filled = folder;
                seen = coreSupport::entries(dir.path());
                if (meanwhile == "folder") QDir(dir.path()).mkdir("a.b");
                if (meanwhile == "file") coreSupport::writeFile(dir.filePath("a.b"), "theirs");
                QString page;
                return writeSomething(folder + "/page-1.png", &page);
            },
            [&](const QString& path) { heard << QFileInfo(path).fileName(); });
        QCOMPARE(QFileInfo(filled).path(), dir.path());
        const QString hidden = "^\\.a\\.part-" + QString::number(QCoreApplication::applicationPid()) + "-[0-9a-f]{16}\\.b$";
        QVERIFY2(QRegularExpression(hidden).match(QFileInfo(filled).fileName()).hasMatch(), qPrintable(filled));
        QCOMPARE(seen, QStringList{QFileInfo(filled).fileName()});
        QCOMPARE(written.path(), std::optional<QString>(dir.filePath(result)));
        QCOMPARE(heard, result == "a.b" ? QStringList({"a.b", "a.b"}) : QStringList({"a.b", result}));
        QStringList expected{result, result + "/page-1.png"};
        if (meanwhile == "folder") expected << "a.b";
        if (meanwhile == "file") expected << "a.b";
        expected.sort();
        QCOMPARE(coreSupport::entries(dir.path()), expected);
        if (meanwhile == "file") QCOMPARE(coreSupport::readFile(dir.filePath("a.b")), QByteArray("theirs"));
    }

    // A failed fill leaves nothing, under the folder's name or its hidden one, whatever it had
    // finished: a run that does not finish (a page that fails, a full device, the program's end)
    // is no output. The failure is the fill's, with its reason; one that threw is one too.
    void aFailedFillLeavesNothing_data() {
        QTest::addColumn<bool>("leavesAPage");
        QTest::addColumn<bool>("throws");
        QTest::newRow("nothing written") << false << false;
        QTest::newRow("a page written") << true << false;
        QTest::newRow("a page written, then thrown") << true << true;
    }
    void aFailedFillLeavesNothing() {
        QFETCH(bool, leavesAPage);
        QFETCH(bool, throws);
        QTemporaryDir dir;
        QStringList heard;
        const auto written = writeOutputFolder(
            dir.path(), "pages",
            [&](const QString& folder) {
                if (leavesAPage) coreSupport::writeFile(folder + "/page-1.png", "page");
                if (throws) throw std::runtime_error("page 2 is damaged");
                return Outcome::failure("Convert PDF to image: page 2 is damaged");
            },
            [&](const QString& path) { heard << path; });
        QCOMPARE(written.path(), std::nullopt);
        QVERIFY2(written.reason().contains("page 2 is damaged"), qPrintable(written.reason()));
        QCOMPARE(heard, QStringList{dir.filePath("pages")});
        QCOMPARE(coreSupport::entries(dir.path()), QStringList());
    }

    // An output folder that is gone (removed while the program runs, or never made) is made
    // again, with every missing parent, when a task names an output there, for a file and for a
    // folder alike.
    void anOutputFolderThatIsGoneIsMadeAgain_data() {
        QTest::addColumn<bool>("folderOutput");
        QTest::addColumn<QString>("outputFolder");  // below the test's folder
        QTest::addColumn<bool>("usedBefore");       // written to, then removed
        QTest::newRow("a file, folder removed after use") << false << "output" << true;
        QTest::newRow("a folder, folder removed after use") << true << "output" << true;
        QTest::newRow("a file, folder and parent missing") << false << "missing/deeper" << false;
        QTest::newRow("a folder, folder and parent missing") << true << "missing/deeper" << false;
    }
    void anOutputFolderThatIsGoneIsMadeAgain() {
        QFETCH(bool, folderOutput);
        QFETCH(QString, outputFolder);
        QFETCH(bool, usedBefore);
        QTemporaryDir dir;
        const QString folder = dir.filePath(outputFolder);
        const auto write = [&] {
            return folderOutput ? writeOutputFolder(folder, "a.b",
                                                    [](const QString& path) {
                                                        QString page;
                                                        return writeSomething(path + "/page-1.png", &page);
                                                    })
                                : writeOutputFile(folder, "a.png", writeSomething);
        };
        const QString name = folderOutput ? "a.b" : "a.png";
        if (usedBefore) {
            QVERIFY(QDir().mkpath(folder));
            QCOMPARE(write().path(), std::optional<QString>(folder + "/" + name));
            QVERIFY(QDir(folder).removeRecursively());
        }
        QCOMPARE(write().path(), std::optional<QString>(folder + "/" + name));
        QCOMPARE(coreSupport::entries(folder), folderOutput ? QStringList({"a.b", "a.b/page-1.png"}) : QStringList{"a.png"});
        QCOMPARE(takeLogCapture(), QStringList());
    }

    // An output folder that cannot be made (a file stands at its name, or at a parent's), or a
    // folder output that cannot be made in a read-only folder: the output fails with the system's
    // reason in a line that names the output asked for (each output its own line, never the
    // hidden name a folder is filled under), the failure's reason is that line, and nothing is
    // written or filled.
    void anOutputFolderThatCannotBeMade_data() {
        QTest::addColumn<bool>("folderOutput");
        QTest::addColumn<QString>("outputFolder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file, a file at the folder's name") << false << "blocked" << "Not a directory";
        QTest::newRow("a folder, a file at the folder's name") << true << "blocked" << "Not a directory";
        QTest::newRow("a file, a file at a parent's name") << false << "blocked/deeper" << "Not a directory";
        QTest::newRow("a folder, a file at a parent's name") << true << "blocked/deeper" << "Not a directory";
        QTest::newRow("a folder, in a read-only folder") << true << "read-only" << "Read-only file system";
    }
    void anOutputFolderThatCannotBeMade() {
        QFETCH(bool, folderOutput);
        QFETCH(QString, outputFolder);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        coreSupport::writeFile(dir.filePath("blocked"), "a file");
        QVERIFY(QDir(dir.path()).mkdir("read-only"));
        const testSupport::MountedFolder readOnly = testSupport::MountedFolder::readOnly(dir.filePath("read-only"));
        if (outputFolder == "read-only") REQUIRE_MOUNTED(readOnly);
        const QString folder = dir.filePath(outputFolder);
        bool ran = false;
        QStringList outputs;
        QStringList reasons;
        for (const QString& name : {"a", "b"}) {
            const auto written = folderOutput ? writeOutputFolder(folder, name + ".b",
                                                                  [&](const QString&) { return ran = true, Outcome(); })
                                              : writeOutputFile(folder, name + ".png", [&](const QString&, QString*) {
                                                    return ran = true, Outcome();
                                                });
            QCOMPARE(written.path(), std::nullopt);
            outputs << folder + "/" + name + (folderOutput ? ".b" : ".png");
            reasons << written.reason();
        }
        QVERIFY(!ran);
        QCOMPARE(coreSupport::readFile(dir.filePath("blocked")), QByteArray("a file"));
        QCOMPARE(coreSupport::entries(dir.filePath("read-only")), QStringList());
        const QStringList log = takeLogCapture();
        QCOMPARE(log.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QString prefix = "ERROR - Write " + outputs[i] + ": cannot create ";
            QVERIFY2(log[i].startsWith(prefix) && log[i].endsWith(": " + reason) && !log[i].contains(".part-"),
                     qPrintable(log[i]));
            QCOMPARE("ERROR - " + reasons[i], log[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestTaskOutputs)
#include "test_taskOutputs.moc"
