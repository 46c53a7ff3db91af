/*
 * Supplies what BaseConverter leaves open for video: the tool's descriptor, ".webm" as the output
 * extension, the record's "duration" as third column, convertMedia as the conversion, and the
 * facts of a file.
 */
#include "widgets/converters/videoTools.h"

#include "modules/functions.h"
#include "modules/media.h"
#include "products.h"

const ToolClass VideoConv::descriptor = converterClass({
    .className = "VideoConv",
    .category = {&Omnexa::edition, &Cinexa::edition},
    .name = trText("Video Converter"),
    .description = trText("Convert various video formats."),
    .icon = ":video_conv.svg",
    .inExts = {".mp4", ".mov", ".avi", ".wmv", ".mkv", ".webm"},
    .create = &createTool<VideoConv>,
});

VideoConv::VideoConv(QObject* parent) : BaseConverter(descriptor, parent, ".webm", "duration", convertMedia) {}

FileItem::Map VideoConv::getMeta(FileItem& item) { return getVideoMeta(item.inPath(), item.cover()); }

const ToolClasses& videoToolClasses() {
    // The list keeps only the descriptor's address, so it may be built before the descriptor
    // itself is initialised.
    static const ToolClasses classes = {&VideoConv::descriptor};
    return classes;
}
