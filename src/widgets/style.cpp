#include "widgets/style.h"

#include <QMutex>

namespace {
QMutex themeLock;
QString effectiveTheme = Theme::light;
}  // namespace

QString Theme::theme() {
    QMutexLocker lock(&themeLock);
    return effectiveTheme;
}

void Theme::setTheme(const QString& theme) {
    QMutexLocker lock(&themeLock);
    effectiveTheme = theme;
}
