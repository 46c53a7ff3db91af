#pragma once
// PNG files through libpng, the library libvips reads and writes them with: a palette PNG's palette,
// transparency and indices read and written back as they stand (libvips expands a palette on
// reading, so a save through it quantises the picture again), and the check of a PNG's data, whose
// reason is this call's own (libvips' lands in its process-wide error buffer). And the one walk of a
// PNG's chunks, from a file or from bytes, with the chunks written and the big-endian numbers they
// hold (the APNG, ICNS and metadata code builds on them).
//
// libpng reports errors by a long jump, so the functions that call it keep nothing on their frames
// that needs a destructor.
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

#include <png.h>

class QIODevice;

namespace vimage {

// Big-endian numbers, as PNG and ICNS hold them: appended to out, or read at a place in bytes.
void putBE16(QByteArray& out, quint32 v);
void putBE32(QByteArray& out, quint32 v);
quint32 be16At(const QByteArray& bytes, qsizetype at);
quint32 be32At(const QByteArray& bytes, qsizetype at);

// The eight bytes every PNG stream begins with.
extern const QByteArray PNG_SIGNATURE;
// Appends one PNG chunk: its length, type, data and checksum.
void putPngChunk(QByteArray& out, const char type[4], const QByteArray& data);

// Where a chunk of a PNG stream lies: its type, where it begins (its length field) and the length
// of its data as that field tells it.
struct PngChunkPlace {
    QByteArray type;
    qint64 at = 0;
    qint64 length = 0;
};
// What the walk does at a chunk that runs past the stream's end (a damaged length, a cut file):
// leaves it out, or gives it to take as far as the stream holds it; either way the walk ends there.
enum class CutChunk { LeftOut, Given };
// Calls take with every whole chunk of the PNG stream in order, up to its end chunk, the device
// standing at the chunk's data (take may read it); the walk stops at a chunk that runs past the
// stream's end, or when take returns false. False when the stream does not begin as a PNG.
bool forEachPngChunkIn(QIODevice& device, const std::function<bool(const PngChunkPlace& chunk)>& take,
                       CutChunk cut = CutChunk::LeftOut);

struct PngChunk {
    QByteArray type;
    QByteArray data;
};
// The whole chunks of PNG bytes in order, up to the end chunk (the last one when they are whole), as
// forEachPngChunkIn walks them; none for bytes that are no PNG.
QList<PngChunk> pngChunks(const QByteArray& png);
// Drops every chunk of the given type from PNG bytes (bytes that are no PNG stay as they are).
QByteArray dropPngChunks(const QByteArray& png, const char type[4]);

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
