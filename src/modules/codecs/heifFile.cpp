// HEIF pictures checked and written through libheif (heifFile.h).
#include "modules/codecs/heifFile.h"

#include "modules/outputs/outputFile.h"

#include <QFile>

#include <cstring>

#include <libheif/heif.h>

#include <memory>
#include <vector>

namespace vimage {

namespace {
// libheif ends some of its messages with a line end.
QString wordsOf(const heif_error& error) { return QString::fromUtf8(error.message).trimmed(); }

// With these two deleters every early return below frees what libheif handed out.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

// Why the picture of this id does not decode, or "".
QString pictureFault(heif_context* context, heif_item_id id) {
    // The raw pointer gets an owner only after the call has succeeded, so a failed open leaves
    // nothing to release.
    heif_image_handle* opened = nullptr;
    if (const heif_error error = heif_context_get_image_handle(context, id, &opened); error.code != heif_error_Ok)
        return wordsOf(error);
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(opened);
    heif_image* image = nullptr;
    // Undefined colour space and chroma leave the output layout to libheif: only whether the
    // decode succeeds matters here, and the pixels are dropped at once.
    const heif_error error = heif_decode_image(handle.get(), &image, heif_colorspace_undefined, heif_chroma_undefined, nullptr);
    if (image) heif_image_release(image);
    return error.code == heif_error_Ok ? QString() : wordsOf(error);
}
}  // namespace

// Opens the file under the size limit, then decodes either the one page asked for or, for a
// negative page, each top-level picture in list order until one fails.
QString heifDataFault(const QString& path, int page) {
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context) return "libheif is out of memory";
    // Set ahead of the read, so that the limit holds while the file is parsed as well as when its
    // pictures are decoded.
    heif_context_set_maximum_image_size_limit(context.get(), HEIF_MAX_SIDE);
    if (const heif_error error = heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr);
        error.code != heif_error_Ok)
        return wordsOf(error);
    const int count = heif_context_get_number_of_top_level_images(context.get());
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    if (page >= 0) {
        // Pages count from 0 and the message from 1: page 3 of a file with three pictures gives
        // "it has no picture 4".
        if (page >= count) return QString("it has no picture %1").arg(page + 1);
        return pictureFault(context.get(), ids[size_t(page)]);
    }
    for (const heif_item_id id : ids)
        if (const QString fault = pictureFault(context.get(), id); !fault.isEmpty()) return fault;
    return {};
}

// Opens the handle of each picture but decodes none, and stops at the first block with content.
// Every failure to read answers true, so a caller cannot take an unreadable file for one without
// metadata.
bool heifHoldsMetadata(const QString& path) {
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context || heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok)
        return true;
    const int count = heif_context_get_number_of_top_level_images(context.get());
    std::vector<heif_item_id> ids(size_t(std::max(0, count)));
    heif_context_get_list_of_top_level_image_IDs(context.get(), ids.data(), count);
    for (const heif_item_id id : ids) {
        heif_image_handle* opened = nullptr;
        if (heif_context_get_image_handle(context.get(), id, &opened).code != heif_error_Ok) return true;
        const std::unique_ptr<heif_image_handle, HandleDeleter> handle(opened);
        // ExifTool's deletion leaves a block's item there, empty.
        const int blocks = heif_image_handle_get_number_of_metadata_blocks(handle.get(), nullptr);
        std::vector<heif_item_id> blockIds(size_t(std::max(0, blocks)));
        // A null type filter takes blocks of every type; it has to match the filter of the count
        // above, which sized the list.
        heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), nullptr, blockIds.data(), blocks);
        for (const heif_item_id block : blockIds)
            if (heif_image_handle_get_metadata_size(handle.get(), block) > 0) return true;
    }
    return false;
}

// The libheif state behind the class, released encoder first and then context. A fault set by the
// constructor is permanent: add and writeTo return it before they touch the encoder, which may be
// null then.
struct HeifPictures::Parts {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    QString fault;  // why the encoder could not be set up
    ~Parts() {
        if (encoder) heif_encoder_release(encoder);
        if (context) heif_context_free(context);
    }
};

HeifPictures::HeifPictures(int quality) : parts_(std::make_unique<Parts>()) {
    if (!parts_->context) {
        parts_->fault = "libheif is out of memory";
        return;
    }
    const int q = quality < 0 ? 50 : quality;
    // Each step runs only while the ones before it succeeded, so error keeps the first failure and
    // its words become the fault.
    heif_error error = heif_context_get_encoder_for_format(parts_->context, heif_compression_HEVC, &parts_->encoder);
    if (error.code == heif_error_Ok) error = heif_encoder_set_lossy_quality(parts_->encoder, q);
    if (error.code == heif_error_Ok) error = heif_encoder_set_lossless(parts_->encoder, false);
    // libvips' effort 4, and full chroma from its quality 90 up; an encoder without such
    // parameters keeps its own.
    if (error.code == heif_error_Ok) {
        // The results of these two calls are not looked at, so a refused parameter sets no fault.
        // Quality 90 asks for "444", 89 for "420", and -1, taken as 50, for "420" too.
        heif_encoder_set_parameter_integer(parts_->encoder, "speed", 5);
        heif_encoder_set_parameter_string(parts_->encoder, "chroma", q >= 90 ? "444" : "420");
    }
    if (error.code != heif_error_Ok) parts_->fault = wordsOf(error);
}

// Defined here because unique_ptr can delete Parts only where the type is complete; in the header
// it is just declared.
HeifPictures::~HeifPictures() = default;

// Copies the caller's rows into an image of libheif's and encodes that into the shared context,
// where the coded pictures gather until writeTo. The uncompressed copy is freed on return.
QString HeifPictures::add(int width, int height, bool alpha, const unsigned char* rows) {
    if (!parts_->fault.isEmpty()) return parts_->fault;
    heif_image* picture = nullptr;
    heif_error error = heif_image_create(width, height, heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &picture);
    if (error.code != heif_error_Ok) return wordsOf(error);
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> owned(picture, heif_image_release);
    error = heif_image_add_plane(picture, heif_channel_interleaved, width, height, 8);
    if (error.code != heif_error_Ok) return wordsOf(error);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    const size_t row = size_t(width) * (alpha ? 4 : 3);
    // Copied row by row because libheif may pad its rows: at width 5 an RGB row has 15 bytes, and
    // with a stride of 16 one single copy would shift each later row by a further byte.
    for (int y = 0; y < height; ++y) std::memcpy(plane + size_t(y) * size_t(stride), rows + size_t(y) * row, row);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->save_alpha_channel = alpha ? 1 : 0;
    error = heif_context_encode_image(parts_->context, picture, parts_->encoder, options, nullptr);
    heif_encoding_options_free(options);
    return error.code == heif_error_Ok ? QString() : wordsOf(error);
}

namespace {
// libheif's write callback; file is the pointer writeTo passes along. The messages are literals
// because heif_error carries a bare pointer that has to outlive this call.
heif_error writeThrough(heif_context*, const void* data, size_t size, void* file) {
    if (static_cast<FileWriter*>(file)->write(static_cast<const char*>(data), qint64(size)))
        return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "the file takes no more bytes"};
}
}  // namespace

QString HeifPictures::writeTo(FileWriter& file) {
    if (!parts_->fault.isEmpty()) return parts_->fault;
    heif_writer writer{};
    // Version 1 of the writer structure has the write callback as its one function.
    writer.writer_api_version = 1;
    writer.write = writeThrough;
    const heif_error error = heif_context_write(parts_->context, &writer, &file);
    return error.code == heif_error_Ok ? QString() : wordsOf(error);
}

}  // namespace vimage
