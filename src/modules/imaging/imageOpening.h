#pragma once
// Opening an image file: its format by content, its header, one frame or every frame or picture,
// orientation applied and colours settled.
#include <vips/vips8>

#include <QSize>
#include <QString>

#include <vector>

namespace vimage {

struct Image {
    vips::VImage pixels;  // one frame, or every frame of an animation as a strip (see frameCount)
    QString format;  // "JPEG", "PNG", "WEBP", "GIF", "BMP", "TIFF", "ICO", "ICNS", "HEIF", "SVG" (drawn)
    QString path;
    int pages = 1;   // frames in the file
    bool rotated = false;  // EXIF orientation was applied to the pixels
};

// Format name by content: the ICO, ICNS and BMP magic bytes, else the loader libvips picks ("SVG" for
// a drawing, plain or gzipped); "" when neither knows the file. Throws ImageError for a PNG whose
// chunks before its picture run past the file's end (pngFile.h), before libvips reads it.
QString detectFormat(const QString& path);

// Opens one frame of the file, EXIF orientation applied, an embedded profile converted to sRGB
// (CMYK keeps its profile). Pixels are decoded lazily; truncated data fails when they are read,
// and a JPEG whose data is damaged (the rule of jpegDecoder.h) fails here, or inside
// runUnderJpegRule when its pixels are read. A frame of more than IMAGE_PIXEL_LIMIT pixels is
// refused before anything is decoded.
Image open(const QString& path, int page = 0);

// As open, and an SVG drawn by drawSvg: for the operations where an SVG is an accepted input.
Image openOrDraw(const QString& path);
// Every frame of an animated GIF or WebP as one strip, frames stacked top to bottom as libvips keeps
// an animation: "page-height" (a frame's height), "delay" (milliseconds per frame) and "loop" (plays,
// 0 endless), which its GIF and WebP writers write back; every top-level picture of a HEIF in the
// same way when they share one size (else its first, with pages saying how many it holds). The
// pixel limit counts every frame. Any other file as openOrDraw (apngFiles.h reads an APNG's frames).
Image openAllPages(const QString& path);

// Every top-level picture of a HEIF that openAllPages opened, each at its own size (the first
// as image holds it, the others opened as open does, lazily).
std::vector<vips::VImage> heifPictures(const Image& image);

struct Header {
    QString format;
    QSize size;            // as open() would give it, orientation applied
    bool cmyk = false;
    bool profile = false;  // an embedded colour profile
    int orientation = 1;   // EXIF orientation, 1 to 8
};
// Format, size and colour facts from one read of the header; no pixels are decoded (an SVG is not
// drawn: its size is read by the SVG drawer, within the drawing's time limit).
Header header(const QString& path);
// True when the file's colour numbers are sRGB as they stand: it embeds no colour profile, or an
// RGB one that maps colours onto themselves (an sRGB profile by whatever name).
bool coloursAreSrgb(const QString& path);

}  // namespace vimage
