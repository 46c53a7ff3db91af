// Animations through ImageMagick and multi-size icons, checked by parsing the written files and with
// identify and ffprobe; failures of magick through fake programs.
#include "modules/functions.h"
#include "modules/images.h"
#include "modules/process.h"
#include "support/imageFixtures.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using imageFixtures::Files;
using imageFixtures::identify;
using imageFixtures::readBytes;
using testSupport::linesStartingWith;

namespace {
quint32 be32(const QByteArray& b, qsizetype at) {
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint8(b[at + 3]);
}
quint32 be16(const QByteArray& b, qsizetype at) { return (quint32(quint8(b[at])) << 8) | quint8(b[at + 1]); }
quint32 le(const QByteArray& b, qsizetype at, int n) {
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | quint8(b[at + i]);
    return v;
}

// What an animation file says of itself.
struct Animation {
    int frames = 0;
    QSize canvas;
    QList<int> delaysCs;  // hundredths of a second
    int loop = -1;
};

Animation parseGif(const QString& path) {
    Animation a;
    const QByteArray b = readBytes(path);
    a.canvas = QSize(int(le(b, 6, 2)), int(le(b, 8, 2)));
    // The NETSCAPE block counts repeats after the first play; ImageMagick reads it back as plays.
    const qsizetype netscape = b.indexOf("NETSCAPE2.0");
    if (netscape >= 0) a.loop = int(le(b, netscape + 13, 2)) + 1;
    for (const QString& t : identify(path, "%T\n").split('\n', Qt::SkipEmptyParts)) a.delaysCs << t.toInt();
    a.frames = a.delaysCs.size();
    return a;
}

Animation parseWebp(const QString& path) {
    Animation a;
    const QByteArray b = readBytes(path);
    for (qsizetype pos = 12; pos + 8 <= b.size();) {
        const QByteArray type = b.mid(pos, 4);
        const qsizetype size = le(b, pos + 4, 4);
        const qsizetype data = pos + 8;
        if (type == "VP8X") a.canvas = QSize(int(le(b, data + 4, 3)) + 1, int(le(b, data + 7, 3)) + 1);
        if (type == "ANIM") a.loop = int(le(b, data + 4, 2));
        if (type == "ANMF") {
            ++a.frames;
            a.delaysCs << int(le(b, data + 12, 3)) / 10;
        }
        pos = data + size + (size & 1);
    }
    return a;
}

Animation parseApng(const QString& path) {
    Animation a;
    const QByteArray b = readBytes(path);
    for (qsizetype pos = 8; pos + 12 <= b.size();) {
        const qsizetype length = be32(b, pos);
        const QByteArray type = b.mid(pos + 4, 4);
        const qsizetype data = pos + 8;
        if (type == "IHDR") a.canvas = QSize(int(be32(b, data)), int(be32(b, data + 4)));
        if (type == "acTL") a.loop = int(be32(b, data + 4));
        if (type == "fcTL") {
            ++a.frames;
            if (QSize(int(be32(b, data + 4)), int(be32(b, data + 8))) != a.canvas) a.canvas = QSize();  // a partial frame
            a.delaysCs << int(be16(b, data + 20) * 100 / std::max<quint32>(1, be16(b, data + 22)));
        }
        pos = data + length + 4;
    }
    return a;
}

struct IconEntry {
    QByteArray type;  // ICNS entry type, "" for ICO
    QSize size;       // from the PNG header
    QSize directory;  // ICO directory bytes (0 for 256)
    int colorType = -1;
    bool pHYs = false;
    QByteArray png;
};

IconEntry pngEntry(const QByteArray& png) {
    IconEntry e;
    e.png = png;
    if (png.startsWith("\x89PNG")) {
        e.size = QSize(int(be32(png, 16)), int(be32(png, 20)));
        e.colorType = quint8(png[25]);
        e.pHYs = png.contains("pHYs");
    }
    return e;
}

QList<IconEntry> parseIco(const QString& path) {
    const QByteArray b = readBytes(path);
    QList<IconEntry> entries;
    if (le(b, 0, 2) != 0 || le(b, 2, 2) != 1) return entries;
    const int count = int(le(b, 4, 2));
    for (int i = 0; i < count; ++i) {
        const qsizetype d = 6 + 16 * i;
        IconEntry e = pngEntry(b.mid(le(b, d + 12, 4), le(b, d + 8, 4)));
        e.directory = QSize(quint8(b[d]), quint8(b[d + 1]));
        entries << e;
    }
    return entries;
}

QList<IconEntry> parseIcns(const QString& path) {
    const QByteArray b = readBytes(path);
    QList<IconEntry> entries;
    if (!b.startsWith("icns") || be32(b, 4) != quint32(b.size())) return entries;
    for (qsizetype pos = 8; pos + 8 <= b.size();) {
        const qsizetype length = be32(b, pos + 4);
        if (length < 8) break;
        IconEntry e = pngEntry(b.mid(pos + 8, length - 8));
        e.type = b.mid(pos, 4);
        entries << e;
        pos += length;
    }
    return entries;
}

QVariantList squares(int upTo) {
    QVariantList sizes;
    for (int n : {16, 32, 48, 64, 128, 256, 512, 1024})
        if (n <= upTo) sizes << QSize(n, n);
    return sizes;
}
}  // namespace

class TestImagesTools : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Files f;
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }
    QString fakeRoot(const QString& name, const QString& body) {
        const QString root = dir.filePath("plugins-" + name);
        if (!body.isEmpty()) testSupport::writeScript(root + "/magick", body);
        else QDir().mkpath(root);
        return root;
    }
    static Options animationOption(const QString& ext) {
        return {{"width", "64"}, {"height", "48"}, {"delay", "20"}, {"loop", "3"}, {"outExt", ext}};
    }

private Q_SLOTS:
    void initTestCase() {
        initImageLibrary();
        QVERIFY(dir.isValid());
        f = imageFixtures::make(dir.path());
    }
    void init() {
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        setTimeLimitCap(0);
        startLogCapture();
    }

    // ---- images2animation with the real ImageMagick ---------------------------------------------

    void animation_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("folder");  // names ImageMagick must take as they are
        QTest::newRow("gif") << "gif" << "";
        QTest::newRow("webp") << "webp" << "";
        QTest::newRow("apng") << "apng" << "";
        QTest::newRow("gif, odd names") << "gif" << "-out 100%d [1] ü";
        QTest::newRow("webp, odd names") << "webp" << "-out 50%x ü";
    }
    void animation() {
        QFETCH(QString, ext);
        QFETCH(QString, folder);
        QStringList inputs{f["jpeg"], f["portrait"], f["pngRgba"]};
        QString target = out("animation." + ext);
        if (!folder.isEmpty()) {
            QVERIFY(QDir(dir.path()).mkpath(folder));
            for (QString& input : inputs) {
                const QString copy = dir.filePath(folder + "/-" + QFileInfo(input).baseName() + " %d é." +
                                                  QFileInfo(input).suffix());
                QFile::copy(input, copy);
                input = copy;
            }
            target = dir.filePath(folder + "/animation%d." + ext);
        }
        // A wide, a tall and a transparent picture: every frame comes out 64 x 48.
        QVERIFY(images2animation(inputs, target, animationOption(ext)));
        QVERIFY(QFileInfo(target).size() > 0);
        QVERIFY(takeLogCapture().isEmpty());
        const Animation a = ext == "gif" ? parseGif(target) : ext == "webp" ? parseWebp(target) : parseApng(target);
        QCOMPARE(a.frames, 3);
        QCOMPARE(a.canvas, QSize(64, 48));
        QCOMPARE(a.delaysCs, QList<int>({20, 20, 20}));
        QCOMPARE(a.loop, 3);
        if (ext == "gif" && folder.isEmpty()) {  // identify reads "%d" and "[1]" in names
            QCOMPARE(identify(target, "%W %H|"), QString("64 48|64 48|64 48|"));
            QProcess verbose;
            verbose.start("/usr/bin/identify", {"-verbose", target + "[0]"});
            verbose.waitForFinished(30000);
            QVERIFY(QString::fromUtf8(verbose.readAllStandardOutput()).contains("Iterations: 3"));
        }
        if (ext == "apng") {
            // Another reader agrees on the frames and their rate (5 per second = 20 hundredths).
            QProcess probe;
            probe.start("/usr/bin/ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                             "stream=width,height,nb_read_frames,r_frame_rate", "-of", "csv=p=0", target});
            probe.waitForFinished(30000);
            QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QString("64,48,5/1,3"));
        }
    }

    void animationFramesKeepProportions() {
        const QString target = out("proportions.apng");
        QVERIFY(images2animation({f["jpeg"]}, target, animationOption("apng")));
        // The 2:1 picture fills the width and leaves transparent bands above and below.
        const QImage frame = imageFixtures::readQt(target);
        QCOMPARE(frame.size(), QSize(64, 48));
        QCOMPARE(frame.pixelColor(32, 2).alpha(), 0);
        QCOMPARE(frame.pixelColor(32, 24).alpha(), 255);
    }

    void animationArguments() {
        const QString argsFile = dir.filePath("args.txt");
        setPluginsRoot(fakeRoot("args", QString("printf '%s\\n' \"$@\" > '%1'\nfor a; do last=$a; done\necho gif > \"$last\"")
                                            .arg(argsFile)));
        const QString target = out("animation.gif");
        QVERIFY(images2animation({f["jpeg"], f["png"]}, target,
                                 {{"width", "64"}, {"height", "48"}, {"delay", "10"}, {"loop", "0"}}));
        QStringList args = QString::fromUtf8(readBytes(argsFile)).split('\n', Qt::SkipEmptyParts);
        // magick writes a temporary name beside the output, which then takes the output's name.
        const QString written = args.takeLast();
        QCOMPARE(QFileInfo(written).path(), QFileInfo(target).path());
        QVERIFY2(QFileInfo(written).fileName().startsWith("." + QFileInfo(target).completeBaseName() + ".part-"),
                 qPrintable(written));
        QVERIFY(written.endsWith(".gif"));
        QCOMPARE(args, QStringList({"-background", "none", "-dispose", "background", "-size", "64x48", "-delay", "10",
                                    "-loop", "0", f["jpeg"], f["png"], "-resize", "64x48", "-gravity", "center",
                                    "-extent", "64x48"}));
        QCOMPARE(readBytes(target), QByteArray("gif\n"));
    }

    // Every failure leaves nothing (a file that was there stays as it was) and logs one line that
    // says why: ImageMagick's last error line where it printed one.
    void animationFailures_data() {
        QTest::addColumn<QString>("script");  // "" for no magick at all
        QTest::addColumn<bool>("dropLoop");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("started");
        QTest::newRow("loop missing") << "touch '%1'; exit 0" << true << "loop" << false;
        QTest::newRow("magick missing") << "" << false << "magick" << false;
        QTest::newRow("status 1 after writing")
            << "touch '%1'; for a; do last=$a; done; echo x > \"$last\"; echo 'convert: no space left' >&2; exit 1"
            << false << "magick: exit status 1: convert: no space left" << true;
        QTest::newRow("status 0 without output") << "touch '%1'; exit 0" << false << "nothing was written" << true;
        QTest::newRow("empty output") << "touch '%1'; for a; do last=$a; done; : > \"$last\"" << false
                                      << "nothing was written" << true;
        QTest::newRow("crash after writing") << "touch '%1'; for a; do last=$a; done; echo x > \"$last\"; kill -9 $$"
                                             << false << "crashed" << true;
        QTest::newRow("past the limit") << "touch '%1'; for a; do last=$a; done; echo x > \"$last\"; sleep 30"
                                        << false << "limit" << true;
    }
    void animationFailures() {
        QFETCH(QString, script);
        QFETCH(bool, dropLoop);
        QFETCH(QString, reason);
        QFETCH(bool, started);
        const QString marker = dir.filePath(QString("started%1").arg(++counter));
        setPluginsRoot(fakeRoot(QString::number(counter), script.isEmpty() ? QString() : script.arg(marker)));
        setTimeLimitCap(500);
        Options option = animationOption("gif");
        if (dropLoop) option.remove("loop");
        const QString folder = dir.filePath(QString("failed-animation%1").arg(counter));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/animation.gif";
        QFile before(target);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("keep");
        before.close();
        QVERIFY(!images2animation({f["jpeg"], f["png"]}, target, option));
        QCOMPARE(QFile::exists(marker), started);
        QCOMPARE(readBytes(target), QByteArray("keep"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"animation.gif"});
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
    }

    // ---- image2icon -----------------------------------------------------------------------------

    void icoEntries_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("upTo");
        QTest::addColumn<QList<int>>("sides");
        QTest::newRow("300x200 up to 128, stretched") << "png" << 128 << QList<int>({16, 32, 48, 64, 128});
        QTest::newRow("up to 1024 stores up to 256") << "big" << 1024 << QList<int>({16, 32, 48, 64, 128, 256});
        QTest::newRow("rgb jpeg becomes rgba") << "jpeg" << 32 << QList<int>({16, 32});
    }
    void icoEntries() {
        QFETCH(QString, input);
        QFETCH(int, upTo);
        QFETCH(QList<int>, sides);
        const QString target = out("icon.ico");
        QVERIFY(image2icon(f[input], target, {{"sizes", squares(upTo)}, {"dpi", "96"}, {"outExt", "ico"}}));
        const QStringList log = takeLogCapture();
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].startsWith("INFO - Start to convert image to icon: " + f[input] + ", out path: " + target +
                                  ", option: "));
        const QList<IconEntry> entries = parseIco(target);
        QCOMPARE(entries.size(), sides.size());
        for (int i = 0; i < sides.size(); ++i) {
            QCOMPARE(entries[i].size, QSize(sides[i], sides[i]));
            QCOMPARE(entries[i].directory, QSize(sides[i] % 256, sides[i] % 256));
            QCOMPARE(entries[i].colorType, 6);
            QVERIFY(!entries[i].pHYs);
        }
        // ImageMagick reads the same entries.
        QStringList expected;
        for (int side : sides) expected << QString("%1x%1").arg(side);
        QCOMPARE(identify(target, "%wx%h ").trimmed(), expected.join(' '));
        if (input == "jpeg") {
            const QImage entry = QImage::fromData(entries.back().png);
            QCOMPARE(entry.pixelColor(5, 5).alpha(), 255);
        }
    }

    void icnsEntries() {
        const QString target = out("icon.icns");
        QVERIFY(image2icon(f["png"], target, {{"sizes", squares(128)}, {"outExt", "icns"}}));
        const QList<IconEntry> entries = parseIcns(target);
        QStringList types;
        QList<int> sides;
        for (const IconEntry& e : entries) {
            types << QString::fromLatin1(e.type);
            QCOMPARE(e.size.width(), e.size.height());
            sides << e.size.width();
            QCOMPARE(e.colorType, 6);
            QVERIFY(!e.pHYs);
        }
        QCOMPARE(types, QStringList({"ic07", "ic08", "ic09", "ic10", "ic11", "ic12", "ic13", "ic14"}));
        QCOMPARE(sides, QList<int>({128, 256, 512, 1024, 32, 64, 256, 512}));
        QCOMPARE(entries[1].png, entries[6].png);  // equal sides hold the same image
        QCOMPARE(entries[2].png, entries[7].png);
        // Qt's reader takes the file.
        QImageReader reader(target);
        QVERIFY(reader.canRead());
        QVERIFY(!reader.read().isNull());
    }

    void iconOptions_data() {
        QTest::addColumn<Options>("option");
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("errorLines");
        QTest::newRow("ICO in upper case") << Options{{"sizes", squares(32)}, {"dpi", "72"}, {"outExt", "ICO"}} << true << 0;
        QTest::newRow("no dpi reads 72") << Options{{"sizes", squares(32)}, {"outExt", "ico"}} << true << 0;
        QTest::newRow("other word writes nothing") << Options{{"sizes", squares(32)}, {"outExt", "png"}} << false << 0;
        QTest::newRow("empty dpi") << Options{{"sizes", squares(32)}, {"dpi", ""}, {"outExt", "ico"}} << false << 1;
        QTest::newRow("dpi not a number") << Options{{"sizes", squares(32)}, {"dpi", "7x"}, {"outExt", "icns"}} << false << 1;
        QTest::newRow("no sizes") << Options{{"sizes", QVariantList()}, {"outExt", "ico"}} << false << 1;
    }
    void iconOptions() {
        QFETCH(Options, option);
        QFETCH(bool, written);
        QFETCH(int, errorLines);
        const QString target = out("icon");
        QCOMPARE(image2icon(f["png"], target, option), written);
        QCOMPARE(QFileInfo::exists(target), written);
        const QStringList log = takeLogCapture();
        QCOMPARE(linesStartingWith(log, "INFO - Start to convert image to icon: ").size(), 1);
        QCOMPARE(linesStartingWith(log, "ERROR - Convert image to icon: ").size(), errorLines);
    }

    void iconOfUnreadableInput() {
        QVERIFY(!image2icon(f["svg"], out("svg.ico"), {{"sizes", squares(32)}, {"outExt", "ico"}}));
        QVERIFY(!image2icon(f["png"], dir.filePath("no/such/dir/x.ico"), {{"sizes", squares(32)}, {"outExt", "ico"}}));
        QCOMPARE(linesStartingWith(takeLogCapture(), "ERROR - Convert image to icon: ").size(), 2);
    }
};

QTEST_MAIN(TestImagesTools)
#include "test_images_tools.moc"
