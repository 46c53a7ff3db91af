#pragma once
// Writes images as the pages of one PDF through cairo: one page per frame, one point per pixel.
#include <QString>
#include <QStringList>

namespace vimage {

// Every frame of an animation (GIF, WebP, APNG) or a multi-image file gives a page, and one line
// says so. JPEG files (not CMYK, no colour profile other than sRGB) are embedded as they are, one
// with an EXIF orientation turned by the page's drawing; other frames are stored losslessly, in
// sRGB. Throws ImageError; a failed write leaves no file.
void writeImagesPdf(const QStringList& inPaths, const QString& outPath);

}  // namespace vimage
