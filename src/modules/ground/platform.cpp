// The desktop services on Linux, and the one platform the program reaches them through (platform.h).
#include "modules/ground/platform.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {
QMutex platformLock;
std::shared_ptr<Platform>& current() {
    static auto* platform = new std::shared_ptr<Platform>(std::make_shared<LinuxPlatform>());
    return *platform;
}
// Every platform ever installed stays alive until the process ends.
std::vector<std::shared_ptr<Platform>>& retired() {
    static auto* list = new std::vector<std::shared_ptr<Platform>>();
    return *list;
}

// Calls into the session bus never wait long: a missing service must not stall the program.
constexpr int kPortalTimeoutMs = 1000;
constexpr int kFileManagerTimeoutMs = 25000;  // a file manager that starts on demand

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// The portal's colour scheme: 1 prefers dark, 2 prefers light, anything else no preference.
std::optional<QString> schemeName(QVariant value) {
    // Read() wraps the value in one or more variants.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return QStringLiteral("Dark");
    if (scheme == 2) return QStringLiteral("Light");
    return std::nullopt;
}

// The portal's answer to Read: the value, or no value with whether the portal is there at all (it
// may run and have no colour-scheme value yet).
struct SchemeReply {
    std::optional<QVariant> value;
    bool portalThere = false;
};

// The bus's own answers for a name nobody serves.
bool serviceAbsent(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A folder the program may make its own folders in: an absolute path, not the root folder.
std::optional<QString> usableFolder(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    if (clean == QDir::rootPath()) return std::nullopt;
    return clean;
}

std::optional<QString> homeFolder() { return usableFolder(qEnvironmentVariable("HOME")); }

// The home folder the password database gives this account.
std::optional<QString> accountHome() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return std::nullopt;
    return usableFolder(QFile::decodeName(found->pw_dir));
}

// The user's private runtime folder: XDG_RUNTIME_DIR, else the one Qt makes in the temporary
// folder (mode 0700, checked to be the user's own); a folder of the user's id there at worst.
QString runtimeFolder() {
    if (const std::optional<QString> runtime =
            usableFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)))
        return *runtime;
    return QDir::tempPath() + "/pictexa-" + QString::number(getuid());
}

void showFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

SchemeReply readColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, "Read");
    call << kAppearance << kColorScheme;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        return {reply.arguments().first(), true};
    return {std::nullopt, reply.type() != QDBusMessage::ErrorMessage || !serviceAbsent(QDBusError(reply))};
}
}  // namespace

// Receives the portal's SettingChanged signal on the listener's thread.
class PortalListener : public QObject {
    Q_OBJECT
public:
    explicit PortalListener(std::function<void(const QString&)> callback) : callback_(std::move(callback)) {}

public Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group != kAppearance || key != kColorScheme) return;
        if (const auto name = schemeName(value.variant())) callback_(*name);
    }

private:
    std::function<void(const QString&)> callback_;
};

Platform& Platform::instance() {
    QMutexLocker lock(&platformLock);
    return *current();
}

void Platform::install(std::shared_ptr<Platform> platform) {
    QMutexLocker lock(&platformLock);
    retired().push_back(current());
    current() = std::move(platform);
}

std::optional<QString> LinuxPlatform::documentsFolder() {
    const std::optional<QString> home = homeFolder();
    if (!home) return std::nullopt;
    return usableFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).value_or(*home);
}

QString LinuxPlatform::profileRoot() {
    if (const std::optional<QString> dataHome = usableFolder(qEnvironmentVariable("XDG_DATA_HOME"))) return *dataHome;
    // The settings and the cache must outlive the session: the account's own home before a
    // runtime folder.
    for (const std::optional<QString>& home : {homeFolder(), accountHome()})
        if (home) return *home + "/.local/share";
    return runtimeFolder();
}

std::optional<QString> LinuxPlatform::systemTheme() {
    const auto reply = readColorScheme().value;
    if (!reply) return std::nullopt;
    return schemeName(*reply);
}

void LinuxPlatform::listenThemeChanges(const std::function<void(const QString&)>& callback) {
    // Without a bus or a portal there is nothing to follow; a portal that has no value yet may get
    // one later.
    if (!readColorScheme().portalThere) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    PortalListener listener(callback);
    if (!bus.connect(kPortalService, kPortalPath, kSettings, "SettingChanged", &listener,
                     SLOT(settingChanged(QString, QString, QDBusVariant))))
        return;
    QEventLoop loop;
    loop.exec();  // runs for the rest of the process
}

void LinuxPlatform::revealFiles(const QStringList& files) {
    if (files.isEmpty()) return;
    const QString folder = QFileInfo(files.first()).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showFolder(folder);  // no file manager can answer: the folder alone, nothing selected
        return;
    }
    QStringList uris;
    for (const QString& file : files) uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                       "org.freedesktop.FileManager1", "ShowItems");
    call << uris << QString();
    // Never waited for: a slow file manager still shows the files, and only a missing one or one
    // that refuses sends the user to the folder (a time-out would show two windows).
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        if (done->isError() && done->error().type() != QDBusError::NoReply && done->error().type() != QDBusError::Timeout)
            showFolder(folder);
    });
}

void LinuxPlatform::openFolder(const QString& folder) { showFolder(folder); }

void LinuxPlatform::setApplicationId(const QString& id) { QGuiApplication::setDesktopFileName(id); }

#include "platform.moc"
