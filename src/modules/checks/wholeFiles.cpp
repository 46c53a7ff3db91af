// What proves a file that a program wrote whole (wholeFiles.h).
#include "modules/checks/wholeFiles.h"

#include "modules/ground/unstoppable.h"
#include "modules/functions.h"
#include "modules/codecs/heifFile.h"
#include "modules/programs/process.h"
#include "modules/programs/programs.h"
#include "modules/imaging/vimage.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QtEndian>

#include <cctype>
#include <stdexcept>

namespace {
// Reading a film of many gigabytes packet by packet takes a while on a slow disk.
constexpr int mediaReadLimitMs = 3600 * 1000;
constexpr int pdfReadLimitMs = 120 * 1000;

[[noreturn]] void notWhole(const QString& why) { throw std::runtime_error(why.toStdString()); }

QByteArray readRange(QFile& file, qint64 offset, qint64 count) {
    if (offset < 0 || !file.seek(offset)) return {};
    return file.read(count);
}

void openForReading(QFile& file) {
    if (!file.open(QIODevice::ReadOnly)) notWhole("cannot read \"" + file.fileName() + "\": " + file.errorString());
}

void checkPngEnd(const QString& path) {
    static const QByteArray iend("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    QFile file(path);
    openForReading(file);
    if (readRange(file, file.size() - iend.size(), iend.size()) != iend)
        notWhole("\"" + path + "\" does not end with the PNG end chunk");
}

quint32 le32(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }
quint64 le64(const QByteArray& bytes, qsizetype at) { return qFromLittleEndian<quint64>(bytes.constData() + at); }
quint16 be16(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint16>(bytes.constData() + at); }
quint32 be32(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); }

// Walks the chunks after "WAVE": each must fit, the last ending where the file does (a final odd
// chunk may lack its pad byte), and one of them must be "data".
void checkWavChunks(QFile& file, const QString& path, qint64 size) {
    qint64 at = 12;
    bool data = false;
    while (at + 8 <= size) {
        const QByteArray head = readRange(file, at, 8);
        if (head.size() < 8) notWhole("cannot read \"" + path + "\"");
        const qint64 length = le32(head, 4);
        data = data || head.startsWith("data");
        const qint64 end = at + 8 + length;
        if (end > size) notWhole(QString("the chunk \"%1\" of \"%2\" ends at byte %3, the file has %4")
                                     .arg(QString::fromLatin1(head.left(4)), path).arg(end).arg(size));
        at = end + (length & 1);
    }
    if (at != size && at != size + 1) notWhole(QString("\"%1\" has %2 bytes after its last chunk").arg(path).arg(size - at));
    if (!data) notWhole("\"" + path + "\" has no data chunk");
}

// A binary PNM (pdftoppm's default PPM; PGM, PBM): the size its header gives, against the file.
// libvips' own reader stays blocked here (vimage.cpp trusts a few loaders only).
void checkPnmWhole(const QString& path) {
    QFile file(path);
    openForReading(file);
    const QByteArray head = file.read(1024);
    const char kind = head.size() > 1 ? head[1] : 0;
    const int fields = kind == '4' ? 2 : 3;  // width, height and, but for PBM, the largest value
    QList<qint64> numbers;
    qsizetype at = 2;
    while (numbers.size() < fields && at < head.size()) {
        const char c = head[at];
        if (c == '#') {
            while (at < head.size() && head[at] != '\n') ++at;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++at;
        } else {
            qsizetype end = at;
            while (end < head.size() && std::isdigit(static_cast<unsigned char>(head[end]))) ++end;
            if (end == at) break;
            numbers << head.mid(at, end - at).toLongLong();
            at = end;
        }
    }
    if (numbers.size() < fields || at >= head.size()) notWhole("\"" + path + "\" has no whole PNM header");
    const qint64 width = numbers[0], height = numbers[1];
    const int sampleBytes = fields == 3 && numbers[2] > 255 ? 2 : 1;
    const qint64 rowBytes = kind == '4' ? (width + 7) / 8 : width * sampleBytes * (kind == '6' ? 3 : 1);
    const qint64 expected = at + 1 + rowBytes * height;  // one white-space character ends the header
    if (file.size() != expected)
        notWhole(QString("\"%1\" has %2 bytes, its header gives %3").arg(path).arg(file.size()).arg(expected));
}

QString qpdfRunText(const ProcessResult& result) {
    return result.lastErrorLine.isEmpty() ? result.failureText() : result.lastErrorLine;
}
}  // namespace

void checkPictureWhole(const QString& path) {
    {
        QFile file(path);
        openForReading(file);
        const QByteArray magic = file.read(2);
        if (magic == "P4" || magic == "P5" || magic == "P6") return checkPnmWhole(path);
    }
    vimage::init();
    const QString format = vimage::detectFormat(path);  // "" for some that libvips reads too (PPM)
    if (format == "ICO" || format == "ICNS" || format == "BMP") {
        vimage::open(path);  // read through Qt, all at once
        return;
    }
    if (format == "HEIF") {
        // libheif's decode, which every reader of HEIF makes, says why in its own words; nothing
        // stops it once it has begun.
        QString fault;
        runUnstoppable([&] { fault = vimage::heifDataFault(path, vimage::ALL_PAGES); });
        if (!fault.isEmpty()) notWhole("libheif does not decode \"" + path + "\": " + fault);
        return;
    }
    if (!vimage::decodesOnThisThread(path, format, vimage::ALL_PAGES)) notWhole("\"" + path + "\" does not decode to its end");
    if (format == "PNG") checkPngEnd(path);
}

int pdfPageCount(const QString& path, bool repairedIsFine) {
    ProcessRun run;
    run.program = QPDF();
    run.args = {"--show-npages", absolutePath(path)};
    run.timeLimitMs = pdfReadLimitMs;
    run.out = ProcessRun::Output::Collect;
    const ProcessResult result = runProcess(run);
    checkRun(result);
    // Status 3: qpdf repaired what it read (a file cut short loses its cross-reference table).
    if (result.exitCode == 3 && !repairedIsFine) notWhole("qpdf reads \"" + path + "\" only by repairing it: " + qpdfRunText(result));
    if (result.exitCode != 0 && result.exitCode != 3) notWhole(result.failureText());
    bool ok = false;
    const int pages = QString::fromUtf8(result.out).trimmed().toInt(&ok);
    if (!ok) notWhole("qpdf printed no page count for \"" + path + "\"");
    return pages;
}

void checkPdfWhole(const QString& path, int pages) {
    // qpdf reads a file that lost its last line too; the writer ends every PDF with it.
    {
        QFile file(path);
        openForReading(file);
        if (!readRange(file, std::max<qint64>(0, file.size() - 64), 64).trimmed().endsWith("%%EOF"))
            notWhole("\"" + path + "\" does not end with the PDF end marker");
    }
    const int found = pdfPageCount(path, false);
    if (pages >= 0 && found != pages)
        notWhole(QString("\"%1\" holds %2 pages where %3 were asked for").arg(path).arg(found).arg(pages));
}

void checkWavWhole(const QString& path) {
    QFile file(path);
    openForReading(file);
    const qint64 size = file.size();
    const QByteArray head = readRange(file, 0, 28);
    if (head.size() < 12 || (!head.startsWith("RIFF") && !head.startsWith("RF64")) || head.mid(8, 4) != "WAVE")
        notWhole("\"" + path + "\" is not a WAV file");
    if (head.startsWith("RF64")) {
        // The 64-bit sizes stand in the "ds64" chunk that comes first.
        if (head.size() < 28 || head.mid(12, 4) != "ds64" || qint64(le64(head, 20)) + 8 != size)
            notWhole("the RF64 size of \"" + path + "\" does not match the file");
        return;
    }
    // Past 4 GiB a RIFF size cannot hold the file's; FFmpeg writes it modulo 2^32.
    const quint32 riff = le32(head, 4);
    if (quint32(riff + 8) != quint32(size))
        notWhole(QString("the RIFF size of \"%1\" says %2 bytes, the file has %3").arg(path).arg(qint64(riff) + 8).arg(size));
    if (size <= 0xFFFFFFFFLL) checkWavChunks(file, path, size);
}

void checkMediaReadsToItsEnd(const QString& path) {
    ProcessRun run;
    run.program = FFMPEG();
    run.args = {"-nostdin", "-v", "error", "-i", absolutePath(path), "-c", "copy", "-f", "null", "-"};
    run.timeLimitMs = mediaReadLimitMs;
    run.err = ProcessRun::Output::Collect;
    const ProcessResult result = runProcess(run);
    checkSuccess(result);
    // A Matroska file cut short reads with status 0 and "File ended prematurely".
    for (const QString& line : splitOutputLines(result.err))
        if (!line.trimmed().isEmpty()) notWhole("FFmpeg does not read \"" + path + "\" to its end: " + line.trimmed());
}

WholeCheck mediaCheckFor(const QString& outPath) {
    if (QFileInfo(outPath).suffix().compare("wav", Qt::CaseInsensitive) == 0) return checkWavWhole;
    return checkMediaReadsToItsEnd;
}

void checkPalmBookWhole(const QString& path) {
    static const QByteArray endRecord("\xE9\x8E\r\n", 4);
    QFile file(path);
    openForReading(file);
    const qint64 size = file.size();
    const QByteArray head = readRange(file, 0, 78);
    if (head.size() < 78) notWhole("\"" + path + "\" is too short for a book");
    const int records = be16(head, 76);
    const QByteArray table = readRange(file, 78, qint64(records) * 8);
    if (records == 0 || table.size() < records * 8) notWhole("the record table of \"" + path + "\" does not fit the file");
    qint64 previous = 78 + qint64(records) * 8 - 1;
    for (int i = 0; i < records; ++i) {
        const qint64 offset = be32(table, i * 8);
        if (offset <= previous || offset >= size)
            notWhole(QString("record %1 of \"%2\" starts at byte %3, outside the file of %4 bytes").arg(i).arg(path).arg(offset).arg(size));
        previous = offset;
    }
    if (previous + endRecord.size() != size || readRange(file, previous, endRecord.size()) != endRecord)
        notWhole("\"" + path + "\" does not end with its end-of-file record");
}

WholeCheck bookCheckFor(const QString& outPath) {
    const QString ext = QFileInfo(outPath).suffix().toLower();
    if (ext == "mobi" || ext == "azw3" || ext == "azw") return checkPalmBookWhole;
    if (ext == "pdf") return [](const QString& path) { checkPdfWhole(path); };
    return {};
}
