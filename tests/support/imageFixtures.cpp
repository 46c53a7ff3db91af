/*
 * Builds a folder of image files, whole and deliberately damaged, and reads images back through
 * other decoders or from their raw bytes. The make function starts the image library, draws test
 * cards with libvips, saves them in many formats and derives further files from ones it wrote
 * earlier, so the order of its steps matters. A fixture's path is built and registered in
 * Files.names in one call, and a last pass stops the program when a registered file is absent or
 * empty. The readers at the end share no state and work on any path.
 */
#include <vips/vips8>

#include "support/imageFixtures.h"

#include "modules/images.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QtTest>

using vips::VImage;

namespace imageFixtures {

namespace {
// A colourful test card: red, green and blue ramps.
VImage card(int w, int h) {
    // xyz gives a two-band image of coordinates: band 0 holds each pixel's column, band 1 its row.
    VImage xy = VImage::xyz(w, h);
    VImage x = xy[0], y = xy[1];
    // std::max keeps a card one pixel wide or high from dividing by zero. At w = 1000 the last
    // column is 999 * 255 / 999 = 255; the blue ramp reaches only 127, in the bottom right corner.
    // The sRGB tag is set by hand because the bands come from a coordinate image.
    return (x * 255 / std::max(1, w - 1))
        .bandjoin(y * 255 / std::max(1, h - 1))
        .bandjoin((x + y) * 127 / std::max(1, w + h - 2))
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

VImage withAlpha(const VImage& rgb) {
    // A transparent left third whose stored colour is pure red, opaque elsewhere.
    VImage x = VImage::xyz(rgb.width(), rgb.height())[0];
    // Integer division: a width of 300 makes columns 0 to 99 the transparent part.
    VImage left = x < rgb.width() / 3;
    // The constant has three values, one per band, so rgb must be a three-band image.
    VImage colour = left.ifthenelse(std::vector<double>{255, 0, 0}, rgb);
    // The cast keeps the alpha at 8 bits, so joining it does not widen the colour bands.
    VImage alpha = left.ifthenelse(0, 255).cast(VIPS_FORMAT_UCHAR);
    return colour.bandjoin(alpha).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Stacks the pictures in one column, the way libvips holds an animation: three frames of 90 x 60
// become one image of 90 x 180 with a page height of 60, which tells the savers where to split it.
// The list must not be empty and its pictures must share one size. The copy gives the joined image
// a header of its own before fields are set; each frame lasts 100 ms and loop 0 repeats without
// end.
VImage frames(const QList<VImage>& list) {
    std::vector<VImage> all(list.begin(), list.end());
    VImage joined = VImage::arrayjoin(all, VImage::option()->set("across", 1)).copy();
    joined.set("page-height", list.front().height());
    joined.set("delay", std::vector<int>(list.size(), 100));
    joined.set("loop", 0);
    return joined;
}

// The pointer leads into one buffer per thread and holds only until the next call on that thread,
// so pass it straight to the call that needs it and never keep it.
const char* local(const QString& p) {
    static thread_local QByteArray bytes;
    bytes = QFile::encodeName(p);
    return bytes.constData();
}

// A short write counts as a failure, and qFatal ends the program, so no test runs on half a
// fixture.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
}

// The position of the first marker 0xFF type at or after from, -1 when there is none.
qsizetype marker(const QByteArray& jpeg, quint8 type, qsizetype from = 2) {
    // The result is the index of the 0xFF byte itself. The default start of 2 steps over the
    // start-of-image marker.
    return jpeg.indexOf(QByteArray("\xFF", 1) + char(type), from);
}
}  // namespace

Files make(const QString& dir) {
    initImageLibrary();
    Files f;
    f.dir = dir;
    // Registers the file as a side effect of building its path, so f[key] gives the right path
    // only after this has run for that key.
    auto name = [&](const QString& key, const QString& file) {
        f.names.insert(key, file);
        return dir + "/" + file;
    };
    // A new option set for every call, because the libvips call that receives one also deletes it;
    // a shared object would be freed twice.
    const auto strip = [] { return VImage::option()->set("strip", true); };

    card(1000, 500).jpegsave(local(name("jpeg", "card.jpg")), strip());
    // Band 0 alone is the red ramp, retagged as grey so that the JPEG gets a single component.
    card(120, 80)[0].copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
        .jpegsave(local(name("jpegGrey", "grey.jpg")), strip());
    // The fourth band is a constant 40 for black ink. The addition yields floating-point samples,
    // hence the second cast.
    card(100, 100).bandjoin(VImage::black(100, 100).cast(VIPS_FORMAT_UCHAR) + 40)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK))
        .jpegsave(local(name("jpegCmyk", "cmyk.jpg")), strip());
    {
        // Stored 60 x 40, left half red; orientation 6 shows it turned clockwise: 40 x 60, top red.
        VImage x = VImage::xyz(60, 40)[0];
        VImage img = (x < 30).ifthenelse(std::vector<double>{255, 0, 0}, std::vector<double>{0, 0, 255})
                         .cast(VIPS_FORMAT_UCHAR)
                         .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                         .copy();
        img.set("orientation", 6);
        // Strip is left out on purpose of the orientation: it would remove the tag set just above.
        img.jpegsave(local(name("jpegRotated", "rotated.jpg")), VImage::option()->set("Q", 95));
    }
    {
        // Needs the "jpeg" fixture to be written already. Its first half keeps the headers but
        // loses the lower rows and the end marker.
        QFile in(f["jpeg"]);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        QFile out(name("jpegTruncated", "truncated.jpg"));
        out.open(QIODevice::WriteOnly);
        out.write(bytes.left(bytes.size() / 2));
    }
    {
        // Damage that leaves the end marker in place: a frame header that claims 14000 x 14000 over
        // 64 x 48 pixels of data, and a restart marker lost from the middle of the data.
        const QString small = dir + "/small.jpg";
        card(64, 48).jpegsave(local(small), strip());
        QByteArray hollow = readBytes(small);
        const qsizetype frame = marker(hollow, 0xC0);
        // After the marker come a two-byte length and one byte of precision, so height starts at
        // +5 and width at +7, both high byte first: 14000 is 0x36B0, stored as 0x36, 0xB0.
        for (const qsizetype at : {frame + 5, frame + 7}) {  // height, then width
            hollow[at] = char(14000 >> 8);
            hollow[at + 1] = char(14000 & 0xFF);
        }
        writeFile(name("jpegHollow", "hollow.jpg"), hollow);
        const QString restarts = dir + "/restarts.jpg";
        // An interval of 1 puts a restart marker after every coded block group, numbered 0xD0 to
        // 0xD7 in turn.
        card(64, 48).jpegsave(local(restarts), strip()->set("restart_interval", 1));
        QByteArray lost = readBytes(restarts);
        // The search starts at the scan header (0xDA), so table bytes before it cannot match.
        // Counting from 0xD0, 0xD4 is the fifth marker; only its two bytes go and the data around
        // it stays.
        const qsizetype fifth = marker(lost, 0xD4, marker(lost, 0xDA));
        writeFile(name("jpegLostRestart", "lost-restart.jpg"), lost.remove(fifth, 2));
        // Harmless: two stray bytes before the frame header, which libjpeg passes over with a warning.
        QByteArray stray = readBytes(small);
        writeFile(name("jpegStrayBytes", "stray-bytes.jpg"), stray.insert(marker(stray, 0xC0), "\x11\x22", 2));
    }
    // Like strip, this makes a new option set for each call.
    const auto png = [] { return VImage::option()->set("strip", true)->set("compression", 1); };
    card(300, 200).pngsave(local(name("png", "rgb.png")), png());
    withAlpha(card(300, 200)).pngsave(local(name("pngRgba", "rgba.png")), png());
    card(300, 200)[1].copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
        .pngsave(local(name("pngGrey", "grey.png")), png());
    // Grey comes from the green band and alpha from band 3. The transparent third stores red,
    // whose green part is 0, so its hidden grey is 0.
    withAlpha(card(300, 200)).extract_band(1).bandjoin(withAlpha(card(300, 200))[3])
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
        .pngsave(local(name("pngGreyAlpha", "greyalpha.png")), png());
    card(64, 64).pngsave(local(name("pngPalette", "palette.png")), png()->set("palette", true)->set("Q", 40));
    card(80, 60).colourspace(VIPS_INTERPRETATION_RGB16)
        .pngsave(local(name("png16", "deep.png")), png()->set("bitdepth", 16));
    {
        VImage flat = (VImage::black(50, 50) + std::vector<double>{200, 50, 50})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                          .copy();
        // The same colour gets new numbers in the P3 space. The input profile is named because
        // flat carries none.
        VImage p3 = flat.icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
        // The profile must stay in the file: without it the P3 numbers would be read as sRGB and
        // show another colour.
        p3.pngsave(local(name("pngP3", "p3.png")), VImage::option()->set("strip", false));
    }
    card(4000, 3000).webpsave(local(name("webp", "large.webp")), strip()->set("Q", 50));
    withAlpha(card(200, 100)).webpsave(local(name("webpRgba", "rgba.webp")), strip()->set("lossless", true));
    card(64, 64).pngsave(local(name("webpPaletteSrc", "webpPaletteSrc.png")), png()->set("palette", true));
    // Reading the palette PNG back gives a card of at most 256 colours, which the lossless WebP
    // then keeps.
    VImage::new_from_file(local(f["webpPaletteSrc"]))
        .webpsave(local(name("webpPalette", "palette.webp")), strip()->set("lossless", true));
    // The frames differ from one another (plain, inverted, mirrored), so a lost or swapped frame
    // can be seen.
    frames({card(90, 60), card(90, 60).invert(), card(90, 60).flip(VIPS_DIRECTION_HORIZONTAL)})
        .webpsave(local(name("webpAnimated", "animated.webp")), VImage::option()->set("lossless", true));
    frames({card(90, 60), card(90, 60).invert(), card(90, 60).flip(VIPS_DIRECTION_HORIZONTAL)})
        .gifsave(local(name("gif", "animated.gif")));
    frames({card(70, 50), card(70, 50).invert()}).tiffsave(local(name("tiff", "pages.tif")), strip());
    // The unknown-codec fixture below looks for "hvc1" in this file, so the compression has to
    // stay HEVC.
    card(64, 48).heifsave(local(name("heic", "photo.heic")), strip()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
    QImage bmp(100, 60, QImage::Format_RGB32);
    bmp.fill(QColor(0, 128, 0));
    bmp.save(name("bmp", "green.bmp"), "BMP");
    {
        // ICO with 16, 32 and 48 entries through ImageMagick; ICNS through Qt's writer.
        const QString source = dir + "/iconSource.png";
        card(48, 48).pngsave(local(source));
        QProcess::execute("/usr/bin/convert-im6.q16",
                          {source, "-define", "icon:auto-resize=16,32,48", name("ico", "multi.ico")});
        QImage icon(128, 128, QImage::Format_ARGB32);
        icon.fill(QColor(10, 20, 200, 255));
        QImageWriter writer(name("icns", "app.icns"), "icns");
        writer.write(icon);
    }
    {
        QFile svg(name("svg", "drawing.svg"));
        svg.open(QIODevice::WriteOnly);
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"90\">"
                  "<rect width=\"120\" height=\"90\" fill=\"red\"/></svg>");
    }
    // The bytes stay PNG under a .jpg name. QFile::copy does not replace a file that already
    // exists.
    QFile::copy(f["png"], name("pngNamedJpg", "really-png.jpg"));
    // Cut short inside the pixel data.
    card(120, 80).gifsave(local(name("gifStill", "still.gif")));
    // Keeps two thirds of each file: 900 bytes would become 600. The keys gain "Cut", the file
    // names "cut-", as in "pngCut" and cut-rgb.png.
    for (const QString& key : {"png", "gifStill", "webpRgba"}) {
        const QByteArray whole = readBytes(f[key]);
        writeFile(name(key + "Cut", "cut-" + f.names.value(key)), whole.left(whole.size() * 2 / 3));
    }
    // Palette PNGs of every depth, one with transparency over a full palette of 256 colours.
    withAlpha(card(300, 200)).pngsave(local(name("pngPaletteAlpha", "palette-alpha.png")), png()->set("palette", true));
    card(90, 60).pngsave(local(name("pngPalette4", "palette4.png")), png()->set("palette", true)->set("bitdepth", 4));
    card(90, 60).pngsave(local(name("pngPalette1", "palette1.png")), png()->set("palette", true)->set("bitdepth", 1));
    withAlpha(card(90, 60)).pngsave(local(name("pngPaletteInterlaced", "palette-interlaced.png")),
                                    png()->set("palette", true)->set("interlace", true));
    {
        // GIFs of n colours, whose palettes ImageMagick sizes to the next power of two: 3 bits for 8.
        for (const int colours : {8, 16, 32, 64}) {
            const QString source = dir + QString("/colours%1.png").arg(colours);
            // Each level is four columns wide, as the cast drops the fraction: column 7 gives
            // 1.75, so level 1. The red step is at least 4, so no two levels share a colour. With
            // 8 colours, level 5 is red 5 * 36 = 180, green 240 and blue 485 % 256 = 229.
            VImage level = (VImage::xyz(colours * 4, 24)[0] / 4).cast(VIPS_FORMAT_UCHAR);
            (level * (255 / (colours - 1))).bandjoin(255 - level * 3).bandjoin(level * 97 % 256)
                .cast(VIPS_FORMAT_UCHAR)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .pngsave(local(source));
            QProcess::execute("/usr/bin/convert-im6.q16",
                              {source, name(QString("gifColours%1").arg(colours), QString("colours%1.gif").arg(colours))});
        }
    }
    {
        // Damage inside the PNG data: the file cut within its header, and bytes of the compressed
        // rows overwritten (checksums left as they were).
        const QByteArray whole = readBytes(f["png"]);
        // Twenty bytes hold the signature (8), the IHDR length and type (8) and the width (4); the
        // height is already gone.
        writeFile(name("pngHeaderCut", "cut-header.png"), whole.left(20));
        QByteArray damaged = whole;
        // The first byte of the first IDAT chunk's data, just past its four-letter type.
        const qsizetype rows = damaged.indexOf("IDAT") + 4;
        for (qsizetype at = rows + 200; at < rows + 232; ++at) damaged[at] = char(~damaged[at]);
        writeFile(name("pngDamaged", "damaged.png"), damaged);
        // The rows whole, the checksum of the chunk that holds them wrong.
        QByteArray checksum = whole;
        // The chunk's length is the big-endian number in the four bytes before its type, so it
        // starts at rows - 8. Bytes 0, 0, 1, 0 mean 256, and the checksum then starts at rows +
        // 256.
        const qsizetype length = qsizetype(quint8(whole[rows - 8])) << 24 | qsizetype(quint8(whole[rows - 7])) << 16 |
                                 qsizetype(quint8(whole[rows - 6])) << 8 | qsizetype(quint8(whole[rows - 5]));
        checksum[rows + length] = char(~checksum[rows + length]);
        writeFile(name("pngChecksum", "checksum.png"), checksum);
    }
    {
        // A TIFF whose one directory follows its pixels, cut short before it.
        card(64, 48).tiffsave(local(name("tiffWhole", "whole.tif")), strip());
        const QByteArray whole = readBytes(f["tiffWhole"]);
        // Bytes 4 to 7 of a little-endian TIFF give the offset of its first directory, low byte
        // first: 08 0C 00 00 is 3080.
        const quint32 directory = quint8(whole[4]) | quint8(whole[5]) << 8 | quint8(whole[6]) << 16 | quint32(quint8(whole[7])) << 24;
        // An offset right behind the header would mean that the pixels come later, and the cut
        // below would remove them too.
        if (directory < 16 || directory >= quint32(whole.size())) qFatal("the TIFF's directory is not after its pixels");
        writeFile(name("tiffCut", "cut.tif"), whole.left(directory));
        // A whole HEIF whose first tile is of a kind libheif does not decode.
        QByteArray heif = readBytes(f["heic"]);
        // Both names are four bytes long, so no size or offset stored in the file has to change.
        heif.replace(heif.indexOf("hvc1"), 4, "unci");
        writeFile(name("heifUnknownCodec", "unknown-codec.heic"), heif);
    }
    card(600, 400).pngsave(local(name("big", "big.png")), png());
    card(600, 800).pngsave(local(name("portrait", "portrait.png")), png());
    // Also catches writers whose results are not checked above, such as the ImageMagick runs.
    // Helper files made without name, such as small.jpg, are not looked at.
    for (const QString& key : f.names.keys())
        if (!QFileInfo(f[key]).isFile() || QFileInfo(f[key]).size() == 0) qFatal("fixture %s missing", qPrintable(key));
    return f;
}

QString identify(const QString& path, const QString& format, int frame) {
    QProcess p;
    // Frames count from 0, so frame 2 asks for "path[2]", the third. With -1 the plain path is
    // passed, and identify prints the format once for each frame.
    p.start("/usr/bin/identify", {"-format", format, frame >= 0 ? QString("%1[%2]").arg(path).arg(frame) : path});
    p.waitForFinished(-1);  // however long a loaded machine takes
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The script pastes frame i at row i * height, so the third frame of a 90 x 60 animation starts at
// row 120. A Python that cannot start is also reported, though with no error text after the path.
QString framesByPillow(const QString& path, const QString& stripPath) {
    QProcess p;
    p.start("/usr/bin/python3", {"-c",
                                 "import sys\n"
                                 "from PIL import Image, ImageSequence\n"
                                 "frames = [f.convert('RGBA') for f in ImageSequence.Iterator(Image.open(sys.argv[1]))]\n"
                                 "strip = Image.new('RGBA', (frames[0].width, frames[0].height * len(frames)))\n"
                                 "for i, f in enumerate(frames): strip.paste(f, (0, i * f.height))\n"
                                 "strip.save(sys.argv[2])\n",
                                 path, stripPath});
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return "Pillow cannot read \"" + path + "\": " + QString::fromUtf8(p.readAllStandardError());
    return QString();
}

// The format comes from the content, so a PNG named .jpg is still read as PNG. A file that cannot
// be decoded gives a null image.
QImage readQt(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// A file that cannot be opened gives an empty array, which makes the PNG readers below answer -1,
// false or empty.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

int pngColorType(const QString& path) {
    const QByteArray b = readBytes(path);
    if (!b.startsWith("\x89PNG") || b.size() < 26) return -1;
    // IHDR data starts at byte 16, after the signature, length and type; width and height take
    // eight bytes, the bit depth is byte 24 and the colour type byte 25.
    return quint8(b[25]);
}

int pngBitDepth(const QString& path) {
    const QByteArray b = readBytes(path);
    if (!b.startsWith("\x89PNG") || b.size() < 26) return -1;
    return quint8(b[24]);
}

// Searches the whole file for the letters, compressed data included; pngChunk looks only at real
// chunk types.
bool pngHasChunk(const QString& path, const char* type) { return readBytes(path).contains(type); }

QByteArray pngChunk(const QString& path, const char* type) {
    const QByteArray png = readBytes(path);
    const auto length = [&](qsizetype at) {
        return qsizetype(quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                         quint32(quint8(png[at + 2])) << 8 | quint8(png[at + 3]));
    };
    // Each chunk adds 12 bytes to its data: length, type and checksum. From 8, an IHDR of 13 bytes
    // leads to 8 + 12 + 13 = 33. The bound keeps the length and type bytes inside the file.
    for (qsizetype at = 8; at + 12 <= png.size(); at += 12 + length(at))
        if (png.mid(at + 4, 4) == type) return png.mid(at + 8, length(at));
    return {};
}

int jpegComponents(const QString& path) {
    const QByteArray b = readBytes(path);
    for (qsizetype i = 2; i + 9 < b.size(); ++i) {
        if (quint8(b[i]) != 0xFF) continue;
        const quint8 marker = quint8(b[i + 1]);
        // 0xC0 to 0xC2 are the baseline, extended and progressive frame headers. The component
        // count follows marker, length, precision, height and width: 2 + 2 + 1 + 2 + 2 = 9 bytes
        // in.
        if (marker >= 0xC0 && marker <= 0xC2) return quint8(b[i + 9]);
    }
    return -1;
}

// Decodes the whole file on every call. A position outside the image, or an unreadable file, gives
// an invalid colour.
QColor pixelAt(const QString& path, int x, int y) { return readQt(path).pixelColor(x, y); }

}  // namespace imageFixtures
