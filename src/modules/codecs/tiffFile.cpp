// TIFF data checked through libtiff, in libtiff's own words (tiffFile.h).
#include "modules/codecs/tiffFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include <tiffio.h>

namespace vimage {

namespace {
// What libtiff said about this handle: its errors, in order; its warnings change nothing here.
int keepError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    // A longer message is cut to 511 bytes; vsnprintf ends it with a zero byte either way.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const QString words = QString::fromUtf8(text);
    // user is the list tiffDataFault passed when it set the handler; module, when there is one,
    // goes before the words.
    static_cast<QStringList*>(user)->append(module && *module ? QString::fromUtf8(module) + ": " + words : words);
    return 1;  // handled: not passed to the process-wide handler
}

// Also stands in as the error handler in tiffHoldsMetadata, where only the answer counts;
// returning 1 keeps the message from the process-wide handler.
int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most recent error is taken as the reason; otherwise serves when libtiff failed without a
// word.
QString lastError(const QStringList& errors, const QString& otherwise) {
    return errors.isEmpty() ? otherwise : errors.last();
}

// The current directory's strips or tiles: each within the file, each decoded.
QString directoryFault(TIFF* tiff, qint64 fileSize, const QStringList& errors) {
    const bool tiled = TIFFIsTiled(tiff);
    const char* piece = tiled ? "tile" : "strip";
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    // Both arrays belong to libtiff and go with the handle or the next directory: they are read
    // here and not freed.
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !offsets || !sizes)
        return lastError(errors, QString("it names no place for its %1s").arg(piece));
    // Every piece's place is checked before the first is decoded, so a cut file is reported as cut
    // and not as a decoding error. A first strip at offset 8000 with 500 bytes in a file of 8200
    // gives "strip 1 ends at byte 8500, the file has 8200 bytes".
    for (uint32_t i = 0; i < count; ++i)
        if (offsets[i] + sizes[i] > quint64(fileSize))
            return QString("its data is cut short: %1 %2 ends at byte %3, the file has %4 bytes")
                .arg(piece)
                .arg(i + 1)
                .arg(offsets[i] + sizes[i])
                .arg(fileSize);
    // The size of a full piece once decoded. The last strip may hold fewer rows and decode to
    // less, so one buffer serves them all.
    const tmsize_t bytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    if (bytes <= 0) return lastError(errors, QString("its %1 size is not one libtiff reads").arg(piece));
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff, i, buffer.data(), bytes)
                                    : TIFFReadEncodedStrip(tiff, i, buffer.data(), bytes);
        // libtiff answers -1 on failure and otherwise the number of bytes decoded, which is not
        // compared with the full size.
        if (read < 0) return lastError(errors, QString("libtiff cannot decode %1 %2").arg(piece).arg(i + 1));
    }
    return {};
}
// The chain of directories as the file gives it, each read from its offset: "its data is cut
// short" for the first one that lies, or ends, past the end of the file; "" when each is there.
QString directoryCut(const QString& path) {
    QFile file(path);
    // A file that does not open, or is too short for a header, gives no fault here: tiffDataFault
    // then lets libtiff give the reason.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // 16 bytes take in the longer header, BigTIFF's, whose first directory offset fills bytes 8 to
    // 15; the classic one has its offset at bytes 4 to 7.
    const QByteArray head = file.read(16);
    if (head.size() < 8) return {};
    const bool little = head.startsWith("II");
    // Reads size bytes at at in the file's byte order, the lowest byte first in value. For the
    // big-endian bytes 00 2A it takes 2A at i = 0 and 00 at i = 1, which makes 42.
    const auto number = [little](const QByteArray& bytes, int at, int size) {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value |= quint64(quint8(bytes[at + (little ? i : size - 1 - i)])) << (8 * i);
        return value;
    };
    const bool big = number(head, 2, 2) == 43;  // BigTIFF: 8-byte offsets and counts, 20-byte entries
    const int offsetSize = big ? 8 : 4, countSize = big ? 8 : 2, entrySize = big ? 20 : 12;
    quint64 offset = number(head, big ? 8 : 4, offsetSize);
    const quint64 size = quint64(file.size());
    // An offset of 0 ends the chain. The bound ends a chain that leads back to one of its own
    // directories, which would otherwise be walked for ever.
    for (int directory = 1; offset != 0 && directory <= 65536; ++directory) {
        const auto cut = [&](const char* where, quint64 at) {
            return QString("its data is cut short: directory %1 %2 at byte %3, the file has %4 bytes")
                .arg(directory)
                .arg(where)
                .arg(at)
                .arg(size);
        };
        if (offset + quint64(countSize) > size || !file.seek(qint64(offset))) return cut("begins", offset);
        const quint64 entries = number(file.read(countSize), 0, countSize);
        // A directory is its entry count, its entries and the offset of the next one. A classic
        // directory at byte 8 with 10 entries ends at 8 + 2 + 120 + 4 = 134, and the next offset
        // is read from byte 130.
        const quint64 end = offset + quint64(countSize) + entries * quint64(entrySize) + quint64(offsetSize);
        if (end > size || !file.seek(qint64(end) - offsetSize)) return cut("ends", end);
        offset = number(file.read(offsetSize), 0, offsetSize);
    }
    return {};
}
}  // namespace

namespace {
// The tags are in three groups because TIFFGetField takes untyped arguments that must match the
// tag: an offset for the sub-directories, a count and a pointer for the blocks of data, one
// pointer for the texts. A tag in the wrong group would have libtiff write through arguments of
// the wrong type or number.
bool directoryHoldsMetadata(TIFF* tiff) {
    uint64_t offset = 0;
    for (const ttag_t tag : {TIFFTAG_EXIFIFD, TIFFTAG_GPSIFD})
        if (TIFFGetField(tiff, tag, &offset)) return true;
    uint32_t count = 0;
    void* data = nullptr;
    for (const ttag_t tag : {TIFFTAG_XMLPACKET, TIFFTAG_RICHTIFFIPTC, TIFFTAG_PHOTOSHOP})
        if (TIFFGetField(tiff, tag, &count, &data)) return true;
    char* text = nullptr;
    for (const ttag_t tag : {TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE, TIFFTAG_MODEL, TIFFTAG_SOFTWARE, TIFFTAG_DATETIME,
                             TIFFTAG_ARTIST, TIFFTAG_COPYRIGHT, TIFFTAG_HOSTCOMPUTER, TIFFTAG_DOCUMENTNAME})
        if (TIFFGetField(tiff, tag, &text)) return true;
    return false;
}
}  // namespace

bool tiffHoldsMetadata(const QString& path) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &dropWarning, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &dropWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return true;
    bool holds = false;
    // Opening the file has already read the first directory, so it is looked at before
    // TIFFReadDirectory moves on; the first find ends the walk.
    do holds = directoryHoldsMetadata(tiff);
    while (!holds && TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return holds;
}

bool hasTiffSignature(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(4);
    // The lengths are given because the signatures hold zero bytes, at which a plain literal would
    // end. The number after the byte order is 42 ("*") for a classic TIFF and 43 ("+") for a big
    // one; a file under 4 bytes matches none.
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) || head == QByteArray("II+\0", 4) ||
           head == QByteArray("MM\0+", 4);
}

QString tiffDataFault(const QString& path, int page) {
    // The whole chain is walked first, even when one page is asked for, so a cut in any directory
    // is the answer before libtiff opens the file.
    if (const QString cut = directoryCut(path); !cut.isEmpty()) return cut;
    // The handler writes into this list through the pointer set below, so it must live until
    // TIFFClose.
    QStringList errors;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &keepError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &dropWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff) return lastError(errors, "libtiff cannot open it");
    const qint64 fileSize = QFileInfo(path).size();
    QString fault;
    if (page >= 0) {
        // page counts from 0 as libtiff's directories do; the message counts from 1.
        fault = TIFFSetDirectory(tiff, tdir_t(page)) ? directoryFault(tiff, fileSize, errors)
                                                     : lastError(errors, QString("it has no page %1").arg(page + 1));
    } else {
        do fault = directoryFault(tiff, fileSize, errors);
        while (fault.isEmpty() && TIFFReadDirectory(tiff));
    }
    TIFFClose(tiff);
    return fault;
}

}  // namespace vimage
