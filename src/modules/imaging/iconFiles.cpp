// ICO and ICNS files written (iconFiles.h).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/iconFiles.h"
#include "modules/codecs/pngFile.h"

#include <QMap>

#include <algorithm>

using vips::VImage;

namespace vimage {

namespace {
// Low byte first, as ICO stores its numbers: 0x0120 goes out as 20 01. Bits above the lowest
// sixteen are dropped.
void putLE16(QByteArray& out, quint32 v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void putLE32(QByteArray& out, quint32 v) {
    putLE16(out, v & 0xFFFF);
    putLE16(out, v >> 16);
}

// The first match wins, and null means no copy has both sides. The pointer leads into the caller's
// list, so it holds only while that list lives unchanged.
const VImage* copyOfSize(const QList<VImage>& copies, int width, int height) {
    for (const VImage& copy : copies)
        if (copy.width() == width && copy.height() == height) return &copy;
    return nullptr;
}
}  // namespace

// Smallest first: saveIcon takes the front entry as the least size an image must reach.
QList<QSize> defaultIcoSizes() { return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}; }

void writeIco(const QString& path, const QList<VImage>& copies, const QList<QSize>& sizes) {
    if (copies.isEmpty()) throw ImageError(QString("no image to write to \"%1\"").arg(path));
    const VImage& first = copies.front();
    QList<QSize> wanted;
    for (const QSize& size : sizes) {
        if (size.width() < 1 || size.height() < 1 || size.width() > ICO_LARGEST_SIDE || size.height() > ICO_LARGEST_SIDE)
            continue;
        const bool own = copyOfSize(copies, size.width(), size.height()) != nullptr;
        // Without a copy of its own a size must fit inside the first copy on both sides, so
        // nothing is enlarged: a 40 x 100 source drops 48 x 48 for its width.
        if (!own && (size.width() > first.width() || size.height() > first.height())) continue;
        if (!wanted.contains(size)) wanted << size;
    }
    // Ordered by area; sizes of equal area, such as 16 x 64 and 32 x 32, stay in the caller's
    // order.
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
        // The size really made, not the one asked for: a 100 x 50 source shrunk for 48 x 48 gives
        // 48 x 24, and the directory must say so.
        entrySizes << QSize(entry.width(), entry.height());
    }
    QByteArray out;
    putLE16(out, 0);
    putLE16(out, 1);
    putLE16(out, quint32(entries.size()));
    // Image data starts after the 6-byte header and 16 bytes per directory entry: with seven
    // entries at 6 + 112 = 118.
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
        // Each offset assumes the images follow in directory order without gaps, as the loop below
        // appends them.
        offset += quint32(entries[i].size());
    }
    for (const QByteArray& entry : entries) out += entry;
    writeBytes(path, out);
}

void writeIcns(const QString& path, const QList<VImage>& copies) {
    if (copies.isEmpty()) throw ImageError(QString("no image to write to \"%1\"").arg(path));
    // Sides 256 and 512 occur twice, so the eight entries need only six images.
    static const struct { const char* type; int side; } ENTRIES[] = {
        {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
        {"ic11", 32},  {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
    const VImage& first = copies.front();
    QByteArray body;
    QMap<int, QByteArray> bySide;  // entries of equal side hold the same image
    for (const auto& entry : ENTRIES) {
        if (!bySide.contains(entry.side)) {
            const VImage* exact = nullptr;
            // Starts at 1 because the first copy is the source: it is used unscaled only when both
            // its sides match, tested after this loop.
            for (qsizetype i = 1; i < copies.size() && !exact; ++i)
                if (copies[i].width() == entry.side) exact = &copies[i];
            if (!exact && first.width() == entry.side && first.height() == entry.side) exact = &first;
            const VImage image = exact ? *exact : resizeExact(first, entry.side, entry.side, VIPS_KERNEL_CUBIC);
            bySide.insert(entry.side, pngBytes(toRGBA(image)));
        }
        const QByteArray& png = bySide[entry.side];
        body += QByteArray(entry.type, 4);
        // The length counts the entry's own 8 bytes of type and length: a PNG of 1000 bytes is
        // entered as 1008.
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
            // An image under 16 pixels on either side would have every default size dropped by
            // writeIco, so its own size is asked for: 100 x 10 becomes one entry of 100 x 10.
            if (source.width() < sizes.front().width() || source.height() < sizes.front().height())
                sizes = {QSize(source.width(), source.height())};
            writeIco(path, {source}, sizes);
        } else if (format == "ICNS") writeIcns(path, {source});
        else throw ImageError(QString("no icon writer for the format \"%1\" of \"%2\"").arg(format, path));
    });
}

// Each size is taken from a picture, so writeIco finds an exact copy and scales nothing; pictures
// of equal size share one entry, the first one's.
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

}  // namespace vimage
