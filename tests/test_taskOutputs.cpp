// The output names of a task: free, claimed once across workers, released when the task ends.
#include "modules/functions.h"
#include "modules/taskOutputs.h"
#include "support/coreSupport.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

class TestTaskOutputs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void workersGetDistinctNamesUntilTheTaskEnds() {
        QTemporaryDir dir;
        QFile taken(dir.filePath("a.png"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        QStringList names(3);
        {
            auto outputs = std::make_shared<TaskOutputs>(dir.path());
            std::vector<std::thread> workers;
            for (int i = 0; i < 3; ++i)
                workers.emplace_back([&, i] { names[i] = outputs->claim("a.png"); });
            for (std::thread& worker : workers) worker.join();
            QCOMPARE(QSet<QString>(names.begin(), names.end()),
                     (QSet<QString>{dir.filePath("a - 1.png"), dir.filePath("a - 2.png"), dir.filePath("a - 3.png")}));
            // A second task meanwhile does not get them either.
            TaskOutputs other(dir.path());
            QCOMPARE(other.claim("a.png"), dir.filePath("a - 4.png"));
        }
        // Both tasks ended: their names are free again.
        TaskOutputs next(dir.path());
        QCOMPARE(next.claim("a.png"), dir.filePath("a - 1.png"));
    }

    // The first name a task of this process claims in a folder removes what killed runs left
    // there; what this process writes stays. Both kinds of claim do it.
    void firstClaimInAFolderRemovesLeftovers_data() {
        QTest::addColumn<bool>("folderClaim");
        QTest::newRow("a file name") << false;
        QTest::newRow("a folder name") << true;
    }
    void firstClaimInAFolderRemovesLeftovers() {
        QFETCH(bool, folderClaim);
        QTemporaryDir dir;
        const QString ended = coreSupport::temporaryName("clip", coreSupport::endedProcessId(), ".webm");
        const QString mine = coreSupport::temporaryName("clip", QCoreApplication::applicationPid(), ".webm");
        coreSupport::writeFile(dir.filePath(ended), QByteArray(4096, 'x'));
        coreSupport::writeFile(dir.filePath(mine), "being written");
        TaskOutputs outputs(dir.path());
        QStringList both = {ended, mine};
        both.sort();
        QCOMPARE(coreSupport::entries(dir.path()), both);  // nothing goes before a name is claimed
        if (folderClaim) QCOMPARE(outputs.claimFolder("clip"), dir.filePath("clip"));
        else QCOMPARE(outputs.claim("clip.webm"), dir.filePath("clip.webm"));
        QCOMPARE(coreSupport::entries(dir.path()), QStringList{mine});
    }

    // A folder's number goes after its whole name, dots and all; files and folders both take a name.
    void foldersAreNumberedAfterTheirWholeName() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("a.b"));
        QFile file(dir.filePath("a.b - 1"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        TaskOutputs outputs(dir.path());
        QCOMPARE(outputs.claimFolder("a.b"), dir.filePath("a.b - 2"));
        QCOMPARE(outputs.claimFolder("a.b"), dir.filePath("a.b - 3"));
        QCOMPARE(outputs.claimFolder("report"), dir.filePath("report"));
    }

    // An output folder that is a file, or a folder below a missing one: no number mends the name,
    // so the name itself comes back at once and the write that follows fails with the reason.
    void aFolderThatIsNoFolderGivesTheNameItself() {
        QTemporaryDir dir;
        QFile blocked(dir.filePath("blocked"));
        QVERIFY(blocked.open(QIODevice::WriteOnly));
        for (const QString& folder : {dir.filePath("blocked"), dir.filePath("missing/deeper")}) {
            TaskOutputs outputs(folder);
            QCOMPARE(outputs.claim("a.png"), folder + "/a.png");
            QCOMPARE(outputs.claimFolder("a.b"), folder + "/a.b");
        }
    }
};

QTEST_GUILESS_MAIN(TestTaskOutputs)
#include "test_taskOutputs.moc"
