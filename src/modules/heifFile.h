#pragma once
// HEIF files through libheif, the library libvips reads them with: the check of a HEIF picture's
// data, whose reason is libheif's own words for this call (libvips' land in its process-wide
// error buffer).
#include <QString>

namespace vimage {

// Why libheif does not decode the top-level picture page of a HEIF (a negative page: any of
// them), in libheif's own words, or "" when it decodes.
QString heifDataFault(const QString& path, int page);

}  // namespace vimage
