/*
 * Supplies what BaseConverter leaves open for audio: the tool's descriptor, ".wav" as the output
 * extension, the record's "duration" as third column, convertMedia as the conversion, and the
 * facts and search texts of a file.
 */
#include "widgets/converters/audioTools.h"

#include "modules/functions.h"
#include "modules/media.h"
#include "products.h"

const ToolClass AudioConv::descriptor = converterClass({
    .className = "AudioConv",
    .category = {&Omnexa::edition, &Sonexa::edition},
    .name = trText("Audio Converter"),
    .description = trText("Convert various audio formats."),
    .icon = ":audio_conv.svg",
    .inExts = {".mp3", ".wav", ".aac", ".flac", ".ogg", ".mp4", ".m4b"},
    .create = &createTool<AudioConv>,
});

AudioConv::AudioConv(QObject* parent) : BaseConverter(descriptor, parent, ".wav", "duration", convertMedia) {}

FileItem::Map AudioConv::getMeta(FileItem& item) { return getAudioMeta(item.inPath(), item.cover()); }

QStringList AudioConv::searchList(const FileItem& item) const { return titleAndAuthor(item); }

const ToolClasses& audioToolClasses() {
    // The list keeps only the descriptor's address, so it may be built before the descriptor
    // itself is initialised.
    static const ToolClasses classes = {&AudioConv::descriptor};
    return classes;
}
