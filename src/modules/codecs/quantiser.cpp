// libimagequant behind one wrapper for the palette PNG and GIF writers (quantiser.h).
#include "modules/codecs/quantiser.h"

#include "modules/ground/unstoppable.h"
#include "modules/ground/ending.h"
#include "modules/codecs/imageErrors.h"

#include <omp.h>

namespace vimage {

namespace {
// libimagequant goes on while its callback answers non-zero; a 0 makes the running call give up
// with LIQ_ABORTED, which failed() hands to stopIfEnding.
int goOnUnlessEnding(float, void*) { return ending() ? 0 : 1; }

[[noreturn]] void failed(liq_error error, const QString& what) {
    if (error == LIQ_ABORTED) stopIfEnding();  // the only reason it is stopped
    throw ImageError(QString("cannot %1: libimagequant's error %2").arg(what).arg(int(error)));
}
}  // namespace

// The initialisers run in the order of the members, so OpenMP's count is read into threads before
// the body sets it to 1.
Quantiser::Quantiser(int colours, int speed) : threads(omp_get_max_threads()), attr(liq_attr_create(), liq_attr_destroy) {
    if (!attr || liq_set_max_colors(attr.get(), colours) != LIQ_OK || liq_set_quality(attr.get(), 0, 100) != LIQ_OK ||
        liq_set_speed(attr.get(), speed) != LIQ_OK)
        throw ImageError("the palette library cannot start (out of memory)");
    liq_attr_set_progress_callback(attr.get(), goOnUnlessEnding, nullptr);
    // Set last, after every step that may throw: a constructor that throws runs no destructor, and
    // nothing would give the count back.
    omp_set_num_threads(1);
}

// OpenMP keeps this setting per calling thread, so a quantiser must be destroyed on the thread
// that made it.
Quantiser::~Quantiser() { omp_set_num_threads(threads); }

Quantiser::Picture Quantiser::picture(const unsigned char* rgba, int width, int height) const {
    Picture made(liq_image_create_rgba(attr.get(), rgba, width, height, 0), liq_image_destroy);
    if (!made) throw ImageError(QString("cannot quantise a %1 x %2 picture: out of memory").arg(width).arg(height));
    return made;
}

Quantiser::Palette Quantiser::quantise(liq_image* picture) const {
    Palette palette(nullptr, liq_result_destroy);
    liq_error error = LIQ_OK;
    // Counting the colours asks nobody whether to go on: a large picture's must not hold the end.
    runUnstoppable([&] {
        liq_result* made = nullptr;
        error = liq_image_quantize(picture, attr.get(), &made);
        // Owned at once, so the result is freed on every way out; an error is thrown only after
        // runUnstoppable has returned.
        palette.reset(made);
    });
    if (error != LIQ_OK || !palette) failed(error, "make the palette of a picture");
    return palette;
}

void Quantiser::remap(liq_result* palette, liq_image* picture, float dithering, std::vector<unsigned char>& indices) {
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than an int holds.
    indices.resize(size_t(liq_image_get_width(picture)) * size_t(liq_image_get_height(picture)));
    // The callback on attr covers making the palette; remapping asks the one set on the result.
    liq_result_set_progress_callback(palette, goOnUnlessEnding, nullptr);
    liq_error error = liq_set_dithering_level(palette, dithering);
    if (error == LIQ_OK)
        runUnstoppable([&] { error = liq_write_remapped_image(palette, picture, indices.data(), indices.size()); });
    if (error != LIQ_OK) failed(error, "map a picture to its palette");
}

}  // namespace vimage
