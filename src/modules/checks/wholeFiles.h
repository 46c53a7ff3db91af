#pragma once
// What proves that a file a program wrote is whole. A program's exit status does not: on a full
// disk qpdf exits with 0 after writing half a PDF, pdftoppm after writing PNG pages without their
// last bytes, FFmpeg after cutting a WebM or a WAV short (it prints "Error closing file" and still
// exits with 0). Each check reads the file itself, or has a program read it, and throws
// std::runtime_error with the reason when the file is not whole; the move into place runs it
// before the file takes its name (moveIntoPlace, OutputFile), so a cut-off file never does.
#include "modules/outputs/outputFile.h"

#include <QString>

// A picture (page image, cover) decoded to its last pixel by libvips, on the calling thread; a PNG
// must also end with its IEND chunk, which a decoder does not need. A binary PNM (pdftoppm's PPM)
// must have the size its header gives; ICO, ICNS and BMP are read through Qt; every picture of a
// HEIF is decoded by libheif, within its security limits, as every reader of HEIF decodes it.
void checkPictureWhole(const QString& path);

// A PDF that ends with its end marker, that qpdf reads without repairing it and that has exactly
// pages pages (any number when pages is negative).
void checkPdfWhole(const QString& path, int pages = -1);
// The number of pages qpdf finds in a PDF. A damaged file that qpdf repairs (status 3, with a
// warning) counts only when repairedIsFine; otherwise, and when qpdf cannot read it, it throws.
int pdfPageCount(const QString& path, bool repairedIsFine);

// A WAV whose RIFF sizes match the file: the RIFF size is the file's, and its chunks end where the
// file does. (FFmpeg writes the sizes last.)
void checkWavWhole(const QString& path);
// A media file that FFmpeg reads packet by packet to its end, with status 0 and not one error.
void checkMediaReadsToItsEnd(const QString& path);
// The check for what FFmpeg writes at outPath, chosen by its extension: WAV by its sizes,
// everything else by reading it.
WholeCheck mediaCheckFor(const QString& outPath);

// A MOBI or AZW3 book (a Palm database) whose record table fits the file and whose last record is
// the end-of-file record that calibre writes last.
void checkPalmBookWhole(const QString& path);
// The check for what calibre writes at outPath, by its extension: MOBI, AZW3 and AZW as Palm
// databases, PDF through qpdf; other formats have nothing to prove beyond being non-empty.
WholeCheck bookCheckFor(const QString& outPath);
