// EXIF blocks read and made through libexif (exifBlocks.h).
#include "modules/codecs/exifBlocks.h"

#include <libexif/exif-data.h>

#include <cstdlib>
#include <memory>

namespace vimage {

namespace {
struct ExifDataDeleter {
    void operator()(ExifData* exif) const { exif_data_unref(exif); }
};
using OwnedExif = std::unique_ptr<ExifData, ExifDataDeleter>;
}  // namespace

int exifOrientation(const unsigned char* data, size_t size) {
    if (!data || size == 0) return 1;
    // libexif reads a block only after its marker header.
    QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!block.startsWith(EXIF_MARKER_HEADER)) block.prepend(EXIF_MARKER_HEADER);
    const OwnedExif exif(exif_data_new_from_data(reinterpret_cast<const unsigned char*>(block.constData()),
                                                 unsigned(block.size())));
    if (!exif) return 1;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components != 1) return 1;
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

QByteArray orientationOnlyExif(int orientation) {
    if (orientation <= 1 || orientation > 8) return {};
    const OwnedExif exif(exif_data_new());
    if (!exif) return {};
    // Nothing added that the one entry does not need (libexif would fill in what the standard asks
    // of a camera's block).
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(exif.get(), EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    if (!entry) return {};
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_entry_unref(entry);  // the block holds it
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, ExifShort(orientation));
    unsigned char* saved = nullptr;
    unsigned int length = 0;
    exif_data_save_data(exif.get(), &saved, &length);
    QByteArray block(reinterpret_cast<const char*>(saved), qsizetype(length));
    free(saved);
    return block.startsWith(EXIF_MARKER_HEADER) ? block.mid(EXIF_MARKER_HEADER.size()) : QByteArray();
}

}  // namespace vimage
