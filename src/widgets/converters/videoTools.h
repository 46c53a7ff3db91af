#pragma once
// The video edition's tool: "Video Converter", every listed file to WebM through FFmpeg.
#include "widgets/converters/converters.h"

class VideoConv : public BaseConverter {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit VideoConv(QObject* parent = nullptr);

    // FFmpeg's facts; the first video frame becomes the cover. The search keeps the title alone.
    FileItem::Map getMeta(FileItem& item) override;
};

// The unit's tool classes in definition order.
const ToolClasses& videoToolClasses();
