#pragma once
// Image fixtures for the metadata tests: a JPEG made by Qt whose tags the real ExifTool wrote.
#include <QList>
#include <QPair>
#include <QString>

namespace metaFixtures {
// The real ExifTool laid out by the build.
QString realExifTool();
// The given tags (ExifTool names, e.g. "Artist", "XMP-dc:Creator") written into the file at path by
// ExifTool, in place.
void writeTags(const QString& path, const QList<QPair<QString, QString>>& tags);
// A small JPEG with the given tags (ExifTool names, e.g. "Artist") written by ExifTool.
void writeTaggedJpeg(const QString& path, const QList<QPair<QString, QString>>& tags);
// A small JPEG as a camera leaves it: the tags given, and a thumbnail (ExifTool lists it as
// "(Binary data N bytes, use -b option to extract)").
void writeJpegWithThumbnail(const QString& path, const QList<QPair<QString, QString>>& tags);
// A small PNG with one text chunk per pair (keyword, text), written by Qt in keyword order.
void writeTextPng(const QString& path, const QList<QPair<QString, QString>>& texts);
// Every tag ExifTool reads in the file, duplicates and unknown tags too, as "Group:Tag" (family 0:
// "EXIF:GPSLatitude", "XMP:Creator", "ExifTool:Warning").
QStringList tagsRead(const QString& path);
// Puts a text chunk into a PNG, before its picture data: type "tEXt", "zTXt" or "iTXt" (compressed),
// its text followed by zeros zero bytes. A compressed one is deflated into the file: 1 GB of
// zeros takes about 1 MB.
void insertTextChunk(const QString& path, const QByteArray& type, const QString& keyword, const QByteArray& text,
                     qint64 zeros = 0);
// One tag's value as ExifTool prints it on its own ("" when the file has none).
QString readTag(const QString& path, const QString& tag);
// One tag's value as the file holds it, control characters included.
QByteArray rawTag(const QString& path, const QString& tag);
// The descriptions in the order ExifTool's default listing first prints them.
QStringList listedDescriptions(const QString& path);
}  // namespace metaFixtures
