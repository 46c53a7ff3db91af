// The GIF writer (gifWriter.h), the one writer of every GIF: an encode stopped part of the way
// leaves the heap whole; each frame keeps the colours it has when they fit a GIF's table, and is
// quantised as well as alone when they do not, whatever frames come before it. Inputs are made here
// with libvips and the real ImageMagick; outputs are read back with libvips (n=-1).
#include "modules/imaging/vimage.h"  // vips before Qt

#include "modules/threads/backgroundThreads.h"
#include "modules/imaging/gifWriter.h"
#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"
#include "modules/ground/handOver.h"
#include "modules/functions.h"
#include "modules/images.h"
#include "support/imageFixtures.h"
#include "support/mediaSupport.h"
#include "support/testSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using vips::VImage;

namespace {
QByteArray local(const QString& path) { return QFile::encodeName(path); }

VImage srgb(const VImage& image) {
    return image.cast(VIPS_FORMAT_UCHAR).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A picture whose pixels a hook of the test's makes, held at the first request until released: the
// stand-in for a loader that decodes a whole frame in one call that libvips' kill flag does not
// reach (libvips' GIF, WebP and HEIF loaders).
struct HeldPixels {
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;

    void release() {
        const std::lock_guard locker(lock);
        released = true;
        changed.notify_all();
    }
    bool waitUntilAsked() {
        std::unique_lock locker(lock);
        return changed.wait_for(locker, std::chrono::minutes(1), [&] { return asked; });
    }
    VImage picture(int width, int height) {
        VipsImage* image = vips_image_new();
        vips_image_init_fields(image, width, height, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE, VIPS_INTERPRETATION_sRGB, 1, 1);
        vips_image_pipelinev(image, VIPS_DEMAND_STYLE_ANY, nullptr);
        const auto generate = [](VipsRegion* region, void*, void* a, void*, gboolean*) {
            auto* held = static_cast<HeldPixels*>(a);
            {
                const TakenOver taken(held);
                std::unique_lock locker(held->lock);
                held->asked = true;
                held->changed.notify_all();
                held->changed.wait(locker, [&] { return held->released; });
            }
            vips_region_black(region);
            return 0;
        };
        HAND_OVER(this);  // to the threads libvips makes the pixels on
        vips_image_generate(image, nullptr, generate, nullptr, this, nullptr);
        return VImage(image);
    }
};

// A picture of many colours that differs from frame to frame.
VImage gradient(int width, int height, int seed) {
    const VImage xy = VImage::xyz(width, height);
    return srgb((xy[0] * 3 + seed).bandjoin(xy[1] * 5).bandjoin((xy[0] * 2 + xy[1] * 7 + seed * 11) % 256));
}

// Pictures of 120 x 90: few colours ("flat", "striped", "see-through") or many ("gradient",
// "noise", "photograph": smooth fields with a grain); the see-through one has alpha.
VImage picture(const QString& kind, int seed = 0) {
    const int w = 120, h = 90;
    const VImage xy = VImage::xyz(w, h);
    const auto noise = [&](double sigma, int offset) {
        return VImage::gaussnoise(w, h, VImage::option()->set("mean", 128.0)->set("sigma", sigma)->set("seed", seed * 3 + offset));
    };
    if (kind == "flat") return srgb(VImage::black(w, h, VImage::option()->set("bands", 3)) + std::vector<double>{40, 90, 160});
    if (kind == "striped") {
        const VImage stripe = (xy[0] / 30).floor();  // 4 colours
        return srgb((stripe * 60 + 20).bandjoin(200 - stripe * 50).bandjoin(stripe % 2 * 200 + 20));
    }
    if (kind == "see-through") {
        const VImage inside = (xy[0] - 60) * (xy[0] - 60) + (xy[1] - 45) * (xy[1] - 45) < 900;
        return srgb(inside.ifthenelse(std::vector<double>{250, 250, 250, 255}, std::vector<double>{0, 0, 0, 0}));
    }
    if (kind == "gradient") return gradient(w, h, seed);
    if (kind == "noise") return srgb(noise(60, 0).bandjoin(noise(60, 1)).bandjoin(noise(60, 2)));
    // photograph
    std::vector<VImage> bands;
    for (int k = 0; k < 3; ++k) bands.push_back(noise(90, k).gaussblur(6) * 4 - 384 + noise(4, k + 3) - 128);
    return srgb(VImage::bandjoin(bands).linear(1, 0));
}

VImage readAll(const QString& path) {
    return vimage::toRGBA(VImage::new_from_file(local(path).constData(), VImage::option()->set("n", -1))).copy_memory();
}
VImage readAll(const QByteArray& bytes) {
    return vimage::toRGBA(VImage::new_from_buffer(bytes.constData(), size_t(bytes.size()), "", VImage::option()->set("n", -1)))
        .copy_memory();
}

// PSNR of the colours of shown (8-bit RGBA, opaque) against source (8-bit RGB or RGBA, opaque).
double psnr(const VImage& shown, const VImage& source) {
    const VImage difference = shown.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT) -
                              source.extract_band(0, VImage::option()->set("n", 3)).cast(VIPS_FORMAT_FLOAT);
    const double mse = (difference * difference).avg();
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The frame (8-bit RGB or RGBA) written alone as a GIF by the writer and read back.
VImage gifAlone(const VImage& frame) {
    return readAll(vimage::gifBytes(1, [&](int) { return frame; }, {10}, 0, "alone.gif"));
}

// The distinct colours of an 8-bit RGBA picture, fully transparent ones as one.
size_t colourCount(const VImage& rgba) {
    const VImage copy = rgba.copy_memory();
    const auto* p = static_cast<const unsigned char*>(copy.data());
    std::set<quint32> colours;
    for (size_t i = 0; i < size_t(copy.width()) * size_t(copy.height()); ++i, p += 4)
        colours.insert(p[3] == 0 ? 0 : quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
    return colours.size();
}

// The pixels that differ between two pictures of one size.
int differing(const VImage& a, const VImage& b) {
    return int(std::lround(((a != b).bandor() / 255).avg() * a.width() * a.height()));
}

// Fully transparent pixels of an 8-bit RGBA picture as 0, 0, 0, 0.
VImage clearedToZero(const VImage& rgba) { return (rgba[3] == 0).ifthenelse(std::vector<double>{0, 0, 0, 0}, rgba); }

// A 64 x 48 frame of exactly colours colours (up to 256) in blocks of 4 x 3, set apart by seed; with
// clear, the bottom row of blocks is transparent (one of the colours).
VImage blocks(int colours, int seed, bool clear = false) {
    const VImage xy = VImage::xyz(64, 48);
    const VImage block = ((xy[0] / 4).floor() + (xy[1] / 3).floor() * 16) % colours;
    const VImage rgb = srgb(((block * 37 + seed * 11) % 256).bandjoin((block * 5 + seed) % 256).bandjoin(255 - block));
    if (!clear) return rgb;
    return srgb((block == colours - 1).ifthenelse(std::vector<double>{0, 0, 0, 0}, rgb.bandjoin_const({255})));
}
}  // namespace

class TestImagesGif : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    int counter = 0;

    QString out(const QString& name) { return dir.filePath(QString("out%1-%2").arg(++counter).arg(name)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(dir.isValid());
        initImageLibrary();
    }
    void init() {
        setPluginsRoot(testSupport::binaryDir() + "/plugins");
        startLogCapture();
    }

    // An encode stopped after one or more frames were encoded, by a frame that fails, a frame of
    // another size or the program's end, fails with that reason and leaves nothing behind: cgif's
    // close, which writes its last frame, runs while what it writes into still lives. Several
    // encodes at once, many rounds: the sanitizer build sees any write into freed memory.
    void aStoppedEncodeLeavesTheHeapWhole_data() {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("at");  // the frame (from 0) that stops it, of 6
        for (const char* stop : {"failing frame", "other size", "end"}) {
            QTest::addRow("%s at the second frame", stop) << stop << 1;
            QTest::addRow("%s at the last frame", stop) << stop << 5;
        }
    }
    void aStoppedEncodeLeavesTheHeapWhole() {
        QFETCH(QString, stop);
        QFETCH(int, at);
        const auto reset = qScopeGuard([] { resetEndingForTests(); });
        for (int round = 0; round < 10; ++round) {
            std::atomic<int> stopped{0};
            std::vector<std::thread> encodes;
            for (int t = 0; t < (stop == "end" ? 1 : 4); ++t)
                encodes.emplace_back([&, t] {
                    const auto frame = [&](int i) {
                        if (i == at && stop == "failing frame") throw vimage::ImageError("a frame that does not decode");
                        if (i == at && stop == "other size") return gradient(41, 30, i);
                        if (i == at - 1 && stop == "end") beginEnding();
                        return gradient(40, 30, i + t);
                    };
                    try {
                        vimage::gifBytes(6, frame, std::vector<int>(6, 4), 0, "stopped.gif");
                    } catch (const ProgramEnding&) {
                        if (stop == "end") ++stopped;
                    } catch (const vimage::ImageError&) {
                        if (stop != "end") ++stopped;
                    }
                    endImageWorkerThread();
                });
            for (std::thread& encode : encodes) encode.join();
            QCOMPARE(stopped.load(), int(encodes.size()));
            resetEndingForTests();
        }
        // And the writer still writes a whole GIF after them.
        const QByteArray whole = vimage::gifBytes(
            3, [](int i) { return gradient(40, 30, i); }, {4, 4, 4}, 0, "whole.gif");
        const VImage read = VImage::new_from_buffer(whole.constData(), size_t(whole.size()), "", VImage::option()->set("n", -1));
        QCOMPARE(read.height(), 90);
    }

    // A frame takes an earlier frame's table only when it loses nothing by it: after a first frame
    // of few colours (see-through, flat, striped), a picture of many colours (a gradient, noise, a
    // photograph) is shown as well as that picture written alone (libimagequant's guess of a
    // remapping's quality is unknown, -1, and passed the old test); the frames in the other order
    // too. Through Images to Animation, which draws the frames with ImageMagick.
    void aFrameIsQuantisedAsWellAsAlone_data() {
        QTest::addColumn<QString>("few");
        QTest::addColumn<QString>("many");
        QTest::addColumn<bool>("fewFirst");
        for (const char* few : {"see-through", "flat", "striped"})
            for (const char* many : {"gradient", "noise", "photograph"}) {
                QTest::addRow("%s, then %s", few, many) << few << many << true;
                QTest::addRow("%s, then %s", many, few) << few << many << false;
            }
    }
    void aFrameIsQuantisedAsWellAsAlone() {
        QFETCH(QString, few);
        QFETCH(QString, many);
        QFETCH(bool, fewFirst);
        const VImage fewPicture = picture(few), manyPicture = picture(many), secondMany = picture(many, 1);
        const QString fewPath = out(few + ".png"), manyPath = out(many + ".png"), secondPath = out(many + "-2.png");
        fewPicture.pngsave(local(fewPath).constData());
        manyPicture.pngsave(local(manyPath).constData());
        secondMany.pngsave(local(secondPath).constData());
        const QStringList inputs = fewFirst ? QStringList{fewPath, manyPath, secondPath} : QStringList{manyPath, secondPath, fewPath};
        const QString target = out("animation.gif");
        const Outcome made = images2animation(inputs, target, {{"width", "120"}, {"height", "90"}, {"delay", "10"}, {"loop", "0"}});
        QVERIFY2(made, qPrintable(made.reason()));
        takeLogCapture();
        const VImage frames = readAll(target);
        QCOMPARE(frames.height(), 3 * 90);
        const int firstMany = fewFirst ? 1 : 0;
        for (int k = 0; k < 2; ++k) {
            const VImage& source = k == 0 ? manyPicture : secondMany;
            const int at = firstMany + k;
            const double shown = psnr(frames.extract_area(0, 90 * at, 120, 90), source);
            const double alone = psnr(gifAlone(source), source);
            QVERIFY2(shown >= alone - 0.5, qPrintable(QString("frame %1 (%2): %3 dB, alone %4 dB").arg(at + 1).arg(many).arg(shown).arg(alone)));
        }
    }

    // The same through a resize of an animation whose third frame is flat grey: the frames after
    // it keep their colour.
    void framesAfterAGreyOneKeepTheirColour() {
        std::vector<VImage> frames;
        for (int i = 0; i < 6; ++i)
            frames.push_back(i == 2 ? srgb(VImage::black(120, 90, VImage::option()->set("bands", 3)) + 128) : picture("photograph", i));
        const QString input = out("grey-third.webp");
        VImage strip = VImage::arrayjoin(frames, VImage::option()->set("across", 1)).copy();
        strip.set(VIPS_META_PAGE_HEIGHT, 90);
        strip.set("delay", std::vector<int>(6, 100));
        strip.set("loop", 0);
        strip.webpsave(local(input).constData(), VImage::option()->set("lossless", true));
        const QString target = out("grey-third.gif");
        QVERIFY(resizeImage(input, target, 100, 75));
        const VImage shown = readAll(target);
        QCOMPARE(shown.height(), 6 * 75);
        for (int i = 3; i < 6; ++i) {
            const VImage resized = vimage::resizeExact(frames[size_t(i)], 100, 75).copy_memory();
            const double own = psnr(shown.extract_area(0, 75 * i, 100, 75), resized);
            const double alone = psnr(gifAlone(resized), resized);
            QVERIFY2(own >= alone - 0.5, qPrintable(QString("frame %1: %2 dB, alone %3 dB").arg(i + 1).arg(own).arg(alone)));
        }
        takeLogCapture();
    }

    // A frame of at most 256 colours keeps exactly those colours, in Compress (which changes no
    // pixel at any quality), a resize to its own size and Convert into GIF: frames of 256, 255,
    // 200 and 186 colours, the first with transparent pixels, from a GIF that ImageMagick wrote
    // with exactly those colours and from a lossless WebP.
    void framesThatFitKeepTheirColours_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("operation");
        QTest::newRow("gif compressed at 75") << "gif" << "compress:75";
        QTest::newRow("gif compressed at 50") << "gif" << "compress:50";
        QTest::newRow("gif compressed at 10") << "gif" << "compress:10";
        QTest::newRow("gif resized to its size") << "gif" << "resize";
        QTest::newRow("webp converted to gif") << "webp" << "convert";
        QTest::newRow("webp resized to its size into gif") << "webp" << "resize";
    }
    void framesThatFitKeepTheirColours() {
        QFETCH(QString, input);
        QFETCH(QString, operation);
        const std::vector<VImage> frames{blocks(200, 3, true), blocks(256, 1), blocks(255, 2), blocks(186, 4), blocks(256, 5)};
        std::vector<VImage> rgba;
        for (const VImage& frame : frames) rgba.push_back(vimage::toRGBA(frame).copy_memory());
        const QString source = out("fits." + input);
        if (input == "gif") {
            QStringList args{"-delay", "10", "-loop", "0", "-dispose", "background"};
            for (size_t i = 0; i < rgba.size(); ++i) {
                args << out(QString("frame%1.png").arg(i));
                rgba[i].pngsave(local(args.back()).constData());
            }
            args << source;
            const QString fault = mediaSupport::runReal("magick", args);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
        } else {
            VImage strip = VImage::arrayjoin(rgba, VImage::option()->set("across", 1)).copy();
            strip.set(VIPS_META_PAGE_HEIGHT, 48);
            strip.set("delay", std::vector<int>(rgba.size(), 100));
            strip.set("loop", 0);
            strip.webpsave(local(source).constData(), VImage::option()->set("lossless", true));
        }
        const VImage read = readAll(source);
        QCOMPARE(read.height(), 48 * int(frames.size()));
        for (size_t i = 0; i < rgba.size(); ++i)  // the input holds the frames exactly
            QCOMPARE(differing(clearedToZero(read.extract_area(0, 48 * int(i), 64, 48)), clearedToZero(rgba[i])), 0);
        const QString target = out("kept.gif");
        Outcome done;
        if (operation == "convert") done = convImage(source, target);
        else if (operation == "resize") done = resizeImage(source, target, 64, 48);
        else done = compressImage(source, target, {{"quality", operation.section(':', 1)}});
        QVERIFY2(done, qPrintable(done.reason()));
        takeLogCapture();
        const VImage written = readAll(target);
        QCOMPARE(written.height(), 48 * int(frames.size()));
        for (size_t i = 0; i < rgba.size(); ++i) {
            const VImage frame = written.extract_area(0, 48 * int(i), 64, 48);
            QCOMPARE(colourCount(frame), colourCount(rgba[i]));
            QVERIFY2(differing(clearedToZero(frame), clearedToZero(rgba[i])) == 0, qPrintable(QString("frame %1").arg(i + 1)));
        }
    }

    // An opaque frame of 256 colours names no transparent colour, unless the frame after it clears
    // it: then it is quantised into 255 with room for one, so that the next frame's transparent
    // pixels are transparent (readers clear to an opaque colour under a frame that names none).
    void aFrameOf256ColoursBeforeASeeThroughOne() {
        const VImage full = vimage::toRGBA(blocks(256, 1)).copy_memory();
        const VImage xy = VImage::xyz(64, 48);
        const VImage inside = (xy[0] - 32) * (xy[0] - 32) + (xy[1] - 24) * (xy[1] - 24) < 144;
        const VImage disc = srgb(inside.ifthenelse(std::vector<double>{250, 250, 250, 255}, std::vector<double>{0, 0, 0, 0}));
        const std::vector<VImage> frames{full, disc, full};
        const VImage shown = readAll(vimage::gifBytes(3, [&](int i) { return frames[size_t(i)]; }, {10, 10, 10}, 0, "256.gif"));
        QCOMPARE(shown.height(), 3 * 48);
        QCOMPARE(differing(clearedToZero(shown.extract_area(0, 48, 64, 48)), clearedToZero(disc)), 0);
        QCOMPARE(shown.extract_area(0, 0, 64, 48)[3].min(), 255.0);
        QVERIFY(colourCount(shown.extract_area(0, 0, 64, 48)) <= 255);
        QCOMPARE(differing(shown.extract_area(0, 96, 64, 48), full), 0);  // the last: nothing clears it
    }

    // A GIF of one picture goes through the same writer (libvips' writer quantised a picture of 256
    // colours into fewer): Convert of a picture of at most 256 colours into GIF keeps them exactly,
    // transparency too; one of more is quantised as a frame of an animation is alone.
    void onePictureGoesThroughTheSameWriter_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("256 colours") << "blocks";
        QTest::newRow("see-through") << "see-through";
        QTest::newRow("photograph") << "photograph";
    }
    void onePictureGoesThroughTheSameWriter() {
        QFETCH(QString, kind);
        const VImage source = vimage::toRGBA(kind == "blocks" ? blocks(256, 1) : picture(kind)).copy_memory();
        const QString input = out(kind + ".png"), target = out(kind + ".gif");
        source.pngsave(local(input).constData());
        QVERIFY(convImage(input, target));
        QVERIFY(takeLogCapture().isEmpty());
        const VImage written = readAll(target);
        QCOMPARE(written.height(), source.height());
        if (kind == "photograph") {
            QCOMPARE(psnr(written, source), psnr(gifAlone(source), source));
        } else {
            QCOMPARE(differing(clearedToZero(written), clearedToZero(source)), 0);
        }
    }
    // A frame whose decode nothing stops (libvips decodes a GIF, WebP or HEIF frame whole in one
    // call) does not hold the end: the end's bounded wait does not wait for it, and the thread goes
    // no further once the decode returns.
    void aFrameDecodeDoesNotHoldTheEnd() {
        const auto held = std::make_shared<HeldPixels>();
        const auto cleanUp = qScopeGuard([&] {
            held->release();
            resetEndingForTests();
        });
        const auto written = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(backgroundThreads::start(nullptr, "write a GIF", [held, written] {
            const VImage frame = held->picture(64, 48);
            vimage::gifBytes(
                1, [&](int) { return frame; }, {4}, 0, "held.gif");
            *written = true;
        }));
        QVERIFY(held->waitUntilAsked());
        QVERIFY2(backgroundThreads::endWork(), "the end waited for the decode");
        held->release();
        QTRY_COMPARE_WITH_TIMEOUT(unstoppableCalls(), 0, 60000);
        QTest::qWait(200);
        QVERIFY2(!written->load(), "the thread went on after the end let it go");
        backgroundThreads::resetForTests();
        takeLogCapture();
    }

    // A GIF frame is encoded in work that looks for the end nowhere (its colours counted and
    // numbered, its canvas kept, its LZW coding inside cgif): the end's bounded wait does not wait
    // for it, and once the frame is encoded its thread goes no further. Frames of 24 megapixels in
    // 256 colours, so that no call of libimagequant's takes part; the writer keeps one frame in hand,
    // so the first is encoded once the second's pixels are taken, which libvips tells (posteval).
    void aFrameEncodingDoesNotHoldTheEnd() {
        const VImage xy = VImage::xyz(6000, 4000);
        const VImage block = (xy[0] / 375).floor() + (xy[1] / 250).floor() * 16;
        const VImage frame = vimage::toRGBA(srgb(block.bandjoin(255 - block).bandjoin(block * 7 % 256))).copy_memory();
        static std::atomic<int> taken{0};
        taken = 0;
        vips_image_set_progress(frame.get_image(), TRUE);
        g_signal_connect(frame.get_image(), "posteval", G_CALLBACK(+[](VipsImage*, VipsProgress*, void*) { ++taken; }), nullptr);
        const auto written = std::make_shared<std::atomic<bool>>(false);
        QVERIFY(backgroundThreads::start(nullptr, "write a GIF", [frame, written] {
            vimage::gifBytes(
                2, [&](int) { return frame; }, {4, 4}, 0, "large.gif");
            *written = true;
        }));
        const auto cleanUp = qScopeGuard([] { resetEndingForTests(); });
        QTRY_VERIFY_WITH_TIMEOUT(taken.load() == 2, 120000);
        QVERIFY(backgroundThreads::endWork());
        QVERIFY2(!written->load(), "the end waited for the encoding");
        QTRY_COMPARE_WITH_TIMEOUT(unstoppableCalls(), 0, 120000);
        QTest::qWait(200);
        QVERIFY2(!written->load(), "the thread went on after the end let it go");
        backgroundThreads::resetForTests();
        takeLogCapture();
    }
};

QTEST_GUILESS_MAIN(TestImagesGif)
#include "test_images_gif.moc"
