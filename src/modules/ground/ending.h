#pragma once
// The end of the program as long work sees it. Once the end has begun (the main window closed, a
// signal: backgroundThreads::endWork), ending() stays true, and work in the program's own threads
// stops at its next safe point: the next file a queue hands out, picture, page or frame, or program
// to start, where stopIfEnding() throws ProgramEnding. The failure paths that every error takes
// then remove what was not finished.
#include <QString>

#include <stdexcept>

class ProgramEnding : public std::runtime_error {
public:
    ProgramEnding();
};

bool ending();
// Throws ProgramEnding once the end has begun.
void stopIfEnding();
// The end has begun: for good, except in tests (resetEndingForTests).
void beginEnding();
void resetEndingForTests();

// What the log says of the work under way on this thread should the end stop it inside a call that
// nothing stops: there the end lets the thread go, which then never says it (runUnstoppable), and
// what stands in for the thread says it in its place (runWithStandIn). The work names it for as
// long as it lives: its own failure line at a stop (an operation and its file).
class StoppedLine {
public:
    explicit StoppedLine(const QString& line);
    ~StoppedLine();
    StoppedLine(const StoppedLine&) = delete;
    StoppedLine& operator=(const StoppedLine&) = delete;
    // The line of the calling thread's work, "" while no work names one. A stand-in reads it on
    // the end's thread, where a thread the end let go no longer changes it.
    static const QString& ofThisThread();

private:
    QString outer_;
};
