#pragma once
// PDF operations through Poppler's pdfinfo and pdftoppm and through qpdf. Program failures are
// logged and give a neutral result; only malformed arguments throw (see pdf2Image).
#include "modules/ground/options.h"
#include "modules/ground/orderedMap.h"
#include "modules/outputs/outcome.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The facts of a PDF under the keys title, author, creator, producer, date, pages, encrypted,
// pageSize and pdfVersion, in this order, each the trimmed rest of the first pdfinfo line that
// begins with its label ("" when none does). Empty when pdfinfo printed nothing; only `title`
// (the file name without its last extension) when pdfinfo could not be run. When it gave no facts
// of the file, unread (if given) gets why, the failure it logged; else it is emptied.
OrderedMap<QString, QString> pdfMeta(const QString& inPath, QString* unread = nullptr);

// Writes the first page, cut to its crop box, as a JPEG at cover (a ".jpg" path). Nothing is run
// when anything exists at cover already. The picture is written into place (OutputFile) once it
// decodes whole, so a cut-off run never leaves a truncated cover behind; a failure logs
// "Get pdf cover: " and why.
void getPDFCover(const QString& inPath, const QString& cover);

// Source file and the pages to take from it, in output order; no pages: all of them ("1-z").
using PdfMergeList = QList<QPair<QString, QList<int>>>;

// Merges the listed pages into outPath with qpdf (at most 3 hours). True when qpdf succeeded
// (status 0, or 3: written with warnings) and wrote a PDF that qpdf reads back without repairs
// with every page asked for (each list's pages, or all of its file's), which is then moved into
// place (OutputFile: the next free name when outPath was taken meanwhile; that path goes to
// writtenPath when given). qpdf exits with 0 when the disk fills halfway. A failed merge removes
// what it wrote and logs "Mege pdf: " and why.
Outcome mergePdf(const PdfMergeList& inPaths, const QString& outPath, QString* writtenPath = nullptr);

// Exports pages of inPath as images into the existing folder outPath, named by pdftoppm from the
// prefix and the page number. option: "prefix" (file-name prefix of the page images, e.g. "out"),
// and when wanted "outExt" ("png", "jpeg", "jpegcmyk" or "tiff"), "first" and "last" (pages) and
// "resolution" (dots per inch). Values are passed to pdftoppm as their text; first and last must
// read as whole numbers and also bound the progress percentage (1 when absent). For every page
// written, func (when given) is called on this thread with
// int((page - first + 1) / (last - first + 1) * 100). True when pdftoppm ends with status 0 having
// written every page from first to last (with no last page, at least one): it exits with 0 having
// written none, or stopping at a PDF's end, which fails with the count ("pdftoppm wrote 3 of the
// 40 pages asked for (pages 1 to 40)").
// Throws std::invalid_argument, before any page is rendered, when first or last does not read as a
// whole number, outExt is not one of the image formats above, prefix is missing, empty or holds a
// "/", or resolution is not a positive number or would make a page of the range more pixels than
// IMAGE_PIXEL_LIMIT (pdftoppm renders such pages as 1 x 1 and calls it success). Pages are
// written under a temporary root and each takes its name when pdftoppm reports it done and it
// decodes whole (the next free name where one is taken), so a run cut off (time limit, crash,
// failing callback, failure status, a full disk, where pdftoppm loses the end of a PNG page and
// exits with 0) leaves only the pages it finished and never replaces a file.
Outcome pdf2Image(const QString& inPath, const QString& outPath, const Options& option,
                  const std::function<void(int)>& func = {});
