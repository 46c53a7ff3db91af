#pragma once
// libvips set up once for the process, and the pixel limit that every opening, drawing and
// resize keeps.
#include <QString>

namespace vimage {

// Starts libvips once for the process (idempotent, thread-safe), with IMAGE_LIBRARY_WORKERS
// threads per image.
void init();
// True once init has set the library up (its per-thread state exists only then).
bool initialised();

// Refuses (ImageError, the limit's one refusal: pixelLimitRefusal) an image of path that has more
// than IMAGE_PIXEL_LIMIT pixels (as its header gives them, or as a decode would make them), every
// frame counted.
void checkPixelLimit(const QString& path, long long width, long long height, long long frames = 1);
// The same limit for what an operation would write to path: frames of width x height, all counted.
void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames = 1);

}  // namespace vimage
