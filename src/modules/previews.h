#pragma once
// Previews: a small picture of an image file inside a target size, by the library's thumbnail
// rule (proportions kept, never enlarged; by rounding a side may come out a pixel below the
// target), EXIF orientation applied and colours in sRGB. JPEGs are decoded already scaled down by
// libjpeg-turbo (the largest reduction that keeps the image at least as large as the target, fast
// DCT, fast upsampling); every other file goes through the library's thumbnail. Both refuse an
// image whose decoded pixels would pass IMAGE_PIXEL_LIMIT and throw ImageError with the reason.
#include <vips/vips8>

#include <QSize>
#include <QString>

namespace vimage {

struct Header;

// target: adjustSize of the file's size as shown and the preview box.
vips::VImage preview(const QString& path, const Header& header, const QSize& target);
// The library's thumbnail from the file: every format but JPEG takes it, and the JPEGs the scaled
// decode does not read (CMYK, YCCK). Tests hold the JPEG path against it.
vips::VImage libraryPreview(const QString& path, const Header& header, const QSize& target);

}  // namespace vimage
