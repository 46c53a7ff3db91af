#include "modules/platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutex>
#include <QStandardPaths>
#include <QUrl>

#include <vector>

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
constexpr int kFileManagerTimeoutMs = 2000;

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

// The reply of the portal's Read, or no value when there is no bus, no portal or no setting.
std::optional<QVariant> readColorScheme() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, "Read");
    call << kAppearance << kColorScheme;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return reply.arguments().first();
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

QString LinuxPlatform::documentsFolder() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return docs.isEmpty() ? QDir::homePath() : docs;
}

QString LinuxPlatform::profileRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

std::optional<QString> LinuxPlatform::systemTheme() {
    const auto reply = readColorScheme();
    if (!reply) return std::nullopt;
    return schemeName(*reply);
}

void LinuxPlatform::listenThemeChanges(const std::function<void(const QString&)>& callback) {
    // Without a bus or a portal that knows the setting there is nothing to follow.
    if (!readColorScheme()) return;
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
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QStringList uris;
        for (const QString& file : files) uris << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << uris << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
    }
    // No file manager answered: the folder alone, nothing selected.
    openFolder(QFileInfo(files.first()).absolutePath());
}

void LinuxPlatform::openFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

void LinuxPlatform::setApplicationId(const QString& id) { QGuiApplication::setDesktopFileName(id); }

#include "platform.moc"
