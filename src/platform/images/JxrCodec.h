#pragma once
// WMP (JPEG XR, formerly HD Photo) through jxrlib's glue API.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>
#include <cstdio>

namespace Picture::detail {

// The JPEG XR container signature: "II", 0xBC and a version byte.
bool looksLikeJxr(const unsigned char *data, size_t length);

// Width and height from the container's first directory, read here without jxrlib; invalid when
// the directory is not within [data, data + length). *ifdOffset gets where the directory starts,
// so a caller holding only the file's head can read further.
QSize jxrContainerSize(const unsigned char *data, size_t length, quint32 *ifdOffset = nullptr);

// In-process decoding through jxrlib, which is not safe on hostile input: only the WMP helper
// process calls these. The 8- and 16-bit RGB, grey and black-and-white pixel formats (with or
// without alpha) are read; a valid bound asks for the smallest resolution level (1, 1/2 .. 1/16)
// still at least that large. A picture declaring more than maxPixels is refused, and so is one
// whose coded size is not expected (when valid): the size its container gave.
QImage decodeJxr(const unsigned char *data, size_t length, const QSize &bound, qint64 maxPixels, QString *error,
                 const QSize &expected = QSize());
QImage decodeJxrFile(FILE *file, size_t length, const QSize &bound, qint64 maxPixels, QString *error,
                     const QSize &expected = QSize());

// Encodes as 24-bit RGB, or 32-bit BGRA with a planar alpha channel when the image has one.
// quality 100 is lossless; lower values quantise more.
QByteArray encodeJxr(const QImage &image, int quality, QString *error);

}  // namespace Picture::detail
