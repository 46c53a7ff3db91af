#pragma once
// libvips compiles its vector programs with liborc, whose compile step takes liborc's lock while
// freeing a program takes none: operations released on several threads at once corrupt the
// code region's bookkeeping and the heap (rare crashes in orc_code_free under the previews, the
// loader and the task workers). This unit defines the two liborc entry points libvips calls that
// touch that bookkeeping, orc_program_compile and orc_program_free, in this program: the dynamic
// linker binds libvips' calls to them, and each runs liborc's own function under one process-wide
// lock, so no vector program is compiled or freed while another one is.

namespace vimage {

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
