#pragma once
// Saving the formats libvips writes, with the system's reason when a write fails.
#include <vips/vips8>

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace vimage {

struct SaveOptions {
    // The smallest encoding: optimised entropy coding for JPEG, the strongest deflate for PNG.
    // Without it PNG is deflated at the level that keeps close to Pillow's bytes (both with
    // adaptive row filters), the other writers take the library's defaults.
    bool optimize = false;
    int quality = -1;  // -1: the writer's default
    bool webpEffort6 = false;
};

// Format name from an output extension ("" when no writer exists for it; "ICO" and "ICNS" are
// written by the container writers).
QString formatForExtension(const QString& path);
// Writes the image in one of the formats libvips writes ("JPEG", "PNG", "WEBP", "HEIF", "TIFF",
// "BMP"); on failure removes what was written and throws WriteError with the system's reason where
// it has one (a missing folder, a full device). Succeeds only with a non-empty file at path. An
// animation strip of several frames is refused as WebP, and GIF is refused: every GIF, of one
// picture or many, goes through the one GIF writer (gifWriter.h, from containers.h: saveFrames).
void save(const vips::VImage& image, const QString& format, const QString& path,
          const SaveOptions& options = {});
// Writes pictures (of any sizes) as the top-level pictures of a HEIF through libheif, which keeps
// each at its own size, coded as save() codes a HEIF (options.quality); the same promise as save.
void saveHeifPictures(const std::vector<vips::VImage>& pictures, const QString& path, const SaveOptions& options = {});
// Refuses (WriteError naming path) a picture of width x height that no WebP file holds: WebP's
// sides are at most 16383 pixels.
void checkWebpSize(const QString& path, long long width, long long height);
// Refuses (WriteError naming path and the limit) a HEIF picture of width x height beyond
// HEIF_MAX_SIDE (heifFile.h).
void checkHeifSize(const QString& path, long long width, long long height);
// Writes at path the file at source, of format, with the same coded picture and no metadata (EXIF,
// XMP, IPTC, a position, comments, texts), which no output carries: a JPEG's segments and coded
// data as they stand but for its metadata segments, which libjpeg's marker reader finds
// (jpegWithoutMetadata), a PNG's picture chunks (chunk after chunk, never the whole file in memory), a
// WebP without its EXIF and XMP chunks (libwebpmux), each with its colour profile and, in a fresh
// EXIF block of it alone, an orientation other than 1, so that it shows as before; a GIF without
// its comments and applications' blocks (giflib's walk of its records, writeGifWithoutMetadata); a
// TIFF or HEIF, which no library here writes again as it stands, with its metadata deleted by
// ExifTool (deletingMetadata), which keeps the colour profile and what turns the picture (a TIFF's
// orientation tag, a HEIF's rotation and mirror boxes); a BMP, ICO or ICNS as it is (pictures
// alone), and a TIFF or HEIF that holds none. "" when written, else why it cannot be had so
// (ExifTool failed or left some, bytes that the library does not read, any other format), with
// nothing left at path. Throws ImageError when source cannot be read again, WriteError when path
// cannot be written.
QString writeWithoutMetadata(const QString& source, const QString& format, const QString& path);
// Runs write, which writes path in format (a writer of this layer or a container writer): a library
// failure becomes a WriteError whose reason is the system's where it has one (a folder missing or
// closed, a full device), never libvips' shared error buffer; any failure removes what was
// written; success needs a non-empty file at path.
void writeOrRemove(const QString& path, const QString& format, const std::function<void()>& write);

// Writes bytes to a file; on failure removes what was written and throws WriteError with the
// system's reason.
void writeBytes(const QString& path, const QByteArray& bytes);

// Checks that a written file exists and is not empty; removes it and throws WriteError otherwise.
void requireOutput(const QString& path, const QString& what);

}  // namespace vimage
