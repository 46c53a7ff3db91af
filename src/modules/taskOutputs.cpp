#include "modules/taskOutputs.h"

#include "modules/functions.h"
#include "modules/outputFile.h"

#include <QDir>
#include <QMutexLocker>

TaskOutputs::TaskOutputs(QString folder) : folder_(std::move(folder)) {}

TaskOutputs::~TaskOutputs() {
    for (const QString& path : claimed_) releaseFileName(path);
}

QString TaskOutputs::claim(const QString& fileName) {
    sweepLeftoversOnce(folder_);
    const QString path = claimUniqueFileName(QDir(folder_).absoluteFilePath(fileName));
    QMutexLocker locker(&lock_);
    claimed_.append(path);
    return path;
}

QString TaskOutputs::claimFolder(const QString& folderName) {
    sweepLeftoversOnce(folder_);
    const QString path = claimUniqueFolderName(QDir(folder_).absoluteFilePath(folderName));
    QMutexLocker locker(&lock_);
    claimed_.append(path);
    return path;
}

