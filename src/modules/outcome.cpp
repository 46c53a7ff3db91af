#include <vips/vips8>  // vips before Qt

#include "modules/outcome.h"

#include "modules/functions.h"

Outcome Outcome::failure(const QString& reason) {
    Outcome outcome;
    outcome.failed_ = true;
    outcome.reason_ = reason;
    return outcome;
}

Outcome logFailure(const QString& line) {
    logError(line);
    return Outcome::failure(line);
}

namespace vimage {

namespace {
[[noreturn]] void refuse(const QString& message) {
    vips_error_clear();
    throw ImageError(message);
}

QString pixelsText(long long width, long long height, long long frames) {
    const QString size = QString("%1 x %2 pixels").arg(width).arg(height);
    return frames > 1 ? QString("%1 frames of %2").arg(frames).arg(size) : size;
}
}  // namespace

QString errorText(const std::exception& error, const QString& path) {
    if (const auto* image = dynamic_cast<const ImageError*>(&error)) {
        const QString text = image->text();
        return text.contains(path) ? text : "\"" + path + "\": " + text;
    }
    if (dynamic_cast<const vips::VError*>(&error)) {
        vips_error_clear();
        return "the image library failed on \"" + path + "\"";
    }
    return QString::fromLocal8Bit(error.what());
}

void checkPixelLimit(const QString& path, long long width, long long height, long long frames) {
    if (width * height * frames > IMAGE_PIXEL_LIMIT)
        refuse(QString("refused \"%1\": its header gives %2, more than the limit of %3")
                   .arg(path, pixelsText(width, height, frames))
                   .arg(IMAGE_PIXEL_LIMIT));
}

void checkOutputPixelLimit(const QString& path, long long width, long long height, long long frames) {
    if (width * height * frames > IMAGE_PIXEL_LIMIT)
        refuse(QString("refused to write \"%1\": %2, more than the limit of %3")
                   .arg(path, pixelsText(width, height, frames))
                   .arg(IMAGE_PIXEL_LIMIT));
}

}  // namespace vimage
