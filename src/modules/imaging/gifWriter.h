#pragma once
// The one writer of every GIF, of an animation or of a picture alone (containers.h sends both
// here), through cgif with libimagequant's palettes. It builds on the image layer (vimage.h), never
// the other way round. Every failure throws vimage::ImageError and leaves no half-written file of
// its own.
#include "modules/imaging/vimage.h"

#include <vips/vips8>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace vimage {

// An animated GIF from full-canvas frames of one size, through cgif: every frame shows its own
// picture alone (each frame names a transparent colour, and the frame before one with transparent
// pixels is cleared after it), pixels at most half opaque transparent; a frame of at most 256
// colours keeps exactly those, any other is quantised by libimagequant as well as it would be alone;
// the delay to the nearest hundredth of a second (gifDelay); plays times (0: endless).
void writeGifAnimation(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
                       quint32 plays);
// The same from a sequence of frames: each frame's own delay to the nearest hundredth of a second
// (gifHundredths), its plays.
void writeGifAnimation(const FrameSequence& frames, const QString& outPath);
// The bytes of such a GIF of count frames, frame(i) giving frame i (all of one size), shown for
// hundredths[i] hundredths of a second, plays times: the writer under both. A frame that fails, or
// the program's end (checked before each frame), stops it with that failure.
QByteArray gifBytes(int count, const std::function<vips::VImage(int)>& frame, const std::vector<int>& hundredths,
                    quint32 plays, const QString& outPath);
// The delay of delayNum / delayDen seconds in a GIF's hundredths (gifHundredths); refused beyond
// the 65,535 a GIF holds.
quint64 gifDelay(quint32 delayNum, quint32 delayDen);

}  // namespace vimage
