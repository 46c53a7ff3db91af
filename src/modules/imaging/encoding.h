#pragma once
// Small images as bytes in memory, and PNG chunks dropped.
#include "modules/imaging/saving.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>

namespace vimage {

// A small image ("JPEG" or "PNG" as save() writes it, no metadata) as bytes: previews, icon entries
// and animation frames, which a write to memory makes several milliseconds faster than one to a
// file. Of the options only optimize is read (PNG's strongest deflate).
QByteArray encode(const vips::VImage& image, const QString& format, const SaveOptions& options = {});
// PNG bytes of an 8-bit image for icon entries (no pHYs chunk, no metadata).
QByteArray pngBytes(const vips::VImage& image);

// Drops every chunk of the given type from PNG bytes.
QByteArray dropPngChunks(const QByteArray& png, const char type[4]);

}  // namespace vimage
