#pragma once
// A GIF's first picture through giflib, as its file holds it: its colour table, transparent entry
// and indices (libvips gives a GIF's pixels only, so a save of them would number the palette anew);
// a GIF's own records without its metadata; and whether its data is all there.
#include "modules/codecs/pngFile.h"

#include <QSize>
#include <QString>

namespace vimage {

// The first picture of a GIF laid on its screen as a palette record: the table it uses (its own,
// else the screen's) with every entry in its order, its transparent entry in the transparency, an
// index a pixel, at the PNG depth that holds the table. True when that holds the picture as the
// file shows it: a screen of the size shown (as the decoder gives it), the picture inside it, every
// index inside the table, and a transparent entry wherever the picture leaves the screen uncovered.
// False otherwise, and for a file giflib cannot read to the end of that picture (whose reason is
// the decoder's to give).
bool readGifPalette(const QString& path, const QSize& shown, PalettePng& image);

// Writes at path the GIF at source without its metadata, through giflib's walk of its records:
// its header, screen and records byte for byte as they stand, but for every extension other than a
// picture's control block and the loop count's and colour profile's application blocks (comments,
// XMP, another program's data, plain text with its control block), and a trailer. A file without
// metadata and without its trailer (it ends after a picture) is written as it stands. "" when
// written, else why giflib does not read it to its end, with nothing left at path. Throws
// ImageError when source cannot be read, WriteError when path cannot be written.
QString writeGifWithoutMetadata(const QString& source, const QString& path);

// Throws ImageError naming the file when it ends inside its data ("the file ends early"): inside a
// record, a picture's blocks or before any picture. libvips' reader makes a frame of what is there,
// over the frame before it. A file that ends after a picture without its trailer byte is whole; no
// picture is decoded, and damage of another kind is the decoder's to tell.
void requireGifDataWithinFile(const QString& path);

}  // namespace vimage
