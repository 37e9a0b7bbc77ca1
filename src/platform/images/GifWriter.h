#pragma once
// Writes a single-frame GIF: Qt's GIF plugin only reads.
#include <QByteArray>
#include <QImage>

namespace Picture::detail {

// At most 256 colours: the picture is reduced to a palette (with dithering) when it has more.
// Pixels with alpha below 128 become the transparent colour.
QByteArray encodeGif(const QImage &image);

}  // namespace Picture::detail
