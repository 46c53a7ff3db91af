#include "res_images/res_images.h"

#include <QResource>

#include <cstddef>

// The tree as compiled by rcc (format version 3, uncompressed), embedded by the build.
extern const unsigned char res_images_rcc[];
extern const std::size_t res_images_rcc_size;

void qInitResources() { QResource::registerResource(res_images_rcc); }

void qCleanupResources() { QResource::unregisterResource(res_images_rcc); }
