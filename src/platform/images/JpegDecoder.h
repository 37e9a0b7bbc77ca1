#pragma once
// JPEG decoding through libjpeg with DCT scaling (1/1, 1/2, 1/4, 1/8).
#include "platform/images/DecodeBudget.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <cstddef>

class QIODevice;

namespace Picture::detail {

enum class JpegSpeed { Quality, Fast };

// The largest denominator d of 1, 2, 4, 8 for which the picture decoded at 1/d is still at least
// needed in both directions (sizes in stored orientation). 1 when needed is empty or not smaller.
int jpegScaleDenominator(const QSize &stored, const QSize &needed);

// Decodes at 1/scaleDenominator. Returns a null image and sets *error (libjpeg's own text) when
// the data is not a JPEG, is damaged or ends early, or declares more than MaxPixels (checked
// before libjpeg allocates anything of the picture's size). What the decode holds is reserved in
// the decode budget first (DecodeBudget.h); a cancelled cancel stops the wait or the decode.
QImage decodeJpeg(const unsigned char *data, size_t length, int scaleDenominator, JpegSpeed speed, QString *error,
                  const Cancellation *cancel = nullptr);
// The same, reading the JPEG from the device's current position on, in small blocks.
QImage decodeJpeg(QIODevice *device, int scaleDenominator, JpegSpeed speed, QString *error,
                  const Cancellation *cancel = nullptr);

}  // namespace Picture::detail
