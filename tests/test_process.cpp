// The program runner: line splitting, time limits, missing programs and callback failures.
#include "modules/process.h"
#include "support/testSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestProcess : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitsLinesAtEveryLineEnd() {
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", "printf 'a\\nb\\rc\\r\\nd\\377 e'; printf 'x\\r' >&2; sleep 0.1; printf '\\ny' >&2"};
        run.out = ProcessRun::Output::Lines;
        run.err = ProcessRun::Output::Lines;
        QStringList lines;
        run.onLine = [&](const QString& line) { lines << line; };
        const ProcessResult result = runProcess(run);
        QVERIFY(result.exitedWith(0));
        lines.sort();
        QCOMPARE(lines, QStringList({"a", "b", "c", QString("d") + QChar(0xFFFD) + " e", "x", "y"}));
    }

    void collectsAndDiscards() {
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2; exit 3"};
        run.out = ProcessRun::Output::Collect;
        const ProcessResult result = runProcess(run);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.out.size(), 3000000);
        QVERIFY(result.err.isEmpty());
    }

    void standardInputIsClosed() {
        ProcessRun run;
        run.program = "/bin/cat";
        run.out = ProcessRun::Output::Collect;
        const ProcessResult result = runProcess(run);
        QVERIFY(result.exitedWith(0));
        QVERIFY(result.out.isEmpty());
    }

    void missingProgramDoesNotStart() {
        ProcessRun run;
        run.program = "/nonexistent/program";
        const ProcessResult result = runProcess(run);
        QVERIFY(!result.started);
        QVERIFY(!result.errorText.isEmpty());
    }

    void killedAtTheLimitWithItsChildrenAndPartialOutput() {
        QTemporaryDir dir;
        const QString partial = dir.filePath("out.bin");
        const QString marker = dir.filePath("child-alive");
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", QString("echo part > '%1'; (sleep 2; touch '%2') & sleep 30").arg(partial, marker)};
        run.timeLimitMs = 500;
        run.partialOutput = partial;
        QElapsedTimer clock;
        clock.start();
        const ProcessResult result = runProcess(run);
        QVERIFY(result.timedOut);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(!QFile::exists(partial));
        QTest::qWait(2500);
        QVERIFY2(!QFile::exists(marker), "a child of the killed program went on");
    }

    // Pipes that outlive the program, or a program that outlives its pipes, never hold the runner
    // beyond the program's end or its limit.
    void pipesAndProgramEndApart_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("timesOut");
        const QString leavesChild = "echo one; (sleep 20; echo late) & exit 0";
        const QString closesPipes = "echo one; exec >&- 2>&-; sleep 20";
        QTest::newRow("child holds the pipe, collected") << leavesChild << int(ProcessRun::Output::Collect) << false;
        QTest::newRow("child holds the pipe, lines") << leavesChild << int(ProcessRun::Output::Lines) << false;
        QTest::newRow("pipes closed, still running, collected") << closesPipes << int(ProcessRun::Output::Collect) << true;
        QTest::newRow("pipes closed, still running, lines") << closesPipes << int(ProcessRun::Output::Lines) << true;
    }
    void pipesAndProgramEndApart() {
        QFETCH(QString, script);
        QFETCH(int, mode);
        QFETCH(bool, timesOut);
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", script};
        run.timeLimitMs = 1000;
        run.out = run.err = ProcessRun::Output(mode);
        QStringList lines;
        run.onLine = [&](const QString& line) { lines << line; };
        QElapsedTimer clock;
        clock.start();
        const ProcessResult result = runProcess(run);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(result.timedOut, timesOut);
        if (!timesOut) QVERIFY(result.exitedWith(0));
        if (run.out == ProcessRun::Output::Collect) QCOMPARE(result.out, QByteArray("one\n"));
        else QCOMPARE(lines, QStringList{"one"});
    }

    void callbackFailureKillsTheProgramAndReachesTheCaller() {
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", "echo one; sleep 30"};
        run.out = ProcessRun::Output::Lines;
        run.onLine = [](const QString&) { throw std::runtime_error("callback failed"); };
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runProcess(run));
        QVERIFY(clock.elapsed() < 5000);
    }

    void environmentIsAdded() {
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", "printf %s \"$PICTEXA_TEST_VALUE\""};
        run.out = ProcessRun::Output::Collect;
        run.environment.insert("PICTEXA_TEST_VALUE", "42");
        QCOMPARE(runProcess(run).out, QByteArray("42"));
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
