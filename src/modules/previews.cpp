#include "modules/vimage.h"  // vips before Qt

#include "modules/previews.h"

#include "modules/functions.h"

#include <QFile>

#include <turbojpeg.h>

#include <vector>


using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// libvips shrinks a JPEG by up to eight on load; what it decodes is that much smaller.
constexpr long long JPEG_LOAD_SHRINK = 8;

void checkDecodedPixels(const QString& path, long long width, long long height) {
    if (width * height > IMAGE_PIXEL_LIMIT)
        throw ImageError(QString("refused \"%1\": a preview would decode %2 x %3 pixels, more than the limit of %4")
                             .arg(path)
                             .arg(width)
                             .arg(height)
                             .arg(IMAGE_PIXEL_LIMIT));
}

vips::VOption* thumbnailOptions(const QSize& target, bool profile) {
    auto* o = VImage::option()->set("height", target.height())->set("size", VIPS_SIZE_DOWN);
    if (profile) o->set("export_profile", "srgb");  // the numbers, not the profile, survive
    return o;
}

struct Decompressor {
    tjhandle handle = tjInitDecompress();
    ~Decompressor() {
        if (handle) tjDestroy(handle);
    }
    QString error() const { return QString::fromLocal8Bit(tjGetErrorStr2(handle)); }
};

// The reduction of libjpeg-turbo that leaves the image smallest while at least width x height.
tjscalingfactor scaleFor(int width, int height, const QSize& atLeast) {
    tjscalingfactor best{1, 1};
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num > f.denom) continue;  // enlargements
        if (TJSCALED(width, f) < atLeast.width() || TJSCALED(height, f) < atLeast.height()) continue;
        if (qint64(TJSCALED(width, f)) * TJSCALED(height, f) < qint64(TJSCALED(width, best)) * TJSCALED(height, best))
            best = f;
    }
    return best;
}
}  // namespace

Preview libraryPreview(const QString& path, const QSize& box) {
    const Header header = vimage::header(path);  // fails for what the library does not read
    const QSize target = adjustSize(QSizeF(header.size), QSizeF(box));
    if (target.width() < 1 || target.height() < 1) throw ImageError("the preview size is empty");
    const long long shrink = header.format == "JPEG" ? JPEG_LOAD_SHRINK : 1;
    checkDecodedPixels(path, (header.size.width() + shrink - 1) / shrink, (header.size.height() + shrink - 1) / shrink);
    const QString format = header.format == "JPEG" || header.format == "PNG" ? header.format : "PNG";
    try {
        if (header.format == "ICO" || header.format == "ICNS" || header.format == "BMP")
            return {open(path).pixels.thumbnail_image(target.width(), thumbnailOptions(target, false)), format};
        if (header.cmyk && !header.profile)  // libvips would guess a profile; every other operation uses the formula
            return {toRGB(open(path).pixels).thumbnail_image(target.width(), thumbnailOptions(target, false)), format};
        return {VImage::thumbnail(QFile::encodeName(path).constData(), target.width(),
                                  thumbnailOptions(target, header.profile)->set("fail_on", VIPS_FAIL_ON_TRUNCATED)),
                format};
    } catch (const VError& error) {
        throw ImageError(QString("cannot make a preview of \"%1\": %2").arg(path, libraryReason(error)));
    }
}

Preview preview(const QString& path, const QSize& box) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return libraryPreview(path, box);  // which says why
    if (file.peek(3) != QByteArray("\xFF\xD8\xFF", 3)) return libraryPreview(path, box);
    // Read into a buffer the thread keeps: a fresh buffer or a mapping of the file costs a page
    // fault per page, a good part of what the scaled decode itself takes.
    thread_local std::vector<unsigned char> bytes;
    const qint64 fileSize = file.size();
    if (bytes.size() < size_t(fileSize)) bytes.resize(size_t(fileSize));
    if (file.read(reinterpret_cast<char*>(bytes.data()), fileSize) != fileSize)
        throw ImageError(QString("cannot read \"%1\": %2").arg(path, file.errorString()));
    const unsigned char* data = bytes.data();
    const unsigned long size = static_cast<unsigned long>(fileSize);

    Decompressor tj;
    if (!tj.handle) throw ImageError("cannot start the JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.handle, data, size, &width, &height, &subsampling, &colourspace) != 0)
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, tj.error()));
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return libraryPreview(path, box);

    // Orientation and colour profile: the library reads them from the markers, nothing decoded.
    VImage markers;
    try {
        markers = VImage::new_from_buffer(data, size, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    } catch (const VError& error) {
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, libraryReason(error)));
    }
    const int orientation = markers.get_typeof(VIPS_META_ORIENTATION) ? markers.get_int(VIPS_META_ORIENTATION) : 1;
    const bool turned = orientation >= 5 && orientation <= 8;  // the file stores the picture on its side
    const bool profile = markers.get_typeof(VIPS_META_ICC_NAME) != 0;
    const QSize target = adjustSize(turned ? QSizeF(height, width) : QSizeF(width, height), QSizeF(box));
    if (target.width() < 1 || target.height() < 1) throw ImageError("the preview size is empty");

    const tjscalingfactor scale = scaleFor(width, height, turned ? target.transposed() : target);
    const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
    checkDecodedPixels(path, w, h);
    const bool grey = colourspace == TJCS_GRAY;
    const int bands = grey ? 1 : 3;
    const size_t length = size_t(w) * size_t(h) * size_t(bands);
    auto* pixels = static_cast<unsigned char*>(g_try_malloc(length));
    if (!pixels) throw ImageError(QString("out of memory for the preview of \"%1\"").arg(path));
    // A warning (data cut short, a bad marker) stops the decode: the file is damaged.
    if (tjDecompress2(tj.handle, data, size, pixels, w, 0, h, grey ? TJPF_GRAY : TJPF_RGB,
                      TJFLAG_FASTDCT | TJFLAG_FASTUPSAMPLE | TJFLAG_STOPONWARNING) != 0) {
        g_free(pixels);
        throw ImageError(QString("cannot decode \"%1\": %2").arg(path, tj.error()));
    }

    try {
        VImage image = VImage::new_from_memory_steal(pixels, length, w, h, bands, VIPS_FORMAT_UCHAR)
                           .copy(VImage::option()->set("interpretation",
                                                       grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
        if (orientation != 1) image.set(VIPS_META_ORIENTATION, orientation);
        if (profile) {
            size_t profileSize = 0;
            const void* bytesOfProfile = markers.get_blob(VIPS_META_ICC_NAME, &profileSize);
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, bytesOfProfile, profileSize);
        }
        return {image.thumbnail_image(target.width(), thumbnailOptions(target, profile)), "JPEG"};
    } catch (const VError& error) {
        throw ImageError(QString("cannot make a preview of \"%1\": %2").arg(path, libraryReason(error)));
    }
}

QByteArray encodePreview(const Preview& preview) {
    if (preview.format != "JPEG") return encode(preview.image, preview.format);
    VImage image = preview.image;
    if (image.bands() != 1 || image.format() != VIPS_FORMAT_UCHAR) image = toRGB(image);
    const bool grey = image.bands() == 1;
    struct Region {
        VipsRegion* region;
        ~Region() { g_object_unref(region); }
    } pixels{vips_region_new(image.get_image())};
    VipsRect all{0, 0, image.width(), image.height()};
    if (vips_region_prepare(pixels.region, &all) != 0)
        throw ImageError("cannot compute the preview: " + libraryReason(VError()));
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
        tjCompress2(tj.handle, reinterpret_cast<unsigned char*>(VIPS_REGION_ADDR(pixels.region, 0, 0)), image.width(),
                    int(VIPS_REGION_LSKIP(pixels.region)), image.height(), grey ? TJPF_GRAY : TJPF_RGB, &tj.bytes,
                    &size, grey ? TJSAMP_GRAY : TJSAMP_420, 75, 0) != 0)
        throw ImageError("cannot encode the preview: " + QString::fromLocal8Bit(tjGetErrorStr2(tj.handle)));
    return QByteArray(reinterpret_cast<const char*>(tj.bytes), qsizetype(size));
}

}  // namespace vimage
