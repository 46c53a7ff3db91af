// The entry point of the image edition.
#include "modules/ground/platform.h"
#include "startup.h"

#include <cstdio>
#include <cstdlib>

int main() {
    // Before anything else, so the desktop groups every window of the process under it.
    Platform::instance().setApplicationId("Corvane.pictexa");
    start("Pictexa");
    // start has given the tools' threads a bounded time to end after the file in hand. Ending the
    // process here, without running static destructors, keeps one that is still working (past
    // that limit) from touching torn-down state.
    std::fflush(nullptr);
    std::_Exit(0);
}
