#pragma once
// Frames as rows of 8-bit RGBA in memory, as the GIF and animated WebP writers take them: a frame
// of an image, or the picture of a frame file, decoded whole.
#include <vips/vips8>

#include <QSize>
#include <QString>

#include <memory>

namespace vimage {

struct RgbaFrame {
    QSize size;
    std::unique_ptr<void, void (*)(void*)> pixels{nullptr, g_free};  // rows of 8-bit RGBA, no padding
};

bool hasTransparentPixel(const RgbaFrame& frame);
// The frame's pixels, decoded in a call that the end does not wait for (libvips' GIF, WebP and HEIF
// loaders decode a frame whole in one call that its kill flag does not reach).
RgbaFrame rgbaPixels(const vips::VImage& frame);
// The picture of the frame file at path, so decoded; a file cut off or damaged fails in its own words.
RgbaFrame rgbaFrame(const QString& path);

}  // namespace vimage
