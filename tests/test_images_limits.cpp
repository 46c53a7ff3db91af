// Images at the edges: a header that claims too many pixels, large sources made very small, the
// scaled JPEG previews against the library's own thumbnail, and JPEGs with colour profiles in a
// PDF. Fixtures are made here with libvips; outputs are read back with Qt, ImageMagick and Poppler.
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/functions.h"
#include "modules/codecs/heifFile.h"
#include "modules/images.h"
#include "modules/outputs/outputFile.h"
#include "modules/pdfs.h"
#include "modules/imaging/previews.h"
#include "support/imageFixtures.h"
#include "support/pdfFixtures.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using imageFixtures::identify;
using imageFixtures::readQt;
using testSupport::linesStartingWith;
using vips::VImage;

namespace {
QByteArray local(const QString& path) { return QFile::encodeName(path); }

// A smooth colour field: red grows to the right, green downwards, blue fixed.
VImage gradient(int width, int height) {
    const VImage xy = VImage::xyz(width, height);
    return (xy[0] * (255.0 / width))
        .bandjoin(xy[1] * (255.0 / height))
        .bandjoin_const({90})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

using testSupport::peakMemoryKb;

double meanDifference(const VImage& a, const VImage& b) {
    return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().avg();
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

class TestImagesLimits : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    imageFixtures::Files f;
    QString bomb;   // a JPEG of a few hundred bytes whose header claims 60000 x 60000
    QString large;  // 6000 x 4000 JPEG
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }

    // A progressive JPEG of a few hundred bytes whose header claims 60000 x 60000.
    QString progressiveBomb() {
        const QString path = dir.filePath("progressive-bomb.jpg");
        gradient(16, 16).jpegsave(local(path), VImage::option()->set("strip", true)->set("interlace", true));
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite)) return {};
        QByteArray bytes = file.readAll();
        const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC2", 2));
        if (frame < 0) return {};
        for (const qsizetype at : {frame + 5, frame + 7}) {  // height, then width
            bytes[at] = char(60000 >> 8);
            bytes[at + 1] = char(60000 & 0xFF);
        }
        file.seek(0);
        file.write(bytes);
        return path;
    }

    // sRGB 200,50,50 converted into the named profile and saved with it.
    QString withProfile(const QString& profile, int width, int height) {
        const VImage flat = (VImage::black(width, height) + std::vector<double>{200, 50, 50})
                                .cast(VIPS_FORMAT_UCHAR)
                                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        const VImage tagged = flat.icc_transform(profile.toLatin1().constData(), VImage::option()->set("input_profile", "srgb"));
        const QString path = dir.filePath(QString("%1-%2x%3.jpg").arg(profile).arg(width).arg(height));
        tagged.jpegsave(local(path), VImage::option()->set("strip", false)->set("Q", 95));
        return path;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        initImageLibrary();
        QVERIFY(QDir().mkpath(dir.filePath("fixtures")));
        f = imageFixtures::make(dir.filePath("fixtures"));

        bomb = dir.filePath("bomb.jpg");
        gradient(16, 16).jpegsave(local(bomb), VImage::option()->set("strip", true));
        QFile file(bomb);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
        QVERIFY(frame > 0);
        for (const qsizetype at : {frame + 5, frame + 7}) {  // height, then width
            bytes[at] = char(60000 >> 8);
            bytes[at + 1] = char(60000 & 0xFF);
        }
        file.seek(0);
        file.write(bytes);
        file.close();
        QVERIFY(bytes.size() < 1000);

        large = dir.filePath("large.jpg");
        gradient(6000, 4000).jpegsave(local(large), VImage::option()->set("strip", true)->set("Q", 90));
    }
    void init() { startLogCapture(); }

    // ---- Pixel limit --------------------------------------------------------------------------

    // Refused before decoding, with a line that says so; its size still reads from the header,
    // and memory stays low (decoding it would take 10 GB).
    void headerClaimingTooManyPixelsIsRefused() {
        const long long before = peakMemoryKb();
        QCOMPARE(getImgMeta(bomb).value("resolution").toSize(), QSize(60000, 60000));
        struct Operation {
            QString prefix;
            std::function<Outcome()> call;
        };
        const QList<Operation> operations{
            {"Convert image: ", [&] { return convImage(bomb, out("bomb.png")); }},
            {"Compress image: ", [&] { return compressImage(bomb, out("bomb.jpg")); }},
            {"Resize image: ", [&] { return resizeImage(bomb, out("bomb.png"), 10, 10); }},
            {"Convert image to icon: ",
             [&] { return image2icon(bomb, out("bomb.ico"), {{"sizes", QVariantList{QSize(16, 16)}}, {"outExt", "ico"}}); }},
            {"Images to PDF: ", [&] { return imageToPDF({bomb}, out("bomb.pdf")); }},
            {"Convert images to animation image: ",
             [&] {
                 return images2animation({bomb, f["png"]}, out("bomb.gif"),
                                         {{"width", "8"}, {"height", "8"}, {"delay", "10"}, {"loop", "0"}});
             }},
        };
        for (const Operation& operation : operations) {
            QVERIFY2(!operation.call(), qPrintable(operation.prefix));
            const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - " + operation.prefix);
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().contains("60000 x 60000") && lines.first().contains("limit"), qPrintable(lines.first()));
        }
        QVERIFY2(peakMemoryKb() - before < 400 * 1024, qPrintable(QString::number(peakMemoryKb() - before)));
        QCOMPARE(QDir(dir.path()).entryList({"out*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // What a resize would write counts against the limit as what it reads: refused before anything
    // is read or written, with a line that names the size and the limit.
    void resizeBeyondTheLimitIsRefused_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("99999 x 99999") << QSize(99999, 99999);
        QTest::newRow("just over") << QSize(14143, 14143);
    }
    void resizeBeyondTheLimitIsRefused() {
        QFETCH(QSize, size);
        const QString dot = dir.filePath("dot.png");
        gradient(1, 1).pngsave(local(dot));
        const long long before = peakMemoryKb();
        const QString target = out("huge.png");
        QVERIFY(!resizeImage(dot, target, size.width(), size.height()));
        QVERIFY(!QFileInfo::exists(target));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - Resize image: ");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QString("%1 x %2").arg(size.width()).arg(size.height())) &&
                     lines.first().contains(QString::number(IMAGE_PIXEL_LIMIT)),
                 qPrintable(lines.first()));
        QVERIFY(peakMemoryKb() - before < 100 * 1024);
    }

    // The pixel limit says the same wherever it refuses: what it refused, its size, the limit.
    void thePixelLimitSaysItAlike_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("a picture's header") << "header";
        QTest::newRow("what a preview would decode") << "preview";
        QTest::newRow("what a resize would write") << "resize";
        QTest::newRow("a PDF page at a resolution") << "pdf";
    }
    void thePixelLimitSaysItAlike() {
        QFETCH(QString, where);
        QString subject, said;
        QSize size;
        if (where == "header") {
            subject = "\"" + bomb + "\"";
            size = QSize(60000, 60000);
            QVERIFY(!convImage(bomb, out("bomb.png")));
            said = linesStartingWith(takeLogCapture(), "ERROR - Convert image: ").value(0);
        } else if (where == "preview") {
            const QString progressive = progressiveBomb();
            subject = "\"" + progressive + "\"";
            size = QSize(60000, 60000);
            try {
                vimage::preview(progressive, QSize(200, 200));
            } catch (const vimage::ImageError& error) {
                said = error.text();
            }
        } else if (where == "resize") {
            const QString target = out("huge.png");
            subject = "to write \"" + target + "\"";
            size = QSize(99999, 99999);
            QVERIFY(!resizeImage(f["png"], target, size.width(), size.height()));
            said = linesStartingWith(takeLogCapture(), "ERROR - Resize image: ").value(0);
        } else {
            const QString pdf = dir.filePath("square.pdf");
            pdfFixtures::writePdf(pdf, {QColor(Qt::red)});  // one page of 72 x 72 points
            setPluginsRoot(testSupport::binaryDir() + "/plugins");
            subject = "page 1 of \"" + pdf + "\" at 20000 dpi";
            size = QSize(20000, 20000);
            try {
                pdf2Image(pdf, out("pages"), {{"prefix", "out"}, {"resolution", "20000"}});
            } catch (const std::invalid_argument& error) {
                said = QString::fromUtf8(error.what());
            }
        }
        const QString words = QString("refused %1: %2 x %3 pixels, more than the limit of %4 pixels")
                                  .arg(subject)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(IMAGE_PIXEL_LIMIT);
        QVERIFY2(said.contains(words), qPrintable(said));
    }

    // A WebP file holds at most 16383 pixels a side, a JPEG 65500 (libjpeg's limit): a larger
    // picture is refused before the write with that reason, in a line that names the output,
    // and nothing is written. One at the limit is written.
    void sidesOverTheirFormatsLimit_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("written");
        QTest::newRow("WebP, convert, wide") << "webp" << 16383 << "convert" << QSize(16384, 4) << false;
        QTest::newRow("WebP, convert, tall") << "webp" << 16383 << "convert" << QSize(4, 16384) << false;
        QTest::newRow("WebP, convert, at the limit") << "webp" << 16383 << "convert" << QSize(16383, 4) << true;
        QTest::newRow("WebP, resize, wide") << "webp" << 16383 << "resize" << QSize(20000, 2) << false;
        QTest::newRow("WebP, animation, tall") << "webp" << 16383 << "animation" << QSize(2, 16384) << false;
        QTest::newRow("JPEG, convert, wide") << "jpg" << 65500 << "convert" << QSize(65501, 2) << false;
        QTest::newRow("JPEG, convert, tall") << "jpg" << 65500 << "convert" << QSize(2, 65501) << false;
        QTest::newRow("JPEG, convert, at the limit") << "jpg" << 65500 << "convert" << QSize(65500, 2) << true;
        QTest::newRow("JPEG, resize, wide") << "jpg" << 65500 << "resize" << QSize(70000, 1) << false;
    }
    void sidesOverTheirFormatsLimit() {
        QFETCH(QString, ext);
        QFETCH(int, limit);
        QFETCH(QString, operation);
        QFETCH(QSize, size);
        QFETCH(bool, written);
        const QString picture = dir.filePath(QString("side-%1x%2.png").arg(size.width()).arg(size.height()));
        gradient(size.width(), size.height()).pngsave(local(picture));
        const QString target = out("side." + ext);
        setPluginsRoot(testSupport::binaryDir() + "/plugins");  // the real ImageMagick makes the frames
        const Options animation{{"width", QString::number(size.width())}, {"height", QString::number(size.height())},
                                {"delay", "20"}, {"loop", "0"}, {"outExt", ext}};
        const bool ok = bool(operation == "convert"  ? convImage(picture, target)
                             : operation == "resize" ? resizeImage(picture, target, size.width(), size.height())
                                                     : images2animation({picture, picture}, target, animation));
        QCOMPARE(ok, written);
        QCOMPARE(QFileInfo::exists(target), written);
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - ");
        if (written) {
            QCOMPARE(lines, QStringList());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("\"" + target + "\"") && lines.first().contains(QString::number(limit)) &&
                     lines.first().contains(QString("%1 x %2").arg(size.width()).arg(size.height())) &&
                     !lines.first().contains(".part-"),
                 qPrintable(lines.first()));
    }

    // libheif, which every HEIC reader is built on, reads no picture wider or taller than 16384
    // pixels (its security limit): a larger picture is refused with that limit named, in a line
    // that names the output, and nothing is written. One at the limit is written, and libheif
    // decodes it.
    void heicSidesOverItsLimit_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("written");
        QTest::newRow("convert, wide") << "convert" << QSize(16385, 64) << false;
        QTest::newRow("convert, tall") << "convert" << QSize(64, 16385) << false;
        QTest::newRow("convert, wide at the limit") << "convert" << QSize(16384, 64) << true;
        QTest::newRow("convert, tall at the limit") << "convert" << QSize(64, 16384) << true;
        QTest::newRow("resize, wide") << "resize" << QSize(17000, 200) << false;
        QTest::newRow("resize, wide and high") << "resize" << QSize(30000, 2000) << false;
        QTest::newRow("resize, pictures of their own sizes") << "resize pictures" << QSize(16385, 64) << false;
        QTest::newRow("compress a wide input") << "compress" << QSize(16385, 64) << false;
        QTest::newRow("compress a tall input") << "compress" << QSize(64, 16385) << false;
        QTest::newRow("convert a wide input to PNG") << "convert to png" << QSize(17000, 200) << false;
    }
    void heicSidesOverItsLimit() {
        QFETCH(QString, operation);
        QFETCH(QSize, size);
        QFETCH(bool, written);
        const QString target = out(operation == "convert to png" ? "side.png" : "side.heic");
        // An input over the limit, which libheif's own coder writes: libvips' reader refuses it.
        QString wide;
        if (operation == "compress" || operation == "convert to png") {
            wide = dir.filePath(QString("wide-%1x%2.heic").arg(size.width()).arg(size.height()));
            const VImage pixels = gradient(size.width(), size.height()).copy_memory();
            vimage::HeifPictures heif(50);
            QCOMPARE(heif.add(pixels.width(), pixels.height(), false, static_cast<const unsigned char*>(pixels.data())), QString());
            FileWriter file(wide);
            QCOMPARE(heif.writeTo(file), QString());
            QVERIFY(file.close());
        }
        bool ok = false;
        if (!wide.isEmpty()) {
            ok = operation == "compress" ? bool(compressImage(wide, target)) : bool(convImage(wide, target));
        } else if (operation == "convert") {
            const QString picture = dir.filePath(QString("heic-side-%1x%2.png").arg(size.width()).arg(size.height()));
            gradient(size.width(), size.height()).pngsave(local(picture));
            ok = bool(convImage(picture, target));
        } else {
            // A HEIC to resize: one picture, or two of different sizes.
            const QString small = dir.filePath(operation == "resize" ? "small.heic" : "two-sizes.heic");
            if (operation == "resize") gradient(64, 48).heifsave(local(small), VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
            else vimage::saveHeifPictures({gradient(64, 48), gradient(32, 40)}, small);
            ok = bool(resizeImage(small, target, size.width(), size.height()));
        }
        QCOMPARE(ok, written);
        QCOMPARE(QFileInfo::exists(target), written);
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - ");
        if (written) {
            QCOMPARE(lines, QStringList());
            QCOMPARE(vimage::heifDataFault(target, vimage::ALL_PAGES), QString());
            QCOMPARE(vimage::header(target).size, size);
            return;
        }
        QCOMPARE(lines.size(), 1);
        // An input is refused in libheif's own words, as libvips' reader meets them, on one line.
        const QString named = wide.isEmpty() ? target : wide;
        const QString sized = wide.isEmpty() ? QString("%1 x %2").arg(size.width()).arg(size.height()) : "Security limit exceeded";
        QVERIFY2(lines.first().contains("\"" + named + "\"") && lines.first().contains("16384") && lines.first().contains(sized) &&
                     !lines.first().contains(".part-") && !lines.first().contains('\n'),
                 qPrintable(lines.first()));
        QCOMPARE(QDir(dir.path()).entryList({".*.part-*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // ImageMagick, which draws the animation frames, reads and makes pictures within its policy
    // (Debian's: 16KP a side, 128MP in all) and says only "no images defined" past it: a picture
    // or a frame size beyond is refused before it runs, in a line that names the picture (or the
    // frame size), its size and the limit, and nothing is written. One at the limit is written.
    void animationWithinImageMagickLimits_data() {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QString>("limit");  // "" when written
        QTest::newRow("wide picture") << "gif" << QSize(16001, 4) << QSize(64, 48) << "at most 16000 pixels wide";
        QTest::newRow("tall picture") << "apng" << QSize(3, 20000) << QSize(64, 48) << "at most 16000 pixels high";
        QTest::newRow("picture of too many pixels") << "webp" << QSize(16000, 8001) << QSize(64, 48)
                                                    << "at most 128000000 pixels in all";
        QTest::newRow("wide frames") << "gif" << QSize(60, 40) << QSize(16001, 2) << "at most 16000 pixels wide";
        QTest::newRow("picture at the limit") << "gif" << QSize(16000, 4) << QSize(64, 48) << "";
    }
    void animationWithinImageMagickLimits() {
        QFETCH(QString, ext);
        QFETCH(QSize, picture);
        QFETCH(QSize, frame);
        QFETCH(QString, limit);
        const QString input = dir.filePath(QString("magick-%1x%2.png").arg(picture.width()).arg(picture.height()));
        if (!QFileInfo::exists(input))
            VImage::black(picture.width(), picture.height()).pngsave(local(input), VImage::option()->set("compression", 1));
        const QString target = out("magick." + ext);
        setPluginsRoot(testSupport::binaryDir() + "/plugins");  // the real ImageMagick
        const Options option{{"width", QString::number(frame.width())}, {"height", QString::number(frame.height())},
                             {"delay", "20"}, {"loop", "0"}};
        const bool written = bool(images2animation({input, input}, target, option));
        const QStringList lines = linesStartingWith(takeLogCapture(), "ERROR - ");
        QCOMPARE(written, limit.isEmpty());
        QCOMPARE(QFileInfo::exists(target), written);
        if (written) {
            QCOMPARE(lines, QStringList());
            return;
        }
        QCOMPARE(lines.size(), 1);
        const QString named = frame == QSize(64, 48) ? "\"" + input + "\"" : QString("the frame size");
        const QSize size = frame == QSize(64, 48) ? picture : frame;
        QVERIFY2(lines.first().contains(named) && lines.first().contains(limit) &&
                     lines.first().contains(QString("%1 x %2").arg(size.width()).arg(size.height())) &&
                     !lines.first().contains("no images defined"),
                 qPrintable(lines.first()));
    }

    // ---- Large sources, tiny targets ----------------------------------------------------------

    // Any source reaches any target of at least a pixel, and its colours stay those of the source
    // (a single reduce by a large factor darkens them by several levels).
    void largeSourceToTinySizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("16 x 16") << QSize(16, 16);
        QTest::newRow("1 x 1") << QSize(1, 1);
        QTest::newRow("3 x 2000") << QSize(3, 2000);
        QTest::newRow("60 x 40") << QSize(60, 40);
        QTest::newRow("600 x 400") << QSize(600, 400);
    }
    void largeSourceToTinySizes() {
        QFETCH(QSize, size);
        const QString target = out("tiny.png");
        QVERIFY(resizeImage(large, target, size.width(), size.height()));
        QVERIFY(takeLogCapture().isEmpty());
        const VImage written = VImage::new_from_file(local(target));
        QCOMPARE(QSize(written.width(), written.height()), size);
        // The colour field's mean over each target pixel's area is its value at the pixel's centre.
        const VImage centres = VImage::xyz(size.width(), size.height()) + 0.5;
        const VImage expected =
            (centres[0] * (255.0 / size.width())).bandjoin(centres[1] * (255.0 / size.height())).bandjoin_const({90});
        QVERIFY2(meanDifference(written, expected) < 1, qPrintable(QString::number(meanDifference(written, expected))));
    }

    void largeSourceToEveryIconSize() {
        QVariantList sizes;
        for (int side : {16, 24, 32, 48, 64, 128, 256}) sizes << QSize(side, side);
        const QString ico = out("large.ico");
        QVERIFY(image2icon(large, ico, {{"sizes", sizes}, {"outExt", "ico"}}));
        QCOMPARE(identify(ico, "%wx%h ").trimmed(), QString("16x16 24x24 32x32 48x48 64x64 128x128 256x256"));
        QVariantList all;
        for (int side : {16, 32, 48, 64, 128, 256, 512, 1024}) all << QSize(side, side);
        const QString icns = out("large.icns");
        QVERIFY(image2icon(large, icns, {{"sizes", all}, {"outExt", "icns"}}));
        QImageReader reader(icns);
        QVERIFY(reader.canRead());
        QVERIFY(takeLogCapture().filter("ERROR").isEmpty());
    }

    // ---- JPEG previews ------------------------------------------------------------------------

    // The scaled decode gives the size and colours of the library's own thumbnail.
    void jpegPreviewMatchesTheLibrary_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("size");
        auto make = [&](const QString& name, int w, int h, int orientation, bool grey, bool progressive) {
            VImage image = gradient(w, h);
            if (grey) image = image.colourspace(VIPS_INTERPRETATION_B_W);
            image = image.copy();
            if (orientation != 1) image.set(VIPS_META_ORIENTATION, orientation);
            const QString path = dir.filePath("preview-" + name + ".jpg");
            image.jpegsave(local(path), VImage::option()->set("strip", false)->set("interlace", progressive));
            return path;
        };
        QTest::newRow("landscape") << make("landscape", 1200, 800, 1, false, false) << QSize(200, 200) << QSize(200, 133);
        QTest::newRow("portrait") << make("portrait", 800, 1200, 1, false, false) << QSize(200, 200) << QSize(133, 200);
        QTest::newRow("smaller than the box") << make("small", 120, 80, 1, false, false) << QSize(200, 200) << QSize(120, 80);
        QTest::newRow("exif rotated") << make("rotated", 1200, 800, 6, false, false) << QSize(200, 200) << QSize(133, 200);
        QTest::newRow("grey") << make("grey", 1000, 600, 1, true, false) << QSize(200, 200) << QSize(200, 120);
        QTest::newRow("progressive") << make("progressive", 1200, 800, 1, false, true) << QSize(200, 200) << QSize(200, 133);
        QTest::newRow("cmyk") << f["jpegCmyk"] << QSize(50, 50) << QSize(50, 50);
        QTest::newRow("display p3 profile") << withProfile("p3", 1200, 800) << QSize(200, 200) << QSize(200, 133);
        auto withForeignProfile = [&](const QString& name, const QByteArray& profile) {
            VImage image = gradient(900, 600).copy();
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile.constData(), size_t(profile.size()));
            const QString path = dir.filePath("preview-" + name + ".jpg");
            image.jpegsave(local(path), VImage::option()->set("strip", false));
            return path;
        };
        size_t cmykSize = 0;
        const VImage cmyk = gradient(8, 8).icc_transform("cmyk", VImage::option()->set("input_profile", "srgb"));
        const auto* cmykProfile = static_cast<const char*>(cmyk.get_blob(VIPS_META_ICC_NAME, &cmykSize));
        QTest::newRow("a CMYK profile on RGB pixels")
            << withForeignProfile("cmyk-profile", QByteArray(cmykProfile, qsizetype(cmykSize))) << QSize(200, 200)
            << QSize(200, 133);
        QTest::newRow("a profile that is no profile")
            << withForeignProfile("junk-profile", QByteArray(3000, 'j')) << QSize(200, 200) << QSize(200, 133);
        QTest::newRow("far larger than the box") << large << QSize(16, 16) << QSize(15, 10);  // the size rule truncates
        {
            // Markers larger than the decoder's read chunk, one kept (XMP) and one skipped (IPTC),
            // ahead of the orientation it still finds.
            VImage image = gradient(1200, 800).copy();
            image.set(VIPS_META_ORIENTATION, 6);
            const std::vector<char> filler(60000, 'x');
            vips_image_set_blob_copy(image.get_image(), VIPS_META_XMP_NAME, filler.data(), filler.size());
            vips_image_set_blob_copy(image.get_image(), VIPS_META_IPTC_NAME, filler.data(), filler.size());
            const QString path = dir.filePath("preview-markers.jpg");
            image.jpegsave(local(path), VImage::option()->set("strip", false));
            QTest::newRow("markers across read chunks") << path << QSize(200, 200) << QSize(133, 200);
        }
        QTest::newRow("odd box") << make("odd", 1001, 999, 1, false, false) << QSize(37, 300) << QSize(36, 36);  // the library's rounding
    }
    void jpegPreviewMatchesTheLibrary() {
        QFETCH(QString, path);
        QFETCH(QSize, box);
        QFETCH(QSize, size);
        vimage::Preview fast = vimage::preview(path, box);
        vimage::Preview library = vimage::libraryPreview(path, box);
        fast.image = fast.image.copy_memory();
        library.image = library.image.copy_memory();
        QCOMPARE(fast.format, QString("JPEG"));
        QCOMPARE(QSize(fast.image.width(), fast.image.height()), QSize(library.image.width(), library.image.height()));
        QCOMPARE(fast.image.bands(), library.image.bands());
        QVERIFY2(meanDifference(fast.image, library.image) < 2.5,
                 qPrintable(QString::number(meanDifference(fast.image, library.image))));
        // The file the loader writes, read by another reader.
        const QString target = out("preview.jpg");
        QVERIFY(createThumbnail(path, target, box));
        QCOMPARE(readQt(target).size(), size);
        QVERIFY(takeLogCapture().isEmpty());
    }

    // A damaged JPEG fails with the decoder's reason; a progressive one too large to decode is
    // refused before decoding (it would keep all of its pixels' coefficients at any scale).
    void damagedJpegPreviewSaysWhy_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cut short") << f["jpegTruncated"] << "Premature end of JPEG file";
        const QString garbage = dir.filePath("garbage.jpg");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xFF\xD8\xFF", 3) + QByteArray(200, '\x17'));
        file.close();
        QTest::newRow("no header after the start marker") << garbage << "cannot read the JPEG header";
        QTest::newRow("progressive, 60000 x 60000") << progressiveBomb() << "60000 x 60000 pixels, more than the limit";
    }
    void damagedJpegPreviewSaysWhy() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const long long before = peakMemoryKb();
        try {
            vimage::preview(path, QSize(200, 200));
            QFAIL("a preview was made");
        } catch (const vimage::ImageError& error) {
            QVERIFY2(error.text().contains(reason) && error.text().contains(path), qPrintable(error.text()));
        }
        QVERIFY(peakMemoryKb() - before < 400 * 1024);
    }

    // ---- Colour profiles in a PDF -------------------------------------------------------------

    // A JPEG passes into the PDF untouched only when its numbers are sRGB; a P3 one is converted,
    // so sRGB 200,50,50 renders as that colour.
    void jpegWithAProfileInAPdf_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("kind");  // pdfimages' encoding
        QTest::newRow("display p3") << "p3" << "image";
        QTest::newRow("srgb") << "srgb" << "jpeg";
    }
    void jpegWithAProfileInAPdf() {
        QFETCH(QString, profile);
        QFETCH(QString, kind);
        const QString jpeg = withProfile(profile, 40, 30);
        const QString pdf = out(profile + ".pdf");
        QVERIFY(imageToPDF({jpeg}, pdf));
        const QStringList list = run("/usr/bin/pdfimages", {"-list", pdf}).split('\n');
        QVERIFY(list.size() > 2);
        QCOMPARE(list[2].simplified().split(' ').value(8), kind);
        const QString page = dir.filePath(profile + "-page");
        run("/usr/bin/pdftoppm", {"-png", "-r", "72", "-singlefile", pdf, page});
        const QColor c = QImage(page + ".png").pixelColor(20, 15);
        QVERIFY2(std::abs(c.red() - 200) <= 4 && std::abs(c.green() - 50) <= 4 && std::abs(c.blue() - 50) <= 4,
                 qPrintable(c.name()));
    }
};

QTEST_GUILESS_MAIN(TestImagesLimits)
#include "test_images_limits.moc"
