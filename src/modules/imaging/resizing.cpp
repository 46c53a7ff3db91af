// Exact resizes with the Lanczos (or another) kernel, and the shrink into a box.
#include "modules/imaging/imageParts.h"

#include <algorithm>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// Reductions beyond this factor first shrink by a whole factor (a box average), leaving the
// kernel at most this much: one reduce by a large factor refuses factors of a few hundred and
// darkens the picture by several levels well before (its fixed-point weights lose the sum).
constexpr double REDUCE_GAP = 2.0;
}  // namespace

namespace {
// What libvips' resize enlarges with: it has no Lanczos interpolator.
const char* enlargingInterpolator(VipsKernel kernel) {
    if (kernel == VIPS_KERNEL_NEAREST) return "nearest";
    if (kernel == VIPS_KERNEL_LINEAR) return "bilinear";
    return "bicubic";
}

// image to width x height: the sides that shrink through libvips' reduce with kernel, then those
// that grow through an affine map of pixel centres onto pixel centres (libvips' own enlargement
// sets the picture half an output pixel down and to the right of where it belongs).
VImage scaledTo(const VImage& image, int width, int height, VipsKernel kernel) {
    VImage out = image;
    const int shrunkWidth = std::min(width, image.width()), shrunkHeight = std::min(height, image.height());
    if (shrunkWidth != image.width() || shrunkHeight != image.height())
        out = out.resize(double(shrunkWidth) / image.width(), VImage::option()
                                                                  ->set("vscale", double(shrunkHeight) / image.height())
                                                                  ->set("kernel", kernel)
                                                                  ->set("gap", REDUCE_GAP));
    if (shrunkWidth == width && shrunkHeight == height) return out;
    return out.affine({double(width) / out.width(), 0, 0, double(height) / out.height()},
                      VImage::option()
                          ->set("interpolate", vips::VInterpolate::new_from_name(enlargingInterpolator(kernel)))
                          ->set("idx", 0.5)
                          ->set("idy", 0.5)
                          ->set("odx", -0.5)
                          ->set("ody", -0.5)
                          ->set("oarea", std::vector<int>{0, 0, width, height})
                          ->set("extend", VIPS_EXTEND_COPY));
}
}  // namespace

VImage resizeExact(const VImage& input, int width, int height, VipsKernel kernel) {
    if (width < 1 || height < 1)
        fail(QString("cannot resize to %1 x %2: both sides must be at least 1 pixel").arg(width).arg(height));
    if (input.width() == width && input.height() == height) return input;
    VImage out;
    const bool alpha = hasAlpha(input);
    if (alpha) {
        // Premultiplied samples rounded to the output's levels before they are divided by alpha:
        // the colour under a faint alpha then holds what that alpha can show (a truncated float
        // division leaves flat colours a level low here and there, and the kernel's ringing under
        // a small alpha noise that deflates badly).
        const VImage premultiplied = scaledTo(input.premultiply(), width, height, kernel).rint().cast(input.format());
        out = premultiplied.unpremultiply().rint().cast(input.format());
    } else {
        out = scaledTo(input, width, height, kernel);
    }
    if (out.width() != width || out.height() != height) {
        // Rounding of the scale factors; a pixel at most.
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    // Where the alpha rounds to 0 the kernel leaves colour that no one sees, and that deflates badly:
    // fully transparent pixels carry none.
    if (alpha) out = out.extract_band(out.bands() - 1).ifthenelse(out, std::vector<double>{0.0});
    return out;
}

VImage shrinkToFit(const VImage& input, int boxWidth, int boxHeight) {
    const double scale = std::min({1.0, double(boxWidth) / input.width(), double(boxHeight) / input.height()});
    const int w = std::max(1, int(input.width() * scale + 0.5));
    const int h = std::max(1, int(input.height() * scale + 0.5));
    return resizeExact(input, std::min(w, boxWidth), std::min(h, boxHeight));
}

}  // namespace vimage
