#pragma once
// Runs one external program: an argument list, no shell, standard input closed, every pipe either
// read or discarded so the program can never block on it, and a time limit after which the program
// (and whatever it started) is killed. Programs end with this program: each gets a parent-death
// signal, a guard process kills each run's process group (what the program started in turn) when
// this process ends in any way, and endRunningPrograms kills what still runs when the program ends
// normally.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

// What is kept of a program's output is bounded, whatever it writes: a collected stream keeps at
// most KEPT_OUTPUT_CAP_BYTES, and a line (of a Lines stream, the last error line) its first
// LINE_CAP_BYTES with a mark that says how many bytes were cut.
constexpr qint64 KEPT_OUTPUT_CAP_BYTES = 16 * 1024 * 1024;
constexpr qsizetype LINE_CAP_BYTES = 4096;

struct ProcessRun {
    enum class Output { Discard, Collect, Lines };

    QString program;
    QStringList args;
    int timeLimitMs = 120000;  // 0: no limit
    Output out = Output::Discard;
    Output err = Output::Discard;  // read even then, for its last line (ProcessResult::lastErrorLine)
    // A Collect standard output that passes this many bytes (at most KEPT_OUTPUT_CAP_BYTES) is cut
    // there and the program killed: an answer cut short is no answer. A Collect standard error
    // keeps its first KEPT_OUTPUT_CAP_BYTES and the program runs on (ProcessResult::errorCut).
    qint64 outputCapBytes = KEPT_OUTPUT_CAP_BYTES;
    // Called on the calling thread for each line of a Lines stream, before the next one is read.
    // Lines end at LF, CR or CR LF and are decoded as UTF-8 with bad bytes replaced. An exception
    // thrown here kills the program and reaches the caller of runProcess.
    std::function<void(const QString& line)> onLine;
    // A file the program writes; removed when the program is killed at the limit.
    QString partialOutput;
    QMap<QString, QString> environment;  // added to the inherited environment
    // A descriptor of this process, opened close-on-exec, that the program inherits under the same
    // number, such as shared memory it answers in (-1: none); no program started beside it does.
    int inheritedDescriptor = -1;
};

struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    int limitMs = 0;      // the time limit the run had (0: none), a test's cap applied
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;       // Collect streams only
    bool outputCut = false;  // out stopped at outputCapBytes: the program said more and was killed
    QByteArray err;
    bool errorCut = false;   // err holds the first KEPT_OUTPUT_CAP_BYTES of more
    QString errorText;    // why it did not start, or that it ran out of time, said too much or crashed
    QString program;      // the program's file name, for messages
    QString lastErrorLine;  // the last non-empty line the program wrote to standard error

    bool exitedWith(int code) const { return started && !timedOut && !crashed && exitCode == code; }
    // Why the run failed, in one line: errorText, or the exit status with the program's last
    // error line ("qpdf: exit status 2: qpdf: a.pdf: not a PDF file"), cut as lines are.
    QString failureText() const;
};

ProcessResult runProcess(const ProcessRun& run);

// Kills every program (with its process group) that runs at this moment; the program's exit calls
// it once the main window has closed, so nothing it started keeps running.
void endRunningPrograms();

// Decodes program output as UTF-8, replacing bad bytes, and splits it at LF, CR and CR LF.
QStringList splitOutputLines(const QByteArray& bytes);

// Tests: caps every time limit at this many milliseconds (0 restores the real limits).
void setTimeLimitCap(int ms);
// Tests that are not about a limit: raises every time limit to at least this many milliseconds,
// so that a loaded machine's slow run is no failure (0 restores the real limits); a cap still wins.
void setTimeLimitFloor(int ms);
