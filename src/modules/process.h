#pragma once
// Runs one external program: an argument list, no shell, standard input closed, every pipe either
// read or discarded so the program can never block on it, and a time limit after which the program
// (and whatever it started) is killed.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

struct ProcessRun {
    enum class Output { Discard, Collect, Lines };

    QString program;
    QStringList args;
    int timeLimitMs = 120000;  // 0: no limit
    Output out = Output::Discard;
    Output err = Output::Discard;
    // Called on the calling thread for each line of a Lines stream, before the next one is read.
    // Lines end at LF, CR or CR LF and are decoded as UTF-8 with bad bytes replaced. An exception
    // thrown here kills the program and reaches the caller of runProcess.
    std::function<void(const QString& line)> onLine;
    // A file the program writes; removed when the program is killed at the limit.
    QString partialOutput;
    QMap<QString, QString> environment;  // added to the inherited environment
};

struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    int exitCode = -1;
    QByteArray out;       // Collect streams only
    QByteArray err;
    QString errorText;    // why it did not start, or that it ran out of time or crashed

    bool exitedWith(int code) const { return started && !timedOut && !crashed && exitCode == code; }
};

ProcessResult runProcess(const ProcessRun& run);

// Decodes program output as UTF-8, replacing bad bytes, and splits it at LF, CR and CR LF.
QStringList splitOutputLines(const QByteArray& bytes);

// Tests: caps every time limit at this many milliseconds (0 restores the real limits).
void setTimeLimitCap(int ms);
