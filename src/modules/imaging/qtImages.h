#pragma once
// The bridge to Qt's images: ICO, ICNS and BMP, which Qt's readers decode and libvips does not.
#include <vips/vips8>

#include <QString>

#include <vector>

namespace vimage {

// Every entry of an ICO or ICNS file as Qt's readers decode it, 8-bit RGBA in memory, largest
// first, one per size (the deepest where several share one); each refused over IMAGE_PIXEL_LIMIT.
std::vector<vips::VImage> iconEntries(const QString& path);

}  // namespace vimage
