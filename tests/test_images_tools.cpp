// Animations through ImageMagick and multi-size icons, checked by parsing the written files and with
// libvips, identify and ffprobe; failures of magick through fake programs, most of them running
// the real one.
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/functions.h"
#include "modules/images.h"
#include "modules/programs/process.h"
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

// What libvips reads of an animation, all frames at once.
struct Pages {
    int pages = 0;
    QSize frame;
    QList<int> delaysMs;
    int loop = -1;
};

Pages readPages(const QString& path) {
    const vips::VImage image =
        vips::VImage::new_from_file(QFile::encodeName(path).constData(), vips::VImage::option()->set("n", -1));
    Pages p;
    p.pages = image.get_typeof(VIPS_META_N_PAGES) ? image.get_int(VIPS_META_N_PAGES) : 1;
    p.frame = QSize(image.width(), image.height() / p.pages);
    if (image.get_typeof("delay"))
        for (int delay : image.get_array_int("delay")) p.delaysMs << delay;
    if (image.get_typeof("loop")) p.loop = image.get_int("loop");
    return p;
}

// One frame's pixel as 8-bit RGBA (the first frame of an APNG is its PNG image).
QColor framePixel(const QString& path, int page, int x, int y) {
    auto options = vips::VImage::option();
    if (!path.endsWith(".apng")) options->set("page", page);
    const vips::VImage frame =
        vimage::toRGBA(vips::VImage::new_from_file(QFile::encodeName(path).constData(), options));
    const std::vector<double> p = frame.getpoint(x, y);
    return QColor(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
}

bool near(const QColor& a, const QColor& b) {  // lossy WebP moves colours a little
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24 && std::abs(a.alpha() - b.alpha()) <= 24;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writeColour(const QString& path, const QColor& colour) {
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path, "PNG"));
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
    QString systemTemp;  // TMPDIR of this test: what a run leaves there shows

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }
    QString fakeRoot(const QString& name, const QString& body) {
        const QString root = dir.filePath("plugins-" + name);
        if (!body.isEmpty()) testSupport::writeScript(root + "/magick", body);
        else QDir().mkpath(root);
        return root;
    }
    // A fake magick that runs the real one after body.
    QString wrapperRoot(const QString& body) {
        return fakeRoot(QString("wrapper%1").arg(++counter), body + "\nexec '" + realMagick() + "' \"$@\"");
    }
    static QString realMagick() { return testSupport::binaryDir() + "/plugins/magick"; }
    static Options animationOption(const QString& ext) {
        return {{"width", "64"}, {"height", "48"}, {"delay", "20"}, {"loop", "3"}, {"outExt", ext}};
    }
    QStringList leftInSystemTemp() const {
        return QDir(systemTemp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A folder of its own holding only what is named, so that nothing else matches a pattern.
    QString freshFolder() {
        const QString folder = dir.filePath(QString("folder%1").arg(++counter));
        QDir().mkpath(folder);
        return folder;
    }
    QString noise(const QString& name) {
        const QString path = dir.filePath(name);
        vips::VImage::gaussnoise(120, 90, vips::VImage::option()->set("sigma", 60.0)->set("mean", 128.0))
            .cast(VIPS_FORMAT_UCHAR)
            .pngsave(QFile::encodeName(path).constData());
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        initImageLibrary();
        QVERIFY(dir.isValid());
        f = imageFixtures::make(dir.path());
        systemTemp = dir.filePath("system-temp");
        QVERIFY(QDir().mkpath(systemTemp));
        qputenv("TMPDIR", QFile::encodeName(systemTemp));
        QCOMPARE(QDir::tempPath(), systemTemp);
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
        QCOMPARE(leftInSystemTemp(), QStringList());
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

    // Animated WebP is joined in the program from ImageMagick's PNG frames: a magick that writes
    // empty animated WebP files changes nothing, and no frame is lost (Debian's ImageMagick wrote
    // one frame for three at 1x3). The delay holds to the millisecond, 10 ms too (libvips' writer
    // makes that 100 ms).
    void webpReadsBack_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("emptyWebp");  // the magick writes animated WebP files empty
        QTest::newRow("20 hundredths, 3 plays") << "20" << "3" << 200 << false;
        QTest::newRow("10 ms, endless") << "1x100" << "0" << 10 << false;
        QTest::newRow("a third of a second, once") << "1x3" << "1" << 333 << false;
        QTest::newRow("1.5 s, 65535 plays") << "3x2" << "65535" << 1500 << false;
        QTest::newRow("a magick without a WebP writer") << "1x100" << "2" << 10 << true;
    }
    void webpReadsBack() {
        QFETCH(QString, delay);
        QFETCH(QString, loop);
        QFETCH(int, delayMs);
        QFETCH(bool, emptyWebp);
        if (emptyWebp)
            setPluginsRoot(wrapperRoot("for a; do last=$a; done\ncase \"$last\" in *.webp) : > \"$last\"; exit 0;; esac"));
        const QString target = out("animation.webp");
        QVERIFY(images2animation({f["jpeg"], f["portrait"], f["pngRgba"]}, target,
                                 {{"width", "64"}, {"height", "48"}, {"delay", delay}, {"loop", loop}}));
        QVERIFY(takeLogCapture().isEmpty());
        const Pages p = readPages(target);
        QCOMPARE(p.pages, 3);
        QCOMPARE(p.frame, QSize(64, 48));
        QCOMPARE(p.delaysMs, QList<int>({delayMs, delayMs, delayMs}));
        QCOMPARE(p.loop, loop.toInt());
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

    // A drawing is a frame like any picture: the whole of it, fitted and centred (ImageMagick by
    // itself draws only its top-left corner at the frame size).
    void animationOfDrawings_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif") << "gif";
        QTest::newRow("webp") << "webp";
        QTest::newRow("apng") << "apng";
    }
    void animationOfDrawings() {
        QFETCH(QString, ext);
        const QString svg = dir.filePath("halves.svg");
        writeFile(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4096\" height=\"2048\">"
                       "<rect width=\"2048\" height=\"2048\" fill=\"#ff0000\"/>"
                       "<rect x=\"2048\" width=\"2048\" height=\"2048\" fill=\"#0000ff\"/></svg>");
        const QString target = out("drawing." + ext);
        QVERIFY(images2animation({svg, f["png"]}, target,
                                 {{"width", "64"}, {"height", "64"}, {"delay", "20"}, {"loop", "0"}}));
        QVERIFY(takeLogCapture().isEmpty());
        QCOMPARE(leftInSystemTemp(), QStringList());
        // 64 x 32 in the middle: red on the left, blue on the right, clear above and below.
        QVERIFY(near(framePixel(target, 0, 16, 32), QColor(255, 0, 0)));
        QVERIFY(near(framePixel(target, 0, 48, 32), QColor(0, 0, 255)));
        QCOMPARE(framePixel(target, 0, 32, 4).alpha(), 0);
        QCOMPARE(framePixel(target, 0, 32, 60).alpha(), 0);
    }

    // Names that ImageMagick would read as a frame range or a pattern are read as they are, even
    // beside files that the pattern would match.
    void animationOfPatternNames_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif") << "gif";
        QTest::newRow("webp") << "webp";
    }
    void animationOfPatternNames() {
        QFETCH(QString, ext);
        const QString folder = freshFolder();
        const QList<QPair<QString, QColor>> inputs{{"br[1].png", Qt::red}, {"a*.png", Qt::green}, {"?.png", Qt::blue}};
        QStringList paths;
        for (const auto& [name, colour] : inputs) {
            writeColour(folder + "/" + name, colour);
            paths << folder + "/" + name;
        }
        for (const QString& decoy : {"br1.png", "ab.png", "x.png"}) writeColour(folder + "/" + decoy, Qt::white);
        const QString target = out("patterns." + ext);
        QVERIFY(images2animation(paths, target, {{"width", "30"}, {"height", "20"}, {"delay", "20"}, {"loop", "0"}}));
        QVERIFY(takeLogCapture().isEmpty());
        QCOMPARE(readPages(target).pages, 3);
        for (int i = 0; i < inputs.size(); ++i)
            QVERIFY2(near(framePixel(target, i, 15, 10), inputs[i].second), qPrintable(inputs[i].first));
    }

    // An animated input gives one frame, its first, like every other input. (libwebp joins frames
    // that follow each other and look alike, so the two equal first frames stand apart here.)
    void animatedInputGivesItsFirstFrame_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif") << "gif";
        QTest::newRow("webp") << "webp";
    }
    void animatedInputGivesItsFirstFrame() {
        QFETCH(QString, ext);
        const QString target = out("first-frames." + ext);
        QVERIFY(images2animation({f["gif"], noise("between.png"), f["webpAnimated"]}, target, animationOption(ext)));
        // Each animated input says that its other frames are left out.
        const QStringList lines = takeLogCapture();
        QCOMPARE(linesStartingWith(lines, "WARNING - Convert images to animation image: ").size(), 2);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(readPages(target).pages, 3);
    }

    // ImageMagick is handed names of the run's own: links to the pictures, drawings drawn into
    // PNG files, each read at its first frame; its temporary files go into the run's folder too,
    // which is gone afterwards.
    void animationArguments() {
        const QString argsFile = dir.filePath("args.txt");
        setPluginsRoot(wrapperRoot(QString("{ printf '%s\\n' \"$@\"; echo \"temp=$MAGICK_TEMPORARY_PATH\"\n"
                                           "  for a; do n=${a%\\[0\\]}; [ -L \"$n\" ] && echo \"link=$(readlink \"$n\")\";\n"
                                           "    [ -f \"$n\" ] && [ ! -L \"$n\" ] && echo \"file=$n\"; done; } > '%1'")
                                       .arg(argsFile)));
        const QString folder = freshFolder();
        QStringList inputs;
        for (const QString& name : {"br[1].jpg", "a*.png", "?.svg"}) inputs << folder + "/" + name;
        QVERIFY(QFile::copy(f["jpeg"], inputs[0]));
        QVERIFY(QFile::copy(f["png"], inputs[1]));
        QVERIFY(QFile::copy(f["svg"], inputs[2]));
        const QString target = out("animation.gif");
        QVERIFY(images2animation(inputs, target, {{"width", "64"}, {"height", "48"}, {"delay", "10"}, {"loop", "0"}}));
        QStringList lines = QString::fromUtf8(readBytes(argsFile)).split('\n', Qt::SkipEmptyParts);
        const QStringList links = lines.filter(QRegularExpression("^link="));
        const QStringList files = lines.filter(QRegularExpression("^file="));
        const QStringList temps = lines.filter(QRegularExpression("^temp="));
        QCOMPARE(temps.size(), 1);
        const QString runFolder = temps[0].mid(5);
        QVERIFY2(QFileInfo(runFolder).fileName().startsWith(QString("pictexa-animation-%1-").arg(QCoreApplication::applicationPid())),
                 qPrintable(runFolder));
        QCOMPARE(QFileInfo(runFolder).path(), systemTemp);
        QCOMPARE(links, QStringList({"link=" + inputs[0], "link=" + inputs[1]}));
        QCOMPARE(files, QStringList{"file=" + runFolder + "/input-000003.png"});
        QStringList args = lines.mid(0, lines.size() - links.size() - files.size() - temps.size());
        // magick writes the frames into the run's folder, quickly deflated: the GIF is joined from them.
        QCOMPARE(args, QStringList({"-background", "none", "-dispose", "background", "-size", "64x48", "-delay", "10",
                                    "-loop", "0", runFolder + "/input-000001.jpg[0]", runFolder + "/input-000002.png[0]",
                                    runFolder + "/input-000003.png[0]", "-resize", "64x48", "-gravity", "center",
                                    "-extent", "64x48", "-define", "png:compression-level=1",
                                    "PNG32:" + runFolder + "/frame-%06d.png"}));
        QCOMPARE(readPages(target).pages, 3);
        QCOMPARE(leftInSystemTemp(), QStringList());
    }

    // The frame size is refused at once when its pixels pass the limit, with a line that says so in
    // the limit's one wording.
    void animationFrameSizeLimit_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::newRow("99999 x 99999") << "99999" << "99999";
        QTest::newRow("20000 x 10001") << "20000" << "10001";
        QTest::newRow("1 x 200000001") << "1" << "200000001";
    }
    void animationFrameSizeLimit() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        const QString marker = dir.filePath(QString("started%1").arg(++counter));
        setPluginsRoot(wrapperRoot(QString("touch '%1'").arg(marker)));
        const QString target = out("huge.gif");
        QVERIFY(!images2animation({f["jpeg"], f["png"]}, target,
                                  {{"width", width}, {"height", height}, {"delay", "10"}, {"loop", "0"}}));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(target));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        // In the one wording of the limit.
        QVERIFY2(lines[0].endsWith(pixelLimitRefusal("the frame size", width.toLongLong(), height.toLongLong())),
                 qPrintable(lines[0]));
        QCOMPARE(leftInSystemTemp(), QStringList());
    }

    // The output's extension names one of the three formats, else nothing runs.
    void animationOfAnotherFormat() {
        const QString marker = dir.filePath(QString("started%1").arg(++counter));
        setPluginsRoot(wrapperRoot(QString("touch '%1'").arg(marker)));
        const QString target = out("animation.png");
        QVERIFY(!images2animation({f["jpeg"], f["png"]}, target, animationOption("png")));
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(target));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("no animation format"), qPrintable(lines[0]));
    }

    // A write cut off on a full disk is found before the animation takes its name, also when
    // the program says it succeeded: the real ImageMagick under a small file-size limit, its
    // exit status dropped where it reported the failure.
    void animationCutOffByFullDisk_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("statusDropped");
        QTest::addColumn<QString>("reason");
        QTest::newRow("gif") << "gif" << false << "exit status 1";
        QTest::newRow("gif, status 0") << "gif" << true << "does not decode whole";
        QTest::newRow("apng, status 0") << "apng" << true << "frame 1 that does not decode whole";
        QTest::newRow("webp, status 0") << "webp" << true << "frame 1 that does not decode whole";
    }
    void animationCutOffByFullDisk() {
        QFETCH(QString, ext);
        QFETCH(bool, statusDropped);
        QFETCH(QString, reason);
        const QString limited = "trap '' XFSZ\nulimit -f 2\n'" + realMagick() + "' \"$@\"";  // 1 KB
        setPluginsRoot(fakeRoot(QString("limited%1").arg(++counter), limited + (statusDropped ? "\nexit 0" : "")));
        const QString folder = freshFolder();
        const QString target = folder + "/animation." + ext;
        QVERIFY(!images2animation({noise("noise1.png"), noise("noise2.png"), noise("noise3.png")}, target,
                                  animationOption(ext)));
        QCOMPARE(testSupport::filesIn(folder), QStringList());
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(reason), qPrintable(lines[0]));
        QCOMPARE(leftInSystemTemp(), QStringList());
    }

    // An animation written onto a device that is full fails with the system's reason, in a line
    // that names the animation asked for, never the hidden file it was written under.
    void animationOntoAFullDevice_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("gif") << "gif";
        QTest::newRow("webp") << "webp";
        QTest::newRow("apng") << "apng";
    }
    void animationOntoAFullDevice() {
        QFETCH(QString, ext);
        const testSupport::MountedFolder device = testSupport::MountedFolder::small(dir.filePath("full-" + ext), 1 << 20);
        REQUIRE_MOUNTED(device);
        QVERIFY(device.fillLeaving("filler", 0));
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        const QString target = dir.filePath("full-" + ext + "/animation." + ext);
        QVERIFY(!images2animation({noise("full1.png"), noise("full2.png")}, target, animationOption(ext)));
        QCOMPARE(testSupport::filesIn(dir.filePath("full-" + ext)), QStringList{"filler"});
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("cannot write \"" + target + "\"") && lines[0].contains("No space left on device") &&
                     !lines[0].contains(".part-") && !lines[0].contains(".animation"),
                 qPrintable(lines[0]));
    }

    // Every failure leaves nothing (a file that was there stays as it was, the system's temporary
    // folder stays empty) and logs one line that says why: ImageMagick's last error line where it
    // printed one.
    void animationFailures_data() {
        QTest::addColumn<QString>("script");  // "" for no magick at all
        QTest::addColumn<bool>("dropLoop");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("started");
        QTest::newRow("loop missing") << "touch '%1'; exit 0" << true << "loop" << false;
        QTest::newRow("magick missing") << "" << false << "magick" << false;
        // The last argument names the frames: "PNG32:" and a pattern in the run's folder.
        const QString frames = "touch '%1'; for a; do last=$a; done; at=${last#PNG32:}; at=${at%/*}; ";
        QTest::newRow("status 1 after writing")
            << frames + "echo x > \"$at/frame-000000.png\"; echo 'convert: no space left' >&2; exit 1"
            << false << "magick: exit status 1: convert: no space left" << true;
        QTest::newRow("status 0 without output") << "touch '%1'; exit 0" << false << "magick wrote 0 frames for 2 pictures"
                                                 << true;
        QTest::newRow("empty output") << frames + ": > \"$at/frame-000000.png\"; : > \"$at/frame-000001.png\"" << false
                                      << "cannot identify image file" << true;
        QTest::newRow("crash after writing") << frames + "echo x > \"$at/frame-000000.png\"; kill -9 $$" << false
                                             << "crashed" << true;
        QTest::newRow("past the limit") << frames + "echo x > \"$at/frame-000000.png\"; sleep 30" << false << "limit"
                                        << true;
        // ImageMagick keeps its pixel caches in its temporary path, or else in TMPDIR.
        QTest::newRow("past the limit with a pixel cache")
            << "touch '%1'; echo x > \"${MAGICK_TEMPORARY_PATH:-${TMPDIR:-/tmp}}/magick-cache\"; sleep 30" << false
            << "limit" << true;
        QTest::newRow("undrawable drawing") << "touch '%1'; exit 0" << false << "broken.svg" << false;
    }
    void animationFailures() {
        QFETCH(QString, script);
        QFETCH(bool, dropLoop);
        QFETCH(QString, reason);
        QFETCH(bool, started);
        const QString marker = dir.filePath(QString("started%1").arg(++counter));
        setPluginsRoot(fakeRoot(QString::number(counter), script.isEmpty() ? QString() : script.arg(marker)));
        // Only the fake that hangs meets the cap: the drawer of the SVG row runs under its own limit.
        if (reason == "limit") setTimeLimitCap(500);
        Options option = animationOption("gif");
        if (dropLoop) option.remove("loop");
        const QString folder = dir.filePath(QString("failed-animation%1").arg(counter));
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + "/animation.gif";
        QFile before(target);
        QVERIFY(before.open(QIODevice::WriteOnly));
        before.write("keep");
        before.close();
        QStringList inputs{f["jpeg"], f["png"]};
        if (reason == "broken.svg") {
            inputs << dir.filePath("broken.svg");
            writeFile(inputs.back(), "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"");
        }
        QVERIFY(!images2animation(inputs, target, option));
        QCOMPARE(QFile::exists(marker), started);
        QCOMPARE(readBytes(target), QByteArray("keep"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"animation.gif"});
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(reason), qPrintable(lines.first()));
        QCOMPARE(leftInSystemTemp(), QStringList());
    }

    // ---- image2icon -----------------------------------------------------------------------------

    // Sizes beyond ICO's 256 are left out, and one line says so, naming the sizes and the output.
    void icoEntries_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("upTo");
        QTest::addColumn<QList<int>>("sides");
        QTest::addColumn<QString>("leftOut");
        QTest::newRow("300x200 up to 128, stretched") << "png" << 128 << QList<int>({16, 32, 48, 64, 128}) << "";
        QTest::newRow("up to 256, all held") << "big" << 256 << QList<int>({16, 32, 48, 64, 128, 256}) << "";
        QTest::newRow("up to 1024 stores up to 256") << "big" << 1024 << QList<int>({16, 32, 48, 64, 128, 256})
                                                     << "512 x 512, 1024 x 1024 are";
        QTest::newRow("up to 512") << "big" << 512 << QList<int>({16, 32, 48, 64, 128, 256}) << "512 x 512 is";
        QTest::newRow("rgb jpeg becomes rgba") << "jpeg" << 32 << QList<int>({16, 32}) << "";
    }
    void icoEntries() {
        QFETCH(QString, input);
        QFETCH(int, upTo);
        QFETCH(QList<int>, sides);
        QFETCH(QString, leftOut);
        const QString target = out("icon.ico");
        QVERIFY(image2icon(f[input], target, {{"sizes", squares(upTo)}, {"dpi", "96"}, {"outExt", "ico"}}));
        const QStringList log = takeLogCapture();
        QCOMPARE(log.size(), leftOut.isEmpty() ? 1 : 2);
        QVERIFY(log[0].startsWith("INFO - Start to convert image to icon: " + f[input] + ", out path: " + target +
                                  ", option: "));
        if (!leftOut.isEmpty())
            QCOMPARE(log[1], QString("WARNING - Convert image to icon: ICO holds sizes up to 256 x 256 (ICNS up to "
                                     "1024 x 1024); %1 left out of \"%2\"")
                                 .arg(leftOut, target));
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
        QVERIFY(image2icon(f["png"], target, {{"sizes", squares(1024)}, {"outExt", "icns"}}));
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
        QCOMPARE(linesStartingWith(takeLogCapture(), "WARNING").size(), 0);  // ICNS holds 1024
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
        QCOMPARE(bool(image2icon(f["png"], target, option)), written);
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
