/*
 * Builds the row of a listed file and runs its conversion. The constructor stores the output
 * extension, the record key of the third column and the conversion; all three are constant, so a
 * subclass settles them at construction, and getDisplay and doTask only read them. doTask names
 * the output, while Job::writeOutput hands over the path the conversion writes to.
 */
#include "widgets/converters/converters.h"

#include "modules/functions.h"

BaseConverter::BaseConverter(const ToolClass& toolClass, QObject* parent, QString outExt, QString thirdColumn,
                             Conversion conversion)
    : BaseViewList(toolClass, parent),
      outExt_(std::move(outExt)),
      thirdColumn_(std::move(thirdColumn)),
      conversion_(std::move(conversion)) {}

ToolClass BaseConverter::converterClass(ToolClass tool) {
    tool.support = WIN || MAC || LINUX;
    tool.initItem = FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"hasProgress", true}});
    return tool;
}

QStringList BaseConverter::titleAndAuthor(const FileItem& item) {
    return {item.value("title").toString(), item.value("author").toString()};
}

QVariant BaseConverter::getDisplay(const FileItem& item) {
    return QStringList{item.value("title").toString(), item.value("author").toString(),
                       item.value(thirdColumn_).toString(), formatBytes(item.size())};
}

Outcome BaseConverter::doTask(Job& job) {
    const FileItemPtr& record = job.item;
    const auto report = [this](const FileItemPtr& key, int percent) { progress(key, percent); };
    // With outExt_ ".webm", "clip.mov" becomes "clip.webm". The lambda captures locals by
    // reference, so it must not outlive this call.
    return job.writeOutput(record, fileStem(record->inPath()) + outExt_, [&](const QString& outPath, QString* written) {
        return conversion_(record->inPath(), outPath, record, report, written);
    });
}
