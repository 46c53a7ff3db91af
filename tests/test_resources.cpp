// The embedded icon tree: nothing before registration, then every file with its size, colours
// and layout, both theme folders alike, and the busy animation byte for byte.
#include "res_images/res_images.h"
#include "widgets/style.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMovie>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

namespace {

const QStringList tiles = {"omnexa", "pictexa", "sonexa", "cinexa", "libexa", "pagexa", "utilexa"};
const QStringList marks = {"update", "star", "starFavorites", "remove", "fail", "clean"};
const QStringList themed = {"taskSuccess", "home",     "favorites", "image",      "audio",    "video",
                            "book",        "pdf",      "tool",      "settings",   "search",   "clear",
                            "cover",       "config",   "output",    "success",    "menu",     "add",
                            "arrowUp",     "arrowDown", "checkbox", "checkboxOn", "radiobox", "radioboxOn"};

QSize themedSize(const QString& name) {
    if (name == "menu") return {48, 48};
    if (name == "cover") return {64, 78};
    return {64, 64};
}

QStringList allPaths() {
    QStringList paths = {":process.gif"};
    for (const QString& name : tiles + marks) paths << ":" + name + ".svg";
    for (const QString& theme : {"light", "dark"})
        for (const QString& name : themed) paths << ":/" + theme + "/" + name + ".svg";
    return paths;
}

QImage render(const QString& path, QSize size) {
    QSvgRenderer renderer(path);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Distance of a pixel's colour from the line between two colours (a blend of them, as at the
// edge of a glyph drawn on a filled ground).
double offBlend(QRgb pixel, QColor a, QColor b) {
    const double p[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
    const double u[3] = {double(a.red()), double(a.green()), double(a.blue())};
    const double v[3] = {double(b.red()) - u[0], double(b.green()) - u[1], double(b.blue()) - u[2]};
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    double t = vv > 0 ? ((p[0] - u[0]) * v[0] + (p[1] - u[1]) * v[1] + (p[2] - u[2]) * v[2]) / vv : 0;
    t = std::clamp(t, 0.0, 1.0);
    double d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(p[i] - (u[i] + t * v[i])));
    return d;
}

quint16 le16(const QByteArray& data, qsizetype at) {
    return quint16(quint8(data[at])) | quint16(quint8(data[at + 1])) << 8;
}

}  // namespace

class TestResources : public QObject {
    Q_OBJECT
    QStringList qtOwnEntries;

private Q_SLOTS:
    // Runs first, before this program registers anything: no path of the tree may resolve.
    void initTestCase() {
        qtOwnEntries = QDir(":/").entryList();
        for (const QString& path : allPaths()) {
            QVERIFY2(!QFile::exists(path), qPrintable(path));
            QVERIFY2(QImage(path).isNull(), qPrintable(path));
        }
        QVERIFY(!QMovie(Icons::process).isValid());
        qInitResources();
    }

    void treeLayout() {
        QStringList root = QDir(":/").entryList();
        for (const QString& own : qtOwnEntries) root.removeOne(own);
        QStringList expected = {"dark", "light", "process.gif"};
        for (const QString& name : tiles + marks) expected << name + ".svg";
        root.sort();
        expected.sort();
        QCOMPARE(root, expected);
        QStringList names;
        for (const QString& name : themed) names << name + ".svg";
        names.sort();
        QCOMPARE(QDir(":/light").entryList(QDir::AllEntries, QDir::Name), names);
        QCOMPARE(QDir(":/dark").entryList(QDir::AllEntries, QDir::Name), names);
        // Stored as they are, uncompressed.
        for (const QString& path : allPaths()) QCOMPARE(QResource(path).compressionAlgorithm(), QResource::NoCompression);
    }

    void everyIconEntryOpens() {
        const QStringList fixed = {Icons::omnexa, Icons::pictexa, Icons::sonexa,        Icons::cinexa,
                                   Icons::libexa, Icons::pagexa,  Icons::utilexa,       Icons::update,
                                   Icons::star,   Icons::remove,  Icons::starFavorites, Icons::fail,
                                   Icons::clean,  Icons::process};
        for (const QString& path : fixed) QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        for (const QString& theme : {Theme::light, Theme::dark}) {
            Theme::setTheme(theme);
            for (const QString& path : {Icons::home(), Icons::cover(), Icons::menu(), Icons::radioboxOn(), Icons::arrowUp()})
                QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
        Theme::setTheme("Light");
        QVERIFY(QImage(Icons::home()).isNull());
        Theme::setTheme(Theme::light);
        // Names the catalogue uses that the tree does not hold.
        for (const QString& path : {":audio_conv.svg", ":video_conv.svg", ":book_conv.svg", ":pdf_merge.svg"})
            QVERIFY(QImage(path).isNull());
    }

    void drawings_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("ground");  // colour of a filled ground, or "" for transparent
        QTest::addColumn<QString>("ink");
        for (const QString& name : tiles)
            QTest::newRow(qPrintable(name)) << ":" + name + ".svg" << QSize(84, 84) << "#005FB8" << "#F3F9FE";
        for (const QString& name : marks)
            QTest::newRow(qPrintable(name)) << ":" + name + ".svg" << QSize(64, 64) << "" << "#E76F51";
        for (const QString& name : themed) {
            const bool blue = name == "taskSuccess";
            QTest::newRow(qPrintable("light/" + name)) << ":/light/" + name + ".svg" << themedSize(name)
                                                       << (name == "clear" ? "#FFFFFF" : "")
                                                       << (blue ? "#005FB8" : "#222425");
            QTest::newRow(qPrintable("dark/" + name))
                << ":/dark/" + name + ".svg" << themedSize(name) << "" << (blue ? "#7DCAFA" : "#FFFFFF");
        }
    }
    void drawings() {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QString, ground);
        QFETCH(QString, ink);
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.defaultSize(), size);
        QCOMPARE(renderer.viewBox(), QRect(QPoint(0, 0), size));
        QImageReader reader(path);
        QVERIFY(reader.canRead());
        QCOMPARE(reader.size(), size);

        const QImage image = render(path, size);
        const QColor inkColour(ink);
        const QColor groundColour(ground.isEmpty() ? ink : ground);
        int inked = 0, grounded = 0, clear = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) == 0) ++clear;
                if (qAlpha(pixel) < 128) continue;
                QVERIFY2(offBlend(pixel, groundColour, inkColour) <= 6,
                         qPrintable(QString("%1,%2: %3").arg(x).arg(y).arg(QColor(pixel).name())));
                if (offBlend(pixel, inkColour, inkColour) <= 6) ++inked;
                if (!ground.isEmpty() && offBlend(pixel, groundColour, groundColour) <= 6) ++grounded;
            }
        }
        const int area = size.width() * size.height();
        QVERIFY2(inked > area / 50, "too little is drawn");
        if (path == ":/light/clear.svg") {
            QCOMPARE(clear, 0);  // the opaque white square behind the glyph
            QVERIFY(grounded > area / 10);
        } else if (!ground.isEmpty()) {
            // A tile: rounded square with a transparent outer corner, filled to its edges.
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
            QCOMPARE(QColor(image.pixel(1, size.height() / 2)), groundColour);
            QVERIFY(grounded > area / 2);
        } else {
            QVERIFY(clear > area / 3);
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        }
    }

    // The light and dark file of one name show the same drawing.
    void themesShowTheSameDrawing_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : themed) QTest::newRow(qPrintable(name)) << name;
    }
    void themesShowTheSameDrawing() {
        QFETCH(QString, name);
        const QImage light = render(":/light/" + name + ".svg", themedSize(name));
        const QImage dark = render(":/dark/" + name + ".svg", themedSize(name));
        int worst = 0;
        for (int y = 0; y < light.height(); ++y) {
            for (int x = 0; x < light.width(); ++x) {
                int lightCover = qAlpha(light.pixel(x, y));
                // Light clear.svg shows its glyph on white: read coverage from the darkening.
                if (name == "clear") lightCover = (255 - qRed(light.pixel(x, y))) * 255 / (255 - 0x22);
                worst = std::max(worst, std::abs(lightCover - qAlpha(dark.pixel(x, y))));
            }
        }
        QVERIFY2(worst <= 4, qPrintable(QString::number(worst)));
    }

    void animationPlaysEndlessly() {
        QImageReader reader(Icons::process);
        QVERIFY(reader.supportsAnimation());
        QCOMPARE(reader.imageCount(), 9);
        QCOMPARE(reader.loopCount(), -1);
        QList<QImage> frames;
        for (int i = 0; i < 9; ++i) {
            const QImage frame = reader.read();
            QCOMPARE(frame.size(), QSize(64, 64));
            QVERIFY(frame.hasAlphaChannel());
            QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(frame.pixel(32, 32)), 0);
            frames << frame;
        }
        QVERIFY(!reader.canRead());
        for (int i = 1; i < 9; ++i) QVERIFY(frames[i] != frames[i - 1]);  // it turns

        QMovie movie(Icons::process);
        QVERIFY(movie.isValid());
        QCOMPARE(movie.frameCount(), 9);
        QCOMPARE(movie.loopCount(), -1);
    }

    // GIF89a, 64x64, a global table of 16 shades of #005FB8 (index 0 transparent), 9 whole frames
    // each with its own control block (restore to background, delay 0) and no local table, and a
    // loop count of 0.
    void animationBytes() {
        QFile file(Icons::process);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.left(6), QByteArray("GIF89a"));
        QCOMPARE(le16(data, 6), 64);
        QCOMPARE(le16(data, 8), 64);
        const quint8 packed = quint8(data[10]);
        QVERIFY(packed & 0x80);
        QCOMPARE(2 << (packed & 0x07), 16);
        QCOMPARE(quint8(data[11]), 0);  // background index
        const QColor base("#005FB8");
        for (int i = 1; i < 16; ++i) {
            const QRgb shade = qRgb(quint8(data[13 + 3 * i]), quint8(data[14 + 3 * i]), quint8(data[15 + 3 * i]));
            QVERIFY2(offBlend(shade, base, Qt::white) <= 2 || offBlend(shade, base, Qt::black) <= 2,
                     qPrintable(QColor(shade).name()));
        }
        qsizetype at = 13 + 16 * 3;
        int frames = 0, controls = 0;
        bool looping = false;
        while (at < data.size() && quint8(data[at]) != 0x3B) {
            const quint8 kind = quint8(data[at]);
            if (kind == 0x21) {
                const quint8 label = quint8(data[at + 1]);
                if (label == 0xF9) {
                    QCOMPARE(quint8(data[at + 2]), 4);
                    const quint8 flags = quint8(data[at + 3]);
                    QCOMPARE((flags >> 2) & 0x07, 2);  // restore to background
                    QVERIFY(flags & 0x01);             // transparent colour given
                    QCOMPARE(le16(data, at + 4), 0);  // delay
                    QCOMPARE(quint8(data[at + 6]), 0);  // transparent index
                    QCOMPARE(controls, frames);        // one control block before each frame
                    ++controls;
                } else if (label == 0xFF) {
                    QCOMPARE(data.mid(at + 2, 12), QByteArray("\x0BNETSCAPE2.0"));
                    QCOMPARE(data.mid(at + 14, 2), QByteArray("\x03\x01"));
                    QCOMPARE(le16(data, at + 16), 0);
                    looping = true;
                }
                at += 2;
                while (quint8(data[at]) != 0) at += 1 + quint8(data[at]);
                ++at;
            } else {
                QCOMPARE(kind, quint8(0x2C));
                QCOMPARE(le16(data, at + 1), 0);
                QCOMPARE(le16(data, at + 3), 0);
                QCOMPARE(le16(data, at + 5), 64);
                QCOMPARE(le16(data, at + 7), 64);
                QCOMPARE(quint8(data[at + 9]) & 0x80, 0);  // no local colour table
                QCOMPARE(controls, frames + 1);
                ++frames;
                at += 11;  // descriptor and the LZW minimum code size
                while (quint8(data[at]) != 0) at += 1 + quint8(data[at]);
                ++at;
            }
        }
        QCOMPARE(at, data.size() - 1);
        QVERIFY(looping);
        QCOMPARE(frames, 9);
    }
};

QTEST_MAIN(TestResources)
#include "test_resources.moc"
