#pragma once
// TIFF files through libtiff, the library libvips reads them with: the check of a TIFF's data,
// whose reason is this call's own (libvips' lands in its process-wide error buffer), heard by
// handlers of this call's own handle.
#include <QString>

namespace vimage {

// Why the data of a TIFF's page (a negative page: every page) does not decode, or "" when every
// strip or tile of it does: "its data is cut short" when a directory or a strip ends past the end
// of the file, else libtiff's own words.
QString tiffDataFault(const QString& path, int page);

// True when a page of the TIFF carries metadata (EXIF or GPS tags, XMP, IPTC, Photoshop's
// resources, a description, the camera, the software, a date, an artist, a copyright, a host or a
// document name), or libtiff does not read it.
bool tiffHoldsMetadata(const QString& path);

// True when the file begins as a TIFF does (a classic or a big TIFF, either byte order).
bool hasTiffSignature(const QString& path);

}  // namespace vimage
