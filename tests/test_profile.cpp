// The settings store: the exact JSON text and cipher of the profile file, loading, merging and
// saving, and what happens when the file is broken or cannot be written.
#include "products.h"
#include "profile.h"
#include "support/coreSupport.h"
#include "support/testSupport.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace coreSupport;

namespace {
// This build keys every profile with product id 0 and platform code 3.
constexpr int kPid = 0;
// keyAndIvFollowProductAndPlatform compares both constants with the edition, so a change of id or
// platform is reported there by name, not just as unreadable text in the other tests.
constexpr int kPlat = 3;

// The order of the entries matters: the file is written in the order of the defaults, and the
// tests compare its text byte for byte.
Settings defaultsFor(const Base& edition) {
    return {{"outputPath", edition.outputPath()}, {"theme", "auto"}, {"favorites", QJsonArray()}};
}
}  // namespace

class TestProfile : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    // No test calls this object directly; the member shares ownership of it until the next init
    // replaces it.
    std::shared_ptr<FakePlatform> fake;
    // Decrypts what is on disk now, not what a Profile holds in memory, so a save that never
    // reached the file shows up as a difference.
    QByteArray plainFile(const Base& edition) { return cfb8(readFile(edition.profile()), kPid, kPlat, false); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so every row
    // starts in a new, empty folder. The folder has to exist first because installFake is given
    // its path.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        fake = installFake(dir->path());
        startLogCapture();
    }

    void keyAndIvFollowProductAndPlatform() {
        QCOMPARE(Pictexa::edition.pid(), kPid);
        QCOMPARE(Base::plat, kPlat);
        const auto [key, iv] = key_iv(kPid, kPlat);
        QCOMPARE(key, testKey(kPid, kPlat));
        QCOMPARE(iv, testIv(kPid, kPlat));
        // A second pair shows that the result depends on the arguments; the "another key" row
        // below encrypts with this same pair.
        const auto [winKey, winIv] = key_iv(1013, 1);
        QCOMPARE(winKey, testKey(1013, 1));
        QCOMPARE(winIv, testIv(1013, 1));
        QVERIFY(winKey != key);
    }

    void writesExactText_data() {
        QTest::addColumn<Settings>("defaults");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("windows example") << Settings{{"outputPath", "C:\\Data\\Pictexa"}, {"theme", "auto"},
                                                     {"favorites", QJsonArray()}}
                                         << QByteArray(R"({"outputPath": "C:\\Data\\Pictexa", "theme": "auto", "favorites": []})");
        QTest::newRow("accent and favourites")
            << Settings{{"outputPath", "/home/me/Caf\u00e9/Pictexa"}, {"theme", "dark"},
                        {"favorites", QJsonArray{"ImageConv", "ImageResize"}}}
            << QByteArray(R"({"outputPath": "/home/me/Caf\u00e9/Pictexa", "theme": "dark", "favorites": ["ImageConv", "ImageResize"]})");
        QTest::newRow("escapes") << Settings{{"k\"ey", QString::fromUtf8("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f ~\u20ac\U0001F600")}}
                                 << QByteArray("{\"k\\\"ey\": \"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\\u007f ~\\u20ac\\ud83d\\ude00\"}");
        // 2^53 must come out with all its digits, not in exponent form. The cast to qint64 is
        // needed because shifting a 32-bit int by 53 is undefined.
        QTest::newRow("other kinds") << Settings{{"n", 42}, {"big", qint64(1) << 53}, {"f", 1.5}, {"t", true},
                                                 {"z", QJsonValue::Null}, {"l", QJsonArray{1, false, QJsonArray()}}}
                                     << QByteArray(R"({"n": 42, "big": 9007199254740992, "f": 1.5, "t": true, "z": null, "l": [1, false, []]})");
    }
    void writesExactText() {
        QFETCH(Settings, defaults);
        QFETCH(QByteArray, expected);
        Pictexa edition;
        // With no file present the text can only come from the defaults, and constructing the
        // Profile is enough to write it.
        QVERIFY(!QFileInfo::exists(edition.profile()));
        Profile profile(edition, defaults);
        const QByteArray cipher = readFile(edition.profile());
        // CFB8 encrypts byte by byte without padding, so cipher and text have the same length.
        QCOMPARE(cipher.size(), expected.size());
        QCOMPARE(cfb8(cipher, kPid, kPlat, false), expected);
        QCOMPARE(profile.toJson(), expected);
        if (QTest::currentDataTag() == QByteArray("windows example")) QCOMPARE(expected.size(), 69);
        QCOMPARE(takeLogCapture(), QStringList());  // a missing file is no error
        // Loading it again gives the same map.
        Profile again(edition, defaults);
        QCOMPARE(again.toJson(), expected);
        QCOMPARE(takeLogCapture(), QStringList());
    }

    // Two log prefixes tell the failures apart: "load profile" when the bytes do not parse as JSON
    // text, "load profile2" when they parse but the top value is not an object. Either way the
    // defaults are used in full.
    void loadsAndMerges_data() {
        QTest::addColumn<QByteArray>("content");  // file bytes as stored
        QTest::addColumn<QString>("logLine");     // prefix of the one expected log entry, or ""
        QTest::addColumn<QByteArray>("result");   // the map afterwards, "%1" for the default output path
        const QByteArray defaults = R"({"outputPath": "%1", "theme": "auto", "favorites": []})";
        auto enc = [](const QByteArray& text) { return cfb8(text, kPid, kPlat, true); };
        // A file of zero bytes is an error, unlike a missing file, which logs nothing.
        QTest::newRow("empty file") << QByteArray() << "ERROR - ERR - load profile: " << defaults;
        QTest::newRow("not json") << enc("{\"theme\": ") << "ERROR - ERR - load profile: " << defaults;
        // The byte 0xff never occurs in valid UTF-8, so the text is refused although its JSON
        // structure is complete.
        QTest::newRow("not utf-8") << enc("{\"theme\": \"\xff\"}") << "ERROR - ERR - load profile: " << defaults;
        QTest::newRow("two values") << enc("{}, {}") << "ERROR - ERR - load profile: " << defaults;
        QTest::newRow("another key") << cfb8(R"({"theme": "dark"})", 1013, 1, true) << "ERROR - ERR - load profile: "
                                     << defaults;
        QTest::newRow("a list") << enc(R"(["theme", "dark"])") << "ERROR - ERR - load profile2: " << defaults;
        QTest::newRow("a number") << enc("42") << "ERROR - ERR - load profile2: " << defaults;
        QTest::newRow("null") << enc("null") << "ERROR - ERR - load profile2: " << defaults;
        // Keys without a default are dropped, and the result follows the order of the defaults,
        // not that of the file.
        QTest::newRow("extra key") << enc(R"({"extra": 1, "favorites": ["ImageConv"], "theme": "dark", "outputPath": "/out"})")
                                   << "" << QByteArray(R"({"outputPath": "/out", "theme": "dark", "favorites": ["ImageConv"]})");
        // Stored values are not checked against the type of the default; only the absent
        // outputPath is filled in.
        QTest::newRow("other type kept") << enc(R"({"theme": 5, "favorites": "x"})") << ""
                                         << QByteArray(R"({"outputPath": "%1", "theme": 5, "favorites": "x"})");
        QTest::newRow("accent") << enc(R"({"outputPath": "/d/Caf\u00e9"})") << ""
                                << QByteArray(R"({"outputPath": "/d/Caf\u00e9", "theme": "auto", "favorites": []})");
    }
    void loadsAndMerges() {
        QFETCH(QByteArray, content);
        QFETCH(QString, logLine);
        QFETCH(QByteArray, result);
        Pictexa edition;
        writeFile(edition.profile(), content);
        Profile profile(edition, defaultsFor(edition));
        // The path is inserted without JSON escaping, so the comparison holds for paths that JSON
        // writes unchanged.
        const QByteArray expected = QString::fromUtf8(result).arg(edition.outputPath()).toUtf8();
        QCOMPARE(profile.toJson(), expected);
        QCOMPARE(plainFile(edition), expected);  // rewritten at construction
        const QStringList lines = takeLogCapture();
        if (logLine.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith(logLine), qPrintable(lines.first()));
        }
        if (QTest::currentDataTag() == QByteArray("accent"))
            QCOMPARE(profile.get("outputPath").toString(), QString("/d/Caf\u00e9"));
    }

    void assignmentRewritesTheFile() {
        Pictexa edition;
        Profile profile(edition, defaultsFor(edition));
        profile.set("theme", "dark");
        QCOMPARE(profile.get("theme").toString(), QString("dark"));
        const QString out = edition.outputPath();
        QCOMPARE(plainFile(edition), QString(R"({"outputPath": "%1", "theme": "dark", "favorites": []})").arg(out).toUtf8());
        // The same value again still writes the whole file.
        writeFile(edition.profile(), "garbage");
        // The garbage is replaced because set writes from memory and neither reads the file nor
        // skips an equal value.
        profile.set("theme", "dark");
        QCOMPARE(plainFile(edition), QString(R"({"outputPath": "%1", "theme": "dark", "favorites": []})").arg(out).toUtf8());
        // A key without a default goes to the end, then is gone after the next start.
        profile.set("extra", QJsonArray{"a"});
        QCOMPARE(plainFile(edition),
                 QString(R"({"outputPath": "%1", "theme": "dark", "favorites": [], "extra": ["a"]})").arg(out).toUtf8());
        // Constructing next drops "extra" from the file, but the older profile object still has it
        // in memory.
        Profile next(edition, defaultsFor(edition));
        QCOMPARE(plainFile(edition), QString(R"({"outputPath": "%1", "theme": "dark", "favorites": []})").arg(out).toUtf8());
        QCOMPARE(takeLogCapture(), QStringList());
        // The stored value wins over a later default.
        profile.set("outputPath", "/kept");
        Profile third(edition, {{"outputPath", "/moved"}, {"theme", "auto"}, {"favorites", QJsonArray()}});
        QCOMPARE(third.get("outputPath").toString(), QString("/kept"));
        // An unknown key throws; it does not come back as a null value.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, third.get("missing"));
    }

    void failedWriteKeepsTheValue() {
        Pictexa edition;
        Profile profile(edition, defaultsFor(edition));
        const QByteArray before = readFile(edition.profile());
        // A value JSON cannot hold fails before the file is touched.
        profile.set("bad", QJsonValue(QJsonValue::Undefined));
        QStringList lines = takeLogCapture();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("ERROR - ERR - save profile: "));
        QCOMPARE(readFile(edition.profile()), before);
        // Replacing the undefined value makes the map writable again; left in place, it would make
        // the later saves fail too.
        profile.set("bad", 1);  // the next assignment writes the whole map again
        QCOMPARE(takeLogCapture(), QStringList());
        // The folder gives way to a file: the write fails, memory keeps the value.
        QVERIFY(QDir(edition.profilePath()).removeRecursively());
        writeFile(edition.profilePath(), "not a folder");
        profile.set("theme", "light");
        lines = takeLogCapture();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("ERROR - ERR - save profile: "));
        QCOMPARE(profile.get("theme").toString(), QString("light"));
        QCOMPARE(readFile(edition.profilePath()), QByteArray("not a folder"));
    }

    void readsWhileAssigning() {
        Pictexa edition;
        Profile profile(edition, defaultsFor(edition));
        // Set before the threads start, so that every value a reader may see begins with "/out/";
        // the default path need not.
        profile.set("outputPath", "/out/start");
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::vector<std::thread> readers;
        for (int t = 0; t < 4; ++t)
            readers.emplace_back([&] {
                while (!stop) {
                    const QString v = profile.get("outputPath").toString();
                    // Readers only count mismatches, because a failing QCOMPARE would merely
                    // return from the lambda; the count is checked on the main thread.
                    if (!v.startsWith("/out/")) ++bad;
                }
            });
        for (int i = 0; i < 40; ++i) profile.set("outputPath", "/out/" + QString::number(i));
        stop = true;
        // The threads use locals by reference, so they must end before the function does and
        // before the final count is read.
        for (auto& t : readers) t.join();
        QCOMPARE(bad.load(), 0);
        // The last of the 40 assignments is i = 39, and the file must hold exactly that state.
        QCOMPARE(plainFile(edition), QByteArray(R"({"outputPath": "/out/39", "theme": "auto", "favorites": []})"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestProfile)
#include "test_profile.moc"
