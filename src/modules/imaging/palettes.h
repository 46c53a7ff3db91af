#pragma once
// Palette PNGs: a file's own palette kept, and the exact palette of a picture of few colours.
#include "modules/imaging/imageOpening.h"

#include <vips/vips8>

#include <QString>

namespace vimage {

struct PalettePng;
// The colours of an 8-bit RGB or RGBA picture in memory as a palette record (pngFile.h), when it
// has at most 256 of them, every fully transparent pixel counting as one (of colour 0): the entries
// with transparency first, each kind in the order of its first pixel, at the least depth that holds
// them; false when it has more.
bool exactPalette(const vips::VImage& pixels, PalettePng& png);

// The pixels of image (one frame of it, unchanged) written to path as a PNG with the file's own
// palette, transparency and indices, which a save of its pixels would number or quantise anew: a
// palette PNG opened as it stands (one frame, not turned, no colour profile), or a GIF's first
// picture where a PNG holds it so. False, with nothing written, for any other image.
bool savePaletteAsItStands(const Image& image, const vips::VImage& pixels, const QString& path);

}  // namespace vimage
