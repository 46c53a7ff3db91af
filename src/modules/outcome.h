#pragma once
// What a failed operation says, from the bottom of the back ends: the answer of every operation a
// task runs (Outcome: done, or failed with its reason), the image and write errors the image code
// and its decoders throw, the building of a failure's line from them, and the pixel limit's refusals. Nothing here includes libvips, so the
// decoders below the image layer (pngFile, jpegDecoder) take their errors from here.
#include <QString>

#include <stdexcept>

// Done, or failed with the reason the row shows: the operation's own error line, never another
// job's. explicit operator bool, so `if (!op(...))` reads as it did when operations answered bool.
class Outcome {
public:
    Outcome() = default;  // done
    static Outcome failure(const QString& reason);

    explicit operator bool() const { return !failed_; }
    // Why it failed; empty when it did not.
    const QString& reason() const { return reason_; }

private:
    bool failed_ = false;
    QString reason_;
};

// Logs line as an error and answers it as the failure's reason: one step for an operation that fails.
Outcome logFailure(const QString& line);

namespace vimage {

class ImageError : public std::runtime_error {
public:
    explicit ImageError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

// A write that failed; its text names path, the file written to, and why in the system's words
// where it has some (writeFault). A temporary name beside the output gives way to the output's own
// as the failure leaves its OutputFile (OutputFile::write).
class WriteError : public ImageError {
public:
    WriteError(const QString& path, const QString& message) : ImageError(message), path_(path) {}
    const QString& path() const { return path_; }

private:
    QString path_;
};

// The one error line of an image operation, which names the input path: an ImageError's own text,
// after the path when the text does not name it. Of a bare library failure only the path is told
// (libvips' error buffer is shared by every thread).
QString errorText(const std::exception& error, const QString& path);

// Refuses (ImageError, one line naming the size and the limit) an image whose header gives more
// than IMAGE_PIXEL_LIMIT pixels, every frame counted.
void checkPixelLimit(const QString& path, long long width, long long height, long long frames = 1);
// The same limit for what an operation would write to path: frames of width x height, all counted.
void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames = 1);

}  // namespace vimage
