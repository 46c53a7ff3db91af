// images2animation's inputs and frames with the real ImageMagick: what reaches a frame went by the
// program's own rules for pictures (damaged JPEG data fails, EXIF orientation turns the pixels, an
// animated input gives its first frame and a line that says so), GIF delays are the nearest
// hundredth, and fully transparent frame pixels carry no colour. Outputs are read back with libvips
// (the APNG reader of apngFiles.h for APNG).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/imaging/containers.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "support/imageFixtures.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

using imageFixtures::Files;
using testSupport::linesStartingWith;
using vips::VImage;

namespace {
// Every frame of an animation as 8-bit RGBA, stacked top to bottom.
struct Frames {
    int count = 0;
    QSize size;
    QList<int> delaysMs;
    VImage pixels;
    QColor at(int frame, int x, int y) const {
        const std::vector<double> p = pixels.getpoint(x, frame * size.height() + y);
        return QColor(int(p[0]), int(p[1]), int(p[2]), int(p[3]));
    }
};

Frames readFrames(const QString& path) {
    const vimage::Image animation = vimage::openAnimation(path);
    Frames f;
    f.pixels = vimage::toRGBA(animation.pixels).copy_memory();
    f.count = vimage::frameCount(f.pixels);
    f.size = QSize(f.pixels.width(), f.pixels.height() / f.count);
    if (f.pixels.get_typeof("delay"))
        for (int delay : f.pixels.get_array_int("delay")) f.delaysMs << delay;
    return f;
}

// Every frame as FFmpeg decodes it, 8-bit RGBA, stacked top to bottom.
VImage framesByFfmpeg(const QString& path, const QString& ext) {
    QTemporaryDir decoded;
    QStringList args{"-v", "error"};
    if (ext == "apng") args << "-f" << "apng";
    args << "-i" << path << "-fps_mode" << "passthrough" << "-pix_fmt" << "rgba" << decoded.filePath("frame-%03d.png");
    const QString fault = mediaSupport::runReal("ffmpeg", args);
    if (!fault.isEmpty()) qWarning("%s", qPrintable(fault));
    std::vector<VImage> frames;
    for (const QString& name : QDir(decoded.path()).entryList({"frame-*.png"}, QDir::Files, QDir::Name))
        frames.push_back(VImage::new_from_file(QFile::encodeName(decoded.filePath(name)).constData()).copy_memory());
    if (frames.empty()) return VImage();
    return VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy_memory();
}

// Every frame as Pillow composes it, 8-bit RGBA, stacked top to bottom.
VImage framesByPillow(const QString& path) {
    QTemporaryDir decoded;
    const QString strip = decoded.filePath("strip.png");
    const QString fault = imageFixtures::framesByPillow(path, strip);
    if (!fault.isEmpty()) {
        qWarning("%s", qPrintable(fault));
        return VImage();
    }
    return VImage::new_from_file(QFile::encodeName(strip).constData()).copy_memory();
}

bool near(const QColor& a, const QColor& b) {  // GIF palettes and lossy WebP move colours a little
    return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40 &&
           std::abs(a.blue() - b.blue()) <= 40 && std::abs(a.alpha() - b.alpha()) <= 40;
}

void addFormatRows() {
    QTest::addColumn<QString>("ext");
    for (const char* ext : {"gif", "webp", "apng"}) QTest::newRow(ext) << QString(ext);
}
}  // namespace

class TestImagesAnimation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Files f;
    QString jpegCut30;         // a JPEG cut at 30 % of its bytes
    QString turnedJpegCut30;   // the same with an orientation tag
    QString turnedStrayBytes;  // an orientation tag, two stray bytes before the frame header
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }
    static Options option(const QString& width, const QString& height, const QString& delay = "20") {
        return {{"width", width}, {"height", height}, {"delay", delay}, {"loop", "0"}};
    }

private Q_SLOTS:
    void initTestCase() {
        initImageLibrary();
        QVERIFY(dir.isValid());
        f = imageFixtures::make(dir.path());
        const QString turned = dir.filePath("turned.jpg");
        VImage tagged = VImage::new_from_file(QFile::encodeName(f["jpeg"]).constData()).copy();
        tagged.set(VIPS_META_ORIENTATION, 6);
        tagged.jpegsave(QFile::encodeName(turned).constData());
        jpegCut30 = dir.filePath("cut-30.jpg");
        turnedJpegCut30 = dir.filePath("turned-cut-30.jpg");
        for (const auto& [from, to] : {std::pair{f["jpeg"], jpegCut30}, std::pair{turned, turnedJpegCut30}}) {
            const QByteArray whole = imageFixtures::readBytes(from);
            QFile cut(to);
            QVERIFY(cut.open(QIODevice::WriteOnly));
            cut.write(whole.left(whole.size() * 3 / 10));
        }
        QByteArray stray = imageFixtures::readBytes(turned);
        stray.insert(stray.indexOf("\xFF\xC0"), "\x11\x22", 2);
        turnedStrayBytes = dir.filePath("turned-stray-bytes.jpg");
        QFile strayFile(turnedStrayBytes);
        QVERIFY(strayFile.open(QIODevice::WriteOnly));
        strayFile.write(stray);
        strayFile.close();
        QVERIFY(vimage::open(turnedStrayBytes).rotated);
    }
    void init() {
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        startLogCapture();
    }

    // ImageMagick makes grey of damaged JPEG data and goes on: the data rule holds for what it
    // reads as for a picture turned here, and the failure names the file and the decoder's reason;
    // nothing is written.
    void damagedJpegFails_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("reason");
        for (const char* ext : {"gif", "webp", "apng"}) {
            QTest::addRow("%s, cut at 30 %%", ext) << ext << "cut30" << "Premature end of JPEG file";
            QTest::addRow("%s, turned, cut at 30 %%", ext) << ext << "turnedCut30" << "Premature end of JPEG file";
            QTest::addRow("%s, restart marker lost", ext) << ext << "jpegLostRestart" << "instead of RST4";
            QTest::addRow("%s, header claims more than the data", ext) << ext << "jpegHollow" << "premature end of data segment";
        }
    }
    void damagedJpegFails() {
        QFETCH(QString, ext);
        QFETCH(QString, input);
        QFETCH(QString, reason);
        const QString damaged = input == "cut30" ? jpegCut30 : input == "turnedCut30" ? turnedJpegCut30 : f[input];
        const QString target = out("damaged." + ext);
        QVERIFY(!images2animation({f["png"], damaged}, target, option("64", "48")));
        QVERIFY(!QFileInfo::exists(target));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Convert images to animation image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(damaged) && lines[0].contains(reason), qPrintable(lines[0]));
    }

    // Warnings that leave every pixel whole (stray bytes before a marker) pass, in a picture
    // ImageMagick reads and in one turned here.
    void harmlessJpegWarningsPass_data() { addFormatRows(); }
    void harmlessJpegWarningsPass() {
        QFETCH(QString, ext);
        const QString target = out("harmless." + ext);
        QVERIFY(images2animation({f["jpegStrayBytes"], turnedStrayBytes, f["png"]}, target, option("64", "48")));
        QVERIFY(takeLogCapture().isEmpty());
        QCOMPARE(readFrames(target).count, 3);
    }

    // A picture stored with an orientation tag is a frame as the image layer turns it, whatever
    // the tag: four quadrants of their own colour land where the image layer puts them. The frame
    // is the turned size, so nothing is scaled.
    void orientationIsApplied_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("picture");  // "jpg", or "webp" with alpha
        QTest::addColumn<int>("orientation");
        for (const char* ext : {"gif", "webp", "apng"}) {
            for (int orientation = 1; orientation <= 8; ++orientation)
                QTest::addRow("%s, jpg, tag %d", ext, orientation) << ext << "jpg" << orientation;
            QTest::addRow("%s, webp with alpha, tag 6", ext) << ext << "webp" << 6;
        }
    }
    void orientationIsApplied() {
        QFETCH(QString, ext);
        QFETCH(QString, picture);
        QFETCH(int, orientation);
        const QString input = dir.filePath(QString("tagged-%1.%2").arg(orientation).arg(picture));
        const VImage xy = VImage::xyz(60, 40);
        const VImage right = xy[0] >= 30, bottom = xy[1] >= 20;
        VImage quadrants = bottom.ifthenelse(right.ifthenelse(std::vector<double>{255, 255, 0}, std::vector<double>{0, 0, 255}),
                                             right.ifthenelse(std::vector<double>{0, 255, 0}, std::vector<double>{255, 0, 0}))
                               .cast(VIPS_FORMAT_UCHAR)
                               .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        if (picture != "jpg") quadrants = quadrants.bandjoin_const({255});
        quadrants = quadrants.copy();
        quadrants.set(VIPS_META_ORIENTATION, orientation);
        quadrants.write_to_file(QFile::encodeName(input).constData(), VImage::option()->set("strip", false));
        const vimage::Image upright = vimage::open(input);
        QCOMPARE(upright.rotated, orientation > 1);
        const int width = upright.pixels.width(), height = upright.pixels.height();
        const QString target = out("upright." + ext);
        QVERIFY(images2animation({input, f["png"]}, target,
                                 option(QString::number(width), QString::number(height))));
        QVERIFY(takeLogCapture().isEmpty());
        const Frames frames = readFrames(target);
        QCOMPARE(frames.count, 2);
        QCOMPARE(frames.size, QSize(width, height));
        const VImage expected = vimage::toRGBA(upright.pixels).copy_memory();
        for (const QPoint& at : {QPoint(width / 4, height / 4), QPoint(width * 3 / 4, height / 4),
                                 QPoint(width / 4, height * 3 / 4), QPoint(width * 3 / 4, height * 3 / 4)}) {
            const std::vector<double> p = expected.getpoint(at.x(), at.y());
            const QColor want{int(p[0]), int(p[1]), int(p[2]), int(p[3])};
            const QColor got = frames.at(0, at.x(), at.y());
            QVERIFY2(near(got, want), qPrintable(QString("at %1,%2: %3, not %4")
                                                     .arg(at.x())
                                                     .arg(at.y())
                                                     .arg(got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
        }
    }

    // An animated input gives its first frame, and one warning line per such input says so, in
    // the form the other tools use.
    void animatedInputsSayTheyAreCut_data() { addFormatRows(); }
    void animatedInputsSayTheyAreCut() {
        QFETCH(QString, ext);
        const QString target = out("cut." + ext);
        QVERIFY(images2animation({f["gif"], f["portrait"], f["webpAnimated"]}, target, option("64", "48")));
        QCOMPARE(readFrames(target).count, 3);
        const QStringList lines = takeLogCapture();
        QCOMPARE(lines, QStringList({
                            "WARNING - Convert images to animation image: \"" + f["gif"] +
                                "\" has 3 frames; a frame holds one, only the first is written",
                            "WARNING - Convert images to animation image: \"" + f["webpAnimated"] +
                                "\" has 3 frames; a frame holds one, only the first is written",
                        }));
    }

    // GIF stores hundredths of a second: a delay in between goes to the nearest one, and a delay
    // that is not 0 never becomes 0 (players show that as 100 ms). The texts are what the tool
    // makes of milliseconds.
    void gifDelaysToTheNearestHundredth_data() {
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("25 ms") << "1x40" << 30;
        QTest::newRow("15 ms") << "3x200" << 20;
        QTest::newRow("24 ms") << "3x125" << 20;
        QTest::newRow("4 ms") << "1x250" << 10;
        QTest::newRow("1 ms") << "1x1000" << 10;
        QTest::newRow("a third of a second") << "1x3" << 330;
        QTest::newRow("two thirds of a second") << "2x3" << 670;
        QTest::newRow("20 hundredths") << "20" << 200;
        QTest::newRow("1.5 s") << "3x2" << 1500;
        QTest::newRow("0 ms") << "0x1" << 0;
    }
    void gifDelaysToTheNearestHundredth() {
        QFETCH(QString, delay);
        QFETCH(int, delayMs);
        const QString target = out("delay.gif");
        QVERIFY(images2animation({f["png"], f["jpeg"]}, target, option("64", "48", delay)));
        QVERIFY(takeLogCapture().isEmpty());
        QCOMPARE(readFrames(target).delaysMs, QList<int>({delayMs, delayMs}));
    }

    // A frame is as see-through as its own picture, whatever came before it: an opaque picture
    // (one colour, or a gradient of thousands) ahead of a white disc or square on a transparent
    // ground leaves nothing behind the shape, as libvips, FFmpeg and Pillow read the file: every
    // pixel of an opaque frame is opaque and every pixel around the shape transparent (a reader
    // clears a frame's area to the file's opaque background colour unless that frame names a
    // transparent colour; Pillow keeps no transparency at all after a first frame that names none;
    // a WebP file that does not say it has alpha is read opaque by Pillow, and the encoder may store
    // a square on a cleared ground without alpha).
    void everyFrameKeepsItsTransparency_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QStringList>("pictures");
        for (const char* ext : {"gif", "webp", "apng"}) {
            for (const char* opaque : {"flat", "gradient"}) {
                QTest::addRow("%s, %s then see-through", ext, opaque) << ext << QStringList{opaque, "disc"};
                QTest::addRow("%s, see-through between %s", ext, opaque) << ext << QStringList{opaque, "disc", opaque, "disc"};
                QTest::addRow("%s, see-through first, then %s", ext, opaque) << ext << QStringList{"disc", opaque};
                QTest::addRow("%s, %s then a square", ext, opaque) << ext << QStringList{opaque, "square"};
            }
            QTest::addRow("%s, see-through after both opaque", ext) << ext << QStringList{"gradient", "flat", "disc"};
        }
    }
    void everyFrameKeepsItsTransparency() {
        QFETCH(QString, ext);
        QFETCH(QStringList, pictures);
        const VImage xy = VImage::xyz(64, 48);
        const VImage dx = (xy[0] + 0.5 - 32).abs(), dy = (xy[1] + 0.5 - 24).abs();
        // Inside a shape of radius (or half side) 12 in the middle, and around it with a pixel's margin.
        const QMap<QString, std::pair<VImage, VImage>> shapes{
            {"disc", {dx * dx + dy * dy < 144, dx * dx + dy * dy > 169}},
            {"square", {(dx < 12) & (dy < 12), (dx >= 13) | (dy >= 13)}}};
        QMap<QString, QString> files{{"flat", dir.filePath("opaque-photo.jpg")},
                                     {"gradient", dir.filePath("opaque-gradient.png")},
                                     {"disc", dir.filePath("white-disc-on-clear.png")},
                                     {"square", dir.filePath("white-square-on-clear.png")}};
        if (!QFileInfo::exists(files["flat"])) {
            (VImage::black(64, 48, VImage::option()->set("bands", 3)) + std::vector<double>{40, 90, 160})
                .cast(VIPS_FORMAT_UCHAR)
                .jpegsave(QFile::encodeName(files["flat"]).constData());
            // 3,072 colours, each pixel its own.
            (xy[0] * 4).bandjoin(xy[1] * 5).bandjoin((xy[0] * 3 + xy[1] * 7) % 256)
                .cast(VIPS_FORMAT_UCHAR)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                .pngsave(QFile::encodeName(files["gradient"]).constData());
            for (const QString& shape : {"disc", "square"})
                shapes[shape]
                    .first.ifthenelse(std::vector<double>{255, 255, 255, 255}, std::vector<double>{255, 255, 255, 0})
                    .cast(VIPS_FORMAT_UCHAR)
                    .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
                    .pngsave(QFile::encodeName(files[shape]).constData());
        }
        QStringList inputs;
        for (const QString& picture : pictures) inputs << files[picture];
        const QString target = out("see-through." + ext);
        QVERIFY(images2animation(inputs, target, option("64", "48")));
        QVERIFY(takeLogCapture().isEmpty());
        QList<std::pair<QString, VImage>> readings;
        if (ext != "apng")
            readings.append({"libvips", vimage::toRGBA(VImage::new_from_file(QFile::encodeName(target).constData(),
                                                                             VImage::option()->set("n", -1)))
                                            .copy_memory()});
        if (ext != "webp") readings.append({"FFmpeg", framesByFfmpeg(target, ext)});
        if (ext != "apng") readings.append({"Pillow", framesByPillow(target)});
        for (const auto& [reader, pixels] : readings) {
            QVERIFY2(!pixels.is_null() && pixels.height() == 48 * int(pictures.size()), qPrintable(reader));
            for (int i = 0; i < pictures.size(); ++i) {
                const VImage alpha = pixels.extract_area(0, 48 * i, 64, 48)[3];
                // Pixels whose alpha is not what the picture has there.
                const VImage wrong = shapes.contains(pictures[i])
                                         ? (shapes[pictures[i]].second & (alpha != 0)) | (shapes[pictures[i]].first & (alpha != 255))
                                         : alpha != 255;
                const double count = (wrong / 255).avg() * 64 * 48;
                QVERIFY2(count == 0, qPrintable(QString("%1, frame %2 (%3): %4 pixels of wrong alpha")
                                                    .arg(reader).arg(i + 1).arg(pictures[i]).arg(count)));
            }
        }
    }

    // Long delays as the tool gives them (milliseconds as ticks per second): WebP keeps the
    // millisecond, GIF the nearest hundredth, APNG the nearest fraction its 16-bit fields hold.
    // What GIF cannot hold (more than 65,535 hundredths) fails with that reason.
    void longDelays_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<int>("delayMs");  // -1: refused
        const QList<std::pair<QString, int>> delays{
            {"8192x125", 65536}, {"99999x1000", 99999}, {"100x1", 100000}, {"199999x1000", 199999}, {"13107x20", 655350}};
        for (const auto& [delay, ms] : delays) {
            QTest::addRow("webp, %d ms", ms) << "webp" << delay << ms;
            QTest::addRow("gif, %d ms", ms) << "gif" << delay << (ms + 5) / 10 * 10;
            QTest::addRow("apng, %d ms", ms) << "apng" << delay << (ms == 99999 || ms == 199999 ? ms + 1 : ms);
        }
        QTest::newRow("webp, 700 s") << "webp" << "700x1" << 700000;
        QTest::newRow("apng, 700 s") << "apng" << "700x1" << 700000;
        QTest::newRow("gif, 700 s") << "gif" << "700x1" << -1;
    }
    void longDelays() {
        QFETCH(QString, ext);
        QFETCH(QString, delay);
        QFETCH(int, delayMs);
        const QString target = out("long." + ext);
        const bool written = bool(images2animation({f["png"], f["jpeg"]}, target, option("64", "48", delay)));
        const QStringList log = takeLogCapture();
        if (delayMs < 0) {
            QVERIFY(!written);
            QVERIFY(!QFileInfo::exists(target));
            QCOMPARE(log.size(), 1);
            QVERIFY2(log[0].contains("655.35 s"), qPrintable(log[0]));
            return;
        }
        QVERIFY2(written, qPrintable(log.join('\n')));
        QVERIFY(log.isEmpty());
        QCOMPARE(readFrames(target).delaysMs, QList<int>({delayMs, delayMs}));
    }

    // A fully transparent pixel of an APNG frame carries no colour: the transparent pixels of the
    // RGBA picture store pure red, also when it goes over turned; the ground around it is clear too.
    void transparentPixelsCarryNoColour_data() {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<bool>("turned");
        QTest::newRow("shrunk") << "64" << "64" << false;
        QTest::newRow("its own size") << "300" << "200" << false;
        QTest::newRow("enlarged") << "600" << "500" << false;
        QTest::newRow("turned, shrunk") << "64" << "64" << true;
    }
    void transparentPixelsCarryNoColour() {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(bool, turned);
        QString input = f["pngRgba"];
        if (turned) {
            input = dir.filePath("turned-rgba.tif");  // TIFF keeps the colour of transparent pixels
            VImage tagged = VImage::new_from_file(QFile::encodeName(f["pngRgba"]).constData()).copy();
            tagged.set(VIPS_META_ORIENTATION, 8);
            tagged.tiffsave(QFile::encodeName(input).constData());
            QVERIFY(vimage::open(input).rotated);
        }
        const QString target = out("clear.apng");
        QVERIFY(images2animation({input, f["png"]}, target, option(width, height)));
        QVERIFY(takeLogCapture().isEmpty());
        const Frames frames = readFrames(target);
        QCOMPARE(frames.count, 2);
        const VImage clear = frames.pixels[3] == 0;
        QVERIFY(clear.max() > 0);  // there are transparent pixels to look at
        const VImage colour = frames.pixels.extract_band(0, VImage::option()->set("n", 3)).bandor();
        QCOMPARE(clear.ifthenelse(colour, 0).max(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestImagesAnimation)
#include "test_images_animation.moc"
