#pragma once
// The audio edition's tool: "Audio Converter", every listed file to WAV through FFmpeg.
#include "widgets/converters/converters.h"

class AudioConv : public BaseConverter {
    Q_OBJECT
public:
    static const ToolClass descriptor;
    explicit AudioConv(QObject* parent = nullptr);

    // FFmpeg's facts; the file's embedded picture, when it has one, becomes the cover.
    FileItem::Map getMeta(FileItem& item) override;
    QStringList searchList(const FileItem& item) const override;
};

// The unit's tool classes in definition order.
const ToolClasses& audioToolClasses();
