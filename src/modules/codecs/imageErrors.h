#pragma once
// What the image code and its decoders throw when a picture cannot be read or written, and the
// building of a failure's line from it. The header includes no libvips, so the decoders below the
// image layer (pngFile, jpegDecoder, tiffFile, heifFile) take their errors from here.
#include <QString>

#include <stdexcept>

namespace vimage {

// What a decoder says of a file that ends inside its data.
inline constexpr char FILE_ENDS_EARLY[] = "the file ends early";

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
// or the end's (ProgramEnding: a stop, in every format's write alike), after the path when the text
// does not name it. Of a bare library failure only the path is told (libvips' error buffer is
// shared by every thread).
QString errorText(const std::exception& error, const QString& path);

}  // namespace vimage
