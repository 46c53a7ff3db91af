#pragma once
// What chooses between the animation containers: the save that keeps every frame of an animation
// (GIF through gifWriter.h, animated WebP through webpAnimation.h, APNG through apngFiles.h, any
// other format through the image layer's save), and the opening of one (an APNG through
// apngFiles.h, anything else through the image layer). The icon files are iconFiles.h's. They
// build on the image layer (vimage.h), never the other way round. Every failure throws
// vimage::ImageError and leaves no half-written file of its own.
#include "modules/imaging/vimage.h"

#include <vips/vips8>

#include <QString>

namespace vimage {

// The save that keeps an animation: a strip of several frames in "GIF", "WEBP" or "APNG" with
// every frame, its delay and the loop count; a GIF of one picture through the same GIF writer.
// Anything else goes to vimage::save (an "APNG" of one frame as a "PNG"). Succeeds only with a
// non-empty file at path; on failure removes what was written.
void saveFrames(const vips::VImage& image, const QString& format, const QString& path,
                const SaveOptions& options = {});
// The save of saveFrames from a sequence of frames, for "GIF", "WEBP" and "APNG" (refused for any
// other format), the same file as saveFrames writes of the same frames: no more than the frame
// being written is held in pixels (an APNG goes to the file frame by frame; the GIF and WebP
// encoders keep what they coded).
void saveFrameSequence(const FrameSequence& frames, const QString& format, const QString& path,
                       const SaveOptions& options = {});

// Every frame of an animation, an APNG read by readApng, GIF and WebP by vimage::openAllPages; any
// other file as vimage::openOrDraw.
Image openAnimation(const QString& path);

}  // namespace vimage
