#pragma once
// libimagequant behind one wrapper, for the palette PNG writer and the GIF writer: its objects owned
// here, its OpenMP threads kept to the calling thread, the program's end stopping a palette that is
// being made. Every failure throws ImageError.
#include <libimagequant.h>

#include <QString>

#include <memory>
#include <vector>

namespace vimage {

class Quantiser {
public:
    using Picture = std::unique_ptr<liq_image, void (*)(liq_image*)>;
    using Palette = std::unique_ptr<liq_result, void (*)(liq_result*)>;

    // Palettes of at most colours entries (up to 256) at libimagequant's speed (1 to 10), quality
    // up to 100. While it lives, this thread's calls into libimagequant run on this thread alone:
    // OpenMP's waiting costs several times what a frame's or a picture's work takes, and the tasks
    // already run on threads of their own.
    Quantiser(int colours, int speed);
    ~Quantiser();
    Quantiser(const Quantiser&) = delete;
    Quantiser& operator=(const Quantiser&) = delete;

    // 8-bit RGBA rows, no padding, which stay in the caller's memory while the picture lives.
    Picture picture(const unsigned char* rgba, int width, int height) const;
    // The palette libimagequant makes for the picture.
    Palette quantise(liq_image* picture) const;
    // Each pixel's entry of palette (which may be another picture's of this quantiser), dithered at
    // level (0: the nearest entry); palette's entries as liq_get_palette then gives them, which the
    // remapping may have moved.
    static void remap(liq_result* palette, liq_image* picture, float dithering, std::vector<unsigned char>& indices);

private:
    int threads;  // OpenMP's count before, given back at the end
    std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr;
};

}  // namespace vimage
