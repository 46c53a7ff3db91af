#pragma once
// Writers of multi-size icon files whose entries are 32-bit PNG images.
#include <vips/vips8>

#include <QList>
#include <QSize>
#include <QString>

namespace vimage {

// 16, 24, 32, 48, 64, 128 and 256 pixels square.
QList<QSize> defaultIcoSizes();

// ICO: one entry per distinct size of the list, smallest first, leaving out sizes larger than the
// first copy or than 256 on a side. An entry is the copy of exactly that size, else the first copy
// shrunk to fit it, proportions kept. copies are 8-bit RGBA, the first one the source.
void writeIco(const QString& path, const QList<vips::VImage>& copies, const QList<QSize>& sizes);

// ICNS: the entries ic07 ic08 ic09 ic10 ic11 ic12 ic13 ic14 (128 256 512 1024 32 64 256 512), each
// the copy of that width, else the first copy scaled to the square (bicubic).
void writeIcns(const QString& path, const QList<vips::VImage>& copies);

}  // namespace vimage
