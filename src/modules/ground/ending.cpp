// The end of the program as long work sees it (ending.h).
#include "modules/ground/ending.h"

#include <atomic>

namespace {
std::atomic<bool> ended{false};
}  // namespace

ProgramEnding::ProgramEnding() : std::runtime_error("stopped: the program is ending") {}

bool ending() { return ended.load(); }

void stopIfEnding() {
    if (ending()) throw ProgramEnding();
}

void beginEnding() { ended = true; }

void resetEndingForTests() { ended = false; }
