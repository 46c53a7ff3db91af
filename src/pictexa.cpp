// The entry point of the image edition.
#include "modules/platform.h"
#include "startup.h"

#include <cstdio>
#include <cstdlib>

int main() {
    // Before anything else, so the desktop groups every window of the process under it.
    Platform::instance().setApplicationId("Corvane.pictexa");
    start("Pictexa");
    // Background threads are abandoned, never joined. Ending the process here, without running
    // static destructors, keeps a thread that is still working from touching torn-down state.
    std::fflush(nullptr);
    std::_Exit(0);
}
