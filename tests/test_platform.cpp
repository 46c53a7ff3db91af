// The Linux desktop layer without a session bus (as in CI): XDG folders, no theme answer, a
// listener that returns at once, revealing that falls back to opening the folder.
#include "modules/functions.h"
#include "modules/ground/platform.h"
#include "support/platformFake.h"
#include "support/coreSupport.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace coreSupport;

class TestPlatform : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl& url) { opened << url; }

private Q_SLOTS:
    void initTestCase() {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        QDir().mkpath(dir.filePath("runtime"));
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")));
        QDesktopServices::setUrlHandler("file", this, "openUrl");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    void folders() {
        LinuxPlatform platform;
        qputenv("HOME", QFile::encodeName(dir.filePath("home")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
        QCOMPARE(platform.profileRoot(), dir.filePath("data"));
        QCOMPARE(platform.documentsFolder(), std::optional<QString>(dir.filePath("home/Documents")));
        writeFile(dir.filePath("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
        QCOMPARE(platform.documentsFolder(), std::optional<QString>(dir.filePath("home/Papers")));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(platform.profileRoot(), dir.filePath("home/.local/share"));
        // The shared folders follow the installed platform.
        QCOMPARE(doc_path(), dir.filePath("home/Papers"));
        QCOMPARE(PROFILEPATH(), dir.filePath("home/.local/share"));
        QCOMPARE(USERPATH(), dir.filePath("home"));
    }

    // No home folder (HOME unset, relative or the root folder): no Documents folder, and
    // doc_path says so with one error line a call; the profile root is never the root folder:
    // XDG_DATA_HOME, else the account's home from the password database.
    void foldersWithoutAHome_data() {
        QTest::addColumn<QString>("home");      // "-" unset
        QTest::addColumn<QString>("dataHome");  // "-" unset; relative to the test folder when not absolute
        QTest::addColumn<QString>("root");      // "account" for the password database's home
        QTest::newRow("HOME unset, XDG_DATA_HOME set") << "-" << "data" << "data";
        QTest::newRow("HOME and XDG_DATA_HOME unset") << "-" << "-" << "account";
        QTest::newRow("HOME the root folder") << "/" << "-" << "account";
        QTest::newRow("HOME relative") << "home" << "data" << "data";
        QTest::newRow("HOME empty, XDG_DATA_HOME relative") << "" << "./data" << "account";
    }
    void foldersWithoutAHome() {
        QFETCH(QString, home);
        QFETCH(QString, dataHome);
        QFETCH(QString, root);
        const auto set = [](const char* name, const QString& value) {
            if (value == "-") qunsetenv(name);
            else qputenv(name, QFile::encodeName(value));
        };
        set("HOME", home);
        set("XDG_DATA_HOME", dataHome == "-" || dataHome.startsWith('.') ? dataHome : dir.filePath(dataHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
        LinuxPlatform platform;
        // With no usable home there either, the runtime folder (set up for the test).
        const QString accountHome = QDir::cleanPath(QFile::decodeName(getpwuid(getuid())->pw_dir));
        const QString account = accountHome != "/" ? accountHome + "/.local/share" : dir.filePath("runtime");
        QCOMPARE(platform.profileRoot(), root == "account" ? account : dir.filePath(root));
        QCOMPARE(platform.documentsFolder(), std::nullopt);
        startLogCapture();
        QCOMPARE(doc_path(), QString());
        QCOMPARE(doc_path(), QString());
        const QStringList lines = takeLogCapture();
        QCOMPARE(lines.size(), 2);
        for (const QString& line : lines) QVERIFY2(line.startsWith("ERROR - ERR: get doc path from registey: "), qPrintable(line));
    }

    // With no bus there is no theme to ask for nor to follow: the listener returns at once rather
    // than wait for the rest of the process.
    void noBusNoTheme() {
        LinuxPlatform platform;
        QCOMPARE(platform.systemTheme(), std::nullopt);
        bool called = false;
        platform.listenThemeChanges([&](const QString&) { called = true; });
        QVERIFY(!called);
    }

    void revealingFallsBackToTheFolder() {
        LinuxPlatform platform;
        const QString folder = dir.filePath("with space #1");
        writeFile(folder + "/a b.png", "x");
        opened.clear();
        platform.revealFiles({folder + "/a b.png"});
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        opened.clear();
        platform.openFolder(folder);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toLocalFile(), folder);
        QCOMPARE(opened.first().scheme(), QString("file"));
        opened.clear();
        platform.revealFiles({});
        QCOMPARE(opened, QList<QUrl>());
    }

    void applicationId() {
        LinuxPlatform().setApplicationId("Corvane.pictexa");
        QCOMPARE(QGuiApplication::desktopFileName(), QString("Corvane.pictexa"));
    }

    void installReplacesThePlatform() {
        auto fake = std::make_shared<FakePlatform>("/docs", "/root");
        Platform::install(fake);
        QCOMPARE(&Platform::instance(), static_cast<Platform*>(fake.get()));
        QCOMPARE(doc_path(), QString("/docs"));
        Platform::install(std::make_shared<LinuxPlatform>());
        QVERIFY(dynamic_cast<LinuxPlatform*>(&Platform::instance()));
    }
};

QTEST_MAIN(TestPlatform)
#include "test_platform.moc"
