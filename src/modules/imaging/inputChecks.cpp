// Whether an input's data is whole, in this call's own words, and the runs under the JPEG rule:
// the files a run opened through libvips, checked when the run fails.
#include "modules/imaging/imageParts.h"

#include "modules/codecs/gifFile.h"
#include "modules/codecs/heifFile.h"
#include "modules/codecs/jpegDecoder.h"
#include "modules/codecs/pngFile.h"
#include "modules/codecs/tiffFile.h"
#include "modules/functions.h"
#include "modules/ground/ending.h"
#include "modules/ground/unstoppable.h"

#include <QSet>

#include <algorithm>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// libvips stops evaluating a pipeline (a save, a decode into memory) once the kill flag of an
// image in it is set: from the program's end on, each step of evaluating what is made of the
// image sets it, so one long picture does not hold the end. The steps are reported only for an
// image whose progress is watched, and to it, for whatever is evaluated from it. Its own flag
// stops only a step that reads its pixels, so the image being evaluated, whose flag libvips looks
// at after every step, takes the flag too: a strip filled below its first frame (eachFrame)
// reads nothing of the source.
void killWhenEnding(VipsImage* image, VipsProgress* progress, void*) {
    if (!ending()) return;
    vips_image_set_kill(image, TRUE);
    if (progress && progress->im) vips_image_set_kill(progress->im, TRUE);
}
VImage stoppedByTheEnd(VImage image) {
    vips_image_set_progress(image.get_image(), TRUE);
    g_signal_connect(image.get_image(), "eval", G_CALLBACK(killWhenEnding), nullptr);
    return image;
}
}  // namespace

namespace {
// The options libvips opens a file with here: one page or every page (ALL_PAGES) of a file that has
// pages, failing when the data ends early, or on every libjpeg warning (strict).
vips::VOption* loadOptions(const QString& format, int page, VipsAccess access, bool strict) {
    const bool paged = format == "GIF" || format == "WEBP" || format == "TIFF" || format == "HEIF";
    auto o = VImage::option()->set("access", access)->set("fail_on", strict ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_TRUNCATED);
    if (paged && page == ALL_PAGES) o->set("n", -1);
    else if (paged) o->set("page", page);
    return o;
}

// Rows decoded at a time by the check below: a strip of a wide picture stays a few megabytes.
constexpr int CHECK_ROWS = 64;
}  // namespace

void decodeUpFront(const VImage& image, const QString& format) {
    if (format != "WEBP" && format != "HEIF") return;
    runUnstoppable([&] { image.region().prepare(0, 0, 1, 1); });
}

void requireWholeJpegData(const QString& path) {
    ScaledJpeg jpeg(path);
    if (!jpeg.open()) throw ImageError(QString("cannot read \"%1\" as JPEG").arg(path));
    if (!readJpegHeader(jpeg))
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, jpeg.error()));
    // A multi-scan file keeps all of its coefficients while it decodes, at any scale.
    if (jpeg.manyScans) checkPixelLimit(path, jpeg.decoder.image_width, jpeg.decoder.image_height);
    // Grey skips the colour planes' transforms and the colour conversion; the data is read all the same.
    const J_COLOR_SPACE output = jpeg.decoder.jpeg_color_space == JCS_YCbCr ? JCS_GRAYSCALE : jpeg.decoder.out_color_space;
    if (!decodeJpeg(jpeg, 1, output)) throw ImageError(QString("cannot decode \"%1\": %2").arg(path, jpeg.error()));
}

bool decodesOnThisThread(const QString& path, const QString& format, int page) {
    try {
        const VImage image = VImage::new_from_file(local(path).constData(),
                                                   loadOptions(format, page, VIPS_ACCESS_SEQUENTIAL, false));
        const vips::VRegion region = image.region();
        for (int top = 0; top < image.height(); top += CHECK_ROWS)
            region.prepare(0, top, image.width(), std::min(CHECK_ROWS, image.height() - top));
        return true;
    } catch (const VError&) {
        vips_error_clear();
        return false;
    }
}

namespace {
// Why the library does not decode a file that it reads: for a TIFF, libtiff's words or that its
// data is cut short; for a HEIF, libheif's words; for the others, whose readers say nothing of
// this call's own, plain words.
QString undecodedReason(const QString& path, const QString& format, int page) {
    if (format != "TIFF" && format != "HEIF") return "its data is damaged or cut short";
    const QString fault = format == "TIFF" ? tiffDataFault(path, page) : heifDataFault(path, page);
    return fault.isEmpty() ? "the image library does not read what it holds" : fault;
}

void requireWholeInput(const QString& path, const QString& format, int page) {
    stopIfEnding();  // a failure at the end is the end's, not the input's: no decode to check it
    if (format == "JPEG") return requireWholeJpegData(path);
    if (format == "PNG") return requireWholePngData(path);
    if (format == "GIF") requireGifDataWithinFile(path);
    if (!decodesOnThisThread(path, format, page))
        fail(QString("cannot decode \"%1\" as %2: %3").arg(path, format, undecodedReason(path, format, page)));
}

// This thread's runUnderJpegRule: the files the current attempt opened through libvips (the JPEGs
// among them failing on every warning unless their data passed the check), and the files whose
// data passed the check, which later attempts decode leniently and do not check again.
struct InputRun {
    struct Input {
        QString path, format;
        int page;
        bool strict;
    };
    bool active = false;
    QList<Input> opened;
    QSet<QString> checked;
};
thread_local InputRun inputRun;

QString checkKey(const QString& path, int page) { return page == 0 ? path : path + "\n" + QString::number(page); }

// True when libvips decodes the JPEG at path failing on every warning.
bool decodesStrictly(const QString& path) { return inputRun.active && !inputRun.checked.contains(path); }

// A file the run checks when it fails; not one that this program refused.
void noteInput(const QString& path, const QString& format, int page, bool strict) {
    if (inputRun.active) inputRun.opened.append({path, format, page, strict});
}
}  // namespace

// The file through libvips: one page, or every page as a strip (ALL_PAGES); refused over the pixel
// limit before a single pixel is decoded, orientation applied to each frame, the profile's colours
// in the numbers.
Image loadThroughLibrary(const QString& path, const QString& format, int page) {
    Image result;
    result.path = path;
    result.format = format;
    const bool strict = format == "JPEG" && decodesStrictly(path);
    // libvips' reader makes a frame of what a cut GIF holds, over the frame before it.
    if (format == "GIF") requireGifDataWithinFile(path);
    try {
        // Sequential reading streams the pixels; a rotation needs them all at once.
        VImage image;
        try {
            image = stoppedByTheEnd(
                VImage::new_from_file(local(path).constData(), loadOptions(format, page, VIPS_ACCESS_SEQUENTIAL, strict)));
        } catch (const VError&) {
            if (strict) noteInput(path, format, page, strict);
            throw;
        }
        const int frames = frameCount(image);
        checkPixelLimit(path, image.width(), image.height() / frames, frames);
        noteInput(path, format, page, strict);
        // At "truncated" the library's decode passes damage over; inside a run the strict decode
        // leaves the check to its failure.
        if (format == "JPEG" && !inputRun.active) requireWholeJpegData(path);
        if (image.get_typeof(VIPS_META_N_PAGES)) result.pages = std::max(1, image.get_int(VIPS_META_N_PAGES));
        if (image.get_typeof(VIPS_META_ORIENTATION) && image.get_int(VIPS_META_ORIENTATION) > 1) {
            const VImage stored = stoppedByTheEnd(
                VImage::new_from_file(local(path).constData(), loadOptions(format, page, VIPS_ACCESS_RANDOM, strict)));
            decodeUpFront(stored, format);
            image = eachFrame(stored, [](const VImage& frame) { return frame.autorot(); });
            result.rotated = true;
        } else {
            decodeUpFront(image, format);
        }
        result.pixels = profileApplied(image);
    } catch (const VError&) {
        // A strict JPEG is the run's to judge: damage, or a harmless warning and a lenient read.
        if (!strict) requireWholeInput(path, format, page);  // damage says what it is
        fail(QString("cannot open \"%1\" as %2: the image library does not read it").arg(path, format));
    }
    return result;
}

void requireWholeData(const QString& path) {
    init();
    const QString format = detectFormat(path);
    if (format.isEmpty() || readsThroughQt(format) || format == "SVG") return;
    try {
        // What the pixel limit refuses is not decoded for a check either: its failure stands.
        const VImage image = VImage::new_from_file(local(path).constData());
        if (!withinPixelLimit(image.width(), image.height())) return;
    } catch (const VError&) {
        vips_error_clear();  // no header: the decoder says why
    }
    requireWholeInput(path, format, 0);
}

void runUnderJpegRule(const std::function<void()>& work) {
    if (inputRun.active) return work();  // the outer run decides
    inputRun.active = true;
    struct End {
        ~End() { inputRun = {}; }
    } end;
    for (;;) {
        inputRun.opened.clear();
        try {
            return work();
        } catch (const std::exception&) {
            // Whose failure it is: an input whose data does not decode fails with its own reason.
            bool lenientAgain = false;
            const QList<InputRun::Input> opened = inputRun.opened;
            for (const InputRun::Input& input : opened) {
                const QString key = checkKey(input.path, input.page);
                if (inputRun.checked.contains(key)) continue;
                requireWholeInput(input.path, input.format, input.page);
                inputRun.checked.insert(key);
                lenientAgain = lenientAgain || input.strict;
            }
            // Whole inputs: only harmless warnings of a strict JPEG make it worth another attempt.
            if (!lenientAgain) throw;
        }
    }
}

}  // namespace vimage
