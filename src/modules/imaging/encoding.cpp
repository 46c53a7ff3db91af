// Small images encoded in memory (previews, icon entries, animation frames), PNG chunks written and
// dropped.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/exifBlocks.h"
#include "modules/outputs/outputFile.h"

#include <QFile>
#include <QSet>

#include <algorithm>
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

bool copyFilePart(QFile& in, qint64 offset, qint64 length, FileWriter& out) {
    if (!in.seek(offset)) return false;
    for (qint64 left = length; left > 0;) {
        const QByteArray piece = in.read(std::min<qint64>(left, 1024 * 1024));
        if (piece.isEmpty() || !out.write(piece.constData(), piece.size())) return false;
        left -= piece.size();
    }
    return true;
}

QString writePngWithoutMetadata(const QString& source, const QString& path) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    int orientation = 1;
    bool dropped = false;
    const bool isPng = forEachPngChunkIn(in, [&](const PngChunkPlace& chunk) {
        dropped = dropped || !showsThePicture(chunk.type);
        if (chunk.type == "eXIf") {
            const QByteArray exif = in.read(chunk.length);
            orientation = exifOrientation(reinterpret_cast<const unsigned char*>(exif.constData()), size_t(exif.size()));
        }
        return true;
    });
    if (!isPng) return "libpng's signature is not at its start";
    FileWriter out(path);
    bool copied = true;
    if (!dropped) {
        copied = copyFilePart(in, 0, in.size(), out);  // the same bytes, what follows the end too
    } else {
        QByteArray exif;
        if (const QByteArray block = orientationOnlyExif(orientation); !block.isEmpty()) putPngChunk(exif, "eXIf", block);
        copied = copyFilePart(in, 0, 8, out);
        forEachPngChunkIn(in, [&](const PngChunkPlace& chunk) {
            if (!showsThePicture(chunk.type)) return true;
            if (!exif.isEmpty() && chunk.type == "IDAT") {  // eXIf comes before the picture's data
                copied = out.write(exif.constData(), exif.size());
                exif.clear();
            }
            copied = copied && copyFilePart(in, chunk.at, 12 + chunk.length, out);
            return copied;
        });
    }
    if (in.error() != QFileDevice::NoError)
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    if (!out.close() || !copied) {
        QFile::remove(path);
        throw WriteError(path, QString("cannot write \"%1\": %2").arg(path, writeFault(out.error(), "the copy")));
    }
    return {};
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
