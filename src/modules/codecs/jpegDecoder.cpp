// JPEG files decoded at a reduced scale through libjpeg-turbo, under the rule for damaged data (jpegDecoder.h).
#include "modules/codecs/jpegDecoder.h"

#include "modules/codecs/exifBlocks.h"
#include "modules/codecs/imageErrors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <jerror.h>

namespace vimage {

namespace {
// The file reaches the decoder in chunks that are still in the processor's cache when it reads
// them; a whole 12-megapixel JPEG read first is out of the cache again by then, and that costs a
// fifth of the decode.
constexpr qint64 READ_CHUNK = 64 * 1024;

boolean fillChunk(j_decompress_ptr decoder) {
    auto* source = reinterpret_cast<JpegChunkSource*>(decoder->src);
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
    auto* source = reinterpret_cast<JpegChunkSource*>(decoder->src);
    while (count > long(source->manager.bytes_in_buffer)) {
        count -= long(source->manager.bytes_in_buffer);
        fillChunk(decoder);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= size_t(count);
}

void nothing(j_decompress_ptr) {}

[[noreturn]] void stop(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<JpegErrors*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

bool warnsOfDamage(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:         // "premature end of data segment"
        case JWRN_JPEG_EOF:           // "Premature end of JPEG file"
        case JWRN_MUST_RESYNC:        // "found marker 0x%02x instead of RST%d": a restart interval lost
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION:  // a scan refines coefficients that no scan gave
            return true;
        default:
            return false;
    }
}

void stopOnDamage(j_common_ptr decoder, int level) {
    if (level < 0 && warnsOfDamage(decoder->err->msg_code)) stop(decoder);
}
}  // namespace

ScaledJpeg::ScaledJpeg(const QString& path) : file(path), chunk(READ_CHUNK) {
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stop;
    errors.manager.emit_message = stopOnDamage;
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

ScaledJpeg::~ScaledJpeg() {
    jpeg_destroy_decompress(&decoder);
    free(profile);
    g_free(pixels);
}

bool ScaledJpeg::open() {
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && file.peek(3) == QByteArray("\xFF\xD8\xFF", 3);
}

QString ScaledJpeg::error() const { return QString::fromLocal8Bit(errors.message); }

bool readJpegHeader(ScaledJpeg& jpeg) {
    if (setjmp(jpeg.errors.jump)) return false;
    jpeg_save_markers(&jpeg.decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&jpeg.decoder, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&jpeg.decoder, TRUE);
    jpeg_read_icc_profile(&jpeg.decoder, &jpeg.profile, &jpeg.profileSize);
    jpeg.manyScans = jpeg_has_multiple_scans(&jpeg.decoder);
    return true;
}

bool decodeJpeg(ScaledJpeg& jpeg, unsigned int eighths, J_COLOR_SPACE output) {
    if (setjmp(jpeg.errors.jump)) return false;
    jpeg.decoder.scale_num = eighths;
    jpeg.decoder.scale_denom = 8;
    jpeg.decoder.dct_method = JDCT_IFAST;
    jpeg.decoder.do_fancy_upsampling = FALSE;
    jpeg.decoder.out_color_space = output;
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
    // What follows the last row (padding, a missing end marker) is left unread, as libvips leaves it.
    return true;
}

namespace {
// What one copy holds, freed by its destructor: libjpeg's long jumps leave no other frame to clean.
struct JpegCopy {
    jpeg_decompress_struct source{};
    jpeg_compress_struct copy{};
    JpegErrors errors{};
    JOCTET* profile = nullptr;  // malloc'ed by libjpeg
    unsigned int profileSize = 0;
    unsigned char* bytes = nullptr;  // malloc'ed by libjpeg's memory destination
    unsigned long size = 0;

    JpegCopy() {
        source.err = copy.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = stop;
        errors.manager.emit_message = stopOnDamage;
        jpeg_create_decompress(&source);
        jpeg_create_compress(&copy);
    }
    ~JpegCopy() {
        jpeg_destroy_compress(&copy);
        jpeg_destroy_decompress(&source);
        free(profile);
        free(bytes);
    }
    JpegCopy(const JpegCopy&) = delete;
    JpegCopy& operator=(const JpegCopy&) = delete;
};

int orientationMarked(const jpeg_decompress_struct& source) {
    for (jpeg_saved_marker_ptr marker = source.marker_list; marker; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= unsigned(EXIF_MARKER_HEADER.size()) &&
            std::memcmp(marker->data, EXIF_MARKER_HEADER.constData(), size_t(EXIF_MARKER_HEADER.size())) == 0)
            return exifOrientation(marker->data, marker->data_length);
    return 1;
}

bool copyWithoutMetadata(JpegCopy& c, const unsigned char* data, unsigned long length, const QByteArray& orientation) {
    if (setjmp(c.errors.jump)) return false;
    jpeg_mem_src(&c.source, data, length);
    jpeg_save_markers(&c.source, JPEG_APP0 + 2, 0xFFFF);  // the colour profile
    jpeg_read_header(&c.source, TRUE);
    jpeg_read_icc_profile(&c.source, &c.profile, &c.profileSize);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&c.source);
    jpeg_copy_critical_parameters(&c.source, &c.copy);
    c.copy.write_JFIF_header = c.source.saw_JFIF_marker;
    c.copy.write_Adobe_marker = c.source.saw_Adobe_marker;  // whether CMYK numbers are inverted
    c.copy.arith_code = c.source.arith_code;
    c.copy.optimize_coding = TRUE;
    if (c.source.progressive_mode) jpeg_simple_progression(&c.copy);
    jpeg_mem_dest(&c.copy, &c.bytes, &c.size);
    jpeg_write_coefficients(&c.copy, coefficients);
    if (!orientation.isEmpty())
        jpeg_write_marker(&c.copy, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(orientation.constData()),
                          unsigned(orientation.size()));
    if (c.profile) jpeg_write_icc_profile(&c.copy, c.profile, c.profileSize);
    jpeg_finish_compress(&c.copy);
    jpeg_finish_decompress(&c.source);
    return true;
}

// Whether a marker is a JFIF or Adobe marker or a piece of the colour profile, the markers that
// make up how the picture looks.
bool showsThePicture(const jpeg_marker_struct& marker) {
    const auto startsWith = [&](const char* text, size_t length) {
        return marker.data_length >= length && std::memcmp(marker.data, text, length) == 0;
    };
    return (marker.marker == JPEG_APP0 && startsWith("JFIF\0", 5)) || (marker.marker == JPEG_APP0 + 2 && startsWith("ICC_PROFILE\0", 12)) ||
           (marker.marker == JPEG_APP0 + 14 && startsWith("Adobe", 5));
}

// What the JPEG's markers hold: whether any is metadata, and the orientation its EXIF block marks
// (1 when none). False when the bytes do not read.
bool readMarkers(const unsigned char* data, unsigned long length, bool& metadata, int& orientation) {
    JpegCopy c;
    if (setjmp(c.errors.jump)) return false;
    jpeg_mem_src(&c.source, data, length);
    for (int app = 0; app < 16; ++app) jpeg_save_markers(&c.source, JPEG_APP0 + app, 0xFFFF);
    jpeg_save_markers(&c.source, JPEG_COM, 0xFFFF);
    jpeg_read_header(&c.source, TRUE);
    for (jpeg_saved_marker_ptr marker = c.source.marker_list; marker; marker = marker->next)
        metadata = metadata || !showsThePicture(*marker);
    orientation = orientationMarked(c.source);
    return true;
}
}  // namespace

QByteArray jpegWithoutMetadata(const QByteArray& jpeg) {
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const auto length = static_cast<unsigned long>(jpeg.size());
    bool metadata = false;
    int orientation = 1;
    if (!readMarkers(data, length, metadata, orientation)) return {};
    if (!metadata) return jpeg;
    const QByteArray exif = orientationOnlyExif(orientation);
    JpegCopy c;
    if (!copyWithoutMetadata(c, data, length, exif.isEmpty() ? exif : EXIF_MARKER_HEADER + exif)) return {};
    return QByteArray(reinterpret_cast<const char*>(c.bytes), qsizetype(c.size));
}

}  // namespace vimage
