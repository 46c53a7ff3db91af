// APNG files written, and an APNG's frames read one at a time (apngFiles.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/apngFiles.h"
#include "modules/ground/ending.h"
#include "modules/codecs/pngFile.h"
#include "modules/outputs/outputFile.h"

#include <QFile>

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>

using vips::VImage;

namespace vimage {

namespace {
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
}  // namespace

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

}  // namespace vimage
