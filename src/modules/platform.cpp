#include "modules/platform.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

namespace {
QMutex platformLock;
std::shared_ptr<Platform>& current() {
    static std::shared_ptr<Platform> platform = std::make_shared<LinuxPlatform>();
    return platform;
}
// Every platform ever installed stays alive until the process ends.
std::vector<std::shared_ptr<Platform>>& retired() {
    static auto* list = new std::vector<std::shared_ptr<Platform>>();
    return *list;
}
}  // namespace

Platform& Platform::instance() {
    QMutexLocker lock(&platformLock);
    return *current();
}

void Platform::install(std::shared_ptr<Platform> platform) {
    QMutexLocker lock(&platformLock);
    retired().push_back(current());
    current() = std::move(platform);
}

QString LinuxPlatform::documentsFolder() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : QDir::toNativeSeparators(docs);
}

QString LinuxPlatform::profileRoot() {
    return QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

std::optional<QString> LinuxPlatform::systemTheme() { return std::nullopt; }

void LinuxPlatform::listenThemeChanges(const std::function<void(const QString&)>&) {}

void LinuxPlatform::revealFiles(const QStringList& files) {
    if (!files.isEmpty()) openFolder(QFileInfo(files.first()).absolutePath());
}

void LinuxPlatform::openFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void LinuxPlatform::setApplicationId(const QString& id) { QGuiApplication::setDesktopFileName(id); }
