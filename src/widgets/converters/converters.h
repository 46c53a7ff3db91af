#pragma once
// What the audio, video and book converters share: a list tool that converts every listed file
// into one fixed format, one external program per file, with the file's percentage on its row.
// A concrete converter reads its facts (getMeta), names its searched texts and its conversion.
#include "widgets/tools/tools.h"

#include <functional>

class BaseConverter : public BaseViewList {
    Q_OBJECT
public:
    // A conversion of the back end (convertMedia, convertBook): the format follows outPath's
    // extension, func gets the record back with each percentage.
    using Conversion = std::function<Outcome(const QString& inPath, const QString& outPath, FileItemPtr key,
                                             std::function<void(FileItemPtr, int)> func, QString* writtenPath)>;

    // title, author, the third column (duration or publisher) and the size.
    QVariant getDisplay(const FileItem& item) override;
    // Converts the record's file into the output named by the input's stem and the tool's
    // extension (Job::writeOutput), reporting its percentage on the row.
    Outcome doTask(Job& job) override;

protected:
    BaseConverter(const ToolClass& toolClass, QObject* parent, QString outExt, QString thirdColumn,
                  Conversion conversion);

    // A converter's descriptor with what every converter shares filled in: the build support and
    // the record template (a thumbnail slot and a percentage on the row).
    static ToolClass converterClass(ToolClass tool);
    // title and author: what the audio and book converters search.
    static QStringList titleAndAuthor(const FileItem& item);

private:
    const QString outExt_;
    const QString thirdColumn_;
    const Conversion conversion_;
};
