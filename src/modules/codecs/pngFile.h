#pragma once
// PNG files through libpng, the library libvips reads and writes them with: a palette PNG's palette,
// transparency and indices read and written back as they stand (libvips expands a palette on
// reading, so a save through it quantises the picture again), and the check of a PNG's data, whose
// reason is this call's own (libvips' lands in its process-wide error buffer).
//
// libpng reports errors by a long jump, so the functions that call it keep nothing on their frames
// that needs a destructor.
#include <QByteArray>
#include <QString>

#include <vector>

#include <png.h>

namespace vimage {

struct PalettePng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 8;               // 1, 2, 4 or 8
    std::vector<png_color> palette;
    std::vector<png_byte> alpha;    // the tRNS entries, which may be fewer than the palette's; none when opaque
    std::vector<png_byte> indices;  // one byte per pixel, row after row
};

// A palette PNG whose numbers mean what they say (no colour profile) and whose every index lies
// inside its palette: true, with its palette, transparency and indices; false for any other PNG.
// Throws ImageError naming the file and libpng's reason when its data is damaged.
bool readPalettePng(const QString& path, PalettePng& image);
// How the rows of a palette PNG are written: unfiltered (as a rule the smaller), or each with the
// filter that libpng finds best for it (smaller for ramps and textures).
enum class PaletteRows { Unfiltered, Filtered };
// Writes them as a palette PNG and nothing more (no metadata), deflated at level; on failure
// removes what was written and throws WriteError with the reason.
void writePalettePng(const QString& path, const PalettePng& image, int level,
                     PaletteRows rows = PaletteRows::Unfiltered);
// The same PNG as bytes; throws ImageError when libpng fails.
QByteArray palettePngBytes(const PalettePng& image, int level, PaletteRows rows);

// Rows of 8-bit samples, 1 to 4 a pixel (grey, grey and alpha, RGB, RGBA), rowBytes apart, as a PNG of
// those channels and nothing more (no metadata), each row with the filter libpng finds best, deflated
// at level; throws ImageError when libpng fails.
QByteArray pixelPngBytes(const unsigned char* pixels, int width, int height, qsizetype rowBytes, int channels, int level);

// The least depth PNG has (1, 2, 4 or 8 bits) that holds a palette of that many entries.
int paletteDepthFor(size_t entries);

// Throws ImageError naming the file when a chunk before the picture data runs past the file's end
// ("the file ends early"), as a damaged length makes one. libvips' reading passes over such a
// chunk a kilobyte at a time, filling in zeros as far as the length says (up to 2 GB, half a minute
// in every open); here the file's end ends the read. Text chunks are passed over, not inflated.
void requirePngChunksWithinFile(const QString& path);

// Throws ImageError naming the file and libpng's reason when its data does not decode to the last
// row. As lenient as libvips' reading: only the checksums of the chunks that hold the picture are
// looked at (a wrong one is damage), and what follows the last row is not read.
void requireWholePngData(const QString& path);

}  // namespace vimage
