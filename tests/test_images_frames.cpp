// Animations through convert, compress and resize: every frame with its delays and loop count where
// the output holds them, the first frame and a line where it does not, the APNG reader's frames and
// the pixel limit over all frames; the icon maker's first frame; one PDF page per frame and JPEGs of
// every EXIF orientation passed into the PDF; no colour under fully transparent resampled pixels.
// Inputs are made here (libvips' GIF and WebP writers, libwebp's animation encoder, the program's
// APNG writer and APNGs put together chunk by chunk); outputs are read back with libvips (n=-1),
// APNGs with FFmpeg, PDFs with Poppler.
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/apngFiles.h"
#include "modules/imaging/containers.h"
#include "modules/ground/ending.h"
#include "modules/ground/handOver.h"  // PICTEXA_TSAN_BUILD
#include "modules/functions.h"
#include "modules/images.h"
#include "support/imageFixtures.h"
#include "support/testSupport.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

using testSupport::linesStartingWith;
using vips::VImage;

namespace {
QByteArray local(const QString& path) { return QFile::encodeName(path); }

const QList<QColor> COLOURS{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};

VImage solid(int width, int height, const QColor& colour, int alpha = 255) {
    return (VImage::black(width, height, VImage::option()->set("bands", 4)) +
            std::vector<double>{double(colour.red()), double(colour.green()), double(colour.blue()), double(alpha)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// 8-bit RGB noise, the same for the same seed.
VImage rgbNoise(int width, int height, int seed) {
    std::vector<VImage> bands;
    for (int band = 0; band < 3; ++band)
        bands.push_back(VImage::gaussnoise(width, height, VImage::option()->set("mean", 128.0)->set("sigma", 80.0)->set("seed", seed * 3 + band)));
    return VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Frames stacked as libvips keeps an animation.
VImage strip(const std::vector<VImage>& frames, const std::vector<int>& delays, int loop) {
    VImage joined = VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy();
    joined.set(VIPS_META_PAGE_HEIGHT, frames.front().height());
    joined.set("delay", delays);
    joined.set("loop", loop);
    return joined;
}

// What an animation file holds, as libvips reads every frame of it.
struct Frames {
    int count = 0;
    QSize size;
    std::vector<int> delays;
    int loop = -1;
    VImage pixels;
    QColor at(int frame, int x, int y) const {
        const std::vector<double> p = pixels.getpoint(x, frame * size.height() + y);
        return QColor(int(p[0]), int(p[1]), int(p[2]), p.size() > 3 ? int(p[3]) : 255);
    }
};

Frames readApngFrames(const QString& path);

Frames readFrames(const QString& path) {
    if (imageFixtures::readBytes(path).startsWith("\x89PNG")) return readApngFrames(path);
    Frames f;
    f.pixels = VImage::new_from_file(local(path).constData(), VImage::option()->set("n", -1)).copy_memory();
    const int pageHeight = f.pixels.get_typeof(VIPS_META_PAGE_HEIGHT) ? f.pixels.get_int(VIPS_META_PAGE_HEIGHT) : f.pixels.height();
    f.count = f.pixels.height() / pageHeight;
    f.size = QSize(f.pixels.width(), pageHeight);
    if (f.pixels.get_typeof("delay")) f.delays = f.pixels.get_array_int("delay");
    if (f.pixels.get_typeof("loop")) f.loop = f.pixels.get_int("loop");
    return f;
}

bool near(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

// ---- APNG files put together chunk by chunk, to reach the blend and dispose rules --------------

quint32 crc32(const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= quint8(byte);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

void put32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}
void put16(QByteArray& out, quint32 v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void chunk(QByteArray& png, const char* type, const QByteArray& data) {
    put32(png, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    put32(png, crc32(typed));
}

// The compressed image data of an 8-bit RGBA picture (deflate level 0: stored, not compressed).
QByteArray imageData(const VImage& rgba, int level = 6) {
    void* buffer = nullptr;
    size_t size = 0;
    rgba.write_to_buffer(".png", &buffer, &size, VImage::option()->set("strip", true)->set("compression", level));
    const QByteArray png(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    QByteArray data;
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + pos);
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        if (png.mid(pos + 4, 4) == "IDAT") data += png.mid(pos + 8, length);
        pos += 12 + length;
    }
    return data;
}

struct ApngPart {
    VImage pixels;  // 8-bit RGBA, or RGB in every part
    QPoint at;
    int delayNum, delayDen;
    quint8 dispose, blend;
};

// An APNG of the parts on a canvas; with a default image it comes first, outside the animation.
QByteArray apng(const QSize& canvas, const QList<ApngPart>& parts, int plays, const VImage* defaultImage = nullptr,
                int level = 6) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    put32(ihdr, quint32(canvas.width()));
    put32(ihdr, quint32(canvas.height()));
    ihdr += parts.first().pixels.bands() == 3 ? QByteArray("\x08\x02\x00\x00\x00", 5)   // 8-bit RGB
                                              : QByteArray("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    chunk(png, "IHDR", ihdr);
    QByteArray actl;
    put32(actl, quint32(parts.size()));
    put32(actl, quint32(plays));
    chunk(png, "acTL", actl);
    if (defaultImage) chunk(png, "IDAT", imageData(*defaultImage, level));
    quint32 sequence = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const ApngPart& part = parts[i];
        QByteArray fctl;
        put32(fctl, sequence++);
        put32(fctl, quint32(part.pixels.width()));
        put32(fctl, quint32(part.pixels.height()));
        put32(fctl, quint32(part.at.x()));
        put32(fctl, quint32(part.at.y()));
        put16(fctl, quint32(part.delayNum));
        put16(fctl, quint32(part.delayDen));
        fctl += char(part.dispose);
        fctl += char(part.blend);
        chunk(png, "fcTL", fctl);
        if (i == 0 && !defaultImage) {
            chunk(png, "IDAT", imageData(part.pixels, level));
        } else {
            QByteArray fdat;
            put32(fdat, sequence++);
            chunk(png, "fdAT", fdat + imageData(part.pixels, level));
        }
    }
    chunk(png, "IEND", {});
    return png;
}

QByteArray sha256(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// An animated WebP straight from libwebp's animation encoder, lossless, with any frame delays
// (libvips' writer turns those of 10 ms or less into 100 ms).
void writeWebp(const QString& path, const std::vector<VImage>& frames, const std::vector<int>& delays, int loop) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    QVERIFY(WebPAnimEncoderOptionsInit(&options) && WebPConfigInit(&config));
    options.anim_params.loop_count = loop;
    config.lossless = 1;
    const int w = frames.front().width(), h = frames.front().height();
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(WebPAnimEncoderNew(w, h, &options),
                                                                         WebPAnimEncoderDelete);
    int timestamp = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        size_t length = 0;
        std::unique_ptr<void, void (*)(void*)> pixels(frames[i].write_to_memory(&length), g_free);
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = w;
        picture.height = h;
        QVERIFY(WebPPictureImportRGBA(&picture, static_cast<const uint8_t*>(pixels.get()), 4 * w));
        const bool added = WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        WebPPictureFree(&picture);
        QVERIFY(added);
        timestamp += delays[i];
    }
    QVERIFY(WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr));
    WebPData data;
    WebPDataInit(&data);
    QVERIFY(WebPAnimEncoderAssemble(encoder.get(), &data));
    writeFile(path, QByteArray(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size)));
    WebPDataClear(&data);
}

QString runProgram(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

quint32 be32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}
quint32 le32(const QByteArray& b, qsizetype at) {
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return (quint32(p[3]) << 24) | (quint32(p[2]) << 16) | (quint32(p[1]) << 8) | p[0];
}

// The chunks of a PNG stream by type, in order.
QList<std::pair<QByteArray, QByteArray>> pngChunks(const QByteArray& png) {
    QList<std::pair<QByteArray, QByteArray>> chunks;
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const qsizetype length = be32(png, pos);
        chunks.append({png.mid(pos + 4, 4), png.mid(pos + 8, length)});
        pos += 12 + length;
    }
    return chunks;
}

// The PNG entries of an ICO or ICNS file.
QList<QByteArray> iconEntries(const QString& path) {
    const QByteArray b = imageFixtures::readBytes(path);
    QList<QByteArray> entries;
    if (b.startsWith("icns")) {
        for (qsizetype pos = 8; pos + 8 <= b.size() && be32(b, pos + 4) >= 8; pos += be32(b, pos + 4))
            entries << b.mid(pos + 8, be32(b, pos + 4) - 8);
    } else {
        const int count = quint8(b[4]) | (quint8(b[5]) << 8);
        for (int i = 0; i < count; ++i) entries << b.mid(le32(b, 6 + 16 * i + 12), le32(b, 6 + 16 * i + 8));
    }
    return entries;
}

// An APNG as FFmpeg decodes its frames; the delays and the play count from its chunks.
Frames readApngFrames(const QString& path) {
    Frames f;
    for (const auto& [type, data] : pngChunks(imageFixtures::readBytes(path))) {
        if (type == "acTL") f.loop = int(be32(data, 4));
        if (type != "fcTL") continue;
        const int num = (quint8(data[20]) << 8) | quint8(data[21]), den = (quint8(data[22]) << 8) | quint8(data[23]);
        f.delays.push_back(int(std::lround(1000.0 * num / (den ? den : 100))));
    }
    QTemporaryDir decoded;
    runProgram("/usr/bin/ffmpeg", {"-v", "error", "-f", "apng", "-i", path, "-fps_mode", "passthrough", "-pix_fmt", "rgba",
                                   decoded.filePath("frame-%03d.png")});
    std::vector<VImage> frames;
    for (const QString& name : QDir(decoded.path()).entryList({"frame-*.png"}, QDir::Files, QDir::Name))
        frames.push_back(VImage::new_from_file(local(decoded.filePath(name)).constData()).copy_memory());
    f.count = int(frames.size());
    if (frames.empty()) return f;
    f.size = QSize(frames.front().width(), frames.front().height());
    f.pixels = VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy_memory();
    return f;
}

// A HEIF of one top-level picture per image (8-bit RGB, any sizes), through libheif's HEVC encoder
// at its own quality, or at quality.
void writeHeif(const QString& path, const std::vector<VImage>& images, int quality = -1) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    QVERIFY(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code == heif_error_Ok);
    if (quality >= 0) QCOMPARE(heif_encoder_set_lossy_quality(encoder, quality).code, heif_error_Ok);
    for (const VImage& image : images) {
        const VImage rgb = image.extract_band(0, VImage::option()->set("n", 3)).copy_memory();
        heif_image* picture = nullptr;
        heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
        heif_image_add_plane(picture, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
        int stride = 0;
        uint8_t* rows = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
        const auto* pixels = static_cast<const uint8_t*>(rgb.data());
        for (int y = 0; y < rgb.height(); ++y) std::memcpy(rows + y * stride, pixels + y * rgb.width() * 3, size_t(rgb.width()) * 3);
        const heif_error encoded = heif_context_encode_image(context.get(), picture, encoder, nullptr, nullptr);
        heif_image_release(picture);
        QCOMPARE(encoded.code, heif_error_Ok);
    }
    heif_encoder_release(encoder);
    QCOMPARE(heif_context_write_to_file(context.get(), local(path).constData()).code, heif_error_Ok);
}

constexpr quint8 KEEP = 0, CLEAR = 1, RESTORE = 2;  // dispose operations
constexpr quint8 SOURCE = 0, OVER = 1;              // blend operations

// operation: "convert", "compress", "resize:WxH" or "icon" (an ICO of 64 x 64); the output's name
// ends in its extension.
Outcome runOperation(const QString& operation, const QString& input, const QString& target) {
    if (operation == "convert") return convImage(input, target);
    if (operation == "compress") return compressImage(input, target);
    if (operation == "icon") return image2icon(input, target, {{"sizes", QVariantList{QSize(64, 64)}}, {"outExt", "ico"}});
    const QString size = operation.section(':', 1);
    return resizeImage(input, target, size.section('x', 0, 0).toInt(), size.section('x', 1).toInt());
}

// The memory of this process's own program, in KiB: "VmRSS" what it holds now, "VmHWM" the most it
// held (the system's peak of the process counts what the process held before it started this program).
long long memoryKb(const QByteArray& field) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// An operation in a process of its own, for the memory it takes there: "--operation-memory
// OPERATION INPUT TARGET" prints how many KiB the process's peak lies above what it held before.
const char* const MEMORY_MODE = "--operation-memory";
int operationMemory(const QString& operation, const QString& input, const QString& target) {
    initImageLibrary();
    const long long before = memoryKb("VmRSS");
    const bool done = bool(runOperation(operation, input, target));
    std::printf("%lld\n", memoryKb("VmHWM") - before);
    return done ? 0 : 1;
}
}  // namespace

class TestImagesFrames : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QMap<QString, QString> inputs;
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }

    // Red, green and blue pictures of 60 x 40 in one HEIF, as libvips writes a picture of several
    // pages, stored finely enough that compressing it makes it smaller.
    QString threePictureHeif() {
        const QString path = dir.filePath("three.heic");
        if (!QFileInfo::exists(path)) {
            std::vector<VImage> pictures;
            for (const QColor& colour : COLOURS) {
                const VImage grain = VImage::gaussnoise(60, 40, VImage::option()->set("sigma", 6)->set("mean", 0)->set("seed", 7));
                pictures.push_back((solid(60, 40, colour).extract_band(0, VImage::option()->set("n", 3)) +
                                    grain.bandjoin(grain).bandjoin(grain))
                                       .cast(VIPS_FORMAT_UCHAR)
                                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
            }
            VImage joined = VImage::arrayjoin(pictures, VImage::option()->set("across", 1)).copy();
            joined.set(VIPS_META_PAGE_HEIGHT, 40);
            joined.heifsave(local(path).constData(), VImage::option()
                                                         ->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC)
                                                         ->set("Q", 98)
                                                         ->set("strip", true));  // no EXIF block made up for each
            if (VImage::new_from_file(local(path).constData()).get_int(VIPS_META_N_PAGES) != 3)
                qWarning("libvips wrote one picture of three");
        }
        return path;
    }

    Outcome run(const QString& operation, const QString& input, const QString& target) {
        return runOperation(operation, input, target);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        initImageLibrary();
        std::vector<VImage> frames;
        for (const QColor& colour : COLOURS) frames.push_back(solid(60, 40, colour));
        inputs["gif"] = dir.filePath("three.gif");
        strip(frames, {100, 250, 70}, 3).gifsave(local(inputs["gif"]).constData());
        inputs["webp"] = dir.filePath("three.webp");
        strip(frames, {100, 250, 70}, 2).webpsave(local(inputs["webp"]).constData(), VImage::option()->set("lossless", true));
        // The same with a fine grain, which lossless WebP cannot pack: compressing it makes it smaller.
        std::vector<VImage> grained;
        for (const VImage& frame : frames) {
            const VImage grain = VImage::gaussnoise(60, 40, VImage::option()->set("sigma", 3)->set("mean", 0)->set("seed", 7));
            grained.push_back((frame + grain.bandjoin(grain).bandjoin(grain).bandjoin(std::vector<double>{0}))
                                  .cast(VIPS_FORMAT_UCHAR)
                                  .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
        }
        inputs["grainedWebp"] = dir.filePath("grained.webp");
        strip(grained, {100, 250, 70}, 2)
            .webpsave(local(inputs["grainedWebp"]).constData(), VImage::option()->set("lossless", true));
        // The program's own APNG writer: full frames, a quarter of a second each, five plays.
        QStringList framePaths;
        for (int i = 0; i < int(frames.size()); ++i) {
            framePaths << dir.filePath(QString("frame%1.png").arg(i));
            frames[i].pngsave(local(framePaths.back()).constData());
        }
        inputs["apng"] = dir.filePath("three.apng");
        vimage::writeApng(framePaths, inputs["apng"], 1, 4, 5);
        QVERIFY(vimage::isApng(inputs["apng"]));
        // Short delays: 4 and 10 ms, which libvips' WebP writer turns into 100, and 25 ms, which
        // its GIF writer rounds to even hundredths (20); with a grain, which compressing shrinks.
        inputs["shortWebp"] = dir.filePath("short.webp");
        writeWebp(inputs["shortWebp"], frames, {4, 25, 10}, 2);
        inputs["shortGrainedWebp"] = dir.filePath("shortGrained.webp");
        writeWebp(inputs["shortGrainedWebp"], grained, {4, 25, 10}, 2);
        inputs["shortGif"] = dir.filePath("short.gif");
        strip(frames, {10, 20, 250}, 3).gifsave(local(inputs["shortGif"]).constData());
        // Stored without compression, so that compressing it writes fewer bytes.
        QList<ApngPart> parts;
        const std::array<std::pair<int, int>, 3> fractions{{{5, 1000}, {25, 1000}, {1, 10}}};
        for (int i = 0; i < 3; ++i)
            parts << ApngPart{frames[i], {0, 0}, fractions[i].first, fractions[i].second, CLEAR, SOURCE};
        inputs["shortApng"] = dir.filePath("short.png");
        writeFile(inputs["shortApng"], apng(QSize(60, 40), parts, 4, nullptr, 0));
        // A default image outside the animation, which a PNG reader shows as the picture.
        const VImage hidden = solid(60, 40, Qt::black);
        inputs["hiddenApng"] = dir.filePath("hidden.png");
        writeFile(inputs["hiddenApng"], apng(QSize(60, 40), parts, 0, &hidden));
    }
    void init() { startLogCapture(); }

    // Every frame, delay and the loop count where the output holds an animation; a resize scales
    // each frame on its own, so no frame's edge takes colour from its neighbour.
    void animationsKeepEveryFrame_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::vector<int>>("delays");
        QTest::addColumn<int>("loop");
        const std::vector<int> own{100, 250, 70}, quarters{250, 250, 250};
        QTest::newRow("gif converted to webp") << "gif" << "convert" << ".webp" << QSize(60, 40) << own << 3;
        QTest::newRow("webp converted to gif") << "webp" << "convert" << ".gif" << QSize(60, 40) << own << 2;
        QTest::newRow("apng converted to gif") << "apng" << "convert" << ".gif" << QSize(60, 40) << quarters << 5;
        QTest::newRow("apng converted to webp") << "apng" << "convert" << ".webp" << QSize(60, 40) << quarters << 5;
        QTest::newRow("gif compressed") << "gif" << "compress" << ".gif" << QSize(60, 40) << own << 3;
        QTest::newRow("webp compressed") << "grainedWebp" << "compress" << ".webp" << QSize(60, 40) << own << 2;
        QTest::newRow("gif resized") << "gif" << "resize:30x16" << ".gif" << QSize(30, 16) << own << 3;
        QTest::newRow("webp resized") << "webp" << "resize:90x24" << ".webp" << QSize(90, 24) << own << 2;
        QTest::newRow("apng resized into a gif") << "apng" << "resize:31x17" << ".gif" << QSize(31, 17) << quarters << 5;
        QTest::newRow("apng resized") << "apng" << "resize:30x20" << ".png" << QSize(30, 20) << quarters << 5;
        QTest::newRow("apng resized, named apng") << "apng" << "resize:90x24" << ".apng" << QSize(90, 24) << quarters << 5;
        // Each frame's own delay: to the millisecond in WebP and APNG, to the nearest hundredth of a
        // second in GIF, where a delay that is not 0 never becomes 0.
        const std::vector<int> shortOwn{4, 25, 10}, shortInGif{10, 30, 10}, tens{10, 20, 250}, apngOwn{5, 25, 100};
        const QSize whole(60, 40), half(30, 20);
        QTest::newRow("short delays converted to webp") << "shortWebp" << "convert" << ".webp" << whole << shortOwn << 2;
        QTest::newRow("short delays compressed") << "shortGrainedWebp" << "compress" << ".webp" << whole << shortOwn << 2;
        QTest::newRow("short delays resized") << "shortWebp" << "resize:30x20" << ".webp" << half << shortOwn << 2;
        QTest::newRow("short delays converted to gif") << "shortWebp" << "convert" << ".gif" << whole << shortInGif << 2;
        QTest::newRow("short delays resized into a gif") << "shortWebp" << "resize:30x20" << ".gif" << half << shortInGif << 2;
        QTest::newRow("gif of 10 ms converted to webp") << "shortGif" << "convert" << ".webp" << whole << tens << 3;
        QTest::newRow("apng compressed") << "shortApng" << "compress" << ".png" << whole << apngOwn << 4;
        QTest::newRow("short delays of an apng resized") << "shortApng" << "resize:30x20" << ".png" << half << apngOwn << 4;
    }
    void animationsKeepEveryFrame() {
        QFETCH(QString, input);
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(QSize, size);
        QFETCH(std::vector<int>, delays);
        QFETCH(int, loop);
        const QString target = out("kept" + ext);
        QVERIFY(run(operation, inputs[input], target));
        QVERIFY(takeLogCapture().isEmpty());
        const Frames written = readFrames(target);
        QCOMPARE(written.count, 3);
        QCOMPARE(written.size, size);
        QCOMPARE(written.delays, delays);
        QCOMPARE(written.loop, loop);
        for (int i = 0; i < 3; ++i)
            for (const int y : {0, size.height() / 2, size.height() - 1}) {
                const QColor c = written.at(i, size.width() / 2, y);
                QVERIFY2(near(c, COLOURS[i], 12), qPrintable(QString("frame %1 row %2: %3").arg(i).arg(y).arg(c.name())));
            }
    }

    // A resized animation holds, frame by frame, the very pixels of each frame resized alone:
    // neighbours lend no colour at the frames' edges, and however the strip is put together again,
    // nothing of one frame lands in another or a level away. Nine frames of grain under a moving
    // disc, the later ones with a transparent corner.
    void resizedFramesAreEachFrameResizedAlone_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        for (const QString kind : {"gif", "webp", "apng"}) {
            QTest::addRow("%s smaller", qPrintable(kind)) << kind << QSize(37, 23);
            QTest::addRow("%s larger", qPrintable(kind)) << kind << QSize(101, 77);
        }
    }
    void resizedFramesAreEachFrameResizedAlone() {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        const int count = 9;
        const QString source = dir.filePath("moving." + kind);
        if (!QFileInfo::exists(source)) {
            std::vector<VImage> frames;
            const VImage xy = VImage::xyz(64, 48);
            for (int i = 0; i < count; ++i) {
                const VImage grain = VImage::gaussnoise(64, 48, VImage::option()->set("sigma", 30)->set("mean", 128)->set("seed", 7));
                const VImage disc = ((xy[0] - (6 + 6 * i)).pow(2) + (xy[1] - 24).pow(2)) < 100;
                const VImage rgb = disc.ifthenelse(COLOURS[i % 3].red(), grain)
                                       .bandjoin(disc.ifthenelse(COLOURS[i % 3].green(), grain / 2))
                                       .bandjoin(disc.ifthenelse(COLOURS[i % 3].blue(), 255 - grain));
                const VImage clear = i >= 3 ? (xy[0] + xy[1]) < 20 : xy[0] < 0;
                frames.push_back(rgb.bandjoin(clear.ifthenelse(0, 255))
                                     .cast(VIPS_FORMAT_UCHAR)
                                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                                     .copy_memory());
            }
            if (kind == "apng") {
                QStringList framePaths;
                for (int i = 0; i < count; ++i) {
                    framePaths << dir.filePath(QString("moving%1.png").arg(i));
                    frames[size_t(i)].pngsave(local(framePaths.back()).constData());
                }
                vimage::writeApng(framePaths, source, 1, 10, 0);
            } else {
                const VImage joined = strip(frames, std::vector<int>(count, 100), 0);
                if (kind == "gif") joined.gifsave(local(source).constData());
                else joined.webpsave(local(source).constData(), VImage::option()->set("lossless", true));
            }
        }
        // The strip as the image layer rebuilds it, for a resize or a turn of any animation.
        const VImage decoded = vimage::openAnimation(source).pixels;
        const VImage rebuilt = vimage::eachFrame(
            decoded, [&](const VImage& frame) { return vimage::resizeExact(frame, size.width(), size.height()); });
        QCOMPARE(vimage::frameCount(rebuilt), count);
        QCOMPARE(rebuilt.width(), size.width());
        // An APNG stays one through the resize operation: its file, frame by frame, against each
        // frame resized alone by the same operation.
        Frames written;
        if (kind == "apng") {
            const QString target = out("moving.apng");
            QVERIFY(resizeImage(source, target, size.width(), size.height()));
            written = readFrames(target);
            QCOMPARE(written.count, count);
            QCOMPARE(written.size, size);
        }
        const auto differing = [&](const VImage& got, const VImage& expected) {
            return ((got != expected).bandor().avg() / 255) * size.width() * size.height();
        };
        for (int i = 0; i < count; ++i) {
            const VImage frame = vimage::frameAt(decoded, i);
            const VImage alone = vimage::resizeExact(frame, size.width(), size.height());
            const double inStrip = differing(vimage::frameAt(rebuilt, i), alone);
            QVERIFY2(inStrip < 0.5, qPrintable(QString("frame %1 of the strip: %2 pixels differ").arg(i).arg(inStrip)));
            if (kind != "apng") continue;
            const QString still = out(QString("moving-frame%1.png").arg(i));
            frame.pngsave(local(still).constData());
            const QString stillResized = out(QString("moving-frame%1-resized.png").arg(i));
            QVERIFY(resizeImage(still, stillResized, size.width(), size.height()));
            const VImage expected = VImage::new_from_file(local(stillResized).constData()).copy_memory();
            const VImage got = written.pixels.crop(0, i * size.height(), size.width(), size.height());
            QCOMPARE(got.bands(), expected.bands());
            const double inFile = differing(got, expected);
            QVERIFY2(inFile < 0.5, qPrintable(QString("frame %1 of the file: %2 pixels differ").arg(i).arg(inFile)));
        }
    }

    // The end stops the strip that a change of every frame is laid into while it is filled: the
    // first frame goes into a strip the size of them all before the others are drawn in, and what
    // libvips computes below the first frame reads nothing of the source, whose kill flag it never
    // looks at. The end begins once a tenth of the strip is filled; the fill goes no further than
    // the next few steps.
    void theEndStopsAStripBeingFilled() {
        const int count = 30;
        const QString source = dir.filePath("thirty.gif");
        std::vector<VImage> frames;
        for (int i = 0; i < count; ++i) frames.push_back(solid(640, 480, COLOURS[i % 3]));
        strip(frames, std::vector<int>(size_t(count), 10), 0).gifsave(local(source).constData());
        const VImage decoded = vimage::openAnimation(source).pixels;
        VipsImage* watched = decoded.get_image()->progress_signal;
        QVERIFY(watched);
        struct Fill {
            gint64 pels;
            std::atomic<int> mostPercent{0};
        } fill{gint64(640) * 480 * count};
        const gulong handler = g_signal_connect(watched, "eval", G_CALLBACK(+[](VipsImage*, VipsProgress* progress, void* data) {
            auto* fill = static_cast<Fill*>(data);
            if (progress->tpels != fill->pels) return;
            fill->mostPercent = std::max(fill->mostPercent.load(), progress->percent);
            if (progress->percent >= 10 && !ending()) beginEnding();
        }), &fill);
        const auto cleanUp = qScopeGuard([&] {
            g_signal_handler_disconnect(watched, handler);
            resetEndingForTests();
        });
        QVERIFY_THROWS_EXCEPTION(std::exception, vimage::eachFrame(decoded, [](const VImage& frame) { return frame; }));
        QVERIFY(ending());
        qInfo("the strip was filled to %d%%", fill.mostPercent.load());
        QVERIFY2(fill.mostPercent < 50, qPrintable(QString("the strip was filled to %1%").arg(fill.mostPercent.load())));
    }

    // A frame is as see-through as its own canvas, whatever came before it, in GIF and WebP as
    // libvips and Pillow read them: a gradient of thousands of colours, then a white disc or square
    // on a transparent ground, then the gradient again; every pixel of the gradient frames opaque,
    // every pixel around the shape transparent (a GIF frame that names no transparent colour is
    // cleared to an opaque one, and Pillow keeps no transparency after a first frame that names
    // none; a WebP file that does not say it has alpha is read opaque by Pillow, and the encoder
    // may store a square on a cleared ground without alpha).
    void framesKeepTheirTransparency_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QSize>("size");
        for (const char* ext : {".gif", ".webp"})
            for (const char* shape : {"disc", "square"}) {
                QTest::addRow("%s converted to %s", shape, ext + 1) << "convert" << ext << shape << QSize(60, 40);
                QTest::addRow("%s resized into %s", shape, ext + 1) << "resize:120x80" << ext << shape << QSize(120, 80);
            }
    }
    void framesKeepTheirTransparency() {
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(QString, shape);
        QFETCH(QSize, size);
        // Inside the shape (a disc of radius 10 or a square of side 24 in the middle of 60 x 40) and
        // around it, in a frame of width x height, with a margin of source pixels for its edge.
        const auto masks = [&](int width, int height, double margin) {
            const double scale = width / 60.0, half = (shape == "disc" ? 10 : 12) * scale;
            const VImage xy = VImage::xyz(width, height);
            const VImage dx = (xy[0] + 0.5 - width / 2.0).abs(), dy = (xy[1] + 0.5 - height / 2.0).abs();
            const auto within = [&](double reach) {
                return shape == "disc" ? dx * dx + dy * dy < reach * reach : (dx < reach) & (dy < reach);
            };
            return std::pair{within(half - margin * scale), within(half + margin * scale) ^ 255};
        };
        const QString input = dir.filePath("gradient-" + shape + "-gradient.webp");
        if (!QFileInfo::exists(input)) {
            const VImage xy = VImage::xyz(60, 40);
            const VImage gradient = (xy[0] * 4)
                                        .bandjoin(xy[1] * 6)
                                        .bandjoin((xy[0] * 3 + xy[1] * 7) % 256)
                                        .bandjoin_const({255})
                                        .cast(VIPS_FORMAT_UCHAR)
                                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            const VImage clear = masks(60, 40, 0)
                                     .first.ifthenelse(std::vector<double>{255, 255, 255, 255}, std::vector<double>{255, 255, 255, 0})
                                     .cast(VIPS_FORMAT_UCHAR)
                                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
            strip({gradient, clear, gradient}, {100, 100, 100}, 0)
                .webpsave(local(input).constData(), VImage::option()->set("lossless", true));
        }
        const QString target = out("see-through" + ext);
        QVERIFY(run(operation, input, target));
        QVERIFY(takeLogCapture().isEmpty());
        const QString pillowStrip = dir.filePath(QString("pillow%1.png").arg(counter));
        const QString fault = imageFixtures::framesByPillow(target, pillowStrip);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const QList<std::pair<QString, VImage>> readings{
            {"libvips", vimage::toRGBA(readFrames(target).pixels).copy_memory()},
            {"Pillow", VImage::new_from_file(local(pillowStrip).constData()).copy_memory()}};
        // Lanczos rings for three source pixels past an edge.
        const auto [inside, around] = masks(size.width(), size.height(), 3.5);
        for (const auto& [reader, pixels] : readings) {
            QVERIFY2(pixels.height() == 3 * size.height(), qPrintable(reader));
            for (int i = 0; i < 3; ++i) {
                const VImage alpha = pixels.extract_area(0, i * size.height(), size.width(), size.height())[3];
                const VImage wrong = i == 1 ? (around & (alpha != 0)) | (inside & (alpha != 255)) : alpha != 255;
                const double count = (wrong / 255).avg() * size.width() * size.height();
                QVERIFY2(count == 0, qPrintable(QString("%1, frame %2: %3 pixels of wrong alpha").arg(reader).arg(i + 1).arg(count)));
            }
        }
    }

    // An output that holds one picture gets the first frame, and one line says what was left out.
    void oneFrameTargetsTakeTheFirst_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("format");
        QTest::newRow("gif converted to png") << "gif" << "convert" << ".png" << "Convert image" << "PNG";
        QTest::newRow("webp converted to jpeg") << "webp" << "convert" << ".jpg" << "Convert image" << "JPEG";
        QTest::newRow("apng converted to heic") << "apng" << "convert" << ".heic" << "Convert image" << "HEIF";
        QTest::newRow("gif converted to tiff") << "gif" << "convert" << ".tiff" << "Convert image" << "TIFF";
        QTest::newRow("gif resized into a png") << "gif" << "resize:30x20" << ".png" << "Resize image" << "PNG";
    }
    void oneFrameTargetsTakeTheFirst() {
        QFETCH(QString, input);
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(QString, prefix);
        QFETCH(QString, format);
        const QString target = out("first" + ext);
        QVERIFY(run(operation, inputs[input], target));
        const QStringList log = takeLogCapture();
        QCOMPARE(log, QStringList{QString("WARNING - %1: \"%2\" has 3 frames; %3 holds one, only the first is written")
                                      .arg(prefix, inputs[input], format)});
        QCOMPARE(imageFixtures::identify(target, "%n\n").section('\n', 0, 0), QString("1"));
        Frames written;
        written.pixels = VImage::new_from_file(local(target).constData());
        written.size = QSize(written.pixels.width(), written.pixels.height());
        const QColor c = written.at(0, written.size.width() / 2, written.size.height() / 2);
        QVERIFY2(near(c, COLOURS[0], 12), qPrintable(c.name()));
    }

    // A HEIF of several pictures keeps them all where the output is HEIF, each at its place (a
    // resize scales each); any other output gets the first and a line that says so. Pictures of
    // differing sizes, which one output cannot keep together, fail the row with that reason.
    void heifPicturesAreKept_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pictures");
        QTest::newRow("compressed") << "compress" << ".heic" << QSize(60, 40) << 3;
        QTest::newRow("converted to heic") << "convert" << ".heic" << QSize(60, 40) << 3;
        QTest::newRow("resized") << "resize:30x20" << ".heic" << QSize(30, 20) << 3;
        QTest::newRow("converted to jpeg") << "convert" << ".jpg" << QSize(60, 40) << 1;
        QTest::newRow("converted to png") << "convert" << ".png" << QSize(60, 40) << 1;
        QTest::newRow("converted to webp") << "convert" << ".webp" << QSize(60, 40) << 1;
        QTest::newRow("resized into a png") << "resize:30x20" << ".png" << QSize(30, 20) << 1;
    }
    void heifPicturesAreKept() {
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(QSize, size);
        QFETCH(int, pictures);
        const QString input = threePictureHeif();
        const QString target = out("pictures" + ext);
        QVERIFY(run(operation, input, target));
        const QStringList log = takeLogCapture();
        if (pictures == 1) {
            const QString format = ext == ".jpg" ? "JPEG" : ext.mid(1).toUpper();
            const QString prefix = operation == "convert" ? "Convert image" : "Resize image";
            QCOMPARE(log, QStringList{QString("WARNING - %1: \"%2\" has 3 pictures; %3 holds one, only the first is written")
                                          .arg(prefix, input, format)});
        } else {
            QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
            QVERIFY(imageFixtures::readBytes(target) != imageFixtures::readBytes(input));
        }
        const VImage first = VImage::new_from_file(local(target).constData());
        QCOMPARE(first.get_typeof(VIPS_META_N_PAGES) ? first.get_int(VIPS_META_N_PAGES) : 1, pictures);
        for (int i = 0; i < pictures; ++i) {
            Frames written;
            written.pixels = VImage::new_from_file(local(target).constData(), VImage::option()->set("page", i));
            written.size = QSize(written.pixels.width(), written.pixels.height());
            QCOMPARE(written.size, size);
            const QColor c = written.at(0, size.width() / 2, size.height() / 2);
            QVERIFY2(near(c, COLOURS[i], 16), qPrintable(QString("picture %1: %2").arg(i + 1).arg(c.name())));
        }
    }
    // A HEIF of two pictures of differing sizes, made by libheif, keeps each at its own size in a
    // HEIF (libheif writes them so), with its own pixels; a resize scales each to the size asked;
    // any other output gets the first, with the line that says so.
    void heifPicturesOfDifferentSizes_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QList<QSize>>("sizes");
        const QList<QSize> own{{60, 40}, {20, 30}};
        QTest::newRow("compressed") << "compress" << ".heic" << own;
        QTest::newRow("converted to heic") << "convert" << ".heic" << own;
        QTest::newRow("resized") << "resize:30x20" << ".heic" << QList<QSize>{{30, 20}, {30, 20}};
        QTest::newRow("converted to jpeg") << "convert" << ".jpg" << QList<QSize>{{60, 40}};
    }
    void heifPicturesOfDifferentSizes() {
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(QList<QSize>, sizes);
        const QString input = dir.filePath("mixed.heic");
        if (!QFileInfo::exists(input)) {
            // Finely stored grain, which compressing makes smaller: the result is written, not the input kept.
            std::vector<VImage> pictures;
            for (const QSize& size : {QSize(60, 40), QSize(20, 30)}) {
                const VImage grain =
                    VImage::gaussnoise(size.width(), size.height(), VImage::option()->set("sigma", 6)->set("mean", 0)->set("seed", 7));
                const VImage grey = grain.bandjoin(grain).bandjoin(grain).bandjoin(std::vector<double>{0});
                pictures.push_back((solid(size.width(), size.height(), COLOURS[int(pictures.size())]) + grey)
                                       .cast(VIPS_FORMAT_UCHAR)
                                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)));
            }
            writeHeif(input, pictures, 98);
        }
        const QString target = out("mixed" + ext);
        QVERIFY(run(operation, input, target));
        const QStringList log = takeLogCapture();
        if (sizes.size() == 1)
            QCOMPARE(log, QStringList{"WARNING - Convert image: \"" + input + "\" has 2 pictures; JPEG holds one, only the first is written"});
        else
            QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        const VImage first = VImage::new_from_file(local(target).constData());
        QCOMPARE(first.get_typeof(VIPS_META_N_PAGES) ? first.get_int(VIPS_META_N_PAGES) : 1, int(sizes.size()));
        for (int i = 0; i < sizes.size(); ++i) {
            Frames written;
            written.pixels = VImage::new_from_file(local(target).constData(), VImage::option()->set("page", i));
            written.size = QSize(written.pixels.width(), written.pixels.height());
            QCOMPARE(written.size, sizes[i]);
            const QColor c = written.at(0, sizes[i].width() / 2, sizes[i].height() / 2);
            QVERIFY2(near(c, COLOURS[i], 40), qPrintable(QString("picture %1: %2").arg(i + 1).arg(c.name())));
        }
    }

    // An APNG's frames are drawn on the canvas by their blend and dispose operations: a region
    // blended over what is there, cleared after its turn, another put back to what was before it.
    void apngFramesAreComposed_data() {
        QTest::addColumn<bool>("defaultImage");
        QTest::newRow("first frame is the default image") << false;
        QTest::newRow("default image outside the animation") << true;
    }
    void apngFramesAreComposed() {
        QFETCH(bool, defaultImage);
        const QList<ApngPart> parts{
            {solid(40, 30, Qt::red), {0, 0}, 1, 10, KEEP, SOURCE},                   // 100 ms
            {solid(20, 10, Qt::green, 128), {10, 10}, 30, 0, CLEAR, OVER},           // 300 ms: 0 means hundredths
            {solid(10, 10, Qt::blue), {0, 0}, 20, 1000, RESTORE, SOURCE},            // 20 ms
            {solid(10, 10, Qt::white), {30, 20}, 1, 1, KEEP, SOURCE},                // 1 s
        };
        const VImage hidden = solid(40, 30, Qt::black);
        const QString path = dir.filePath(QString("composed-%1.png").arg(defaultImage));
        writeFile(path, apng(QSize(40, 30), parts, 7, defaultImage ? &hidden : nullptr));
        const vimage::Image image = vimage::openAnimation(path);
        QCOMPARE(image.pages, 4);
        Frames f;
        f.pixels = image.pixels.copy_memory();
        f.size = QSize(40, 30);
        QCOMPARE(vimage::frameCount(f.pixels), 4);
        QCOMPARE(f.pixels.get_array_int("delay"), std::vector<int>({100, 300, 20, 1000}));
        QCOMPARE(f.pixels.get_int("loop"), 7);
        const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), none(0, 0, 0, 0);
        const QColor greenOverRed(127, 128, 0);
        const struct {
            QPoint at;
            std::array<QColor, 4> frames;
        } expected[] = {
            {{5, 5}, {red, red, blue, red}},                     // the blue square is put back to red
            {{20, 15}, {red, greenOverRed, none, none}},         // blended, then cleared to nothing
            {{35, 25}, {red, red, red, white}},
        };
        for (const auto& point : expected)
            for (int i = 0; i < 4; ++i) {
                const QColor c = f.at(i, point.at.x(), point.at.y());
                QVERIFY2(near(c, point.frames[i], 2), qPrintable(QString("frame %1 at %2,%3: %4")
                                                                     .arg(i)
                                                                     .arg(point.at.x())
                                                                     .arg(point.at.y())
                                                                     .arg(c.name(QColor::HexArgb))));
            }
    }

    // A resize takes an APNG's frames from its file one at a time, composed as the reader composes
    // them, into an APNG or a WebP: every frame as the reader gives it, resized, with its
    // delay and the loop count. A frame whose data is damaged fails the whole resize, and nothing
    // is left of the frames written before it.
    void apngFramesAreResizedOneByOne_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("into an apng") << ".png" << 2;
        QTest::newRow("into a webp") << ".webp" << 16;
    }
    void apngFramesAreResizedOneByOne() {
        QFETCH(QString, ext);
        QFETCH(int, tolerance);
        const QList<ApngPart> parts{
            {solid(40, 30, Qt::red), {0, 0}, 1, 10, KEEP, SOURCE},
            {solid(20, 10, Qt::green, 128), {10, 10}, 30, 100, CLEAR, OVER},
            {solid(10, 10, Qt::blue), {0, 0}, 20, 100, RESTORE, SOURCE},
            {solid(10, 10, Qt::white), {30, 20}, 1, 1, KEEP, SOURCE},
        };
        const QString source = dir.filePath("resized-composed.png");
        if (!QFileInfo::exists(source)) writeFile(source, apng(QSize(40, 30), parts, 7));
        const QString target = out("resized-composed" + ext);
        QVERIFY(resizeImage(source, target, 80, 60));
        QVERIFY(takeLogCapture().isEmpty());
        const Frames written = readFrames(target);
        QCOMPARE(written.count, 4);
        QCOMPARE(written.size, QSize(80, 60));
        QCOMPARE(written.delays, std::vector<int>({100, 300, 200, 1000}));
        QCOMPARE(written.loop, 7);
        const QColor red(255, 0, 0), blue(0, 0, 255), white(255, 255, 255), none(0, 0, 0, 0);
        const QColor greenOverRed(127, 128, 0);
        const struct {
            QPoint at;
            std::array<QColor, 4> frames;
        } expected[] = {
            {{10, 10}, {red, red, blue, red}},
            {{40, 30}, {red, greenOverRed, none, none}},
            {{70, 50}, {red, red, red, white}},
        };
        for (const auto& point : expected)
            for (int i = 0; i < 4; ++i) {
                QColor c = written.at(i, point.at.x(), point.at.y());
                if (c.alpha() == 0) c = none;  // a transparent pixel's colour says nothing
                QVERIFY2(near(c, point.frames[i], tolerance), qPrintable(QString("frame %1 at %2,%3: %4")
                                                                             .arg(i)
                                                                             .arg(point.at.x())
                                                                             .arg(point.at.y())
                                                                             .arg(c.name(QColor::HexArgb))));
            }

        // The third frame's data made unreadable: the frames before it are not kept.
        QByteArray damaged = apng(QSize(40, 30), parts, 7);
        const QByteArray zeros(8, '\0');
        for (const auto& [type, data] : pngChunks(damaged))
            if (type == "fdAT" && be32(data, 0) == 4) {  // the third frame's data (sequence 4)
                damaged.replace(damaged.indexOf(data) + 4, zeros.size(), zeros);  // past the sequence number
            }
        const QString broken = dir.filePath("resized-broken.png");
        writeFile(broken, damaged);
        const QDir folder(dir.path());
        const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
        const QString failed = out("resized-broken" + ext);
        QVERIFY(!resizeImage(broken, failed, 80, 60));
        QVERIFY(!QFileInfo::exists(failed));
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), before);
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Resize image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("frame 3"), qPrintable(lines.first()));
    }

    // A long APNG of large frames is read from its file a frame at a time by every operation,
    // whatever the output holds: all its frames at once would not fit in memory. Measured in a
    // process of its own, the operation takes less than half of what every frame's pixels take.
    // Frames of RGB noise, which this program's full-colour APNG (RGBA) holds in more bytes, make
    // Compress keep the input's own bytes: they too go from file to file a piece at a time.
    void aLongApngIsReadFrameByFrame_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("animated");
        QTest::addColumn<bool>("noise");
        QTest::newRow("convert into a webp") << "convert" << ".webp" << true << false;
        QTest::newRow("convert into a gif") << "convert" << ".gif" << true << false;
        QTest::newRow("convert into a jpeg") << "convert" << ".jpg" << false << false;
        QTest::newRow("compress") << "compress" << ".png" << true << false;
        QTest::newRow("compress, the input's bytes kept") << "compress" << ".png" << true << true;
        QTest::newRow("resize into a jpeg") << "resize:640x480" << ".jpg" << false << false;
        QTest::newRow("an icon") << "icon" << ".ico" << false << false;
    }
    void aLongApngIsReadFrameByFrame() {
        QFETCH(QString, operation);
        QFETCH(QString, ext);
        QFETCH(bool, animated);
        QFETCH(bool, noise);
        const QSize canvas(1280, 960);
        const int count = 30;
        const QString source = dir.filePath(noise ? "long-noise.png" : "long.png");
        if (!QFileInfo::exists(source)) {
            QList<ApngPart> parts;
            for (int i = 0; i < count; ++i) {
                const VImage frame = noise ? rgbNoise(canvas.width(), canvas.height(), i + 1)
                                           : solid(canvas.width(), canvas.height(), QColor::fromHsv(i * 12, 255, 255));
                parts << ApngPart{frame, {0, 0}, 1, 25, KEEP, SOURCE};
            }
            writeFile(source, apng(canvas, parts, 2, nullptr, noise ? 0 : 6));
        }
        const QString target = out("long" + ext);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // AddressSanitizer's quarantine of freed memory would count as the operation's.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":quarantine_size_mb=16");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {MEMORY_MODE, operation, source, target});
        QVERIFY(child.waitForFinished(testSupport::UNHURRIED_LIMIT_MS));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().right(2000).constData());
        const long long grewKb = child.readAllStandardOutput().trimmed().toLongLong();
        const long long everyFrameKb = qint64(count) * canvas.width() * canvas.height() * 4 / 1024;
        // ThreadSanitizer (make tsan) keeps a shadow of every byte that a copy or a fill touches,
        // several times its size, so there the peak tells the sanitizer's memory, not the operation's.
#ifndef PICTEXA_TSAN_BUILD
        QVERIFY2(grewKb > 0 && grewKb < everyFrameKb / 2,
                 qPrintable(QString("%1 KiB, every frame %2 KiB").arg(grewKb).arg(everyFrameKb)));
#else
        QVERIFY(grewKb > 0);
#endif
        if (noise) QCOMPARE(sha256(target), sha256(source));
        else if (animated) QCOMPARE(readFrames(target).count, count);
        else QVERIFY(QFileInfo(target).size() > 0);
    }

    // Every frame counts against the pixel limit, read or written.
    void theLimitCountsEveryFrame() {
        // An APNG whose three frames on a 10000 x 10000 canvas pass the limit together.
        const QList<ApngPart> dots{{solid(1, 1, Qt::red), {0, 0}, 1, 10, KEEP, SOURCE},
                                   {solid(1, 1, Qt::green), {0, 0}, 1, 10, KEEP, SOURCE},
                                   {solid(1, 1, Qt::blue), {0, 0}, 1, 10, KEEP, SOURCE}};
        const QString apngPath = dir.filePath("wide.png");
        writeFile(apngPath, apng(QSize(10000, 10000), dots, 0));
        // A GIF whose three frames claim 10000 x 10000 each.
        QByteArray gif = imageFixtures::readBytes(inputs["gif"]);
        auto put = [&](qsizetype at, int value) {
            gif[at] = char(value & 0xFF);
            gif[at + 1] = char(value >> 8);
        };
        put(6, 10000);
        put(8, 10000);
        qsizetype pos = 13 + ((quint8(gif[10]) & 0x80) ? 3 * (1 << ((quint8(gif[10]) & 7) + 1)) : 0);
        while (pos < gif.size() && (gif[pos] == 0x21 || gif[pos] == 0x2C)) {
            if (gif[pos] == 0x2C) {
                put(pos + 5, 10000);
                put(pos + 7, 10000);
                const quint8 flags = quint8(gif[pos + 9]);
                pos += 10 + ((flags & 0x80) ? 3 * (1 << ((flags & 7) + 1)) : 0) + 1;  // and the code size
            } else {
                pos += 2;
            }
            while (pos < gif.size() && gif[pos] != 0) pos += 1 + quint8(gif[pos]);
            ++pos;
        }
        const QString gifPath = dir.filePath("wide.gif");
        writeFile(gifPath, gif);
        for (const QString& input : {apngPath, gifPath}) {
            QVERIFY(!convImage(input, out("wide.webp")));
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert image: ");
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("3 frames of 10000 x 10000 pixels") && lines.first().contains("limit"),
                     qPrintable(lines.first()));
        }
        const QString target = out("wide.gif");
        QVERIFY(!resizeImage(inputs["gif"], target, 9000, 9000));
        QVERIFY(!QFileInfo::exists(target));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Resize image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("3 frames of 9000 x 9000 pixels") && lines.first().contains("limit"),
                 qPrintable(lines.first()));
    }

    // ---- The icon maker ---------------------------------------------------------------------

    // An icon holds one picture: the first frame of an animation (not an APNG's default image, which
    // lies outside it), and one line says what was left out.
    void iconsTakeTheFirstFrame_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif into an ico") << "gif" << "ico";
        QTest::newRow("webp into an icns") << "webp" << "icns";
        QTest::newRow("apng into an ico") << "apng" << "ico";
        QTest::newRow("apng with a default image") << "hiddenApng" << "ico";
    }
    void iconsTakeTheFirstFrame() {
        QFETCH(QString, input);
        QFETCH(QString, ext);
        const QString target = out("first." + ext);
        QVERIFY(image2icon(inputs[input], target, {{"sizes", QVariantList{QSize(16, 16), QSize(32, 32)}}, {"outExt", ext}}));
        const QStringList log = takeLogCapture();
        QCOMPARE(log.size(), 2);
        QVERIFY2(log[0].startsWith("INFO - Start to convert image to icon: "), qPrintable(log[0]));
        QCOMPARE(log[1],
                 QString("WARNING - Convert image to icon: \"%1\" has 3 frames; %2 holds one, only the first is written")
                     .arg(inputs[input], ext.toUpper()));
        const QList<QByteArray> entries = iconEntries(target);
        QVERIFY(!entries.isEmpty());
        for (const QByteArray& entry : entries) {
            const QImage image = QImage::fromData(entry);
            const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
            QVERIFY2(near(c, COLOURS[0], 12), qPrintable(QString("%1 px: %2").arg(image.width()).arg(c.name())));
        }
    }

    // ---- Image to PDF -------------------------------------------------------------------------

    // Every animation gives one page per frame, in order, and one line says so.
    void pdfPagePerFrame_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("gif") << "gif";
        QTest::newRow("webp") << "webp";
        QTest::newRow("apng") << "apng";
        QTest::newRow("apng with a default image") << "hiddenApng";
    }
    void pdfPagePerFrame() {
        QFETCH(QString, input);
        const QString pdf = out("frames.pdf");
        QVERIFY(imageToPDF({inputs[input]}, pdf));
        QCOMPARE(takeLogCapture(),
                 QStringList{QString("INFO - Images to PDF: \"%1\" has 3 frames, one page each").arg(inputs[input])});
        const QString info = runProgram("/usr/bin/pdfinfo", {"-f", "1", "-l", "5", pdf});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+3\\n")), qPrintable(info));
        for (int i = 0; i < 3; ++i) {
            const QRegularExpression size(QString("Page\\s+%1 size:\\s+60 x 40 pts").arg(i + 1));
            QVERIFY2(info.contains(size), qPrintable(info));
            const QString page = out("page");
            const QString number = QString::number(i + 1);
            runProgram("/usr/bin/pdftoppm", {"-png", "-r", "72", "-f", number, "-l", number, "-singlefile", pdf, page});
            const QColor c = QImage(page + ".png").pixelColor(30, 20);
            QVERIFY2(near(c, COLOURS[i], 12), qPrintable(QString("page %1: %2").arg(i + 1).arg(c.name())));
        }
    }

    // A JPEG of every EXIF orientation goes into the PDF as its own data, turned (or mirrored) by the
    // page's drawing: the page shows what a viewer shows.
    void orientedJpegsPassThrough_data() {
        QTest::addColumn<int>("orientation");
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::newRow(qPrintable(QString("orientation %1").arg(orientation))) << orientation;
    }
    void orientedJpegsPassThrough() {
        QFETCH(int, orientation);
        // Stored 60 x 40 in quarters: red and green above blue and white.
        const VImage xy = VImage::xyz(60, 40);
        const VImage left = xy[0] < 30, top = xy[1] < 20;
        VImage quarters = top.ifthenelse(left.ifthenelse(std::vector<double>{255, 0, 0}, std::vector<double>{0, 255, 0}),
                                         left.ifthenelse(std::vector<double>{0, 0, 255}, std::vector<double>{255, 255, 255}))
                              .cast(VIPS_FORMAT_UCHAR)
                              .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                              .copy();
        quarters.set("orientation", orientation);
        const QString jpeg = dir.filePath(QString("oriented-%1.jpg").arg(orientation));
        quarters.jpegsave(local(jpeg).constData(), VImage::option()->set("Q", 95));
        const QString pdf = out("oriented.pdf");
        QVERIFY(imageToPDF({jpeg}, pdf));
        QVERIFY(takeLogCapture().isEmpty());
        const QStringList list = runProgram("/usr/bin/pdfimages", {"-list", pdf}).split('\n');
        QVERIFY(list.size() > 2);
        QCOMPARE(list[2].simplified().split(' ').value(8), QString("jpeg"));
        const QString extracted = out("extracted");
        runProgram("/usr/bin/pdfimages", {"-j", pdf, extracted});
        QCOMPARE(imageFixtures::readBytes(extracted + "-000.jpg"), imageFixtures::readBytes(jpeg));
        // As libvips turns it.
        const VImage shown = VImage::new_from_file(local(jpeg).constData()).autorot();
        const QString info = runProgram("/usr/bin/pdfinfo", {pdf});
        const QRegularExpression size(QString("Page size:\\s+%1 x %2 pts").arg(shown.width()).arg(shown.height()));
        QVERIFY2(info.contains(size), qPrintable(info));
        const QString page = out("oriented");
        runProgram("/usr/bin/pdftoppm", {"-png", "-r", "72", "-singlefile", pdf, page});
        const QImage rendered(page + ".png");
        QCOMPARE(rendered.size(), QSize(shown.width(), shown.height()));
        for (const double fy : {0.25, 0.75})
            for (const double fx : {0.25, 0.75}) {
                const int x = int(shown.width() * fx), y = int(shown.height() * fy);
                const std::vector<double> point = shown.getpoint(x, y);
                const QColor expected{int(point[0]), int(point[1]), int(point[2])};
                const QColor c = rendered.pixelColor(x, y);
                QVERIFY2(near(c, expected, 16),
                         qPrintable(QString("at %1,%2: %3, not %4").arg(x).arg(y).arg(c.name(), expected.name())));
            }
    }

    // ---- Transparent pixels after resampling ------------------------------------------------

    // No fully transparent pixel of a PNG made from resampled pixels carries colour: the colour a
    // kernel leaves where the alpha rounds to 0 only costs bytes. A palette picture too, whose
    // resampled pixels are given a palette again.
    void transparentPixelsCarryNoColour_data() {
        QTest::addColumn<QString>("operation");  // "resize:WxH", or the icon format
        QTest::addColumn<bool>("palette");
        QTest::newRow("resized smaller") << "resize:97x61" << false;
        QTest::newRow("resized larger") << "resize:451x307" << false;
        QTest::newRow("palette resized smaller") << "resize:97x61" << true;
        QTest::newRow("palette resized larger") << "resize:451x307" << true;
        QTest::newRow("ico entries") << "ico" << false;
        QTest::newRow("icns entries") << "icns" << false;
    }
    void transparentPixelsCarryNoColour() {
        QFETCH(QString, operation);
        QFETCH(bool, palette);
        // A transparent left third that stores pure red; opaque ramps elsewhere.
        const QString source = dir.filePath(palette ? "transparent-palette.png" : "transparent.png");
        if (!QFileInfo::exists(source)) {
            const VImage xy = VImage::xyz(300, 200);
            const VImage clear = xy[0] < 100;
            const VImage ramps = (xy[0] * 255 / 299).bandjoin(xy[1] * 255 / 199).bandjoin(xy[0] * 0 + 90);
            clear.ifthenelse(std::vector<double>{255, 0, 0}, ramps)
                .bandjoin(clear.ifthenelse(0, 255))
                .cast(VIPS_FORMAT_UCHAR)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .pngsave(local(source).constData(), VImage::option()->set("palette", palette));
        }
        QList<QByteArray> pngs;
        if (operation.startsWith("resize")) {
            const QString target = out("transparent.png");
            QVERIFY(run(operation, source, target));
            pngs << imageFixtures::readBytes(target);
        } else {
            const QString target = out("transparent." + operation);
            QVariantList sizes;
            for (const int side : {16, 32, 48, 64, 128, 256}) sizes << QSize(side, side);
            QVERIFY(image2icon(source, target, {{"sizes", sizes}, {"outExt", operation}}));
            pngs = iconEntries(target);
        }
        QVERIFY(!pngs.isEmpty());
        for (const QByteArray& png : pngs) {
            if (palette) QCOMPARE(quint8(png.at(25)), quint8(3));  // a palette PNG again
            const VImage image = VImage::new_from_buffer(png.constData(), size_t(png.size()), "").copy_memory();
            QCOMPARE(image.bands(), 4);
            const VImage clear = image[3] == 0;
            const VImage coloured = (image[0] | image[1] | image[2]) > 0;
            const double pixels = double(image.width()) * image.height();
            QVERIFY2(clear.avg() / 255 * pixels >= 1, qPrintable(QString("%1 px").arg(image.width())));
            const double colouredClear = (clear & coloured).avg() / 255 * pixels;
            QVERIFY2(colouredClear < 0.5, qPrintable(QString("%1 x %2: %3 transparent pixels carry colour")
                                                         .arg(image.width())
                                                         .arg(image.height())
                                                         .arg(colouredClear)));
        }
    }
};

int main(int argc, char** argv) {
    if (argc == 5 && QByteArray(argv[1]) == MEMORY_MODE)
        return operationMemory(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    QCoreApplication app(argc, argv);
    TestImagesFrames test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_images_frames.moc"
