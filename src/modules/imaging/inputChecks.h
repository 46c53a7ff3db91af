#pragma once
// Whether an input's data is whole, told in this call's own words, and the rule for JPEG data
// under which the operations open their inputs (jpegDecoder.h).
#include <QString>

#include <functional>

namespace vimage {

// Runs work, which opens its inputs with the functions above, with the rule of jpegDecoder.h for
// JPEG inputs at no cost on healthy files: libvips decodes them failing on every libjpeg warning,
// and only when work then fails is each file it opened through libvips checked (requireWholeData).
// Damaged data fails with that file's own reason, whatever failed first (libvips decodes lazily,
// so a damaged input usually fails the write); when a JPEG had only harmless warnings work runs
// again with those JPEGs decoded leniently, failing only when the file ends early; when every input
// is whole the failure is work's own. work must be safe to repeat: it writes its output into place.
// Outside such a run, open() checks each JPEG before libvips decodes it (a decode at an eighth of
// the size).
// Throws ImageError naming the file and libjpeg's reason when its pixel data is missing or corrupt
// by the rule of jpegDecoder.h: a decode at an eighth of the size, which reads all of the data at a
// fraction of a full decode's cost (a multi-scan file over the pixel limit is refused: it keeps all
// of its coefficients while it decodes, at any scale).
void requireWholeJpegData(const QString& path);
void runUnderJpegRule(const std::function<void()>& work);
// Throws ImageError naming the file and why its data does not decode, in this call's own words:
// JPEG by the rule of jpegDecoder.h, PNG with libpng's reason, a GIF that ends early as such (its
// records read through giflib); GIF, WebP, TIFF and HEIF decoded by libvips on this thread (with
// plain words: libvips' reason goes to the shared buffer); files read through Qt, drawings,
// unknown files and files over the pixel limit are not looked at. For failure paths: it decodes
// the file.
void requireWholeData(const QString& path);
// A page number that stands for every page (every frame) of a file that has pages.
constexpr int ALL_PAGES = -1;
// True when libvips decodes the page (ALL_PAGES: every page) of a file in format ("" when unknown)
// to its last row on the calling thread, strip by strip, failing where the data ends early: the
// answer is this call's own, where libvips' thread pool sometimes reports success for a JPEG cut
// short (its reason is not: that goes to the shared buffer, which this clears).
bool decodesOnThisThread(const QString& path, const QString& format, int page = 0);

}  // namespace vimage
