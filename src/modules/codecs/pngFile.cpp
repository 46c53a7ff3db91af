// Palette PNGs read and written as they stand, and PNG data checked, through libpng; a PNG's chunks
// walked and written (pngFile.h).
#include "modules/codecs/pngFile.h"

#include "modules/codecs/imageErrors.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace vimage {

namespace {
// The file reaches libpng in chunks: it asks for a few bytes at a time.
constexpr qint64 READ_CHUNK = 64 * 1024;
// libvips' own limits: sides up to its largest coordinate, chunks of metadata up to 50 MB.
constexpr png_uint_32 LARGEST_SIDE = 10'000'000;
constexpr png_alloc_size_t LARGEST_CHUNK = 50 * 1024 * 1024;

// The state of one read. startReading gives libpng this object's address both as error pointer
// (for stop) and as read pointer (for readChunk), so it must stay in place while png lives; hence
// no copying. The buffers lie here and not in the functions that call setjmp, since a long jump
// runs no destructors.
struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QFile file;
    std::vector<char> chunk;
    // The bytes of chunk from used up to inChunk are read from the file but not yet handed to
    // libpng. Equal values, as at the start, mean that the next request reads the file again.
    qint64 inChunk = 0;
    qint64 used = 0;
    // One row, overwritten again and again by decodeEveryRow; rows holds readPalette's pointers
    // into the image's indices instead.
    std::vector<png_byte> row;
    std::vector<png_bytep> rows;
    QString systemReason;  // why the file gave no more bytes, when it was not its end
    char message[256] = {};

    explicit PngReading(const QString& path) : file(path), chunk(READ_CHUNK) {}
    ~PngReading() {
        // Either pointer may still be null when startReading gave up halfway, so each is tested
        // before it is handed over.
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;
    QString error() const {
        // Comes first because readChunk raises FILE_ENDS_EARLY after a failed read too, and that
        // message would hide the system's reason.
        if (!systemReason.isEmpty()) return systemReason;
        const QString words = QString::fromLocal8Bit(message);
        // A checksum that does not match: bytes of the picture changed since it was written.
        return words.contains(QLatin1String("CRC error")) ? "its data is damaged: " + words : words;
    }
};

// The counterpart of PngReading for writing. It only refers to the device, which the caller opens
// and must keep alive until this is gone.
struct PngWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice& file;
    QString systemReason;  // why the file took no more bytes
    char message[256] = {};

    explicit PngWriting(QIODevice& device) : file(device) {}
    ~PngWriting() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    PngWriting(const PngWriting&) = delete;
    PngWriting& operator=(const PngWriting&) = delete;
    QString error() const { return systemReason.isEmpty() ? QString::fromLocal8Bit(message) : systemReason; }
};

// libpng's error handler, which must not return. It leaves the message in the state and jumps to
// the setjmp of the function now calling libpng, which then returns its failure value. State must
// be the type whose address was given when the png struct was created, as the pointer comes back
// untyped.
template <typename State>
[[noreturn]] void stop(png_structp png, png_const_charp message) {
    auto* state = static_cast<State*>(png_get_error_ptr(png));
    // Copies at most 255 characters; the last of the 256 bytes keeps its initial zero, so a longer
    // message is cut but still terminated.
    std::strncpy(state->message, message, sizeof state->message - 1);
    png_longjmp(png, 1);
}

void passOver(png_structp, png_const_charp) {}  // warnings leave the pixels whole

// Fills libpng's request completely or does not return. With 40 bytes left in the chunk and 100
// wanted, the first round copies 40, the second refills the chunk and copies the other 60.
void readChunk(png_structp png, png_bytep data, size_t length) {
    auto* reading = static_cast<PngReading*>(png_get_io_ptr(png));
    while (length > 0) {
        if (reading->used == reading->inChunk) {
            const qint64 got = reading->file.read(reading->chunk.data(), READ_CHUNK);
            // A failed read gives -1; held at 0, it leaves the chunk empty rather than with a
            // negative count.
            reading->inChunk = std::max<qint64>(0, got);
            reading->used = 0;
            if (got < 0) reading->systemReason = reading->file.errorString();
            // png_error jumps away, so the copy below runs only with at least one byte at hand. At
            // a plain end of file systemReason stays empty and error() gives this very text, which
            // requirePngChunksWithinFile compares.
            if (got <= 0) png_error(png, FILE_ENDS_EARLY);
        }
        const size_t count = std::min(length, size_t(reading->inChunk - reading->used));
        std::memcpy(data, reading->chunk.data() + reading->used, count);
        reading->used += qint64(count);
        data += count;
        length -= count;
    }
}

// A short write counts as a failure like a refused one, and the device's reason is kept because
// libpng's message would say only that writing failed.
void writeChunk(png_structp png, png_bytep data, size_t length) {
    auto* writing = static_cast<PngWriting*>(png_get_io_ptr(png));
    if (writing->file.write(reinterpret_cast<const char*>(data), qint64(length)) == qint64(length)) return;
    writing->systemReason = writing->file.errorString();
    png_error(png, "cannot write");
}

// Has to exist although it does nothing: given a null flush function, libpng may use its own,
// which takes the write pointer for a FILE*.
void flushNothing(png_structp) {}  // QFile writes through at the end

// Reads as libvips does: the checksums of the chunks that hold the picture checked (libvips fails
// on a wrong one), the others and zlib's not looked at; its limits.
bool startReading(PngReading& reading) {
    reading.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, stop<PngReading>, passOver);
    if (!reading.png) return false;
    reading.info = png_create_info_struct(reading.png);
    if (!reading.info) return false;
    // The first action is for critical chunks (a mismatch is an error), the second for ancillary
    // ones (their data is used without a warning).
    png_set_crc_action(reading.png, PNG_CRC_DEFAULT, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(reading.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#ifdef PNG_SKIP_sRGB_CHECK_PROFILE
    png_set_option(reading.png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
    png_set_user_limits(reading.png, LARGEST_SIDE, LARGEST_SIDE);
    png_set_chunk_malloc_max(reading.png, LARGEST_CHUNK);
    png_set_read_fn(reading.png, &reading, readChunk);
    return true;
}

void openForReading(PngReading& reading, const QString& path) {
    // Unbuffered, because readChunk already gathers the bytes in chunks of 64 KB and a second
    // buffer in QFile would only copy them once more.
    if (!reading.file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ImageError(QString("cannot read \"%1\": %2").arg(path, reading.file.errorString()));
    if (!startReading(reading)) throw ImageError(QString("cannot read \"%1\" as PNG: out of memory").arg(path));
}

// Decodes the whole picture and keeps none of it: the aim is to make libpng meet any damage. The
// setjmp comes before the first libpng call and in this frame, which must still be live when stop
// jumps back. png_read_end is not called, so chunks after the last row stay unread.
bool decodeEveryRow(PngReading& reading) {
    if (setjmp(png_jmpbuf(reading.png))) return false;
    png_read_info(reading.png, reading.info);
    // 7 for an interlaced PNG, otherwise 1; png_read_row must then be called for every row in each
    // pass.
    const int passes = png_set_interlace_handling(reading.png);
    png_read_update_info(reading.png, reading.info);
    reading.row.resize(png_get_rowbytes(reading.png, reading.info));
    const png_uint_32 height = png_get_image_height(reading.png, reading.info);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(reading.png, reading.row.data(), nullptr);
    return true;
}

// Reads the chunks before the picture data, text chunks passed over unread: false when libpng
// stopped, its reason in reading.
bool readChunksBeforePicture(PngReading& reading) {
    if (setjmp(png_jmpbuf(reading.png))) return false;
    static const png_byte texts[] = "tEXt\0zTXt\0iTXt";  // three names of five bytes, NULs included
    // Must come before png_read_info, which is what meets these chunks.
    png_set_keep_unknown_chunks(reading.png, PNG_HANDLE_CHUNK_NEVER, texts, 3);
    png_read_info(reading.png, reading.info);
    return true;
}

enum class PaletteRead { Read, NotPalette, Failed };

// Fills image step by step, so only Read means that it is complete: NotPalette already leaves the
// width, height and bit depth set, and Failed may leave anything up to half the indices.
PaletteRead readPalette(PngReading& reading, PalettePng& image) {
    if (setjmp(png_jmpbuf(reading.png))) return PaletteRead::Failed;
    png_read_info(reading.png, reading.info);
    int colourType = 0;
    png_get_IHDR(reading.png, reading.info, &image.width, &image.height, &image.bitDepth, &colourType, nullptr,
                 nullptr, nullptr);
    // A profile changes the colours the numbers stand for: libvips turns them into sRGB.
    if (colourType != PNG_COLOR_TYPE_PALETTE || png_get_valid(reading.png, reading.info, PNG_INFO_iCCP))
        return PaletteRead::NotPalette;
    png_colorp palette = nullptr;
    int colours = 0;
    if (!png_get_PLTE(reading.png, reading.info, &palette, &colours)) return PaletteRead::NotPalette;
    // The palette and the alpha entries belong to libpng's info struct and go with it, so both are
    // copied.
    image.palette.assign(palette, palette + colours);
    png_bytep alpha = nullptr;
    int alphas = 0;
    if (png_get_tRNS(reading.png, reading.info, &alpha, &alphas, nullptr) && alpha)
        image.alpha.assign(alpha, alpha + alphas);
    // A row of 5 pixels at 2 bits takes 2 bytes in the file and 5 here. Without this the rows
    // would not match the layout of indices. image.bitDepth keeps the file's depth for writing
    // back.
    if (image.bitDepth < 8) png_set_packing(reading.png);  // one index a byte
    // The number of passes is not needed, as png_read_image goes through them itself, but the call
    // has to precede png_read_update_info.
    png_set_interlace_handling(reading.png);
    png_read_update_info(reading.png, reading.info);
    // Widened before multiplying: 100,000 x 100,000 pixels would overflow 32 bits. The pointers
    // below are taken only after this resize, which may move the data.
    image.indices.resize(size_t(image.width) * image.height);
    reading.rows.resize(image.height);
    for (png_uint_32 y = 0; y < image.height; ++y) reading.rows[y] = image.indices.data() + size_t(y) * image.width;
    png_read_image(reading.png, reading.rows.data());
    return PaletteRead::Read;
}

// The palette and transparency must be set before png_write_info, which writes them out ahead of
// the picture data.
bool writePalette(PngWriting& writing, const PalettePng& image, int level, PaletteRows rows) {
    if (setjmp(png_jmpbuf(writing.png))) return false;
    png_set_IHDR(writing.png, writing.info, image.width, image.height, image.bitDepth, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(writing.png, writing.info, image.palette.data(), int(image.palette.size()));
    if (!image.alpha.empty())
        png_set_tRNS(writing.png, writing.info, image.alpha.data(), int(image.alpha.size()), nullptr);
    png_set_compression_level(writing.png, level);
    // Indices are no samples that a neighbour predicts: filtered, a palette photograph deflates to
    // about 70 % more (Pillow and libpng leave palette rows unfiltered too).
    png_set_filter(writing.png, PNG_FILTER_TYPE_BASE, rows == PaletteRows::Filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
    png_write_info(writing.png, writing.info);
    // The indices come one a byte and libpng packs them to bitDepth: at 2 bits, 5 indices become 2
    // bytes.
    if (image.bitDepth < 8) png_set_packing(writing.png);
    for (png_uint_32 y = 0; y < image.height; ++y)
        png_write_row(writing.png, image.indices.data() + size_t(y) * image.width);
    png_write_end(writing.png, nullptr);
    return true;
}
}  // namespace

bool readPalettePng(const QString& path, PalettePng& image) {
    PngReading reading(path);
    openForReading(reading, path);
    const PaletteRead result = readPalette(reading, image);
    if (result == PaletteRead::Failed)
        throw ImageError(QString("cannot decode \"%1\" as PNG: %2").arg(path, reading.error()));
    if (result == PaletteRead::NotPalette) return false;
    const size_t colours = image.palette.size();
    // The bit depth can hold more numbers than the palette has colours: with 3 colours at 2 bits,
    // index 3 is possible and names none. Such a file gives false, though image has been filled.
    return std::all_of(image.indices.begin(), image.indices.end(), [&](png_byte index) { return index < colours; });
}

namespace {
// Writes a PNG to an open device through write (which returns false when libpng failed); why it
// failed, or "".
template <typename Write>
QString writePngTo(QIODevice& device, Write write) {
    PngWriting writing(device);
    writing.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writing, stop<PngWriting>, passOver);
    if (writing.png) writing.info = png_create_info_struct(writing.png);
    // info also stays null when the png struct could not be created, so this one test covers both.
    if (!writing.info) return "out of memory";
    png_set_write_fn(writing.png, &writing, writeChunk, flushNothing);
    if (!write(writing)) return writing.error();
    return {};
}

QString writePaletteTo(QIODevice& device, const PalettePng& image, int level, PaletteRows rows) {
    return writePngTo(device, [&](PngWriting& writing) { return writePalette(writing, image, level, rows); });
}

// channels must be 1 to 4, as it picks the colour type from the table; pixelPngBytes checks that
// before calling.
bool writePixels(PngWriting& writing, const unsigned char* pixels, int width, int height, qsizetype rowBytes,
                 int channels, int level) {
    if (setjmp(png_jmpbuf(writing.png))) return false;
    static constexpr int COLOUR_TYPES[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                           PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(writing.png, writing.info, png_uint_32(width), png_uint_32(height), 8, COLOUR_TYPES[channels - 1],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(writing.png, level);
    png_set_filter(writing.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(writing.png, writing.info);
    // Steps by rowBytes, so padding is skipped: 3 RGB pixels in rows 12 bytes apart give 9 bytes
    // to libpng and leave 3 aside.
    for (int y = 0; y < height; ++y) png_write_row(writing.png, pixels + y * rowBytes);
    png_write_end(writing.png, nullptr);
    return true;
}
}  // namespace

void writePalettePng(const QString& path, const PalettePng& image, int level, PaletteRows rows) {
    QString reason;
    {
        // The inner block closes the file before it is removed below; some systems refuse to
        // delete an open file.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) reason = file.errorString();
        else reason = writePaletteTo(file, image, level, rows);
        // QFile buffers what it is given, so a full disk may show only here, after libpng has
        // reported success.
        if (reason.isEmpty() && !file.flush()) reason = file.errorString();
    }
    if (reason.isEmpty()) return;
    QFile::remove(path);
    throw WriteError(path, QString("cannot write \"%1\" as PNG: %2").arg(path, reason));
}

QByteArray palettePngBytes(const PalettePng& image, int level, PaletteRows rows) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString reason = writePaletteTo(buffer, image, level, rows);
    if (!reason.isEmpty())
        throw ImageError(
            QString("cannot encode a %1 x %2 palette image as PNG: %3").arg(image.width).arg(image.height).arg(reason));
    return buffer.data();
}

QByteArray pixelPngBytes(const unsigned char* pixels, int width, int height, qsizetype rowBytes, int channels, int level) {
    if (channels < 1 || channels > 4) throw ImageError(QString("cannot encode %1 channels as PNG").arg(channels));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QString reason = writePngTo(buffer, [&](PngWriting& writing) {
        return writePixels(writing, pixels, width, height, rowBytes, channels, level);
    });
    if (!reason.isEmpty())
        throw ImageError(QString("cannot encode a %1 x %2 image as PNG: %3").arg(width).arg(height).arg(reason));
    return buffer.data();
}

// 2 entries give 1, 3 give 2, 16 give 4 and 17 give 8. No entries give 1, and every count above 16
// gives 8, even one above 256.
int paletteDepthFor(size_t entries) {
    for (const int depth : {1, 2, 4})
        if (entries <= size_t(1) << depth) return depth;
    return 8;
}

// Only the low 16 bits are written: 0x12345 becomes the bytes 23 45.
void putBE16(QByteArray& out, quint32 v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}

void putBE32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char((v >> shift) & 0xFF);
}

// The caller must make sure that two bytes lie at this place (four for be32At); neither function
// checks. The place need not be aligned.
quint32 be16At(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint16>(bytes.constData() + at); }

quint32 be32At(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); }

const QByteArray PNG_SIGNATURE("\x89PNG\r\n\x1a\n", 8);

// The checksum covers the type and the data but not the length, so typed marks where the type
// begins. Empty data still makes a chunk of 12 bytes: length, type and checksum, 4 each.
void putPngChunk(QByteArray& out, const char type[4], const QByteArray& data) {
    putBE32(out, quint32(data.size()));
    const qsizetype typed = out.size();
    out.append(type, 4);
    out += data;
    putBE32(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + typed), uInt(out.size() - typed))));
}

// The device must be open and able to seek. The result tells only whether the signature was there:
// a walk cut short by a damaged chunk, or by take, still returns true.
bool forEachPngChunkIn(QIODevice& device, const std::function<bool(const PngChunkPlace& chunk)>& take, CutChunk cut) {
    const qint64 size = device.size();
    if (!device.seek(0) || device.read(8) != PNG_SIGNATURE) return false;
    // 12 is the least a chunk takes. One at 8 with 13 bytes of data ends at 33, where the next
    // begins.
    for (qint64 pos = 8; pos + 12 <= size;) {
        // Sought anew each time, because take may have read any part of the last chunk's data, or
        // none.
        if (!device.seek(pos)) break;
        const QByteArray head = device.read(8);
        if (head.size() < 8) break;
        // The length is unsigned in 32 bits and widened to 64, so even the largest damaged value
        // neither turns negative nor overflows the sum below.
        const PngChunkPlace chunk{head.mid(4), pos, qint64(be32At(head, 0))};
        if (pos + 12 + chunk.length > size) {
            // The answer of take does not matter here, as the walk ends either way.
            if (cut == CutChunk::Given) take(chunk);
            break;
        }
        if (!take(chunk) || chunk.type == "IEND") break;  // what follows the end is no part of it
        pos += 12 + chunk.length;
    }
    return true;
}

namespace {
// The walk over PNG bytes, each chunk's data read for take.
bool forEachPngChunk(const QByteArray& png, const std::function<void(PngChunk&& chunk)>& take) {
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return forEachPngChunkIn(buffer, [&](const PngChunkPlace& chunk) {
        // Relies on the walk leaving the buffer at the start of the chunk's data. Cut chunks are
        // left out by default, so the read gets the full length.
        take({chunk.type, buffer.read(chunk.length)});
        return true;
    });
}
}  // namespace

QList<PngChunk> pngChunks(const QByteArray& png) {
    QList<PngChunk> chunks;
    forEachPngChunk(png, [&](PngChunk&& chunk) { chunks.append(std::move(chunk)); });
    return chunks;
}

// Builds the stream anew from the chunks that stay, each with a newly computed checksum. Bytes
// after IEND, and a last chunk that is cut off, are therefore not carried over even when nothing
// matches type.
QByteArray dropPngChunks(const QByteArray& png, const char type[4]) {
    QByteArray out = PNG_SIGNATURE;
    const bool isPng = forEachPngChunk(png, [&](PngChunk&& chunk) {
        if (std::memcmp(chunk.type.constData(), type, 4) != 0) putPngChunk(out, chunk.type.constData(), chunk.data);
    });
    return isPng ? out : png;
}

void requirePngChunksWithinFile(const QString& path) {
    PngReading reading(path);
    openForReading(reading, path);
    // Other failures, such as a wrong checksum or a read error, pass without a throw: only the end
    // of the file counts here.
    if (!readChunksBeforePicture(reading) && reading.error() == QLatin1String(FILE_ENDS_EARLY))
        throw ImageError(QString("cannot decode \"%1\" as PNG: %2").arg(path, reading.error()));
}

void requireWholePngData(const QString& path) {
    PngReading reading(path);
    openForReading(reading, path);
    if (!decodeEveryRow(reading)) throw ImageError(QString("cannot decode \"%1\" as PNG: %2").arg(path, reading.error()));
}

}  // namespace vimage
