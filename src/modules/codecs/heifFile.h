#pragma once
// HEIF files through libheif, the library libvips reads them with: the check of a HEIF picture's
// data, whose reason is libheif's own words for this call (libvips' land in its process-wide
// error buffer), and the writer of a HEIF whose pictures differ in size, which libvips' writer
// (pictures of one size, stacked as pages) cannot write.
#include <QString>

#include <memory>

class FileWriter;

namespace vimage {

// The longest side of a HEIF picture that libvips' reader opens: it sets libheif's security limit
// to it (libheif's coder writes larger ones, which nothing built on libvips opens).
constexpr int HEIF_MAX_SIDE = 16384;

// Why libheif does not decode the top-level picture page of a HEIF (a negative page: any of
// them), in libheif's own words, or "" when it decodes; read under the limit libvips' reader sets,
// so that a side over HEIF_MAX_SIDE fails as libheif words it.
QString heifDataFault(const QString& path, int page);

// True when a top-level picture of the HEIF carries metadata (EXIF, XMP or any other block that is
// not empty), or libheif does not read it.
bool heifHoldsMetadata(const QString& path);

// A HEIF of top-level pictures of any sizes, HEVC-coded as libvips' writer codes them (its quality,
// speed and chroma), added one at a time, each encoded as it comes: only the coded data is held.
// Failures are libheif's own words.
class HeifPictures {
public:
    // quality: 0 to 100, libvips' default 50 at -1.
    explicit HeifPictures(int quality);
    ~HeifPictures();
    HeifPictures(const HeifPictures&) = delete;
    HeifPictures& operator=(const HeifPictures&) = delete;

    // A picture of width x height 8-bit samples, RGB or RGBA (alpha) interleaved, rows without
    // padding: "" once it is coded, else why not.
    QString add(int width, int height, bool alpha, const unsigned char* rows);
    // The file of every picture added, written through file: "" when libheif wrote it, else why not
    // (a refusal of the system stays in file).
    QString writeTo(FileWriter& file);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace vimage
