#pragma once
// Fixtures of the converter tool tests: the percentages each row went through, and what a real
// reader says of an output.
#include "widgets/tools/tools.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

namespace convertSupport {

// Every change of a row's percentage while a list tool runs, per input path, in order; read on the
// worker that reports it, before the next report.
class ProgressLog {
public:
    explicit ProgressLog(BaseView& tool);
    ~ProgressLog();
    QList<double> of(const QString& inPath) const;

private:
    QMetaObject::Connection connection_;
    mutable QMutex lock_;
    QHash<QString, QList<double>> seen_;
};

// Whether the values only rise, stay within 1..100 and end at 100.
bool risesTo100(const QList<double>& values);

// The codec names of the file's streams, by ffprobe.
QStringList codecs(const QString& path);
// A line of the program's standard output that starts with label, the rest after its colon,
// trimmed ("" when none): "Title" of ebook-meta, "Pages" of pdfinfo.
QString labelled(const QString& program, const QStringList& args, const QString& label);

}  // namespace convertSupport
