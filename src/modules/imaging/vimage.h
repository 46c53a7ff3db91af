#pragma once
// A small layer over libvips: opening a file (format name, layout, orientation and colour profile
// settled), the layout conversions the image operations need, exact resizes and saving the formats
// libvips writes (the icon and animation containers are written on top of this: iconFiles.h,
// gifWriter.h, apngFiles.h and webpAnimation.h, chosen between by containers.h).
// Every failure throws ImageError with a message built from the operation and the path, and a reason
// of this call's own: a decoder's (libjpeg, libpng), the system's, or plain words. Never text from
// libvips' process-wide error buffer, which every thread shares and libvips' own worker threads
// write to: nothing in it can be told to be this job's.
// The operations include this header alone; each of its parts below is a unit of its own.
#include <vips/vips8>

#include "modules/codecs/imageErrors.h"
#include "modules/outputs/outcome.h"

#include "modules/imaging/encoding.h"
#include "modules/imaging/frames.h"
#include "modules/imaging/imageLibrary.h"
#include "modules/imaging/imageOpening.h"
#include "modules/imaging/inputChecks.h"
#include "modules/imaging/layouts.h"
#include "modules/imaging/palettes.h"
#include "modules/imaging/qtImages.h"
#include "modules/imaging/resizing.h"
#include "modules/imaging/saving.h"
#include "modules/imaging/svgDrawing.h"

#include <QSize>
#include <QString>

#include <functional>
#include <stdexcept>
#include <vector>
