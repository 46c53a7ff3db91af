// The program runner: line splitting, time limits, missing programs and callback failures.
#include "modules/process.h"
#include "support/testSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

namespace {
// Runs a program that writes its process id to pidFile and then waits; the test kills this
// process meanwhile.
const char* const CHILD_MODE = "--start-a-program";
int runProgramAndWait(const QString& pidFile) {
    ProcessRun run;
    run.program = "/bin/sh";
    run.args = {"-c", QString("echo $$ > '%1.tmp'; mv '%1.tmp' '%1'; exec sleep 30").arg(pidFile)};
    run.timeLimitMs = 60000;
    runProcess(run);
    return 0;
}

bool processIsGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

qint64 pidIn(const QString& pidFile) {
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return file.readAll().trimmed().toLongLong();
}
}  // namespace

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

    // A program this one started ends when this one is killed (a parent-death signal).
    void programEndsWhenItsStarterIsKilled() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        QProcess starter;
        starter.start(QCoreApplication::applicationFilePath(), {CHILD_MODE, pidFile});
        QVERIFY(starter.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(pidIn(pidFile) > 0, 10000);
        const qint64 program = pidIn(pidFile);
        QVERIFY(!processIsGone(program));
        starter.kill();  // SIGKILL: nothing of the starter's own code runs
        QVERIFY(starter.waitForFinished(5000));
        QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(program), "the program outlived its killed starter", 5000);
    }

    // On a normal exit the program's end kills what still runs, with its children.
    void endRunningProgramsEndsEveryRun() {
        QTemporaryDir dir;
        const QString marker = dir.filePath("child-alive");
        ProcessResult results[2];
        std::atomic<int> started = 0;  // each program prints one line once its child runs
        std::thread runs[2];
        for (int i = 0; i < 2; ++i) {
            runs[i] = std::thread([&, i] {
                ProcessRun run;
                run.program = "/bin/sh";
                run.args = {"-c", QString("(sleep 2; touch '%1') & echo started; sleep 30").arg(marker)};
                run.out = ProcessRun::Output::Lines;
                run.onLine = [&started](const QString&) { ++started; };
                results[i] = runProcess(run);
            });
        }
        // A failed check below returns early: the runs still end and join rather than abort the program.
        const auto joinRuns = qScopeGuard([&] {
            endRunningPrograms();
            for (std::thread& run : runs)
                if (run.joinable()) run.join();
        });
        QTRY_COMPARE(started.load(), 2);
        QElapsedTimer clock;
        clock.start();
        endRunningPrograms();
        for (std::thread& run : runs) run.join();
        QVERIFY(clock.elapsed() < 5000);
        for (const ProcessResult& result : results) {
            QVERIFY(result.started);
            QVERIFY(!result.exitedWith(0));
        }
        QTest::qWait(2000);
        QVERIFY2(!QFile::exists(marker), "a child of an ended program went on");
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

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == CHILD_MODE) return runProgramAndWait(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestProcess test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_process.moc"
