#pragma once
// Operations of pictexa-bench. Each unit registers its operations with registerBenchOp.
#include <QString>
#include <QStringList>
#include <functional>

struct BenchJob {
    QString op;        // the whole OP word, e.g. "convert:.webp"
    QString argument;  // what follows the first ':' ("" when none)
    QString outDir;
    QStringList files;
};

// One unit of work: returns true on success and names the output (or what it printed).
struct BenchOutcome {
    bool ok = false;
    QString input;
    QString output;
};

struct BenchOp {
    // Called once per file on worker threads (perFile), or once for all files (!perFile).
    bool perFile = true;
    std::function<BenchOutcome(const BenchJob& job, const QString& file)> runOne;
    std::function<BenchOutcome(const BenchJob& job)> runAll;
    // Called at the end of each worker thread (libraries that keep per-thread state).
    std::function<void()> threadEnd;
};

void registerBenchOp(const QString& name, BenchOp op);
void registerImageOps();
void registerProgramOps();
void registerMediaOps();
// The operations that drive the tool framework (tools, add, tool:CLASS; see opsTools.cpp), with a
// QApplication of their own: their exit code, or -1 when the arguments name none of them.
int runToolOps(int argc, char** argv);
// The program's own start-up and main window, closed while files load (close-while-adding, see
// opsWindow.cpp): its exit code, or -1 when the arguments do not name it.
int runWindowOps(int argc, char** argv);
// SIGTERM, SIGINT and SIGHUP end a run of the bench as they end the program (modules/threads/endSignals.h):
// the run's event loops end, and endIfSignalled, called once they have, ends the work in hand
// (backgroundThreads::endWork) and the bench with status 128 + the signal's number. The run's
// threads are background threads (backgroundThreads::start), which the end waits for.
void endRunOnSignals();
// Returns at once when no signal ended the run.
void endIfSignalled();
