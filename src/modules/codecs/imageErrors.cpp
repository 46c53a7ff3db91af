// What the image code and its decoders throw, and the failure lines made of it (imageErrors.h).
#include <vips/vips8>  // vips before Qt

#include "modules/codecs/imageErrors.h"

#include "modules/ground/ending.h"

namespace vimage {

QString errorText(const std::exception& error, const QString& path) {
    if (dynamic_cast<const ImageError*>(&error) || dynamic_cast<const ProgramEnding*>(&error)) {
        const QString text = QString::fromUtf8(error.what());
        return text.contains(path) ? text : "\"" + path + "\": " + text;
    }
    if (dynamic_cast<const vips::VError*>(&error)) {
        vips_error_clear();
        return "the image library failed on \"" + path + "\"";
    }
    return QString::fromLocal8Bit(error.what());
}

}  // namespace vimage
