/*
 * Path helpers and checks around runProcess: a failed run becomes an exception, and a picture
 * written under a temporary name is kept or removed by exit status.
 */
#include "modules/programs.h"

#include "modules/process.h"

#include "modules/functions.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

QString absolutePath(const QString& path) { return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath(); }

QString fileStem(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    qsizetype leading = 0;
    while (leading < name.size() && name[leading] == QLatin1Char('.')) ++leading;
    // For "..notes" leading is 2 and the last dot is at 1, so the whole name stays; "..a.txt" has
    // it at 3 and gives "..a".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > leading ? name.left(dot) : name;
}

void checkRun(const ProcessResult& result) {
    if (!result.started || result.timedOut || result.crashed) throw std::runtime_error(result.errorText.toStdString());
}

ProcessResult runCoverReader(const ProcessRun& run, const QString& temp, const QString& coverPath) {
    try {
        const ProcessResult result = runProcess(run);
        if (!temp.isEmpty()) {
            if (result.exitedWith(0)) replaceWithTemp(temp, coverPath);
            else QFile::remove(temp);
        }
        // A crashed run passes here with its picture already removed, since exitedWith is false
        // after a crash.
        if (!result.started || result.timedOut) throw std::runtime_error(result.errorText.toStdString());
        return result;
    } catch (...) {
        if (!temp.isEmpty()) QFile::remove(temp);
        throw;
    }
}
