// A program in which libvips' calls into liborc do not reach the lock: this test is linked so that
// the executable exports none of the image layer's names (tests/CMakeLists.txt), as a program
// built without the lock would be. The image layer must then run without vector code.
#include <vips/vips8>  // before Qt
#include <vips/vector.h>

#include "modules/images.h"
#include "modules/codecs/vectorLock.h"
#include "modules/imaging/vimage.h"

#include <QtTest>

class TestVectorLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void vectorCodeIsOffWithoutTheLock() {
        initImageLibrary();
        QVERIFY(!vimage::vectorCodeSerialised());
        QVERIFY(!vips_vector_isenabled());
        // Resizes still work, on the plain C paths.
        const vips::VImage base =
            (vips::VImage::black(300, 200, vips::VImage::option()->set("bands", 3)) + 42).cast(VIPS_FORMAT_UCHAR);
        const vips::VImage small = vimage::resizeExact(base, 77, 51);
        QCOMPARE(small.width(), 77);
        QCOMPARE(small.avg(), 42.0);
        QCOMPARE(vimage::vectorProgramCounts().compiled, 0);
    }
};

QTEST_GUILESS_MAIN(TestVectorLock)
#include "test_vectorLock.moc"
