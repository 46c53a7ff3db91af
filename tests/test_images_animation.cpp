// images2animation with the real ImageMagick: GIF delays are the nearest hundredth. Outputs are
// read back with libvips (the APNG reader of containers.h for APNG).
#include "modules/vimage.h"  // vips before Qt

#include "modules/containers.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "support/imageFixtures.h"
#include "support/testSupport.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using imageFixtures::Files;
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
}  // namespace

class TestImagesAnimation : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    Files f;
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
    }
    void init() {
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        startLogCapture();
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
};

QTEST_GUILESS_MAIN(TestImagesAnimation)
#include "test_images_animation.moc"
