#pragma once
// What one picture may cost, the same for every format and for the WMP decoding helper.
#include <QtGlobal>

namespace Picture {

// Largest picture read, by the width and height its file declares: today's largest camera
// photos (100 megapixels and more) fit; a header that claims more is refused before any pixel
// buffer is allocated.
constexpr qint64 MaxPixels = qint64(128) * 1024 * 1024;

// Most memory one decoder may use besides the picture itself (libjpeg's coefficient buffers of
// a progressive JPEG, for instance).
constexpr qint64 MaxDecoderBytes = qint64(1) << 30;

// The WMP helper process: the most address space it may use (its limit follows the picture's
// declared size, up to this), what it takes before decoding (code, libraries, stacks), and time.
constexpr qint64 HelperAddressSpace = qint64(3) << 30;
constexpr qint64 HelperBaseBytes = qint64(256) << 20;
constexpr int HelperSeconds = 30;

}  // namespace Picture
