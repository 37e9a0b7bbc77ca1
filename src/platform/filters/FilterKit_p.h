#pragma once
// Shared pieces of the filter implementations; not part of the library's interface.
#include "platform/filters/ImageFilter.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace filterkit {

struct FilterEntry {
    FilterInfo info;
    std::function<std::unique_ptr<ImageFilter>(const FilterInfo &)> make;
};

void addTransitions(std::vector<FilterEntry> &entries);
void addAdjustments(std::vector<FilterEntry> &entries);

// Runs fn(y0, y1) over bands of [0, rows) on the manager's threads and returns when all are
// done. Bands never get shorter than minBandRows (except the last).
void parallelRows(int rows, int minBandRows, const std::function<void(int, int)> &fn);
inline void parallelRows(int rows, const std::function<void(int, int)> &fn) { parallelRows(rows, 16, fn); }

constexpr double Pi = 3.14159265358979323846;

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }
inline double smoothStep(double t) {
    t = clamp01(t);
    return t * t * (3.0 - 2.0 * t);
}
// 0 at both ends, 1 in the middle: the strength of an effect that comes and goes.
inline double bell(double t) { return std::sin(Pi * clamp01(t)); }
// Blend weight 0..256 for lerpPixel.
inline unsigned weight256(double t) { return unsigned(std::lround(clamp01(t) * 256.0)); }

// Premultiplied ARGB blend, two channels per multiply, rounded. w = 0 gives a, w = 256 gives b
// exactly; each 16-bit lane peaks at 255 * 256 + 128, so nothing carries over.
inline quint32 lerpPixel(quint32 a, quint32 b, unsigned w) {
    const unsigned iw = 256 - w;
    const quint32 rb = (((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8) & 0x00FF00FFu;
    const quint32 ag = (((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Blend of a pair held in one word (a low, b high): one multiply per two channels of both,
// since high32((a + b * 2^32) * (w + (256 - w) * 2^32)) = a * (256 - w) + b * w.
inline quint32 lerpPair(quint64 pair, unsigned w) {
    const quint64 k = quint64(w) | (quint64(256 - w) << 32);
    const quint64 rb = (pair & 0x00FF00FF00FF00FFull) * k;
    const quint64 ag = ((pair >> 8) & 0x00FF00FF00FF00FFull) * k;
    return quint32((((rb >> 32) + 0x00800080u) >> 8) & 0x00FF00FFu) | quint32(((ag >> 32) + 0x00800080u) & 0xFF00FF00u);
}

inline void lerpRow(quint32 *dst, const quint32 *a, const quint32 *b, int n, unsigned w) {
    for (int x = 0; x < n; ++x)
        dst[x] = lerpPixel(a[x], b[x], w);
}

// Scales the colour channels (not alpha) by s/256, s <= 256.
inline quint32 scaleColour(quint32 p, unsigned s) {
    const quint32 rb = (((p & 0x00FF00FFu) * s) >> 8) & 0x00FF00FFu;
    const quint32 g = ((((p >> 8) & 0xFFu) * s) >> 8) << 8;
    return (p & 0xFF000000u) | rb | g;
}

inline quint32 hash32(quint32 x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Source pictures (same size, ARGB32_Premultiplied, same stride) and the output of one frame.
struct Frame {
    const quint32 *a = nullptr;  // previous picture ("Input")
    const quint32 *b = nullptr;  // new picture ("Target")
    quint32 *out = nullptr;
    const quint64 *ab = nullptr;  // both side by side (a low, b high), w per row; when asked for
    qsizetype stride = 0;         // in pixels, shared by a, b and out
    int w = 0;
    int h = 0;
    double t = 0.0;  // progress 0..1, strictly inside for rendered frames

    const quint32 *rowA(int y) const { return a + y * stride; }
    const quint32 *rowB(int y) const { return b + y * stride; }
    quint32 *rowOut(int y) const { return out + y * stride; }
};

}  // namespace filterkit
