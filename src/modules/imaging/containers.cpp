// ICO, ICNS, APNG, WebP and GIF files written, and an APNG's frames read (containers.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/containers.h"
#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/codecs/pngFile.h"
#include "modules/codecs/quantiser.h"
#include "modules/outputs/outputFile.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <cgif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <utility>

using vips::VImage;

namespace vimage {

namespace {
void putLE16(QByteArray& out, quint32 v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void putLE32(QByteArray& out, quint32 v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}
struct PngParts {
    QByteArray ihdr;
    QList<QByteArray> idat;
};

PngParts pngParts(const QByteArray& png) {
    if (!png.startsWith(PNG_SIGNATURE)) throw ImageError("a frame is not a PNG image");
    PngParts parts;
    for (const PngChunk& chunk : pngChunks(png)) {
        if (chunk.type == "IHDR") parts.ihdr = chunk.data;
        else if (chunk.type == "IDAT") parts.idat << chunk.data;
    }
    if (parts.ihdr.size() != 13 || parts.idat.isEmpty()) throw ImageError("a frame PNG is incomplete");
    return parts;
}

struct RgbaFrame {
    QSize size;
    std::unique_ptr<void, void (*)(void*)> pixels{nullptr, g_free};  // rows of 8-bit RGBA, no padding
};

bool hasTransparentPixel(const RgbaFrame& frame) {
    const auto* rgba = static_cast<const quint8*>(frame.pixels.get());
    const size_t count = size_t(frame.size.width()) * size_t(frame.size.height());
    for (size_t p = 0; p < count; ++p)
        if (rgba[4 * p + 3] != 255) return true;
    return false;
}

RgbaFrame rgbaPixels(const VImage& frame) {
    const VImage image = toRGBA(frame);
    size_t length = 0;
    RgbaFrame rgba;
    // libvips' GIF, WebP and HEIF loaders decode a frame whole in one call that its kill flag does
    // not reach.
    backgroundThreads::runUnstoppable([&] { rgba.pixels.reset(image.write_to_memory(&length)); });
    rgba.size = QSize(image.width(), image.height());
    return rgba;
}

// The frame at path decoded whole by decode (a cut-off file fails here).
template <typename Decoded>
Decoded decodedFrame(const QString& path, Decoded (*decode)(const VImage&)) {
    try {
        return decode(open(path).pixels);
    } catch (const vips::VError&) {
        requireWholeData(path);  // why, in this file's own words
        throw ImageError("cannot read the frame \"" + path + "\"");
    }
}
RgbaFrame rgbaFrame(const QString& path) { return decodedFrame(path, rgbaPixels); }

using DelayFraction = std::pair<quint32, quint32>;  // seconds, as numerator and denominator

// A delay in milliseconds as APNG stores it (16-bit numerator and denominator), to the millisecond
// up to 65 s.
DelayFraction apngDelay(int ms) {
    if (ms <= 65535) return {quint32(ms), 1000};
    if (ms <= 655350) return {quint32((ms + 5) / 10), 100};
    return {quint32(std::min((ms + 500) / 1000, 65535)), 1};
}

// A delay of num / den seconds as APNG stores it: as it stands when both fit in 16 bits, else the
// same fraction reduced, else to the millisecond as apngDelay keeps it.
DelayFraction apngFraction(quint32 num, quint32 den) {
    if (num <= 65535 && den <= 65535) return {num, den};
    const quint32 divisor = std::gcd(num, den);
    if (num / divisor <= 65535 && den / divisor <= 65535) return {num / divisor, den / divisor};
    const quint64 ms = (quint64(num) * 1000 + den / 2) / den;
    return apngDelay(int(std::min<quint64>(ms, std::numeric_limits<int>::max())));
}

// An APNG of count full-canvas frames of one size and kind, written to its file as the frames come,
// none held after its turn: each frame replaces the last and is cleared after it.
class ApngFile {
public:
    ApngFile(const QString& path, int count, quint32 plays)
        : path_(path), count_(count), plays_(plays), file_(path), created_(file_.descriptor() >= 0) {}
    // Unfinished, the file goes (never one that could not be made: it may be another's).
    ~ApngFile() {
        if (finished_ || !created_) return;
        file_.close();
        QFile::remove(path_);
    }
    ApngFile(const ApngFile&) = delete;
    ApngFile& operator=(const ApngFile&) = delete;

    void add(const PngParts& frame, const DelayFraction& delay) {
        if (added_ == count_) throw ImageError(QString("more frames than the %1 told for \"%2\"").arg(count_).arg(path_));
        QByteArray out;
        if (added_ == 0) {
            ihdr_ = frame.ihdr;
            out = PNG_SIGNATURE;
            putPngChunk(out, "IHDR", ihdr_);
            QByteArray actl;
            putBE32(actl, quint32(count_));
            putBE32(actl, plays_);
            putPngChunk(out, "acTL", actl);
        } else if (frame.ihdr != ihdr_) {
            throw ImageError("the frames differ in size or kind");
        }
        QByteArray fctl;
        putBE32(fctl, sequence_++);
        fctl += ihdr_.left(8);  // width, height
        putBE32(fctl, 0);
        putBE32(fctl, 0);
        putBE16(fctl, delay.first);
        putBE16(fctl, delay.second);
        fctl += char(1);  // dispose to the transparent background
        fctl += char(0);  // replace, no blending
        putPngChunk(out, "fcTL", fctl);
        for (const QByteArray& data : frame.idat) {
            if (added_ == 0) {
                putPngChunk(out, "IDAT", data);
            } else {
                QByteArray fdat;
                putBE32(fdat, sequence_++);
                putPngChunk(out, "fdAT", fdat + data);
            }
        }
        write(out);
        ++added_;
    }

    void finish() {
        if (added_ != count_) throw ImageError(QString("%1 frames of %2 were written to \"%3\"").arg(added_).arg(count_).arg(path_));
        QByteArray out;
        putPngChunk(out, "IEND", {});
        write(out);
        if (!file_.close()) fail();
        finished_ = true;
    }

private:
    void write(const QByteArray& bytes) {
        if (!file_.write(bytes.constData(), bytes.size())) fail();
    }
    [[noreturn]] void fail() {
        throw WriteError(path_, QString("cannot write \"%1\": %2").arg(path_, writeFault(file_.error(), "the write")));
    }

    QString path_;
    int count_;
    quint32 plays_;
    FileWriter file_;
    bool created_;
    bool finished_ = false;
    QByteArray ihdr_;
    int added_ = 0;
    quint32 sequence_ = 0;
};

// An animated WebP through libwebp's animation encoder: frame(i) gives frame i of count (8-bit
// RGBA, all of one size), shown for delays[i] milliseconds; name(i) names it in a failure.
void encodeWebpAnimation(const QString& outPath, int count, const std::function<RgbaFrame(int)>& frame,
                         const std::function<QString(int)>& name, const std::vector<int>& delays, quint32 plays,
                         const SaveOptions& settings) {
    if (count < 1) throw ImageError("no frames to write to \"" + outPath + "\"");
    if (plays > 65535) throw ImageError("no WebP animation has that loop count");
    // libwebp counts the time in an int of milliseconds.
    qint64 total = 0;
    for (const int delay : delays) total += delay;
    if (total > std::numeric_limits<int>::max()) throw ImageError("the animation runs longer than a WebP file can hold");
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config))
        throw ImageError("the WebP library is not the version this program was built with");
    if (settings.quality > 100) throw ImageError(QString("no WebP quality is %1: 0 to 100").arg(settings.quality));
    if (settings.quality >= 0) config.quality = float(settings.quality);
    if (settings.webpEffort6) config.method = 6;
    options.anim_params.loop_count = int(plays);
    options.anim_params.bgcolor = 0;  // the transparent ground the frames are cleared to
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(nullptr, WebPAnimEncoderDelete);
    QSize size;
    int timestamp = 0;
    bool alpha = false;
    for (int i = 0; i < count; ++i) {
        const RgbaFrame pixels = frame(i);
        alpha = alpha || hasTransparentPixel(pixels);
        if (!encoder) {
            size = pixels.size;
            checkWebpSize(outPath, size.width(), size.height());
            encoder.reset(WebPAnimEncoderNew(size.width(), size.height(), &options));
            if (!encoder) throw ImageError("the WebP encoder cannot start (out of memory)");
        }
        if (pixels.size != size) throw ImageError("the frames differ in size");
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = size.width();
        picture.height = size.height();
        // The end stops the coding of a frame, which is one call.
        picture.progress_hook = [](int, const WebPPicture*) { return ending() ? 0 : 1; };
        const bool imported = WebPPictureImportRGBA(
            &picture, static_cast<const uint8_t*>(pixels.pixels.get()), 4 * size.width());
        const bool added = imported && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        WebPPictureFree(&picture);
        if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) stopIfEnding();
        if (!added)
            throw ImageError("cannot encode " + name(i) + " as WebP: " +
                             (imported ? QString::fromUtf8(WebPAnimEncoderGetError(encoder.get())) : "out of memory"));
        timestamp += delays[size_t(i)];
    }
    WebPData data;
    WebPDataInit(&data);
    const std::unique_ptr<WebPData, void (*)(WebPData*)> clear(&data, WebPDataClear);
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) || !WebPAnimEncoderAssemble(encoder.get(), &data))
        throw ImageError("cannot assemble the WebP animation: " + QString::fromUtf8(WebPAnimEncoderGetError(encoder.get())));
    QByteArray bytes(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    // The library sets the alpha flag from the frames it stores, and it may store the later frames
    // of an opaque start without alpha, clearing the area under them instead: readers that trust
    // the flag (Pillow) then show that area black.
    constexpr int VP8X_FLAGS = 20;  // after "RIFF", the size, "WEBP", "VP8X" and the chunk's size
    if (alpha && bytes.mid(12, 4) == "VP8X" && bytes.size() > VP8X_FLAGS) bytes[VP8X_FLAGS] = char(bytes[VP8X_FLAGS] | ALPHA_FLAG);
    writeBytes(outPath, bytes);
}

quint32 playsOf(const VImage& strip) {
    return strip.get_typeof("loop") ? quint32(std::max(0, strip.get_int("loop"))) : 0;
}

// The frames of a strip, cut from it as they are asked for.
FrameSequence framesOf(const VImage& strip) {
    return {frameCount(strip), frameDelays(strip), playsOf(strip), [strip](int i) { return frameAt(strip, i); }};
}

// The APNG of full-canvas frames, each deflated as vimage::encode does, to the millisecond up to 65 s.
void writeApng(const FrameSequence& frames, const QString& outPath, const SaveOptions& options) {
    ApngFile apng(outPath, frames.count, frames.plays);
    for (int i = 0; i < frames.count; ++i) {
        stopIfEnding();
        const VImage frame = frames.frame(i);
        apng.add(pngParts(encode(hasAlpha(frame) ? toRGBA(frame) : toRGB(frame), "PNG", options)),
                 apngDelay(frames.delays[size_t(i)]));
    }
    apng.finish();
}

// One frame of an APNG as its fcTL chunk gives it, with where its compressed image data lies in
// the file: (offset, length) of each piece.
struct ApngFrame {
    qint64 width = 0, height = 0, x = 0, y = 0;
    int delayMs = 0;
    quint8 dispose = 0, blend = 0;
    QList<std::pair<qint64, qint64>> data;
};
enum : quint8 { DISPOSE_NONE = 0, DISPOSE_BACKGROUND = 1, DISPOSE_PREVIOUS = 2 };
enum : quint8 { BLEND_SOURCE = 0, BLEND_OVER = 1 };

ApngFrame frameControl(const QByteArray& fctl, const QString& path) {
    if (fctl.size() != 26) throw ImageError(QString("\"%1\" has a broken frame control chunk").arg(path));
    ApngFrame frame;
    frame.width = be32At(fctl, 4);
    frame.height = be32At(fctl, 8);
    frame.x = be32At(fctl, 12);
    frame.y = be32At(fctl, 16);
    const quint32 numerator = be16At(fctl, 20), denominator = be16At(fctl, 22);
    frame.delayMs = int((numerator * 1000 + (denominator ? denominator : 100) / 2) / (denominator ? denominator : 100));
    frame.dispose = quint8(fctl[24]);
    frame.blend = quint8(fctl[25]);
    return frame;
}

VImage transparent(int width, int height) {
    return VImage::black(width, height, VImage::option()->set("bands", 4))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The frame's region as a PNG stream of its own (the header with the frame's size, the chunks that
// give meaning to the data), decoded by libvips into 8-bit RGBA; its colour profile, if any, in profile.
VImage decodeFrame(const ApngFrame& frame, const QByteArray& data, const QByteArray& ihdr, const QList<PngChunk>& shared,
                   int index, const QString& path, QByteArray* profile) {
    QByteArray header;
    putBE32(header, quint32(frame.width));
    putBE32(header, quint32(frame.height));  // no more than the canvas
    header += ihdr.mid(8);
    QByteArray png = PNG_SIGNATURE;
    putPngChunk(png, "IHDR", header);
    for (const PngChunk& chunk : shared) putPngChunk(png, chunk.type.constData(), chunk.data);
    putPngChunk(png, "IDAT", data);
    putPngChunk(png, "IEND", {});
    try {
        // Decoded here and now: the library reads the bytes in place.
        const VImage decoded = VImage::new_from_buffer(
            png.constData(), size_t(png.size()), "",
            VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED)->set("access", VIPS_ACCESS_SEQUENTIAL));
        if (profile->isEmpty() && decoded.get_typeof(VIPS_META_ICC_NAME)) {
            size_t length = 0;
            const void* data = decoded.get_blob(VIPS_META_ICC_NAME, &length);
            *profile = QByteArray(static_cast<const char*>(data), qsizetype(length));
        }
        // Decoded on this thread, row after row, whose answer is its own: libvips' thread pool now
        // and then lets a frame whose data fails pass as decoded.
        const VImage rgba = toRGBA(decoded);
        const vips::VRegion region = rgba.region();
        region.prepare(0, 0, rgba.width(), rgba.height());
        const size_t row = size_t(rgba.width()) * 4;
        if (region.stride() != row) throw ImageError(QString("cannot decode frame %1 of \"%2\"").arg(index + 1).arg(path));
        return VImage::new_from_memory(region.addr(), row * size_t(rgba.height()), rgba.width(), rgba.height(), 4,
                                       VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .copy_memory();
    } catch (const vips::VError&) {
        vips_error_clear();
        throw ImageError(QString("cannot decode frame %1 of \"%2\": its data is damaged or cut short").arg(index + 1).arg(path));
    }
}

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
    backgroundThreads::runUnstoppable([&] {
        GifEncoder encoder(outPath, plays);
        for (int i = 0; i < count; ++i) {
            stopIfEnding();
            encoder.add(frame(i), hundredths[size_t(i)]);
        }
        bytes = encoder.finish();
    });
    return bytes;
}

const VImage* copyOfSize(const QList<VImage>& copies, int width, int height) {
    for (const VImage& copy : copies)
        if (copy.width() == width && copy.height() == height) return &copy;
    return nullptr;
}
}  // namespace

QList<QSize> defaultIcoSizes() { return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}; }

void writeIco(const QString& path, const QList<VImage>& copies, const QList<QSize>& sizes) {
    if (copies.isEmpty()) throw ImageError(QString("no image to write to \"%1\"").arg(path));
    const VImage& first = copies.front();
    QList<QSize> wanted;
    for (const QSize& size : sizes) {
        if (size.width() < 1 || size.height() < 1 || size.width() > ICO_LARGEST_SIDE || size.height() > ICO_LARGEST_SIDE)
            continue;
        const bool own = copyOfSize(copies, size.width(), size.height()) != nullptr;
        if (!own && (size.width() > first.width() || size.height() > first.height())) continue;
        if (!wanted.contains(size)) wanted << size;
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const QSize& a, const QSize& b) {
        return qint64(a.width()) * a.height() < qint64(b.width()) * b.height();
    });
    if (wanted.isEmpty()) throw ImageError(QString("no icon size fits the image for \"%1\"").arg(path));

    QList<QByteArray> entries;
    QList<QSize> entrySizes;
    for (const QSize& size : wanted) {
        const VImage* exact = copyOfSize(copies, size.width(), size.height());
        const VImage entry = exact ? *exact : shrinkToFit(first, size.width(), size.height());
        entries << pngBytes(toRGBA(entry));
        entrySizes << QSize(entry.width(), entry.height());
    }
    QByteArray out;
    putLE16(out, 0);
    putLE16(out, 1);
    putLE16(out, quint32(entries.size()));
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        out += char(entrySizes[i].width() >= 256 ? 0 : entrySizes[i].width());
        out += char(entrySizes[i].height() >= 256 ? 0 : entrySizes[i].height());
        out += char(0);  // colours in the palette
        out += char(0);
        putLE16(out, 1);   // planes
        putLE16(out, 32);  // bits per pixel
        putLE32(out, quint32(entries[i].size()));
        putLE32(out, offset);
        offset += quint32(entries[i].size());
    }
    for (const QByteArray& entry : entries) out += entry;
    writeBytes(path, out);
}

void writeIcns(const QString& path, const QList<VImage>& copies) {
    if (copies.isEmpty()) throw ImageError(QString("no image to write to \"%1\"").arg(path));
    static const struct { const char* type; int side; } ENTRIES[] = {
        {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
        {"ic11", 32},  {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
    const VImage& first = copies.front();
    QByteArray body;
    QMap<int, QByteArray> bySide;  // entries of equal side hold the same image
    for (const auto& entry : ENTRIES) {
        if (!bySide.contains(entry.side)) {
            const VImage* exact = nullptr;
            for (qsizetype i = 1; i < copies.size() && !exact; ++i)
                if (copies[i].width() == entry.side) exact = &copies[i];
            if (!exact && first.width() == entry.side && first.height() == entry.side) exact = &first;
            const VImage image = exact ? *exact : resizeExact(first, entry.side, entry.side, VIPS_KERNEL_CUBIC);
            bySide.insert(entry.side, pngBytes(toRGBA(image)));
        }
        const QByteArray& png = bySide[entry.side];
        body += QByteArray(entry.type, 4);
        putBE32(body, quint32(png.size() + 8));
        body += png;
    }
    QByteArray out("icns");
    putBE32(out, quint32(body.size() + 8));
    out += body;
    writeBytes(path, out);
}

void saveIcon(const VImage& image, const QString& format, const QString& path) {
    writeOrRemove(path, format, [&] {
        const VImage source = toRGBA(image).copy_memory();  // read once, scaled often
        if (format == "ICO") {
            QList<QSize> sizes = defaultIcoSizes();
            if (source.width() < sizes.front().width() || source.height() < sizes.front().height())
                sizes = {QSize(source.width(), source.height())};
            writeIco(path, {source}, sizes);
        } else if (format == "ICNS") writeIcns(path, {source});
        else throw ImageError(QString("no icon writer for the format \"%1\" of \"%2\"").arg(format, path));
    });
}

void saveIcoEntries(const std::vector<VImage>& entries, const QString& path) {
    writeOrRemove(path, "ICO", [&] {
        QList<VImage> copies;
        QList<QSize> sizes;
        for (const VImage& entry : entries) {
            copies << entry;
            sizes << QSize(entry.width(), entry.height());
        }
        writeIco(path, copies, sizes);
    });
}

void writeApng(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen, quint32 plays) {
    if (framePaths.isEmpty()) throw ImageError("ImageMagick wrote no frames");
    if (delayDen == 0) throw ImageError("no APNG animation has that delay");
    const DelayFraction delay = apngFraction(delayNum, delayDen);
    ApngFile apng(outPath, int(framePaths.size()), plays);
    for (const QString& path : framePaths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw ImageError("cannot read the frame " + path);
        apng.add(pngParts(file.readAll()), delay);
    }
    apng.finish();
}

void writeApng(const VImage& strip, const QString& outPath, const SaveOptions& options) {
    writeApng(framesOf(strip), outPath, options);
}

void writeWebpAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
                        quint32 plays) {
    if (delayDen == 0) throw ImageError("no WebP animation has that delay");
    const qint64 delayMs = (qint64(delayNum) * 1000 + delayDen / 2) / delayDen;
    if (delayMs * framePaths.size() > std::numeric_limits<int>::max())
        throw ImageError("the animation runs longer than a WebP file can hold");
    encodeWebpAnimation(
        outPath, int(framePaths.size()), [&](int i) { return rgbaFrame(framePaths[i]); },
        [&](int i) { return "the frame " + framePaths[i]; }, std::vector<int>(size_t(framePaths.size()), int(delayMs)),
        plays, {});
}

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

void writeGifAnimation(const VImage& strip, const QString& outPath) {
    std::vector<int> hundredths = frameDelays(strip);
    for (int& delay : hundredths) delay = int(gifDelay(quint32(std::max(delay, 0)), 1000));
    writeBytes(outPath, encodeGif(
                            frameCount(strip), [&](int i) { return rgbaPixels(frameAt(strip, i)); }, hundredths,
                            playsOf(strip), outPath));
}

QByteArray gifBytes(int count, const std::function<VImage(int)>& frame, const std::vector<int>& hundredths,
                    quint32 plays, const QString& outPath) {
    return encodeGif(count, [&](int i) { return rgbaPixels(frame(i)); }, hundredths, plays, outPath);
}

void writeWebpAnimation(const VImage& strip, const QString& outPath, const SaveOptions& options) {
    encodeWebpAnimation(
        outPath, frameCount(strip), [&](int i) { return rgbaPixels(frameAt(strip, i)); },
        [&](int i) { return QString("frame %1 of \"%2\"").arg(i + 1).arg(outPath); }, frameDelays(strip),
        playsOf(strip), options);
}

void saveFrames(const VImage& image, const QString& formatName, const QString& path, const SaveOptions& options) {
    const QString format = formatName.toUpper();
    if (format != "GIF" && (frameCount(image) == 1 || (format != "WEBP" && format != "APNG"))) {
        save(image, format == "APNG" ? "PNG" : format, path, options);
        return;
    }
    writeOrRemove(path, format, [&] {
        if (format == "WEBP") writeWebpAnimation(image, path, options);
        else if (format == "GIF") writeGifAnimation(image, path);
        else writeApng(image, path, options);
    });
}

void saveFrameSequence(const FrameSequence& frames, const QString& formatName, const QString& path,
                       const SaveOptions& options) {
    const QString format = formatName.toUpper();
    writeOrRemove(path, format, [&] {
        const auto rgba = [&](int i) { return rgbaPixels(frames.frame(i)); };
        if (format == "APNG") {
            writeApng(frames, path, options);
        } else if (format == "WEBP") {
            encodeWebpAnimation(
                path, frames.count, rgba, [&](int i) { return QString("frame %1 of \"%2\"").arg(i + 1).arg(path); },
                frames.delays, frames.plays, options);
        } else if (format == "GIF") {
            std::vector<int> hundredths = frames.delays;
            for (int& delay : hundredths) delay = int(gifDelay(quint32(std::max(delay, 0)), 1000));
            writeBytes(path, encodeGif(frames.count, rgba, hundredths, frames.plays, path));
        } else {
            throw ImageError(QString("no writer of animations for the format \"%1\" of \"%2\"").arg(format, path));
        }
    });
}

bool isApng(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    bool animated = false;
    forEachPngChunkIn(file, [&](const PngChunkPlace& chunk) {
        animated = chunk.type == "acTL";
        return !animated && chunk.type != "IDAT";  // the animation's control comes before the picture's data
    });
    return animated;
}

struct ApngFrames::State {
    QString path;
    QFile file;
    QByteArray ihdr;
    qint64 width = 0, height = 0;
    quint32 plays = 0;
    QList<PngChunk> shared;  // palette, transparency, colour space: everything ahead of the image data
    QList<ApngFrame> frames;
    int next = 0;
    VImage canvas;
    QByteArray profile;

    // The frame's compressed data, its pieces read from the file.
    QByteArray dataOf(const ApngFrame& frame) {
        QByteArray data;
        for (const auto& [offset, length] : frame.data) {
            if (!file.seek(offset)) throw ImageError(QString("cannot read \"%1\": %2").arg(path, file.errorString()));
            const QByteArray piece = file.read(length);
            if (piece.size() != length) throw ImageError(QString("\"%1\" is cut short").arg(path));
            data += piece;
        }
        return data;
    }
};

// The file's chunks in order, up to its end chunk, as pngChunks reads them from bytes: the data of
// the image data chunks left in the file, where each one's data lies told instead.
ApngFrames::ApngFrames(const QString& path) : state_(std::make_unique<State>()) {
    init();
    State& s = *state_;
    s.path = path;
    s.file.setFileName(path);
    if (!s.file.open(QIODevice::ReadOnly)) throw ImageError(QString("cannot read \"%1\": %2").arg(path, s.file.errorString()));
    bool ended = false, first = true, imageData = false;
    forEachPngChunkIn(s.file, [&](const PngChunkPlace& chunk) {
        const QByteArray& type = chunk.type;
        const qint64 at = chunk.at + 8, length = chunk.length;
        const bool inFile = type == "IDAT" || type == "fdAT";
        const QByteArray data = inFile ? QByteArray() : s.file.read(length);
        if (first) {
            if (type != "IHDR" || data.size() != 13 || be32At(data, 0) == 0 || be32At(data, 4) == 0) return false;
            s.ihdr = data;
            first = false;
        } else if (type == "acTL" && data.size() == 8) {
            s.plays = be32At(data, 4);
        } else if (type == "fcTL") {
            s.frames.append(frameControl(data, path));
        } else if (type == "IDAT") {
            imageData = true;
            if (!s.frames.isEmpty()) s.frames.back().data.append({at, length});  // else a default image outside the animation
        } else if (type == "fdAT") {
            if (s.frames.isEmpty() || length < 4) throw ImageError(QString("\"%1\" has frame data without a frame").arg(path));
            s.frames.back().data.append({at + 4, length - 4});  // after its sequence number
        } else if (type == "IEND") {
            ended = true;
        } else if (!imageData) {
            s.shared.append({type, data});
        }
        return true;
    });
    if (s.ihdr.isEmpty()) throw ImageError(QString("\"%1\" is not a PNG image").arg(path));
    if (!ended) throw ImageError(QString("\"%1\" is cut short").arg(path));
    if (s.frames.isEmpty()) throw ImageError(QString("\"%1\" holds no animation frames").arg(path));
    s.width = be32At(s.ihdr, 0);
    s.height = be32At(s.ihdr, 4);
    checkPixelLimit(path, s.width, s.height, s.frames.size());
    s.canvas = transparent(int(s.width), int(s.height));  // within the limit, so within int
}

ApngFrames::~ApngFrames() = default;

int ApngFrames::count() const { return int(state_->frames.size()); }
QSize ApngFrames::size() const { return QSize(int(state_->width), int(state_->height)); }
quint32 ApngFrames::plays() const { return state_->plays; }
std::vector<int> ApngFrames::delays() const {
    std::vector<int> delays;
    for (const ApngFrame& frame : state_->frames) delays.push_back(frame.delayMs);
    return delays;
}

VImage ApngFrames::next() {
    State& s = *state_;
    const int i = s.next++;
    if (i >= s.frames.size()) throw ImageError(QString("\"%1\" holds no frame %2").arg(s.path).arg(i + 1));
    const ApngFrame& frame = s.frames[i];
    if (frame.width < 1 || frame.height < 1 || frame.x + frame.width > s.width || frame.y + frame.height > s.height ||
        frame.data.isEmpty())
        throw ImageError(QString("frame %1 of \"%2\" lies outside its canvas or holds no data").arg(i + 1).arg(s.path));
    const VImage pixels = decodeFrame(frame, s.dataOf(frame), s.ihdr, s.shared, i, s.path, &s.profile);
    const VImage before = s.canvas;
    // Each frame drawn on what the last one left, kept in memory: the next frame builds on it.
    const int x = int(frame.x), y = int(frame.y);
    const VImage shown = (frame.blend == BLEND_OVER
                              ? s.canvas.composite2(pixels, VIPS_BLEND_MODE_OVER, VImage::option()->set("x", x)->set("y", y))
                              : s.canvas.insert(pixels, x, y))
                             .copy_memory();
    s.canvas = shown;
    // A first frame cannot go back to what came before it: it clears instead.
    const quint8 dispose = i == 0 && frame.dispose == DISPOSE_PREVIOUS ? DISPOSE_BACKGROUND : frame.dispose;
    if (dispose == DISPOSE_BACKGROUND)
        s.canvas = s.canvas.insert(transparent(int(frame.width), int(frame.height)), x, y).copy_memory();
    else if (dispose == DISPOSE_PREVIOUS)
        s.canvas = before;
    if (s.profile.isEmpty()) return shown;
    VImage marked = shown.copy();
    vips_image_set_blob_copy(marked.get_image(), VIPS_META_ICC_NAME, s.profile.constData(), size_t(s.profile.size()));
    return profileApplied(marked);
}

VImage readApng(const QString& path) {
    ApngFrames frames(path);
    std::vector<VImage> shown;
    for (int i = 0; i < frames.count(); ++i) shown.push_back(frames.next());
    // One image in memory: a join of every frame stays a graph of them all, which libvips walks
    // whenever any one frame of it is computed.
    VImage strip = VImage::arrayjoin(shown, VImage::option()->set("across", 1)).copy_memory();
    strip.set(VIPS_META_PAGE_HEIGHT, frames.size().height());
    strip.set(VIPS_META_N_PAGES, frames.count());
    strip.set("delay", frames.delays());
    strip.set("loop", int(frames.plays()));
    return strip;
}

Image openAnimation(const QString& path) {
    if (!isApng(path)) return openAllPages(path);
    Image result;
    result.path = path;
    result.format = "PNG";
    result.pixels = readApng(path);
    result.pages = frameCount(result.pixels);
    return result;
}

std::pair<quint32, quint32> delayFraction(const QString& text) {
    static const QRegularExpression form("^\\s*(\\d+)\\s*(?:x\\s*(\\d+))?\\s*$");
    const QRegularExpressionMatch match = form.match(text);
    bool ok1 = false, ok2 = true;
    const quint32 num = match.hasMatch() ? match.captured(1).toUInt(&ok1) : 0;
    const quint32 den = match.hasMatch() && match.hasCaptured(2) ? match.captured(2).toUInt(&ok2) : 100;
    if (!ok1 || !ok2 || den == 0)
        throw ImageError("the delay \"" + text + "\" is not a number of ticks");
    return {num, den};
}

}  // namespace vimage
