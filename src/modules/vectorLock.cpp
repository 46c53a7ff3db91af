// See vectorLock.h.
#include "modules/vectorLock.h"

#include <orc/orc.h>

#include <dlfcn.h>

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

using CompileFunction = OrcCompileResult (*)(OrcProgram*);
using FreeFunction = void (*)(OrcProgram*);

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
    ++counts.compiled;
    return libraryCompile()(program);
}

void orc_program_free(OrcProgram* program) {
    const std::lock_guard<std::recursive_mutex> hold(vectorCodeLock());
    ++counts.freed;
    libraryFree()(program);
}
}

namespace vimage {

bool vectorCodeSerialised() {
    // The names as the dynamic linker resolves them for libvips: this unit's, exported by the
    // executable; and liborc's own behind them.
    return dlsym(RTLD_DEFAULT, "orc_program_compile") == reinterpret_cast<void*>(&orc_program_compile) &&
           dlsym(RTLD_DEFAULT, "orc_program_free") == reinterpret_cast<void*>(&orc_program_free) &&
           libraryCompile() && libraryFree();
}

VectorProgramCounts vectorProgramCounts() {
    const std::lock_guard<std::recursive_mutex> hold(vectorCodeLock());
    return counts;
}

}  // namespace vimage
