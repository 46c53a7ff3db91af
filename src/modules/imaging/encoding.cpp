// Small images encoded in memory (previews, icon entries, animation frames), a PNG's metadata
// chunks left out of its copy.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/exifBlocks.h"
#include "modules/codecs/pngFile.h"
#include "modules/outputs/outputFile.h"

#include <QFile>
#include <QSet>

#include <algorithm>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// The chunks that make up a PNG's picture and how it looks; every other one is metadata.
bool showsThePicture(QByteArrayView type) {
    // "eXIf" is not in the set, so a file that holds one is copied chunk by chunk, even when its
    // orientation is 1.
    static const QSet<QByteArray> shown = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM", "sRGB",
                                           "iCCP", "cICP", "sBIT", "bKGD", "pHYs", "acTL", "fcTL", "fdAT"};
    return shown.contains(type.toByteArray());
}
}  // namespace

bool copyFilePart(QFile& in, qint64 offset, qint64 length, FileWriter& out) {
    if (!in.seek(offset)) return false;
    // A length of 0 reads nothing and succeeds; 2.5 MB goes over in pieces of 1, 1 and 0.5 MB.
    for (qint64 left = length; left > 0;) {
        const QByteArray piece = in.read(std::min<qint64>(left, 1024 * 1024));
        // An empty read means the file ended or failed before length bytes came; without this
        // check left would stop shrinking and the loop would not end.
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
    // The first pass only gathers what the copy needs to know, so a file that is no PNG is refused
    // before there is a writer for path.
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
        // The 8 bytes of the signature belong to no chunk, so the walk over the chunks below does
        // not copy them.
        copied = copyFilePart(in, 0, 8, out);
        forEachPngChunkIn(in, [&](const PngChunkPlace& chunk) {
            if (!showsThePicture(chunk.type)) return true;
            if (!exif.isEmpty() && chunk.type == "IDAT") {  // eXIf comes before the picture's data
                copied = out.write(exif.constData(), exif.size());
                // A picture's data may be split over several IDAT chunks; emptied here, the eXIf
                // chunk goes in before the first one only.
                exif.clear();
            }
            // A chunk is its data and 12 bytes around it (length, type and CRC, 4 each): an IHDR
            // of 13 data bytes is copied as 25, its CRC still valid.
            copied = copied && copyFilePart(in, chunk.at, 12 + chunk.length, out);
            return copied;
        });
    }
    // copyFilePart returns the same false for a read as for a write, so the source's own error is
    // looked at first.
    if (in.error() != QFileDevice::NoError)
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, in.errorString()));
    // Closed before copied is looked at: a close that fails spoils a complete copy too, and the
    // file is no longer open when it is removed.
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
        // These two are options of the PNG saver, which the JPEG saver would refuse as unknown;
        // any format but "JPEG" is written as PNG.
        if (format != "JPEG")
            o->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)->set("compression", options.optimize ? 9 : PNG_LEVEL);
        withoutPaletteMark(image).write_to_buffer(format == "JPEG" ? ".jpg" : ".png", &buffer, &size, o);
    } catch (const VError&) {
        fail(QString("cannot encode a %1 x %2 image as %3").arg(image.width()).arg(image.height()).arg(format));
    }
    // QByteArray takes a copy, so the buffer that libvips allocated is freed here.
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

QByteArray pngBytes(const VImage& image) { return dropPngChunks(encode(image, "PNG"), "pHYs"); }

}  // namespace vimage
