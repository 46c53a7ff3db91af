#pragma once
// What the parts of the image code share among themselves, which no operation calls (they include
// vimage.h): the one way a failure is thrown, the palette mark, the PNG deflate level, and the steps
// that one part takes from another.
#include "modules/imaging/vimage.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace vimage {

const char* const PALETTE_FIELD = "palette-bit-depth";
// The deflate level of PNG saves, with adaptive row filters (every filter tried on each row, as
// Pillow does): on 24 real photographs level 6 writes 0.7 % more than Pillow's default in the same
// time, level 5 2.7 % more in 0.6 of it, level 3 5 % more in 0.4. libvips' own default, no
// filter, writes 33 % more.
constexpr int PNG_LEVEL = 6;

// The vips error buffer is shared by every thread, and lazy decodes report into it from libvips'
// own workers: nothing in it can be told to be this job's. Drop what our failure left there and
// build the message from what we know.
[[noreturn]] void fail(const QString& message);
QByteArray local(const QString& path);

// qtImages.cpp
bool readsThroughQt(const QString& format);
QImage readLargestWithQt(const QString& path, const QString& format, QSize* sizeOnly);
vips::VImage fromQImage(const QImage& source);
QImage toQImage(const vips::VImage& input);

// layouts.cpp
vips::VImage withoutPaletteMark(const vips::VImage& image);
bool isCMYK(const vips::VImage& image);

// svgDrawing.cpp
QSize svgSize(const QString& path);

// inputChecks.cpp
Image loadThroughLibrary(const QString& path, const QString& format, int page);
// libvips' WebP and HEIF loaders decode a whole picture (a WebP file's every frame) at the first
// pixels read of it, in one call that the kill flag does not reach. For an image of such a format
// (as a file's opening or preview makes it), those first pixels are read here, in a call the end
// does not wait for (runUnstoppable), so that what reads the image afterwards stops at the end
// again. Throws vips::VError where the decode fails.
void decodeUpFront(const vips::VImage& image, const QString& format);

// palettes.cpp
void savePalettePng(const vips::VImage& marked, const QString& path, int level, bool smallest);

}  // namespace vimage
