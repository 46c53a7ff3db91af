#pragma once
// Writers of the container files that libvips does not write: multi-size icons (ICO, ICNS) whose
// entries are 32-bit PNG images, and APNG and animated WebP files from PNG frames or animation
// strips (libvips writes no APNG, and its WebP writer changes short delays); and the reader of
// an APNG's frames, which libvips' PNG loader leaves out. They build on the image layer (vimage.h),
// never the other way round. Every failure throws vimage::ImageError and leaves no half-written file
// of its own.
#include "modules/imaging/vimage.h"

#include <vips/vips8>

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vimage {

// 16, 24, 32, 48, 64, 128 and 256 pixels square.
QList<QSize> defaultIcoSizes();
// The longest side an ICO entry has (its directory holds a byte per side, 0 standing for 256).
constexpr int ICO_LARGEST_SIDE = 256;

// ICO: one entry per distinct size of the list, smallest first, leaving out sizes over
// ICO_LARGEST_SIDE on a side, and sizes larger than the first copy that no copy has. An entry is
// the copy of exactly that size, else the first copy shrunk to fit it, proportions kept. copies
// are 8-bit RGBA, the first one the source.
void writeIco(const QString& path, const QList<vips::VImage>& copies, const QList<QSize>& sizes);

// ICNS: the entries ic07 ic08 ic09 ic10 ic11 ic12 ic13 ic14 (128 256 512 1024 32 64 256 512), each
// the copy of that width, else the first copy scaled to the square (bicubic).
void writeIcns(const QString& path, const QList<vips::VImage>& copies);

// The image as an icon file of one source: format "ICO" (the default sizes up to the image's own;
// an image smaller than each of them at its own size) or "ICNS". Succeeds only with a non-empty
// file at path; on failure removes what was written.
void saveIcon(const vips::VImage& image, const QString& format, const QString& path);
// An ICO of these pictures (8-bit RGBA, as iconEntries reads an icon's entries), each an entry
// at its own size: the icon's entries again, none added or scaled. The same promise as saveIcon.
void saveIcoEntries(const std::vector<vips::VImage>& entries, const QString& path);

// APNG from full-canvas PNG frames of one size and kind: each frame replaces the last and is cleared
// after it; delayNum / delayDen seconds per frame (a fraction beyond 16 bits reduced, else to the
// millisecond up to 65 s and coarser beyond), plays times (0: endless).
void writeApng(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
               quint32 plays);
// The same from every frame of an animation strip (vimage::frameCount), 8-bit RGB or RGBA: each
// frame's own "delay" (to the millisecond up to 65 s) and the strip's "loop"; the frames deflated
// as vimage::encode does (options.optimize: the strongest deflate).
void writeApng(const vips::VImage& strip, const QString& outPath, const SaveOptions& options = {});
// Animated WebP from full-canvas frames of one size, through libwebp's animation encoder at its
// default lossy quality: each frame replaces the last; delayNum / delayDen seconds per frame, to the
// nearest millisecond; plays times (0: endless). (libvips' writer turns delays of 10 ms or less
// into 100 ms.)
void writeWebpAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum,
                        quint32 delayDen, quint32 plays);
// An animated GIF from full-canvas frames of one size, through cgif: every frame shows its own
// picture alone (each frame names a transparent colour, and the frame before one with transparent
// pixels is cleared after it), pixels at most half opaque transparent; a frame of at most 256
// colours keeps exactly those, any other is quantised by libimagequant as well as it would be alone;
// the delay to the nearest hundredth of a second (gifDelay); plays times (0: endless).
void writeGifAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
                       quint32 plays);
// The same from every frame of an animation strip: each frame's own "delay" to the nearest
// hundredth of a second (gifHundredths), the strip's "loop".
void writeGifAnimation(const vips::VImage& strip, const QString& outPath);
// The bytes of such a GIF of count frames, frame(i) giving frame i (all of one size), shown for
// hundredths[i] hundredths of a second, plays times: the writer under both. A frame that fails, or
// the program's end (checked before each frame), stops it with that failure.
QByteArray gifBytes(int count, const std::function<vips::VImage(int)>& frame, const std::vector<int>& hundredths,
                    quint32 plays, const QString& outPath);
// The delay of delayNum / delayDen seconds in a GIF's hundredths (gifHundredths); refused beyond
// the 65,535 a GIF holds.
quint64 gifDelay(quint32 delayNum, quint32 delayDen);
// The same from every frame of an animation strip: each frame's own "delay" to the millisecond, the
// strip's "loop"; lossy at options.quality (the library's 75 at -1), effort 6 when asked.
void writeWebpAnimation(const vips::VImage& strip, const QString& outPath, const SaveOptions& options = {});
// The save that keeps an animation: a strip of several frames in "GIF", "WEBP" or
// "APNG" with every frame, its delay and the loop count; a GIF of one picture through the same GIF
// writer. Anything else goes to vimage::save (an "APNG" of one frame as a "PNG"). Succeeds only with a non-empty file at path; on failure removes
// what was written.
void saveFrames(const vips::VImage& image, const QString& format, const QString& path,
                const SaveOptions& options = {});
// ImageMagick's delay text as a frame delay: ticks of 1/100 s, or "ticks x ticks-per-second", each
// a 32-bit whole number (the writers say what their format holds).
std::pair<quint32, quint32> delayFraction(const QString& text);

// An animation handed to a writer one frame at a time: count frames, frame(i) asked for in order
// from 0, once each, and given up before the next is asked for; delays in milliseconds, plays times
// (0: endless).
struct FrameSequence {
    int count = 0;
    std::vector<int> delays;
    quint32 plays = 0;
    std::function<vips::VImage(int)> frame;
};
// The save of saveFrames from such a sequence, for "GIF", "WEBP" and "APNG" (refused for any other
// format), the same file as saveFrames writes of the same frames: no more than the frame being
// written is held in pixels (an APNG goes to the file frame by frame; the GIF and WebP encoders keep
// what they coded).
void saveFrameSequence(const FrameSequence& frames, const QString& format, const QString& path,
                       const SaveOptions& options = {});

// True when the file is a PNG whose animation control chunk comes before its image data.
bool isApng(const QString& path);
// The frames of an APNG read from its file one at a time, in order, each as readApng gives it:
// what is held is the index of the file's chunks, the canvas and the canvas before the frame, never
// every frame (a frame's compressed data is read from the file when its turn comes). The pixel
// limit counts every frame; a frame's damaged data fails when that frame is read.
class ApngFrames {
public:
    explicit ApngFrames(const QString& path);
    ~ApngFrames();
    ApngFrames(const ApngFrames&) = delete;
    ApngFrames& operator=(const ApngFrames&) = delete;

    int count() const;
    QSize size() const;
    std::vector<int> delays() const;  // milliseconds
    quint32 plays() const;
    // The next frame as it is shown, 8-bit RGBA in memory, the file's colour profile applied.
    vips::VImage next();

private:
    struct State;
    std::unique_ptr<State> state_;
};
// Every frame of an APNG as libvips keeps an animation (see vimage::openAllPages), 8-bit RGBA: each
// frame's region decoded by libvips from a PNG stream of its own (the file's palette, transparency
// and colour chunks copied) and composed onto the canvas by the frame's blend and dispose operations;
// delays from delay_num / delay_den, loop from num_plays. The pixel limit counts every frame.
vips::VImage readApng(const QString& path);
// Every frame of an animation, an APNG read here, GIF and WebP by vimage::openAllPages; any other
// file as vimage::openOrDraw.
Image openAnimation(const QString& path);

}  // namespace vimage
