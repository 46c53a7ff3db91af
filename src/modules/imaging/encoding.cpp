// Small images encoded in memory (previews, icon entries, animation frames), PNG chunks written and
// dropped.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/exifBlocks.h"

#include <QFile>
#include <QSet>

#include <cstring>
#include <functional>

#include <zlib.h>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
void putBE32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// Calls take with the type and data of every whole chunk of PNG bytes, in order up to the end chunk;
// false for bytes that are no PNG.
bool forEachPngChunk(const QByteArray& png, const std::function<void(const char* type, QByteArrayView data)>& take) {
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) return false;
    for (qsizetype pos = 8; pos + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + pos);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        const qsizetype total = 12 + qsizetype(length);
        if (pos + total > png.size()) break;
        take(png.constData() + pos + 4, QByteArrayView(png.constData() + pos + 8, qsizetype(length)));
        if (std::memcmp(png.constData() + pos + 4, "IEND", 4) == 0) break;  // what follows is no part of it
        pos += total;
    }
    return true;
}

// The chunks that make up a PNG's picture and how it looks; every other one is metadata.
bool showsThePicture(QByteArrayView type) {
    static const QSet<QByteArray> shown = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB",
                                           "iCCP", "cICP", "sBIT", "bKGD", "pHYs", "acTL", "fcTL", "fdAT"};
    return shown.contains(type.toByteArray());
}
}  // namespace

void putPngChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    putBE32(out, quint32(data.size()));
    const qsizetype typed = out.size();
    out.append(type, 4);
    out += data;
    putBE32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + typed), uInt(out.size() - typed))));
}

QByteArray dropPngChunks(const QByteArray& png, const char type[4]) {
    QByteArray out = png.left(8);
    if (!forEachPngChunk(png, [&](const char* chunk, QByteArrayView data) {
            if (std::memcmp(chunk, type, 4) != 0) putPngChunk(out, chunk, data.toByteArray());
        }))
        return png;
    return out;
}

bool forEachPngChunkIn(QFile& file, const std::function<bool(const PngChunkPlace& chunk)>& take) {
    const qint64 size = file.size();
    if (!file.seek(0) || file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8)) return false;
    for (qint64 pos = 8; pos + 12 <= size;) {
        if (!file.seek(pos)) break;
        const QByteArray head = file.read(8);
        if (head.size() < 8) break;
        const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
        const qint64 length = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | p[3];
        if (pos + 12 + length > size) break;
        const PngChunkPlace chunk{head.mid(4), pos, length};
        if (!take(chunk) || chunk.type == "IEND") break;  // what follows the end is no part of it
        pos += 12 + length;
    }
    return true;
}

QByteArray pngWithoutMetadata(const QByteArray& png) {
    int orientation = 1;
    forEachPngChunk(png, [&](const char* type, QByteArrayView data) {
        if (std::memcmp(type, "eXIf", 4) == 0)
            orientation = exifOrientation(reinterpret_cast<const unsigned char*>(data.data()), size_t(data.size()));
    });
    const QByteArray exif = orientationOnlyExif(orientation);
    QByteArray out = png.left(8);
    bool exifPut = exif.isEmpty(), dropped = false;
    const bool isPng = forEachPngChunk(png, [&](const char* type, QByteArrayView data) {
        if (!showsThePicture(QByteArrayView(type, 4))) {
            dropped = true;
            return;
        }
        if (!exifPut && std::memcmp(type, "IDAT", 4) == 0) {  // eXIf comes before the picture's data
            putPngChunk(out, "eXIf", exif);
            exifPut = true;
        }
        putPngChunk(out, type, data.toByteArray());
    });
    if (!isPng) return {};
    return dropped ? out : png;
}

QByteArray encode(const VImage& image, const QString& format, const SaveOptions& options) {
    void* buffer = nullptr;
    size_t size = 0;
    try {
        auto o = VImage::option()->set("strip", true);
        if (format != "JPEG")
            o->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)->set("compression", options.optimize ? 9 : PNG_LEVEL);
        withoutPaletteMark(image).write_to_buffer(format == "JPEG" ? ".jpg" : ".png", &buffer, &size, o);
    } catch (const VError&) {
        fail(QString("cannot encode a %1 x %2 image as %3").arg(image.width()).arg(image.height()).arg(format));
    }
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

QByteArray pngBytes(const VImage& image) { return dropPngChunks(encode(image, "PNG"), "pHYs"); }

}  // namespace vimage
