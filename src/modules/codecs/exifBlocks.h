#pragma once
// EXIF blocks through libexif: the orientation that one gives, and a fresh one that holds an
// orientation and nothing else, for a file whose own bytes are kept without their metadata but must
// still show upright.
#include <QByteArray>

#include <cstddef>

namespace vimage {

// The orientation (1 to 8) an EXIF block gives, 1 when it gives none or libexif does not read it.
// The block as a JPEG's APP1 marker holds it (after "Exif\0\0") or as PNG's eXIf and WebP's EXIF
// chunks hold it (the TIFF structure alone).
int exifOrientation(const unsigned char* data, size_t size);
// An EXIF block of one entry, the orientation, in IFD0: the TIFF structure alone, as PNG and WebP
// hold it (a JPEG's APP1 marker puts "Exif\0\0" before it). Empty for orientation 1, which needs no
// block.
QByteArray orientationOnlyExif(int orientation);

// The header a JPEG's APP1 marker puts before an EXIF block.
inline const QByteArray EXIF_MARKER_HEADER("Exif\0\0", 6);

}  // namespace vimage
