// Palette pictures: a file's own palette kept as it stands, the exact palette of a picture of
// few colours, and the palette PNG of a picture quantised by libimagequant.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/gifFile.h"
#include "modules/codecs/pngFile.h"
#include "modules/codecs/quantiser.h"

#include <algorithm>
#include <array>
#include <unordered_map>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// Whether a palette record shows exactly the pixels (8-bit RGB or RGBA in memory): colour and
// alpha, the colour of fully transparent pixels aside.
bool showsExactly(const PalettePng& png, const VImage& pixels) {
    const int bands = pixels.bands();
    if (png.width != png_uint_32(pixels.width()) || png.height != png_uint_32(pixels.height()) || bands < 3) return false;
    const auto* data = static_cast<const unsigned char*>(pixels.data());
    for (size_t i = 0; i < png.indices.size(); ++i) {
        const png_byte index = png.indices[i];
        const unsigned char* p = data + i * size_t(bands);
        const unsigned char alpha = bands == 4 ? p[3] : 255;
        if (alpha != (index < png.alpha.size() ? png.alpha[index] : 255)) return false;
        const png_color& c = png.palette[index];
        if (alpha != 0 && (p[0] != c.red || p[1] != c.green || p[2] != c.blue)) return false;
    }
    return true;
}

// The palette and indices a file holds, when they show the picture to be written as it stands: a
// palette PNG's own (one picture, not turned, no colour profile), or a GIF's first picture.
bool ownPalette(const Image& image, const VImage& pixels, PalettePng& png) {
    if (image.rotated || frameCount(pixels) != 1) return false;
    if (image.format == "PNG")
        return layout(image.pixels) == "P" && frameCount(image.pixels) == 1 && readPalettePng(image.path, png) &&
               png.width == png_uint_32(pixels.width()) && png.height == png_uint_32(pixels.height());
    // libvips composes a GIF's pictures on its screen: what giflib reads is checked against that.
    return image.format == "GIF" && readGifPalette(image.path, QSize(pixels.width(), pixels.height()), png) &&
           showsExactly(png, toRGBA(pixels).copy_memory());
}
}  // namespace

bool savePaletteAsItStands(const Image& image, const VImage& pixels, const QString& path) {
    PalettePng png;
    if (!ownPalette(image, pixels, png)) return false;
    writePalettePng(path, png, PNG_LEVEL);
    requireOutput(path, "cannot write PNG");
    return true;
}

namespace {
// A pixel's alpha of one of three kinds that a palette keeps apart: what is fully transparent or
// fully opaque stays so, whatever a quantiser averages into an entry at an edge.
enum Opacity { CLEAR, PARTIAL, SOLID, OPACITIES };
Opacity opacityOf(unsigned alpha) { return alpha == 0 ? CLEAR : alpha == 255 ? SOLID : PARTIAL; }

constexpr size_t PALETTE_ENTRIES = 256;

quint32 packed(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }
unsigned alphaOf(quint32 colour) { return colour >> 24; }

// The palette record of colours (RGBA, packed) that png.indices point into: the entries with
// transparency first (so that tRNS holds only those), each kind in its order, every fully
// transparent colour one entry of colour 0, unused colours left out, at the least depth that holds
// the entries.
void settlePalette(const std::vector<quint32>& colours, PalettePng& png) {
    std::vector<bool> used(colours.size());
    for (const png_byte index : png.indices) used[index] = true;
    std::vector<png_byte> placed(colours.size());
    int clearEntry = -1;
    png.palette.clear();
    png.alpha.clear();
    for (const bool transparent : {true, false})
        for (size_t k = 0; k < colours.size(); ++k) {
            const unsigned alpha = alphaOf(colours[k]);
            if (!used[k] || (alpha < 255) != transparent) continue;
            if (alpha == 0 && clearEntry >= 0) {
                placed[k] = png_byte(clearEntry);
                continue;
            }
            placed[k] = png_byte(png.palette.size());
            if (alpha == 0) clearEntry = placed[k];
            const quint32 c = alpha == 0 ? 0 : colours[k];
            png.palette.push_back({png_byte(c), png_byte(c >> 8), png_byte(c >> 16)});
            if (transparent) png.alpha.push_back(png_byte(alpha));
        }
    for (png_byte& index : png.indices) index = placed[index];
    png.bitDepth = paletteDepthFor(png.palette.size());
}

}  // namespace

bool exactPalette(const VImage& pixels, PalettePng& png) {
    const int bands = pixels.bands();
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    const auto* data = static_cast<const unsigned char*>(pixels.data());
    std::unordered_map<quint32, png_byte> indexOf;
    indexOf.reserve(2 * PALETTE_ENTRIES);
    std::vector<quint32> colours;
    png.indices.resize(count);
    quint32 last = 0;
    png_byte lastIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * size_t(bands);
        const unsigned alpha = bands == 4 ? p[3] : 255;
        const quint32 colour = alpha == 0 ? 0 : packed(p[0], p[1], p[2], alpha);
        if (i == 0 || colour != last) {  // runs of one colour are common
            const auto [entry, fresh] = indexOf.try_emplace(colour, png_byte(colours.size()));
            if (fresh) {
                if (colours.size() == PALETTE_ENTRIES) return false;
                colours.push_back(colour);
            }
            last = colour;
            lastIndex = entry->second;
        }
        png.indices[i] = lastIndex;
    }
    png.width = png_uint_32(pixels.width());
    png.height = png_uint_32(pixels.height());
    settlePalette(colours, png);
    return true;
}

namespace {

// At most colours entries from libimagequant as libvips' PNG writer asks for them (quality up to
// 100, no dithering: closer to the source and faster; speed 8, its effort 3 of 10, finds nearly the
// same palette as its default in half the time), and each pixel's entry.
void quantise(const VImage& rgba, int colours, std::vector<quint32>& palette, std::vector<png_byte>& indices) {
    const Quantiser quantiser(colours, 8);
    const Quantiser::Picture picture = quantiser.picture(static_cast<const unsigned char*>(rgba.data()), rgba.width(), rgba.height());
    const Quantiser::Palette result = quantiser.quantise(picture.get());
    Quantiser::remap(result.get(), picture.get(), 0, indices);
    const liq_palette* entries = liq_get_palette(result.get());
    palette.clear();
    for (unsigned k = 0; k < entries->count; ++k) {
        const liq_color& c = entries->entries[k];
        palette.push_back(packed(c.r, c.g, c.b, c.a));
    }
}

// An 8-bit RGB or RGBA picture in memory quantised into a palette record of at most 256 entries,
// where every fully transparent or fully opaque pixel stays so: a pixel whose entry is of another
// kind of alpha takes that entry's twin of its own kind (the nearest alpha of the kind), and when
// twins leave too many entries the quantiser is given room for them.
PalettePng quantisedPalette(const VImage& pixels) {
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    const bool alpha = pixels.bands() == 4;
    // libimagequant reads RGBA, from memory it holds no copy of.
    const VImage rgba = alpha ? pixels : pixels.bandjoin_const({255}).copy_memory();
    const auto* data = static_cast<const unsigned char*>(rgba.data());
    PalettePng png;
    png.width = png_uint_32(pixels.width());
    png.height = png_uint_32(pixels.height());
    std::vector<quint32> palette;
    for (int colours = int(PALETTE_ENTRIES);;) {
        quantise(rgba, colours, palette, png.indices);
        if (!alpha) break;
        std::vector<std::array<int, OPACITIES>> twins(palette.size(), {-1, -1, -1});
        std::vector<quint32> entries = palette;
        for (size_t i = 0; i < count; ++i) {
            const Opacity kind = opacityOf(data[i * 4 + 3]);
            const quint32 entry = palette[png.indices[i]];
            if (opacityOf(alphaOf(entry)) == kind) continue;
            int& twin = twins[png.indices[i]][kind];
            if (twin < 0) {
                twin = int(entries.size());
                const unsigned a = kind == CLEAR ? 0 : kind == SOLID ? 255 : std::clamp(alphaOf(entry), 1u, 254u);
                entries.push_back((entry & 0xFFFFFFu) | a << 24);
            }
        }
        if (entries.size() <= PALETTE_ENTRIES) {
            for (size_t i = 0; i < count; ++i) {
                const int twin = twins[png.indices[i]][opacityOf(data[i * 4 + 3])];
                if (twin >= 0) png.indices[i] = png_byte(twin);
            }
            palette = std::move(entries);
            break;
        }
        colours -= int(entries.size() - PALETTE_ENTRIES);
    }
    settlePalette(palette, png);
    return png;
}
}  // namespace

// A picture marked as a palette image as a palette PNG, deflated at level: exactly its own colours
// when there are at most 256 of them, else quantised into 256; at the least depth that holds the
// entries, whatever the depth of the palette it came from (a resampled palette picture has the
// colours of its edges too). The smallest file (smallest) of exact colours tries its rows both
// ways (ramps and textures of few colours deflate smaller filtered); quantised rows are left
// unfiltered, as a rule the smaller by far, and a second strongest deflate costs a tenth more time.
void savePalettePng(const VImage& marked, const QString& path, int level, bool smallest) {
    // In memory: counted, then written, from one decode.
    const VImage pixels = (hasAlpha(marked) ? toRGBA(marked) : toRGB(marked)).copy_memory();
    PalettePng png;
    const bool exact = exactPalette(pixels, png);
    if (!exact) png = quantisedPalette(pixels);
    if (!smallest || !exact) return writePalettePng(path, png, level);
    const QByteArray unfiltered = palettePngBytes(png, level, PaletteRows::Unfiltered);
    const QByteArray filtered = palettePngBytes(png, level, PaletteRows::Filtered);
    writeBytes(path, filtered.size() < unfiltered.size() ? filtered : unfiltered);
}

}  // namespace vimage
