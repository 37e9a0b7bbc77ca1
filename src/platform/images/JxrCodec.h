#pragma once
// WMP (JPEG XR, formerly HD Photo) through jxrlib's glue API.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>

namespace Picture::detail {

// The JPEG XR container signature: "II", 0xBC and a version byte.
bool looksLikeJxr(const unsigned char *data, size_t length);

// Width and height from the container without decoding pixels; invalid when unreadable.
QSize jxrSize(const unsigned char *data, size_t length);

// Decodes the 8- and 16-bit RGB, grey and black-and-white pixel formats (with or without alpha).
QImage decodeJxr(const unsigned char *data, size_t length, QString *error);

// Encodes as 24-bit RGB, or 32-bit BGRA with a planar alpha channel when the image has one.
// quality 100 is lossless; lower values quantise more.
QByteArray encodeJxr(const QImage &image, int quality, QString *error);

} // namespace Picture::detail
