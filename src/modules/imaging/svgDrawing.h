#pragma once
// SVG drawings, drawn by the program's SVG drawer (svgDrawer.cpp) in a process of its own.
#include <vips/vips8>

#include <QSize>
#include <QString>

namespace vimage {

// The one way an SVG is drawn: by librsvg from the file's bytes in memory, so no external resource
// (another local picture, a URL) is ever read; at the size the file gives, or as its preview within
// box when that is valid (drawn at the preview's own size, previewFit), 8-bit sRGB with alpha, its
// size read in the same run. A drawing of more than
// IMAGE_PIXEL_LIMIT pixels is refused before it is drawn. The drawing is made before this returns,
// whole in one call, by the program's SVG drawer (SVG_DRAWER) in a process of its own, into memory
// shared with it (no file): one that runs past SVG_DRAWING_LIMIT_MS is ended and fails saying so,
// and the program's end ends it too (ProgramEnding). The failures give librsvg's own words.
vips::VImage drawSvg(const QString& path, const QSize& box = {});

}  // namespace vimage
