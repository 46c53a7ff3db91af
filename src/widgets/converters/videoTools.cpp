#include "widgets/converters/videoTools.h"

#include "modules/functions.h"
#include "modules/media.h"
#include "products.h"

const ToolClass VideoConv::descriptor{
    "VideoConv",
    {&Omnexa::edition, &Cinexa::edition},
    WIN || MAC || LINUX,
    trText("Video Converter"),
    trText("Convert various video formats."),
    ":video_conv.svg",
    {".mp4", ".mov", ".avi", ".wmv", ".mkv", ".webm"},
    {},
    converterTemplate(),
    &createTool<VideoConv>,
};

VideoConv::VideoConv(QObject* parent) : BaseConverter(descriptor, parent, ".webm", "duration", convertMedia) {}

FileItem::Map VideoConv::getMeta(FileItem& item) { return getVideoMeta(item.inPath(), item.cover()); }

const ToolClasses& videoToolClasses() {
    static const ToolClasses classes = {&VideoConv::descriptor};
    return classes;
}
