#pragma once
// Small images as bytes in memory, and a PNG copied without its metadata chunks.
#include "modules/imaging/saving.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>

class FileWriter;
class QFile;

namespace vimage {

// A small image ("JPEG" or "PNG" as save() writes it, no metadata) as bytes: previews, icon entries
// and animation frames, which a write to memory makes several milliseconds faster than one to a
// file. Of the options only optimize is read (PNG's strongest deflate).
QByteArray encode(const vips::VImage& image, const QString& format, const SaveOptions& options = {});
// PNG bytes of an 8-bit image for icon entries (no pHYs chunk, no metadata).
QByteArray pngBytes(const vips::VImage& image);

// Copies length bytes of in from offset on to out, a megabyte at a time (never all in memory);
// false when a read or a write failed (out.error() tells a write's reason).
bool copyFilePart(QFile& in, qint64 offset, qint64 length, FileWriter& out);
// Writes at path the PNG file at source with the same picture and no metadata, chunk after chunk
// from file to file: every chunk that makes up the picture and how it looks (the header, palette,
// transparency, data, colour chunks and profile, background, pixel size, significant bits, the
// animation's chunks) as it stands, no other (no text, time, EXIF or private chunk), and the
// orientation that an eXIf chunk gave (when not 1) in a fresh eXIf chunk that holds nothing else.
// The same bytes when they hold no such chunk. "" when written, else why it cannot be (the file is
// no PNG); throws ImageError when source cannot be read, WriteError when path cannot be written.
QString writePngWithoutMetadata(const QString& source, const QString& path);

}  // namespace vimage
