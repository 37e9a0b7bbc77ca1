#pragma once
// What a JPEG file's header tells before any pixel is decoded: the frame size, the EXIF
// orientation and where the embedded EXIF thumbnail lies.
#include <QImage>
#include <QSize>
#include <cstddef>

namespace Picture::detail {

struct JpegHeader {
    bool isJpeg = false;     // starts with SOI
    QSize size;              // from the first SOF marker; invalid when none was found
    int orientation = 1;     // EXIF orientation 1..8 (1 when absent or out of range)
    size_t thumbOffset = 0;  // offset of the embedded thumbnail JPEG in the file
    size_t thumbLength = 0;  // 0 when there is none
};

// Walks the markers up to the first scan. Never reads outside [data, data + length).
JpegHeader scanJpegHeader(const unsigned char *data, size_t length);

// Parses an EXIF block (the TIFF structure that follows "Exif\0\0"); offsets are relative to it.
void parseExifTiff(const unsigned char *tiff, size_t length, int *orientation, size_t *thumbOffset,
                   size_t *thumbLength);

// Turns an image stored in EXIF orientation 1..8 upright.
QImage applyOrientation(const QImage &image, int orientation);

// True for orientations that swap width and height (5..8).
inline bool orientationTransposes(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace Picture::detail
