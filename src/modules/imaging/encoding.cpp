// Small images encoded in memory (previews, icon entries, animation frames) and PNG chunks dropped.
#include "modules/imaging/imageParts.h"

#include <cstring>

using vips::VError;
using vips::VImage;

namespace vimage {

QByteArray dropPngChunks(const QByteArray& png, const char type[4]) {
    if (png.size() < 8) return png;
    QByteArray out = png.left(8);
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + pos);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        const qsizetype total = 12 + qsizetype(length);
        if (pos + total > png.size()) break;
        if (std::memcmp(p + 4, type, 4) != 0) out += png.mid(pos, total);
        pos += total;
    }
    return out;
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
