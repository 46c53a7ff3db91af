#pragma once
// APNG files, which libvips neither writes nor reads as an animation (its PNG loader leaves the
// frames out): the writer, from PNG frames or a sequence of frames, each frame written to the file
// as it comes, and the reader of an APNG's frames one at a time. It builds on the image layer
// (vimage.h), never the other way round. Every failure throws vimage::ImageError, and a write
// leaves no half-written file of its own.
#include "modules/imaging/vimage.h"

#include <vips/vips8>

#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace vimage {

// APNG from full-canvas PNG frames of one size and kind: each frame replaces the last and is cleared
// after it; delayNum / delayDen seconds per frame (a fraction beyond 16 bits reduced, else to the
// millisecond up to 65 s and coarser beyond), plays times (0: endless).
void writeApng(const QStringList& framePaths, const QString& outPath, quint32 delayNum, quint32 delayDen,
               quint32 plays);
// The same from a sequence of frames, 8-bit RGB or RGBA: each frame's own delay (to the millisecond
// up to 65 s) and its plays; the frames deflated as vimage::encode does (options.optimize: the
// strongest deflate).
void writeApng(const FrameSequence& frames, const QString& outPath, const SaveOptions& options = {});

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

}  // namespace vimage
