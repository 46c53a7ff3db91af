#pragma once
// Multi-size icon files (ICO, ICNS), which libvips does not write: each entry a 32-bit PNG image.
// It builds on the image layer (vimage.h), never the other way round. Every failure throws
// vimage::ImageError and leaves no half-written file of its own.
#include "modules/imaging/vimage.h"

#include <vips/vips8>

#include <QList>
#include <QSize>
#include <QString>

#include <vector>

namespace vimage {

// 16, 24, 32, 48, 64, 128 and 256 pixels square.
QList<QSize> defaultIcoSizes();
// The longest side an ICO entry has (its directory holds a byte per side, 0 standing for 256).
constexpr int ICO_LARGEST_SIDE = 256;

// ICO: one entry per distinct size of the list, smallest first, leaving out sizes over
// ICO_LARGEST_SIDE on a side, and sizes larger than the first copy that no copy has. An entry is
// the copy of exactly that size, else the first copy shrunk to fit it, proportions kept. copies
// are 8-bit RGBA, the first one the source.
void writeIco(const QString& path, const QList<vips::VImage>& copies, const QList<QSize>& sizes);

// ICNS: the entries ic07 ic08 ic09 ic10 ic11 ic12 ic13 ic14 (128 256 512 1024 32 64 256 512), each
// the copy of that width, else the first copy scaled to the square (bicubic).
void writeIcns(const QString& path, const QList<vips::VImage>& copies);

// The image as an icon file of one source: format "ICO" (the default sizes up to the image's own;
// an image smaller than each of them at its own size) or "ICNS". Succeeds only with a non-empty
// file at path; on failure removes what was written.
void saveIcon(const vips::VImage& image, const QString& format, const QString& path);
// An ICO of these pictures (8-bit RGBA, as iconEntries reads an icon's entries), each an entry
// at its own size: the icon's entries again, none added or scaled. The same promise as saveIcon.
void saveIcoEntries(const std::vector<vips::VImage>& entries, const QString& path);

}  // namespace vimage
