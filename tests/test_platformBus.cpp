// The Linux desktop layer against a private session bus with a stand-in portal and file
// manager: the colour-scheme query, the change listener and ShowItems.
#include "modules/ground/platform.h"
#include "support/coreSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <cstdlib>
#include <thread>

using namespace coreSupport;

// Answers as org.freedesktop.portal.Settings does; runs on a thread of its own so that the
// blocking calls of the code under test can be served.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QMutex lock;
    QVariant scheme;  // invalid: the setting is unknown

public Q_SLOTS:
    QDBusVariant Read(const QString& group, const QString& key) {
        QMutexLocker locker(&lock);
        if (group != "org.freedesktop.appearance" || key != "color-scheme" || !scheme.isValid()) {
            sendErrorReply("org.freedesktop.portal.Error.NotFound", "no such setting");
            return {};
        }
        // The portal wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }
};

class FakeFileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    enum class Answer { Done, Error, Held };
    QMutex lock;
    QList<QStringList> shown;
    Answer answer = Answer::Done;
    QList<QDBusMessage> held;  // calls not answered yet

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString&) {
        QMutexLocker locker(&lock);
        shown << uris;
        if (answer == Answer::Error) sendErrorReply("org.freedesktop.DBus.Error.Failed", "cannot show");
        if (answer == Answer::Held) {
            setDelayedReply(true);
            held << message();
        }
    }
};

class TestPlatformBus : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    QThread serviceThread;
    FakePortal portal;
    FakeFileManager fileManager;
    QList<QUrl> opened;

    QDBusConnection serviceBus() { return QDBusConnection::connectToBus(address, "portal"); }
    void emitChange(const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop",
                                                         "org.freedesktop.portal.Settings", "SettingChanged");
        signal << QString("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(value));
        serviceBus().send(signal);
    }

public Q_SLOTS:
    void openUrl(const QUrl& url) { opened << url; }

private Q_SLOTS:
    void initTestCase() {
        const QString program = QStandardPaths::findExecutable("dbus-daemon");
        if (program.isEmpty()) QSKIP("dbus-daemon is not installed");
        // A bus of our own, with no service files, so nothing is activated.
        writeFile(dir.filePath("bus.conf"),
                  "<busconfig><type>session</type><listen>unix:dir=" + dir.path().toUtf8() +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
                      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        daemon.start(program, {"--config-file=" + dir.filePath("bus.conf"), "--nofork", "--print-address"});
        QVERIFY(daemon.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), 60000);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDesktopServices::setUrlHandler("file", this, "openUrl");

        serviceThread.start();
        portal.moveToThread(&serviceThread);
        fileManager.moveToThread(&serviceThread);
        QDBusConnection bus = serviceBus();
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler("file");
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            daemon.waitForFinished(3000);
        }
    }

    void noPortalNoAnswer() {
        LinuxPlatform platform;
        QCOMPARE(platform.systemTheme(), std::nullopt);
        platform.listenThemeChanges([](const QString&) {});  // returns: nothing to follow
    }

    void readsTheColourScheme_data() {
        QTest::addColumn<QVariant>("scheme");
        QTest::addColumn<QString>("answer");  // "" for no value
        QTest::newRow("dark") << QVariant(uint(1)) << "Dark";
        QTest::newRow("light") << QVariant(uint(2)) << "Light";
        QTest::newRow("no preference") << QVariant(uint(0)) << "";
        QTest::newRow("unknown setting") << QVariant() << "";
    }
    void readsTheColourScheme() {
        QFETCH(QVariant, scheme);
        QFETCH(QString, answer);
        static const bool registered = serviceBus().registerService("org.freedesktop.portal.Desktop");
        QVERIFY(registered);
        {
            QMutexLocker locker(&portal.lock);
            portal.scheme = scheme;
        }
        const auto theme = LinuxPlatform().systemTheme();
        if (answer.isEmpty())
            QCOMPARE(theme, std::nullopt);
        else
            QCOMPARE(theme, std::optional<QString>(answer));
    }

    // The listener follows the portal also when it has no value yet.
    void followsChanges_data() {
        QTest::addColumn<QVariant>("scheme");
        QTest::newRow("with a value") << QVariant(uint(2));
        QTest::newRow("no value yet") << QVariant();
    }
    void followsChanges() {
        QFETCH(QVariant, scheme);
        {
            QMutexLocker locker(&portal.lock);
            portal.scheme = scheme;
        }
        auto seen = std::make_shared<QStringList>();
        auto seenLock = std::make_shared<QMutex>();
        // Blocks for the rest of the process, like the program's listener thread.
        std::thread([seen, seenLock] {
            LinuxPlatform().listenThemeChanges([seen, seenLock](const QString& theme) {
                QMutexLocker locker(seenLock.get());
                *seen << theme;
            });
        }).detach();
        auto count = [&] {
            QMutexLocker locker(seenLock.get());
            return seen->size();
        };
        // Repeat until the listener has subscribed.
        for (int i = 0; i < 50 && count() == 0; ++i) {
            emitChange("color-scheme", 1);
            QTest::qWait(100);
        }
        QVERIFY(count() > 0);
        const int before = count();
        emitChange("other-key", 2);
        emitChange("color-scheme", 0);
        emitChange("color-scheme", 2);
        QTRY_COMPARE(count(), before + 1);
        QMutexLocker locker(seenLock.get());
        QCOMPARE(seen->first(), QString("Dark"));
        QCOMPARE(seen->last(), QString("Light"));
    }

    // The call never blocks: the folder opens only when no file manager is there or it refuses,
    // never while one is still busy answering.
    void revealsThroughTheFileManager() {
        const QString folder = dir.filePath("out put");
        const QString file = folder + "/a#1.png";
        writeFile(file, "x");
        const QStringList uris{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)};
        QVERIFY(uris.first().contains("%23"));
        opened.clear();
        // No file manager on the bus: the folder is opened instead.
        LinuxPlatform().revealFiles({file});
        QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

        QDBusConnection bus = serviceBus();
        QVERIFY(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService("org.freedesktop.FileManager1"));
        auto shownCount = [&] {
            QMutexLocker locker(&fileManager.lock);
            return fileManager.shown.size();
        };
        auto answerWith = [&](FakeFileManager::Answer answer) {
            QMutexLocker locker(&fileManager.lock);
            fileManager.answer = answer;
            fileManager.shown.clear();
            opened.clear();
        };

        // A file manager that is slow to answer: revealing returns before it answers, and no
        // folder opens beside the files it shows.
        answerWith(FakeFileManager::Answer::Held);
        LinuxPlatform().revealFiles({file});
        QTRY_COMPARE(shownCount(), 1);
        QCOMPARE(opened, QList<QUrl>());
        {
            QMutexLocker locker(&fileManager.lock);
            for (const QDBusMessage& call : fileManager.held) bus.send(call.createReply());
            fileManager.held.clear();
        }
        QTest::qWait(200);
        QCOMPARE(opened, QList<QUrl>());

        answerWith(FakeFileManager::Answer::Done);
        LinuxPlatform().revealFiles({file});
        QTRY_COMPARE(shownCount(), 1);
        QTest::qWait(200);
        QCOMPARE(opened, QList<QUrl>());
        {
            QMutexLocker locker(&fileManager.lock);
            QCOMPARE(fileManager.shown.first(), uris);
        }

        // One that answers with an error: the folder.
        answerWith(FakeFileManager::Answer::Error);
        LinuxPlatform().revealFiles({file});
        QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        QCOMPARE(shownCount(), 1);
    }
};

// The listener thread still blocks at the end: leave without tearing Qt down under it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    TestPlatformBus test;
    const int result = QTest::qExec(&test, argc, argv);
    std::fflush(nullptr);
    std::_Exit(result);
}
#include "test_platformBus.moc"
