#pragma once
// What the audio, video and book converters share: a list tool that converts every listed file
// into one fixed format, one external program per file, with the file's percentage on its row.
// A concrete converter reads its facts (getMeta), names its searched texts and runs its program.
#include "widgets/tools/tools.h"

class BaseConverter : public BaseViewList {
    Q_OBJECT
public:
    // title, author, the third column (duration or publisher) and the size.
    QVariant getDisplay(const FileItem& item) override;
    // Converts into a free, claimed name in the output folder read now: the input's stem and the
    // tool's extension. The record's outPath names it from before the program starts.
    bool doTask(Job& job) override;

protected:
    BaseConverter(const ToolClass& toolClass, QObject* parent, QString outExt, QString thirdColumn);

    // The template of every converter: a thumbnail slot and a percentage on the row.
    static FileItem::Map converterTemplate();
    // title and author: what the audio and book converters search.
    static QStringList titleAndAuthor(const FileItem& item);
    // Runs the program from record's inPath into outPath, reporting through progress().
    virtual bool convert(const FileItemPtr& record, const QString& outPath) = 0;
    // Runs conversion (convertMedia, convertBook: the format follows outPath's extension) from
    // record's inPath into outPath, reporting through progress().
    template <typename Conversion>
    bool convertWith(const Conversion& conversion, const FileItemPtr& record, const QString& outPath) {
        QString written;
        const bool ok = conversion(
            record->inPath(), outPath, record, [this](const FileItemPtr& key, int percent) { progress(key, percent); },
            &written);
        // Another free name when this one was taken meanwhile.
        if (ok && !written.isEmpty()) record->setOutPath(written);
        return ok;
    }

private:
    const QString outExt_;
    const QString thirdColumn_;
};
