#include "modules/vimage.h"  // vips before Qt

#include "modules/previews.h"

#include "modules/functions.h"

#include <QFile>

#include <turbojpeg.h>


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

VImage libraryPreview(const QString& path, const Header& header, const QSize& target) {
    const long long shrink = header.format == "JPEG" ? JPEG_LOAD_SHRINK : 1;
    checkDecodedPixels(path, (header.size.width() + shrink - 1) / shrink, (header.size.height() + shrink - 1) / shrink);
    try {
        if (header.format == "ICO" || header.format == "ICNS" || header.format == "BMP")
            return open(path).pixels.thumbnail_image(target.width(), thumbnailOptions(target, false));
        if (header.cmyk && !header.profile)  // libvips would guess a profile; every other operation uses the formula
            return toRGB(open(path).pixels).thumbnail_image(target.width(), thumbnailOptions(target, false));
        return VImage::thumbnail(QFile::encodeName(path).constData(), target.width(),
                                 thumbnailOptions(target, header.profile)->set("fail_on", VIPS_FAIL_ON_TRUNCATED));
    } catch (const VError& error) {
        throw ImageError(QString("cannot make a preview of \"%1\": %2").arg(path, libraryReason(error)));
    }
}

VImage preview(const QString& path, const Header& header, const QSize& target) {
    if (header.format != "JPEG" || header.cmyk) return libraryPreview(path, header, target);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ImageError(QString("cannot read \"%1\": %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned long size = static_cast<unsigned long>(bytes.size());

    Decompressor tj;
    if (!tj.handle) throw ImageError("cannot start the JPEG decoder");
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.handle, data, size, &width, &height, &subsampling, &colourspace) != 0)
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, tj.error()));
    if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return libraryPreview(path, header, target);

    // Orientation and colour profile: the library reads them from the markers, nothing decoded.
    VImage markers;
    try {
        markers = VImage::new_from_buffer(data, size, "", VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    } catch (const VError& error) {
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, libraryReason(error)));
    }
    const int orientation = markers.get_typeof(VIPS_META_ORIENTATION) ? markers.get_int(VIPS_META_ORIENTATION) : 1;
    const bool turned = orientation >= 5 && orientation <= 8;  // the file stores the picture on its side
    const QSize stored = turned ? target.transposed() : target;

    const tjscalingfactor scale = scaleFor(width, height, stored);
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
        if (header.profile && markers.get_typeof(VIPS_META_ICC_NAME)) {
            size_t profileSize = 0;
            const void* profile = markers.get_blob(VIPS_META_ICC_NAME, &profileSize);
            vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, profile, profileSize);
        }
        return image.thumbnail_image(target.width(), thumbnailOptions(target, header.profile));
    } catch (const VError& error) {
        throw ImageError(QString("cannot make a preview of \"%1\": %2").arg(path, libraryReason(error)));
    }
}

}  // namespace vimage
