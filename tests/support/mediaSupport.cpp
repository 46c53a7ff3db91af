/*
 * Runs the real media programs, writes fake ones as scripts, and handles small files byte by byte.
 * runReal reports success as an empty string, so a test can compare against that and show the text
 * otherwise.
 */
#include "support/mediaSupport.h"

#include "modules/programs/process.h"
#include "support/testSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace mediaSupport {
QString realPlugins() { return testSupport::binaryDir() + "/plugins"; }

QString runReal(const QString& relativeProgram, const QStringList& args) {
    ProcessRun run;
    run.program = realPlugins() + "/" + relativeProgram;
    run.args = args;
    run.err = ProcessRun::Output::Collect;
    // Lets programs built on Qt start without a display.
    run.environment.insert("QT_QPA_PLATFORM", "offscreen");
    const ProcessResult result = runProcess(run);
    if (result.exitedWith(0)) return QString();
    return relativeProgram + " " + args.join(' ') + ": " + result.errorText + " " +
           QString::fromUtf8(result.err.right(2000));
}

void writeFake(const QString& root, const QString& relativeProgram, const QString& body) {
    const QString path = root + "/" + relativeProgram;
    // The path may be a link to an installed program; removing it first keeps the script from
    // being written through the link.
    QFile::remove(path);
    testSupport::writeScript(path, body);
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

QByteArray head(const QString& path, int count) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(count);
}

QStringList hiddenFiles(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QRegularExpression("^\\."));
}
}  // namespace mediaSupport
