// The end of the program as long work sees it (ending.h).
#include "modules/ground/ending.h"

#include <atomic>
#include <utility>

namespace {
std::atomic<bool> ended{false};
thread_local QString stoppedLineOfThisThread;
}  // namespace

ProgramEnding::ProgramEnding() : std::runtime_error("stopped: the program is ending") {}

bool ending() { return ended.load(); }

void stopIfEnding() {
    if (ending()) throw ProgramEnding();
}

void beginEnding() { ended = true; }

void resetEndingForTests() { ended = false; }

// Keeps the line it replaces in outer_, so nested objects on one thread act as a stack: with A and
// then B alive the thread's line is B's, and the end of B brings A's back.
StoppedLine::StoppedLine(const QString& line) : outer_(std::exchange(stoppedLineOfThisThread, line)) {}

StoppedLine::~StoppedLine() { stoppedLineOfThisThread = outer_; }

const QString& StoppedLine::ofThisThread() { return stoppedLineOfThisThread; }
