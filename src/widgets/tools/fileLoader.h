#pragma once
// Building the file records of added files, off the GUI thread. A batch works on LOADER_THREADS
// files at once (hash, the tool's facts, the thumbnail) and still hands the records over one at a
// time in the order the files were given, so rows appear in that order and the percentage only
// rises. A file whose record cannot be built is logged and handed over as nothing, so its
// percentage still counts.
//
// Thumbnail cache, in the edition's thumbnails folder, per file content: the cover is the content
// hash + ".jpg" (written by back ends), the thumbnail the hash + ".thumbnail" + the cover's
// extension. A thumbnail file that exists is used as it is; a new one is written under a temporary
// name and renamed. A file whose hash is unknown shares no thumbnail: it shows the cover picture.
//
// What no tool can read is refused before anything opens it: a file that is not a regular file (a
// FIFO holds its reader until a writer comes, a folder holds no picture) and a name the toolkit
// could not carry (bytes that are not UTF-8 come back replaced, so the path names no file). Its
// record says why (refusalOf), is marked failed from the start and is never worked on.
#include "widgets/records/fileItem.h"

#include <QSize>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

// How many files of one batch are worked on at once.
inline const int LOADER_THREADS = std::max(1, QThread::idealThreadCount());

// What the loader needs of a tool. Read on loader threads, several files at once: the hooks must
// not touch widgets or shared state of their own.
struct LoadRecipe {
    FileItem::Map initItem;      // the record template
    QString thumbnailFolder;     // the cache folder
    bool makeThumbnail = false;  // the many-file kinds, when the template asks for one
    QSize coverBox;              // the box the thumbnail is fitted into
    // The tool's facts about the file, merged into the record; it may change the record (cover).
    std::function<FileItem::Map(FileItem&)> getMeta;
    // The row texts or tile caption; none for the one-file kind.
    std::function<QVariant(const FileItem&)> getDisplay;
};

// The record of one file, or its refused record; throws when it cannot be built (the file is
// gone, a hook failed).
FileItemPtr buildRecord(const QString& path, const LoadRecipe& recipe);
// Why the record's file was refused (a refused record shows it as its second text), or "" for a
// record that was taken.
QString refusalOf(const FileItem& record);

// Builds the records of files on up to `threads` threads (this one included) and calls deliver
// with each file's position and record (nullptr when it could not be built, which is logged), in
// the files' order, one call at a time, from loader threads; a refused file is logged and handed
// over as its refused record. Stops before the next file when the program is ending.
void loadFiles(const QStringList& files, const LoadRecipe& recipe, int threads,
               const std::function<void(qsizetype index, const FileItemPtr& record)>& deliver);
