// pictexa-svg DRAWING PIXELS: draws the SVG file DRAWING as the image layer draws one (libvips'
// svgload_buffer from the file's bytes in memory, so that no other file and no URL is read) and
// writes its pixels to PIXELS as rows of 8-bit RGBA without padding. Exit status 0 once every row
// is written; otherwise one line on standard error says why, in libvips' and librsvg's words
// (this process's error buffer is this drawing's alone).
//
// The image layer runs it as a program of its own: librsvg draws a region of the drawing in one
// call that nothing stops, so only a process can be ended in the middle of a drawing, when it
// runs past its time limit or the program ends.
#include <vips/vips.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {
int failure(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
}

// libvips' reason on one line.
std::string libraryWords() {
    std::string words = vips_error_buffer();
    for (char& c : words)
        if (c == '\n') c = ' ';
    while (!words.empty() && words.back() == ' ') words.pop_back();
    return words.empty() ? "librsvg failed" : words;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return failure("usage: pictexa-svg DRAWING PIXELS");
    if (VIPS_INIT(argv[0])) return failure("the image library does not start: " + libraryWords());
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return failure("cannot read the drawing");
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    VipsImage* drawing = nullptr;
    if (vips_svgload_buffer(const_cast<char*>(bytes.data()), bytes.size(), &drawing, "access", VIPS_ACCESS_SEQUENTIAL,
                            nullptr) != 0)
        return failure("librsvg does not read it as a drawing: " + libraryWords());
    if (drawing->Bands != 4 || drawing->BandFmt != VIPS_FORMAT_UCHAR)
        return failure("librsvg drew something other than 8-bit RGBA");
    const int saved = vips_rawsave(drawing, argv[2], nullptr);
    g_object_unref(drawing);
    if (saved != 0) return failure("the drawing failed: " + libraryWords());
    return 0;
}
