/*
 * Checks that the image data of a TIFF lies within the file and decodes, returning the first fault
 * in words or an empty string when none is found. tiffDataFault opens the file with handlers that
 * gather libtiff's errors in a list local to the call, then passes one page or each in turn to
 * directoryFault. That compares every strip's or tile's end with the file size before decoding
 * any, so a cut file is reported in bytes, not as a decoder error.
 */
#include "modules/tiffFile.h"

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
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    const QString words = QString::fromUtf8(text);
    static_cast<QStringList*>(user)->append(module && *module ? QString::fromUtf8(module) + ": " + words : words);
    return 1;  // handled: not passed to the process-wide handler
}

int dropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

QString lastError(const QStringList& errors, const QString& otherwise) {
    return errors.isEmpty() ? otherwise : errors.last();
}

// The current directory's strips or tiles: each within the file, each decoded.
QString directoryFault(TIFF* tiff, qint64 fileSize, const QStringList& errors) {
    const bool tiled = TIFFIsTiled(tiff);
    const char* piece = tiled ? "tile" : "strip";
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    // Both arrays belong to the TIFF handle, so they are not freed here.
    uint64_t* offsets = nullptr;
    uint64_t* sizes = nullptr;
    if (!TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) ||
        !TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes) || !offsets || !sizes)
        return lastError(errors, QString("it names no place for its %1s").arg(piece));
    // A piece may end exactly at the file's end: offset 8 with 100 bytes passes in a file of 108
    // bytes and is reported in one of 107.
    for (uint32_t i = 0; i < count; ++i)
        if (offsets[i] + sizes[i] > quint64(fileSize))
            return QString("its data is cut short: %1 %2 ends at byte %3, the file has %4 bytes")
                .arg(piece)
                .arg(i + 1)
                .arg(offsets[i] + sizes[i])
                .arg(fileSize);
    const tmsize_t bytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    if (bytes <= 0) return lastError(errors, QString("its %1 size is not one libtiff reads").arg(piece));
    std::vector<unsigned char> buffer(static_cast<size_t>(bytes));
    for (uint32_t i = 0; i < count; ++i) {
        const tmsize_t read = tiled ? TIFFReadEncodedTile(tiff, i, buffer.data(), bytes)
                                    : TIFFReadEncodedStrip(tiff, i, buffer.data(), bytes);
        // A count below the buffer's size is no fault, since the last strip may hold fewer rows.
        if (read < 0) return lastError(errors, QString("libtiff cannot decode %1 %2").arg(piece).arg(i + 1));
    }
    return {};
}
}  // namespace

QString tiffDataFault(const QString& path, int page) {
    QStringList errors;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &keepError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &dropWarning, nullptr);
    TIFF* tiff = TIFFOpenExt(QFile::encodeName(path).constData(), "r", options);
    // The handle keeps its own copy of the handlers, but still points to errors, which must
    // outlive it.
    TIFFOpenOptionsFree(options);
    if (!tiff) return lastError(errors, "libtiff cannot open it");
    const qint64 fileSize = QFileInfo(path).size();
    QString fault;
    // Pages count from 0 here and from 1 in the message; a negative page means all of them.
    if (page >= 0) {
        fault = TIFFSetDirectory(tiff, tdir_t(page)) ? directoryFault(tiff, fileSize, errors)
                                                     : lastError(errors, QString("it has no page %1").arg(page + 1));
    } else {
        // Opening has already read the first directory, so it is checked before moving on.
        do fault = directoryFault(tiff, fileSize, errors);
        while (fault.isEmpty() && TIFFReadDirectory(tiff));
    }
    TIFFClose(tiff);
    return fault;
}

}  // namespace vimage
