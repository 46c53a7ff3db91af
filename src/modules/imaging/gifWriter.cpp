// Every GIF written, through cgif with libimagequant's palettes (gifWriter.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/gifWriter.h"
#include "modules/imaging/rgbaFrames.h"
#include "modules/ground/unstoppable.h"
#include "modules/ground/ending.h"
#include "modules/codecs/pngFile.h"
#include "modules/codecs/quantiser.h"

#include <cgif.h>

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

using vips::VImage;

namespace vimage {

namespace {
// GIF frames of up to 256 colours, index 0 of a colour table kept for transparency: every frame
// names it as its transparent colour, so that a frame cleared to the background after it leaves
// the canvas transparent (readers clear to the file's opaque background colour under a frame that
// names none, and Pillow keeps no transparency at all after a first frame that names none). A
// frame with transparent pixels clears the one before it (cgif does so for a frame that has
// alpha); an opaque frame is drawn over the last one, the pixels that show the colour already there
// left transparent and the frame cut to the rectangle that changed. A frame of at most 256 colours
// keeps exactly those (an opaque one of 256 names no transparent colour, and is quantised into 255
// only when the next frame clears it); any other is quantised by libimagequant, dithered. A frame
// takes the table of the first or the last frame when that holds all of its colours or, quantised,
// maps it with no more error than its own palette (libimagequant's guess of a remapping's quality
// is unknown, -1, after a dithered one).
class GifEncoder {
public:
    GifEncoder(const QString& outPath, quint32 plays) : outPath(outPath), plays(plays), quantiser(255, 4) {}
    // An encode left unfinished (a frame failed, the program's end): cgif's close writes the frame it
    // holds, into bytes, which must still live then.
    ~GifEncoder() {
        if (gif) cgif_close(gif);
    }
    GifEncoder(const GifEncoder&) = delete;
    GifEncoder& operator=(const GifEncoder&) = delete;

    // Frames are encoded one behind: whether a frame may name no transparent colour depends on
    // whether the next one clears it.
    void add(RgbaFrame&& pixels, int hundredths) {
        if (size.isEmpty()) start(pixels.size);
        if (pixels.size != size) throw ImageError("the frames differ in size");
        const bool clear = toOpaqueOrClear(pixels);
        if (pending.pixels) encode(clear);
        pending = std::move(pixels);
        pendingClear = clear;
        pendingDelay = hundredths;
    }

    QByteArray finish() {
        if (!pending.pixels) throw ImageError("no frames to write to \"" + outPath + "\"");
        encode(false);
        pending = {};
        const int closed = cgif_close(std::exchange(gif, nullptr));
        if (closed != CGIF_OK) throw ImageError("cannot encode \"" + outPath + "\" as GIF");
        return bytes;
    }

private:
    // A colour table as the file holds it: RGB triples.
    struct Table {
        QByteArray rgb;
        bool transparent = true;  // entry 0 is the transparent colour
    };
    // A table a later frame may take, and libimagequant's palette where it made it.
    struct Kept {
        Table table;
        Quantiser::Palette palette{nullptr, liq_result_destroy};
    };
    // Quantised, a frame takes another's palette only when that maps it within this factor of its
    // own palette's squared error: 0.1 dB of PSNR, which no eye tells.
    static constexpr double UNSEEN_LOSS = 1.023;

    void start(const QSize& frameSize) {
        if (frameSize.width() > 65535 || frameSize.height() > 65535)
            throw ImageError(QString("cannot write \"%1\" as GIF: its sides are at most 65535 pixels, the picture is %2 x %3")
                                 .arg(outPath)
                                 .arg(frameSize.width())
                                 .arg(frameSize.height()));
        size = frameSize;
        count = size_t(size.width()) * size_t(size.height());
        shown.assign(count, 0);
    }

    // A GIF pixel is opaque or transparent: the threshold is half, and a transparent pixel carries
    // no colour. True when the frame has one.
    bool toOpaqueOrClear(RgbaFrame& frame) const {
        auto* rgba = static_cast<quint8*>(frame.pixels.get());
        bool clear = false;
        for (size_t p = 0; p < count; ++p) {
            quint8* pixel = rgba + 4 * p;
            if (pixel[3] < 128) {
                std::fill(pixel, pixel + 4, 0);
                clear = true;
            } else {
                pixel[3] = 255;
            }
        }
        return clear;
    }

    const quint8* pendingPixels() const { return static_cast<const quint8*>(pending.pixels.get()); }

    // Writes the pending frame; nextClears: the frame after it clears it.
    void encode(bool nextClears) {
        const bool clear = pendingClear;
        std::vector<quint8> indices;
        Table table;
        if (!exactTable(nextClears, table, indices)) table = quantisedTable(indices);
        if (!gif) open(table.rgb);
        for (size_t p = 0; p < count; ++p) {
            const bool seeThrough = table.transparent && indices[p] == 0;
            const quint32 colour = seeThrough ? 0 : colourAt(table.rgb, indices[p]);
            if (!clear && table.transparent && colour == shown[p]) indices[p] = 0;  // drawn over the last frame: already there
            else if (!seeThrough || clear) shown[p] = colour;
        }
        CGIF_FrameConfig config{};
        config.pImageData = indices.data();
        config.genFlags = CGIF_FRAME_GEN_USE_DIFF_WINDOW;
        config.attrFlags = clear ? CGIF_FRAME_ATTR_HAS_ALPHA : table.transparent ? CGIF_FRAME_ATTR_HAS_SET_TRANS : 0;
        config.transIndex = 0;
        config.delay = quint16(pendingDelay);
        if (table.rgb != globalTable) {
            config.attrFlags |= CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
            config.pLocalPalette = reinterpret_cast<uint8_t*>(table.rgb.data());
            config.numLocalPaletteEntries = quint16(table.rgb.size() / 3);
        }
        if (cgif_addframe(gif, &config) != CGIF_OK)
            throw ImageError("cannot encode a frame of \"" + outPath + "\" as GIF");
    }

    // The pending frame's own colours when they fit a table: the first or the last frame's table
    // when it holds them all, else one of their own, kept for later frames.
    bool exactTable(bool nextClears, Table& table, std::vector<quint8>& indices) {
        PalettePng colours;
        const VImage frame = VImage::new_from_memory(pending.pixels.get(), 4 * count, size.width(), size.height(), 4,
                                                     VIPS_FORMAT_UCHAR);
        if (!exactPalette(frame, colours)) return false;
        const bool seeThrough = !colours.alpha.empty();  // entry 0, of colour 0
        table.transparent = seeThrough || colours.palette.size() < 256;
        if (!table.transparent && nextClears) return false;
        const quint8 shift = table.transparent && !seeThrough ? 1 : 0;
        table.rgb = QByteArray(3 * shift, '\0');
        for (const png_color& c : colours.palette) table.rgb.append(char(c.red)).append(char(c.green)).append(char(c.blue));
        indices = std::move(colours.indices);
        if (shift)
            for (quint8& index : indices) ++index;
        for (Kept* candidate : {&first, &last})
            if (takesColoursOf(candidate->table, table, indices)) {
                table = candidate->table;
                return true;
            }
        keep(table, {nullptr, liq_result_destroy});
        return true;
    }

    // Renumbers indices of own into other when other holds every colour of own (and a transparent
    // entry where own has one).
    static bool takesColoursOf(const Table& other, const Table& own, std::vector<quint8>& indices) {
        if (other.rgb.isEmpty() || (own.transparent && !other.transparent)) return false;
        std::unordered_map<quint32, quint8> entryOf;
        for (int k = other.transparent ? 1 : 0; k < other.rgb.size() / 3; ++k) entryOf.emplace(colourAt(other.rgb, quint8(k)), quint8(k));
        std::array<quint8, 256> renumbered{};
        for (int k = own.transparent ? 1 : 0; k < own.rgb.size() / 3; ++k) {
            const auto found = entryOf.find(colourAt(own.rgb, quint8(k)));
            if (found == entryOf.end()) return false;
            renumbered[size_t(k)] = found->second;
        }
        for (quint8& index : indices) index = renumbered[index];
        return true;
    }

    // The pending frame quantised: in the first or the last frame's palette when that maps it with
    // no more error than its own (and has a transparent entry for a frame with transparent pixels),
    // else in its own, kept for later frames.
    Table quantisedTable(std::vector<quint8>& indices) {
        const Quantiser::Picture picture = quantiser.picture(pendingPixels(), size.width(), size.height());
        Quantiser::Palette own = quantiser.quantise(picture.get());
        Quantiser::remap(own.get(), picture.get(), 1.0f, indices);
        const double ownError = squaredError(own.get(), indices);
        std::vector<quint8> mapped;
        for (Kept* candidate : {&first, &last}) {
            if (!candidate->palette || (pendingClear && !hasTransparentEntry(candidate->palette.get()))) continue;
            Quantiser::remap(candidate->palette.get(), picture.get(), 1.0f, mapped);
            if (squaredError(candidate->palette.get(), mapped) <= ownError * UNSEEN_LOSS) {
                indices = std::move(mapped);
                const Table table = tableOf(candidate->palette.get(), indices);  // as the remapping left it
                if (candidate == &last) last.table = table;
                return table;
            }
        }
        const Table table = tableOf(own.get(), indices);
        keep(table, std::move(own));
        return table;
    }

    void keep(const Table& table, Quantiser::Palette palette) {
        Kept& kept = first.table.rgb.isEmpty() ? first : last;
        kept.table = table;
        kept.palette = std::move(palette);
    }

    // The table of a palette of libimagequant's, its transparent entries all entry 0, and the
    // indices renumbered into it.
    static Table tableOf(liq_result* result, std::vector<quint8>& indices) {
        const liq_palette* palette = liq_get_palette(result);
        Table table{QByteArray(3, '\0'), true};
        std::array<quint8, 256> tableIndex{};
        for (unsigned k = 0; k < palette->count; ++k) {
            const liq_color& c = palette->entries[k];
            tableIndex[k] = c.a ? quint8(table.rgb.size() / 3) : 0;
            if (c.a) table.rgb.append(char(c.r)).append(char(c.g)).append(char(c.b));
        }
        for (quint8& index : indices) index = tableIndex[index];
        return table;
    }

    // The squared error of the pending frame shown in palette by indices, as the table of the
    // palette shows it (an entry with any alpha opaque); a pixel shown transparent for opaque, or
    // the other way round, counts as wrong as a pixel can be.
    double squaredError(liq_result* result, const std::vector<quint8>& indices) const {
        const liq_palette* palette = liq_get_palette(result);
        const quint8* rgba = pendingPixels();
        double sum = 0;
        for (size_t p = 0; p < count; ++p, rgba += 4) {
            const liq_color& c = palette->entries[indices[p]];
            if ((rgba[3] != 0) != (c.a != 0)) sum += 3 * 255.0 * 255.0;
            else if (c.a) {
                const int r = int(rgba[0]) - c.r, g = int(rgba[1]) - c.g, b = int(rgba[2]) - c.b;
                sum += double(r * r + g * g + b * b);
            }
        }
        return sum;
    }

    // Opens the file's stream with the first frame's table as the global one.
    void open(const QByteArray& table) {
        globalTable = table;
        CGIF_Config config{};
        // Animated even for one picture: cgif writes no frame's transparent colour in a GIF that is not.
        config.attrFlags = CGIF_ATTR_IS_ANIMATED | (plays == 1 ? CGIF_ATTR_NO_LOOP : 0);
        config.numLoops = quint16(plays > 1 ? plays - 1 : plays);  // a GIF counts the repeats
        config.width = quint16(size.width());
        config.height = quint16(size.height());
        config.pGlobalPalette = reinterpret_cast<uint8_t*>(globalTable.data());
        config.numGlobalPaletteEntries = quint16(globalTable.size() / 3);
        config.pWriteFn = [](void* context, const uint8_t* data, size_t length) {
            try {  // no exception crosses cgif's C frames: a failed write is cgif's error
                static_cast<GifEncoder*>(context)->bytes.append(reinterpret_cast<const char*>(data), qsizetype(length));
                return 0;
            } catch (...) {
                return -1;
            }
        };
        config.pContext = this;
        gif = cgif_newgif(&config);
        if (!gif) throw ImageError("the GIF encoder cannot start (out of memory)");
    }

    static bool hasTransparentEntry(liq_result* result) {
        const liq_palette* palette = liq_get_palette(result);
        return std::any_of(palette->entries, palette->entries + palette->count, [](const liq_color& c) { return c.a == 0; });
    }

    static quint32 colourAt(const QByteArray& table, quint8 index) {
        const auto* c = reinterpret_cast<const quint8*>(table.constData()) + 3 * index;
        return 0xFF000000u | (quint32(c[0]) << 16) | (quint32(c[1]) << 8) | c[2];
    }

    QString outPath;
    quint32 plays;
    Quantiser quantiser;
    Kept first;  // the first frame's table, the file's global one
    Kept last;   // the latest table of a frame's own
    QByteArray globalTable;
    QSize size;
    size_t count = 0;            // pixels in a frame
    std::vector<quint32> shown;  // the canvas as readers show it: 0 transparent, else 0xFFRRGGBB
    RgbaFrame pending;           // the frame not yet encoded, its alpha settled
    bool pendingClear = false;
    int pendingDelay = 0;
    QByteArray bytes;
    CGIF* gif = nullptr;  // closed by finish, else by the destructor
};

// A GIF of count frames: frame(i) gives frame i (8-bit RGBA, all
// of one size), shown for hundredths[i] hundredths of a second.
QByteArray encodeGif(int count, const std::function<RgbaFrame(int)>& frame, const std::vector<int>& hundredths,
                     quint32 plays, const QString& outPath) {
    if (plays > 65535) throw ImageError("no GIF animation has that loop count");
    // The encoder's work looks for the end nowhere (a frame's colours counted and numbered, its
    // canvas kept, cgif's LZW coding, also in the close that ends an unfinished encode), and a
    // frame's pixels are taken in a call that nothing stops (rgbaPixels): the whole encode is one.
    QByteArray bytes;
    runUnstoppable([&] {
        GifEncoder encoder(outPath, plays);
        for (int i = 0; i < count; ++i) {
            stopIfEnding();
            encoder.add(frame(i), hundredths[size_t(i)]);
        }
        bytes = encoder.finish();
    });
    return bytes;
}
}  // namespace

quint64 gifDelay(quint32 delayNum, quint32 delayDen) {
    if (delayDen == 0) throw ImageError("no GIF animation has that delay");
    const quint64 hundredths = gifHundredths(delayNum, delayDen);
    if (hundredths > 65535)
        throw ImageError(QString("a GIF frame is shown for 655.35 s at most, not %1 s").arg(double(delayNum) / delayDen, 0, 'f', 2));
    return hundredths;
}

void writeGifAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
                       quint32 plays) {
    if (framePaths.isEmpty()) throw ImageError("no frames to write to \"" + outPath + "\"");
    const quint64 hundredths = gifDelay(delayNum, delayDen);
    writeBytes(outPath, encodeGif(
                            int(framePaths.size()), [&](int i) { return rgbaFrame(framePaths[i]); },
                            std::vector<int>(size_t(framePaths.size()), int(hundredths)), plays, outPath));
}

void writeGifAnimation(const FrameSequence& frames, const QString& outPath) {
    std::vector<int> hundredths = frames.delays;
    for (int& delay : hundredths) delay = int(gifDelay(quint32(std::max(delay, 0)), 1000));
    writeBytes(outPath, gifBytes(frames.count, frames.frame, hundredths, frames.plays, outPath));
}

QByteArray gifBytes(int count, const std::function<VImage(int)>& frame, const std::vector<int>& hundredths,
                    quint32 plays, const QString& outPath) {
    return encodeGif(count, [&](int i) { return rgbaPixels(frame(i)); }, hundredths, plays, outPath);
}

}  // namespace vimage
