#pragma once
// A GIF's first picture through giflib, as its file holds it: its colour table, transparent entry
// and indices (libvips gives a GIF's pixels only, so a save of them would number the palette anew);
// whether a GIF carries metadata; and whether its data is all there.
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

// True when the GIF carries metadata: a comment, or an application's block other than the loop
// count's and the colour profile's (XMP, another program's data); also when giflib does not read it
// to its end.
bool gifHoldsMetadata(const QString& path);

// Throws ImageError naming the file when it ends inside its data ("the file ends early"): inside a
// record, a picture's blocks or before any picture. libvips' reader makes a frame of what is there,
// over the frame before it. A file that ends after a picture without its trailer byte is whole; no
// picture is decoded, and damage of another kind is the decoder's to tell.
void requireGifDataWithinFile(const QString& path);

}  // namespace vimage
