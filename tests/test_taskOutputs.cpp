// The output names of a task: free, claimed once across workers, released when the task ends.
#include "modules/functions.h"
#include "modules/taskOutputs.h"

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
};

QTEST_GUILESS_MAIN(TestTaskOutputs)
#include "test_taskOutputs.moc"
