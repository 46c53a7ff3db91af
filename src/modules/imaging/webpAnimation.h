#pragma once
// Animated WebP files, through libwebp's animation encoder (libvips' WebP writer turns delays of
// 10 ms or less into 100 ms). It builds on the image layer (vimage.h), never the other way round.
// Every failure throws vimage::ImageError and leaves no half-written file of its own.
#include "modules/imaging/vimage.h"

#include <QString>
#include <QStringList>

namespace vimage {

// Animated WebP from full-canvas frames of one size, at libwebp's default lossy quality: each frame
// replaces the last; delayNum / delayDen seconds per frame, to the nearest millisecond; plays times
// (0: endless).
void writeWebpAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum,
                        quint32 delayDen, quint32 plays);
// The same from a sequence of frames: each frame's own delay to the millisecond, its plays; lossy
// at options.quality (the library's 75 at -1), effort 6 when asked.
void writeWebpAnimation(const FrameSequence& frames, const QString& outPath, const SaveOptions& options = {});

}  // namespace vimage
