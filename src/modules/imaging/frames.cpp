// Animation strips: the frames of an animation stacked in one image, as libvips keeps them; frame
// sequences and the delays the writers take (frames.h).
#include "modules/imaging/imageParts.h"

#include <QRegularExpression>

#include <algorithm>

using vips::VError;
using vips::VImage;

namespace vimage {

int frameCount(const VImage& image) {
    if (!image.get_typeof(VIPS_META_PAGE_HEIGHT)) return 1;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    if (pageHeight <= 0 || pageHeight >= image.height() || image.height() % pageHeight != 0) return 1;
    return image.height() / pageHeight;
}

VImage frameAt(const VImage& image, int index) {
    if (frameCount(image) == 1) return image;
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    VImage frame = image.crop(0, index * pageHeight, image.width(), pageHeight).copy();
    frame.remove(VIPS_META_PAGE_HEIGHT);  // else the TIFF and HEIF writers would look for pages
    return frame;
}

VImage firstFrame(const VImage& image) { return frameAt(image, 0); }

std::vector<int> frameDelays(const VImage& image) {
    const int frames = frameCount(image);
    std::vector<int> delays;
    if (image.get_typeof("delay")) delays = image.get_array_int("delay");  // a copy: writers may change theirs
    delays.resize(size_t(frames), DEFAULT_FRAME_DELAY);
    for (int& delay : delays) delay = std::max(0, delay);
    return delays;
}

VImage eachFrame(const VImage& image, const std::function<VImage(const VImage&)>& change) {
    const int frames = frameCount(image);
    if (frames == 1) return change(image);
    const int pageHeight = image.get_int(VIPS_META_PAGE_HEIGHT);
    const auto changedFrame = [&](int i) { return change(image.crop(0, i * pageHeight, image.width(), pageHeight)); };
    // Each frame is computed on its own, straight into one strip in memory that takes the first
    // frame's fields. A join of every frame's lazy pipeline keeps a region on the source for each
    // frame, and libvips looks through all of them for every request: time by the square of the
    // frame count.
    const VImage first = changedFrame(0);
    VImage strip = first.embed(0, 0, first.width(), first.height() * frames).copy_memory();
    for (int i = 1; i < frames; ++i) {
        const VImage frame = changedFrame(i);
        if (frame.width() != first.width() || frame.height() != first.height() || frame.bands() != first.bands() ||
            frame.format() != first.format())
            fail(QString("frame %1 changed into another size or kind than the first").arg(i + 1));
        strip.draw_image(frame, 0, i * first.height());
    }
    strip.set(VIPS_META_PAGE_HEIGHT, first.height());
    return strip;
}

quint64 gifHundredths(quint64 ticks, quint64 perSecond) {
    if (ticks == 0) return 0;
    return std::max<quint64>(1, (ticks * 200 + perSecond) / (2 * perSecond));
}

bool holdsFrames(const QString& format) { return format == "GIF" || format == "WEBP" || format == "APNG"; }

std::pair<quint32, quint32> delayFraction(const QString& text) {
    static const QRegularExpression form("^\\s*(\\d+)\\s*(?:x\\s*(\\d+))?\\s*$");
    const QRegularExpressionMatch match = form.match(text);
    bool ok1 = false, ok2 = true;
    const quint32 num = match.hasMatch() ? match.captured(1).toUInt(&ok1) : 0;
    const quint32 den = match.hasMatch() && match.hasCaptured(2) ? match.captured(2).toUInt(&ok2) : 100;
    if (!ok1 || !ok2 || den == 0)
        throw ImageError("the delay \"" + text + "\" is not a number of ticks");
    return {num, den};
}

namespace {
quint32 playsOf(const VImage& strip) {
    return strip.get_typeof("loop") ? quint32(std::max(0, strip.get_int("loop"))) : 0;
}
}  // namespace

FrameSequence frameSequence(const VImage& strip) {
    return {frameCount(strip), frameDelays(strip), playsOf(strip), [strip](int i) { return frameAt(strip, i); }};
}

}  // namespace vimage
