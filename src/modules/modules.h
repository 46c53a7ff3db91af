#pragma once
// Image metadata through ExifTool: read every tag of a file, ask which tags ExifTool can write,
// join the two into the records the metadata panel shows, and write edited tags back in place.
// None of these throws: failures are logged and give a neutral result.
#include "modules/ground/metaValue.h"
#include "modules/ground/orderedMap.h"
#include "modules/outputs/outcome.h"

#include <QSet>
#include <QString>
#include <QStringList>

// Tag descriptions never offered for editing, even where ExifTool can write them. Compared after
// lower-casing and removing every space.
extern const QStringList IMG_READONLY_TAGS;

// How much of ExifTool's listing of a file is read: a file of a million text chunks, or of one
// huge one, is listed only so far (ExifTool is killed there) and the tags after it are not read.
constexpr qint64 META_LISTING_CAP_BYTES = 4 * 1024 * 1024;

// Every tag ExifTool prints for the file, keyed by its description ("Image Description"), in the
// order the descriptions first appear; a repeated description replaces the value in place. Values
// are as the file holds them, line breaks and tabs included (not the dots of ExifTool's listing).
// Empty when ExifTool cannot be run, or fails listing nothing ("Get file meta: " is logged); a
// listing printed beside a failure status is read (an empty file's is its "Error"). A listing
// longer than META_LISTING_CAP_BYTES is read up to its last whole line before the cap; *cut (when
// given) tells whether it was, and a warning is logged. *unread (when given) says what of the file
// was not read and why, in the panel's words, "" when all was: ExifTool failed ("the tags of the
// file: " and its error, "ExifTool did not answer within its limit of 120 s" for a run killed at
// the read's limit; nothing listed), or a PNG holds compressed texts that inflate past the
// cap, alone or together with the compressed texts before them, which ExifTool would inflate whole
// before it lists anything (minutes and gigabytes for a chunk of 1 MB that inflates to 1 GB, or
// for hundreds of 3 MB ones): those texts are left out, everything else listed (ExifTool reads a
// copy of the file without them in the temporary folder; the file's own facts, its name, size and
// dates, are the file's).
OrderedMap<QString, QString> getFileMeta(const QString& inPath, bool* cut = nullptr, QString* unread = nullptr);

// A PNG's compressed text (zTXt, compressed iTXt) that inflates past a limit: its keyword, where
// its chunk lies in the file (its first byte and its size, header and CRC included), and whether
// it does alone or with the compressed texts before it.
struct PngTextChunk {
    QString keyword;
    qint64 offset = 0;
    qint64 size = 0;
    bool alone = true;
};
// The compressed texts of the PNG that inflate past limit bytes, alone or with the compressed texts
// before it that do not, each inflated no further than the room those leave; nothing for a file
// that is no PNG.
QList<PngTextChunk> pngTextsInflatingPast(const QString& path, qint64 limit);

// The tag names ExifTool lists as writable ("ImageDescription"), minus IMG_READONLY_TAGS.
// Empty when ExifTool cannot be run ("Get writable tags: " is logged).
QSet<QString> getWritableTags();

// The file's tag map with each value made a record: writable when the description without its
// spaces is a writable tag name (exact case) and the value is not ExifTool's placeholder for binary
// data ("(Binary data 3588 bytes, use -b option to extract)"), hidden for "ExifTool Version
// Number" and "Directory". *cut and *unread as getFileMeta's. One read: its ExifTool runs (the
// file's listing, one or two, then the writable list) share one limit of 120 s, and once a run was
// killed at it none follows, so no tag is writable; a writable list that did not answer adds
// "editing the tags: ExifTool did not answer within its limit of 120 s" to *unread.
OrderedMap<QString, MetaValue> getImageUIMeta(const QString& inPath, bool* cut = nullptr, QString* unread = nullptr);

// Writes the tags into the file, one "-Name=text" per entry in order, Name being the description
// with its spaces removed (an empty text deletes the tag). Waits at most 5 s. ExifTool writes a
// changed copy under a temporary name beside the file (OutputFile's), which then replaces the file
// with its permissions (or those a FilePermissions entry set); through a symbolic link, the file
// the link leads to is the one written, and the link stays. A file with other names (hard links) is not written, since the copy would
// take one name and leave the others with the old picture; a failed or killed write leaves the file as it was and nothing that blocks
// the next one (ExifTool's own "<file>_exiftool_tmp" is never used, and one left by an older run
// is no obstacle). True only when ExifTool ends with status 0, refused none of the values and
// changed the file, or when every entry deletes a tag and the file had none of them (nothing is
// written then): ExifTool exits with 0 even when it leaves out a value it cannot convert (it says
// so in a warning) or changes nothing. A description that does not make a plain tag name, "all"
// (which would delete every tag) and the file system's pseudo-tags FileName, Directory, HardLink,
// SymLink and TestName (which rename, move or link the file) are refused before ExifTool is
// started. Every failure logs one "Set meta: " line with the reason.
Outcome setMeta(const QString& inPath, const OrderedMap<QString, QString>& writes);
