/*
 * Builds ICO and ICNS files in memory and writes each in one go at the end. Both writers take an
 * entry's picture from the given copies, or scale the first copy where none matches, and code it
 * as PNG before its header, which needs the coded length. ICO numbers are little-endian and its
 * directory points to the pictures by offset; ICNS numbers are big-endian and its entries simply
 * follow one another.
 */
#include "modules/iconFiles.h"

#include "modules/vimage.h"

#include <QFile>
#include <QMap>

#include <algorithm>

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
void putBE32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// Flushes before reporting success, since buffered bytes can still fail to reach the disk. On
// failure the path is removed, so no half-written icon stays behind.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        throw ImageError(QString("cannot write \"%1\": %2").arg(path, file.errorString()));
    }
    file.close();
}

// The pointer leads into copies and holds only while that list is unchanged.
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
        if (size.width() < 1 || size.height() < 1 || size.width() > 256 || size.height() > 256) continue;
        // Never enlarges: a 100 x 100 source drops 128 and 256.
        if (size.width() > first.width() || size.height() > first.height()) continue;
        if (!wanted.contains(size)) wanted << size;
    }
    // Orders by area; sizes of equal area, such as 16 x 64 and 32 x 32, keep the caller's order.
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
        // The real size, not the wanted one: a 200 x 100 source shrunk into 64 x 64 gives 64 x 32.
        entrySizes << QSize(entry.width(), entry.height());
    }
    QByteArray out;
    putLE16(out, 0);
    putLE16(out, 1);
    putLE16(out, quint32(entries.size()));
    // Pictures start after the 6-byte header and 16 bytes per entry: with three entries the first
    // lies at 54.
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        // One byte cannot hold 256, so the format writes it as 0.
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
    // Same order as the directory, or the offsets would point to the wrong pictures.
    for (const QByteArray& entry : entries) out += entry;
    writeFile(path, out);
}

void writeIcns(const QString& path, const QList<VImage>& copies) {
    if (copies.isEmpty()) throw ImageError(QString("no image to write to \"%1\"").arg(path));
    static const struct { const char* type; int side; } ENTRIES[] = {
        {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
        {"ic11", 32},  {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
    const VImage& first = copies.front();
    QByteArray body;
    // Sides 256 and 512 occur twice in the table, so eight entries need six codings.
    QMap<int, QByteArray> bySide;  // entries of equal side hold the same image
    for (const auto& entry : ENTRIES) {
        if (!bySide.contains(entry.side)) {
            const VImage* exact = nullptr;
            for (qsizetype i = 1; i < copies.size() && !exact; ++i)
                if (copies[i].width() == entry.side) exact = &copies[i];
            // The source counts only when square: one of 256 x 128 is scaled to 256 x 256 instead.
            if (!exact && first.width() == entry.side && first.height() == entry.side) exact = &first;
            const VImage image = exact ? *exact : resizeExact(first, entry.side, entry.side, VIPS_KERNEL_CUBIC);
            bySide.insert(entry.side, pngBytes(toRGBA(image)));
        }
        const QByteArray& png = bySide[entry.side];
        body += QByteArray(entry.type, 4);
        // The length includes the type and itself: a 1000-byte PNG gives 1008.
        putBE32(body, quint32(png.size() + 8));
        body += png;
    }
    QByteArray out("icns");
    putBE32(out, quint32(body.size() + 8));
    out += body;
    writeFile(path, out);
}

}  // namespace vimage
