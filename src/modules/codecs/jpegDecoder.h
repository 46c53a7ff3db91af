#pragma once
// JPEG files decoded by libjpeg-turbo at a reduced scale, read from the file in chunks, and JPEG
// bytes copied without their metadata, both under the program's one rule for libjpeg's warnings: a warning that pixel data is missing or corrupt (the
// data ends early, a data segment ends before its last block, a restart marker is lost, a bad
// Huffman or arithmetic code, an inconsistent progression) stops the decode and fails the file; any
// other warning (stray bytes before a marker, an unknown JFIF revision, a bad ICC marker, ...)
// leaves every pixel whole and is passed over. libvips has no such level: at "truncated" it fails
// only when the file itself ends early, and at "warning" it fails on every warning, harmless ones too.
//
// libjpeg reports errors by a long jump, so the functions that call it keep nothing on their frames
// that needs a destructor.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <vector>

#include <jpeglib.h>

namespace vimage {

struct JpegChunkSource {
    jpeg_source_mgr manager;  // first, so libjpeg's pointer to it is a pointer to this
    QFile* file;
    JOCTET* chunk;
};

struct JpegErrors {
    jpeg_error_mgr manager;  // first, as above
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

struct ScaledJpeg {
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    JpegChunkSource source{};
    QFile file;
    std::vector<JOCTET> chunk;
    JOCTET* profile = nullptr;  // the ICC profile, malloc'ed by libjpeg
    unsigned int profileSize = 0;
    bool manyScans = false;  // progressive or multi-scan: all coefficients are kept while decoding
    unsigned char* pixels = nullptr;  // g_malloc'ed, until an image takes them
    size_t length = 0;

    explicit ScaledJpeg(const QString& path);
    ~ScaledJpeg();
    ScaledJpeg(const ScaledJpeg&) = delete;
    ScaledJpeg& operator=(const ScaledJpeg&) = delete;
    // True when the file opened and starts with a JPEG's start marker.
    bool open();
    // libjpeg's message for the failure just reported.
    QString error() const;
};

// The header, the EXIF block and the colour profile; false (with error()) on a failure.
bool readJpegHeader(ScaledJpeg& jpeg);
// The pixels at eighths/8 of the size (fast DCT, fast upsampling) in the output colour space, every
// row read, so that all of the entropy-coded data passes the rule; false (with error()) on a failure.
bool decodeJpeg(ScaledJpeg& jpeg, unsigned int eighths, J_COLOR_SPACE output);

// The JPEG's own coded picture without its metadata: every segment and every byte of coded data as
// it stands (so every pixel decodes as before, at no cost of coding), its colour profile and its
// JFIF and Adobe markers among them, its orientation (when not 1) in a fresh EXIF block that holds
// nothing else, after the JFIF marker or the start marker, and no other application segment or
// comment, ahead of the first scan (where libjpeg's marker reader finds them) or between scans;
// nothing after the end marker. The same bytes when no segment holds metadata; empty when libjpeg
// does not read the header or a segment runs past the end.
QByteArray jpegWithoutMetadata(const QByteArray& jpeg);

}  // namespace vimage
