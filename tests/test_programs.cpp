// Helpers for handing files to programs: file stems, absolute paths, and which runs count as failed.
#include "modules/process.h"
#include "modules/programs.h"

#include <QDir>
#include <QtTest>

#include <stdexcept>

class TestPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fileStemDropsTheLastExtension_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::newRow("plain") << "/a/clip.mp4" << "clip";
        QTest::newRow("only the last extension") << "live.set.mp3" << "live.set";
        QTest::newRow("no extension") << "/a/README" << "README";
        QTest::newRow("leading dot is no extension") << "/a/.hidden" << ".hidden";
        QTest::newRow("leading dots, then one") << "..cfg.txt" << "..cfg";
        QTest::newRow("dot in a folder name") << "/a.b/name" << "name";
        QTest::newRow("empty") << "" << "";
    }
    void fileStemDropsTheLastExtension() {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QCOMPARE(fileStem(path), stem);
    }

    void absolutePathLeavesEmptyAlone() {
        QCOMPARE(absolutePath(QString()), QString());
        QCOMPARE(absolutePath("in dir/a.pdf"), QDir::current().absoluteFilePath("in dir/a.pdf"));
        QCOMPARE(absolutePath("/x/../y.pdf"), QString("/y.pdf"));
    }

    void checkRunFailsOnlyRunsThatDidNotFinish_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("throws");
        QTest::newRow("status 0") << "/bin/sh" << "exit 0" << 5000 << false;
        QTest::newRow("failing status is a result") << "/bin/sh" << "exit 3" << 5000 << false;
        QTest::newRow("crash") << "/bin/sh" << "kill -SEGV $$" << 5000 << true;
        QTest::newRow("past the limit") << "/bin/sh" << "exec sleep 30" << 300 << true;
        QTest::newRow("missing program") << "/nonexistent/program" << "" << 5000 << true;
    }
    void checkRunFailsOnlyRunsThatDidNotFinish() {
        QFETCH(QString, program);
        QFETCH(QString, script);
        QFETCH(int, limitMs);
        QFETCH(bool, throws);
        ProcessRun run;
        run.program = program;
        run.args = {"-c", script};
        run.timeLimitMs = limitMs;
        const ProcessResult result = runProcess(run);
        bool threw = false;
        try {
            checkRun(result);
        } catch (const std::runtime_error& error) {
            threw = true;
            QCOMPARE(QString::fromUtf8(error.what()), result.errorText);
            QVERIFY(!result.errorText.isEmpty());
        }
        QCOMPARE(threw, throws);
    }
};

QTEST_GUILESS_MAIN(TestPrograms)
#include "test_programs.moc"
