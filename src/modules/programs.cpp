#include "modules/programs.h"

#include "modules/process.h"

#include <QFileInfo>

#include <stdexcept>

QString absolutePath(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }

QString fileStem(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    qsizetype leading = 0;
    while (leading < name.size() && name[leading] == QLatin1Char('.')) ++leading;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > leading ? name.left(dot) : name;
}

void checkRun(const ProcessResult& result) {
    if (!result.started || result.timedOut || result.crashed) throw std::runtime_error(result.errorText.toStdString());
}
