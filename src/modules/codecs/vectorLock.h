#pragma once
// libvips compiles its vector programs with liborc, whose compile step takes liborc's lock while
// freeing a program takes none: operations released on several threads at once corrupt the
// code region's bookkeeping and the heap (rare crashes in orc_code_free under the previews, the
// loader and the task workers). This unit defines the two liborc entry points libvips calls that
// touch that bookkeeping, orc_program_compile and orc_program_free, in this program: the dynamic
// linker binds libvips' calls to them, and each runs liborc's own function under one process-wide
// lock, so no vector program is compiled or freed while another one is.
//
// Inside that compile step liborc (0.4.33) sets the process's umask to 0066 while it creates the
// file behind a new code region, and sets it back after: a file another thread created meanwhile
// (an output, a folder, the outputs of a program started then) would get mode 0600 whatever the
// user's umask. This unit also defines umask, which on a thread inside liborc's compile or free
// changes nothing: that file is made by mkstemp with mode 0600 anyway.

namespace vimage {

// Sets liborc up; called before libvips starts, which would do it otherwise. ThreadSanitizer
// matches its suppressions by the caller of each lock call, and liborc's set-up releases its lock
// through a tail call, which then seems to come from its caller: called from libvips (whose own
// calls the sanitizer ignores), the release goes unseen and liborc's lock seems held for ever.
void startVectorCompiler();

// True when libvips' calls to liborc's compile and free reach the locked definitions of this unit
// (the executable exports them). Only then may the vector code be on.
bool vectorCodeSerialised();

// How many vector programs were compiled and freed through the lock so far, and the most threads
// that were ever inside liborc's compile or free at once: what shows that libvips' vector code
// really runs here, one thread at a time.
struct VectorProgramCounts {
    long long compiled = 0;
    long long freed = 0;
    int mostThreadsInside = 0;
};
VectorProgramCounts vectorProgramCounts();

}  // namespace vimage
