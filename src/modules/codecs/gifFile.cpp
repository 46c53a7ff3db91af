// A GIF's first picture as its file holds it, through giflib (gifFile.h).
#include "modules/codecs/gifFile.h"

#include <QFile>

#include <gif_lib.h>

#include <algorithm>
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
// pictures and how they show (the loop count's, the colour profile's).
bool extensionIsMetadata(int code, const GifByteType* first) {
    if (code == COMMENT_EXT_FUNC_CODE) return true;
    if (code != APPLICATION_EXT_FUNC_CODE) return false;
    const QByteArray application = first ? QByteArray(reinterpret_cast<const char*>(first + 1), first[0]) : QByteArray();
    return application != "NETSCAPE2.0" && application != "ANIMEXTS1.0" && application != "ICCRGBG1012";
}
}  // namespace

bool gifHoldsMetadata(const QString& path) {
    int error = 0;
    const GifFile gif(DGifOpenFileName(QFile::encodeName(path).constData(), &error));
    if (!gif) return true;
    for (GifRecordType record; DGifGetRecordType(gif.get(), &record) == GIF_OK;) {
        if (record == TERMINATE_RECORD_TYPE) return false;
        GifByteType* data = nullptr;
        int code = 0;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) != GIF_OK || DGifGetCode(gif.get(), &code, &data) != GIF_OK) return true;
        } else if (record == EXTENSION_RECORD_TYPE) {
            if (DGifGetExtension(gif.get(), &code, &data) != GIF_OK) return true;
            if (extensionIsMetadata(code, data)) return true;
        } else {
            return true;
        }
        while (data)
            if ((record == IMAGE_DESC_RECORD_TYPE ? DGifGetCodeNext(gif.get(), &data) : DGifGetExtensionNext(gif.get(), &data)) != GIF_OK)
                return true;
    }
    return true;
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
