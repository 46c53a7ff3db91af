// Small pictures of image files within a box (previews.h).
#include "modules/imaging/imageParts.h"  // vips before Qt

#include "modules/imaging/previews.h"

#include "modules/functions.h"
#include "modules/codecs/exifBlocks.h"
#include "modules/codecs/jpegDecoder.h"
#include "modules/codecs/pngFile.h"
#include "modules/imaging/previewFit.h"

#include <QFile>

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>


using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// libvips shrinks a JPEG by up to eight on load; what it decodes is that much smaller.
constexpr long long JPEG_LOAD_SHRINK = 8;

vips::VOption* thumbnailOptions(const QSize& target, bool profile) {
    auto* o = VImage::option()->set("height", target.height())->set("size", VIPS_SIZE_DOWN);
    if (profile) o->set("export_profile", "srgb");  // the numbers, not the profile, survive
    return o;
}

// The orientation from the EXIF block (1 when there is none).
int orientationOf(const jpeg_decompress_struct& decoder) {
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && memcmp(marker->data, "Exif\0\0", 6) == 0)
            return exifOrientation(marker->data, marker->data_length);
    return 1;
}

// The size the library's thumbnail gives an image fitted into the box: one factor for both sides,
// never an enlargement, each side rounded on its own.
QSize thumbnailSize(const QSize& image, const QSize& box) {
    const double shrink = std::max({1.0, double(image.width()) / box.width(), double(image.height()) / box.height()});
    return {std::max(1, int(std::lround(image.width() / shrink))), std::max(1, int(std::lround(image.height() / shrink)))};
}

// The size of the preview of a picture of the given size (previewFit).
QSize previewSize(const QSize& image, const QSize& box) {
    long long width = 0, height = 0;
    previewFit(image.width(), image.height(), box.width(), box.height(), &width, &height);
    return QSize(int(width), int(height));
}

// A side after libjpeg's reduction to eighths of the size (it rounds up).
long long scaledSide(int side, unsigned int eighths) { return (static_cast<long long>(side) * eighths + 7) / 8; }

// The smallest of libjpeg's reductions (eighths) that keeps the image at least this large.
unsigned int eighthsFor(int width, int height, const QSize& atLeast) {
    for (unsigned int eighths = 1; eighths < 8; ++eighths)
        if (scaledSide(width, eighths) >= atLeast.width() && scaledSide(height, eighths) >= atLeast.height())
            return eighths;
    return 8;
}
}  // namespace

Preview libraryPreview(const QString& path, const QSize& box) {
    // Drawn at the preview's size, its size read in the same run of the drawer.
    if (detectFormat(path) == "SVG") return {drawSvg(path, box), "PNG"};
    const Header header = vimage::header(path);  // fails for what the library does not read
    const QSize target = previewSize(header.size, box);
    const long long shrink = header.format == "JPEG" ? JPEG_LOAD_SHRINK : 1;
    checkPixelLimit(path, (header.size.width() + shrink - 1) / shrink, (header.size.height() + shrink - 1) / shrink);
    const QString format = header.format == "JPEG" || header.format == "PNG" ? header.format : "PNG";
    if (header.format == "JPEG") requireWholeJpegData(path);  // the library's decode passes it over
    try {
        if (header.format == "ICO" || header.format == "ICNS" || header.format == "BMP")
            return {openOrDraw(path).pixels.thumbnail_image(target.width(), thumbnailOptions(target, false)), format};
        if (header.cmyk && !header.profile)  // libvips would guess a profile; every other operation uses the formula
            return {toRGB(open(path).pixels).thumbnail_image(target.width(), thumbnailOptions(target, false)), format};
        const VImage shrunk = VImage::thumbnail(QFile::encodeName(path).constData(), target.width(),
                                                thumbnailOptions(target, header.profile)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
        decodeUpFront(shrunk, header.format);
        return {shrunk, format};
    } catch (const VError&) {
        vips_error_clear();  // whose error it holds cannot be told: createThumbnail checks the file
        throw ImageError(QString("cannot make a preview of \"%1\": the image library failed").arg(path));
    }
}

Preview preview(const QString& path, const QSize& box) {
    ScaledJpeg jpeg(path);
    if (!jpeg.open()) return libraryPreview(path, box);  // which says why, or reads what is no JPEG
    if (!readJpegHeader(jpeg))
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, jpeg.error()));
    const J_COLOR_SPACE colourspace = jpeg.decoder.jpeg_color_space;
    if (colourspace == JCS_CMYK || colourspace == JCS_YCCK) return libraryPreview(path, box);

    const int width = int(jpeg.decoder.image_width), height = int(jpeg.decoder.image_height);
    const int orientation = orientationOf(jpeg.decoder);
    const bool turned = orientation >= 5 && orientation <= 8;  // the file stores the picture on its side
    const QSize target = previewSize(turned ? QSize(height, width) : QSize(width, height), box);
    const QSize stored = turned ? target.transposed() : target;
    const unsigned int eighths = eighthsFor(width, height, stored);
    checkPixelLimit(path, scaledSide(width, eighths), scaledSide(height, eighths));
    // Scaling saves nothing on the coefficients a progressive JPEG keeps: as much as its pixels.
    if (jpeg.manyScans) checkPixelLimit(path, width, height);
    const bool grey = colourspace == JCS_GRAYSCALE;
    if (!decodeJpeg(jpeg, eighths, grey ? JCS_GRAYSCALE : JCS_RGB))
        throw ImageError(QString("cannot decode \"%1\": %2").arg(path, jpeg.error()));

    try {
        VImage image = VImage::new_from_memory_steal(jpeg.pixels, jpeg.length, int(jpeg.decoder.output_width),
                                                     int(jpeg.decoder.output_height), grey ? 1 : 3, VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation",
                                                       grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
        jpeg.pixels = nullptr;  // the image frees them
        // The library's thumbnail does these steps on a picture this small about a fifth slower.
        const QSize size = thumbnailSize(QSize(image.width(), image.height()), stored);
        image = resizeExact(image, size.width(), size.height());
        if (orientation != 1) {
            image.set(VIPS_META_ORIENTATION, orientation);
            image = image.autorot();
        }
        if (jpeg.profile) {
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, jpeg.profile, jpeg.profileSize);
            image = image.icc_transform("srgb", VImage::option()->set("embedded", true));
        }
        return {image, "JPEG"};
    } catch (const VError&) {
        vips_error_clear();  // whose error it holds cannot be told: createThumbnail checks the file
        throw ImageError(QString("cannot make a preview of \"%1\": the image library failed").arg(path));
    }
}

namespace {
// Every pixel of a small image, computed on the calling thread: the library's writers run a
// pipeline of worker threads, whose start and hand-overs cost more than encoding a preview.
struct ComputedPixels {
    VipsRegion* region;
    explicit ComputedPixels(const VImage& image) : region(vips_region_new(image.get_image())) {
        VipsRect all{0, 0, image.width(), image.height()};
        if (vips_region_prepare(region, &all) != 0) {
            g_object_unref(region);
            vips_error_clear();
            throw ImageError("cannot compute the preview: the image library failed");
        }
    }
    ~ComputedPixels() { g_object_unref(region); }
    ComputedPixels(const ComputedPixels&) = delete;
    ComputedPixels& operator=(const ComputedPixels&) = delete;
    const unsigned char* rows() const { return reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(region, 0, 0)); }
    qsizetype rowBytes() const { return qsizetype(VIPS_REGION_LSKIP(region)); }
};

// Whether a preview's samples are what a PNG of its channels holds as they stand: 8-bit sRGB or grey,
// with or without alpha.
bool plainEightBit(const VImage& image) {
    const VipsInterpretation kind = image.interpretation();
    return image.format() == VIPS_FORMAT_UCHAR &&
           ((kind == VIPS_INTERPRETATION_sRGB && (image.bands() == 3 || image.bands() == 4)) ||
            (kind == VIPS_INTERPRETATION_B_W && (image.bands() == 1 || image.bands() == 2)));
}
}  // namespace

QByteArray encodePreview(const Preview& preview) {
    if (preview.format != "JPEG") {
        if (!plainEightBit(preview.image)) return encode(preview.image, preview.format);
        const ComputedPixels pixels(preview.image);
        return pixelPngBytes(pixels.rows(), preview.image.width(), preview.image.height(), pixels.rowBytes(),
                             preview.image.bands(), PNG_LEVEL);
    }
    VImage image = preview.image;
    if (image.bands() != 1 || image.format() != VIPS_FORMAT_UCHAR) image = toRGB(image);
    const bool grey = image.bands() == 1;
    const ComputedPixels pixels(image);
    struct Compressor {
        tjhandle handle = tjInitCompress();
        unsigned char* bytes = nullptr;
        ~Compressor() {
            tjFree(bytes);
            if (handle) tjDestroy(handle);
        }
    } tj;
    unsigned long size = 0;
    if (!tj.handle ||
        tjCompress2(tj.handle, const_cast<unsigned char*>(pixels.rows()), image.width(), int(pixels.rowBytes()),
                    image.height(), grey ? TJPF_GRAY : TJPF_RGB, &tj.bytes,
                    &size, grey ? TJSAMP_GRAY : TJSAMP_420, 75, 0) != 0)
        throw ImageError("cannot encode the preview: " + QString::fromLocal8Bit(tjGetErrorStr2(tj.handle)));
    return QByteArray(reinterpret_cast<const char*>(tj.bytes), qsizetype(size));
}

}  // namespace vimage
