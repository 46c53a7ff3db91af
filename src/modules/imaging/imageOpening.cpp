// Opening an image file: its format by content, its header, its frames or pictures opened with
// orientation and colour profile settled.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/pngFile.h"
#include "modules/codecs/tiffFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
QString unknownFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return QString("no such file: \"%1\"").arg(path);
    // libvips' test of the content opens a TIFF's first directory: one that is missing or cut off
    // makes the file no TIFF to it, and libtiff says why.
    if (hasTiffSignature(path)) {
        const QString fault = tiffDataFault(path, ALL_PAGES);
        if (!fault.isEmpty()) return QString("cannot decode \"%1\" as TIFF: %2").arg(path, fault);
    }
    return QString("cannot identify image file \"%1\"").arg(path);
}

// The formats Qt reads, by their magic bytes; "" for the others.
QString qtFormatOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(12);
    if (head.startsWith(QByteArray("\0\0\1\0", 4))) return "ICO";
    if (head.startsWith("icns")) return "ICNS";
    if (head.startsWith("BM")) return "BMP";
    return {};
}

QString formatOfLoader(const QByteArray& name) {
    if (name.startsWith("VipsForeignLoadJpeg") || name.startsWith("jpegload")) return "JPEG";
    if (name.startsWith("VipsForeignLoadPng") || name.startsWith("pngload")) return "PNG";
    if (name.startsWith("VipsForeignLoadWebp") || name.startsWith("webpload")) return "WEBP";
    if (name.startsWith("VipsForeignLoadNsgif") || name.startsWith("gifload")) return "GIF";
    if (name.startsWith("VipsForeignLoadTiff") || name.startsWith("tiffload")) return "TIFF";
    if (name.startsWith("VipsForeignLoadHeif") || name.startsWith("heifload")) return "HEIF";
    // Found by the blocked file loader's test of the content (plain or gzipped): only drawSvg's
    // drawer reads it.
    if (name.startsWith("VipsForeignLoadSvg") || name.startsWith("svgload")) return "SVG";
    return {};
}
}  // namespace

QString detectFormat(const QString& path) {
    const QString qt = qtFormatOf(path);
    if (!qt.isEmpty()) return qt;
    const char* loader = vips_foreign_find_load(local(path).constData());
    if (!loader) {
        vips_error_clear();
        return {};
    }
    const QString format = formatOfLoader(loader);
    // Before libvips reads it: a chunk that runs past the file's end would take it minutes.
    if (format == "PNG") requirePngChunksWithinFile(path);
    return format;
}

Header header(const QString& path) {
    init();
    Header result;
    result.format = qtFormatOf(path);
    if (!result.format.isEmpty()) {
        readLargestWithQt(path, result.format, &result.size);
        return result;
    }
    const QString detected = detectFormat(path);
    if (detected == "SVG") {
        result.format = "SVG";
        result.size = svgSize(path);  // nothing is drawn
        return result;
    }
    VImage image;
    try {
        image = VImage::new_from_file(local(path).constData());
    } catch (const VError&) {
        vips_error_clear();
        if (!detected.isEmpty()) requireWholeData(path);  // damage says what it is
        fail(unknownFile(path));
    }
    const char* loader = nullptr;
    if (vips_image_get_string(image.get_image(), "vips-loader", &loader) == 0 && loader)
        result.format = formatOfLoader(loader);
    vips_error_clear();
    if (result.format.isEmpty()) fail(unknownFile(path));
    int orientation = 1;
    if (image.get_typeof(VIPS_META_ORIENTATION)) orientation = image.get_int(VIPS_META_ORIENTATION);
    result.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    result.size = orientation >= 5 && orientation <= 8 ? QSize(image.height(), image.width())
                                                       : QSize(image.width(), image.height());
    result.cmyk = isCMYK(image);
    result.profile = image.get_typeof(VIPS_META_ICC_NAME) != 0;
    return result;
}

Image openOrDraw(const QString& path) {
    if (detectFormat(path) != "SVG") return open(path);
    Image result;
    result.path = path;
    result.format = "SVG";
    result.pixels = drawSvg(path);
    return result;
}

Image open(const QString& path, int page) {
    init();
    const QString format = detectFormat(path);
    if (format.isEmpty()) fail(unknownFile(path));
    if (format == "SVG") fail(QString("cannot open \"%1\" as an image: it is an SVG drawing").arg(path));
    if (readsThroughQt(format)) {
        Image result;
        result.path = path;
        result.format = format;
        result.pixels = fromQImage(readLargestWithQt(path, format, nullptr));
        return result;
    }
    return loadThroughLibrary(path, format, page);
}

namespace {
// True when every top-level picture of the HEIF is of one size, as libvips keeps pages together
// (only headers are read).
bool picturesShareOneSize(const QString& path, int pictures) {
    try {
        const auto size = [&](int page) {
            const VImage picture = VImage::new_from_file(local(path).constData(), VImage::option()->set("page", page));
            return QSize(picture.width(), picture.height());
        };
        const QSize first = size(0);
        for (int page = 1; page < pictures; ++page)
            if (size(page) != first) return false;
        return true;
    } catch (const VError&) {
        vips_error_clear();
        return false;  // the one-picture open says what is wrong
    }
}

// The top-level pictures of a HEIF as its header gives them, 1 when it does not (the open of its
// first picture says what is wrong).
int heifPictureCount(const QString& path) {
    try {
        const VImage first = VImage::new_from_file(local(path).constData());
        return first.get_typeof(VIPS_META_N_PAGES) ? std::max(1, first.get_int(VIPS_META_N_PAGES)) : 1;
    } catch (const VError&) {
        vips_error_clear();
        return 1;
    }
}
}  // namespace

Image openAllPages(const QString& path) {
    init();
    const QString format = detectFormat(path);
    if (format == "GIF" || format == "WEBP") return loadThroughLibrary(path, format, ALL_PAGES);
    if (format == "HEIF") {
        // Read from the headers: an opened picture is decoded at once (decodeUpFront).
        const int pictures = heifPictureCount(path);
        if (pictures > 1 && picturesShareOneSize(path, pictures)) return loadThroughLibrary(path, format, ALL_PAGES);
        return open(path);
    }
    return openOrDraw(path);
}

std::vector<VImage> heifPictures(const Image& image) {
    std::vector<VImage> pictures{firstFrame(image.pixels)};
    for (int page = 1; page < image.pages; ++page) pictures.push_back(open(image.path, page).pixels);
    return pictures;
}

bool coloursAreSrgb(const QString& path) {
    init();
    try {
        const VImage image = VImage::new_from_file(local(path).constData());
        if (!image.get_typeof(VIPS_META_ICC_NAME)) return true;
        if (image.bands() != 3 || image.interpretation() != VIPS_INTERPRETATION_sRGB) return false;
        // Every mix of four levels per channel through the profile must come back within rounding.
        std::vector<unsigned char> levels;
        for (int r = 0; r < 256; r += 85)
            for (int g = 0; g < 256; g += 85)
                for (int b = 0; b < 256; b += 85) levels.insert(levels.end(), {uchar(r), uchar(g), uchar(b)});
        VImage probe = VImage::new_from_memory(levels.data(), levels.size(), int(levels.size() / 3), 1, 3,
                                                    VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        size_t length = 0;
        const void* profile = image.get_blob(VIPS_META_ICC_NAME, &length);
        vips_image_set_blob_copy(probe.get_image(), VIPS_META_ICC_NAME, profile, length);
        const VImage mapped = probe.icc_transform("srgb", VImage::option()
                                                              ->set("embedded", true)
                                                              ->set("intent", VIPS_INTENT_RELATIVE)
                                                              ->set("depth", 8));
        return (mapped.cast(VIPS_FORMAT_INT) - probe.cast(VIPS_FORMAT_INT)).abs().max() <= 2;
    } catch (const VError&) {
        vips_error_clear();
        return false;  // an unreadable profile: the pixels go through the converting path
    }
}

}  // namespace vimage
