#pragma once
// Animation strips: every frame of an animation stacked in one image, as libvips keeps them; an
// animation handed to a writer one frame at a time, and the delays the writers take.
#include <vips/vips8>

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace vimage {

// Animation strips: frames in the image (1 for a picture), one frame (or the first) as a picture
// of its own, each frame's delay in milliseconds (DEFAULT_FRAME_DELAY where the strip names none),
// and a change made to each frame on its own (a resize, a turn), the strip rebuilt in memory.
constexpr int DEFAULT_FRAME_DELAY = 100;
int frameCount(const vips::VImage& image);
vips::VImage frameAt(const vips::VImage& image, int index);
vips::VImage firstFrame(const vips::VImage& image);
std::vector<int> frameDelays(const vips::VImage& image);
vips::VImage eachFrame(const vips::VImage& image, const std::function<vips::VImage(const vips::VImage&)>& change);
// A delay of ticks / perSecond seconds as GIF stores it: the nearest hundredth of a second, at
// least one for a delay that is not 0 (players show 0 as 100 ms); more than GIF's 65,535 is the
// caller's to refuse.
quint64 gifHundredths(quint64 ticks, quint64 perSecond);
// The formats whose writers keep every frame of an animation: "GIF" (save, below), "WEBP" and
// "APNG" (containers.h: saveFrames).
bool holdsFrames(const QString& format);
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
// The frames of a strip, cut from it as they are asked for: each frame's own delay, the strip's
// "loop".
FrameSequence frameSequence(const vips::VImage& strip);

}  // namespace vimage
