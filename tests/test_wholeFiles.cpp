// What proves a written file whole: files of every kind the programs write, made by the real
// programs (and Qt's own encoders), are taken whole and refused once cut anywhere, also where a
// reader would not notice (a PNG without its end chunk, a PDF without its end marker).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/functions.h"
#include "modules/images.h"
#include "modules/programs/process.h"
#include "modules/checks/wholeFiles.h"
#include "modules/codecs/heifFile.h"
#include "modules/outputs/outputFile.h"
#include "support/coreSupport.h"
#include "support/mediaSupport.h"
#include "support/pdfFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using mediaSupport::realPlugins;
using mediaSupport::runReal;

class TestWholeFiles : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    // The check for a fixture by its name's extension, as the operations choose it.
    static WholeCheck checkFor(const QString& name) {
        const QString ext = QFileInfo(name).suffix();
        if (ext == "pdf") return [](const QString& file) { checkPdfWhole(file, 3); };
        if (ext == "mobi") return bookCheckFor(name);
        if (ext == "wav" || ext == "webm") return mediaCheckFor(name);
        return checkPictureWhole;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        initImageLibrary();
        setPluginsRoot(realPlugins());
        // Noise, so that every format has data well past its header.
        QImage noise(96, 64, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate() | 0xFF000000u);
        QVERIFY(noise.save(path("picture.jpg"), "JPEG", 90));
        QVERIFY(noise.save(path("picture.png"), "PNG"));
        vips::VImage::new_from_file(QFile::encodeName(path("picture.png")).constData())
            .heifsave(QFile::encodeName(path("picture.heic")).constData(),
                      vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
        pdfFixtures::writePdf(path("document.pdf"), {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)});
        coreSupport::writeFile(path("book.txt"), "A small book.\n\nIts second paragraph.\n");
        const QList<QPair<QString, QStringList>> steps = {
            {"poppler/pdftoppm", {"-r", "20", "-f", "1", "-l", "1", "-singlefile", path("document.pdf"), path("page")}},
            {"poppler/pdftoppm",
             {"-tiff", "-r", "20", "-f", "1", "-l", "1", "-singlefile", path("document.pdf"), path("page")}},
            {"ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=duration=1", path("sound.wav")}},
            {"ffmpeg",
             {"-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10", path("film.webm")}},
            {"book/ebook-convert", {path("book.txt"), path("book.mobi")}},
        };
        for (const auto& [program, args] : steps) {
            const QString failure = runReal(program, args);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
        }
    }

    void init() { startLogCapture(); }

    void wholeFilesPassCutOnesFail_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("cut");  // bytes taken off the end; -1: all but the first half
        QTest::addColumn<bool>("whole");
        const QList<QPair<QString, QString>> kinds = {
            {"JPEG", "picture.jpg"}, {"PNG", "picture.png"}, {"PPM", "page.ppm"},   {"TIFF", "page.tif"},
            {"WAV", "sound.wav"},    {"WebM", "film.webm"},  {"MOBI", "book.mobi"}, {"HEIC", "picture.heic"},
            {"PDF", "document.pdf"}};
        for (const auto& [kind, name] : kinds) {
            QTest::addRow("%s whole", qPrintable(kind)) << name << 0 << true;
            QTest::addRow("%s half", qPrintable(kind)) << name << -1 << false;
        }
        for (const auto& [kind, name] : kinds.mid(0, 8)) QTest::addRow("%s without its last byte", qPrintable(kind)) << name << 1 << false;
        // Cuts that a reader does not notice.
        QTest::newRow("PNG without the end chunk's check sum") << "picture.png" << 4 << false;
        QTest::newRow("PDF without its end marker") << "document.pdf" << 6 << false;
        QTest::newRow("PDF without its last line end") << "document.pdf" << 1 << true;
    }
    void wholeFilesPassCutOnesFail() {
        QFETCH(QString, name);
        QFETCH(int, cut);
        QFETCH(bool, whole);
        const QByteArray bytes = coreSupport::readFile(path(name));
        QVERIFY(bytes.size() > 200);
        const QString copy = path("cut-" + name);
        coreSupport::writeFile(copy, cut < 0 ? bytes.left(bytes.size() / 2) : bytes.left(bytes.size() - cut));
        QString reason;
        try {
            checkFor(name)(copy);
        } catch (const std::runtime_error& error) {
            reason = QString::fromUtf8(error.what());
        }
        QVERIFY2(reason.isEmpty() == whole, qPrintable(reason));
        if (!whole) QVERIFY2(reason.contains(copy), qPrintable(reason));  // the reason names the file
    }

    // A HEIC is whole when libheif, which every reader of it is built on, decodes it under the limit
    // that libvips' reader sets: one wider than that is not, whether libvips wrote it or libheif's
    // own coder (which libheif alone decodes), and the reason is in libheif's own words, on one line.
    void heicThatLibheifDoesNotRead_data() {
        QTest::addColumn<bool>("byLibvips");
        QTest::addColumn<QString>("words");
        QTest::newRow("16400 wide, by libvips") << true << "libheif does not decode";
        QTest::newRow("16385 wide, by libheif's coder") << false << "Security limit exceeded";
    }
    void heicThatLibheifDoesNotRead() {
        QFETCH(bool, byLibvips);
        QFETCH(QString, words);
        const QString wide = path(byLibvips ? "wide.heic" : "wide-coded.heic");
        if (byLibvips) {
            vips::VImage::black(16400, 16).heifsave(QFile::encodeName(wide).constData(),
                                                    vips::VImage::option()->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC));
        } else {
            const std::vector<unsigned char> grey(size_t(16385) * 64 * 3, 128);
            vimage::HeifPictures heif(50);
            QCOMPARE(heif.add(16385, 64, false, grey.data()), QString());
            FileWriter file(wide);
            QCOMPARE(heif.writeTo(file), QString());
            QVERIFY(file.close());
        }
        QVERIFY(QFileInfo(wide).size() > 0);
        QString reason;
        try {
            checkPictureWhole(wide);
        } catch (const std::runtime_error& error) {
            reason = QString::fromUtf8(error.what());
        }
        QVERIFY2(reason.contains(wide) && reason.contains(words) && !reason.contains('\n'), qPrintable(reason));
    }

    // A PDF that reads well but holds another number of pages than asked for.
    void pdfWithOtherPages() {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, checkPdfWhole(path("document.pdf"), 4));
        checkPdfWhole(path("document.pdf"));
        QCOMPARE(pdfPageCount(path("document.pdf"), false), 3);
    }

    // Formats without a structure to prove have only the non-empty rule of the move into place.
    void booksWithoutAStructureHaveNoCheck() {
        QVERIFY(!bookCheckFor("/out/book.txt"));
        QVERIFY(bookCheckFor("/out/book.MOBI"));
        QVERIFY(bookCheckFor("/out/book.azw3"));
    }

    void cleanupTestCase() { setPluginsRoot(QString()); }
};

QTEST_GUILESS_MAIN(TestWholeFiles)
#include "test_wholeFiles.moc"
