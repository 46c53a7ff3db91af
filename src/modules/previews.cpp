#include "modules/vimage.h"  // vips before Qt

#include "modules/previews.h"

#include "modules/functions.h"

#include <QFile>

#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>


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

// The file reaches the decoder in chunks that are still in the processor's cache when it reads
// them; a whole 12-megapixel JPEG read first is out of the cache again by then, and that costs a
// fifth of the decode.
constexpr qint64 READ_CHUNK = 64 * 1024;

struct ChunkSource {
    jpeg_source_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    QFile* file;
    JOCTET* chunk;
};

boolean fillChunk(j_decompress_ptr decoder) {
    auto* source = reinterpret_cast<ChunkSource*>(decoder->src);
    const qint64 got = source->file->read(reinterpret_cast<char*>(source->chunk), READ_CHUNK);
    if (got <= 0) {
        // The data ends early: an end marker lets libjpeg finish, and its warning fails the decode.
        static const JOCTET END[2] = {0xFF, JPEG_EOI};
        source->manager.next_input_byte = END;
        source->manager.bytes_in_buffer = 2;
        WARNMS(decoder, JWRN_JPEG_EOF);
        return TRUE;
    }
    source->manager.next_input_byte = source->chunk;
    source->manager.bytes_in_buffer = size_t(got);
    return TRUE;
}

void skipBytes(j_decompress_ptr decoder, long count) {
    auto* source = reinterpret_cast<ChunkSource*>(decoder->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        fillChunk(decoder);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= size_t(count);
}

void nothing(j_decompress_ptr) {}

struct Errors {
    jpeg_error_mgr manager;  // first, as above
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stop(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<Errors*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

// A warning (data cut short, a bad marker) stops the decode: the file is damaged.
void stopOnWarning(j_common_ptr decoder, int level) {
    if (level < 0) stop(decoder);
}

// A JPEG decoded by libjpeg at a reduced scale. libjpeg reports errors by a long jump, so the
// functions that call it keep nothing on their frames that needs a destructor.
struct ScaledJpeg {
    jpeg_decompress_struct decoder{};
    Errors errors{};
    ChunkSource source{};
    QFile file;
    std::vector<JOCTET> chunk = std::vector<JOCTET>(READ_CHUNK);
    JOCTET* profile = nullptr;  // the ICC profile, malloc'ed by libjpeg
    unsigned int profileSize = 0;
    bool manyScans = false;  // progressive or multi-scan: all coefficients are kept while decoding
    unsigned char* pixels = nullptr;  // g_malloc'ed, until the image takes them
    size_t length = 0;

    explicit ScaledJpeg(const QString& path) : file(path) {
        decoder.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = stop;
        errors.manager.emit_message = stopOnWarning;
        jpeg_create_decompress(&decoder);
        source.manager.init_source = nothing;
        source.manager.fill_input_buffer = fillChunk;
        source.manager.skip_input_data = skipBytes;
        source.manager.resync_to_restart = jpeg_resync_to_restart;
        source.manager.term_source = nothing;
        source.file = &file;
        source.chunk = chunk.data();
        decoder.src = &source.manager;
    }
    ~ScaledJpeg() {
        jpeg_destroy_decompress(&decoder);
        free(profile);
        g_free(pixels);
    }
    QString error() const { return QString::fromLocal8Bit(errors.message); }
};

// The header, the EXIF block and the colour profile.
bool readHeader(ScaledJpeg& jpeg) {
    if (setjmp(jpeg.errors.jump)) return false;
    jpeg_save_markers(&jpeg.decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&jpeg.decoder, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&jpeg.decoder, TRUE);
    jpeg_read_icc_profile(&jpeg.decoder, &jpeg.profile, &jpeg.profileSize);
    jpeg.manyScans = jpeg_has_multiple_scans(&jpeg.decoder);
    return true;
}

// The pixels at scale eighths of the size (fast DCT, fast upsampling), RGB or grey.
bool decode(ScaledJpeg& jpeg, unsigned int eighths, bool grey) {
    if (setjmp(jpeg.errors.jump)) return false;
    jpeg.decoder.scale_num = eighths;
    jpeg.decoder.scale_denom = 8;
    jpeg.decoder.dct_method = JDCT_IFAST;
    jpeg.decoder.do_fancy_upsampling = FALSE;
    jpeg.decoder.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&jpeg.decoder);
    const size_t stride = size_t(jpeg.decoder.output_width) * size_t(jpeg.decoder.output_components);
    jpeg.length = stride * jpeg.decoder.output_height;
    jpeg.pixels = static_cast<unsigned char*>(g_try_malloc(jpeg.length));
    if (!jpeg.pixels) ERREXIT(&jpeg.decoder, JERR_OUT_OF_MEMORY);
    // Rows in libjpeg's own batches (rec_outbuf_height, at most 4): one at a time measured slower.
    JSAMPROW rows[16];
    while (jpeg.decoder.output_scanline < jpeg.decoder.output_height) {
        const JDIMENSION left = jpeg.decoder.output_height - jpeg.decoder.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>({left, JDIMENSION(jpeg.decoder.rec_outbuf_height), 16});
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = jpeg.pixels + stride * (jpeg.decoder.output_scanline + i);
        jpeg_read_scanlines(&jpeg.decoder, rows, count);
    }
    jpeg_finish_decompress(&jpeg.decoder);
    return true;
}

// The orientation from the EXIF block (1 when there is none).
int orientationOf(const jpeg_decompress_struct& decoder) {
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 || memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
        if (!exif) return 1;
        int orientation = 1;
        if (ExifEntry* entry = exif_data_get_entry(exif, EXIF_TAG_ORIENTATION);
            entry && entry->format == EXIF_FORMAT_SHORT && entry->components == 1)
            orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        exif_data_unref(exif);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// The size the library's thumbnail gives an image fitted into the box: one factor for both sides,
// never an enlargement, each side rounded on its own.
QSize thumbnailSize(const QSize& image, const QSize& box) {
    const double shrink = std::max({1.0, double(image.width()) / box.width(), double(image.height()) / box.height()});
    return {std::max(1, int(std::lround(image.width() / shrink))), std::max(1, int(std::lround(image.height() / shrink)))};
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
    ScaledJpeg jpeg(path);
    if (!jpeg.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return libraryPreview(path, box);  // which says why
    if (jpeg.file.peek(3) != QByteArray("\xFF\xD8\xFF", 3)) return libraryPreview(path, box);
    if (!readHeader(jpeg))
        throw ImageError(QString("cannot read the JPEG header of \"%1\": %2").arg(path, jpeg.error()));
    const J_COLOR_SPACE colourspace = jpeg.decoder.jpeg_color_space;
    if (colourspace == JCS_CMYK || colourspace == JCS_YCCK) return libraryPreview(path, box);

    const int width = int(jpeg.decoder.image_width), height = int(jpeg.decoder.image_height);
    const int orientation = orientationOf(jpeg.decoder);
    const bool turned = orientation >= 5 && orientation <= 8;  // the file stores the picture on its side
    const QSize target = adjustSize(turned ? QSizeF(height, width) : QSizeF(width, height), QSizeF(box));
    if (target.width() < 1 || target.height() < 1) throw ImageError("the preview size is empty");
    const QSize stored = turned ? target.transposed() : target;
    const unsigned int eighths = eighthsFor(width, height, stored);
    checkDecodedPixels(path, scaledSide(width, eighths), scaledSide(height, eighths));
    // Scaling saves nothing on the coefficients a progressive JPEG keeps: as much as its pixels.
    if (jpeg.manyScans) checkDecodedPixels(path, width, height);
    const bool grey = colourspace == JCS_GRAYSCALE;
    if (!decode(jpeg, eighths, grey))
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
