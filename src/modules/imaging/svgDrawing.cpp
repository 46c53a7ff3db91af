// SVG drawings through the program's SVG drawer (svgDrawer.cpp), a process of its own: their
// sizes read, and their pixels drawn into memory shared with it.
#include "modules/imaging/imageParts.h"

#include "modules/functions.h"
#include "modules/programs/process.h"

#include <QFileInfo>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

using vips::VError;
using vips::VImage;

namespace vimage {

namespace {
// What the drawer answers with exit status 3: the drawing has more pixels than it was allowed.
constexpr int SVG_REFUSED_OVER_LIMIT = 3;

// What the SVG drawer says of a drawing: its size (as drawn, for a drawing), and for a drawing,
// whether it was refused for having more pixels than allowed.
struct SvgAnswer {
    long long width = 0, height = 0;
    bool overLimit = false;
};

// Runs the program's SVG drawer (src/modules/imaging/svgDrawer.cpp) on the drawing at path within
// SVG_DRAWING_LIMIT_MS, to read its size, or to draw it (arguments after the mode) into inherited.
// librsvg parses and draws in calls that nothing stops, and a process can be ended in the middle,
// at the limit or at the program's end (runProcess). Fails with librsvg's words when the drawer
// does.
SvgAnswer runSvgDrawer(const QString& path, const QStringList& arguments, int inherited) {
    const QString cannot = QString("cannot draw \"%1\" as SVG: ").arg(path);
    ProcessRun run;
    run.program = SVG_DRAWER();
    run.args = QStringList{inherited >= 0 ? "draw" : "size", QFileInfo(path).absoluteFilePath()} + arguments;
    run.timeLimitMs = SVG_DRAWING_LIMIT_MS;
    run.out = ProcessRun::Output::Collect;
    run.outputCapBytes = 64;  // one line of two numbers
    run.inheritedDescriptor = inherited;
    const ProcessResult result = runProcess(run);
    if (result.timedOut)
        fail(cannot + QString("the drawing ran past its time limit of %1 s").arg(result.limitMs / 1000.0));
    if (!result.started) fail(cannot + "the drawing program did not start: " + result.errorText);
    SvgAnswer answer;
    answer.overLimit = result.exitedWith(SVG_REFUSED_OVER_LIMIT);
    if (!answer.overLimit && !result.exitedWith(0))
        fail(cannot + (result.lastErrorLine.isEmpty() ? result.failureText() : result.lastErrorLine));
    const QList<QByteArray> sides = result.out.trimmed().split(' ');
    if (sides.size() == 2) {
        answer.width = sides[0].toLongLong();
        answer.height = sides[1].toLongLong();
    }
    if (answer.width <= 0 || answer.height <= 0) fail(cannot + "the drawing program gave no size");
    return answer;
}

// A drawing's size as a QSize: one too large for it has too many pixels.
QSize drawingSize(const QString& path, long long width, long long height) {
    if (width > INT_MAX || height > INT_MAX) checkPixelLimit(path, width, height);
    return QSize(int(std::min<long long>(width, INT_MAX)), int(std::min<long long>(height, INT_MAX)));
}

struct PixelMapping {
    void* address;
    size_t length;
};
void unmapPixels(VipsImage*, PixelMapping* mapping) {
    ::munmap(mapping->address, mapping->length);
    delete mapping;
}

// The pixels of the SVG drawing at path, drawn by the drawer at its own size (box invalid) or as
// its preview within box, into memory this process shares with it: nothing of the drawing goes to
// a file. What the drawer left is mapped as it is; the memory goes with the last image that uses it.
VImage drawnBySvgDrawer(const QString& path, const QSize& box) {
    const QString cannot = QString("cannot draw \"%1\" as SVG: ").arg(path);
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } pixels{::memfd_create("pictexa-svg", MFD_CLOEXEC)};
    if (pixels.fd < 0) fail(cannot + "no memory to draw into: " + QString::fromLocal8Bit(std::strerror(errno)));
    QStringList arguments{QString::number(IMAGE_PIXEL_LIMIT), QString::number(pixels.fd)};
    if (box.isValid()) arguments << QString::number(box.width()) << QString::number(box.height());
    const SvgAnswer answer = runSvgDrawer(path, arguments, pixels.fd);
    const QSize drawn = drawingSize(path, answer.width, answer.height);
    if (answer.overLimit) {
        checkPixelLimit(path, drawn.width(), drawn.height());
        fail(cannot + "the drawing program refused its size");
    }
    const size_t length = size_t(drawn.width()) * size_t(drawn.height()) * 4;
    struct stat file {};
    void* address = MAP_FAILED;
    if (::fstat(pixels.fd, &file) == 0 && size_t(file.st_size) == length)
        address = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, pixels.fd, 0);
    if (address == MAP_FAILED) fail(cannot + "the drawing program did not draw the whole drawing");
    VipsImage* image = vips_image_new_from_memory(address, length, drawn.width(), drawn.height(), 4, VIPS_FORMAT_UCHAR);
    if (!image) {
        ::munmap(address, length);
        fail(cannot + "the image library takes no more images");
    }
    g_signal_connect(image, "postclose", G_CALLBACK(unmapPixels), (new PixelMapping{address, length}));
    return VImage(image).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}
}  // namespace

// The size of the SVG drawing at path as librsvg reads it, read by the drawer (nothing is drawn).
QSize svgSize(const QString& path) {
    init();
    const SvgAnswer answer = runSvgDrawer(path, {}, -1);
    return drawingSize(path, answer.width, answer.height);
}

VImage drawSvg(const QString& path, const QSize& box) {
    init();
    return drawnBySvgDrawer(path, box);
}

}  // namespace vimage
