#include "widgets/converters/converters.h"

#include "modules/functions.h"
#include "modules/programs.h"
#include "modules/taskOutputs.h"
#include "products.h"
#include "profile.h"

#include <QDir>

BaseConverter::BaseConverter(const ToolClass& toolClass, QObject* parent, QString outExt, QString thirdColumn)
    : BaseViewList(toolClass, parent), outExt_(std::move(outExt)), thirdColumn_(std::move(thirdColumn)) {}

FileItem::Map BaseConverter::converterTemplate() {
    return FileItem::overTemplate(FileItem::baseTemplate(), {{"hasThumbnail", true}, {"hasProgress", true}});
}

QStringList BaseConverter::titleAndAuthor(const FileItem& item) {
    return {item.value("title").toString(), item.value("author").toString()};
}

QVariant BaseConverter::getDisplay(const FileItem& item) {
    return QStringList{item.value("title").toString(), item.value("author").toString(),
                       item.value(thirdColumn_).toString(), formatBytes(item.size())};
}

bool BaseConverter::doTask(Job& job) {
    const FileItemPtr& record = job.item;
    // Read for each file as it starts, so a folder changed in the settings meanwhile takes the
    // files that have not started yet. The claim holds the name from here until the program has
    // written the file (or failed), across every worker of every tool.
    const QString folder = PROFILE->get("outputPath").toString();
    TaskOutputs outputs(folder);
    const QString outPath = outputs.claim(fileStem(record->inPath()) + outExt_);
    record->setOutPath(outPath);
    return convert(record, outPath);
}
