#pragma once
// Exact resizes, and the shrink into a box.
#include <vips/vips8>

namespace vimage {

// Exactly width x height with the Lanczos (or bicubic) kernel, premultiplied when there is alpha.
vips::VImage resizeExact(const vips::VImage& image, int width, int height,
                         VipsKernel kernel = VIPS_KERNEL_LANCZOS3);
// The largest size of the same proportions inside the box, never enlarged, at least 1 x 1.
vips::VImage shrinkToFit(const vips::VImage& image, int boxWidth, int boxHeight);

}  // namespace vimage
