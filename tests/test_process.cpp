// The program runner: line splitting, time limits, missing programs and callback failures.
#include "modules/process.h"
#include "support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace {
// The starter a test kills: it runs one program through runProcess, on its main thread or on a
// thread of its own as the tools' workers do, and waits for it.
const char* const CHILD_MODE = "--start-a-program";
int runProgramAndWait(bool onWorker, const QString& program, const QStringList& args) {
    ProcessRun run;
    run.program = program;
    run.args = args;
    run.timeLimitMs = 60000;
    if (!onWorker) {
        runProcess(run);
        return 0;
    }
    std::thread worker([&run] { runProcess(run); });
    worker.join();
    return 0;
}

// A process that is gone, or dead and not yet reaped.
bool processIsGone(qint64 pid) {
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return true;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// The live processes whose command line holds text, this test's own excepted; with
// withStarters false, only those that run another program than this test's.
QList<qint64> processesNaming(const QString& text, bool withStarters = true) {
    QList<qint64> found;
    const QByteArray wanted = text.toLocal8Bit();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == QCoreApplication::applicationPid()) continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(wanted) || processIsGone(pid)) continue;
        if (!withStarters && QFileInfo("/proc/" + entry + "/exe").canonicalFilePath() == self) continue;
        found << pid;
    }
    return found;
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

    // A program this one started ends when this one is killed (a parent-death signal), whichever
    // thread started it, and so does what the program started in turn. The real programs wait
    // on a named pipe that nobody writes, which keeps them running without a clock.
    void programEndsWhenItsStarterIsKilled_data() {
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<QString>("program");  // under plugins/, or an absolute path
        QTest::addColumn<QStringList>("args");  // "{pipe}" stands for the named pipe's path
        QTest::newRow("a shell, main thread") << false << "/bin/sh" << QStringList{"-c", "exec cat {pipe}"};
        QTest::newRow("a shell, worker thread") << true << "/bin/sh" << QStringList{"-c", "exec cat {pipe}"};
        QTest::newRow("pdftoppm, worker thread") << true << "poppler/pdftoppm" << QStringList{"-png", "{pipe}", "{pipe}-out"};
        QTest::newRow("ImageMagick, worker thread") << true << "magick" << QStringList{"{pipe}", "{pipe}.gif"};
        QTest::newRow("what the program started") << true << "/bin/sh"
                                                  << QStringList{"-c", "cat {pipe} & wait"};
    }
    void programEndsWhenItsStarterIsKilled() {
        QFETCH(bool, onWorker);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QTemporaryDir dir;
        const QString pipe = dir.filePath("never-written.png");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (!program.startsWith('/')) program = testSupport::binaryDir() + "/plugins/" + program;
        args.replaceInStrings("{pipe}", pipe);
        QProcess starter;
        starter.start(QCoreApplication::applicationFilePath(),
                      QStringList{CHILD_MODE, onWorker ? "worker" : "main", program} + args);
        QVERIFY(starter.waitForStarted());
        // The programs that name the pipe: the one started, and what it started.
        const int expected = QString(QTest::currentDataTag()) == "what the program started" ? 2 : 1;
        // A process that is replacing its program (sh becoming cat) shows no command line for a
        // moment, and a fork shows its parent's: count once the number holds for a while.
        const auto settled = [&] {
            const qsizetype first = processesNaming(pipe, false).size();
            QTest::qWait(200);
            return processesNaming(pipe, false).size() == first ? first : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(settled(), qsizetype(expected), 30000);
        starter.kill();  // SIGKILL: nothing of the starter's own code runs
        QVERIFY(starter.waitForFinished(5000));
        // Nothing that names the pipe is left: no program, nor anything the starter made for them.
        QTRY_VERIFY2_WITH_TIMEOUT(processesNaming(pipe).isEmpty(), "a program outlived its killed starter", 5000);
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
    if (argc >= 4 && QByteArray(argv[1]) == CHILD_MODE) {
        QStringList args;
        for (int i = 4; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return runProgramAndWait(QByteArray(argv[2]) == "worker", QString::fromLocal8Bit(argv[3]), args);
    }
    QCoreApplication app(argc, argv);
    TestProcess test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_process.moc"
