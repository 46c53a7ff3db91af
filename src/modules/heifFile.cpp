/*
 * Opens a HEIF with libheif and decodes one of its top-level pictures, or each in turn up to the
 * first that fails. The pixels are thrown away: only the error text comes back, empty when the
 * decoding succeeded.
 */
#include "modules/heifFile.h"

#include <QFile>

#include <libheif/heif.h>

#include <memory>
#include <vector>

namespace vimage {

namespace {
// Copies the text, so it stays valid after the context is freed on return.
QString wordsOf(const heif_error& error) { return QString::fromUtf8(error.message); }

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

// Why the picture of this id does not decode, or "".
QString pictureFault(heif_context* context, heif_item_id id) {
    heif_image_handle* opened = nullptr;
    if (const heif_error error = heif_context_get_image_handle(context, id, &opened); error.code != heif_error_Ok)
        return wordsOf(error);
    // Owned from here on, so the handle is released whether or not the decoding succeeds.
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(opened);
    heif_image* image = nullptr;
    // Undefined colour space and chroma ask for no particular pixel layout.
    const heif_error error = heif_decode_image(handle.get(), &image, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
    if (image) heif_image_release(image);
    return error.code == heif_error_Ok ? QString() : wordsOf(error);
}
}  // namespace

QString heifDataFault(const QString& path, int page) {
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return "libheif is out of memory";
    if (const heif_error error = heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr);
        error.code != heif_error_Ok)
        return wordsOf(error);
    const int count = heif_context_get_number_of_top_level_images(context.get());
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    if (page >= 0) {
        // page counts from 0, the message from 1: page 2 of a file with two pictures gives "it has
        // no picture 3".
        if (page >= count) return QString("it has no picture %1").arg(page + 1);
        return pictureFault(context.get(), ids[size_t(page)]);
    }
    // Stops at the first fault; a file without top-level pictures gives "".
    for (const heif_item_id id : ids)
        if (const QString fault = pictureFault(context.get(), id); !fault.isEmpty()) return fault;
    return {};
}

}  // namespace vimage
