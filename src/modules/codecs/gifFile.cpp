// A GIF's first picture as its file holds it, its records without its metadata and whether its data
// is all there, through giflib (gifFile.h).
#include "modules/codecs/gifFile.h"

#include "modules/codecs/imageErrors.h"
#include "modules/outputs/outputFile.h"

#include <QFile>

#include <gif_lib.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace vimage {

namespace {
struct CloseGif {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, CloseGif>;

// The transparent entry that a graphic control block names, or -1.
int transparentEntry(GifByteType* extension) {
    GraphicsControlBlock control;
    if (!extension || DGifExtensionToGCB(extension[0], extension + 1, &control) != GIF_OK) return -1;
    return control.TransparentColor;
}

// Reads up to the first picture's descriptor; the transparent entry its control block names.
bool findFirstPicture(GifFileType* gif, int& transparent) {
    transparent = NO_TRANSPARENT_COLOR;
    for (GifRecordType record; DGifGetRecordType(gif, &record) == GIF_OK;) {
        if (record == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (record != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* data = nullptr;
        if (DGifGetExtension(gif, &code, &data) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparentEntry(data);
        while (data)
            if (DGifGetExtensionNext(gif, &data) != GIF_OK) return false;
    }
    return false;
}

// The picture's rows into the screen's indices, in the order of an interlaced file's four passes
// where it is one.
bool readRows(GifFileType* gif, PalettePng& image) {
    const GifImageDesc& at = gif->Image;
    std::vector<std::pair<int, int>> passes{{0, 1}};
    if (at.Interlace) passes = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto [first, step] : passes)
        for (int y = first; y < at.Height; y += step) {
            GifPixelType* row = image.indices.data() + size_t(at.Top + y) * image.width + size_t(at.Left);
            if (DGifGetLine(gif, row, at.Width) != GIF_OK) return false;
        }
    return true;
}
}  // namespace

namespace {
// Whether an extension of this code, whose first block is first, tells of something beside the
// pictures and how they show: everything but a picture's control block and the loop count's and
// colour profile's application blocks (comments, XMP, another program's data, plain text, which no
// reader of the program's draws).
bool extensionIsMetadata(int code, const GifByteType* first) {
    if (code == GRAPHICS_EXT_FUNC_CODE) return false;
    if (code != APPLICATION_EXT_FUNC_CODE) return true;
    const QByteArray application = first ? QByteArray(reinterpret_cast<const char*>(first + 1), first[0]) : QByteArray();
    return application != "NETSCAPE2.0" && application != "ANIMEXTS1.0" && application != "ICCRGBG1012";
}

// A GIF read through giflib from its file, which tells whether a read came up short (the file
// ended), and adds what it reads to taken while one is given.
struct GifSource {
    QFile file;
    bool shortRead = false;
    QByteArray* taken = nullptr;

    explicit GifSource(const QString& path) : file(path) {}
    static int read(GifFileType* gif, GifByteType* into, int length) {
        auto* source = static_cast<GifSource*>(gif->UserData);
        const qint64 got = source->file.read(reinterpret_cast<char*>(into), length);
        if (got < length) source->shortRead = true;
        if (source->taken && got > 0) source->taken->append(reinterpret_cast<const char*>(into), qsizetype(got));
        return int(std::max<qint64>(0, got));
    }
    GifFile open() {
        int error = 0;
        return GifFile(file.open(QIODevice::ReadOnly) ? DGifOpen(this, read, &error) : nullptr);
    }
};

// How a reading of a GIF's records ended: at its trailer; stopped at an extension; at the file's
// end where a record would begin after a picture (a file without its trailer); where the file ends
// inside a record or before any picture; at what giflib does not read as a record.
enum class RecordsEnd { Trailer, Stopped, AfterPicture, EarlyEnd, Damage };

// Reads the GIF's records in order, every block of each, up to its trailer; stopAt is asked of every
// extension, with its code and first block, and ends the reading when it says so; read, when given,
// is told of each record once its last block is read, with its type and an extension's code. No
// picture is decoded.
RecordsEnd readRecords(GifFileType* gif, const GifSource& source, const std::function<bool(int, const GifByteType*)>& stopAt,
                       const std::function<void(GifRecordType, int)>& read = {}) {
    const auto failed = [&] { return source.shortRead ? RecordsEnd::EarlyEnd : RecordsEnd::Damage; };
    bool afterPicture = false;
    for (GifRecordType record;;) {
        if (DGifGetRecordType(gif, &record) != GIF_OK)
            return afterPicture && source.shortRead ? RecordsEnd::AfterPicture : failed();
        if (record == TERMINATE_RECORD_TYPE) return RecordsEnd::Trailer;
        GifByteType* data = nullptr;
        int code = 0;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &code, &data) != GIF_OK) return failed();
            while (data)
                if (DGifGetCodeNext(gif, &data) != GIF_OK) return failed();
            code = 0;
        } else if (record == EXTENSION_RECORD_TYPE) {
            if (DGifGetExtension(gif, &code, &data) != GIF_OK) return failed();
            if (stopAt(code, data)) return RecordsEnd::Stopped;
            while (data)
                if (DGifGetExtensionNext(gif, &data) != GIF_OK) return failed();
        } else {
            return RecordsEnd::Damage;
        }
        if (read) read(record, code);
        afterPicture = record == IMAGE_DESC_RECORD_TYPE;
    }
}
}  // namespace

namespace {
// The records of a GIF going into its copy without metadata, in their order. Those kept since the
// last picture wait for the next one: a plain text takes its control block with it, and a control
// block that governs nothing goes.
struct RecordsKept {
    FileWriter& out;
    QByteArray pending;
    qsizetype controlAt = -1, controlLength = 0;
    bool dropped = false;

    void picture(const QByteArray& record) {
        out.write(pending.constData(), pending.size());
        out.write(record.constData(), record.size());
        pending.clear();
        controlAt = -1;
    }
    void control(const QByteArray& record) {
        dropControl();  // a second one before any picture: the last governs it
        controlAt = pending.size();
        controlLength = record.size();
        pending += record;
    }
    void metadata(int code) {
        dropped = true;
        if (code == PLAINTEXT_EXT_FUNC_CODE) dropControl();
    }
    void other(const QByteArray& record) { pending += record; }
    void end() {
        dropControl();
        out.write(pending.constData(), pending.size());
    }
    void dropControl() {
        if (controlAt < 0) return;
        pending.remove(controlAt, controlLength);
        controlAt = -1;
        dropped = true;
    }
};
}  // namespace

QString writeGifWithoutMetadata(const QString& source, const QString& path) {
    QByteArray taken;  // what giflib read of the record at hand
    GifSource gifSource(source);
    gifSource.taken = &taken;
    const GifFile gif = gifSource.open();
    if (!gifSource.file.isOpen())
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, gifSource.file.errorString()));
    if (!gif) return "giflib does not read it as GIF";
    FileWriter out(path);
    out.write(taken.constData(), taken.size());  // the header, the screen and its colour table
    taken.clear();
    RecordsKept kept{out};
    bool metadata = false;
    const RecordsEnd end = readRecords(
        gif.get(), gifSource,
        [&](int code, const GifByteType* first) {
            metadata = extensionIsMetadata(code, first);
            return false;
        },
        [&](GifRecordType record, int code) {
            if (record == IMAGE_DESC_RECORD_TYPE) kept.picture(taken);
            else if (code == GRAPHICS_EXT_FUNC_CODE) kept.control(taken);
            else if (metadata) kept.metadata(code);
            else kept.other(taken);
            taken.clear();
        });
    if (gifSource.file.error() != QFileDevice::NoError)
        throw ImageError(QString("cannot read \"%1\" again: %2").arg(source, gifSource.file.errorString()));
    const bool whole = end == RecordsEnd::Trailer || end == RecordsEnd::AfterPicture;
    kept.end();
    // A file without its trailer and without metadata stays byte for byte as it is.
    if (whole && (end == RecordsEnd::Trailer || kept.dropped)) out.write(";", 1);
    const bool written = out.close();
    if (!whole || !written) QFile::remove(path);
    if (!written) throw WriteError(path, QString("cannot write \"%1\": %2").arg(path, writeFault(out.error(), "the copy")));
    if (!whole) return end == RecordsEnd::EarlyEnd ? FILE_ENDS_EARLY : "giflib does not read its records";
    return {};
}

void requireGifDataWithinFile(const QString& path) {
    GifSource source(path);
    const GifFile gif = source.open();
    const bool endsEarly = gif ? readRecords(gif.get(), source, [](int, const GifByteType*) { return false; }) == RecordsEnd::EarlyEnd
                               : source.shortRead;
    if (endsEarly) throw ImageError(QString("cannot decode \"%1\" as GIF: %2").arg(path, FILE_ENDS_EARLY));
}

bool readGifPalette(const QString& path, const QSize& shown, PalettePng& image) {
    int error = 0;
    const GifFile gif(DGifOpenFileName(QFile::encodeName(path).constData(), &error));
    int transparent = NO_TRANSPARENT_COLOR;
    if (!gif || !findFirstPicture(gif.get(), transparent)) return false;
    const GifImageDesc& at = gif->Image;
    const ColorMapObject* table = at.ColorMap ? at.ColorMap : gif->SColorMap;
    const int screenWidth = gif->SWidth, screenHeight = gif->SHeight;
    if (QSize(screenWidth, screenHeight) != shown || !table || table->ColorCount < 1 || table->ColorCount > 256 || at.Width < 1 || at.Height < 1 || at.Left < 0 ||
        at.Top < 0 || at.Left + at.Width > screenWidth || at.Top + at.Height > screenHeight)
        return false;
    const bool covers = at.Left == 0 && at.Top == 0 && at.Width == screenWidth && at.Height == screenHeight;
    const bool hasTransparent = transparent >= 0 && transparent < table->ColorCount;
    if (!covers && !hasTransparent) return false;  // nothing stands for the screen around the picture

    image.width = png_uint_32(screenWidth);
    image.height = png_uint_32(screenHeight);
    image.bitDepth = paletteDepthFor(size_t(table->ColorCount));
    image.palette.clear();
    for (int entry = 0; entry < table->ColorCount; ++entry) {
        const GifColorType& c = table->Colors[entry];
        image.palette.push_back({c.Red, c.Green, c.Blue});
    }
    image.alpha.clear();
    if (hasTransparent) {
        image.alpha.assign(size_t(transparent) + 1, 255);
        image.alpha.back() = 0;
    }
    image.indices.assign(size_t(screenWidth) * size_t(screenHeight), png_byte(hasTransparent ? transparent : 0));
    if (!readRows(gif.get(), image)) return false;
    const int entries = table->ColorCount;
    return std::all_of(image.indices.begin(), image.indices.end(), [&](png_byte index) { return index < entries; });
}

}  // namespace vimage
