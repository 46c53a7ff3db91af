// The bridge to Qt's images: ICO, ICNS and BMP read through Qt's readers, and pixels handed
// between a QImage and libvips through memory.
#include "modules/imaging/imageParts.h"

#include <QImageReader>

#include <algorithm>
#include <cstring>

using vips::VError;
using vips::VImage;

namespace vimage {

// Names are matched exactly and in capitals; iconEntries applies this test too, then rules BMP
// out.
bool readsThroughQt(const QString& format) { return format == "ICO" || format == "ICNS" || format == "BMP"; }

namespace {
QString qtFormatName(const QString& format) { return format.toLower(); }
}  // namespace

// The largest entry of a multi-image file read by Qt (ICO, ICNS), or its only image.
QImage readLargestWithQt(const QString& path, const QString& format, QSize* sizeOnly) {
    // This reader only surveys the entries; the one chosen is decoded by a second reader further
    // down.
    QImageReader reader(path, qtFormatName(format).toLatin1());
    int best = 0;
    QSize bestSize;
    // A count of 0 or less still gives one pass, so the first picture is tried anyway.
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        // A new reader already stands on entry 0, so only later ones need a jump; a failed jump
        // ends the scan with the best entry found so far.
        if (i > 0 && !reader.jumpToImage(i)) break;
        QSize size = reader.size();
        // Where the size cannot be told beforehand, the entry is decoded just to measure it.
        if (!size.isValid()) {
            const QImage image = reader.read();
            size = image.size();
        }
        // Areas are compared in 64 bits because the product of two int sides can overflow. Entries
        // of 16x16, 48x48 and 32x32 give 256, 2304 and 1024, so index 1 wins; on equal areas the
        // earlier entry stays.
        if (size.isValid() && (!bestSize.isValid() || qint64(size.width()) * size.height() >
                                                          qint64(bestSize.width()) * bestSize.height())) {
            best = i;
            bestSize = size;
        }
    }
    if (!bestSize.isValid()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    // A caller that wants only the size gets a null image back, before the pixel limit is checked.
    if (sizeOnly) {
        *sizeOnly = bestSize;
        return {};
    }
    // Must come before the read below, which allocates the full picture.
    checkPixelLimit(path, bestSize.width(), bestSize.height());
    QImageReader again(path, qtFormatName(format).toLatin1());
    if (best > 0) again.jumpToImage(best);
    const QImage image = again.read();
    if (image.isNull()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    return image;
}

VImage fromQImage(const QImage& source) {
    QImage image;
    int bands;
    // Alpha is tested first, so a grey picture with transparency becomes RGBA rather than losing
    // its alpha.
    if (source.hasAlphaChannel()) {
        image = source.convertToFormat(QImage::Format_RGBA8888);
        bands = 4;
    } else if (source.isGrayscale()) {
        image = source.convertToFormat(QImage::Format_Grayscale8);
        bands = 1;
    } else {
        image = source.convertToFormat(QImage::Format_RGB888);
        bands = 3;
    }
    const int w = image.width(), h = image.height();
    const size_t row = size_t(w) * bands;
    // Allocated with g_malloc because the image made below takes the buffer over and releases it
    // with g_free.
    auto* data = static_cast<unsigned char*>(g_malloc(row * h));
    // QImage pads each line to a multiple of 4 bytes while libvips wants packed rows: 5 RGB pixels
    // are 15 bytes in a 16-byte line. Hence a copy per row, not one block.
    for (int y = 0; y < h; ++y) std::memcpy(data + row * y, image.constScanLine(y), row);
    VImage out = VImage::new_from_memory_steal(data, row * h, w, h, bands, VIPS_FORMAT_UCHAR);
    return out.copy(VImage::option()->set("interpretation",
                                          bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

QImage toQImage(const VImage& input) {
    VImage image = input;
    QImage::Format format;
    if (layout(image) == "L") {
        format = QImage::Format_Grayscale8;
    } else if (hasAlpha(image)) {
        image = toRGBA(image);
        format = QImage::Format_RGBA8888;
    } else {
        image = toRGB(image);
        format = QImage::Format_RGB888;
    }
    size_t size = 0;
    // Runs the whole pipeline and returns packed rows that this function must free.
    void* data = image.write_to_memory(&size);
    const int w = image.width(), h = image.height(), bands = image.bands();
    QImage out(w, h, format);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), static_cast<unsigned char*>(data) + size_t(w) * bands * y, size_t(w) * bands);
    g_free(data);
    return out;
}

std::vector<VImage> iconEntries(const QString& path) {
    init();
    const QString format = detectFormat(path);
    if (!readsThroughQt(format) || format == "BMP")
        fail(QString("cannot read \"%1\" as an icon: it is no ICO or ICNS file").arg(path));
    // One entry per size: where several share one (a palette and a full-colour copy), the deepest.
    std::vector<QImage> bySize;
    QImageReader reader(path, qtFormatName(format).toLatin1());
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QSize size = reader.size();
        // Checked before the entry is decoded; one oversized entry fails the whole call, whereas
        // an undecodable one is merely skipped.
        if (size.isValid()) checkPixelLimit(path, size.width(), size.height());
        const QImage entry = reader.read();
        if (entry.isNull()) continue;
        const auto same =
            std::find_if(bySize.begin(), bySize.end(), [&](const QImage& kept) { return kept.size() == entry.size(); });
        // A 32-bit copy replaces an 8-bit one of the same size; at equal depth the first stays.
        if (same == bySize.end()) bySize.push_back(entry);
        else if (entry.depth() > same->depth()) *same = entry;
    }
    if (bySize.empty()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    // Stable, so different shapes of equal area, such as 16x64 and 32x32, keep their file order.
    std::stable_sort(bySize.begin(), bySize.end(), [](const QImage& a, const QImage& b) {
        return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
    });
    std::vector<VImage> entries;
    for (const QImage& entry : bySize) entries.push_back(toRGBA(fromQImage(entry)).copy_memory());
    return entries;
}

}  // namespace vimage
