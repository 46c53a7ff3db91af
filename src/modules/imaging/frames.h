#pragma once
// Animation strips: every frame of an animation stacked in one image, as libvips keeps them.
#include <vips/vips8>

#include <QString>

#include <functional>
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

}  // namespace vimage
