// Frames as rows of 8-bit RGBA in memory, for the GIF and animated WebP writers (rgbaFrames.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/rgbaFrames.h"
#include "modules/ground/unstoppable.h"

using vips::VImage;

namespace vimage {

bool hasTransparentPixel(const RgbaFrame& frame) {
    const auto* rgba = static_cast<const quint8*>(frame.pixels.get());
    const size_t count = size_t(frame.size.width()) * size_t(frame.size.height());
    for (size_t p = 0; p < count; ++p)
        if (rgba[4 * p + 3] != 255) return true;
    return false;
}

RgbaFrame rgbaPixels(const VImage& frame) {
    const VImage image = toRGBA(frame);
    size_t length = 0;
    RgbaFrame rgba;
    runUnstoppable([&] { rgba.pixels.reset(image.write_to_memory(&length)); });
    rgba.size = QSize(image.width(), image.height());
    return rgba;
}

RgbaFrame rgbaFrame(const QString& path) {
    try {
        return rgbaPixels(open(path).pixels);
    } catch (const vips::VError&) {
        requireWholeData(path);  // why, in this file's own words
        throw ImageError("cannot read the frame \"" + path + "\"");
    }
}

}  // namespace vimage
