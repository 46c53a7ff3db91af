#include "widgets/views/pixmapCache.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmapCache>

namespace {
bool holdsSvg(const QString& path) {
    const QByteArray format = QImageReader::imageFormat(path);
    return format == "svg" || format == "svgz";
}

// A raster picture by its content: a cached thumbnail keeps its input's extension (".svg" for
// a PNG made from an SVG), so the name says nothing of the format.
QPixmap rasterByContent(const QString& path) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return QPixmap::fromImage(reader.read());
}
}  // namespace

QPixmap cachedPixmap(const QString& path, const QSize& size) {
    const QString key = QStringLiteral("%1|%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    if (!holdsSvg(path)) {
        pixmap = rasterByContent(path);
        if (!size.isEmpty() && !pixmap.isNull() && pixmap.size() != size)
            pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (size.isEmpty()) {
        pixmap = QPixmap(path);
    } else {
        // QIcon renders SVG sharply at the asked size.
        pixmap = QIcon(path).pixmap(size);
        if (!pixmap.isNull() && pixmap.size() != size) pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}
