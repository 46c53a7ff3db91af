#include "modules/imaging/vimage.h"

#include "modules/threads/backgroundThreads.h"
#include "modules/ground/ending.h"
#include "modules/functions.h"
#include "modules/codecs/gifFile.h"
#include "modules/ground/handOver.h"
#include "modules/codecs/heifFile.h"
#include "modules/codecs/jpegDecoder.h"
#include "modules/outputs/outputFile.h"
#include "modules/codecs/pngFile.h"
#include "modules/programs/process.h"
#include "modules/codecs/quantiser.h"
#include "modules/codecs/tiffFile.h"
#include "modules/codecs/vectorLock.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QSet>

#include <vips/vector.h>  // not part of vips.h
#include <webp/encode.h>
#include <webp/mux.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
const char* const PALETTE_FIELD = "palette-bit-depth";
// Reductions beyond this factor first shrink by a whole factor (a box average), leaving the
// kernel at most this much: one reduce by a large factor refuses factors of a few hundred and
// darkens the picture by several levels well before (its fixed-point weights lose the sum).
constexpr double REDUCE_GAP = 2.0;
// The deflate level of PNG saves, with adaptive row filters (every filter tried on each row, as
// Pillow does): on 24 real photographs level 6 writes 0.7 % more than Pillow's default in the same
// time, level 5 2.7 % more in 0.6 of it, level 3 5 % more in 0.4. libvips' own default, no
// filter, writes 33 % more.
constexpr int PNG_LEVEL = 6;
// Allocations up to this size come from the heap, not from a mapping of their own.
constexpr int IMAGE_BUFFERS_IN_HEAP = 4 << 20;

// The loaders this program trusts; everything else (PDF, ImageMagick, ...) stays blocked. SVG is
// drawn by the program's SVG drawer alone (drawSvg), never in this process.
const char* const ALLOWED_LOADERS[] = {"VipsForeignLoadJpeg", "VipsForeignLoadPng", "VipsForeignLoadWebp",
                                       "VipsForeignLoadNsgif", "VipsForeignLoadTiff", "VipsForeignLoadHeif"};

// The vips error buffer is shared by every thread, and lazy decodes report into it from libvips'
// own workers: nothing in it can be told to be this job's. Drop what our failure left there and
// build the message from what we know.
[[noreturn]] void fail(const QString& message) {
    vips_error_clear();
    throw ImageError(message);
}

QByteArray local(const QString& path) { return QFile::encodeName(path); }

bool readsThroughQt(const QString& format) { return format == "ICO" || format == "ICNS" || format == "BMP"; }

QString unknownFile(const QString& path) {
    if (!QFileInfo(path).isFile()) return QString("no such file: \"%1\"").arg(path);
    // libvips' test of the content opens a TIFF's first directory: one that is missing or cut off
    // makes the file no TIFF to it, and libtiff says why.
    if (hasTiffSignature(path)) {
        const QString fault = tiffDataFault(path, ALL_PAGES);
        if (!fault.isEmpty()) return QString("cannot decode \"%1\" as TIFF: %2").arg(path, fault);
    }
    return QString("cannot identify image file \"%1\"").arg(path);
}

QString qtFormatName(const QString& format) { return format.toLower(); }

// The largest entry of a multi-image file read by Qt (ICO, ICNS), or its only image.
QImage readLargestWithQt(const QString& path, const QString& format, QSize* sizeOnly) {
    QImageReader reader(path, qtFormatName(format).toLatin1());
    int best = 0;
    QSize bestSize;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QSize size = reader.size();
        if (!size.isValid()) {
            const QImage image = reader.read();
            size = image.size();
        }
        if (size.isValid() && (!bestSize.isValid() || qint64(size.width()) * size.height() >
                                                          qint64(bestSize.width()) * bestSize.height())) {
            best = i;
            bestSize = size;
        }
    }
    if (!bestSize.isValid()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    if (sizeOnly) {
        *sizeOnly = bestSize;
        return {};
    }
    checkPixelLimit(path, bestSize.width(), bestSize.height());
    QImageReader again(path, qtFormatName(format).toLatin1());
    if (best > 0) again.jumpToImage(best);
    const QImage image = again.read();
    if (image.isNull()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    return image;
}

VImage fromQImage(const QImage& source) {
    QImage image;
    int bands;
    if (source.hasAlphaChannel()) {
        image = source.convertToFormat(QImage::Format_RGBA8888);
        bands = 4;
    } else if (source.isGrayscale()) {
        image = source.convertToFormat(QImage::Format_Grayscale8);
        bands = 1;
    } else {
        image = source.convertToFormat(QImage::Format_RGB888);
        bands = 3;
    }
    const int w = image.width(), h = image.height();
    const size_t row = size_t(w) * bands;
    auto* data = static_cast<unsigned char*>(g_malloc(row * h));
    for (int y = 0; y < h; ++y) std::memcpy(data + row * y, image.constScanLine(y), row);
    VImage out = VImage::new_from_memory_steal(data, row * h, w, h, bands, VIPS_FORMAT_UCHAR);
    return out.copy(VImage::option()->set("interpretation",
                                          bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
}

QImage toQImage(const VImage& input) {
    VImage image = input;
    QImage::Format format;
    if (layout(image) == "L") {
        format = QImage::Format_Grayscale8;
    } else if (hasAlpha(image)) {
        image = toRGBA(image);
        format = QImage::Format_RGBA8888;
    } else {
        image = toRGB(image);
        format = QImage::Format_RGB888;
    }
    size_t size = 0;
    void* data = image.write_to_memory(&size);
    const int w = image.width(), h = image.height(), bands = image.bands();
    QImage out(w, h, format);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), static_cast<unsigned char*>(data) + size_t(w) * bands * y, size_t(w) * bands);
    g_free(data);
    return out;
}

VImage withoutPaletteMark(const VImage& image) {
    if (!image.get_typeof(PALETTE_FIELD)) return image;
    VImage copy = image.copy();
    copy.remove(PALETTE_FIELD);
    return copy;
}

double maxAlpha(const VImage& image) {
    return image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
}

// CMYK to RGB: through the embedded profile when there is one, else by the plain formula
// R = (255 - C)(255 - K) / 255 (and so on), extra bands kept.
VImage cmykToRGB(const VImage& input) {
    VImage image = input;
    if (image.get_typeof(VIPS_META_ICC_NAME)) {
        try {
            VImage out = image.icc_transform("srgb", VImage::option()
                                                         ->set("embedded", true)
                                                         ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                         ->set("depth", 8));
            out = out.copy();
            out.remove(VIPS_META_ICC_NAME);
            return out;
        } catch (const VError&) {
            vips_error_clear();  // an unusable profile: fall back on the formula
        }
    }
    if (image.format() != VIPS_FORMAT_UCHAR) image = (image * (255.0 / maxAlpha(image))).cast(VIPS_FORMAT_UCHAR);
    VImage cmy = image.extract_band(0, VImage::option()->set("n", 3));
    VImage k = image.extract_band(3);
    VImage rgb = ((255 - cmy) * (255 - k) / 255).rint().cast(VIPS_FORMAT_UCHAR);
    if (image.bands() > 4) rgb = rgb.bandjoin(image.extract_band(4, VImage::option()->set("n", image.bands() - 4)));
    rgb = rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (rgb.get_typeof(VIPS_META_ICC_NAME)) rgb.remove(VIPS_META_ICC_NAME);
    return rgb;
}

bool isCMYK(const VImage& image) { return image.interpretation() == VIPS_INTERPRETATION_CMYK; }

// Keeps only the colour profile of a CMYK image; everything else a writer might copy is removed.
VImage onlyProfileKept(const VImage& input) {
    VImage image = input.copy();
    gchar** fields = vips_image_get_fields(image.get_image());
    for (gchar** f = fields; *f; ++f) {
        const QByteArray name(*f);
        if (name.startsWith("exif-") || name == VIPS_META_XMP_NAME || name == VIPS_META_IPTC_NAME ||
            name == VIPS_META_PHOTOSHOP_NAME || name == VIPS_META_IMAGEDESCRIPTION || name == VIPS_META_ORIENTATION ||
            name.startsWith("jpeg-thumbnail") || name.startsWith("png-comment"))
            image.remove(name.constData());
    }
    g_strfreev(fields);
    return image;
}
}  // namespace

namespace {
std::atomic<bool> initDone{false};

// libvips stops evaluating a pipeline (a save, a decode into memory) once the kill flag of an
// image in it is set: from the program's end on, each step of evaluating what is made of the
// image sets it, so one long picture does not hold the end. The steps are reported only for an
// image whose progress is watched.
void killWhenEnding(VipsImage* image, VipsProgress*, void*) {
    if (ending()) vips_image_set_kill(image, TRUE);
}
VImage stoppedByTheEnd(VImage image) {
    vips_image_set_progress(image.get_image(), TRUE);
    g_signal_connect(image.get_image(), "eval", G_CALLBACK(killWhenEnding), nullptr);
    return image;
}
}  // namespace

bool initialised() { return initDone.load(); }

namespace {
[[noreturn]] void refuse(const QString& message) {
    vips_error_clear();
    throw ImageError(message);
}
}  // namespace

void checkPixelLimit(const QString& path, long long width, long long height, long long frames) {
    const QString refusal = pixelLimitRefusal("\"" + path + "\"", width, height, frames);
    if (!refusal.isEmpty()) refuse(refusal);
}

void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames) {
    const QString refusal = pixelLimitRefusal("to write \"" + path + "\"", width, height, frames);
    if (!refusal.isEmpty()) refuse(refusal);
}

void init() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Pixel buffers of a few hundred kilobytes to a few megabytes come and go with every file.
        // By default glibc maps each one afresh and hands freed memory straight back, so every page
        // is faulted in and cleared again per file (a third of a preview's time): keep them in the
        // heap for the next file.
        mallopt(M_MMAP_THRESHOLD, IMAGE_BUFFERS_IN_HEAP);
        mallopt(M_TRIM_THRESHOLD, 4 * IMAGE_BUFFERS_IN_HEAP);
        startVectorCompiler();  // before libvips, which sets liborc up otherwise (vectorLock.h)
        if (VIPS_INIT("pictexa")) return;
        initDone = true;
        // Before the library is set up there is no per-thread state, and the call would crash.
        backgroundThreads::atThreadEnd([] { vips_thread_shutdown(); });
        vips_cache_set_max(0);  // a cached pixel buffer outlives an overwritten file
        // No vector program may be compiled or freed while another one is (vectorLock.h): the
        // vector code runs only when libvips' calls into liborc go through that lock.
        if (!vectorCodeSerialised()) vips_vector_set_enabled(FALSE);
        vips_concurrency_set(IMAGE_LIBRARY_WORKERS);
        vips_operation_block_set("VipsForeignLoad", TRUE);
        for (const char* loader : ALLOWED_LOADERS) vips_operation_block_set(loader, FALSE);
    });
}

namespace {
// The formats Qt reads, by their magic bytes; "" for the others.
QString qtFormatOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(12);
    if (head.startsWith(QByteArray("\0\0\1\0", 4))) return "ICO";
    if (head.startsWith("icns")) return "ICNS";
    if (head.startsWith("BM")) return "BMP";
    return {};
}

QString formatOfLoader(const QByteArray& name) {
    if (name.startsWith("VipsForeignLoadJpeg") || name.startsWith("jpegload")) return "JPEG";
    if (name.startsWith("VipsForeignLoadPng") || name.startsWith("pngload")) return "PNG";
    if (name.startsWith("VipsForeignLoadWebp") || name.startsWith("webpload")) return "WEBP";
    if (name.startsWith("VipsForeignLoadNsgif") || name.startsWith("gifload")) return "GIF";
    if (name.startsWith("VipsForeignLoadTiff") || name.startsWith("tiffload")) return "TIFF";
    if (name.startsWith("VipsForeignLoadHeif") || name.startsWith("heifload")) return "HEIF";
    // Found by the blocked file loader's test of the content (plain or gzipped): only drawSvg's
    // drawer reads it.
    if (name.startsWith("VipsForeignLoadSvg") || name.startsWith("svgload")) return "SVG";
    return {};
}
}  // namespace

namespace {
// What the drawer answers with exit status 3: the drawing has more pixels than it was allowed.
constexpr int SVG_REFUSED_OVER_LIMIT = 3;

// What the SVG drawer says of a drawing: its size (as drawn, for a drawing), and for a drawing,
// whether it was refused for having more pixels than allowed.
struct SvgAnswer {
    long long width = 0, height = 0;
    bool overLimit = false;
};

// Runs the program's SVG drawer (src/modules/imaging/svgDrawer.cpp) on the drawing at path within
// SVG_DRAWING_LIMIT_MS, to read its size, or to draw it (arguments after the mode) into inherited.
// librsvg parses and draws in calls that nothing stops, and a process can be ended in the middle,
// at the limit or at the program's end (runProcess). Fails with librsvg's words when the drawer
// does.
SvgAnswer runSvgDrawer(const QString& path, const QStringList& arguments, int inherited) {
    const QString cannot = QString("cannot draw \"%1\" as SVG: ").arg(path);
    ProcessRun run;
    run.program = SVG_DRAWER();
    run.args = QStringList{inherited >= 0 ? "draw" : "size", QFileInfo(path).absoluteFilePath()} + arguments;
    run.timeLimitMs = SVG_DRAWING_LIMIT_MS;
    run.out = ProcessRun::Output::Collect;
    run.outputCapBytes = 64;  // one line of two numbers
    run.inheritedDescriptor = inherited;
    const ProcessResult result = runProcess(run);
    if (result.timedOut)
        fail(cannot + QString("the drawing ran past its time limit of %1 s").arg(result.limitMs / 1000.0));
    if (!result.started) fail(cannot + "the drawing program did not start: " + result.errorText);
    SvgAnswer answer;
    answer.overLimit = result.exitedWith(SVG_REFUSED_OVER_LIMIT);
    if (!answer.overLimit && !result.exitedWith(0))
        fail(cannot + (result.lastErrorLine.isEmpty() ? result.failureText() : result.lastErrorLine));
    const QList<QByteArray> sides = result.out.trimmed().split(' ');
    if (sides.size() == 2) {
        answer.width = sides[0].toLongLong();
        answer.height = sides[1].toLongLong();
    }
    if (answer.width <= 0 || answer.height <= 0) fail(cannot + "the drawing program gave no size");
    return answer;
}

// A drawing's size as a QSize: one too large for it has too many pixels.
QSize drawingSize(const QString& path, long long width, long long height) {
    if (width > INT_MAX || height > INT_MAX) checkPixelLimit(path, width, height);
    return QSize(int(std::min<long long>(width, INT_MAX)), int(std::min<long long>(height, INT_MAX)));
}

struct PixelMapping {
    void* address;
    size_t length;
};
void unmapPixels(VipsImage*, PixelMapping* mapping) {
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

// The pixels of the SVG drawing at path, drawn by the drawer at its own size (box invalid) or as
// its preview within box, into memory this process shares with it: nothing of the drawing goes to
// a file. What the drawer left is mapped as it is; the memory goes with the last image that uses it.
VImage drawnBySvgDrawer(const QString& path, const QSize& box) {
    const QString cannot = QString("cannot draw \"%1\" as SVG: ").arg(path);
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } pixels{::memfd_create("pictexa-svg", MFD_CLOEXEC)};
    if (pixels.fd < 0) fail(cannot + "no memory to draw into: " + QString::fromLocal8Bit(std::strerror(errno)));
    QStringList arguments{QString::number(IMAGE_PIXEL_LIMIT), QString::number(pixels.fd)};
    if (box.isValid()) arguments << QString::number(box.width()) << QString::number(box.height());
    const SvgAnswer answer = runSvgDrawer(path, arguments, pixels.fd);
    const QSize drawn = drawingSize(path, answer.width, answer.height);
    if (answer.overLimit) {
        checkPixelLimit(path, drawn.width(), drawn.height());
        fail(cannot + "the drawing program refused its size");
    }
    const size_t length = size_t(drawn.width()) * size_t(drawn.height()) * 4;
    struct stat file {};
    void* address = MAP_FAILED;
    if (::fstat(pixels.fd, &file) == 0 && size_t(file.st_size) == length)
        address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, pixels.fd, 0);
    if (address == MAP_FAILED) fail(cannot + "the drawing program did not draw the whole drawing");
    VipsImage* image = vips_image_new_from_memory(address, length, drawn.width(), drawn.height(), 4, VIPS_FORMAT_UCHAR);
    if (!image) {
        ::munmap(address, length);
        fail(cannot + "the image library takes no more images");
    }
    g_signal_connect(image, "postclose", G_CALLBACK(unmapPixels), (new PixelMapping{address, length}));
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The size of the SVG drawing at path as librsvg reads it, read by the drawer (nothing is drawn).
QSize svgSize(const QString& path) {
    init();
    const SvgAnswer answer = runSvgDrawer(path, {}, -1);
    return drawingSize(path, answer.width, answer.height);
}
}  // namespace

QString detectFormat(const QString& path) {
    const QString qt = qtFormatOf(path);
    if (!qt.isEmpty()) return qt;
    const char* loader = vips_foreign_find_load(local(path).constData());
    if (!loader) {
        vips_error_clear();
        return {};
    }
    return formatOfLoader(loader);
}

Header header(const QString& path) {
    init();
    Header result;
    result.format = qtFormatOf(path);
    if (!result.format.isEmpty()) {
        readLargestWithQt(path, result.format, &result.size);
        return result;
    }
    const QString detected = detectFormat(path);
    if (detected == "SVG") {
        result.format = "SVG";
        result.size = svgSize(path);  // nothing is drawn
        return result;
    }
    VImage image;
    try {
        image = VImage::new_from_file(local(path).constData());
    } catch (const VError&) {
        vips_error_clear();
        if (!detected.isEmpty()) requireWholeData(path);  // damage says what it is
        fail(unknownFile(path));
    }
    const char* loader = nullptr;
    if (vips_image_get_string(image.get_image(), "vips-loader", &loader) == 0 && loader)
        result.format = formatOfLoader(loader);
    vips_error_clear();
    if (result.format.isEmpty()) fail(unknownFile(path));
    int orientation = 1;
    if (image.get_typeof(VIPS_META_ORIENTATION)) orientation = image.get_int(VIPS_META_ORIENTATION);
    result.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    result.size = orientation >= 5 && orientation <= 8 ? QSize(image.height(), image.width())
                                                       : QSize(image.width(), image.height());
    result.cmyk = isCMYK(image);
    result.profile = image.get_typeof(VIPS_META_ICC_NAME) != 0;
    return result;
}

VImage drawSvg(const QString& path, const QSize& box) {
    init();
    return drawnBySvgDrawer(path, box);
}

Image openOrDraw(const QString& path) {
    if (detectFormat(path) != "SVG") return open(path);
    Image result;
    result.path = path;
    result.format = "SVG";
    result.pixels = drawSvg(path);
    return result;
}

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

// The file through libvips: one page, or every page as a strip (ALL_PAGES); refused over the pixel
// limit before a single pixel is decoded, orientation applied to each frame, the profile's colours
// in the numbers.
Image loadThroughLibrary(const QString& path, const QString& format, int page) {
    Image result;
    result.path = path;
    result.format = format;
    const bool strict = format == "JPEG" && decodesStrictly(path);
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
            image = eachFrame(stoppedByTheEnd(VImage::new_from_file(local(path).constData(),
                                                                    loadOptions(format, page, VIPS_ACCESS_RANDOM, strict))),
                              [](const VImage& frame) { return frame.autorot(); });
            result.rotated = true;
        }
        result.pixels = profileApplied(image);
    } catch (const VError&) {
        // A strict JPEG is the run's to judge: damage, or a harmless warning and a lenient read.
        if (!strict) requireWholeInput(path, format, page);  // damage says what it is
        fail(QString("cannot open \"%1\" as %2: the image library does not read it").arg(path, format));
    }
    return result;
}
}  // namespace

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

VImage profileApplied(const VImage& input) {
    if (isCMYK(input) || !input.get_typeof(VIPS_META_ICC_NAME)) return input;
    VImage image = input;
    const bool grey = image.bands() <= 2;
    try {
        image = image.icc_transform("srgb", VImage::option()
                                                ->set("embedded", true)
                                                ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                ->set("depth", image.format() == VIPS_FORMAT_USHORT ? 16 : 8));
        if (grey)
            image = image.colourspace(image.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
    } catch (const VError&) {
        vips_error_clear();  // a broken profile: keep the numbers as they are
    }
    image = image.copy();
    image.remove(VIPS_META_ICC_NAME);
    return image;
}

Image open(const QString& path, int page) {
    init();
    const QString format = detectFormat(path);
    if (format.isEmpty()) fail(unknownFile(path));
    if (format == "SVG") fail(QString("cannot open \"%1\" as an image: it is an SVG drawing").arg(path));
    if (readsThroughQt(format)) {
        Image result;
        result.path = path;
        result.format = format;
        result.pixels = fromQImage(readLargestWithQt(path, format, nullptr));
        return result;
    }
    return loadThroughLibrary(path, format, page);
}

std::vector<VImage> iconEntries(const QString& path) {
    init();
    const QString format = detectFormat(path);
    if (!readsThroughQt(format) || format == "BMP")
        fail(QString("cannot read \"%1\" as an icon: it is no ICO or ICNS file").arg(path));
    // One entry per size: where several share one (a palette and a full-colour copy), the deepest.
    std::vector<QImage> bySize;
    QImageReader reader(path, qtFormatName(format).toLatin1());
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QSize size = reader.size();
        if (size.isValid()) checkPixelLimit(path, size.width(), size.height());
        const QImage entry = reader.read();
        if (entry.isNull()) continue;
        const auto same =
            std::find_if(bySize.begin(), bySize.end(), [&](const QImage& kept) { return kept.size() == entry.size(); });
        if (same == bySize.end()) bySize.push_back(entry);
        else if (entry.depth() > same->depth()) *same = entry;
    }
    if (bySize.empty()) fail(QString("cannot read \"%1\" as %2").arg(path, format));
    std::stable_sort(bySize.begin(), bySize.end(), [](const QImage& a, const QImage& b) {
        return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
    });
    std::vector<VImage> entries;
    for (const QImage& entry : bySize) entries.push_back(toRGBA(fromQImage(entry)).copy_memory());
    return entries;
}

namespace {
// True when every top-level picture of the HEIF is of one size, as libvips keeps pages together
// (only headers are read).
bool picturesShareOneSize(const QString& path, int pictures) {
    try {
        const auto size = [&](int page) {
            const VImage picture = VImage::new_from_file(local(path).constData(), VImage::option()->set("page", page));
            return QSize(picture.width(), picture.height());
        };
        const QSize first = size(0);
        for (int page = 1; page < pictures; ++page)
            if (size(page) != first) return false;
        return true;
    } catch (const VError&) {
        vips_error_clear();
        return false;  // the one-picture open says what is wrong
    }
}
}  // namespace

Image openAllPages(const QString& path) {
    init();
    const QString format = detectFormat(path);
    if (format == "GIF" || format == "WEBP") return loadThroughLibrary(path, format, ALL_PAGES);
    if (format == "HEIF") {
        Image first = open(path);
        if (first.pages > 1 && picturesShareOneSize(path, first.pages)) return loadThroughLibrary(path, format, ALL_PAGES);
        return first;
    }
    return openOrDraw(path);
}

std::vector<VImage> heifPictures(const Image& image) {
    std::vector<VImage> pictures{firstFrame(image.pixels)};
    for (int page = 1; page < image.pages; ++page) pictures.push_back(open(image.path, page).pixels);
    return pictures;
}

void saveHeifPictures(const std::vector<VImage>& pictures, const QString& path, const SaveOptions& options) {
    writeOrRemove(path, "HEIF", [&] {
        for (const VImage& picture : pictures) checkHeifSize(path, picture.width(), picture.height());
        HeifPictures heif(options.quality);
        for (const VImage& picture : pictures) {
            // One picture in memory at a time: the writer keeps only what it coded.
            const bool alpha = hasAlpha(picture) && !isCMYK(picture);
            const VImage pixels = (alpha ? toRGBA(picture) : toRGB(picture)).copy_memory();
            QString fault;
            backgroundThreads::runUnstoppable([&] {
                fault = heif.add(pixels.width(), pixels.height(), alpha, static_cast<const unsigned char*>(pixels.data()));
            });
            if (!fault.isEmpty()) throw WriteError(path, QString("cannot write \"%1\" as HEIF: %2").arg(path, fault));
        }
        FileWriter file(path);
        const QString fault = file.error() == 0 ? heif.writeTo(file) : QString();
        if (!file.close() || !fault.isEmpty())
            throw WriteError(path, QString("cannot write \"%1\" as HEIF: %2")
                                       .arg(path, file.error() != 0 ? writeFault(file.error(), "libheif's writer") : fault));
    });
}

int frameCount(const VImage& image) {
    if (!image.get_typeof(VIPS_META_PAGE_HEIGHT)) return 1;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    if (pageHeight <= 0 || pageHeight >= image.height() || image.height() % pageHeight != 0) return 1;
    return image.height() / pageHeight;
}

VImage frameAt(const VImage& image, int index) {
    if (frameCount(image) == 1) return image;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    VImage frame = image.crop(0, index * pageHeight, image.width(), pageHeight).copy();
    frame.remove(VIPS_META_PAGE_HEIGHT);  // else the TIFF and HEIF writers would look for pages
    return frame;
}

VImage firstFrame(const VImage& image) { return frameAt(image, 0); }

std::vector<int> frameDelays(const VImage& image) {
    const int frames = frameCount(image);
    std::vector<int> delays;
    if (image.get_typeof("delay")) delays = image.get_array_int("delay");  // a copy: writers may change theirs
    delays.resize(size_t(frames), DEFAULT_FRAME_DELAY);
    for (int& delay : delays) delay = std::max(0, delay);
    return delays;
}

VImage eachFrame(const VImage& image, const std::function<VImage(const VImage&)>& change) {
    const int frames = frameCount(image);
    if (frames == 1) return change(image);
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    const auto changedFrame = [&](int i) { return change(image.crop(0, i * pageHeight, image.width(), pageHeight)); };
    // Each frame is computed on its own, straight into one strip in memory that takes the first
    // frame's fields. A join of every frame's lazy pipeline keeps a region on the source for each
    // frame, and libvips looks through all of them for every request: time by the square of the
    // frame count.
    const VImage first = changedFrame(0);
    VImage strip = first.embed(0, 0, first.width(), first.height() * frames).copy_memory();
    for (int i = 1; i < frames; ++i) {
        const VImage frame = changedFrame(i);
        if (frame.width() != first.width() || frame.height() != first.height() || frame.bands() != first.bands() ||
            frame.format() != first.format())
            fail(QString("frame %1 changed into another size or kind than the first").arg(i + 1));
        strip.draw_image(frame, 0, i * first.height());
    }
    strip.set(VIPS_META_PAGE_HEIGHT, first.height());
    return strip;
}

quint64 gifHundredths(quint64 ticks, quint64 perSecond) {
    if (ticks == 0) return 0;
    return std::max<quint64>(1, (ticks * 200 + perSecond) / (2 * perSecond));
}

bool holdsFrames(const QString& format) { return format == "GIF" || format == "WEBP" || format == "APNG"; }

bool coloursAreSrgb(const QString& path) {
    init();
    try {
        const VImage image = VImage::new_from_file(local(path).constData());
        if (!image.get_typeof(VIPS_META_ICC_NAME)) return true;
        if (image.bands() != 3 || image.interpretation() != VIPS_INTERPRETATION_sRGB) return false;
        // Every mix of four levels per channel through the profile must come back within rounding.
        std::vector<unsigned char> levels;
        for (int r = 0; r < 256; r += 85)
            for (int g = 0; g < 256; g += 85)
                for (int b = 0; b < 256; b += 85) levels.insert(levels.end(), {uchar(r), uchar(g), uchar(b)});
        VImage probe = VImage::new_from_memory(levels.data(), levels.size(), int(levels.size() / 3), 1, 3,
                                                    VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        size_t length = 0;
        const void* profile = image.get_blob(VIPS_META_ICC_NAME, &length);
        vips_image_set_blob_copy(probe.get_image(), VIPS_META_ICC_NAME, profile, length);
        const VImage mapped = probe.icc_transform("srgb", VImage::option()
                                                              ->set("embedded", true)
                                                              ->set("intent", VIPS_INTENT_RELATIVE)
                                                              ->set("depth", 8));
        return (mapped.cast(VIPS_FORMAT_INT) - probe.cast(VIPS_FORMAT_INT)).abs().max() <= 2;
    } catch (const VError&) {
        vips_error_clear();
        return false;  // an unreadable profile: the pixels go through the converting path
    }
}

bool hasAlpha(const VImage& image) { return image.has_alpha(); }

QString layout(const VImage& image) {
    if (image.get_typeof(PALETTE_FIELD)) return "P";
    if (image.format() != VIPS_FORMAT_UCHAR) return "other";
    const VipsInterpretation interpretation = image.interpretation();
    switch (image.bands()) {
        case 1: return "L";
        case 2: return "LA";
        case 3: return interpretation == VIPS_INTERPRETATION_LAB ? "other" : "RGB";
        case 4: return interpretation == VIPS_INTERPRETATION_CMYK ? "CMYK" : "RGBA";
        default: return "other";
    }
}

VImage flattenWhite(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    if (!hasAlpha(image)) return image;
    const double white = maxAlpha(image);
    return image.flatten(VImage::option()
                             ->set("background", std::vector<double>(image.bands() - 1, white))
                             ->set("max_alpha", white))
        .cast(image.format());
}

VImage toRGB(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    if (isCMYK(image)) image = cmykToRGB(image);
    image = flattenWhite(image);
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
    return image.cast(VIPS_FORMAT_UCHAR);
}

VImage toRGBA(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    if (isCMYK(image)) image = cmykToRGB(image);
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    image = image.cast(VIPS_FORMAT_UCHAR);
    if (image.bands() == 3) image = image.bandjoin_const({255});
    if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
    return image;
}

VImage asPalette(const VImage& input) {
    VImage image = input.copy();
    image.set(PALETTE_FIELD, 8);
    return image;
}

namespace {
// What libvips' resize enlarges with: it has no Lanczos interpolator.
const char* enlargingInterpolator(VipsKernel kernel) {
    if (kernel == VIPS_KERNEL_NEAREST) return "nearest";
    if (kernel == VIPS_KERNEL_LINEAR) return "bilinear";
    return "bicubic";
}

// image to width x height: the sides that shrink through libvips' reduce with kernel, then those
// that grow through an affine map of pixel centres onto pixel centres (libvips' own enlargement
// sets the picture half an output pixel down and to the right of where it belongs).
VImage scaledTo(const VImage& image, int width, int height, VipsKernel kernel) {
    VImage out = image;
    const int shrunkWidth = std::min(width, image.width()), shrunkHeight = std::min(height, image.height());
    if (shrunkWidth != image.width() || shrunkHeight != image.height())
        out = out.resize(double(shrunkWidth) / image.width(), VImage::option()
                                                                  ->set("vscale", double(shrunkHeight) / image.height())
                                                                  ->set("kernel", kernel)
                                                                  ->set("gap", REDUCE_GAP));
    if (shrunkWidth == width && shrunkHeight == height) return out;
    return out.affine({double(width) / out.width(), 0, 0, double(height) / out.height()},
                      VImage::option()
                          ->set("interpolate", vips::VInterpolate::new_from_name(enlargingInterpolator(kernel)))
                          ->set("idx", 0.5)
                          ->set("idy", 0.5)
                          ->set("odx", -0.5)
                          ->set("ody", -0.5)
                          ->set("oarea", std::vector<int>{0, 0, width, height})
                          ->set("extend", VIPS_EXTEND_COPY));
}
}  // namespace

VImage resizeExact(const VImage& input, int width, int height, VipsKernel kernel) {
    if (width < 1 || height < 1)
        fail(QString("cannot resize to %1 x %2: both sides must be at least 1 pixel").arg(width).arg(height));
    if (input.width() == width && input.height() == height) return input;
    VImage out;
    const bool alpha = hasAlpha(input);
    if (alpha) {
        // Premultiplied samples rounded to the output's levels before they are divided by alpha:
        // the colour under a faint alpha then holds what that alpha can show (a truncated float
        // division leaves flat colours a level low here and there, and the kernel's ringing under
        // a small alpha noise that deflates badly).
        const VImage premultiplied = scaledTo(input.premultiply(), width, height, kernel).rint().cast(input.format());
        out = premultiplied.unpremultiply().rint().cast(input.format());
    } else {
        out = scaledTo(input, width, height, kernel);
    }
    if (out.width() != width || out.height() != height) {
        // Rounding of the scale factors; a pixel at most.
        out = out.embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY));
    }
    // Where the alpha rounds to 0 the kernel leaves colour that no one sees, and that deflates badly:
    // fully transparent pixels carry none.
    if (alpha) out = out.extract_band(out.bands() - 1).ifthenelse(out, std::vector<double>{0.0});
    return out;
}

VImage shrinkToFit(const VImage& input, int boxWidth, int boxHeight) {
    const double scale = std::min({1.0, double(boxWidth) / input.width(), double(boxHeight) / input.height()});
    const int w = std::max(1, int(input.width() * scale + 0.5));
    const int h = std::max(1, int(input.height() * scale + 0.5));
    return resizeExact(input, std::min(w, boxWidth), std::min(h, boxHeight));
}

QString formatForExtension(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return "JPEG";
    if (ext == "png" || ext == "apng") return "PNG";  // a still: compress and resize keep an APNG animated
    if (ext == "webp") return "WEBP";
    if (ext == "gif") return "GIF";
    if (ext == "tif" || ext == "tiff") return "TIFF";
    if (ext == "bmp") return "BMP";
    if (ext == "heic" || ext == "heif") return "HEIF";
    if (ext == "ico") return "ICO";
    if (ext == "icns") return "ICNS";
    return {};
}

void requireOutput(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() <= 0) {
        QFile::remove(path);
        vips_error_clear();
        throw WriteError(path, QString("%1: nothing was written to \"%2\"").arg(what, path));
    }
}

namespace {
// Whether a palette record shows exactly the pixels (8-bit RGB or RGBA in memory): colour and
// alpha, the colour of fully transparent pixels aside.
bool showsExactly(const PalettePng& png, const VImage& pixels) {
    const int bands = pixels.bands();
    if (png.width != png_uint_32(pixels.width()) || png.height != png_uint_32(pixels.height()) || bands < 3) return false;
    const auto* data = static_cast<const unsigned char*>(pixels.data());
    for (size_t i = 0; i < png.indices.size(); ++i) {
        const png_byte index = png.indices[i];
        const unsigned char* p = data + i * size_t(bands);
        const unsigned char alpha = bands == 4 ? p[3] : 255;
        if (alpha != (index < png.alpha.size() ? png.alpha[index] : 255)) return false;
        const png_color& c = png.palette[index];
        if (alpha != 0 && (p[0] != c.red || p[1] != c.green || p[2] != c.blue)) return false;
    }
    return true;
}

// The palette and indices a file holds, when they show the picture to be written as it stands: a
// palette PNG's own (one picture, not turned, no colour profile), or a GIF's first picture.
bool ownPalette(const Image& image, const VImage& pixels, PalettePng& png) {
    if (image.rotated || frameCount(pixels) != 1) return false;
    if (image.format == "PNG")
        return layout(image.pixels) == "P" && frameCount(image.pixels) == 1 && readPalettePng(image.path, png) &&
               png.width == png_uint_32(pixels.width()) && png.height == png_uint_32(pixels.height());
    // libvips composes a GIF's pictures on its screen: what giflib reads is checked against that.
    return image.format == "GIF" && readGifPalette(image.path, QSize(pixels.width(), pixels.height()), png) &&
           showsExactly(png, toRGBA(pixels).copy_memory());
}
}  // namespace

bool savePaletteAsItStands(const Image& image, const VImage& pixels, const QString& path) {
    PalettePng png;
    if (!ownPalette(image, pixels, png)) return false;
    writePalettePng(path, png, PNG_LEVEL);
    requireOutput(path, "cannot write PNG");
    return true;
}

namespace {
// A pixel's alpha of one of three kinds that a palette keeps apart: what is fully transparent or
// fully opaque stays so, whatever a quantiser averages into an entry at an edge.
enum Opacity { CLEAR, PARTIAL, SOLID, OPACITIES };
Opacity opacityOf(unsigned alpha) { return alpha == 0 ? CLEAR : alpha == 255 ? SOLID : PARTIAL; }

constexpr size_t PALETTE_ENTRIES = 256;

quint32 packed(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }
unsigned alphaOf(quint32 colour) { return colour >> 24; }

// The palette record of colours (RGBA, packed) that png.indices point into: the entries with
// transparency first (so that tRNS holds only those), each kind in its order, every fully
// transparent colour one entry of colour 0, unused colours left out, at the least depth that holds
// the entries.
void settlePalette(const std::vector<quint32>& colours, PalettePng& png) {
    std::vector<bool> used(colours.size());
    for (const png_byte index : png.indices) used[index] = true;
    std::vector<png_byte> placed(colours.size());
    int clearEntry = -1;
    png.palette.clear();
    png.alpha.clear();
    for (const bool transparent : {true, false})
        for (size_t k = 0; k < colours.size(); ++k) {
            const unsigned alpha = alphaOf(colours[k]);
            if (!used[k] || (alpha < 255) != transparent) continue;
            if (alpha == 0 && clearEntry >= 0) {
                placed[k] = png_byte(clearEntry);
                continue;
            }
            placed[k] = png_byte(png.palette.size());
            if (alpha == 0) clearEntry = placed[k];
            const quint32 c = alpha == 0 ? 0 : colours[k];
            png.palette.push_back({png_byte(c), png_byte(c >> 8), png_byte(c >> 16)});
            if (transparent) png.alpha.push_back(png_byte(alpha));
        }
    for (png_byte& index : png.indices) index = placed[index];
    png.bitDepth = paletteDepthFor(png.palette.size());
}

}  // namespace

bool exactPalette(const VImage& pixels, PalettePng& png) {
    const int bands = pixels.bands();
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    const auto* data = static_cast<const unsigned char*>(pixels.data());
    std::unordered_map<quint32, png_byte> indexOf;
    indexOf.reserve(2 * PALETTE_ENTRIES);
    std::vector<quint32> colours;
    png.indices.resize(count);
    quint32 last = 0;
    png_byte lastIndex = 0;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * size_t(bands);
        const unsigned alpha = bands == 4 ? p[3] : 255;
        const quint32 colour = alpha == 0 ? 0 : packed(p[0], p[1], p[2], alpha);
        if (i == 0 || colour != last) {  // runs of one colour are common
            const auto [entry, fresh] = indexOf.try_emplace(colour, png_byte(colours.size()));
            if (fresh) {
                if (colours.size() == PALETTE_ENTRIES) return false;
                colours.push_back(colour);
            }
            last = colour;
            lastIndex = entry->second;
        }
        png.indices[i] = lastIndex;
    }
    png.width = png_uint_32(pixels.width());
    png.height = png_uint_32(pixels.height());
    settlePalette(colours, png);
    return true;
}

namespace {

// At most colours entries from libimagequant as libvips' PNG writer asks for them (quality up to
// 100, no dithering: closer to the source and faster; speed 8, its effort 3 of 10, finds nearly the
// same palette as its default in half the time), and each pixel's entry.
void quantise(const VImage& rgba, int colours, std::vector<quint32>& palette, std::vector<png_byte>& indices) {
    const Quantiser quantiser(colours, 8);
    const Quantiser::Picture picture = quantiser.picture(static_cast<const unsigned char*>(rgba.data()), rgba.width(), rgba.height());
    const Quantiser::Palette result = quantiser.quantise(picture.get());
    Quantiser::remap(result.get(), picture.get(), 0, indices);
    const liq_palette* entries = liq_get_palette(result.get());
    palette.clear();
    for (unsigned k = 0; k < entries->count; ++k) {
        const liq_color& c = entries->entries[k];
        palette.push_back(packed(c.r, c.g, c.b, c.a));
    }
}

// An 8-bit RGB or RGBA picture in memory quantised into a palette record of at most 256 entries,
// where every fully transparent or fully opaque pixel stays so: a pixel whose entry is of another
// kind of alpha takes that entry's twin of its own kind (the nearest alpha of the kind), and when
// twins leave too many entries the quantiser is given room for them.
PalettePng quantisedPalette(const VImage& pixels) {
    const size_t count = size_t(pixels.width()) * size_t(pixels.height());
    const bool alpha = pixels.bands() == 4;
    // libimagequant reads RGBA, from memory it holds no copy of.
    const VImage rgba = alpha ? pixels : pixels.bandjoin_const({255}).copy_memory();
    const auto* data = static_cast<const unsigned char*>(rgba.data());
    PalettePng png;
    png.width = png_uint_32(pixels.width());
    png.height = png_uint_32(pixels.height());
    std::vector<quint32> palette;
    for (int colours = int(PALETTE_ENTRIES);;) {
        quantise(rgba, colours, palette, png.indices);
        if (!alpha) break;
        std::vector<std::array<int, OPACITIES>> twins(palette.size(), {-1, -1, -1});
        std::vector<quint32> entries = palette;
        for (size_t i = 0; i < count; ++i) {
            const Opacity kind = opacityOf(data[i * 4 + 3]);
            const quint32 entry = palette[png.indices[i]];
            if (opacityOf(alphaOf(entry)) == kind) continue;
            int& twin = twins[png.indices[i]][kind];
            if (twin < 0) {
                twin = int(entries.size());
                const unsigned a = kind == CLEAR ? 0 : kind == SOLID ? 255 : std::clamp(alphaOf(entry), 1u, 254u);
                entries.push_back((entry & 0xFFFFFFu) | a << 24);
            }
        }
        if (entries.size() <= PALETTE_ENTRIES) {
            for (size_t i = 0; i < count; ++i) {
                const int twin = twins[png.indices[i]][opacityOf(data[i * 4 + 3])];
                if (twin >= 0) png.indices[i] = png_byte(twin);
            }
            palette = std::move(entries);
            break;
        }
        colours -= int(entries.size() - PALETTE_ENTRIES);
    }
    settlePalette(palette, png);
    return png;
}

// A picture marked as a palette image as a palette PNG, deflated at level: exactly its own colours
// when there are at most 256 of them, else quantised into 256; at the least depth that holds the
// entries, whatever the depth of the palette it came from (a resampled palette picture has the
// colours of its edges too). The smallest file (smallest) of exact colours tries its rows both
// ways (ramps and textures of few colours deflate smaller filtered); quantised rows are left
// unfiltered, as a rule the smaller by far, and a second strongest deflate costs a tenth more time.
void savePalettePng(const VImage& marked, const QString& path, int level, bool smallest) {
    // In memory: counted, then written, from one decode.
    const VImage pixels = (hasAlpha(marked) ? toRGBA(marked) : toRGB(marked)).copy_memory();
    PalettePng png;
    const bool exact = exactPalette(pixels, png);
    if (!exact) png = quantisedPalette(pixels);
    if (!smallest || !exact) return writePalettePng(path, png, level);
    const QByteArray unfiltered = palettePngBytes(png, level, PaletteRows::Unfiltered);
    const QByteArray filtered = palettePngBytes(png, level, PaletteRows::Filtered);
    writeBytes(path, filtered.size() < unfiltered.size() ? filtered : unfiltered);
}
}  // namespace

namespace {
QString libraryWriter(const QString& format) { return QString("the image library's %1 writer").arg(format); }

// A libvips target that writes into a FileWriter, so that a write the system refuses keeps its
// reason (libvips puts its own into the shared error buffer). It reads and moves about in what it
// wrote as well: libtiff does. Its calls may come on libvips' write-behind thread, which takes the
// file over from the thread that saves and hands it back before the save returns.
class TargetFile {
public:
    explicit TargetFile(FileWriter& file) : file_(file), target_(vips_target_custom_new()) {
        g_signal_connect(target_, "write", G_CALLBACK(&TargetFile::write), &file_);
        g_signal_connect(target_, "read", G_CALLBACK(&TargetFile::read), &file_);
        g_signal_connect(target_, "seek", G_CALLBACK(&TargetFile::seek), &file_);
        g_signal_connect(target_, "end", G_CALLBACK(&TargetFile::end), &file_);
    }
    ~TargetFile() { g_object_unref(target_); }
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    vips::VTarget target() const { return vips::VTarget(VIPS_TARGET(target_), vips::NOSTEAL); }

private:
    static gint64 write(VipsTargetCustom*, const void* data, gint64 length, FileWriter* file) {
        const TakenOver taken(file);
        return file->write(static_cast<const char*>(data), length) ? length : -1;
    }
    static gint64 read(VipsTargetCustom*, void* buffer, gint64 length, FileWriter* file) {
        const TakenOver taken(file);
        const ssize_t n = ::read(file->descriptor(), buffer, size_t(length));
        if (n < 0) file->failed(errno);
        return n;
    }
    static gint64 seek(VipsTargetCustom*, gint64 offset, int whence, FileWriter* file) {
        const TakenOver taken(file);
        const off_t at = ::lseek(file->descriptor(), off_t(offset), whence);
        if (at < 0) file->failed(errno);
        return at;
    }
    static int end(VipsTargetCustom*, FileWriter*) { return 0; }

    FileWriter& file_;
    VipsTargetCustom* target_;
};

// Runs save, a libvips writer of format, on a target that writes path: a failure names the
// system's reason where a call on the file failed (a full device, a folder missing or closed),
// else says that the writer failed (an input that does not decode fails here too, lazily: the
// run it belongs to finds it).
void saveToFile(const QString& path, const QString& format, const std::function<void(const vips::VTarget&)>& save) {
    FileWriter file(path);
    bool saved = file.error() == 0;
    if (saved) {
        HAND_OVER(&file);  // to the thread libvips writes on
        try {
            save(TargetFile(file).target());
        } catch (const VError&) {
            vips_error_clear();
            saved = false;
        }
        TAKE_OVER(&file);  // libvips joined its writer before the save returned
    }
    if (!file.close() || !saved)
        throw WriteError(path, QString("cannot write \"%1\" as %2: %3").arg(path, format, writeFault(file.error(), libraryWriter(format))));
}
}  // namespace

void writeOrRemove(const QString& path, const QString& format, const std::function<void()>& write) {
    try {
        write();
    } catch (const VError&) {
        vips_error_clear();
        // Pixels that the library could not compute (the writes themselves say why they fail): an
        // input that does not decode fails here too, lazily, and the run it belongs to finds it.
        QFile::remove(path);
        throw WriteError(path, QString("cannot write \"%1\" as %2: %3").arg(path, format, writeFault(0, libraryWriter(format))));
    } catch (const ImageError&) {
        QFile::remove(path);
        throw;
    } catch (const ProgramEnding&) {
        QFile::remove(path);
        throw;
    }
    requireOutput(path, "cannot write " + format);
}

namespace {
// Refuses (WriteError naming path) a picture of width x height whose side passes what a file of
// format holds.
void checkSides(const QString& path, const QString& format, long long limit, long long width, long long height) {
    if (width <= limit && height <= limit) return;
    throw WriteError(path, QString("cannot write \"%1\" as %2: its sides are at most %3 pixels, the picture is %4 x %5")
                               .arg(path, format, QString::number(limit), QString::number(width), QString::number(height)));
}
}  // namespace

void checkWebpSize(const QString& path, long long width, long long height) {
    checkSides(path, "WebP", WEBP_MAX_DIMENSION, width, height);
}

void checkHeifSize(const QString& path, long long width, long long height) {
    checkSides(path, "HEIF", HEIF_MAX_SIDE, width, height);
}

QByteArray webpWithoutMetadata(const QByteArray& webp) {
    const WebPData data{reinterpret_cast<const uint8_t*>(webp.constData()), size_t(webp.size())};
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), WebPMuxDelete);
    if (!mux) return {};
    WebPData chunk;
    const bool exif = WebPMuxGetChunk(mux.get(), "EXIF", &chunk) == WEBP_MUX_OK;
    const bool xmp = WebPMuxGetChunk(mux.get(), "XMP ", &chunk) == WEBP_MUX_OK;
    if (!exif && !xmp) return webp;
    WebPMuxDeleteChunk(mux.get(), "EXIF");
    WebPMuxDeleteChunk(mux.get(), "XMP ");
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return {};
    const QByteArray bytes(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return bytes;
}

namespace {
QString webpCoderFault(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "libwebp is out of memory";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "the coded picture does not fit WebP's partitions";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "the file would be larger than a WebP file can be";
    default: return QString("libwebp's coder failed (its error %1)").arg(int(error));
    }
}

int writeWebpBytes(const uint8_t* data, size_t size, const WebPPicture* picture) {
    return static_cast<FileWriter*>(picture->custom_ptr)->write(reinterpret_cast<const char*>(data), qint64(size)) ? 1 : 0;
}

// One picture as WebP through libwebp, coded as libvips' writer codes it (its preset, quality,
// effort and alpha quality, so the same coded bytes) and with no metadata: libvips 8.14's writer
// copies the source's EXIF and XMP whatever strip says, and makes up an EXIF chunk for a picture
// that has none. libwebp's progress hook stops the coding once the end has begun, which libvips'
// kill flag does not reach: the picture's pixels are all there before the coding begins.
void saveWebp(const VImage& image, const QString& path, const SaveOptions& options) {
    if (options.quality > 100) fail(QString("no WebP quality is %1: 0 to 100").arg(options.quality));
    const bool alpha = hasAlpha(image) && !isCMYK(image);
    VImage pixels;
    // libvips' WebP and HEIF loaders decode a picture in one call that its kill flag does not reach.
    backgroundThreads::runUnstoppable([&] { pixels = (alpha ? toRGBA(image) : toRGB(image)).copy_memory(); });
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, float(options.quality >= 0 ? options.quality : 75)) ||
        !WebPPictureInit(&picture))
        fail("the WebP library is not the version this program was built with");
    config.method = options.webpEffort6 ? 6 : 4;
    config.alpha_quality = 100;
    picture.width = pixels.width();
    picture.height = pixels.height();
    const std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, WebPPictureFree);
    const auto* rows = static_cast<const uint8_t*>(pixels.data());
    if (!(alpha ? WebPPictureImportRGBA(&picture, rows, 4 * pixels.width()) : WebPPictureImportRGB(&picture, rows, 3 * pixels.width())))
        throw WriteError(path, QString("cannot write \"%1\" as WebP: libwebp is out of memory").arg(path));
    FileWriter file(path);
    picture.writer = writeWebpBytes;
    picture.custom_ptr = &file;
    picture.progress_hook = [](int, const WebPPicture*) { return ending() ? 0 : 1; };
    const bool coded = file.error() == 0 && WebPEncode(&config, &picture);
    if (picture.error_code == VP8_ENC_ERROR_USER_ABORT) stopIfEnding();  // the only reason it is stopped
    if (!file.close() || !coded)
        throw WriteError(path, QString("cannot write \"%1\" as WebP: %2")
                                   .arg(path, file.error() != 0 ? writeFault(file.error(), "libwebp's writer")
                                                                : webpCoderFault(picture.error_code)));
}
}  // namespace

void save(const VImage& input, const QString& formatName, const QString& path, const SaveOptions& options) {
    const QString format = formatName.toUpper();
    const bool cmyk = isCMYK(input);
    VImage image = input;
    const auto refuse = [&](const QString& message) {
        vips_error_clear();
        throw WriteError(path, message);
    };
    writeOrRemove(path, format, [&] {
        if (format == "JPEG" || format == "JPG") {
            auto o = VImage::option()->set("Q", options.quality >= 0 ? options.quality : 75);
            if (options.optimize) o->set("optimize_coding", true);
            // libjpeg's writer fails on a longer side, saying nothing of why.
            checkSides(path, "JPEG", JPEG_MAX_DIMENSION, image.width(), image.height());
            if (!cmyk && (hasAlpha(image) || layout(image) == "P")) image = toRGB(image);  // onto white
            if (cmyk) {
                image = onlyProfileKept(image);
                o->set("strip", false);
            } else {
                o->set("strip", true);
            }
            saveToFile(path, format, [&](const vips::VTarget& target) { image.jpegsave_target(target, o); });
        } else if (format == "PNG") {
            if (cmyk) refuse(QString("cannot write mode CMYK as PNG to \"%1\"").arg(path));
            // The strongest deflate costs about five times the time for 3 % less: only for the save
            // that asks for the smallest file.
            const int level = options.optimize ? 9 : PNG_LEVEL;
            if (image.get_typeof(PALETTE_FIELD)) return savePalettePng(image, path, level, options.optimize);
            saveToFile(path, format, [&](const vips::VTarget& target) {
                image.pngsave_target(target, VImage::option()
                                                 ->set("strip", true)
                                                 ->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)
                                                 ->set("compression", level));
            });
        } else if (format == "WEBP") {
            // libvips' writer turns delays of 10 ms or less into 100 ms.
            if (frameCount(image) > 1)
                fail(QString("cannot write the frames of an animation to \"%1\" here: saveFrames writes them").arg(path));
            checkWebpSize(path, image.width(), image.height());
            saveWebp(image, path, options);
        } else if (format == "HEIF") {
            checkHeifSize(path, image.width(), image.height() / frameCount(image));
            if (cmyk) image = toRGB(image);
            auto o = VImage::option()->set("strip", true)->set("compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC);
            if (options.quality >= 0) o->set("Q", options.quality);
            // x265 codes each picture in one call, once libvips has every pixel of it.
            backgroundThreads::runUnstoppable([&] {
                saveToFile(path, format, [&](const vips::VTarget& target) { withoutPaletteMark(image).heifsave_target(target, o); });
            });
        } else if (format == "GIF") {
            fail(QString("cannot write \"%1\" here: saveFrames writes GIF").arg(path));
        } else if (format == "TIFF") {
            if (cmyk) image = onlyProfileKept(image);
            saveToFile(path, format, [&](const vips::VTarget& target) {
                withoutPaletteMark(image).tiffsave_target(target, VImage::option()->set("strip", !cmyk));
            });
        } else if (format == "BMP") {
            QBuffer bmp;
            bmp.open(QIODevice::WriteOnly);
            if (!toQImage(image).save(&bmp, "BMP")) refuse(QString("cannot encode \"%1\" as BMP").arg(path));
            writeBytes(path, bmp.data());
        } else {
            refuse(QString("no writer for the format \"%1\" of \"%2\"").arg(formatName, path));
        }
    });
}

QByteArray dropPngChunks(const QByteArray& png, const char type[4]) {
    if (png.size() < 8) return png;
    QByteArray out = png.left(8);
    qsizetype pos = 8;
    while (pos + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.constData() + pos);
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        const qsizetype total = 12 + qsizetype(length);
        if (pos + total > png.size()) break;
        if (std::memcmp(p + 4, type, 4) != 0) out += png.mid(pos, total);
        pos += total;
    }
    return out;
}

QByteArray encode(const VImage& image, const QString& format, const SaveOptions& options) {
    void* buffer = nullptr;
    size_t size = 0;
    try {
        auto o = VImage::option()->set("strip", true);
        if (format != "JPEG")
            o->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL)->set("compression", options.optimize ? 9 : PNG_LEVEL);
        withoutPaletteMark(image).write_to_buffer(format == "JPEG" ? ".jpg" : ".png", &buffer, &size, o);
    } catch (const VError&) {
        fail(QString("cannot encode a %1 x %2 image as %3").arg(image.width()).arg(image.height()).arg(format));
    }
    QByteArray bytes(static_cast<const char*>(buffer), qsizetype(size));
    g_free(buffer);
    return bytes;
}

QByteArray pngBytes(const VImage& image) { return dropPngChunks(encode(image, "PNG"), "pHYs"); }

void writeBytes(const QString& path, const QByteArray& bytes) {
    const QString fault = writeAll(path, bytes);
    if (!fault.isEmpty()) throw WriteError(path, QString("cannot write \"%1\": %2").arg(path, fault));
}

}  // namespace vimage
