#pragma once
// Previews: a small picture of an image file inside a box, by the library's thumbnail rule (the
// size is adjustSize of the size as shown and the box, each side at least one pixel; proportions
// kept, never enlarged, by rounding a side may come out a pixel below), EXIF orientation applied and colours in sRGB.
// JPEGs are decoded already scaled down by libjpeg-turbo (the largest reduction that keeps the
// image at least as large as the target, fast DCT, fast upsampling; damaged data fails by the rule
// of jpegDecoder.h) and then resized by the library; every other file goes through the library's
// thumbnail. Both refuse an image whose
// decoded pixels would pass IMAGE_PIXEL_LIMIT (for a progressive JPEG all of its pixels, which the
// decoder keeps as coefficients at any scale) and throw ImageError with the reason.
#include <vips/vips8>

#include <QSize>
#include <QString>

namespace vimage {

struct Preview {
    vips::VImage image;  // computed when it is encoded
    QString format;      // the preview's format: "JPEG" for a JPEG file, else "PNG"
};

Preview preview(const QString& path, const QSize& box);
// The preview's file content in its format. A JPEG preview is computed on the calling thread and
// encoded by libjpeg-turbo (quality 75, 4:2:0, as the library's writer does by default): for a
// picture this small, handing the work to the library's worker threads costs more than it saves.
QByteArray encodePreview(const Preview& preview);
// The library's thumbnail from the file, for any format the library reads: preview takes it for
// every format but JPEG, and for the JPEGs the scaled decode does not read (CMYK, YCCK).
Preview libraryPreview(const QString& path, const QSize& box);

}  // namespace vimage
