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
// Whether a marker segment makes up how the picture looks: a JFIF or Adobe marker or a piece of the
// colour profile. Every other application segment, and every comment, is metadata.
bool showsThePicture(int marker, const JOCTET* data, size_t length) {
    const auto startsWith = [&](const char* text, size_t size) { return length >= size && std::memcmp(data, text, size) == 0; };
    return (marker == JPEG_APP0 && startsWith("JFIF\0", 5)) || (marker == JPEG_APP0 + 2 && startsWith("ICC_PROFILE\0", 12)) ||
           (marker == JPEG_APP0 + 14 && startsWith("Adobe", 5));
}

bool isApplicationOrComment(int marker) { return (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM; }

// A JPEG's segments as a walk of its bytes in memory finds them: where each metadata segment lies
// (start and end, in order), where a JFIF marker right after the start marker ends (0 without one),
// where the file ends (after its end marker), and the orientation its first EXIF block marks.
struct JpegSegments {
    const JOCTET* data = nullptr;
    size_t size = 0;
    std::vector<std::pair<size_t, size_t>> metadata;
    size_t jfifEnd = 0;
    size_t end = 0;
    int orientation = 1;
    bool exifSeen = false;
};

// libjpeg's reader of an application or comment segment ahead of the first scan: notes where the
// segment lies and what it is, and passes over it.
boolean noteSegment(j_decompress_ptr decoder) {
    auto* segments = static_cast<JpegSegments*>(decoder->client_data);
    jpeg_source_mgr* source = decoder->src;
    if (source->bytes_in_buffer < 2) ERREXIT(decoder, JERR_BAD_LENGTH);
    const size_t at = size_t(source->next_input_byte - segments->data);  // after the marker's two bytes
    const size_t length = (size_t(source->next_input_byte[0]) << 8) | source->next_input_byte[1];
    if (length < 2 || length > source->bytes_in_buffer) ERREXIT(decoder, JERR_BAD_LENGTH);
    const int marker = decoder->unread_marker;
    const JOCTET* data = source->next_input_byte + 2;
    if (!showsThePicture(marker, data, length - 2)) {
        segments->metadata.emplace_back(at - 2, at + length);
        const size_t header = size_t(EXIF_MARKER_HEADER.size());
        if (marker == JPEG_APP0 + 1 && !segments->exifSeen && length - 2 >= header &&
            std::memcmp(data, EXIF_MARKER_HEADER.constData(), header) == 0) {
            segments->orientation = exifOrientation(data, length - 2);
            segments->exifSeen = true;
        }
    } else if (marker == JPEG_APP0 && at == 4) {
        segments->jfifEnd = at + length;
    }
    source->next_input_byte += length;
    source->bytes_in_buffer -= length;
    return TRUE;
}

// The segments after the first scan's header, which libjpeg reads only as it decodes, walked byte
// by byte: an application or comment segment between scans is metadata too, and the end marker ends
// the file (what follows it is no part of it). False where a segment runs past the end.
bool walkAfterFirstScan(JpegSegments& segments, size_t from) {
    const JOCTET* d = segments.data;
    const size_t size = segments.size;
    for (size_t at = from; at + 1 < size;) {
        const auto* marker = static_cast<const JOCTET*>(std::memchr(d + at, 0xFF, size - at));
        if (!marker) break;
        at = size_t(marker - d);
        if (at + 1 >= size) break;
        const int code = d[at + 1];
        // A coded 0xFF, a fill byte, a restart marker: no segment.
        if (code == 0x00 || code == 0xFF || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7)) {
            ++at;
            continue;
        }
        if (code == JPEG_EOI) {
            segments.end = at + 2;
            return true;
        }
        if (at + 4 > size) return false;
        const size_t length = (size_t(d[at + 2]) << 8) | d[at + 3];
        if (length < 2 || at + 2 + length > size) return false;
        if (isApplicationOrComment(code)) segments.metadata.emplace_back(at, at + 2 + length);
        at += 2 + length;
    }
    segments.end = size;  // no end marker: what there is
    return true;
}

// A reading of a JPEG's header, freed by its destructor: libjpeg's long jumps leave no other frame
// to clean.
struct JpegHeaderReading {
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};

    JpegHeaderReading() {
        decoder.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = stop;
        errors.manager.emit_message = stopOnDamage;
        jpeg_create_decompress(&decoder);
    }
    ~JpegHeaderReading() { jpeg_destroy_decompress(&decoder); }
    JpegHeaderReading(const JpegHeaderReading&) = delete;
    JpegHeaderReading& operator=(const JpegHeaderReading&) = delete;
};

// Every segment of the JPEG: those ahead of the first scan as libjpeg's marker reader meets them,
// the others by walkAfterFirstScan. False when libjpeg does not read the header.
bool readSegments(JpegHeaderReading& reading, JpegSegments& segments) {
    if (setjmp(reading.errors.jump)) return false;
    jpeg_mem_src(&reading.decoder, segments.data, static_cast<unsigned long>(segments.size));
    reading.decoder.client_data = &segments;
    for (int app = 0; app < 16; ++app) jpeg_set_marker_processor(&reading.decoder, JPEG_APP0 + app, noteSegment);
    jpeg_set_marker_processor(&reading.decoder, JPEG_COM, noteSegment);
    if (jpeg_read_header(&reading.decoder, TRUE) != JPEG_HEADER_OK) return false;
    return walkAfterFirstScan(segments, size_t(reading.decoder.src->next_input_byte - segments.data));
}
}  // namespace

QByteArray jpegWithoutMetadata(const QByteArray& jpeg) {
    JpegSegments segments;
    segments.data = reinterpret_cast<const JOCTET*>(jpeg.constData());
    segments.size = size_t(jpeg.size());
    {
        JpegHeaderReading reading;
        if (!readSegments(reading, segments)) return {};
    }
    if (segments.metadata.empty()) return jpeg;
    QByteArray orientation = orientationOnlyExif(segments.orientation);
    if (!orientation.isEmpty()) {
        const QByteArray block = EXIF_MARKER_HEADER + orientation;
        const qsizetype length = block.size() + 2;
        orientation = QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + block;
    }
    // The orientation's block goes after the JFIF marker, which comes first, or the start marker.
    const size_t orientationAt = segments.jfifEnd ? segments.jfifEnd : 2;
    QByteArray out;
    out.reserve(qsizetype(segments.end) + orientation.size());
    size_t at = 0;
    const auto copyUpTo = [&](size_t until) {
        if (!orientation.isEmpty() && at <= orientationAt && orientationAt <= until) {
            out.append(jpeg.constData() + at, qsizetype(orientationAt - at));
            out += orientation;
            orientation.clear();
            at = orientationAt;
        }
        out.append(jpeg.constData() + at, qsizetype(until - at));
        at = until;
    };
    for (const auto& [start, end] : segments.metadata) {
        copyUpTo(start);
        at = end;
    }
    copyUpTo(segments.end);
    return out;
}

}  // namespace vimage
