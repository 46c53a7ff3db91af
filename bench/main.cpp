// pictexa-bench [--threads N] OP OUTDIR FILE...
// Runs one back-end operation over the files on N worker threads (TASK_WORKERS by default, as the tools do),
// prints one line per file and a last line "files: N ok, M failed, S s".
#include "bench.h"

#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/threads/endSignals.h"
#include "modules/ground/handOver.h"
#include "modules/outputs/outputFile.h"
#include "widgets/tools/taskEngine.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QStringDecoder>
#include <QScopeGuard>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {
QMap<QString, BenchOp>& ops() {
    static QMap<QString, BenchOp> table;
    return table;
}

void print(const QString& text) {
    static QMutex lock;
    QMutexLocker locker(&lock);
    std::fputs((text + "\n").toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// Whether every argument is UTF-8: decoded, one that is not would have its bad bytes replaced and
// name another file or folder than the one given. Says which is not, on the error stream.
bool argumentsAreUtf8(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray word(argv[i]);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        [[maybe_unused]] const QString decoded = decoder(word);
        if (!decoder.hasError()) continue;
        QByteArray shown;
        for (const char byte : word) {
            const uchar code = uchar(byte);
            shown += code >= 0x20 && code < 0x7f ? QByteArray(1, byte)
                                                 : "\\x" + QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        }
        std::fprintf(stderr, "pictexa-bench: argument %d is not UTF-8, so it names no file: \"%s\"\n", i, shown.constData());
        return false;
    }
    return true;
}

int usage() {
    std::fputs("usage: pictexa-bench [--threads N] OP OUTDIR FILE...\n"
               "       pictexa-bench [--edition NAME] tools\n"
               "       pictexa-bench [--edition NAME] add OUTDIR FILE...\n"
               "       pictexa-bench [--edition NAME] panel OUTDIR FILE...\n"
               "       pictexa-bench [--edition NAME] [--option KEY=VALUE]... tool:CLASS OUTDIR FILE...\n"
               "operations:", stderr);
    for (const QString& name : ops().keys()) std::fputs((" " + name).toUtf8().constData(), stderr);
    std::fputs("\n", stderr);
    return 2;
}
}  // namespace

void registerBenchOp(const QString& name, BenchOp op) { ops().insert(name, std::move(op)); }

namespace {
std::optional<EndSignal> endedBy;  // GUI thread only
}  // namespace

void endRunOnSignals() {
    endOnSignals([](const EndSignal& signal) {
        endedBy = signal;
        QCoreApplication::exit(128 + signal.number);
    });
}

void endIfSignalled() {
    if (!endedBy) return;
    backgroundThreads::endWork();
    std::fputs(("pictexa-bench: ended by " + endedBy->name + "\n").toUtf8().constData(), stderr);
    std::fflush(nullptr);
    // Past the bounded wait a thread may still work: no static destructor may run under it.
    std::_Exit(128 + endedBy->number);
}

int main(int argc, char** argv) {
    if (!argumentsAreUtf8(argc, argv)) return 2;
    if (const int result = runWindowOps(argc, argv); result >= 0) return result;
    if (const int result = runToolOps(argc, argv); result >= 0) return result;
    // The same kind of application object as the program's: Qt's readers (SVG text, fonts) need a
    // GUI application, and without one a single file ends the whole batch with a fatal error. It
    // shows nothing, so it needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    registerImageOps();
    registerProgramOps();
    registerMediaOps();

    QStringList args = app.arguments().mid(1);
    int threads = TASK_WORKERS;
    if (args.size() >= 2 && args[0] == "--threads") {
        threads = std::max(1, args[1].toInt());
        args = args.mid(2);
    }
    if (args.size() < 2) return usage();
    BenchJob job;
    job.op = args[0];
    job.outDir = args[1];
    job.files = args.mid(2);
    const QString name = job.op.section(':', 0, 0);
    job.argument = job.op.contains(':') ? job.op.section(':', 1) : QString();
    if (!ops().contains(name)) return usage();
    QDir().mkpath(job.outDir);
    sweepLeftoversOnce(job.outDir);  // and at a signal, what this run had not finished there
    const BenchOp& op = ops()[name];

    std::atomic<int> okCount{0}, failCount{0};
    auto report = [&](const BenchOutcome& outcome) {
        (outcome.ok ? okCount : failCount)++;
        print(QString(outcome.ok ? "ok" : "fail") + " " + outcome.input + " " + outcome.output);
    };

    QElapsedTimer clock;
    clock.start();
    // The work runs on background threads while this one hears the signals that end it.
    endRunOnSignals();
    QEventLoop allDone;
    const int workers = op.perFile ? threads : 1;
    std::atomic<int> working{workers};
    const auto workerDone = [&] {
        if (--working == 0) callQueued(&allDone, [&allDone] { allDone.quit(); });
    };
    std::atomic<int> next{0};
    for (int t = 0; t < workers; ++t) {
        const bool started = backgroundThreads::start(nullptr, "bench " + job.op, [&] {
            // An operation that throws (logged by the thread) fails the run.
            const auto done = qScopeGuard([&] {
                if (std::uncaught_exceptions() > 0) ++failCount;
                workerDone();
            });
            if (op.perFile) {
                for (int i; !ending() && (i = next++) < job.files.size();)
                    report(op.runOne(job, job.files[i]));
                if (op.threadEnd) op.threadEnd();
            } else {
                report(op.runAll(job));
            }
        });
        if (!started) {
            ++failCount;
            workerDone();
        }
    }
    allDone.exec();
    endIfSignalled();
    backgroundThreads::endAll();
    print(QString("files: %1 ok, %2 failed, %3 s")
              .arg(okCount.load()).arg(failCount.load()).arg(clock.elapsed() / 1000.0, 0, 'f', 3));
    return failCount.load() == 0 ? 0 : 1;
}
