#include "widgets/views/pixmapCache.h"

#include <QIcon>
#include <QPixmapCache>

QPixmap cachedPixmap(const QString& path, const QSize& size) {
    const QString key = QStringLiteral("%1|%2x%3").arg(path).arg(size.width()).arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    if (size.isEmpty()) {
        pixmap = QPixmap(path);
    } else {
        // QIcon renders SVG resources sharply at the asked size and scales raster files.
        pixmap = QIcon(path).pixmap(size);
        if (!pixmap.isNull() && pixmap.size() != size) pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (!pixmap.isNull()) QPixmapCache::insert(key, pixmap);
    return pixmap;
}
