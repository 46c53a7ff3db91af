// libvips set up once for the process, with the loaders this program trusts and its vector code
// behind the lock, and the one refusal of the pixel limit.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/vectorLock.h"
#include "modules/functions.h"
#include "modules/threads/backgroundThreads.h"

#include <QFile>

#include <vips/vector.h>  // not part of vips.h

#include <malloc.h>

#include <atomic>
#include <mutex>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// Allocations up to this size come from the heap, not from a mapping of their own.
constexpr int IMAGE_BUFFERS_IN_HEAP = 4 << 20;

// The loaders this program trusts; everything else (PDF, ImageMagick, ...) stays blocked. SVG is
// drawn by the program's SVG drawer alone (drawSvg), never in this process.
const char* const ALLOWED_LOADERS[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp",
                                       "VipsForeignLoadNsgif", "VipsForeignLoadTiff", "VipsForeignLoadHeif"};
}  // namespace

[[noreturn]] void fail(const QString& message) {
    vips_error_clear();
    throw ImageError(message);
}

QByteArray local(const QString& path) { return QFile::encodeName(path); }

namespace {
std::atomic<bool> initDone{false};
}  // namespace

bool initialised() { return initDone.load(); }

namespace {
[[noreturn]] void refuse(const QString& message) {
    vips_error_clear();
    throw ImageError(message);
}
}  // namespace

void checkPixelLimit(const QString& path, long long width, long long height, long long frames) {
    const QString refusal = pixelLimitRefusal("\"" + path + "\"", width, height, frames);
    if (!refusal.isEmpty()) refuse(refusal);
}

void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames) {
    const QString refusal = pixelLimitRefusal("to write \"" + path + "\"", width, height, frames);
    if (!refusal.isEmpty()) refuse(refusal);
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Pixel buffers of a few hundred kilobytes to a few megabytes come and go with every file.
        // By default glibc maps each one afresh and hands freed memory straight back, so every page
        // is faulted in and cleared again per file (a third of a preview's time): keep them in the
        // heap for the next file.
        mallopt(M_MMAP_THRESHOLD, IMAGE_BUFFERS_IN_HEAP);
        mallopt(M_TRIM_THRESHOLD, 4 * IMAGE_BUFFERS_IN_HEAP);
        startVectorCompiler();  // before libvips, which sets liborc up otherwise (vectorLock.h)
        if (VIPS_INIT("pictexa")) return;
        initDone = true;
        // Before the library is set up there is no per-thread state, and the call would crash.
        backgroundThreads::atThreadEnd([] { vips_thread_shutdown(); });
        vips_cache_set_max(0);  // a cached pixel buffer outlives an overwritten file
        // No vector program may be compiled or freed while another one is (vectorLock.h): the
        // vector code runs only when libvips' calls into liborc go through that lock.
        if (!vectorCodeSerialised()) vips_vector_set_enabled(FALSE);
        vips_concurrency_set(IMAGE_LIBRARY_WORKERS);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : ALLOWED_LOADERS) vips_operation_block_set(loader, FALSE);
    });
}

}  // namespace vimage
