#include "widgets/converters/audioTools.h"

#include "modules/functions.h"
#include "modules/media.h"
#include "products.h"

const ToolClass AudioConv::descriptor{
    "AudioConv",
    {&Omnexa::edition, &Sonexa::edition},
    WIN || MAC || LINUX,
    trText("Audio Converter"),
    trText("Convert various audio formats."),
    ":audio_conv.svg",
    {".mp3", ".wav", ".aac", ".flac", ".ogg", ".mp4", ".m4b"},
    {},
    converterTemplate(),
    &createTool<AudioConv>,
};

AudioConv::AudioConv(QObject* parent) : BaseConverter(descriptor, parent, ".wav", "duration", convertMedia) {}

FileItem::Map AudioConv::getMeta(FileItem& item) { return getAudioMeta(item.inPath(), item.cover()); }

QStringList AudioConv::searchList(const FileItem& item) const { return titleAndAuthor(item); }

const ToolClasses& audioToolClasses() {
    static const ToolClasses classes = {&AudioConv::descriptor};
    return classes;
}
