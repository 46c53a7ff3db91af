// Image operations on real files: previews, sizes, conversion, compression, resizes, PDF pages,
// SVG drawings, failures and concurrent use. Outputs are read back with Qt, ImageMagick and Poppler.
#include <vips/vips8>  // before Qt
#include <vips/vector.h>
#include <orc/orc.h>

#include "modules/threads/backgroundThreads.h"
#include "modules/imaging/containers.h"
#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/outputs/outputFile.h"
#include "modules/programs/process.h"
#include "modules/codecs/heifFile.h"
#include "modules/codecs/quantiser.h"
#include "modules/codecs/vectorLock.h"
#include "modules/imaging/vimage.h"
#include "support/imageFixtures.h"
#include "support/metaFixtures.h"
#include "support/testSupport.h"

#include <QDir>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

using imageFixtures::Files;
using imageFixtures::identify;
using imageFixtures::jpegComponents;
using imageFixtures::pngColorType;
using imageFixtures::readBytes;
using imageFixtures::readQt;
using testSupport::linesStartingWith;

namespace {
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

int closeTo(int a, int b) { return std::abs(a - b); }

QByteArray bigEndian32(qsizetype value) {
    const auto v = quint32(value);
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// Inputs that their own format holds loosely, so compressing them makes them smaller and the
// encoder's result is the one kept: a palette PNG stored without deflate, a lossless HEIC, a grained
// lossless WebP with transparency, and an ICNS whose one 1024 entry is a PNG stored without deflate.
void addLooseInputs(Files& f, const QString& dir) {
    const auto stored = vips::VImage::option()->set("strip", true)->set("compression", 0);
    const QString palette = dir + "/" + (f.names["pngPaletteStored"] = "palette-stored.png");
    vips::VImage::new_from_file(QFile::encodeName(f["pngPalette"]).constData())
        .pngsave(QFile::encodeName(palette).constData(), stored->set("palette", true));
    const QString heic = dir + "/" + (f.names["heicLossless"] = "photo-lossless.heic");
    vips::VImage::new_from_file(QFile::encodeName(f["heic"]).constData())
        .heifsave(QFile::encodeName(heic).constData(), vips::VImage::option()->set("lossless", true)->set(
                                                           "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    // RGBA with a fine grain, which lossless WebP cannot pack.
    const vips::VImage rgba = vips::VImage::new_from_file(QFile::encodeName(f["webpRgba"]).constData());
    const vips::VImage grain =
        vips::VImage::gaussnoise(rgba.width(), rgba.height(), vips::VImage::option()->set("sigma", 3)->set("mean", 0)->set("seed", 7));
    const QString webp = dir + "/" + (f.names["webpRgbaGrained"] = "rgba-grained.webp");
    (rgba + grain.bandjoin(grain).bandjoin(grain).bandjoin(std::vector<double>{0}))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .webpsave(QFile::encodeName(webp).constData(), vips::VImage::option()->set("lossless", true));
    const vips::VImage blue = (vips::VImage::black(1024, 1024) + std::vector<double>{10, 20, 200, 255})
                                  .cast(VIPS_FORMAT_UCHAR)
                                  .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    size_t size = 0;
    blue.write_to_buffer(".png", &buffer, &size,
                         vips::VImage::option()->set("strip", true)->set("compression", 0));
    const QByteArray png(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    const QByteArray entry = "ic10" + bigEndian32(8 + png.size()) + png;
    const QString icns = dir + "/" + (f.names["icnsStored"] = "app-stored.icns");
    QFile file(icns);
    if (file.open(QIODevice::WriteOnly)) file.write("icns" + bigEndian32(8 + entry.size()) + entry);
}

// Noise of width x height in memory, frames of it stacked as an animation strip: coders take long
// over it, and no decode that libvips could stop comes before them.
vips::VImage noiseInMemory(int width, int height, int frames) {
    std::vector<vips::VImage> bands;
    for (int seed = 1; seed <= 3; ++seed)
        bands.push_back(vips::VImage::gaussnoise(width, height * frames,
                                                 vips::VImage::option()->set("mean", 128.0)->set("sigma", 80.0)->set("seed", seed)));
    vips::VImage noise = vips::VImage::bandjoin(bands)
                             .cast(VIPS_FORMAT_UCHAR)
                             .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                             .copy_memory();
    if (frames > 1) {
        noise.set(VIPS_META_PAGE_HEIGHT, height);
        noise.set("delay", std::vector<int>(size_t(frames), 100));
    }
    return noise;
}

// A HEIC of the 8-bit RGB picture at quality 30 through libheif, shown turned by orientation: its
// rotation and mirror boxes, which libheif's readers apply (libvips' writer writes none).
void writeTurnedHeic(const QString& path, const vips::VImage& rgb, heif_orientation orientation) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
    heif_encoder* encoder = nullptr;
    QVERIFY(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder).code == heif_error_Ok);
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> ownedEncoder(encoder, heif_encoder_release);
    QCOMPARE(heif_encoder_set_lossy_quality(encoder, 30).code, heif_error_Ok);
    const vips::VImage pixels = rgb.copy_memory();
    heif_image* picture = nullptr;
    QCOMPARE(heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture).code,
             heif_error_Ok);
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> ownedPicture(picture, heif_image_release);
    heif_image_add_plane(picture, heif_channel_interleaved, pixels.width(), pixels.height(), 8);
    int stride = 0;
    uint8_t* rows = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(rows + y * stride, static_cast<const uint8_t*>(pixels.data()) + qsizetype(y) * pixels.width() * 3,
                    size_t(pixels.width()) * 3);
    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                         heif_encoding_options_free);
    options->image_orientation = orientation;
    QCOMPARE(heif_context_encode_image(context.get(), picture, encoder, options.get(), nullptr).code, heif_error_Ok);
    QCOMPARE(heif_context_write_to_file(context.get(), QFile::encodeName(path).constData()).code, heif_error_Ok);
}

// Sources with a camera's tags and a GPS position in EXIF and XMP, written by the real ExifTool: a
// JPEG, a WebP of a photograph's grain that compressing makes smaller, a lossless WebP of a fine
// checkerboard that compressing would make larger (its own bytes are kept), an animated WebP; and
// the grained WebP and the checkerboard without any (ExifTool takes away the EXIF chunk that
// libvips' writer makes up).
void addTaggedInputs(Files& f, const QString& dir) {
    const QList<QPair<QString, QString>> tags = {
        {"Make", "Pictexa Test Camera"}, {"Model", "T1"},        {"GPSLatitude", "48.8583"},
        {"GPSLatitudeRef", "N"},         {"GPSLongitude", "2.2945"}, {"GPSLongitudeRef", "E"},
        {"XMP-dc:Creator", "Someone"},   {"XMP-exif:GPSLatitude", "48.8583 N"}, {"XMP-exif:GPSLongitude", "2.2945 E"}};
    metaFixtures::writeTaggedJpeg(dir + "/" + (f.names["jpegTagged"] = "tagged.jpg"), tags);
    const auto grainOf = [](int width, int height) {
        std::vector<vips::VImage> bands;
        for (int seed = 1; seed <= 3; ++seed)
            bands.push_back(vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("mean", 128.0)->set("sigma", 30.0)->set("seed", seed)));
        return vips::VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    };
    const vips::VImage grain = grainOf(160, 120);
    const auto saved = [&](const QString& name, const QString& file, int quality) {
        const QString path = dir + "/" + (f.names[name] = file);
        grain.webpsave(QFile::encodeName(path).constData(), vips::VImage::option()->set("strip", true)->set("Q", quality));
        return path;
    };
    metaFixtures::writeTags(saved("webpPlain", "plain.webp", 95), {{"all", ""}});
    metaFixtures::writeTags(saved("webpTagged", "tagged.webp", 95), tags);
    const vips::VImage xy = vips::VImage::xyz(1200, 800);
    const vips::VImage checks = (((xy[0] + xy[1]) % 2) * 255).cast(VIPS_FORMAT_UCHAR);
    for (const char* name : {"webpChecks", "webpChecksTagged"}) {
        const QString path = dir + "/" + (f.names[name] = QString(name) + ".webp");
        checks.bandjoin(checks).bandjoin(checks)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .webpsave(QFile::encodeName(path).constData(), vips::VImage::option()->set("strip", true)->set("lossless", true));
    }
    metaFixtures::writeTags(f["webpChecks"], {{"all", ""}});
    metaFixtures::writeTags(f["webpChecksTagged"], tags);
    const QString animated = dir + "/" + (f.names["webpAnimatedTagged"] = "animated-tagged.webp");
    QFile::copy(f["webpAnimated"], animated);
    metaFixtures::writeTags(animated, tags);
    // Inputs that compressing would make larger, so that their own bytes are kept, each with a
    // comment or a text besides the tags: the grain as a progressive JPEG of quality 20 with a
    // colour profile (compressed at 75), and black and white
    // noise as a PNG of 1 bit a pixel (this program writes grey as 8).
    const QString jpeg = dir + "/" + (f.names["jpegLowTagged"] = "low-tagged.jpg");
    const vips::VImage largerGrain = grainOf(960, 720);
    largerGrain.icc_transform("srgb", vips::VImage::option()->set("input_profile", "srgb"))  // with a colour profile
        .jpegsave(QFile::encodeName(jpeg).constData(),
                  vips::VImage::option()->set("Q", 20)->set("optimize_coding", true)->set("interlace", true));
    metaFixtures::writeTags(jpeg, tags + QList<QPair<QString, QString>>{{"Comment", "taken at home"}});
    const vips::VImage noise = (grain[0] > 128).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W));
    const QString png = dir + "/" + (f.names["pngBitsTagged"] = "bits-tagged.png");
    noise.pngsave(QFile::encodeName(png).constData(),
                  vips::VImage::option()->set("strip", true)->set("bitdepth", 1)->set("compression", 9));
    metaFixtures::writeTags(png, tags);
    metaFixtures::insertTextChunk(png, "tEXt", "Comment", "taken at home");
    // Inputs whose metadata ExifTool takes out, which compressing would make larger: a smooth LZW
    // TIFF with a colour profile (this program writes TIFF without compression), a smooth HEIC of
    // quality 30 (compressed at 75), the same turned a quarter by its rotation box (libheif's
    // readers turn it; EXIF's orientation they pass over), and a GIF of a plasma's 128 colours,
    // which ImageMagick packs tighter than this program's GIF writer.
    const vips::VImage at = vips::VImage::xyz(320, 240);
    const vips::VImage smooth = (at[0] * 255 / 319).bandjoin(at[1] * 255 / 239).bandjoin(at[0] * 0 + 90).cast(VIPS_FORMAT_UCHAR).copy(
        vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QString tiff = dir + "/" + (f.names["tiffTagged"] = "tagged.tif");
    smooth.icc_transform("srgb", vips::VImage::option()->set("input_profile", "srgb"))
        .tiffsave(QFile::encodeName(tiff).constData(), vips::VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_LZW));
    metaFixtures::writeTags(tiff, tags);
    const QString heic = dir + "/" + (f.names["heicTagged"] = "tagged.heic");
    smooth.heifsave(QFile::encodeName(heic).constData(),
                    vips::VImage::option()->set("strip", true)->set("Q", 30)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    metaFixtures::writeTags(heic, tags);
    writeTurnedHeic(dir + "/" + (f.names["heicTurnedTagged"] = "turned-tagged.heic"), smooth, heif_orientation_rotate_90_cw);
    metaFixtures::writeTags(f["heicTurnedTagged"], tags);
    const QString looseHeic = dir + "/" + (f.names["heicLosslessTagged"] = "lossless-tagged.heic");
    QFile::copy(f["heicLossless"], looseHeic);
    metaFixtures::writeTags(looseHeic, tags);
    const QString gif = dir + "/" + (f.names["gifTagged"] = "tagged.gif");
    QProcess::execute("/usr/bin/convert-im6.q16", {"-size", "960x720", "-seed", "3", "plasma:fractal", "-colors", "128", gif});
    metaFixtures::writeTags(gif, tags + QList<QPair<QString, QString>>{{"Comment", "taken at home"}});
}

// The bytes of a GIF with records put in after its screen and its colour table, ahead of its own.
QByteArray withRecordsAfterScreen(const QByteArray& gif, const QByteArray& records) {
    const auto packed = quint8(gif.at(10));
    const qsizetype screenEnd = 13 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
    return gif.left(screenEnd) + records + gif.mid(screenEnd);
}

// Inputs whose own coded picture, without their metadata, is smaller than what compressing them
// codes anew. A screencast GIF of 100 frames stored as the changes between them, the pixels that
// stay the same transparent (ImageMagick's layer optimisation): clean; with a comment and XMP (the
// real ExifTool), another program's application block and a plain text with its control block, and
// without its trailer byte, which readers do without; and clean without its trailer byte. A JPEG of
// quality 6 with a big EXIF block that puts it between its encodes at 50 and at 75; its coded
// picture without its metadata is smaller than both. The picture as a progressive JPEG of quality
// 10 with EXIF, a comment between its scans and bytes after its end.
void addOwnPictureSmallestInputs(Files& f, const QString& dir) {
    const QString background = dir + "/screen.gif";
    QProcess::execute("/usr/bin/convert-im6.q16", {"-size", "240x180", "gradient:navy-orange", "-colors", "64", background});
    QStringList frames{"-delay", "4"};
    // A box that moves and a light in the far corner that blinks: what changes spans the screen,
    // where little changes.
    for (int i = 0; i < 100; ++i)
        frames << "(" << background << "-fill" << "white" << "-draw"
               << QString("rectangle %1,%2,%3,%4").arg(i * 2).arg(i).arg(i * 2 + 30).arg(i + 20) << "-fill"
               << (i % 2 ? "lime" : "red") << "-draw" << "rectangle 230,170,236,176" << ")";
    const QString clean = dir + "/" + (f.names["gifScreencast"] = "screencast.gif");
    QProcess::execute("/usr/bin/convert-im6.q16", frames + QStringList{"-layers", "Optimize", "-loop", "0", clean});
    const QString tagged = dir + "/" + (f.names["gifScreencastTagged"] = "screencast-tagged.gif");
    QFile::copy(clean, tagged);
    metaFixtures::writeTags(tagged, {{"Comment", "taken at home"}, {"XMP-dc:Creator", "Someone"},
                                     {"XMP-exif:GPSLatitude", "48.8583 N"}});
    const QByteArray application = QByteArray("\x21\xFF\x0BPICTEXAP1.0\x05hello\x00", 21);
    const QByteArray control("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);
    const QByteArray plainText = QByteArray("\x21\x01\x0C", 3) + QByteArray(12, '\x01') + QByteArray("\x05hello\x00", 7);
    QByteArray bytes = withRecordsAfterScreen(readBytes(tagged), application + control + plainText);
    bytes.chop(1);  // the trailer
    QFile file(tagged);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    file.close();
    QFile cut(dir + "/" + (f.names["gifScreencastCut"] = "screencast-cut.gif"));
    if (cut.open(QIODevice::WriteOnly)) cut.write(readBytes(clean).chopped(1));
    cut.close();

    std::vector<vips::VImage> bands;
    for (int seed = 1; seed <= 3; ++seed)
        bands.push_back(vips::VImage::gaussnoise(960, 720, vips::VImage::option()->set("mean", 128.0)->set("sigma", 30.0)->set("seed", seed)));
    const vips::VImage grain =
        vips::VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    const QString jpeg = dir + "/" + (f.names["jpegQuality6Tagged"] = "quality6-tagged.jpg");
    grain.jpegsave(QFile::encodeName(jpeg).constData(), vips::VImage::option()->set("Q", 6)->set("optimize_coding", true)->set("strip", true));
    QFile::copy(jpeg, dir + "/" + (f.names["jpegQuality6"] = "quality6.jpg"));
    // Its encodes as compressing codes them, of the same pixels stored at quality 100, where no own
    // bytes are smaller.
    const QString fine = dir + "/quality6-at-100.jpg";
    vips::VImage::new_from_file(QFile::encodeName(jpeg).constData())
        .jpegsave(QFile::encodeName(fine).constData(), vips::VImage::option()->set("Q", 100)->set("strip", true));
    const auto encodedSize = [&](int quality) {
        const QString path = dir + QString("/quality6-at-%1.jpg").arg(quality);
        compressImage(fine, path, {{"quality", quality}});
        return QFileInfo(path).size();
    };
    const qint64 between = (encodedSize(50) + encodedSize(75)) / 2;
    const QList<QPair<QString, QString>> tags = {{"Make", "Pictexa Test Camera"}, {"GPSLatitude", "48.8583"}, {"GPSLatitudeRef", "N"}};
    metaFixtures::writeTags(jpeg, tags + QList<QPair<QString, QString>>{{"UserComment", "x"}});
    const qint64 comment = 1 + between - QFileInfo(jpeg).size();  // the size grows with the text, byte for byte
    metaFixtures::writeTags(jpeg, {{"UserComment", QString(std::max<qint64>(comment, 1), 'x')}});

    const QString progressive = dir + "/" + (f.names["jpegProgressive"] = "progressive.jpg");
    grain.jpegsave(QFile::encodeName(progressive).constData(),
                   vips::VImage::option()->set("Q", 10)->set("interlace", true)->set("strip", true));
    const QString commented = dir + "/" + (f.names["jpegCommentBetweenScans"] = "comment-between-scans.jpg");
    QFile::copy(progressive, commented);
    metaFixtures::writeTags(commented, tags);
    QByteArray scans = readBytes(commented);
    const qsizetype firstScan = scans.indexOf("\xFF\xDA"), secondScan = scans.indexOf("\xFF\xDA", firstScan + 2);
    scans.insert(secondScan, QByteArray("\xFF\xFE\x00\x0Ftaken at home", 17));
    scans += "and a video after its end";
    QFile scansFile(commented);
    if (scansFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) scansFile.write(scans);
}

// What ExifTool reads in a file that tells of its source or its place, as "Group:Tag": EXIF, XMP,
// maker notes, IPTC and Photoshop tags, any GPS tag, the byte order of EXIF data, and a warning
// (a malformed chunk).
QStringList metadataTags(const QString& path) {
    // A TIFF's own tags of its pixels, which ExifTool counts as EXIF, and its byte order.
    static const QStringList tiffPixels = {"ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
                                           "StripOffsets", "Orientation", "SamplesPerPixel", "RowsPerStrip", "StripByteCounts",
                                           "XResolution", "YResolution", "PlanarConfiguration", "ResolutionUnit", "SampleFormat", "Predictor"};
    const bool tiff = vimage::detectFormat(path) == "TIFF";
    QStringList found;
    for (const QString& tag : metaFixtures::tagsRead(path)) {
        const QString group = tag.section(':', 0, 0), name = tag.section(':', 1);
        if (tiff && ((group == "EXIF" && tiffPixels.contains(name)) || name == "ExifByteOrder")) continue;
        if (QStringList{"EXIF", "XMP", "MakerNotes", "IPTC", "Photoshop"}.contains(group) || name.contains("GPS") ||
            name == "Warning" || name == "ExifByteOrder" || name == "Comment")
            found << tag;
    }
    return found;
}

// The types of a PNG's chunks that hold no part of the picture: texts, times, EXIF and the like.
QStringList pngMetadataChunks(const QString& path) {
    static const QStringList picture = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "bKGD", "pHYs"};
    const QByteArray png = readBytes(path);
    QStringList found;
    for (qsizetype pos = 8; png.startsWith("\x89PNG") && pos + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + pos);
        const QString type = QString::fromLatin1(png.mid(pos + 4, 4));
        if (!picture.contains(type)) found << type;
        pos += 12 + length;
    }
    return found;
}

// Pictures of a few colours that are no palette files: a GIF with a transparent colour (through
// ImageMagick), an RGB PNG of five colours and an RGBA PNG of three colours and four alphas.
void addFewColourInputs(Files& f, const QString& dir) {
    const vips::VImage x = vips::VImage::xyz(90, 60)[0];
    const vips::VImage band = (x / 18).cast(VIPS_FORMAT_UCHAR);  // 0 to 4
    const auto srgb = [] { return vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB); };
    const vips::VImage five = (band * 60 + 7).bandjoin(250 - band * 45).bandjoin(band * 33 % 256).cast(VIPS_FORMAT_UCHAR).copy(srgb());
    five.pngsave(QFile::encodeName(dir + "/" + (f.names["pngFiveColours"] = "five-colours.png")).constData(),
                 vips::VImage::option()->set("strip", true));
    const vips::VImage alpha = (band % 4).ifthenelse(band * 60 + 15, 0).cast(VIPS_FORMAT_UCHAR);
    const vips::VImage rgba = (band % 3 * 100 + 20).bandjoin(90).bandjoin(200 - band % 3 * 50).bandjoin(alpha)
                                  .cast(VIPS_FORMAT_UCHAR)
                                  .copy(srgb());
    rgba.pngsave(QFile::encodeName(dir + "/" + (f.names["pngFewColoursAlpha"] = "few-colours-alpha.png")).constData(),
                 vips::VImage::option()->set("strip", true));
    const QString clear = dir + "/few-clear.png";
    (band == 2).ifthenelse(std::vector<double>{0, 0, 0, 0}, five.bandjoin_const({255})).cast(VIPS_FORMAT_UCHAR).copy(srgb())
        .pngsave(QFile::encodeName(clear).constData());
    QProcess::execute("/usr/bin/convert-im6.q16", {clear, dir + "/" + (f.names["gifTransparent"] = "transparent.gif")});
}

// Every pixel of two pictures the same as Qt reads them: colour and alpha, the colour of fully
// transparent pixels aside. An empty text when they are.
QString pixelDifference(const QString& a, const QString& b) {
    const QImage one = readQt(a).convertToFormat(QImage::Format_ARGB32);
    const QImage two = readQt(b).convertToFormat(QImage::Format_ARGB32);
    if (one.size() != two.size() || one.isNull()) return QString("sizes %1 x %2 and %3 x %4")
                                                         .arg(one.width()).arg(one.height()).arg(two.width()).arg(two.height());
    int changed = 0;
    QString first;
    for (int y = 0; y < one.height(); ++y)
        for (int x = 0; x < one.width(); ++x) {
            const QRgb p = one.pixel(x, y), q = two.pixel(x, y);
            if (qAlpha(p) == 0 && qAlpha(q) == 0) continue;
            if (p == q) continue;
            if (changed++ == 0)
                first = QString("at %1,%2: %3 and %4").arg(x).arg(y)
                            .arg(QColor::fromRgba(p).name(QColor::HexArgb), QColor::fromRgba(q).name(QColor::HexArgb));
        }
    return changed == 0 ? QString() : QString("%1 pixels differ, first %2").arg(changed).arg(first);
}

// The filter types of a non-interlaced PNG's rows, from its inflated image data.
QSet<int> pngRowFilters(const QString& path) {
    const QByteArray png = readBytes(path);
    auto be32 = [&](qsizetype at) { return qFromBigEndian<quint32>(png.constData() + at); };
    QByteArray deflated;
    quint32 width = 0, height = 0;
    int bitsPerPixel = 0;
    for (qsizetype pos = 8; pos + 12 <= png.size(); pos += 12 + be32(pos)) {
        const QByteArray type = png.mid(pos + 4, 4);
        if (type == "IHDR") {
            width = be32(pos + 8);
            height = be32(pos + 12);
            const int channels = QList<int>{1, 0, 3, 1, 2, 0, 4}.value(quint8(png[pos + 17]));
            bitsPerPixel = channels * quint8(png[pos + 16]);
        } else if (type == "IDAT") {
            deflated += png.mid(pos + 8, be32(pos));
        }
    }
    const quint32 row = 1 + (width * bitsPerPixel + 7) / 8;
    QByteArray sized(4, 0);
    qToBigEndian<quint32>(row * height, sized.data());
    const QByteArray rows = qUncompress(sized + deflated);
    QSet<int> filters;
    for (qsizetype at = 0; at < rows.size(); at += row) filters.insert(quint8(rows[at]));
    return filters;
}

// An ICO of one 32-bit BMP entry, as small web icons are made: the rows bottom up in BGRA, then
// the mask of one bit per pixel, each row padded to four bytes.
QByteArray bmpIcon(const QImage& picture) {
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height(), maskRow = (w + 31) / 32 * 4;
    QByteArray bitmap;
    const auto le = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) bitmap += char((v >> (8 * i)) & 0xFF);
    };
    le(40, 4), le(quint32(w), 4), le(quint32(2 * h), 4), le(1, 2), le(32, 2), le(0, 4);
    le(quint32(w * h * 4 + maskRow * h), 4), le(0, 4), le(0, 4), le(0, 4), le(0, 4);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) le(argb.pixel(x, y), 4);  // 0xAARRGGBB: B, G, R, A in the file
    for (int y = h - 1; y >= 0; --y) {
        QByteArray mask(maskRow, 0);
        for (int x = 0; x < w; ++x)
            if (qAlpha(argb.pixel(x, y)) == 0) mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        bitmap += mask;
    }
    QByteArray ico;
    const auto put = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) ico += char((v >> (8 * i)) & 0xFF);
    };
    put(0, 2), put(1, 2), put(1, 2);
    ico += char(w), ico += char(h), ico += char(0), ico += char(0);
    put(1, 2), put(32, 2), put(quint32(bitmap.size()), 4), put(22, 4);
    return ico + bitmap;
}

// A web icon's kind of picture: a dark disc on a transparent ground, a ramp of colour inside.
QImage disc(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            const int alpha = dx * dx + dy * dy < 0.2 ? 255 : (dx * dx + dy * dy < 0.24 ? 128 : 0);
            image.setPixel(x, y, qRgba(20 + 12 * x, 40 + 9 * y, 160, alpha));
        }
    return image;
}

// Every entry of an icon as Qt reads it, premultiplied (what a transparent pixel stores is no colour).
QList<QImage> iconPictures(const QString& path) {
    QList<QImage> pictures;
    QImageReader reader(path);
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        pictures << reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    std::sort(pictures.begin(), pictures.end(), [](const QImage& a, const QImage& b) { return a.width() < b.width(); });
    return pictures;
}

// The program's SVG drawers running now as children of this process.
QStringList drawersRunning() {
    QStringList found;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list("/proc/self/task/" + task + "/children");
        if (!list.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& pid : list.readAll().simplified().split(' '))
            if (!pid.isEmpty() && QFileInfo("/proc/" + QString::fromLatin1(pid) + "/exe").symLinkTarget().endsWith("/pictexa-svg"))
                found << QString::fromLatin1(pid);
    }
    return found;
}

// ---- Palette files made entry by entry ---------------------------------------------------------

// A 1-, 2- or 4-bit palette PNG of 100 x 75 with transparency, through libvips' writer: a fully
// transparent background that stores a colour, an opaque disc of 2^depth - 1 stripes (one fewer
// and a half-transparent ring round it above 1 bit).
void writeTransparentPalettePng(const QString& path, int depth) {
    using vips::VImage;
    const VImage xy = VImage::xyz(100, 75);
    const VImage dx = xy[0] - 50, dy = xy[1] - 37;
    const VImage distance = dx * dx + dy * dy;
    const int stripes = (1 << depth) - (depth > 1 ? 2 : 1);
    const VImage stripe = (xy[0] * stripes / 100).cast(VIPS_FORMAT_UCHAR);
    const VImage striped = (stripe * 37 + 40).bandjoin(200 - stripe * 11).bandjoin(stripe * 71 % 256);
    const VImage disc = distance < 28 * 28, ring = distance < 33 * 33 & (depth > 1 ? 255 : 0);
    const VImage rgb = disc.ifthenelse(striped, ring.ifthenelse(std::vector<double>{250, 200, 20},
                                                                std::vector<double>{19, 120, 200}));
    const VImage alpha = disc.ifthenelse(255, ring.ifthenelse(128, 0));
    rgb.bandjoin(alpha)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .pngsave(QFile::encodeName(path).constData(),
                 VImage::option()->set("strip", true)->set("palette", true)->set("bitdepth", depth));
}

// One picture of a GIF as giflib writes it: where it lies on the screen, its own colour table
// (none: the screen's), its transparent entry (-1: none) and one index a pixel, row after row.
struct GifPicture {
    QRect place;
    std::vector<GifColorType> colours;
    int transparent = -1;
    bool interlaced = false;
    std::vector<GifPixelType> indices;
};

// Writes a GIF89a through giflib exactly as given: its screen's size and colour table, then each
// picture with its graphic control block. An empty text when it is written, else giflib's reason.
QString writeGif(const QString& path, QSize screen, const std::vector<GifColorType>& colours,
                 const std::vector<GifPicture>& pictures) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &error);
    if (!gif) return GifErrorString(error);
    EGifSetGifVersion(gif, true);
    const auto colourMap = [](const std::vector<GifColorType>& table) {
        return table.empty() ? nullptr : GifMakeMapObject(int(table.size()), table.data());
    };
    ColorMapObject* global = colourMap(colours);
    bool written = EGifPutScreenDesc(gif, screen.width(), screen.height(), 8, 0, global) == GIF_OK;
    for (const GifPicture& picture : pictures) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 10, picture.transparent};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ColorMapObject* own = colourMap(picture.colours);
        const QRect& at = picture.place;
        written = written && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
                  EGifPutImageDesc(gif, at.x(), at.y(), at.width(), at.height(), picture.interlaced, own) == GIF_OK;
        // An interlaced picture's rows go in four passes: every eighth from 0, from 4, every fourth
        // from 2, every second from 1.
        std::vector<int> rows;
        for (const auto [first, step] : picture.interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                                           : std::vector<std::pair<int, int>>{{0, 1}})
            for (int y = first; y < at.height(); y += step) rows.push_back(y);
        for (const int y : rows) {
            std::vector<GifPixelType> row(picture.indices.begin() + y * at.width(),
                                          picture.indices.begin() + (y + 1) * at.width());
            written = written && EGifPutLine(gif, row.data(), at.width()) == GIF_OK;
        }
        GifFreeMapObject(own);
    }
    if (!written) error = gif->Error;
    if (EGifCloseFile(gif, &error) != GIF_OK) written = false;
    GifFreeMapObject(global);
    return written ? QString() : QString(GifErrorString(error));
}

// The least depth of a PNG palette (1, 2, 4 or 8 bits) that holds that many entries.
int leastPaletteDepth(qsizetype entries) { return entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8; }

// Colours that are told apart: entry k of a table of n.
std::vector<GifColorType> gifColours(int count) {
    std::vector<GifColorType> table;
    for (int k = 0; k < count; ++k)
        table.push_back({GifByteType(k * 53 % 256), GifByteType(255 - k * 29 % 256), GifByteType(k * 97 % 256)});
    return table;
}

// A picture's indices: diagonal bands over the first used entries of its table.
std::vector<GifPixelType> gifBands(QSize size, int used) {
    std::vector<GifPixelType> indices;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) indices.push_back(GifPixelType((x + 2 * y) / 3 % used));
    return indices;
}

// Pixels of two files as libvips decodes them, alpha and the colour of what is not fully transparent:
// how many differ.
int decodedDifference(const QString& a, const QString& b) {
    const auto rgba = [](const QString& path) {
        vips::VImage image = vips::VImage::new_from_file(QFile::encodeName(path).constData());
        if (image.bands() == 3) image = image.bandjoin_const({255});
        return image;
    };
    const vips::VImage one = rgba(a), two = rgba(b);
    if (one.width() != two.width() || one.height() != two.height()) return -1;
    const vips::VImage shown = (one[3] > 0) | (two[3] > 0);
    const vips::VImage differs = shown & ((one != two).bandor());
    return int(differs.avg() / 255 * one.width() * one.height() + 0.5);
}

// A HEVC decoder of the test's, ahead of libde265 while it is armed, that holds each decode inside
// libheif's one call until released and then fails it: the stand-in for a HEIF picture whose decode
// nothing stops.
class HeldHeifDecodes {
public:
    static HeldHeifDecodes& instance() {
        static HeldHeifDecodes held;
        return held;
    }
    // False when libheif takes no decoder of the test's.
    bool arm() {
        static const bool registered = heif_register_decoder_plugin(&plugin).code == heif_error_Ok;
        const std::lock_guard locker(lock);
        armed = true;
        asked = released = false;
        return registered;
    }
    void release() {
        const std::lock_guard locker(lock);
        armed = false;
        released = true;
        changed.notify_all();
    }
    bool waitUntilAsked() {
        std::unique_lock locker(lock);
        return changed.wait_for(locker, std::chrono::minutes(1), [&] { return asked; });
    }

private:
    static int priority(heif_compression_format format) {
        const std::lock_guard locker(instance().lock);
        return format == heif_compression_HEVC && instance().armed ? 1000 : 0;
    }
    static heif_error decode(void*, heif_image** image) {
        HeldHeifDecodes& held = instance();
        std::unique_lock locker(held.lock);
        held.asked = true;
        held.changed.notify_all();
        held.changed.wait(locker, [&] { return held.released; });
        *image = nullptr;
        return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, "held by the test"};
    }
    static inline const heif_decoder_plugin plugin{
        1,
        [] { return "held by the test"; },
        nullptr,
        nullptr,
        &priority,
        [](void** decoder) -> heif_error {
            *decoder = &instance();
            return {heif_error_Ok, heif_suberror_Unspecified, ""};
        },
        [](void*) {},
        [](void*, const void*, size_t) -> heif_error { return {heif_error_Ok, heif_suberror_Unspecified, ""}; },
        &decode,
        nullptr,
        nullptr,
    };
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool asked = false;
    bool released = false;
};
}  // namespace

class TestImages : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Files f;
    QString halfSvg;  // left half blue, right half transparent
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }

    QString writeSvg(const QString& name, int width, int height, const QByteArray& body) {
        const QString path = dir.filePath(name + ".svg");
        QFile svg(path);
        if (!svg.open(QIODevice::WriteOnly)) return {};
        svg.write(QString("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"%1\" height=\"%2\">")
                      .arg(width)
                      .arg(height)
                      .toUtf8() +
                  body + "</svg>");
        return path;
    }

    // The colour at a point of what convert and the preview make of an SVG, and its size as read.
    void checkDrawn(const QString& svg, const QSize& size, const QPoint& at, const QColor& colour) {
        const QString png = out("drawn.png"), preview = out("drawn-preview.png");
        QVERIFY(convImage(svg, png));
        QVERIFY(createThumbnail(svg, preview));
        for (const QString& drawn : {png, preview}) {
            const QImage image = readQt(drawn);
            QCOMPARE(image.size(), size);
            const QColor c = image.pixelColor(at);
            QVERIFY2(closeTo(c.red(), colour.red()) <= 4 && closeTo(c.green(), colour.green()) <= 4 &&
                         closeTo(c.blue(), colour.blue()) <= 4 && c.alpha() == 255,
                     qPrintable(drawn + ": " + c.name(QColor::HexArgb)));
        }
        QCOMPARE(getImgMeta(svg).value("resolution").toSize(), size);
        QVERIFY(takeLogCapture().isEmpty());
    }

    struct Operation {
        QString prefix;
        QString output;
        std::function<Outcome(const QString&)> call;
    };
    // Every operation that decodes a whole input, writing to the target it is given.
    static QList<Operation> operationsOn(const QString& path) {
        return {
            {"Convert image: ", "d.png", [=](const QString& target) { return convImage(path, target); }},
            {"Compress image: ", "d." + QFileInfo(path).suffix(), [=](const QString& target) { return compressImage(path, target); }},
            {"Resize image: ", "d.png", [=](const QString& target) { return resizeImage(path, target, 32, 24); }},
            {"Convert image to icon: ", "d.ico",
             [=](const QString& target) {
                 return image2icon(path, target, {{"sizes", QVariantList{QSize(16, 16)}}, {"outExt", "ico"}});
             }},
            {"Images to PDF: ", "d.pdf", [=](const QString& target) { return imageToPDF({path}, target); }},
        };
    }

private Q_SLOTS:
    void initTestCase() {
        initImageLibrary();
        setPluginsRoot(testSupport::binaryDir() + "/plugins");  // the real ExifTool
        QVERIFY(dir.isValid());
        f = imageFixtures::make(dir.path());
        addLooseInputs(f, dir.path());
        addFewColourInputs(f, dir.path());
        addTaggedInputs(f, dir.path());
        addOwnPictureSmallestInputs(f, dir.path());
        halfSvg = dir.filePath("half.svg");
        QFile svg(halfSvg);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                  "<rect width=\"50\" height=\"50\" fill=\"blue\"/></svg>");
    }

    void init() { startLogCapture(); }

    // ---- createThumbnail ----------------------------------------------------------------------

    void thumbnail_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outName");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<int>("libraryLines");
        QTest::newRow("jpeg 1000x500") << "jpeg" << "a.jpg" << QSize(200, 100) << QByteArray("\xFF\xD8") << 0;
        QTest::newRow("small png not enlarged") << "pngPalette" << "b.png" << QSize(64, 64) << QByteArray("\x89PNG") << 0;
        QTest::newRow("webp as png under a .webp name") << "webp" << "c.webp" << QSize(200, 150) << QByteArray("\x89PNG") << 0;
        QTest::newRow("exif orientation applied") << "jpegRotated" << "d.jpg" << QSize(40, 60) << QByteArray("\xFF\xD8") << 0;
        QTest::newRow("ico largest entry") << "ico" << "e.png" << QSize(48, 48) << QByteArray("\x89PNG") << 0;
        QTest::newRow("svg drawn, png under .svg") << "svg" << "f.svg" << QSize(120, 90) << QByteArray("\x89PNG") << 0;
        QTest::newRow("truncated jpeg through qt") << "jpegTruncated" << "g.jpg" << QSize(200, 100) << QByteArray("\xFF\xD8") << 1;
        QTest::newRow("stray bytes before a jpeg marker") << "jpegStrayBytes" << "h.jpg" << QSize(64, 48) << QByteArray("\xFF\xD8") << 0;
    }
    void thumbnail() {
        QFETCH(QString, input);
        QFETCH(QString, outName);
        QFETCH(QSize, size);
        QFETCH(QByteArray, magic);
        QFETCH(int, libraryLines);
        const QString target = out(outName);
        QVERIFY(createThumbnail(f[input], target));
        QVERIFY(readBytes(target).startsWith(magic));
        QCOMPARE(readQt(target).size(), size);
        const QStringList log = takeLogCapture();
        QCOMPARE(linesStartingWith(log, "ERROR - Create thumbnail with vips: ").size(), libraryLines);
        QCOMPARE(linesStartingWith(log, "ERROR - Create thumbnail with qt: ").size(), 0);
    }

    void thumbnailOfRotatedJpegIsUpright() {
        const QString target = out("rot.jpg");
        QVERIFY(createThumbnail(f["jpegRotated"], target));
        const QImage image = readQt(target);
        QVERIFY(image.pixelColor(20, 5).red() > 200);   // the red half is on top
        QVERIFY(image.pixelColor(20, 55).blue() > 200);
    }

    // Colours as shown: a profile is applied before it is dropped, CMYK without one by the plain
    // formula (C=M=Y=0, K=40 gives 215), and a transparent SVG part stays so (its preview is a PNG
    // whatever the name).
    void thumbnailColours_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outName");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("p3 profile") << f["pngP3"] << "p3.png" << QPoint(5, 5) << QColor(200, 50, 50);
        QTest::newRow("cmyk without profile") << f["jpegCmyk"] << "cmyk.jpg" << QPoint(0, 0) << QColor(215, 215, 215);
        QTest::newRow("svg transparency under a .jpg name") << halfSvg << "half.jpg" << QPoint(75, 25) << QColor(0, 0, 0, 0);
        QTest::newRow("svg transparency kept in png") << halfSvg << "half.png" << QPoint(75, 25) << QColor(0, 0, 0, 0);
    }
    void thumbnailColours() {
        QFETCH(QString, input);
        QFETCH(QString, outName);
        QFETCH(QPoint, at);
        QFETCH(QColor, colour);
        const QString target = out(outName);
        QVERIFY(createThumbnail(input, target));
        const QColor c = readQt(target).pixelColor(at);
        QVERIFY2(closeTo(c.red(), colour.red()) <= 4 && closeTo(c.green(), colour.green()) <= 4 &&
                     closeTo(c.blue(), colour.blue()) <= 4 && closeTo(c.alpha(), colour.alpha()) <= 4,
                 qPrintable(c.name(QColor::HexArgb)));
    }

    // A picture whose short side fits the box in less than a pixel (16384 x 30 into 200 x 200) has a
    // preview one pixel high, and no error line: it is as valid as any other.
    void thumbnailOfALongStrip_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "strip.png";
        QTest::newRow("jpeg") << "strip.jpg";
    }
    void thumbnailOfALongStrip() {
        QFETCH(QString, name);
        const QString input = dir.filePath(name);
        vips::VImage::black(16384, 30, vips::VImage::option()->set("bands", 3))
            .linear({1.0}, {120.0})
            .cast(VIPS_FORMAT_UCHAR)
            .write_to_file(QFile::encodeName(input).constData());
        const QString target = out("strip-preview-" + name);
        QVERIFY(createThumbnail(input, target));
        QCOMPARE(readQt(target).size(), QSize(200, 1));
        const QStringList errors = linesStartingWith(takeLogCapture(), "ERROR - ");
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    }

    void thumbnailOfMissingFile() {
        const QString target = out("missing.jpg");
        QVERIFY(!createThumbnail(dir.filePath("nothing.jpg"), target));
        QVERIFY(!QFile::exists(target));
        const QStringList log = takeLogCapture();
        QCOMPARE(linesStartingWith(log, "ERROR - Create thumbnail with vips: ").size(), 1);
        QCOMPARE(linesStartingWith(log, "ERROR - Create thumbnail with qt: ").size(), 0);
    }

    // ---- getImgMeta ---------------------------------------------------------------------------

    void meta_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("libraryLines");
        QTest::newRow("jpeg") << "jpeg" << QSize(1000, 500) << 0;
        QTest::newRow("webp") << "webp" << QSize(4000, 3000) << 0;
        QTest::newRow("heic") << "heic" << QSize(64, 48) << 0;
        QTest::newRow("ico largest") << "ico" << QSize(48, 48) << 0;
        QTest::newRow("icns") << "icns" << QSize(128, 128) << 0;
        QTest::newRow("bmp") << "bmp" << QSize(100, 60) << 0;
        QTest::newRow("rotated as shown") << "jpegRotated" << QSize(40, 60) << 0;
        QTest::newRow("truncated from header") << "jpegTruncated" << QSize(1000, 500) << 0;
        QTest::newRow("svg") << "svg" << QSize(120, 90) << 0;
    }
    void meta() {
        QFETCH(QString, input);
        QFETCH(QSize, size);
        QFETCH(int, libraryLines);
        const QVariantMap facts = getImgMeta(f[input]);
        QCOMPARE(facts.keys(), QStringList{"resolution"});
        QCOMPARE(facts.value("resolution").toSize(), size);
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Get image meta with vips: ").size(), libraryLines);
    }

    void metaOfUnreadableFile() {
        const QString junk = dir.filePath("junk.png");
        QFile file(junk);
        file.open(QIODevice::WriteOnly);
        file.write("not an image at all");
        file.close();
        QCOMPARE(getImgMeta(junk).value("resolution").toSize(), QSize(-1, -1));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Get image meta with vips: ").size(), 1);
    }

    // ---- convImage ----------------------------------------------------------------------------

    void convert_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("identified");  // identify "%m %wx%h"
        QTest::newRow("png to jpg") << "png" << ".jpg" << "JPEG 300x200";
        QTest::newRow("jpeg to png") << "jpeg" << ".png" << "PNG 1000x500";
        QTest::newRow("tiff, first page") << "tiff" << ".png" << "PNG 70x50";
        QTest::newRow("heic") << "heic" << ".png" << "PNG 64x48";
        QTest::newRow("bmp") << "bmp" << ".webp" << "WEBP 100x60";
        QTest::newRow("png to bmp") << "png" << ".bmp" << "BMP3 300x200";
        QTest::newRow("png to gif") << "png" << ".gif" << "GIF 300x200";
        QTest::newRow("png to tiff") << "png" << ".tiff" << "TIFF 300x200";
        QTest::newRow("png to ico") << "big" << ".ico" << "PNG 256x171";  // identify names icon entries by their PNG content;
        QTest::newRow("rotated") << "jpegRotated" << ".png" << "PNG 40x60";
        QTest::newRow("16-bit stays") << "png16" << ".png" << "PNG 80x60";
        QTest::newRow("svg drawn at its own size") << "svg" << ".png" << "PNG 120x90";
        QTest::newRow("svg to jpg") << "svg" << ".jpg" << "JPEG 120x90";
        QTest::newRow("palette webp") << "webpPalette" << ".png" << "PNG 64x64";
        QTest::newRow("png to heic") << "pngRgba" << ".heic" << "HEIC 300x200";
        QTest::newRow("jpeg to heic") << "jpeg" << ".heic" << "HEIC 1000x500";
        QTest::newRow("stray bytes before a jpeg marker") << "jpegStrayBytes" << ".png" << "PNG 64x48";
    }
    void convert() {
        QFETCH(QString, input);
        QFETCH(QString, ext);
        QFETCH(QString, identified);
        const QString target = out("conv" + ext);
        QVERIFY(convImage(f[input], target));
        // the last (largest) entry of an icon, the only frame of the others
        QCOMPARE(identify(target, "%m %wx%h\n").split('\n').last().trimmed(), identified);
        QVERIFY(takeLogCapture().isEmpty());
    }

    void convertLayouts() {
        // Alpha onto white for JPEG (not the hidden colour), kept for WebP.
        const QString jpg = out("rgba.jpg");
        QVERIFY(convImage(f["pngRgba"], jpg));
        QCOMPARE(jpegComponents(jpg), 3);
        const QColor flat = readQt(jpg).pixelColor(10, 100);
        QVERIFY2(flat.red() > 245 && flat.green() > 245 && flat.blue() > 245, qPrintable(flat.name()));
        const QString webp = out("rgba.webp");
        QVERIFY(convImage(f["pngRgba"], webp));
        QCOMPARE(readQt(webp).pixelColor(10, 100).alpha(), 0);
        QCOMPARE(readQt(webp).pixelColor(250, 100).alpha(), 255);
        // Grey JPEG to ".jpeg" has three channels.
        const QString grey = out("grey.jpeg");
        QVERIFY(convImage(f["jpegGrey"], grey));
        QCOMPARE(jpegComponents(grey), 3);
        // CMYK without a profile by the plain formula: C=M=Y=0, K=40 gives 215.
        const QString cmyk = out("cmyk.jpg");
        QVERIFY(convImage(f["jpegCmyk"], cmyk));
        QCOMPARE(jpegComponents(cmyk), 3);
        const QColor c = readQt(cmyk).pixelColor(0, 0);
        QVERIFY2(closeTo(c.red(), 215) <= 4 && closeTo(c.green(), 215) <= 4, qPrintable(c.name()));
        // A palette PNG stays a palette PNG.
        const QString palette = out("palette.png");
        QVERIFY(convImage(f["pngPalette"], palette));
        QCOMPARE(pngColorType(palette), 3);
        // 16-bit PNG stays 16-bit.
        const QString deep = out("deep.png");
        QVERIFY(convImage(f["png16"], deep));
        QCOMPARE(identify(deep, "%z"), QString("16"));
        // EXIF orientation is in the pixels and no metadata is left behind.
        const QString upright = out("upright.jpg");
        QVERIFY(convImage(f["jpegRotated"], upright));
        QVERIFY(readQt(upright).pixelColor(20, 5).red() > 200);
        QVERIFY(readQt(upright).pixelColor(20, 55).blue() > 200);
        QCOMPARE(identify(upright, "%[EXIF:*]"), QString());
        // A P3 profile is turned into sRGB numbers, and the profile is not kept.
        const QString srgb = out("p3.png");
        QVERIFY(convImage(f["pngP3"], srgb));
        const QColor p = readQt(srgb).pixelColor(5, 5);
        QVERIFY2(closeTo(p.red(), 200) <= 4 && closeTo(p.green(), 50) <= 4 && closeTo(p.blue(), 50) <= 4,
                 qPrintable(p.name()));
        QVERIFY(!imageFixtures::pngHasChunk(srgb, "iCCP"));
        // An SVG's transparent part goes white in a JPEG and stays transparent in a PNG.
        const QString svgJpg = out("half.jpg");
        QVERIFY(convImage(halfSvg, svgJpg));
        QVERIFY(readQt(svgJpg).pixelColor(25, 25).blue() > 200 && readQt(svgJpg).pixelColor(25, 25).red() < 60);
        QVERIFY(readQt(svgJpg).pixelColor(75, 25).red() > 245);
        const QString svgPng = out("half.png");
        QVERIFY(convImage(halfSvg, svgPng));
        QCOMPARE(readQt(svgPng).size(), QSize(100, 50));
        QCOMPARE(readQt(svgPng).pixelColor(75, 25).alpha(), 0);
        QVERIFY(takeLogCapture().isEmpty());
    }

    void convertFailures_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("outName");
        QTest::newRow("no extension") << f["png"] << "noext";
        QTest::newRow("unknown extension") << f["png"] << "x.xyz";
        QTest::newRow("cmyk as png") << f["jpegCmyk"] << "cmyk.png";
        QTest::newRow("missing input") << dir.filePath("missing.png") << "m.png";
        QTest::newRow("truncated input") << f["jpegTruncated"] << "t.png";
        QTest::newRow("truncated input to webp") << f["jpegTruncated"] << "t.webp";
        QTest::newRow("truncated input to heic") << f["jpegTruncated"] << "t.heic";
        QTest::newRow("missing folder") << f["png"] << "no/such/folder/x.png";
    }
    void convertFailures() {
        QFETCH(QString, input);
        QFETCH(QString, outName);
        const QString target = out(outName);
        QVERIFY(!convImage(input, target));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Convert image: ").size(), 1);
    }

    // A palette of a depth that PNG lacks (3, 5 and 6 bits, from GIFs of 8, 32 and 64 colours) goes
    // out at the next depth PNG has, converted with exactly its colours and resized; also from a GIF under a
    // ".png" name, as the tools take it.
    void paletteDepthsPngLacks_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("namedPng");
        QTest::newRow("3 bits") << "gifColours8" << 4 << false;
        QTest::newRow("4 bits") << "gifColours16" << 4 << false;
        QTest::newRow("5 bits") << "gifColours32" << 8 << false;
        QTest::newRow("5 bits, named .png") << "gifColours32" << 8 << true;
        QTest::newRow("6 bits") << "gifColours64" << 8 << false;
    }
    void paletteDepthsPngLacks() {
        QFETCH(QString, input);
        QFETCH(int, depth);
        QFETCH(bool, namedPng);
        QString gif = f[input];
        if (namedPng) {
            gif = out(input + ".png");
            QVERIFY(QFile::copy(f[input], gif));
        }
        const QString converted = out("deep.png"), resized = out("deep-resized.png");
        QVERIFY(convImage(gif, converted));
        QVERIFY(resizeImage(gif, resized, 50, 20));
        QCOMPARE(pngColorType(converted), 3);
        QCOMPARE(imageFixtures::pngBitDepth(converted), depth);
        // Resampled, the colours of the edges join the palette: at the depth that holds them all.
        QCOMPARE(pngColorType(resized), 3);
        QCOMPARE(imageFixtures::pngBitDepth(resized), leastPaletteDepth(imageFixtures::pngChunk(resized, "PLTE").size() / 3));
        // Every colour of the GIF as it stands: no quantiser comes between.
        const QString difference = pixelDifference(converted, gif);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // A palette PNG converted to PNG keeps its own palette, transparency and every index as they
    // stand, at its own bit depth: no second quantisation, and no larger file.
    void convertKeepsPaletteAndIndices_data() {
        QTest::addColumn<QString>("input");
        QTest::newRow("256 colours with transparency") << "pngPaletteAlpha";
        QTest::newRow("16 colours at depth 4") << "pngPalette4";
        QTest::newRow("2 colours at depth 1") << "pngPalette1";
        QTest::newRow("interlaced, with transparency") << "pngPaletteInterlaced";
    }
    void convertKeepsPaletteAndIndices() {
        QFETCH(QString, input);
        const QString target = out("kept.png");
        QVERIFY(convImage(f[input], target));
        QCOMPARE(pngColorType(target), 3);
        QCOMPARE(imageFixtures::pngBitDepth(target), imageFixtures::pngBitDepth(f[input]));
        QCOMPARE(imageFixtures::pngHasChunk(target, "tRNS"), imageFixtures::pngHasChunk(f[input], "tRNS"));
        const QImage source = readQt(f[input]), written = readQt(target);
        QCOMPARE(written.format(), source.format());
        QCOMPARE(written.size(), source.size());
        QCOMPARE(written.colorTable(), source.colorTable());
        int changed = 0;
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) changed += written.pixelIndex(x, y) != source.pixelIndex(x, y);
        QCOMPARE(changed, 0);
        // No larger than the source, which was deflated at a lower level.
        QVERIFY2(QFileInfo(target).size() <= QFileInfo(f[input]).size(),
                 qPrintable(QString("%1 bytes from %2").arg(QFileInfo(target).size()).arg(QFileInfo(f[input]).size())));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // A 1-, 2- or 4-bit palette PNG with transparency, resized larger and smaller: its resampled
    // pixels are fully transparent and fully opaque exactly where the same pixels resized to RGBA
    // are (not quantised again to the source's few entries), in a palette of as many entries as they
    // need at the least depth that holds them, whose transparent entries carry colour 0. Reduced,
    // they are so where Pillow's Lanczos resize of the same file has them, up to the precision of
    // the two sides' weights (a few levels of alpha at a hard edge); enlarged, libvips interpolates
    // with a cubic of narrower support than Pillow's Lanczos, whose alphas beside an edge differ
    // by tens of levels, so there the program's own resample is the measure.
    void resizedPaletteKeepsFullTransparencyAndOpacity_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("fromPillow");  // at most, in levels of alpha; -1: not compared
        for (const int depth : {1, 2, 4}) {
            QTest::addRow("%d bits, larger", depth) << depth << QSize(200, 150) << -1;
            QTest::addRow("%d bits, smaller", depth) << depth << QSize(40, 30) << 8;
        }
    }
    void resizedPaletteKeepsFullTransparencyAndOpacity() {
        QFETCH(int, depth);
        QFETCH(QSize, size);
        QFETCH(int, fromPillow);
        const QString source = dir.filePath(QString("clear-disc-%1.png").arg(depth));
        const QString rgbaSource = dir.filePath(QString("clear-disc-%1-rgba.png").arg(depth));
        if (!QFileInfo::exists(source)) {
            writeTransparentPalettePng(source, depth);
            vips::VImage::new_from_file(QFile::encodeName(source).constData())
                .pngsave(QFile::encodeName(rgbaSource).constData(), vips::VImage::option()->set("strip", true));
        }
        QCOMPARE(pngColorType(source), 3);
        QCOMPARE(imageFixtures::pngBitDepth(source), depth);
        QCOMPARE(pngColorType(rgbaSource), 6);
        const QString target = out("resized-palette.png"), rgba = out("resized-rgba.png"), pillow = out("pillow.png");
        QVERIFY(resizeImage(source, target, size.width(), size.height()));
        QVERIFY(resizeImage(rgbaSource, rgba, size.width(), size.height()));
        QProcess python;
        python.start("/usr/bin/python3", {"-c",
                                          "import sys\nfrom PIL import Image\n"
                                          "Image.open(sys.argv[1]).convert('RGBA').resize((int(sys.argv[3]), "
                                          "int(sys.argv[4])), Image.LANCZOS).save(sys.argv[2])",
                                          source, pillow, QString::number(size.width()), QString::number(size.height())});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());

        QCOMPARE(pngColorType(target), 3);
        const QByteArray palette = imageFixtures::pngChunk(target, "PLTE");
        const QByteArray alphas = imageFixtures::pngChunk(target, "tRNS");
        const qsizetype entries = palette.size() / 3;
        QVERIFY2(entries > 1 << depth && entries <= 256, qPrintable(QString("%1 entries").arg(entries)));
        QCOMPARE(imageFixtures::pngBitDepth(target), leastPaletteDepth(entries));
        for (qsizetype entry = 0; entry < alphas.size(); ++entry)
            if (alphas[entry] == 0) QCOMPARE(palette.mid(entry * 3, 3), QByteArray(3, 0));

        const auto alphaOf = [](const QString& path) {
            return vips::VImage::new_from_file(QFile::encodeName(path).constData()).extract_band(3).cast(VIPS_FORMAT_INT);
        };
        const vips::VImage ours = alphaOf(target), resampled = alphaOf(rgba), theirs = alphaOf(pillow);
        const double pixels = double(size.width()) * size.height();
        const auto count = [&](const vips::VImage& mask) { return int(mask.avg() / 255 * pixels + 0.5); };
        QVERIFY(count(resampled == 0) > 0 && count(resampled == 255) > 0);
        QCOMPARE(count((ours == 0) ^ (resampled == 0)), 0);
        QCOMPARE(count((ours == 255) ^ (resampled == 255)), 0);
        QVERIFY(takeLogCapture().isEmpty());
        if (fromPillow < 0) return;
        const vips::VImage apart = (ours - theirs).abs() > fromPillow;
        QCOMPARE(count(((ours == 0) | (theirs == 0)) & apart), 0);
        QCOMPARE(count(((ours == 255) | (theirs == 255)) & apart), 0);
    }

    // A GIF converted to PNG keeps its own palette (every entry, in its order, unused ones too),
    // its transparent entry where it stands, and every index, at the PNG depth that holds its table:
    // from the screen's table or the picture's own, interlaced, the first picture of an animation,
    // a picture smaller than the screen around which its transparent entry shows. Where PNG cannot
    // hold the picture that way (nothing stands for what lies around it) the pixels are still exact.
    void gifConvertKeepsItsPaletteAndIndices_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("tableSize");
        QTest::addColumn<bool>("ownTable");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("transparent");
        QTest::addColumn<bool>("interlaced");
        QTest::addColumn<int>("pictures");
        QTest::addColumn<bool>("kept");
        const QSize screen(40, 30);
        const QRect whole(QPoint(0, 0), screen), inside(5, 4, 22, 17);
        QTest::newRow("unused entries, transparent entry 9") << screen << 16 << false << whole << 10 << 9 << false << 1 << true;
        QTest::newRow("256 entries, 3 used") << screen << 256 << false << whole << 3 << -1 << false << 1 << true;
        QTest::newRow("own table, interlaced") << screen << 8 << true << whole << 6 << -1 << true << 1 << true;
        QTest::newRow("first picture of two") << screen << 4 << false << whole << 3 << 0 << false << 2 << true;
        QTest::newRow("smaller than the screen, transparent entry") << screen << 4 << false << inside << 3 << 2 << false << 1 << true;
        QTest::newRow("smaller than the screen, opaque") << screen << 4 << false << inside << 4 << -1 << false << 1 << false;
    }
    void gifConvertKeepsItsPaletteAndIndices() {
        QFETCH(QSize, screen);
        QFETCH(int, tableSize);
        QFETCH(bool, ownTable);
        QFETCH(QRect, place);
        QFETCH(int, used);
        QFETCH(int, transparent);
        QFETCH(bool, interlaced);
        QFETCH(int, pictures);
        QFETCH(bool, kept);
        const std::vector<GifColorType> colours = gifColours(tableSize);
        std::vector<GifPicture> written;
        for (int k = 0; k < pictures; ++k) {
            GifPicture picture{place, ownTable ? colours : std::vector<GifColorType>{}, transparent, interlaced,
                               gifBands(place.size(), used)};
            if (k > 0) std::reverse(picture.indices.begin(), picture.indices.end());
            written.push_back(picture);
        }
        const QString gif = out("palette.gif");
        const QString failure = writeGif(gif, screen, ownTable ? std::vector<GifColorType>{} : colours, written);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString target = out("from-gif.png");
        QVERIFY(convImage(gif, target));
        QCOMPARE(pngColorType(target), 3);
        QCOMPARE(decodedDifference(target, gif), 0);
        QVERIFY(takeLogCapture().isEmpty() || pictures > 1);
        if (!kept) return;

        QCOMPARE(imageFixtures::pngBitDepth(target), leastPaletteDepth(tableSize));
        QByteArray table;
        for (const GifColorType& c : colours) table += QByteArray(1, char(c.Red)) + char(c.Green) + char(c.Blue);
        QCOMPARE(imageFixtures::pngChunk(target, "PLTE"), table);
        QByteArray alphas;
        if (transparent >= 0) alphas = QByteArray(transparent, char(255)) + QByteArray(1, 0);
        QCOMPARE(imageFixtures::pngChunk(target, "tRNS"), alphas);
        const QImage png = readQt(target);
        QCOMPARE(png.size(), screen);
        int changed = 0;
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                const int expected = place.contains(x, y)
                                         ? written[0].indices[size_t((y - place.y()) * place.width() + x - place.x())]
                                         : transparent;
                changed += png.pixelIndex(x, y) != expected;
            }
        QCOMPARE(changed, 0);
    }

    // A picture of at most 256 colours that goes out as a palette PNG holds exactly those colours,
    // its pixels unchanged: a GIF converted, a palette PNG compressed, few-colour pictures compressed
    // below quality 70 (where more colours would be quantised).
    void fewColoursMakeAnExactPalette_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("quality");  // compress at this quality; 0: convert to PNG
        QTest::newRow("GIF of 8 colours converted") << "gifColours8" << 0;
        QTest::newRow("GIF of 64 colours converted") << "gifColours64" << 0;
        QTest::newRow("GIF with a transparent colour converted") << "gifTransparent" << 0;
        QTest::newRow("palette PNG compressed at 75") << "pngPaletteStored" << 75;
        QTest::newRow("RGB of 5 colours compressed at 50") << "pngFiveColours" << 50;
        QTest::newRow("RGBA of few colours compressed at 50") << "pngFewColoursAlpha" << 50;
    }
    void fewColoursMakeAnExactPalette() {
        QFETCH(QString, input);
        QFETCH(int, quality);
        const QString target = out("exact.png");
        if (quality == 0) QVERIFY(convImage(f[input], target));
        else QVERIFY(compressImage(f[input], target, {{"quality", quality}}));
        QCOMPARE(pngColorType(target), 3);
        if (quality > 0) QVERIFY(QFileInfo(target).size() < QFileInfo(f[input]).size());  // written, not the input kept
        const QString difference = pixelDifference(target, f[input]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // PNG outputs filter their rows (a photograph's rows deflate a third smaller than unfiltered).
    void pngSavesFilterTheirRows_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("convert") << "convert";
        QTest::newRow("resize") << "resize";
        QTest::newRow("preview") << "preview";
    }
    void pngSavesFilterTheirRows() {
        QFETCH(QString, output);
        const QString target = out(output + ".png");
        if (output == "convert") QVERIFY(convImage(f["jpeg"], target));
        if (output == "resize") QVERIFY(resizeImage(f["jpeg"], target, 400, 300));
        if (output == "preview") QVERIFY(createThumbnail(f["big"], target));
        const QSet<int> filters = pngRowFilters(target);
        QVERIFY(!filters.isEmpty());
        QVERIFY2(filters != QSet<int>{0}, qPrintable(target));
    }

    // ---- compressImage ------------------------------------------------------------------------

    void compressPng_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("colorType");
        QTest::addColumn<bool>("transparent");
        QTest::newRow("rgba 75 stays rgba") << "pngRgba" << 75 << 6 << true;
        QTest::newRow("rgba 70 stays rgba") << "pngRgba" << 70 << 6 << true;
        QTest::newRow("rgba 50 palette with transparency") << "pngRgba" << 50 << 3 << true;
        QTest::newRow("grey+alpha 75 rgba") << "pngGreyAlpha" << 75 << 6 << true;
        QTest::newRow("grey+alpha 50 palette") << "pngGreyAlpha" << 50 << 3 << true;
        QTest::newRow("rgb 75 stays rgb") << "png" << 75 << 2 << false;
        QTest::newRow("rgb 50 palette") << "png" << 50 << 3 << false;
        QTest::newRow("palette 75") << "pngPaletteStored" << 75 << 3 << false;
        QTest::newRow("palette 50") << "pngPaletteStored" << 50 << 3 << false;
        QTest::newRow("grey stays grey") << "pngGrey" << 50 << 0 << false;
    }
    void compressPng() {
        QFETCH(QString, input);
        QFETCH(int, quality);
        QFETCH(int, colorType);
        QFETCH(bool, transparent);
        const QString target = out("c.png");
        QVERIFY(compressImage(f[input], target, {{"quality", quality}}));
        QCOMPARE(pngColorType(target), colorType);
        const QImage image = readQt(target);
        QCOMPARE(image.size(), readQt(f[input]).size());
        if (colorType == 3) QVERIFY(image.colorCount() <= 256 && image.colorCount() > 0);
        QCOMPARE(image.pixelColor(10, 10).alpha() == 0, transparent);
        if (transparent) QCOMPARE(image.pixelColor(250, 10).alpha(), 255);
        QVERIFY(takeLogCapture().isEmpty());
    }

    void compressOtherFormats() {
        // WebP keeps alpha; CMYK JPEG stays CMYK; grey JPEG stays grey; content decides the format.
        const QString webp = out("c.webp");
        QVERIFY(compressImage(f["webpRgbaGrained"], webp, {{"quality", 50}}));
        QVERIFY(readBytes(webp).mid(8, 4) == "WEBP");
        QCOMPARE(readQt(webp).pixelColor(10, 50).alpha(), 0);
        const QString cmyk = out("c-cmyk.jpg");
        QVERIFY(compressImage(f["jpegCmyk"], cmyk));
        QCOMPARE(jpegComponents(cmyk), 4);
        QCOMPARE(identify(cmyk, "%[colorspace]"), QString("CMYK"));
        const QString grey = out("c-grey.jpg");
        QVERIFY(compressImage(f["jpegGrey"], grey, {{"quality", 50}}));
        QCOMPARE(jpegComponents(grey), 1);
        const QString named = out("named.jpg");
        QVERIFY(compressImage(f["pngNamedJpg"], named));
        QVERIFY(readBytes(named).startsWith("\x89PNG"));
        // HEIC stays HEIC, smaller at a lower quality; ImageMagick reads it back.
        const QString heicLow = out("c50.heic"), heicHigh = out("c90.heic");
        QVERIFY(compressImage(f["heicLossless"], heicLow, {{"quality", 50}}));
        QVERIFY(compressImage(f["heicLossless"], heicHigh, {{"quality", 90}}));
        QCOMPARE(identify(heicLow, "%m %wx%h"), QString("HEIC 64x48"));
        QVERIFY(readBytes(heicLow).size() < readBytes(heicHigh).size());
        const QString frames = out("c.gif");
        QVERIFY(compressImage(f["gif"], frames));
        QCOMPARE(identify(frames, "%n\n").section('\n', 0, 0), QString("3"));
        // Without a quality key the quality is 75.
        const QString plain = out("q.jpg"), at75 = out("q75.jpg"), at30 = out("q30.jpg");
        QVERIFY(compressImage(f["jpeg"], plain));
        QVERIFY(compressImage(f["jpeg"], at75, {{"quality", 75}}));
        QVERIFY(compressImage(f["jpeg"], at30, {{"quality", 30}}));
        QCOMPARE(readBytes(plain), readBytes(at75));
        QVERIFY(readBytes(at30).size() < readBytes(at75).size());
        QVERIFY(takeLogCapture().isEmpty());
    }

    // An ICO compresses whatever the sizes of its entries (a web icon of 15 x 16), each entry kept
    // at its own size with its own pixels: none added, none scaled from another. Convert makes an
    // icon of a picture smaller than every standard size at the picture's own size.
    void iconsOfAnyEntrySize_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("icon");  // a BMP-entry icon of that size ("w x h"), else the fixture
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("15 x 16 compressed") << "compress" << QByteArray("15x16") << QStringList{"15x16"};
        QTest::newRow("30 x 32 compressed") << "compress" << QByteArray("30x32") << QStringList{"30x32"};
        QTest::newRow("16, 32 and 48 compressed") << "compress" << QByteArray() << QStringList{"16x16", "32x32", "48x48"};
        QTest::newRow("15 x 16 converted to ico") << "convert" << QByteArray("15x16") << QStringList{"15x16"};
    }
    void iconsOfAnyEntrySize() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, icon);
        QFETCH(QStringList, sizes);
        QString input = f["ico"];
        if (!icon.isEmpty()) {
            input = dir.filePath("favicon-" + icon + ".ico");
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bmpIcon(disc(icon.split('x')[0].toInt(), icon.split('x')[1].toInt())));
        }
        const QString target = out("kept.ico");
        QVERIFY(operation == "compress" ? compressImage(input, target) : convImage(input, target));
        const QStringList log = takeLogCapture();
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
        QCOMPARE(identify(target, "%wx%h ").trimmed(), sizes.join(' '));
        const QList<QImage> written = iconPictures(target), own = iconPictures(input);
        QCOMPARE(written.size(), own.size());
        for (qsizetype i = 0; i < written.size(); ++i) QVERIFY2(written[i] == own[i], qPrintable(sizes[i]));
    }

    void compressIcons() {
        const QString icns = out("c.icns");
        QVERIFY(compressImage(f["icnsStored"], icns));
        // ICNS: its eight PNG entries, whatever the source held.
        const QByteArray bytes = readBytes(icns);
        QVERIFY(bytes.startsWith("icns"));
        QStringList types;
        for (qsizetype pos = 8; pos + 8 <= bytes.size();) {
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + pos + 4);
            const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
            if (length < 8) break;
            QVERIFY(bytes.mid(pos + 8, 4) == "\x89PNG");
            types << QString::fromLatin1(bytes.mid(pos, 4));
            pos += length;
        }
        QCOMPARE(types, QStringList({"ic07", "ic08", "ic09", "ic10", "ic11", "ic12", "ic13", "ic14"}));
        QImageReader reader(icns);
        QVERIFY(reader.imageCount() >= 1);
        QVERIFY(takeLogCapture().isEmpty());
    }

    // A result that would be larger than its input is never handed back: the input's own bytes
    // take the output's name instead, and one line says so.
    void compressNeverGrows_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("quality");
        QTest::newRow("heic at 90") << "heic" << 90;
        QTest::newRow("icns gaining its standard sizes") << "icns" << 75;
        QTest::newRow("lossless webp of fine checks") << "webpChecks" << 50;
    }
    void compressNeverGrows() {
        QFETCH(QString, input);
        QFETCH(int, quality);
        QTemporaryDir folder;
        const QString target = folder.filePath("kept." + QFileInfo(f[input]).suffix());
        QVERIFY(compressImage(f[input], target, {{"quality", quality}}));
        QCOMPARE(readBytes(target), readBytes(f[input]));
        const QStringList lines = takeLogCapture();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QString("INFO - Compress image: the input's bytes are kept, smaller than the result: "
                                                  "%1 (%2 bytes, the result ")
                                              .arg(f[input])
                                              .arg(QFileInfo(f[input]).size())),
                 qPrintable(lines.first()));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(target).fileName()});
    }

    // No metadata goes to writers: an output carries none of its source's EXIF or XMP, no GPS
    // position, and no chunk that ExifTool reads as malformed (libvips' WebP writer copies both
    // whatever it is asked, and made up an EXIF chunk of its own). A compressed result that keeps
    // the input's bytes keeps none of them either.
    void outputsCarryNoMetadata_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("inputKept");
        QTest::newRow("convert a tagged JPEG to WebP") << "convert" << "jpegTagged" << "webp" << false;
        QTest::newRow("convert a tagged WebP") << "convert" << "webpTagged" << "webp" << false;
        QTest::newRow("compress a tagged WebP") << "compress" << "webpTagged" << "webp" << false;
        QTest::newRow("compress a tagged WebP, its bytes kept") << "compress" << "webpChecksTagged" << "webp" << true;
        QTest::newRow("resize a tagged WebP") << "resize" << "webpTagged" << "webp" << false;
        QTest::newRow("compress a plain WebP") << "compress" << "webpPlain" << "webp" << false;
        QTest::newRow("convert a tagged animated WebP") << "convert" << "webpAnimatedTagged" << "webp" << false;
        QTest::newRow("compress a tagged animated WebP, its bytes kept") << "compress" << "webpAnimatedTagged" << "webp" << true;
        QTest::newRow("resize a tagged animated WebP") << "resize" << "webpAnimatedTagged" << "webp" << false;
        QTest::newRow("convert a tagged JPEG to JPEG") << "convert" << "jpegTagged" << "jpg" << false;
        QTest::newRow("convert a tagged JPEG to PNG") << "convert" << "jpegTagged" << "png" << false;
        QTest::newRow("convert a tagged JPEG to HEIC") << "convert" << "jpegTagged" << "heic" << false;
        QTest::newRow("compress a tagged JPEG, its bytes kept") << "compress" << "jpegLowTagged" << "jpg" << true;
        QTest::newRow("compress a tagged PNG, its bytes kept") << "compress" << "pngBitsTagged" << "png" << true;
        QTest::newRow("resize a tagged PNG") << "resize" << "pngBitsTagged" << "png" << false;
        QTest::newRow("compress a tagged TIFF, its bytes kept") << "compress" << "tiffTagged" << "tif" << true;
        QTest::newRow("compress a tagged HEIC, its bytes kept") << "compress" << "heicTagged" << "heic" << true;
        QTest::newRow("compress a tagged GIF, its bytes kept") << "compress" << "gifTagged" << "gif" << true;
    }
    void outputsCarryNoMetadata() {
        QFETCH(QString, operation);
        QFETCH(QString, input);
        QFETCH(QString, ext);
        QFETCH(bool, inputKept);
        QCOMPARE(metadataTags(f[input]).isEmpty(), input == "webpPlain");
        const QString target = out("untagged." + ext);
        const QMap<QString, int> compressedAt = {{"jpegLowTagged", 75}, {"heicTagged", 75}};
        const bool ok = operation == "convert"    ? bool(convImage(f[input], target))
                        : operation == "compress" ? bool(compressImage(f[input], target, {{"quality", compressedAt.value(input, 50)}}))
                                                  : bool(resizeImage(f[input], target, 40, 30));
        const QStringList lines = takeLogCapture();
        QVERIFY2(ok, qPrintable(lines.join('\n')));
        QCOMPARE(!linesStartingWith(lines, "INFO - Compress image: the input's bytes are kept")
                      .isEmpty(),
                 inputKept);
        QCOMPARE(metadataTags(target), QStringList());
        if (ext == "png") QCOMPARE(pngMetadataChunks(target), QStringList());
        QCOMPARE(vimage::header(target).size, operation == "resize" ? QSize(40, 30) : vimage::header(f[input]).size);
        if (operation == "compress") QVERIFY(QFileInfo(target).size() <= QFileInfo(f[input]).size());
    }

    // The input's bytes kept in place of a larger result show the same picture: the same coded
    // pixels, turned as the input's orientation turns them (in a JPEG, PNG or WebP a fresh EXIF
    // block holds it alone; a TIFF keeps its own tag, a HEIC its rotation box), the same colour
    // profile, and nothing else of its metadata. A HEIC still decodes through libheif, and nothing but
    // the output is left beside it.
    void keptBytesShowTheSamePicture_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("keptTags");  // the metadata tags (metadataTags) of the kept bytes
        QTest::addColumn<QString>("orientation");   // the orientation tag ExifTool reads in them
        QTest::addColumn<bool>("profiled");
        const QStringList exifOrientation{"File:ExifByteOrder", "EXIF:Orientation"};
        QTest::newRow("JPEG with a colour profile") << "jpegLowTagged" << exifOrientation << "Rotate 90 CW" << true;
        QTest::newRow("PNG") << "pngBitsTagged" << exifOrientation << "Rotate 90 CW" << false;
        QTest::newRow("WebP") << "webpChecksTagged" << exifOrientation << "Rotate 90 CW" << false;
        QTest::newRow("TIFF with a colour profile") << "tiffTagged" << QStringList() << "Rotate 90 CW" << true;
        QTest::newRow("HEIC turned by its rotation box") << "heicTurnedTagged" << QStringList() << "" << false;
        QTest::newRow("GIF") << "gifTagged" << QStringList() << "" << false;
    }
    void keptBytesShowTheSamePicture() {
        QFETCH(QString, input);
        QFETCH(QStringList, keptTags);
        QFETCH(QString, orientation);
        QFETCH(bool, profiled);
        QTemporaryDir folder, outputs;
        const QString source = folder.filePath("turned." + QFileInfo(f[input]).suffix());
        QVERIFY(QFile::copy(f[input], source));
        metaFixtures::writeTags(source, {{"Orientation#", "6"}});
        const QString target = outputs.filePath("kept." + QFileInfo(f[input]).suffix());
        QVERIFY(compressImage(source, target, {{"quality", 75}}));
        const QStringList lines = takeLogCapture();
        QVERIFY2(linesStartingWith(lines, "INFO - Compress image: the input's bytes are kept")
                         .size() == 1,
                 qPrintable(lines.join('\n')));
        QVERIFY(QFileInfo(target).size() <= QFileInfo(source).size());
        QCOMPARE(QDir(outputs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"kept." + QFileInfo(target).suffix()});
        QCOMPARE(metadataTags(target), keptTags);
        QCOMPARE(metaFixtures::readTag(target, "Orientation"), orientation);
        QCOMPARE(vimage::header(target).size, vimage::header(source).size);
        const auto stored = [](const QString& path) { return vips::VImage::new_from_file(QFile::encodeName(path).constData()); };
        const vips::VImage before = stored(source), after = stored(target);
        QCOMPARE(QSize(after.width(), after.height()), QSize(before.width(), before.height()));
        QCOMPARE(after.bands(), before.bands());
        QCOMPARE((after.cast(VIPS_FORMAT_INT) - before.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
        const auto profile = [](const vips::VImage& image) {
            if (!image.get_typeof(VIPS_META_ICC_NAME)) return QByteArray();
            size_t length = 0;
            const void* data = image.get_blob(VIPS_META_ICC_NAME, &length);
            return QByteArray(static_cast<const char*>(data), qsizetype(length));
        };
        QCOMPARE(profile(after), profile(before));
        QCOMPARE(!profile(after).isEmpty(), profiled);
        if (QFileInfo(target).suffix() == "heic") {
            QCOMPARE(vimage::heifDataFault(target, -1), QString());
            QCOMPARE(QSize(after.width(), after.height()), QSize(240, 320));  // turned by its box
        }
    }

    // Without ExifTool a TIFF's or HEIC's metadata cannot be taken out of its own bytes. A result
    // larger than the input then fails the file, saying why, and leaves nothing; a smaller one, which
    // carries none, is written, and the log says that the input's own bytes were not weighed. A
    // GIF's records are walked by the program itself, which needs no ExifTool.
    void exifToolFailingNeverGrowsTheFile_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("written");
        QTest::newRow("TIFF made larger") << "tiffTagged" << false;
        QTest::newRow("HEIC made larger") << "heicTagged" << false;
        QTest::newRow("HEIC made smaller") << "heicLosslessTagged" << true;
        QTest::newRow("GIF") << "gifTagged" << true;
    }
    void exifToolFailingNeverGrowsTheFile() {
        QFETCH(QString, input);
        QFETCH(bool, written);
        QTemporaryDir noPrograms, outputs;
        setPluginsRoot(noPrograms.path());
        const QString target = outputs.filePath("kept." + QFileInfo(f[input]).suffix());
        const Outcome compressed = compressImage(f[input], target, {{"quality", 75}});
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        const QStringList lines = takeLogCapture();
        QCOMPARE(bool(compressed), written);
        if (!written) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(QString("ERROR - Compress image: cannot compress \"%1\": the result (").arg(f[input])) &&
                         lines.first().contains("is larger than the input (" + QString::number(QFileInfo(f[input]).size()) +
                                                " bytes), whose metadata cannot be taken out of its own bytes (ExifTool failed: "),
                     qPrintable(lines.first()));
            QCOMPARE(QDir(outputs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
            return;
        }
        if (input.startsWith("heic"))
            QVERIFY2(linesStartingWith(lines, "INFO - Compress image: the input's own bytes are not weighed against the result, "
                                              "their metadata cannot be taken out (ExifTool failed: ")
                             .size() == 1,
                     qPrintable(lines.join('\n')));
        QVERIFY(QFileInfo(target).size() < QFileInfo(f[input]).size());
        QCOMPARE(QDir(outputs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{QFileInfo(target).fileName()});
        QCOMPARE(metadataTags(target), QStringList());
    }

    // Each preset hands back the smallest of what it may write: its own encode, or the input's coded
    // picture without its metadata, byte for byte that of the clean file it was made from. A
    // screencast GIF without its trailer byte keeps its records but for its comment, XMP, another
    // program's block and a plain text (without metadata, its bytes as they stand); a JPEG of
    // quality 6 whose big EXIF block makes it larger than its encode at 50 keeps its segments but for
    // the EXIF at 50 as at 75, and a progressive one its scans but for a comment between them and
    // what follows its end. Never more bytes than the input, no metadata, every frame as it was, and
    // "Low" no larger than "General".
    void compressHandsBackTheSmallest_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("clean");
        QTest::newRow("screencast GIF without its trailer") << "gifScreencastTagged" << "gifScreencast";
        QTest::newRow("screencast GIF without its trailer or metadata") << "gifScreencastCut" << "gifScreencastCut";
        QTest::newRow("JPEG of quality 6 with a big EXIF block") << "jpegQuality6Tagged" << "jpegQuality6";
        QTest::newRow("progressive JPEG with a comment between its scans") << "jpegCommentBetweenScans" << "jpegProgressive";
    }
    void compressHandsBackTheSmallest() {
        QFETCH(QString, input);
        QFETCH(QString, clean);
        const qint64 inSize = QFileInfo(f[input]).size();
        QCOMPARE(metadataTags(f[input]).isEmpty(), input == clean);
        const auto everyFrame = [](const QString& path) {
            const auto options = vips::VImage::option();
            if (vimage::detectFormat(path) == "GIF") options->set("n", -1);
            return vimage::toRGBA(vips::VImage::new_from_file(QFile::encodeName(path).constData(), options));
        };
        const vips::VImage before = everyFrame(f[input]);
        QMap<int, qint64> sizes;
        for (const int quality : {75, 50}) {
            const QString target = out(QString("smallest-%1.%2").arg(quality).arg(QFileInfo(f[input]).suffix()));
            const Outcome compressed = compressImage(f[input], target, {{"quality", quality}});
            const QStringList lines = takeLogCapture();
            QVERIFY2(compressed, qPrintable(lines.join('\n')));
            sizes[quality] = QFileInfo(target).size();
            QVERIFY2(sizes[quality] <= inSize, qPrintable(QString("%1 bytes at %2, the input %3").arg(sizes[quality]).arg(quality).arg(inSize)));
            QCOMPARE(readBytes(target), readBytes(f[clean]));
            QCOMPARE(metadataTags(target), QStringList());
            const vips::VImage after = everyFrame(target);
            QCOMPARE(QSize(after.width(), after.height()), QSize(before.width(), before.height()));
            QCOMPARE((after.cast(VIPS_FORMAT_INT) - before.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
        }
        QVERIFY2(sizes[50] <= sizes[75], qPrintable(QString("%1 bytes at 50, %2 at 75").arg(sizes[50]).arg(sizes[75])));
    }

    void compressFailures() {
        const QString missing = out("m.png"), svg = out("s.svg");
        QVERIFY(!compressImage(dir.filePath("missing.png"), missing));
        QVERIFY(!compressImage(f["svg"], svg));
        QVERIFY(!compressImage(f["png"], dir.filePath("no/such/dir/x.png")));
        QVERIFY(!QFileInfo::exists(missing));
        QVERIFY(!QFileInfo::exists(svg));
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Compress image: ").size(), 3);
    }

    // ---- resizeImage --------------------------------------------------------------------------

    void resize_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("size");
        QTest::newRow("distorted 300x300") << "big" << ".png" << QSize(300, 300);
        QTest::newRow("jpeg odd size") << "jpeg" << ".jpg" << QSize(333, 111);
        QTest::newRow("enlarge") << "pngGrey" << ".png" << QSize(601, 401);
        QTest::newRow("to one pixel") << "png" << ".png" << QSize(1, 1);
    }
    void resize() {
        QFETCH(QString, input);
        QFETCH(QString, ext);
        QFETCH(QSize, size);
        const QString target = out("r" + ext);
        QVERIFY(resizeImage(f[input], target, size.width(), size.height()));
        QCOMPARE(readQt(target).size(), size);
        QVERIFY(takeLogCapture().isEmpty());
    }

    void resizeKeepsAlphaAndFailsBelowOnePixel() {
        const QString target = out("ra.png");
        QVERIFY(resizeImage(f["pngRgba"], target, 150, 50));
        QCOMPARE(pngColorType(target), 6);
        QCOMPARE(readQt(target).pixelColor(5, 25).alpha(), 0);
        // Premultiplied: no red fringe from the hidden colour at the edge of the transparent part.
        const QColor edge = readQt(target).pixelColor(51, 25);
        QVERIFY2(edge.alpha() < 40 || edge.red() < 250 || edge.green() > 0, qPrintable(edge.name(QColor::HexArgb)));
        QVERIFY(!resizeImage(f["big"], out("zero.png"), 0, 100));
        QVERIFY(!resizeImage(f["big"], out("neg.png"), 100, -1));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Resize image: ").size(), 2);
    }

    // A soft-edged picture (wide alpha ramps around an opaque middle): a flat colour on the left,
    // colour ramps on the right; as RGBA or as grey with alpha (LA).
    QString softEdged(bool grey) {
        const QString path = dir.filePath(grey ? "soft-la.png" : "soft-rgba.png");
        if (QFileInfo::exists(path)) return path;
        const vips::VImage xy = vips::VImage::xyz(300, 200);
        const vips::VImage ramps = (xy[0] * 255 / 299).bandjoin(xy[1] * 255 / 199).bandjoin(xy[0] * 0 + 90);
        vips::VImage colour = (xy[0] < 150).ifthenelse(std::vector<double>{120, 60, 200}, ramps);
        const vips::VImage middle = ((xy[0] >= 60) & (xy[0] < 240) & (xy[1] >= 50) & (xy[1] < 150));
        const vips::VImage alpha = middle.gaussblur(8).cast(VIPS_FORMAT_UCHAR);
        vips::VImage picture = grey ? colour[0].bandjoin(alpha).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
                                    : colour.bandjoin(alpha).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        picture.cast(VIPS_FORMAT_UCHAR).pngsave(QFile::encodeName(path).constData());
        return path;
    }

    // Resampled with premultiplied alpha, a transparent picture keeps no colour that no background
    // can show: its opaque flat colour stays that colour exactly, and two pixels of one alpha that
    // look the same over every background (the same colour times alpha, to the level) store the
    // same colour; the colour a kernel leaves under a faint alpha is noise, and deflates badly.
    void resizedTransparencyHoldsNoHiddenNoise_data() {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QSize>("size");
        QTest::newRow("RGBA smaller") << false << QSize(129, 86);
        QTest::newRow("RGBA larger") << false << QSize(451, 307);
        QTest::newRow("LA smaller") << true << QSize(129, 86);
    }
    void resizedTransparencyHoldsNoHiddenNoise() {
        QFETCH(bool, grey);
        QFETCH(QSize, size);
        const QString target = out("soft.png");
        QVERIFY(resizeImage(softEdged(grey), target, size.width(), size.height()));
        QCOMPARE(pngColorType(target), grey ? 4 : 6);
        const QImage image = readQt(target).convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), size);
        const QRgb flat = grey ? qRgb(120, 120, 120) : qRgb(120, 60, 200);
        int opaqueFlat = 0, offFlat = 0, faint = 0;
        QHash<quint64, QRgb> colourOf;  // alpha and the levels it shows, to the colour stored
        QString clash;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int a = qAlpha(p);
                if (a == 255 && x < image.width() * 45 / 100) {
                    ++opaqueFlat;
                    offFlat += (p & RGB_MASK) != (flat & RGB_MASK);
                }
                if (a == 0 || a == 255) continue;
                faint += a <= 20;
                const auto shown = [a](int c) { return quint64((c * a + 127) / 255); };
                const quint64 key = quint64(a) << 48 | shown(qRed(p)) << 32 | shown(qGreen(p)) << 16 | shown(qBlue(p));
                const auto known = colourOf.constFind(key);
                if (known == colourOf.constEnd()) colourOf.insert(key, p);
                else if (*known != p && clash.isEmpty())
                    clash = QString("at %1,%2: %3 where %4 looks the same")
                                .arg(x).arg(y).arg(QColor::fromRgba(p).name(QColor::HexArgb), QColor::fromRgba(*known).name(QColor::HexArgb));
            }
        QVERIFY(opaqueFlat > 100);
        QVERIFY(faint > 100);
        QVERIFY2(offFlat == 0, qPrintable(QString("%1 of %2 opaque pixels of the flat colour changed").arg(offFlat).arg(opaqueFlat)));
        QVERIFY2(clash.isEmpty(), qPrintable(clash));
        QVERIFY(takeLogCapture().isEmpty());
    }

    // A sharp-edged shape on a transparent background whose hidden colour is black gets no dark
    // fringe: over white, no pixel comes out darker than the shape.
    void resizedEdgeHasNoDarkFringe_data() {
        QTest::addColumn<bool>("grey");
        QTest::addColumn<QSize>("size");
        QTest::newRow("RGBA smaller") << false << QSize(113, 71);
        QTest::newRow("RGBA larger") << false << QSize(517, 349);
        QTest::newRow("LA smaller") << true << QSize(113, 71);
    }
    void resizedEdgeHasNoDarkFringe() {
        QFETCH(bool, grey);
        QFETCH(QSize, size);
        const QString source = dir.filePath(grey ? "shape-la.png" : "shape-rgba.png");
        const vips::VImage xy = vips::VImage::xyz(300, 200);
        const vips::VImage inside = ((xy[0] - 150) * (xy[0] - 150) + (xy[1] - 100) * (xy[1] - 100)) < 70 * 70;
        const std::vector<double> colour = grey ? std::vector<double>{200, 255} : std::vector<double>{250, 200, 40, 255};
        inside.ifthenelse(colour, std::vector<double>(colour.size(), 0.0))
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB))
            .pngsave(QFile::encodeName(source).constData());
        const QString target = out("shape.png");
        QVERIFY(resizeImage(source, target, size.width(), size.height()));
        const QImage image = readQt(target).convertToFormat(QImage::Format_ARGB32);
        int edge = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                const int a = qAlpha(p);
                edge += a > 0 && a < 255;
                const auto overWhite = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
                const int channels[] = {qRed(p), qGreen(p), qBlue(p)};
                for (int i = 0; i < 3; ++i) {
                    const int wanted = int(colour[grey ? 0 : i]);
                    QVERIFY2(overWhite(channels[i]) >= wanted - 1,
                             qPrintable(QString("at %1,%2: %3 over white").arg(x).arg(y).arg(QColor::fromRgba(p).name(QColor::HexArgb))));
                }
            }
        QVERIFY(edge > 20);
    }

    // A resize keeps the picture where it is: resizing the mirror image gives the mirror of the
    // resized picture, enlarged or reduced, each side on its own (a picture enlarged half an output
    // pixel off its place breaks the symmetry; libvips' reduce rounds a level or two apart), and an
    // edge enlarged twice lies between the same two pixels on both sides of it.
    void resizeKeepsThePictureInPlace_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("twice as large") << QSize(74, 46) << false;
        QTest::newRow("2.6 times as large, with alpha") << QSize(96, 60) << true;
        QTest::newRow("wider and lower") << QSize(90, 11) << false;
        QTest::newRow("smaller, with alpha") << QSize(13, 9) << true;
    }
    void resizeKeepsThePictureInPlace() {
        QFETCH(QSize, size);
        QFETCH(bool, alpha);
        const vips::VImage xy = vips::VImage::xyz(37, 23);
        vips::VImage picture = (xy[0] * 7 + xy[1] * 13).bandjoin({xy[0] * 5, xy[1] * 11}) % 256;
        if (alpha) picture = picture.bandjoin(((xy[0] - 18) * (xy[0] - 18) + (xy[1] - 11) * (xy[1] - 11)) < 100);
        picture = picture.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const auto resized = [&](const vips::VImage& image) {
            return vimage::resizeExact(image, size.width(), size.height()).copy_memory();
        };
        for (const VipsDirection direction : {VIPS_DIRECTION_HORIZONTAL, VIPS_DIRECTION_VERTICAL}) {
            const vips::VImage mirrored = resized(picture.flip(direction)).flip(direction);
            const double off = (mirrored.cast(VIPS_FORMAT_INT) - resized(picture).cast(VIPS_FORMAT_INT)).abs().max();
            QVERIFY2(off <= 2, qPrintable(QString("mirrored %1: %2 levels off").arg(int(direction)).arg(off)));
        }
        const vips::VImage step = (vips::VImage::xyz(8, 1)[0] >= 4).cast(VIPS_FORMAT_UCHAR);
        const vips::VImage edge = vimage::resizeExact(step, 16, 1).copy_memory();
        QCOMPARE(edge.getpoint(7, 0).front() + edge.getpoint(8, 0).front(), 255.0);
    }

    // ---- imageToPDF ---------------------------------------------------------------------------

    void pdf() {
        const QString target = out("all.pdf");
        const QStringList inputs{f["jpeg"], f["pngRgba"], f["portrait"], f["jpegCmyk"], f["webpAnimated"], f["jpegRotated"],
                                 f["jpegGrey"]};
        QVERIFY(imageToPDF(inputs, target));
        QCOMPARE(takeLogCapture(),
                 QStringList{QString("INFO - Images to PDF: \"%1\" has 3 frames, one page each").arg(f["webpAnimated"])});
        const QString info = run("/usr/bin/pdfinfo", {"-f", "1", "-l", "20", target});
        QVERIFY2(info.contains(QRegularExpression("Pages:\\s+9\\n")), qPrintable(info));
        const QStringList sizes{"1000 x 500", "300 x 200", "600 x 800", "100 x 100", "90 x 60", "90 x 60", "90 x 60",
                                "40 x 60", "120 x 80"};
        for (int i = 0; i < sizes.size(); ++i)
            QVERIFY2(info.contains(QRegularExpression(QString("Page\\s+%1 size:\\s+%2 pts").arg(i + 1).arg(sizes[i]))),
                     qPrintable(info));
        // JPEGs pass through untouched, rotated ones too, except CMYK ones.
        QStringList kinds;
        for (const QString& line : run("/usr/bin/pdfimages", {"-list", target}).split('\n').mid(2)) {
            const QStringList cols = line.simplified().split(' ');
            if (cols.size() > 8 && cols[2] == "image") kinds << cols[0] + ":" + cols[8];
        }
        QCOMPARE(kinds, QStringList({"1:jpeg", "2:image", "3:image", "4:image", "5:image", "6:image", "7:image", "8:jpeg",
                                     "9:jpeg"}));
        // The passed-through stream is the file itself.
        const QString extracted = dir.filePath("extracted");
        run("/usr/bin/pdfimages", {"-j", "-f", "1", "-l", "1", target, extracted});
        QCOMPARE(readBytes(extracted + "-000.jpg"), readBytes(f["jpeg"]));
    }

    void pdfFailures() {
        const QString empty = out("empty.pdf");
        QVERIFY(!imageToPDF({}, empty));
        QVERIFY(!QFileInfo::exists(empty));
        const QString broken = out("broken.pdf");
        QVERIFY(!imageToPDF({f["jpeg"], f["svg"]}, broken));
        QVERIFY(!QFileInfo::exists(broken));
        QVERIFY(!imageToPDF({f["jpeg"]}, dir.filePath("no/such/dir/x.pdf")));
        const QString cut = out("cut.pdf");
        QVERIFY(!imageToPDF({f["jpeg"], f["jpegTruncated"]}, cut));
        QVERIFY(!QFileInfo::exists(cut));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Images to PDF: ").size(), 4);
    }

    // ---- SVG drawings -------------------------------------------------------------------------

    // Nothing outside the file is read: a local picture referenced by absolute path, by relative
    // path or by file URL leaves the drawing's own colour where it would be.
    void svgReadsNothingOutside_data() {
        QTest::addColumn<QString>("reference");
        const QString picture = dir.filePath("red.jpg");
        QImage red(80, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(picture, "JPEG"));
        QTest::newRow("absolute path") << picture;
        QTest::newRow("relative path") << "red.jpg";
        QTest::newRow("file url") << QUrl::fromLocalFile(picture).toString();
    }
    void svgReadsNothingOutside() {
        QFETCH(QString, reference);
        const QString svg = writeSvg("reference", 80, 60,
                                     "<rect width=\"80\" height=\"60\" fill=\"#0000ff\"/><image width=\"80\" "
                                     "height=\"60\" xlink:href=\"" + reference.toUtf8() + "\"/>");
        checkDrawn(svg, QSize(80, 60), QPoint(40, 30), QColor(0, 0, 255));
        // The library's own SVG file loader, which would have a base to resolve against, stays blocked,
        // and its buffer loader too: no drawing is drawn in this process, where nothing could stop it.
        QVERIFY_THROWS_EXCEPTION(vips::VError, vips::VImage::svgload(QFile::encodeName(svg).constData()));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        VipsBlob* blob = vips_blob_copy(bytes.constData(), size_t(bytes.size()));
        QVERIFY_THROWS_EXCEPTION(vips::VError, vips::VImage::svgload_buffer(blob));
        vips_area_unref(VIPS_AREA(blob));
        vips_error_clear();
    }

    // Blend modes are drawn: cyan multiplied onto yellow gives green where the squares overlap,
    // plain or gzipped.
    void svgBlendModes_data() {
        QTest::addColumn<bool>("gzipped");
        QTest::newRow("plain") << false;
        QTest::newRow("gzipped") << true;
    }
    void svgBlendModes() {
        QFETCH(bool, gzipped);
        QString svg = writeSvg("blend", 90, 60,
                               "<rect width=\"60\" height=\"60\" fill=\"#ffff00\"/><rect x=\"30\" width=\"60\" "
                               "height=\"60\" fill=\"#00ffff\" style=\"mix-blend-mode: multiply\"/>");
        if (gzipped) {
            QProcess gzip;
            gzip.setStandardOutputFile(svg + "z");
            gzip.start("/bin/gzip", {"-c", svg});
            QVERIFY(gzip.waitForFinished(30000) && gzip.exitCode() == 0);
            svg += "z";
        }
        checkDrawn(svg, QSize(90, 60), QPoint(45, 30), QColor(0, 255, 0));
        checkDrawn(svg, QSize(90, 60), QPoint(80, 30), QColor(0, 255, 255));
    }

    // A drawing that librsvg takes minutes over at any size, a preview's too: 4000 x 4000 pixels of
    // thousands of rectangles, each through a filter of its own (noise of many octaves, blurred).
    QString slowSvg() {
        QByteArray body = "<defs><filter id=\"n\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"8\"/>"
                          "<feGaussianBlur stdDeviation=\"3\"/><feMorphology radius=\"2\"/></filter></defs>";
        for (int i = 0; i < 12000; ++i)
            body += QString("<rect x=\"%1\" y=\"%2\" width=\"200\" height=\"200\" filter=\"url(#n)\"/>")
                        .arg(i * 397 % 3600)
                        .arg(i * 611 % 3600)
                        .toUtf8();
        return writeSvg("slow", 4000, 4000, body);
    }

    // A drawing that librsvg takes minutes to read, before anything is drawn: a style sheet of
    // hundreds of rules that each look at every rectangle's place among thousands.
    QString slowToReadSvg() {
        QByteArray body = "<style>";
        for (int i = 0; i < 600; ++i) body += QString(".c%1 rect:nth-child(%1) { fill: #0000ff }\n").arg(i).toUtf8();
        body += "</style><g>";
        for (int i = 0; i < 6000; ++i) body += QString("<rect class=\"c%1\" width=\"1\" height=\"1\"/>").arg(i % 600).toUtf8();
        return writeSvg("slowToRead", 100, 100, body + "</g>");
    }

    // The temporary folders of this process's SVG drawings.
    static QStringList drawingFolders() {
        return QDir::temp().entryList({QString("pictexa-svg-%1-*").arg(::getpid())}, QDir::AllEntries | QDir::Hidden);
    }

    // Every path that draws an SVG ends within the drawing's time limit, failing with that limit
    // and naming the drawing; nothing is written, and no drawing runs on.
    void svgDrawingHasATimeLimit_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("convert") << "convert";
        QTest::newRow("resize") << "resize";
        QTest::newRow("preview") << "preview";
        QTest::newRow("animation frame") << "animation";
    }
    void svgDrawingHasATimeLimit() {
        QFETCH(QString, path);
        const QString svg = slowSvg();
        const QString target = out(path == "animation" ? "drawn.gif" : "drawn.png");
        setTimeLimitCap(1500);
        struct Uncap {
            ~Uncap() { setTimeLimitCap(0); }
        } uncap;
        bool done = true;
        if (path == "convert") done = bool(convImage(svg, target));
        if (path == "resize") done = bool(resizeImage(svg, target, 40, 40));
        if (path == "preview") done = createThumbnail(svg, target);
        if (path == "animation")
            done = bool(images2animation({svg, f["png"]}, target, {{"width", "40"}, {"height", "40"}, {"delay", "10"}, {"loop", "0"}}));
        QVERIFY(!done);
        QVERIFY(!QFileInfo::exists(target));
        const QStringList errors = linesStartingWith(takeLogCapture(), "ERROR - ");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("cannot draw \"" + svg + "\" as SVG: the drawing ran past its time limit of 1.5 s"),
                 qPrintable(errors[0]));
        QVERIFY(drawersRunning().isEmpty());
    }

    // Reading a drawing's size is bounded as its drawing is: the size is read by the drawer, within
    // the same time limit, for its facts, its preview and its conversion alike.
    void svgReadingHasATimeLimit_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("facts") << "facts";
        QTest::newRow("preview") << "preview";
        QTest::newRow("convert") << "convert";
    }
    void svgReadingHasATimeLimit() {
        QFETCH(QString, path);
        const QString svg = slowToReadSvg();
        const QString target = out("read.png");
        setTimeLimitCap(1500);
        struct Uncap {
            ~Uncap() { setTimeLimitCap(0); }
        } uncap;
        bool done = true;
        if (path == "facts") done = getImgMeta(svg).value("resolution").toSize().isValid();
        if (path == "preview") done = createThumbnail(svg, target);
        if (path == "convert") done = bool(convImage(svg, target));
        QVERIFY(!done);
        QVERIFY(!QFileInfo::exists(target));
        const QStringList errors = linesStartingWith(takeLogCapture(), "ERROR - ");
        QVERIFY(!errors.isEmpty());
        QVERIFY2(errors[0].contains("cannot draw \"" + svg + "\" as SVG: the drawing ran past its time limit of 1.5 s"),
                 qPrintable(errors[0]));
        QVERIFY(drawersRunning().isEmpty());
    }

    // A drawing that librsvg does not read fails with librsvg's own words, libxml2's among them,
    // in its conversion, its preview and its facts.
    void svgFailureSaysWhy_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // libxml2 takes no attribute of more than 10,000,000 bytes.
        QTest::newRow("a data URI longer than libxml2 reads")
            << "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" "
               "height=\"30\"><image width=\"40\" height=\"30\" xlink:href=\"data:image/png;base64," +
                   QByteArray(11'000'000, 'A') + "\"/></svg>"
            << "librsvg does not read it as a drawing: XML parse error: Error domain 1 code 73 on line 1 column";
        QTest::newRow("cut short") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"")
                                   << "librsvg does not read it as a drawing: XML parse error: Error domain 1 code";
    }
    void svgFailureSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        const QString svg = dir.filePath(QString("unread%1.svg").arg(++counter));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        file.close();
        QVERIFY(!convImage(svg, out("unread.png")));
        QVERIFY(!createThumbnail(svg, out("unread-preview.png")));
        QCOMPARE(getImgMeta(svg).value("resolution").toSize(), QSize(-1, -1));
        const QStringList log = takeLogCapture();
        for (const QString& prefix : {"ERROR - Convert image: ", "ERROR - Create thumbnail with vips: ",
                                      "ERROR - Get image meta with vips: "}) {
            const QStringList lines = linesStartingWith(log, prefix);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].contains("cannot draw \"" + svg + "\" as SVG: " + reason), qPrintable(lines[0]));
        }
    }

    // A preview is drawn at its own size, not drawn whole and shrunk: a drawing with more pixels
    // than the limit has a preview and its size among its facts, and its conversion is refused.
    void svgPreviewIsDrawnAtItsSize() {
        const QString svg = writeSvg("huge", 30000, 20000,
                                     "<rect width=\"15000\" height=\"20000\" fill=\"#0000ff\"/>"
                                     "<rect x=\"15000\" width=\"15000\" height=\"20000\" fill=\"#ffff00\"/>");
        const QString preview = out("huge-preview.png"), png = out("huge.png");
        QVERIFY(createThumbnail(svg, preview));
        const QImage image = readQt(preview);
        QCOMPARE(image.size(), QSize(200, 133));
        QCOMPARE(image.pixelColor(50, 66), QColor(0, 0, 255));
        QCOMPARE(image.pixelColor(150, 66), QColor(255, 255, 0));
        QCOMPARE(getImgMeta(svg).value("resolution").toSize(), QSize(30000, 20000));
        QVERIFY(takeLogCapture().isEmpty());
        QVERIFY(!convImage(svg, png));
        QVERIFY(!QFileInfo::exists(png));
        const QStringList errors = linesStartingWith(takeLogCapture(), "ERROR - Convert image: ");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(svg) && errors[0].contains("30000 x 20000 pixels, more than the limit"),
                 qPrintable(errors[0]));
    }

    // The program's end stops a drawing under way at once: the drawer is ended, the operation fails
    // as ended (not at the drawing's time limit) and writes nothing. The drawing is never on disk:
    // the drawer has no temporary folder.
    void theEndStopsADrawing() {
        const QString svg = slowSvg(), target = out("ended.png");
        Outcome outcome;
        std::thread worker([&] { outcome = convImage(svg, target); });
        struct End {
            std::thread& worker;
            ~End() {
                if (worker.joinable()) {  // a check failed before the end: the worker is never left drawing
                    beginEnding();
                    worker.join();
                }
                resetEndingForTests();
            }
        } end{worker};
        QTRY_VERIFY_WITH_TIMEOUT(!drawersRunning().isEmpty(), 20000);
        QCOMPARE(drawingFolders(), QStringList());
        beginEnding();
        worker.join();
        QVERIFY(!outcome);
        QVERIFY2(outcome.reason().contains("the program is ending"), qPrintable(outcome.reason()));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(drawersRunning().isEmpty());
        takeLogCapture();
    }

    // ---- damaged data -------------------------------------------------------------------------

    // Pixel data that is missing or corrupt fails every operation with the decoder's reason, also
    // where the header and the end marker look whole; nothing is written.
    void damagedDataFails_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("reason");
        QTest::newRow("jpeg whose header claims more than its data") << "jpegHollow" << "premature end of data segment";
        QTest::newRow("jpeg with a restart marker lost") << "jpegLostRestart" << "instead of RST4";
        QTest::newRow("jpeg cut short") << "jpegTruncated" << "Premature end of JPEG file";
        QTest::newRow("png cut short") << "pngCut" << "the file ends early";
        QTest::newRow("png cut inside its header") << "pngHeaderCut" << "the file ends early";
        QTest::newRow("png with damaged rows") << "pngDamaged" << "IDAT: invalid distance too far back";
        QTest::newRow("png whose rows' checksum is wrong") << "pngChecksum" << "its data is damaged: IDAT: CRC error";
        QTest::newRow("tiff cut short before its directory") << "tiffCut" << "its data is cut short: directory 1 begins at byte";
        QTest::newRow("heif of a kind libheif does not decode") << "heifUnknownCodec" << "Invalid input: Missing grid images";
        QTest::newRow("gif cut short") << "gifStillCut" << "as GIF: the file ends early";
        QTest::newRow("webp cut short") << "webpRgbaCut" << "damaged or cut short";
    }
    void damagedDataFails() {
        QFETCH(QString, input);
        QFETCH(QString, reason);
        const QString path = f[input];
        for (const Operation& operation : operationsOn(path)) {
            const QString target = out(operation.output);
            QVERIFY2(!operation.call(target), qPrintable(operation.prefix));
            QVERIFY(!QFileInfo::exists(target));
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - " + operation.prefix);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains(path) && lines.first().contains(reason), qPrintable(lines.first()));
            // The input is at fault, not the hidden file the output was being written to.
            QVERIFY2(!lines.first().contains(".part-"), qPrintable(lines.first()));
        }
        // The preview decoder goes by the same rule (Qt's attempt may then draw what is there).
        createThumbnail(path, out("d-preview.jpg"));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Create thumbnail with vips: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path) && lines.first().contains(reason), qPrintable(lines.first()));
    }

    // A GIF whose data ends early fails every operation a user runs on it, as a PNG cut short does,
    // whichever frame the file ends in: libvips' reader would make the frame of what is there, over
    // the frame before it. Made here of noise frames of like size, so that a share of the file falls
    // in a known frame. A file that holds every frame but lacks its trailer byte is whole. A
    // preview shows the first frame: whole when the file ends in a later one.
    void cutGifFails_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("keptPerMille");  // of the file; 1000 keeps all but the trailer
        QTest::newRow("one frame, cut in its picture") << 1 << 500;
        QTest::newRow("animation, cut in the first frame") << 8 << 60;
        QTest::newRow("animation, cut in a later frame") << 8 << 300;
        QTest::newRow("animation, cut in the last frame") << 8 << 950;
        QTest::newRow("animation without its trailer") << 8 << 1000;
    }
    void cutGifFails() {
        QFETCH(int, frames);
        QFETCH(int, keptPerMille);
        const int width = 160, height = 120;
        vips::VImage strip;
        for (int band = 0; band < 3; ++band) {
            const vips::VImage noise = vips::VImage::gaussnoise(width, height * frames, vips::VImage::option()->set("sigma", 60)->set("seed", band + 1));
            strip = band == 0 ? noise : strip.bandjoin(noise);
        }
        strip = strip.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        strip.set("page-height", height);
        const QString whole = dir.filePath(QString("noise-%1.gif").arg(frames));
        strip.gifsave(QFile::encodeName(whole).constData());
        const QByteArray bytes = readBytes(whole);
        QVERIFY(bytes.endsWith(';'));  // the trailer
        const bool cut = keptPerMille < 1000;
        const QString path = dir.filePath(QString("cut-%1-%2.gif").arg(frames).arg(keptPerMille));
        QFile file(path);
        const QByteArray kept = cut ? bytes.left(bytes.size() * keptPerMille / 1000) : bytes.chopped(1);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kept) == kept.size());
        file.close();

        const QList<Operation> operations{
            {"Convert image: ", "c.gif", [&](const QString& target) { return convImage(path, target); }},
            {"Convert image: ", "c.png", [&](const QString& target) { return convImage(path, target); }},
            {"Convert image: ", "c.webp", [&](const QString& target) { return convImage(path, target); }},
            {"Compress image: ", "c.gif", [&](const QString& target) { return compressImage(path, target); }},
            {"Resize image: ", "c.gif", [&](const QString& target) { return resizeImage(path, target, width, height); }},
            {"Resize image: ", "c.gif", [&](const QString& target) { return resizeImage(path, target, width / 2, height / 2); }},
        };
        for (const Operation& operation : operations) {
            const QString target = out(operation.output);
            const Outcome outcome = operation.call(target);
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - " + operation.prefix);
            if (!cut) {
                QVERIFY2(outcome, qPrintable(operation.prefix + outcome.reason()));
                QCOMPARE(lines, QStringList());
                continue;
            }
            QVERIFY2(!outcome, qPrintable(operation.prefix + target));
            QVERIFY(!QFileInfo::exists(target));
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("\"" + path + "\" as GIF: the file ends early") && !lines.first().contains(".part-"),
                     qPrintable(lines.first()));
        }
        const bool firstFrameWhole = !cut || (frames > 1 && keptPerMille > 1000 / frames);
        QCOMPARE(bool(createThumbnail(path, out("c-preview.jpg"))), true);  // Qt's attempt shows what is there
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Create thumbnail with vips: ");
        if (firstFrameWhole) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("\"" + path + "\" as GIF: the file ends early"), qPrintable(lines.first()));
        }
    }

    // A TIFF whose pixels the library cannot decode is told why: "cut short" only when its data
    // ends before a strip does, else the TIFF library's own words (a compression it lacks), never
    // the guess that a whole file is damaged. Both made byte by byte: 4 x 4 grey, one strip.
    void undecodedTiffSaysWhy_data() {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("dataBytes");  // of the 16 the strip claims
        QTest::addColumn<QString>("reason");
        QTest::newRow("a compression the library lacks") << 34712 << 16 << "Compression scheme 34712 strip decoding is not implemented";
        QTest::newRow("cut short") << 1 << 9 << "its data is cut short: strip 1 ends at byte";
    }
    void undecodedTiffSaysWhy() {
        QFETCH(int, compression);
        QFETCH(int, dataBytes);
        QFETCH(QString, reason);
        // Tag, type (3 short, 4 long), value; the strip follows the directory.
        const QList<std::array<quint32, 3>> tags{{256, 3, 4}, {257, 3, 4}, {258, 3, 8}, {259, 3, quint32(compression)},
                                                  {262, 3, 1}, {273, 4, 0}, {277, 3, 1}, {278, 3, 4}, {279, 4, 16}};
        QByteArray tiff("II*\0\x08\0\0\0", 8);
        const auto put16 = [&](quint32 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
        const auto put32 = [&](quint32 v) { put16(v & 0xFFFF); put16(v >> 16); };
        put16(quint32(tags.size()));
        const quint32 strip = 8 + 2 + quint32(tags.size()) * 12 + 4;
        for (const auto& [tag, type, value] : tags) {
            put16(tag);
            put16(type);
            put32(1);
            if (type == 3) put32(value);  // a short, left-aligned in the field
            else put32(tag == 273 ? strip : value);
        }
        put32(0);
        for (int i = 0; i < dataBytes; ++i) tiff.append(char(i * 16));
        const QString path = dir.filePath(QString("undecoded-%1-%2.tif").arg(compression).arg(dataBytes));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(tiff) == tiff.size());
        file.close();
        // The check that every operation's failure runs on its inputs (the library's own decode
        // may pass a failed tile over with a warning).
        QString why;
        try {
            vimage::requireWholeData(path);
        } catch (const vimage::ImageError& error) {
            why = error.text();
        }
        QVERIFY2(why.contains(path) && why.contains(reason) && !why.contains("damaged or cut short"), qPrintable(why));
    }

    // Warnings that leave every pixel whole pass every operation, alone and among damaged files.
    void harmlessWarningsPass() {
        for (const Operation& operation : operationsOn(f["jpegStrayBytes"])) {
            const QString target = out(operation.output);
            QVERIFY2(operation.call(target), qPrintable(operation.prefix));
            QVERIFY(QFileInfo(target).size() > 0);
        }
        const QString pdf = out("mixed.pdf");
        QVERIFY(imageToPDF({f["jpeg"], f["jpegStrayBytes"], f["png"], f["jpegStrayBytes"]}, pdf));
        QVERIFY(run("/usr/bin/pdfinfo", {pdf}).contains(QRegularExpression("Pages:\\s+4\\n")));
        const QString cut = out("mixed-cut.pdf");
        QVERIFY(!imageToPDF({f["jpegStrayBytes"], f["jpegLostRestart"]}, cut));
        QVERIFY(!QFileInfo::exists(cut));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Images to PDF: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(f["jpegLostRestart"]) && lines.first().contains("instead of RST4"),
                 qPrintable(lines.first()));
    }

    // A whole input whose output cannot be written fails as the write: the line names the output
    // asked for, not the hidden file written first, with the system's reason.
    void writeFailureNamesTheOutput() {
        const QString target = dir.filePath("no/such/folder/x.png");
        const QList<Operation> operations{
            {"Convert image: ", "", [&](const QString& to) { return convImage(f["png"], to); }},
            {"Compress image: ", "", [&](const QString& to) { return compressImage(f["png"], to); }},
            {"Resize image: ", "", [&](const QString& to) { return resizeImage(f["png"], to, 30, 20); }},
        };
        for (const Operation& operation : operations) {
            QVERIFY2(!operation.call(target), qPrintable(operation.prefix));
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - " + operation.prefix);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("\"" + target + "\"") && lines.first().contains("No such file or directory") &&
                         !lines.first().contains(".part-"),
                     qPrintable(lines.first()));
        }
    }

    // A device that fills up fails the write with the system's reason, in a line that names the
    // output asked for: not the hidden file written first, not an input.
    void aFullDeviceFailsTheWrite() {
        const testSupport::MountedFolder device = testSupport::MountedFolder::small(dir.filePath("full"), 1 << 20);
        REQUIRE_MOUNTED(device);
        QVERIFY(device.fillLeaving("filler", 0));
        const QList<Operation> operations{
            {"Images to PDF: ", "x.pdf", [&](const QString& to) { return imageToPDF({f["jpeg"], f["png"]}, to); }},
            {"Convert image: ", "x.png", [&](const QString& to) { return convImage(f["png"], to); }},
            {"Resize image: ", "x.webp", [&](const QString& to) { return resizeImage(f["png"], to, 30, 20); }},
        };
        for (const Operation& operation : operations) {
            const QString target = dir.filePath("full/" + operation.output);
            QVERIFY2(!operation.call(target), qPrintable(operation.prefix));
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - " + operation.prefix);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("cannot write \"" + target + "\"") &&
                         lines.first().contains("No space left on device") && !lines.first().contains(".part-"),
                     qPrintable(lines.first()));
        }
        QCOMPARE(testSupport::filesIn(dir.filePath("full")), QStringList{"filler"});
    }

    // ---- concurrency --------------------------------------------------------------------------

    // Failures on three threads at once, many times over: each line names its own file with its own
    // reason and carries nothing of another job's failure (libvips keeps one error buffer for the
    // whole process, and decodes on threads of its own).
    void failuresKeepToThemselves() {
        struct Job {
            QString input, folder, own;
            QStringList foreign;
        };
        const QString cutPng = QFileInfo(f["pngCut"]).fileName(), cutJpeg = QFileInfo(f["jpegTruncated"]).fileName();
        const QString gone = dir.filePath("gone");
        const QList<Job> jobs{
            {f["pngCut"], dir.path(), "the file ends early", {cutJpeg, "JPEG", "Jpeg", "gone"}},
            {f["jpegTruncated"], dir.path(), "Premature end of JPEG file", {cutPng, "libpng", "vipspng", "ends early", "gone"}},
            {f["png"], gone, "No such file or directory", {cutPng, cutJpeg, "JPEG", "Jpeg", "libpng", "vipspng", "ends early"}},
        };
        constexpr int rounds = 30;
        std::atomic<int> next{0}, succeeded{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i; (i = next++) < rounds * int(jobs.size());) {
                    const Job& job = jobs[i % jobs.size()];
                    const QString target = QString("%1/race%2.png").arg(job.folder).arg(i);
                    const int operation = i / int(jobs.size()) % 3;
                    const Outcome ok = operation == 0   ? convImage(job.input, target)
                                       : operation == 1 ? compressImage(job.input, target)
                                                        : resizeImage(job.input, target, 40, 30);
                    if (ok) ++succeeded;
                }
                endImageWorkerThread();
            });
        for (auto& thread : threads) thread.join();
        QCOMPARE(succeeded.load(), 0);
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - ");
        QCOMPARE(lines.size(), rounds * int(jobs.size()));
        QStringList wrong;
        for (const QString& line : lines) {
            const auto job = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) {
                return line.contains("\"" + j.input + "\"") || line.contains("\"" + j.folder + "/race");
            });
            bool clean = job != jobs.end() && line.contains(job->own);
            for (const QString& word : job == jobs.end() ? QStringList() : job->foreign) clean = clean && !line.contains(word);
            if (!clean) wrong << line;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // Healthy, harmless and damaged JPEGs on three threads at once, many times over: each file
    // gets the same answer every time (a failure a worker thread met is never lost).
    void damageIsFoundOnEveryThread() {
        const QStringList inputs{f["jpeg"], f["jpegStrayBytes"], f["jpegLostRestart"], f["jpegHollow"], f["jpegGrey"]};
        const QList<bool> expected{true, true, false, false, true};
        constexpr int rounds = 20;
        std::atomic<int> next{0}, wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i; (i = next++) < rounds * inputs.size();) {
                    const int which = i % int(inputs.size());
                    const QString target = dir.filePath(QString("mix%1.jpg").arg(i));
                    if (bool(convImage(inputs[which], target)) != expected[which]) ++wrong;
                }
                endImageWorkerThread();
            });
        for (auto& thread : threads) thread.join();
        QCOMPARE(wrong.load(), 0);
        takeLogCapture();
    }

    // The vector code is on, and libvips' compile and free of vector programs reach the lock of
    // this program; many small resizes on eight threads, each compiling and freeing programs of its
    // own, then run through it (a free without the lock crashed about one run in ten of this).
    // libvips compiles a vector program for every 8-bit reduce and integer convolution (a float
    // image takes none) and frees it with its operation: eight threads of both at once, each
    // compile and free through the lock, never two threads inside liborc at once.
    void vectorProgramsComeAndGoUnderTheLock() {
        QVERIFY(vips_vector_isenabled());
        QVERIFY(vimage::vectorCodeSerialised());
        constexpr int THREADS = 8, ROUNDS = 60;
        const vimage::VectorProgramCounts before = vimage::vectorProgramCounts();
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                const int level = 40 + t;
                const vips::VImage base =
                    (vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3)) + level).cast(VIPS_FORMAT_UCHAR);
                vips::VImage blur = vips::VImage::new_matrixv(3, 3, 1.0, 2.0, 1.0, 2.0, 4.0, 2.0, 1.0, 2.0, 1.0);
                blur.set("scale", 16.0);
                for (int i = 0; i < ROUNDS; ++i) {
                    const double scale = 0.2 + 0.001 * ((i * 7 + t * 13) % 500);
                    const vips::VImage small = vimage::resizeExact(base, int(300 * scale), int(200 * scale));
                    const vips::VImage soft = base.conv(blur, vips::VImage::option()->set("precision", VIPS_PRECISION_INTEGER));
                    if (std::abs(small.avg() - level) > 0.5 || std::abs(soft.avg() - level) > 0.5) ++wrong;
                }
                endImageWorkerThread();
            });
        for (auto& thread : threads) thread.join();
        QCOMPARE(wrong.load(), 0);
        const vimage::VectorProgramCounts after = vimage::vectorProgramCounts();
        qInfo("vector programs compiled %lld, freed %lld", after.compiled - before.compiled, after.freed - before.freed);
        QVERIFY(after.compiled - before.compiled >= THREADS * ROUNDS);
        QVERIFY(after.freed - before.freed >= THREADS * ROUNDS);
        QCOMPARE(after.mostThreadsInside, 1);
    }

    // Long work stops once the program's end has begun: one large picture while libvips writes it
    // (the kill flag of the picture being evaluated), many pictures into one PDF at the next
    // picture. The work fails as the end's and leaves nothing behind.
    void longWorkStopsAtTheProgramsEnd_data() {
        QTest::addColumn<bool>("intoPdf");
        QTest::newRow("a large picture into PNG") << false;
        QTest::newRow("many pictures into one PDF") << true;
    }
    void longWorkStopsAtTheProgramsEnd() {
        QFETCH(bool, intoPdf);
        const QString folder = dir.filePath(intoPdf ? "ending-pdf" : "ending-png");
        QVERIFY(QDir().mkpath(folder));
        const int side = intoPdf ? 3000 : 6000;
        std::vector<vips::VImage> bands;
        for (int seed = 1; seed <= 3; ++seed)
            bands.push_back(vips::VImage::gaussnoise(side, side, vips::VImage::option()->set("mean", 128.0)->set("sigma", 80.0)->set("seed", seed)));
        const QString photograph = folder + "/photograph.jpg";
        vips::VImage::bandjoin(bands).cast(VIPS_FORMAT_UCHAR).jpegsave(photograph.toLocal8Bit().constData(),
                                                                       vips::VImage::option()->set("Q", 95));
        QStringList inputs{photograph};
        for (int copy = 1; intoPdf && copy < 24; ++copy) {
            inputs << QString("%1/photograph-%2.jpg").arg(folder).arg(copy);
            QCOMPARE(::link(QFile::encodeName(photograph).constData(), QFile::encodeName(inputs.last()).constData()), 0);
        }
        const QString target = folder + (intoPdf ? "/all.pdf" : "/large.png");
        Outcome outcome;  // written before done
        std::atomic<bool> done{false};
        std::thread work([&] {
            outcome = intoPdf ? imageToPDF(inputs, target) : convImage(photograph, target);
            endImageWorkerThread();
            done = true;
        });
        const auto endWork = qScopeGuard([&] {
            work.join();
            resetEndingForTests();
        });
        const auto written = [&] { return QDir(folder).entryList({".*.part-*"}, QDir::Files | QDir::Hidden); };
        QTRY_VERIFY_WITH_TIMEOUT(!written().isEmpty() || done.load(), 60000);
        beginEnding();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
        QVERIFY2(!outcome, "the work ran to its end");
        QVERIFY2(outcome.reason().contains(ProgramEnding().what()), qPrintable(outcome.reason()));
        QCOMPARE(written(), QStringList());
        QVERIFY(!QFileInfo::exists(target));
        takeLogCapture();
    }

    // libwebp codes a picture in one call that libvips' kill flag does not reach (its pixels are all
    // there before it begins): its progress hook stops the coding once the end has begun, a still
    // and an animation alike, and what was written goes.
    void webpCodingStopsAtTheProgramsEnd_data() {
        QTest::addColumn<int>("frames");
        QTest::newRow("a still") << 1;
        QTest::newRow("an animation") << 2;
    }
    void webpCodingStopsAtTheProgramsEnd() {
        QFETCH(int, frames);
        const vips::VImage picture = noiseInMemory(3000, 2000, frames);
        const QString target = out("ending.webp");
        QString failure;
        std::atomic<bool> done{false};
        std::thread work([&] {
            try {
                vimage::saveFrames(picture, "WEBP", target);
            } catch (const std::exception& error) {
                failure = QString::fromUtf8(error.what());
            }
            endImageWorkerThread();
            done = true;
        });
        const auto endWork = qScopeGuard([&] {
            work.join();
            resetEndingForTests();
        });
        QTest::qWait(300);  // the coding under way, as a rule
        beginEnding();
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 120000);
        QCOMPARE(failure, QString(ProgramEnding().what()));
        QVERIFY(!QFileInfo::exists(target));
    }

    // x265 codes a HEIC picture in one call that nothing stops: the end's bounded wait does not wait
    // for it, what it was writing goes, and once the call returns its thread goes no further (what
    // it would touch next, its output among them, the end has let go).
    void codingThatNothingStopsDoesNotHoldTheEnd() {
        const QString folder = dir.filePath("ending-heic");
        QVERIFY(QDir().mkpath(folder));
        sweepLeftoversOnce(folder);  // an output folder, whose leftovers the end removes
        const vips::VImage picture = noiseInMemory(3000, 2000, 1);
        const QString target = folder + "/ending.heic";
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(backgroundThreads::start(nullptr, "write a HEIC", [picture, target, finished] {
            OutputFile file(target);
            file.write([&](const QString& temp) { vimage::save(picture, "HEIF", temp); });
            file.commit();
            *finished = true;
        }));
        const auto temporary = [&] { return QDir(folder).entryList({".*.part-*"}, QDir::Files | QDir::Hidden); };
        QTRY_VERIFY_WITH_TIMEOUT(!temporary().isEmpty(), 60000);
        QTest::qWait(200);  // x265 under way
        QVERIFY(backgroundThreads::endWork());
        QVERIFY2(!finished->load(), "the end waited for the coding");
        QCOMPARE(temporary(), QStringList());
        // x265 ends in its own time, and its thread goes no further.
        QTRY_COMPARE_WITH_TIMEOUT(unstoppableCalls(), 0, 600000);
        QTest::qWait(200);
        QVERIFY(!finished->load());
        QCOMPARE(temporary(), QStringList());
        QVERIFY(!QFileInfo::exists(target));
        backgroundThreads::resetForTests();
        takeLogCapture();
    }

    // libheif decodes a whole HEIF picture in one call that libvips' kill flag does not reach, at the
    // first pixels read of it (libwebp a whole WebP likewise): an output or a preview made of such a
    // picture does not hold the end, the end's bounded wait does not wait for the decode, and once
    // the decode returns its thread goes no further.
    void aPictureDecodeDoesNotHoldTheEnd_data() {
        QTest::addColumn<QString>("made");
        QTest::newRow("HEIC to PNG") << "png";
        QTest::newRow("HEIC to JPEG") << "jpg";
        QTest::newRow("a preview of a HEIC") << "preview";
    }
    void aPictureDecodeDoesNotHoldTheEnd() {
        QFETCH(QString, made);
        HeldHeifDecodes& held = HeldHeifDecodes::instance();
        const auto cleanUp = qScopeGuard([&] {
            held.release();
            resetEndingForTests();
        });
        QVERIFY(held.arm());
        const QString input = f["heic"], target = out("held." + (made == "preview" ? QString("png") : made));
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(backgroundThreads::start(nullptr, "decode a HEIC", [input, target, made, finished] {
            if (made == "preview") createThumbnail(input, target);
            else convImage(input, target);
            *finished = true;
        }));
        QVERIFY(held.waitUntilAsked());
        QVERIFY2(backgroundThreads::endWork(), "the end waited for the decode");
        held.release();
        QTRY_COMPARE_WITH_TIMEOUT(unstoppableCalls(), 0, 60000);
        QTest::qWait(200);
        QVERIFY2(!finished->load(), "the thread went on after the end let it go");
        QVERIFY(!QFileInfo::exists(target));
        backgroundThreads::resetForTests();
        takeLogCapture();
    }

    // libvips' write-behind thread hands each strip it was given before the end to the writer's
    // library in one call (libpng's deflate of hundreds of rows, which writes 8 KB at a time): the
    // end stops that write within its next few kilobytes. The end begins, and the pipeline is
    // killed as an opened picture's is, once a tenth of a picture of noise is computed; what was
    // written is read through a second link to the file, which the failed save removes.
    void theEndStopsAPngWriteUnderWay() {
        const QString path = out("stopped.png"), kept = out("kept.png");
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(kept).constData()), 0);
        const vips::VImage noise = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 80))
                                       .bandjoin({vips::VImage::gaussnoise(4000, 3000), vips::VImage::gaussnoise(4000, 3000)})
                                       .cast(VIPS_FORMAT_UCHAR);
        vips_image_set_progress(noise.get_image(), TRUE);
        struct Written {
            QByteArray kept;
            std::atomic<qint64> atTheEnd{-1};
        } written{QFile::encodeName(kept)};
        const gulong handler = g_signal_connect(noise.get_image(), "eval", G_CALLBACK(+[](VipsImage*, VipsProgress* progress, void* data) {
            auto* written = static_cast<Written*>(data);
            if (progress->percent < 10 || ending()) return;
            struct stat file {};
            ::stat(written->kept.constData(), &file);
            written->atTheEnd = file.st_size;
            beginEnding();
            vips_image_set_kill(progress->im, TRUE);
        }), &written);
        const auto cleanUp = qScopeGuard([&] {
            g_signal_handler_disconnect(noise.get_image(), handler);
            resetEndingForTests();
        });
        QVERIFY_THROWS_EXCEPTION(std::exception, vimage::save(noise, "PNG", path));
        QVERIFY(written.atTheEnd >= 0);
        const qint64 after = QFileInfo(kept).size() - written.atTheEnd;
        qInfo("%lld bytes written after the end began", after);
        QVERIFY2(after < 64 * 1024, qPrintable(QString("%1 bytes written after the end began").arg(after)));
        QVERIFY(!QFileInfo::exists(path));
        takeLogCapture();
    }

    // libimagequant counts a picture's colours, and maps a picture to a palette, in calls whose
    // progress hook it calls only now and then (never while it builds the histogram of a large
    // photograph): the end's bounded wait does not wait for such a call, and once it returns its
    // thread goes no further. The picture's rows are read from a hook of the test's, which holds the
    // call inside libimagequant until the end has been let go.
    void paletteWorkDoesNotHoldTheEnd_data() {
        QTest::addColumn<bool>("mapping");
        QTest::newRow("making a palette") << false;
        QTest::newRow("mapping to a palette") << true;
    }
    void paletteWorkDoesNotHoldTheEnd() {
        QFETCH(bool, mapping);
        struct Rows {
            std::mutex lock;
            std::condition_variable changed;
            bool inside = false;
            bool released = false;
        };
        const auto rows = std::make_shared<Rows>();
        const auto releaseRows = [rows] {
            const std::lock_guard locker(rows->lock);
            rows->released = true;
            rows->changed.notify_all();
        };
        const auto cleanUp = qScopeGuard([&] {
            releaseRows();
            resetEndingForTests();
        });
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(backgroundThreads::start(nullptr, "make a palette", [rows, mapping, finished] {
            const vimage::Quantiser quantiser(255, 4);
            const std::vector<unsigned char> grey(64 * 64 * 4, 128);
            const vimage::Quantiser::Picture plain = quantiser.picture(grey.data(), 64, 64);
            const vimage::Quantiser::Palette palette = quantiser.quantise(plain.get());
            const auto attr = std::unique_ptr<liq_attr, void (*)(liq_attr*)>(liq_attr_create(), liq_attr_destroy);
            const auto row = [](liq_color out[], int, int width, void* context) {
                auto* held = static_cast<Rows*>(context);
                std::unique_lock locker(held->lock);
                held->inside = true;
                held->changed.notify_all();
                held->changed.wait(locker, [&] { return held->released; });
                for (int x = 0; x < width; ++x) out[x] = {quint8(x), quint8(x * 3), quint8(x * 7), 255};
            };
            const vimage::Quantiser::Picture held(liq_image_create_custom(attr.get(), row, rows.get(), 64, 64, 0), liq_image_destroy);
            if (mapping) {
                std::vector<unsigned char> indices;
                vimage::Quantiser::remap(palette.get(), held.get(), 1.0f, indices);
            } else {
                quantiser.quantise(held.get());
            }
            *finished = true;
        }));
        {
            std::unique_lock locker(rows->lock);
            QVERIFY(rows->changed.wait_for(locker, std::chrono::minutes(1), [&] { return rows->inside; }));
        }
        QVERIFY2(backgroundThreads::endWork(), "the end waited for libimagequant");
        releaseRows();
        QTRY_COMPARE_WITH_TIMEOUT(unstoppableCalls(), 0, 60000);
        QTest::qWait(200);
        QVERIFY2(!finished->load(), "the thread went on after the end let it go");
        backgroundThreads::resetForTests();
        takeLogCapture();
    }

    // liborc sets the process's umask to 0066 while it opens each new code region, in the compile
    // step of a vector program. Outputs that another thread creates meanwhile still get the mode
    // the user's umask gives: one thread compiles vector programs and keeps them, so liborc keeps
    // opening new regions, while another writes outputs.
    void outputsKeepTheUmaskWhileVectorCodeCompiles() {
        QVERIFY(vimage::vectorCodeSerialised());
        const mode_t userMask = ::umask(022);
        std::atomic<bool> compiling{true};
        std::vector<OrcProgram*> programs;
        std::thread compiler([&] {
            for (int i = 0; i < 2000; ++i) {
                OrcProgram* program = orc_program_new();
                orc_program_add_destination(program, 1, "d1");
                orc_program_add_source(program, 1, "s1");
                orc_program_add_constant(program, 1, i % 251 + 1, "c1");
                orc_program_append_str(program, i % 2 ? "addusb" : "subusb", "d1", "s1", "c1");
                orc_program_compile(program);
                programs.push_back(program);
            }
            compiling = false;
        });
        int written = 0;
        QStringList wrongModes;
        while (compiling) {
            OutputFile output(dir.filePath(QString("mode%1.bin").arg(written % 50)));
            QFile file(output.temp());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            file.close();
            struct stat made {};
            if (::stat(QFile::encodeName(output.temp()).constData(), &made) != 0 || (made.st_mode & 0777) != 0644)
                wrongModes << QString::number(made.st_mode & 0777, 8);
            output.discard();
            ++written;
        }
        compiler.join();
        for (OrcProgram* program : programs) orc_program_free(program);
        ::umask(userMask);
        qInfo("%d outputs written while %zu vector programs compiled", written, programs.size());
        QVERIFY(written > 0);
        QCOMPARE(wrongModes, QStringList());
    }

    void threadsGiveTheSameBytes() {
        struct Job {
            QString input, ext;
        };
        const QList<Job> jobs{{f["jpeg"], ".png"}, {f["pngRgba"], ".webp"}, {f["heic"], ".jpg"}, {f["tiff"], ".jpg"},
                              {f["pngRgba"], ".jpg"}, {f["webp"], ".png"}};
        QStringList single, multi;
        for (int i = 0; i < jobs.size(); ++i) {
            single << dir.filePath(QString("single%1%2").arg(i).arg(jobs[i].ext));
            multi << dir.filePath(QString("multi%1%2").arg(i).arg(jobs[i].ext));
            QVERIFY(convImage(jobs[i].input, single[i]));
        }
        std::atomic<int> next{0}, failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (int i; (i = next++) < jobs.size();)
                    if (!convImage(jobs[i].input, multi[i])) ++failures;
                endImageWorkerThread();
            });
        for (auto& thread : threads) thread.join();
        QCOMPARE(failures.load(), 0);
        for (int i = 0; i < jobs.size(); ++i) QVERIFY2(readBytes(single[i]) == readBytes(multi[i]), qPrintable(multi[i]));
    }
};

QTEST_MAIN(TestImages)
#include "test_images.moc"
