#pragma once
// Pictures that rows and tiles paint, decoded once per path and size instead of on every frame.
// Thumbnail names are content hashes, so a path keeps its picture; GUI thread only.
#include <QPixmap>
#include <QSize>
#include <QString>

// The picture at path scaled to size (its own size when size is empty); a null pixmap when it
// cannot be read.
QPixmap cachedPixmap(const QString& path, const QSize& size = QSize());
