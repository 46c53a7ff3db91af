// pictexa-svg size DRAWING
// pictexa-svg draw DRAWING LIMIT PIXELS [BOX_WIDTH BOX_HEIGHT]
//
// Reads the SVG file DRAWING with librsvg from its bytes in memory, with no base to resolve a
// reference against, so that no other file and no URL is ever read, and writes the drawing's size
// in pixels as one line on standard output: "WIDTH HEIGHT". "draw" draws it, at its own size or as
// its preview within the box when one is given (previewFit), into the descriptor numbered PIXELS,
// memory the caller shares with it (a memfd): sized here to the rows of 8-bit RGBA without padding,
// and filled; the line gives the size drawn. A drawing of more than LIMIT pixels is not drawn: exit
// status 3. Exit status 0 once every row is there; otherwise one line on standard error says why,
// in librsvg's words.
//
// The image layer runs it as a program of its own: librsvg draws in one call that nothing stops,
// so only a process can be ended in the middle of a drawing, when it runs past its time limit or
// the program ends. The whole drawing is drawn in one call, as librsvg's own command does: a
// group or a filter is worked out over the whole drawing in each call, so a drawing made region
// by region does that work again for every region.
#include "modules/imaging/previewFit.h"

#include <librsvg/rsvg.h>

#include <cairo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr int REFUSED_OVER_LIMIT = 3;
// The largest side cairo draws onto in one surface; a larger drawing is drawn in parts of this.
constexpr int LARGEST_SURFACE_SIDE = 32767;
// Surfaces up to this size come from the heap, and what the drawing frees stays there for its next
// surface (keepFreedMemory); larger ones are mapped and returned each time, as glibc allows no more.
constexpr int LARGEST_HEAP_SURFACE_BYTES = 32 * 1024 * 1024;
// Lengths in physical units are read at this resolution, as libvips' SVG loader reads them, so
// that a drawing keeps the size it always had here.
constexpr double DOTS_PER_INCH = 72.0;

int failure(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

// librsvg allocates and frees a surface of the drawing's size for each group and filter it works
// out. glibc gives freed memory at the top of its heap back to the system, so every such surface is
// faulted in again page by page: two thirds of the time of a real wallpaper (Xfce's leaves, 15 MB
// surfaces). The drawer draws one drawing and exits, so it keeps what it frees for the next surface.
void keepFreedMemory() {
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    mallopt(M_MMAP_THRESHOLD, LARGEST_HEAP_SURFACE_BYTES);
}

// librsvg's reason on one line.
std::string libraryWords(GError* error) {
    std::string words = error && error->message ? error->message : "librsvg gives no reason";
    if (error) g_error_free(error);
    for (char& c : words)
        if (c == '\n' || c == '\r') c = ' ';
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words;
}

// A length of the outermost element in pixels; 0 for a percentage, which needs a viewport.
double pixelsOf(const RsvgLength& length) {
    const double fontSize = 12.0;  // librsvg's default
    switch (length.unit) {
        case RSVG_UNIT_PX: return length.length;
        case RSVG_UNIT_EM: return length.length * fontSize;
        case RSVG_UNIT_EX: return length.length * fontSize / 2.0;
        case RSVG_UNIT_IN: return length.length * DOTS_PER_INCH;
        case RSVG_UNIT_CM: return length.length * DOTS_PER_INCH / 2.54;
        case RSVG_UNIT_MM: return length.length * DOTS_PER_INCH / 25.4;
        case RSVG_UNIT_PT: return length.length * DOTS_PER_INCH / 72.0;
        case RSVG_UNIT_PC: return length.length * DOTS_PER_INCH / 6.0;
        default: return 0.0;
    }
}

// The drawing's own size: its width and height, else what its viewBox gives with one of them or
// alone, else the extent of what it draws. 0 x 0 when it gives none.
void naturalSize(RsvgHandle* handle, double* width, double* height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, width, height)) return;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength givenWidth{}, givenHeight{};
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &givenWidth, &hasHeight, &givenHeight, &hasViewBox, &viewBox);
    *width = pixelsOf(givenWidth);
    *height = pixelsOf(givenHeight);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
        if (*width > 0 && *height <= 0) *height = *width * viewBox.height / viewBox.width;
        else if (*height > 0 && *width <= 0) *width = *height * viewBox.width / viewBox.height;
        else if (*width <= 0 && *height <= 0) {
            *width = viewBox.width;
            *height = viewBox.height;
        }
    }
    if (*width > 0 && *height > 0) return;
    RsvgRectangle ink{};
    if (!rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, nullptr, nullptr)) ink = {};
    *width = ink.x + ink.width;
    *height = ink.y + ink.height;
}

// Cairo's premultiplied native-endian ARGB as RGBA bytes, each colour divided by its alpha with
// rounding, as cairo does when it writes a PNG.
void toStraightRgba(std::uint32_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t argb = pixels[i];
        const std::uint32_t alpha = argb >> 24;
        std::uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
        if (alpha != 0 && alpha != 255) {
            red = (red * 255 + alpha / 2) / alpha;
            green = (green * 255 + alpha / 2) / alpha;
            blue = (blue * 255 + alpha / 2) / alpha;
        }
        auto* bytes = reinterpret_cast<unsigned char*>(pixels + i);
        bytes[0] = static_cast<unsigned char>(red);
        bytes[1] = static_cast<unsigned char>(green);
        bytes[2] = static_cast<unsigned char>(blue);
        bytes[3] = static_cast<unsigned char>(alpha);
    }
}

// Draws the whole drawing, of natural size, stretched to width x height into rows (cleared, as
// librsvg leaves what it does not paint alone): in one call, or part by part where a side passes
// what one cairo surface holds.
bool draw(RsvgHandle* handle, double naturalWidth, double naturalHeight, int width, int height,
          unsigned char* rows, std::string* why) {
    const int stride = width * 4;
    const RsvgRectangle viewport{0, 0, naturalWidth, naturalHeight};
    for (int top = 0; top < height; top += LARGEST_SURFACE_SIDE)
        for (int left = 0; left < width; left += LARGEST_SURFACE_SIDE) {
            const int partWidth = std::min(LARGEST_SURFACE_SIDE, width - left);
            const int partHeight = std::min(LARGEST_SURFACE_SIDE, height - top);
            cairo_surface_t* surface = cairo_image_surface_create_for_data(
                rows + std::size_t(top) * std::size_t(stride) + std::size_t(left) * 4, CAIRO_FORMAT_ARGB32, partWidth,
                partHeight, stride);
            cairo_t* cr = cairo_create(surface);
            cairo_surface_destroy(surface);
            cairo_translate(cr, -left, -top);
            cairo_scale(cr, width / naturalWidth, height / naturalHeight);
            GError* error = nullptr;
            const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
            const cairo_status_t status = cairo_status(cr);
            cairo_destroy(cr);
            if (!drawn) {
                *why = "librsvg does not draw it: " + libraryWords(error);
                return false;
            }
            if (status != CAIRO_STATUS_SUCCESS) {
                *why = std::string("cairo does not draw it: ") + cairo_status_to_string(status);
                return false;
            }
        }
    return true;
}

// The whole file; false with errno set when it cannot be read.
bool readFile(const char* path, std::string* bytes) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[1 << 16];
    ssize_t got;
    while ((got = ::read(fd, block, sizeof block)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        bytes->append(block, std::size_t(got));
    }
    ::close(fd);
    return true;
}

bool readNumber(const char* text, long long* number) {
    char* end = nullptr;
    errno = 0;
    *number = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && *number >= 0;
}

int usage() { return failure("usage: pictexa-svg size DRAWING | pictexa-svg draw DRAWING LIMIT PIXELS [BOX_WIDTH BOX_HEIGHT]"); }
}  // namespace

int main(int argc, char** argv) {
    keepFreedMemory();
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    const bool drawing = mode == "draw";
    if (!(mode == "size" && argc == 3) && !(drawing && (argc == 5 || argc == 7))) return usage();
    long long limit = 0, pixels = 0, boxWidth = 0, boxHeight = 0;
    if (drawing && (!readNumber(argv[3], &limit) || !readNumber(argv[4], &pixels) || pixels > INT32_MAX)) return usage();
    if (argc == 7 && (!readNumber(argv[5], &boxWidth) || !readNumber(argv[6], &boxHeight) || boxWidth == 0 ||
                      boxHeight == 0))
        return usage();

    std::string bytes;
    if (!readFile(argv[2], &bytes)) return failure(std::string("cannot read the drawing: ") + std::strerror(errno));
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    if (!handle) return failure("librsvg does not read it as a drawing: " + libraryWords(error));
    rsvg_handle_set_dpi(handle, DOTS_PER_INCH);

    double naturalWidth = 0, naturalHeight = 0;
    naturalSize(handle, &naturalWidth, &naturalHeight);
    // A side under half a pixel rounds to none; one past what a size holds is no size either.
    if (!(naturalWidth >= 0.5 && naturalHeight >= 0.5 && naturalWidth < 1e15 && naturalHeight < 1e15))
        return failure("librsvg gives the drawing no size");
    const long long ownWidth = std::llround(naturalWidth), ownHeight = std::llround(naturalHeight);
    long long width = ownWidth, height = ownHeight;
    if (boxWidth > 0) previewFit(double(ownWidth), double(ownHeight), double(boxWidth), double(boxHeight), &width, &height);
    std::printf("%lld %lld\n", width, height);
    std::fflush(stdout);
    if (!drawing) return 0;

    // A row's bytes are counted in an int by cairo.
    if (width > limit / height || width > INT32_MAX / 4 || height > INT32_MAX) return REFUSED_OVER_LIMIT;
    const std::size_t length = std::size_t(width) * std::size_t(height) * 4;
    if (::ftruncate(int(pixels), off_t(length)) != 0)
        return failure(std::string("no memory for the drawing: ") + std::strerror(errno));
    void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, int(pixels), 0);
    if (mapped == MAP_FAILED) return failure(std::string("no memory for the drawing: ") + std::strerror(errno));
    auto* rows = static_cast<unsigned char*>(mapped);
    // Sized by ftruncate, the memory reads as zero: transparent black where nothing is painted.
    std::string why;
    if (!draw(handle, double(ownWidth), double(ownHeight), int(width), int(height), rows, &why)) return failure(why);
    toStraightRgba(reinterpret_cast<std::uint32_t*>(rows), std::size_t(width) * std::size_t(height));
    ::munmap(mapped, length);
    g_object_unref(handle);
    return 0;
}
