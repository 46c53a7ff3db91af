#include "support/metaFixtures.h"

#include "support/testSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace metaFixtures {
namespace {
QByteArray runExifTool(const QStringList& args) {
    QProcess process;
    process.start(realExifTool(), args);
    process.waitForFinished(-1);  // however long a loaded machine takes
    return process.readAllStandardOutput();
}
}  // namespace

QString realExifTool() { return testSupport::binaryDir() + "/plugins/exiftool/exiftool"; }

void writeTags(const QString& path, const QList<QPair<QString, QString>>& tags) {
    QStringList args = {"-overwrite_original"};
    for (const auto& [tag, value] : tags) args << "-" + tag + "=" + value;
    args << path;
    runExifTool(args);
}

void writeTaggedJpeg(const QString& path, const QList<QPair<QString, QString>>& tags) {
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    image.save(path, "JPEG", 90);
    writeTags(path, tags);
}

void writeJpegWithThumbnail(const QString& path, const QList<QPair<QString, QString>>& tags) {
    writeTaggedJpeg(path, tags);
    const QString thumbnail = path + ".thumb.jpg";
    QImage small(16, 12, QImage::Format_RGB32);
    small.fill(QColor(40, 80, 200));
    small.save(thumbnail, "JPEG", 90);
    runExifTool({"-overwrite_original", "-ThumbnailImage<=" + thumbnail, path});
    QFile::remove(thumbnail);
}

void writeTextPng(const QString& path, const QList<QPair<QString, QString>>& texts) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 60));
    for (const auto& [keyword, text] : texts) image.setText(keyword, text);
    image.save(path, "PNG");
}

QString readTag(const QString& path, const QString& tag) {
    return QString::fromUtf8(runExifTool({"-s", "-s", "-s", "-" + tag, path})).trimmed();
}

QStringList tagsRead(const QString& path) {
    QStringList tags;
    for (const QString& line : QString::fromUtf8(runExifTool({"-G0", "-a", "-u", "-s", path})).split('\n')) {
        // Lines such as "[EXIF]          GPSLatitudeRef                  : North".
        static const QRegularExpression listed(R"(^\[([^\]]+)\]\s+(\S+)\s*:)");
        const QRegularExpressionMatch match = listed.match(line);
        if (match.hasMatch()) tags << match.captured(1) + ":" + match.captured(2);
    }
    return tags;
}

QByteArray rawTag(const QString& path, const QString& tag) { return runExifTool({"-b", "-" + tag, path}); }

QStringList listedDescriptions(const QString& path) {
    QStringList descriptions;
    for (const QString& line : QString::fromUtf8(runExifTool({path})).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        if (!descriptions.contains(key)) descriptions << key;
    }
    return descriptions;
}
}  // namespace metaFixtures
