/*
 * Makes small picture files whose metadata a test knows, and reads metadata back, by running the
 * ExifTool program of the build tree as a child process. Qt draws and saves each picture first;
 * tags are then written into the saved file, so the path must already hold a readable image when
 * ExifTool starts. Text chunks of a chosen type and size are put together byte by byte and spliced
 * into an existing PNG. The readers see only ExifTool's standard output, so a run that prints
 * nothing there gives an empty result.
 */
#include "support/metaFixtures.h"

#include "support/testSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <zlib.h>

#include <algorithm>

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
    // Without this option ExifTool keeps the untagged file beside the new one, under the name with
    // "_original" added.
    QStringList args = {"-overwrite_original"};
    // One argument per pair: ("Artist", "Ann") becomes -Artist=Ann. No shell is involved, so
    // spaces and quotes in a value need no escaping.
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
    // With "<=" ExifTool takes the value from the named file, which must therefore exist until the
    // run has ended; only then is it removed.
    runExifTool({"-overwrite_original", "-ThumbnailImage<=" + thumbnail, path});
    QFile::remove(thumbnail);
}

void writeTextPng(const QString& path, const QList<QPair<QString, QString>>& texts) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 60));
    // QImage keeps its texts by keyword, so a keyword given twice ends up with its last text only.
    for (const auto& [keyword, text] : texts) image.setText(keyword, text);
    image.save(path, "PNG");
}

namespace {
// text then zeros zero bytes, deflated.
QByteArray deflated(const QByteArray& text, qint64 zeros) {
    QByteArray result;
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    // The zeros are fed from this one block again and again, so memory grows with the compressed
    // size and not with zeros.
    const QByteArray block(1024 * 1024, '\0');
    QByteArray out(256 * 1024, Qt::Uninitialized);
    const auto feed = [&](const char* data, qint64 size, int flush) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = uInt(size);
        // A completely filled out buffer means deflate may hold more output, so the loop ends only
        // when a call leaves room in it and has taken all the input.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            result.append(out.constData(), out.size() - stream.avail_out);
        } while (stream.avail_out == 0 || stream.avail_in > 0);
    };
    feed(text.constData(), text.size(), Z_NO_FLUSH);
    // For 2.5 MiB of zeros this feeds 1, 1 and 0.5 MiB; left then drops below zero and the loop
    // stops.
    for (qint64 left = zeros; left > 0; left -= block.size()) feed(block.constData(), std::min<qint64>(left, block.size()), Z_NO_FLUSH);
    // Brings out what deflate still holds and ends the stream, so it must follow the last piece of
    // data.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);
    return result;
}

// Shifts give PNG's byte order whatever the machine's own is: 13 becomes 00 00 00 0D.
QByteArray bigEndian(quint32 value) {
    const char bytes[] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}
}  // namespace

void insertTextChunk(const QString& path, const QByteArray& type, const QString& keyword, const QByteArray& text,
                     qint64 zeros) {
    QByteArray data = keyword.toLatin1() + '\0';
    // After the keyword and its zero byte, zTXt has one byte for the compression method. Types
    // other than tEXt and zTXt get the iTXt layout: compression flag 1, method 0, then two zero
    // bytes that end an empty language and an empty translated keyword. The explicit length 4
    // keeps those zero bytes in the array.
    if (type == "tEXt") data += text + QByteArray(zeros, '\0');
    else if (type == "zTXt") data += '\0' + deflated(text, zeros);
    else data += QByteArray("\x01\x00\x00\x00", 4) + deflated(text, zeros);  // compressed, no language
    // The checksum covers the type and the data but not the length; the outer call continues from
    // the result of the inner one.
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type.constData()), 4),
                            reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
    const QByteArray chunk = bigEndian(quint32(data.size())) + type + data + bigEndian(quint32(crc));
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return;
    QByteArray bytes = file.readAll();
    // A chunk starts with its 4-byte length, ahead of the type name. When "IDAT" is not found this
    // gives -1 - 4 = -5, and the file stays as it is.
    const qsizetype pictureData = bytes.indexOf("IDAT") - 4;
    if (pictureData < 8) return;
    bytes.insert(pictureData, chunk);
    // The new content is longer than the old, so writing from the start leaves no old bytes at the
    // end.
    file.seek(0);
    file.write(bytes);
}

QString readTag(const QString& path, const QString& tag) {
    // Three times -s prints the bare value without the tag's name; trimming takes off the line
    // end, and any blanks around the value.
    return QString::fromUtf8(runExifTool({"-s", "-s", "-s", "-" + tag, path})).trimmed();
}

QStringList tagsRead(const QString& path) {
    QStringList tags;
    for (const QString& line : QString::fromUtf8(runExifTool({"-G0", "-a", "-u", "-s", path})).split('\n')) {
        // Lines such as "[EXIF]          GPSLatitudeRef                  : North".
        static const QRegularExpression listed(R"(^\[([^\]]+)\]\s+(\S+)\s*:)");
        const QRegularExpressionMatch match = listed.match(line);
        // The sample line above gives "EXIF:GPSLatitudeRef". A line without a leading bracketed
        // group, such as the empty one after the last line end, adds nothing.
        if (match.hasMatch()) tags << match.captured(1) + ":" + match.captured(2);
    }
    return tags;
}

QByteArray rawTag(const QString& path, const QString& tag) { return runExifTool({"-b", "-" + tag, path}); }

QStringList listedDescriptions(const QString& path) {
    QStringList descriptions;
    for (const QString& line : QString::fromUtf8(runExifTool({path})).split('\n')) {
        // Cutting at the first colon keeps values that hold colons themselves, such as times, out
        // of the description.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        if (!descriptions.contains(key)) descriptions << key;
    }
    return descriptions;
}
}  // namespace metaFixtures
