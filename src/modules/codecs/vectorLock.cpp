// libvips' vector programs compiled and freed one at a time under one lock (vectorLock.h).
#include "modules/codecs/vectorLock.h"

#include <orc/orc.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <mutex>

namespace {
// Recursive: liborc may free a program inside its own compile step.
std::recursive_mutex& vectorCodeLock() {
    static std::recursive_mutex lock;
    return lock;
}

// liborc's own definition of a function this unit replaces: the next one after this program's.
template <typename Function>
Function libraryFunction(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    return reinterpret_cast<Function>(found);
}

// Counted under the lock.
vimage::VectorProgramCounts counts;

// The threads inside the definitions below, counted apart from the lock so that the count shows
// whether the lock holds them off one another.
std::atomic<int> threadsInside{0};
std::atomic<int> mostThreadsInside{0};
thread_local int depthOnThisThread = 0;  // a free inside a compile is the same thread again

class InsideLibrary {
public:
    InsideLibrary() {
        if (depthOnThisThread++ > 0) return;
        const int now = ++threadsInside;
        int most = mostThreadsInside.load();
        while (now > most && !mostThreadsInside.compare_exchange_weak(most, now)) {
        }
    }
    ~InsideLibrary() {
        if (--depthOnThisThread == 0) --threadsInside;
    }
    InsideLibrary(const InsideLibrary&) = delete;
    InsideLibrary& operator=(const InsideLibrary&) = delete;
};

using CompileFunction = OrcCompileResult (*)(OrcProgram*);
using FreeFunction = void (*)(OrcProgram*);
using UmaskFunction = mode_t (*)(mode_t);

CompileFunction libraryCompile() {
    static const CompileFunction compile = libraryFunction<CompileFunction>("orc_program_compile");
    return compile;
}
FreeFunction libraryFree() {
    static const FreeFunction free = libraryFunction<FreeFunction>("orc_program_free");
    return free;
}
}  // namespace

extern "C" {
OrcCompileResult orc_program_compile(OrcProgram* program) {
    const std::lock_guard<std::recursive_mutex> hold(vectorCodeLock());
    const InsideLibrary inside;
    ++counts.compiled;
    return libraryCompile()(program);
}

void orc_program_free(OrcProgram* program) {
    const std::lock_guard<std::recursive_mutex> hold(vectorCodeLock());
    const InsideLibrary inside;
    ++counts.freed;
    libraryFree()(program);
}

// liborc sets a mask and puts back what this answers: inside it, neither call changes anything.
mode_t umask(mode_t mask) noexcept {
    if (depthOnThisThread > 0) return mask;
    static const UmaskFunction library = libraryFunction<UmaskFunction>("umask");
    return library(mask);
}
}

namespace vimage {

void startVectorCompiler() { orc_init(); }

bool vectorCodeSerialised() {
    // The names as the dynamic linker resolves them for libvips: this unit's, exported by the
    // executable; and liborc's own behind them.
    return dlsym(RTLD_DEFAULT, "orc_program_compile") == reinterpret_cast<void*>(&orc_program_compile) &&
           dlsym(RTLD_DEFAULT, "orc_program_free") == reinterpret_cast<void*>(&orc_program_free) &&
           libraryCompile() && libraryFree();
}

VectorProgramCounts vectorProgramCounts() {
    const std::lock_guard<std::recursive_mutex> hold(vectorCodeLock());
    VectorProgramCounts now = counts;
    now.mostThreadsInside = mostThreadsInside.load();
    return now;
}

}  // namespace vimage
