// The program runner: line splitting, time limits, missing programs and callback failures; the
// end of the program as runs and its signals see it.
#include "modules/threads/endSignals.h"
#include "modules/ground/ending.h"
#include "modules/programs/process.h"
#include "support/testSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer keeps freed memory in a quarantine of 256 MB by default, which the memory a run
// takes would count; a small one keeps that measure about this program's own memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace {
// The starter a test kills: it runs a program through runProcess, on its main thread or as many
// times at once on threads of their own as the tools' workers do, and waits for them.
const char* const CHILD_MODE = "--start-a-program";
int runProgramAndWait(bool onWorker, int runs, const QString& program, const QStringList& args) {
    ProcessRun run;
    run.program = program;
    run.args = args;
    run.timeLimitMs = 60000;
    if (!onWorker) {
        runProcess(run);
        return 0;
    }
    std::vector<std::thread> workers;
    for (int i = 0; i < runs; ++i) workers.emplace_back([&run] { runProcess(run); });
    for (std::thread& worker : workers) worker.join();
    return 0;
}

// The same starter where no descriptor can be opened any more: nothing can be started, and why
// goes to the log (standard error).
const char* const NO_DESCRIPTORS_MODE = "--start-without-descriptors";
int runWithoutDescriptors(const QString& program) {
    {
        // The undefined-behaviour sanitizer checks a call's object once per type, through a pipe
        // of its own: these checks are made here, while it can still open one.
        QProcess sameCalls;
        sameCalls.setProgram(program);
        static_cast<void>(sameCalls.errorString());
    }
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit saved{};
    if (::getrlimit(RLIMIT_NOFILE, &saved) != 0) return 3;
    const rlimit none{rlim_t(lowestFree), saved.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return 3;
    runProgramAndWait(false, 1, program, {});
    // Back for the end of the process, where the leak sanitizer reads the threads' list.
    return ::setrlimit(RLIMIT_NOFILE, &saved) == 0 ? 0 : 3;
}

// A program whose end (endSignals.h) never finishes: it says "ready", and "ending" once its end
// has begun.
const char* const SLOW_END_MODE = "--end-slowly-on-signals";
int endSlowlyOnSignals(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    endOnSignals([](const EndSignal&) {
        std::fputs("ending\n", stdout);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

using testSupport::processIsGone;

// The live processes whose command line holds text, this test's own excepted; with
// withStarters false, only those that run another program than this test's.
QList<qint64> processesNaming(const QString& text, bool withStarters = true) {
    return testSupport::processesNaming(text, withStarters ? QString() : QCoreApplication::applicationFilePath());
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

    // A collected output past its cap ends there: the program, which would print without end, is
    // killed, and what it said up to the cap is kept; under the cap nothing changes.
    void collectedOutputStopsAtItsCap_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<int>("bytes");
        QTest::newRow("endless") << "yes 0123456789" << true << 1024 * 1024;
        QTest::newRow("under the cap") << "head -c 100000 /dev/zero; exit 4" << false << 100000;
    }
    void collectedOutputStopsAtItsCap() {
        QFETCH(QString, script);
        QFETCH(bool, cut);
        QFETCH(int, bytes);
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", script};
        run.out = ProcessRun::Output::Collect;
        run.outputCapBytes = 1024 * 1024;
        const ProcessResult result = runProcess(run);
        QVERIFY(result.started);
        QVERIFY(!result.timedOut);
        QCOMPARE(result.outputCut, cut);
        QCOMPARE(result.out.size(), bytes);
        if (cut) QVERIFY(result.out.startsWith("0123456789\n0123456789\n"));
        else QCOMPARE(result.exitCode, 4);
    }

    // Whatever a program writes, what is kept of it is bounded and its time limit holds: a line is
    // cut at LINE_CAP_BYTES with a mark (the failure text and the log line with it), a collected
    // standard error at KEPT_OUTPUT_CAP_BYTES, and the memory the run takes stays small.
    void whatAProgramWritesIsBounded_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("errMode");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<bool>("timesOut");
        const QString oneLine = "head -c 300000000 /dev/zero | tr '\\0' x >&2; exit 1";
        const QString endlessLine = "tr '\\0' x < /dev/zero >&2";
        const QString endlessLines = "yes xxxxxxxxxx >&2";
        // Not about the limit: one that no loaded machine reaches. The memory this process held at
        // most only grows, so the rows that end at the limit come first.
        const int noLimit = testSupport::UNHURRIED_LIMIT_MS;
        QTest::newRow("an endless line, at the limit") << endlessLine << int(ProcessRun::Output::Discard) << 2000 << true;
        QTest::newRow("an endless line as lines, at the limit") << endlessLine << int(ProcessRun::Output::Lines) << 2000 << true;
        QTest::newRow("endless lines collected, at the limit") << endlessLines << int(ProcessRun::Output::Collect) << 2000 << true;
        QTest::newRow("a 300 MB line, its last line kept") << oneLine << int(ProcessRun::Output::Discard) << noLimit << false;
        QTest::newRow("a 300 MB line, as lines") << oneLine << int(ProcessRun::Output::Lines) << noLimit << false;
        QTest::newRow("a 300 MB line, collected") << oneLine << int(ProcessRun::Output::Collect) << noLimit << false;
    }
    void whatAProgramWritesIsBounded() {
        QFETCH(QString, script);
        QFETCH(int, errMode);
        QFETCH(int, limitMs);
        QFETCH(bool, timesOut);
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", script};
        run.err = ProcessRun::Output(errMode);
        run.timeLimitMs = limitMs;
        QStringList lines;
        qsizetype longest = 0;
        run.onLine = [&](const QString& line) {
            longest = std::max(longest, line.size());
            if (lines.size() < 10) lines << line;
        };
        const long long memoryBefore = testSupport::peakMemoryKb();
        const ProcessResult result = runProcess(run);
        // An endless output ends only at the limit: the run's return is its kill there.
        QCOMPARE(result.timedOut, timesOut);
        const long long grew = testSupport::peakMemoryKb() - memoryBefore;
        QVERIFY2(grew < 100 * 1024, qPrintable(QString("the run took %1 KiB more").arg(grew)));
        QVERIFY(result.err.size() <= KEPT_OUTPUT_CAP_BYTES);
        if (result.errorCut) QCOMPARE(qint64(result.err.size()), KEPT_OUTPUT_CAP_BYTES);
        QVERIFY(longest <= LINE_CAP_BYTES + 100);
        QVERIFY(result.lastErrorLine.size() <= LINE_CAP_BYTES + 100);
        if (timesOut) return;
        QCOMPARE(result.errorCut, run.err == ProcessRun::Output::Collect);
        QCOMPARE(result.exitCode, 1);
        const QString mark = QString("[line cut: %1 more bytes]").arg(300000000 - LINE_CAP_BYTES);
        const QString failure = result.failureText();
        QVERIFY2(failure.startsWith("sh: exit status 1: xxxxxxxx") && failure.endsWith(mark), qPrintable(failure.right(100)));
        if (run.err == ProcessRun::Output::Lines) {
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines[0].endsWith(mark));
        }
        if (run.err == ProcessRun::Output::Collect) QVERIFY(result.err.startsWith("xxxxxxxx"));
    }

    // A line cut at its cap is cut between characters, never inside one.
    void aLineIsCutBetweenCharacters() {
        ProcessRun run;
        run.program = "/bin/sh";
        // "é" is two bytes: the cap falls inside one of them.
        run.args = {"-c", QString("printf x >&2; for i in $(seq %1); do printf '\\303\\251' >&2; done; exit 2").arg(LINE_CAP_BYTES)};
        const ProcessResult result = runProcess(run);
        QCOMPARE(result.exitCode, 2);
        QVERIFY(!result.lastErrorLine.contains(QChar(0xFFFD)));
        QVERIFY2(result.lastErrorLine.startsWith("x\u00e9\u00e9") && result.lastErrorLine.endsWith(" more bytes]"),
                 qPrintable(result.lastErrorLine.right(60)));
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
        const ProcessResult result = runProcess(run);
        QVERIFY(result.timedOut);  // not its own end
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
        const ProcessResult result = runProcess(run);
        // Not held by the pipes: the late line of what holds them is never read; nor past the
        // limit by a program without pipes, whose own end would come without timedOut.
        QCOMPARE(result.timedOut, timesOut);
        if (!timesOut) QVERIFY(result.exitedWith(0));
        if (run.out == ProcessRun::Output::Collect) QCOMPARE(result.out, QByteArray("one\n"));
        else QCOMPARE(lines, QStringList{"one"});
    }

    // The program never ends by itself: the error reaching the caller at all is its kill, and it is
    // gone.
    void callbackFailureKillsTheProgramAndReachesTheCaller() {
        QTemporaryDir dir;  // a name that only this run's command line holds
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", QString("echo one; sleep 1000000; : '%1'").arg(dir.path())};
        run.out = ProcessRun::Output::Lines;
        run.onLine = [](const QString&) { throw std::runtime_error("callback failed"); };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, runProcess(run));
        QTRY_VERIFY2_WITH_TIMEOUT(processesNaming(dir.path()).isEmpty(), "the program outlived the failed run", 60000);
    }

    // A program this one started ends when this one is killed (a parent-death signal), whichever
    // thread started it, and so does what the program started in turn. The real programs wait
    // on a named pipe that nobody writes, which keeps them running without a clock.
    void programEndsWhenItsStarterIsKilled_data() {
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<int>("runs");  // at once, each on a worker thread
        QTest::addColumn<QString>("program");  // under plugins/, or an absolute path
        QTest::addColumn<QStringList>("args");  // "{pipe}" stands for the named pipe's path
        QTest::addColumn<int>("perRun");  // the processes of one run that name the pipe
        const QStringList startsAChild{"-c", "cat {pipe} & wait"};
        QTest::newRow("a shell, main thread") << false << 1 << "/bin/sh" << QStringList{"-c", "exec cat {pipe}"} << 1;
        QTest::newRow("a shell, worker thread") << true << 1 << "/bin/sh" << QStringList{"-c", "exec cat {pipe}"} << 1;
        QTest::newRow("pdftoppm, worker thread") << true << 1 << "poppler/pdftoppm"
                                                 << QStringList{"-png", "{pipe}", "{pipe}-out"} << 1;
        QTest::newRow("ImageMagick, worker thread") << true << 1 << "magick" << QStringList{"{pipe}", "{pipe}.gif"} << 1;
        QTest::newRow("what the program started") << true << 1 << "/bin/sh" << startsAChild << 2;
        QTest::newRow("what the program started in a session of its own")
            << true << 1 << "/bin/sh" << QStringList{"-c", "setsid cat {pipe} & wait"} << 2;
        // More runs at once than the guard first makes room for.
        QTest::newRow("what 100 programs started") << true << 100 << "/bin/sh" << startsAChild << 2;
    }
    void programEndsWhenItsStarterIsKilled() {
        QFETCH(bool, onWorker);
        QFETCH(int, runs);
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, perRun);
        QTemporaryDir dir;
        const QString pipe = dir.filePath("never-written.png");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (!program.startsWith('/')) program = testSupport::binaryDir() + "/plugins/" + program;
        args.replaceInStrings("{pipe}", pipe);
        QProcess starter;
        starter.start(QCoreApplication::applicationFilePath(),
                      QStringList{CHILD_MODE, onWorker ? "worker" : "main", QString::number(runs), program} + args);
        QVERIFY(starter.waitForStarted());
        // The programs that name the pipe: the ones started, and what they started.
        const int expected = runs * perRun;
        // A process that is replacing its program (sh becoming cat) shows no command line for a
        // moment, and a fork shows its parent's: count once the number holds for a while.
        const auto settled = [&] {
            const qsizetype first = processesNaming(pipe, false).size();
            QTest::qWait(200);
            return processesNaming(pipe, false).size() == first ? first : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(settled(), qsizetype(expected), 30000);
        starter.kill();  // SIGKILL: nothing of the starter's own code runs
        QVERIFY(starter.waitForFinished(60000));
        // Nothing that names the pipe is left: no program, nor anything the starter made for them.
        QTRY_VERIFY2_WITH_TIMEOUT(processesNaming(pipe).isEmpty(), "a program outlived its killed starter", 60000);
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
        endRunningPrograms();
        for (std::thread& run : runs) run.join();
        // Ended, not waited for: a program's own end is status 0.
        for (const ProcessResult& result : results) {
            QVERIFY(result.started);
            QVERIFY(!result.exitedWith(0));
        }
        QTest::qWait(2000);
        QVERIFY2(!QFile::exists(marker), "a child of an ended program went on");
    }

    // A program that ends by itself while what it started lives on: the run ends that too, also
    // what left the run's process group for a session of its own, or was left by a parent that
    // ended before it.
    void whatAnEndedProgramStartedEndsWithTheRun_data() {
        QTest::addColumn<QString>("script");  // prints the pid of what lives on
        QTest::newRow("in the run's group") << "sleep 30 >/dev/null 2>&1 & echo $!";
        // Once it has left: a kill of the group before would end it too.
        QTest::newRow("in a session of its own") << "setsid sleep 30 >/dev/null 2>&1 & child=$!; "
                                                    "until [ \"$(cut -d' ' -f6 /proc/$child/stat)\" = $child ]; do sleep 0.01; done; "
                                                    "echo $child";
        QTest::newRow("left by a parent in a session of its own")
            << "setsid /bin/sh -c 'sleep 30 >/dev/null 2>&1 & echo $!'";
    }
    void whatAnEndedProgramStartedEndsWithTheRun() {
        QFETCH(QString, script);
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", script};
        run.out = ProcessRun::Output::Collect;
        const ProcessResult result = runProcess(run);
        QVERIFY(result.exitedWith(0));
        bool isNumber = false;
        const qint64 child = result.out.trimmed().toLongLong(&isNumber);
        QVERIFY(isNumber);
        const auto endChild = qScopeGuard([child] { ::kill(pid_t(child), SIGKILL); });
        // Well before it would end by itself.
        QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(child), "the program's child outlived its run", 20000);
    }

    // While runs are under way this process adopts what a desktop opener leaves (the opener's
    // starter ends at once, as QProcess::startDetached's does): this process reaps it, whether it
    // ends while a run is under way (soon, not only once that run has ended: a conversion may run
    // for hours) or after the last one has ended.
    void whatIsAdoptedIsReaped_data() {
        QTest::addColumn<bool>("endsDuringTheRun");
        QTest::newRow("ends during a run") << true;
        QTest::newRow("ends after the last run") << false;
    }
    void whatIsAdoptedIsReaped() {
        QFETCH(bool, endsDuringTheRun);
        std::atomic<bool> started{false};
        std::thread worker([&started] {
            ProcessRun run;
            run.program = "/bin/sh";
            run.args = {"-c", "echo started; sleep 60"};
            run.out = ProcessRun::Output::Lines;
            run.onLine = [&started](const QString&) { started = true; };
            runProcess(run);
        });
        const auto endRun = [&worker] {
            endRunningPrograms();
            if (worker.joinable()) worker.join();
        };
        const auto endRunAnyway = qScopeGuard(endRun);
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 20000);
        QTemporaryDir dir;
        const QString go = dir.filePath("go");
        qint64 adopted = 0;
        QVERIFY(QProcess::startDetached("/bin/sh", {"-c", QString("until [ -e '%1' ]; do sleep 0.05; done").arg(go)},
                                        QString(), &adopted));
        QVERIFY(adopted > 0);
        const auto endAdopted = qScopeGuard([adopted] { ::kill(pid_t(adopted), SIGKILL); });
        const auto parentOf = [](qint64 pid) {
            QFile stat(QString("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly)) return qint64(0);
            const QByteArray fields = stat.readAll();
            return fields.mid(fields.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
        };
        QTRY_COMPARE_WITH_TIMEOUT(parentOf(adopted), QCoreApplication::applicationPid(), 20000);
        const auto endAdoptedChild = [&] {
            QFile(go).open(QIODevice::WriteOnly);
            QTRY_VERIFY_WITH_TIMEOUT(processIsGone(adopted), 20000);
        };
        if (endsDuringTheRun) {
            endAdoptedChild();
            QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(QString("/proc/%1").arg(adopted)),
                                      "what was adopted stayed a zombie while the run went on", 20000);
        }
        endRun();
        if (!endsDuringTheRun) endAdoptedChild();
        QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(QString("/proc/%1").arg(adopted)), "what was adopted was never reaped", 20000);
    }

    // With no descriptor left, no guard can be made: the log says so, with the system's reason.
    void aGuardThatCannotBeMadeIsLogged() {
        QProcess starter;
        starter.start(QCoreApplication::applicationFilePath(), {NO_DESCRIPTORS_MODE, "/bin/true"});
        QVERIFY(starter.waitForFinished(30000));
        QCOMPARE(starter.exitCode(), 0);
        QStringList messages;  // "LEVEL - message", without the time
        for (const QString& line : QString::fromUtf8(starter.readAllStandardError()).split('\n'))
            messages << line.section(" - ", 1);
        const QStringList warnings = testSupport::linesStartingWith(messages, "WARNING - ");
        QVERIFY2(warnings.size() == 1, qPrintable(warnings.join('\n')));
        QVERIFY2(warnings[0].contains("guard") && warnings[0].contains(std::strerror(EMFILE)), qPrintable(warnings[0]));
    }

    // Once the program's end has begun no program starts, and a program that runs is ended with
    // what it started; the run fails as the end's.
    void theProgramsEndEndsItsRuns() {
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        QTemporaryDir dir;
        const QString partial = dir.filePath("partial.out");
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", QString("touch '%1'; setsid sleep 60 >/dev/null 2>&1 & echo $!; sleep 60").arg(partial)};
        run.out = ProcessRun::Output::Lines;
        run.partialOutput = partial;
        std::atomic<qint64> child{0};
        run.onLine = [&child](const QString& line) { child = line.toLongLong(); };
        QString failure;  // written before failed
        std::atomic<bool> failed{false};
        std::thread worker([&] {
            try {
                runProcess(run);
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
            failed = true;
        });
        const auto join = qScopeGuard([&] {
            endRunningPrograms();
            worker.join();
        });
        QTRY_VERIFY(child.load() > 0);
        beginEnding();
        QTRY_VERIFY2_WITH_TIMEOUT(failed.load(), "the run went on after the end began", 30000);  // it would run 60 s
        QCOMPARE(failure, ProgramEnding().what());
        QVERIFY(!QFile::exists(partial));
        QTRY_VERIFY2_WITH_TIMEOUT(processIsGone(child), "what the program started outlived the end", 30000);

        const QString marker = dir.filePath("started");
        run.args = {"-c", QString("touch '%1'").arg(marker)};
        QVERIFY_THROWS_EXCEPTION(ProgramEnding, runProcess(run));
        QVERIFY(!QFile::exists(marker));
    }

    // A second SIGTERM or SIGINT ends the program at once while the end the first one began is
    // still under way.
    void aSecondSignalEndsTheProgramAtOnce_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void aSecondSignalEndsTheProgramAtOnce() {
        QFETCH(int, signalNumber);
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(), {SLOW_END_MODE});
        QVERIFY(program.waitForStarted());
        QByteArray said;
        const auto hasSaid = [&](const char* word) { return (said += program.readAllStandardOutput()).contains(word); };
        QTRY_VERIFY_WITH_TIMEOUT(hasSaid("ready"), 20000);
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QTRY_VERIFY_WITH_TIMEOUT(hasSaid("ending"), 20000);
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY2(program.waitForFinished(10000), "the second signal left the program running");
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    }

    void environmentIsAdded() {
        ProcessRun run;
        run.program = "/bin/sh";
        run.args = {"-c", "printf %s \"$PICTEXA_TEST_VALUE\""};
        run.out = ProcessRun::Output::Collect;
        run.environment.insert("PICTEXA_TEST_VALUE", "42");
        QCOMPARE(runProcess(run).out, QByteArray("42"));
    }

    // A descriptor opened close-on-exec is the program's that is given it, under its own number,
    // and no other's: a program run without it, or at the same time, cannot write into it.
    void aDescriptorGoesToItsProgramAlone() {
        const int shared = ::memfd_create("test", MFD_CLOEXEC);
        QVERIFY(shared >= 0);
        const auto closeShared = qScopeGuard([shared] { ::close(shared); });
        const QString write = QString("printf %2 >&%1").arg(shared);
        ProcessRun given;
        given.program = "/bin/sh";
        given.args = {"-c", "sleep 0.5; " + write.arg("given")};
        given.inheritedDescriptor = shared;
        ProcessRun other = given;
        other.args = {"-c", write.arg("other")};
        other.inheritedDescriptor = -1;
        ProcessResult beside;
        std::thread alongside([&] {
            QThread::msleep(100);  // while the first program runs
            beside = runProcess(other);
        });
        const ProcessResult result = runProcess(given);
        alongside.join();
        QVERIFY(result.exitedWith(0));
        QVERIFY(beside.started && !beside.exitedWith(0));
        QVERIFY(!runProcess(other).exitedWith(0));
        char bytes[16] = {};
        QCOMPARE(::pread(shared, bytes, sizeof bytes - 1, 0), ssize_t(5));
        QCOMPARE(QByteArray(bytes), QByteArray("given"));
    }
};

int main(int argc, char** argv) {
    if (argc >= 5 && QByteArray(argv[1]) == CHILD_MODE) {
        QStringList args;
        for (int i = 5; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        return runProgramAndWait(QByteArray(argv[2]) == "worker", QByteArray(argv[3]).toInt(),
                                 QString::fromLocal8Bit(argv[4]), args);
    }
    if (argc == 3 && QByteArray(argv[1]) == NO_DESCRIPTORS_MODE) return runWithoutDescriptors(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && QByteArray(argv[1]) == SLOW_END_MODE) return endSlowlyOnSignals(argc, argv);
    QCoreApplication app(argc, argv);
    TestProcess test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_process.moc"
