#pragma once
// Layouts and colours: what an image's bands make of it, and the conversions the operations need.
#include <vips/vips8>

#include <QString>

namespace vimage {

// An embedded colour profile turned into sRGB numbers and dropped (grey stays grey, a broken profile
// leaves the numbers as they are); CMYK keeps its profile.
vips::VImage profileApplied(const vips::VImage& image);

// "RGB", "RGBA", "L", "LA", "P", "CMYK" or "other".
QString layout(const vips::VImage& image);
bool hasAlpha(const vips::VImage& image);

// 8-bit sRGB, alpha flattened onto white.
vips::VImage toRGB(const vips::VImage& image);
// 8-bit sRGB with an alpha channel (opaque where the image had none).
vips::VImage toRGBA(const vips::VImage& image);
// Alpha composed onto white; keeps grey as grey.
vips::VImage flattenWhite(const vips::VImage& image);
// The image marked as a palette image, so that PNG saves quantise it to at most 256 colours.
vips::VImage asPalette(const vips::VImage& image);

}  // namespace vimage
