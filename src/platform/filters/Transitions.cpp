// The transitions: each blends "Input" into "Target" as "Progress" goes from 0 to 100.
// Progress 0 and 100 hand back the pictures themselves; frames in between are computed row band
// by row band on the manager's threads, with per-frame tables built once up front so the inner
// loops are plain integer or float arithmetic on scan lines.
#include "platform/filters/FilterKit_p.h"

#include <array>

using namespace filterkit;

namespace {

class TransitionFilter : public ImageFilter {
public:
    explicit TransitionFilter(FilterInfo info) : ImageFilter(std::move(info)) {}

protected:
    QImage render() const final;
    // Fills f.out for 0 < f.t < 1.
    virtual void renderFrame(const Frame &f) const = 0;
    // Effects that fetch both pictures at the same moved point get them side by side (f.ab).
    virtual bool samplesPairs() const { return false; }

    // Working memory kept between frames (multi-pass effects).
    quint32 *scratch(size_t pixels) const {
        if (m_scratch.size() < pixels)
            m_scratch.assign(pixels, 0);
        return m_scratch.data();
    }

private:
    void prepareSources() const;
    const quint64 *pairs() const;

    mutable QImage m_a, m_b;
    mutable std::vector<quint64> m_pairs;
    mutable qint64 m_pairKeyA = -1, m_pairKeyB = -1;
    mutable qint64 m_keyA = -1, m_keyB = -1;
    mutable bool m_nullB = false;
    mutable std::vector<quint32> m_scratch;
};

void TransitionFilter::prepareSources() const {
    const QImage &in = picture(0);
    const QImage &target = picture(1);
    if (in.cacheKey() != m_keyA) {
        m_a = in.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_keyA = in.cacheKey();
        m_keyB = -1;  // the target follows the input's size
    }
    if (target.cacheKey() != m_keyB || target.isNull() != m_nullB) {
        if (target.isNull()) {
            // No new picture: blend into nothing.
            m_b = QImage(m_a.size(), QImage::Format_ARGB32_Premultiplied);
            m_b.fill(Qt::transparent);
        } else {
            QImage b = target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (b.size() != m_a.size())
                b = b.scaled(m_a.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            m_b = b;
        }
        m_b.setDevicePixelRatio(m_a.devicePixelRatio());
        m_keyB = target.cacheKey();
        m_nullB = target.isNull();
    }
}

// Built once per pair of pictures: a moved fetch then costs one load instead of two far apart.
const quint64 *TransitionFilter::pairs() const {
    if (m_pairKeyA != m_a.cacheKey() || m_pairKeyB != m_b.cacheKey()) {
        const int w = m_a.width();
        m_pairs.resize(size_t(w) * size_t(m_a.height()));
        parallelRows(m_a.height(), [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const quint32 *a = reinterpret_cast<const quint32 *>(m_a.constScanLine(y));
                const quint32 *b = reinterpret_cast<const quint32 *>(m_b.constScanLine(y));
                quint64 *d = m_pairs.data() + size_t(y) * w;
                for (int x = 0; x < w; ++x)
                    d[x] = a[x] | (quint64(b[x]) << 32);
            }
        });
        m_pairKeyA = m_a.cacheKey();
        m_pairKeyB = m_b.cacheKey();
    }
    return m_pairs.data();
}

QImage TransitionFilter::render() const {
    if (picture(0).isNull())
        return {};
    prepareSources();
    const double progress = parameter(0);
    if (progress <= 0.0)
        return m_a;
    if (progress >= 100.0)
        return m_b;

    QImage out(m_a.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.setDevicePixelRatio(m_a.devicePixelRatio());
    Frame f;
    f.a = reinterpret_cast<const quint32 *>(m_a.constBits());
    f.b = reinterpret_cast<const quint32 *>(m_b.constBits());
    f.out = reinterpret_cast<quint32 *>(out.bits());
    f.stride = m_a.bytesPerLine() / 4;
    Q_ASSERT(m_b.bytesPerLine() == m_a.bytesPerLine() && out.bytesPerLine() == m_a.bytesPerLine());
    f.w = m_a.width();
    f.h = m_a.height();
    f.t = progress / 100.0;
    if (samplesPairs())
        f.ab = pairs();
    renderFrame(f);
    return out;
}

// ---------------------------------------------------------------- shared kernels

// Fetches both pictures at one point (f.ab) and blends them.
struct PairFetch {
    const quint64 *ab;
    unsigned weight;
    PairFetch(const Frame &f, unsigned wt) : ab(f.ab), weight(wt) { Q_ASSERT(ab); }
    quint32 operator()(qsizetype offset) const { return lerpPair(ab[offset], weight); }
};

// Fetches both pictures at scattered offsets of f.ab and blends them, weight per pixel when
// given. Asking for the memory a little ahead keeps the scattered reads from stalling.
inline void fetchRow(const Frame &f, const qint32 *offset, quint32 *out, int n, unsigned weight,
                     const quint16 *weights = nullptr) {
    constexpr int Ahead = 64;
    const PairFetch fetch(f, weight);
    for (int x = 0; x < n; ++x) {
#if defined(__GNUC__)
        if (x + Ahead < n)
            __builtin_prefetch(f.ab + offset[x + Ahead]);
#endif
        if (weights) {
            out[x] = lerpPair(f.ab[offset[x]], weights[x]);
        } else {
            out[x] = fetch(offset[x]);
        }
    }
}

// Moved pictures are drawn through a mesh: the source point is computed exactly every
// MeshCell pixels and interpolated linearly in between, in 24.8 fixed point. The nodes carry
// the costly part (square roots, trigonometry). Each row is drawn in three plain loops the
// compiler vectorises (positions, clamped offsets) but the last, which fetches.
constexpr int MeshShift = 3;
constexpr int MeshCell = 1 << MeshShift;
constexpr int MeshFrac = 8;

struct Mesh {
    int nx = 0, ny = 0;
    std::vector<qint32> sx, sy, shade;  // per node; shade 0..256 in 24.8, when used
};

// map(x, y, sx, sy, shade) gives the source point of output pixel (x, y) and its shade 0..1.
template <typename Map>
Mesh buildMesh(const Frame &f, bool shaded, Map &&map) {
    Mesh m;
    m.nx = (f.w - 1) / MeshCell + 2;
    m.ny = (f.h - 1) / MeshCell + 2;
    const size_t n = size_t(m.nx) * size_t(m.ny);
    m.sx.resize(n);
    m.sy.resize(n);
    if (shaded)
        m.shade.resize(n);
    // Far outside the picture every point clamps to its edge anyway.
    const float xLo = -1024.0f, xHi = f.w + 1024.0f, yLo = -1024.0f, yHi = f.h + 1024.0f;
    constexpr float One = 1 << MeshFrac;
    auto fixed = [](float v) { return qint32(v * One + (v < 0 ? -0.5f : 0.5f)); };
    parallelRows(m.ny, 4, [&](int j0, int j1) {
        for (int j = j0; j < j1; ++j)
            for (int i = 0; i < m.nx; ++i) {
                float sx = 0, sy = 0, sh = 1;
                map(float(i * MeshCell), float(j * MeshCell), sx, sy, sh);
                const size_t o = size_t(j) * m.nx + i;
                m.sx[o] = fixed(std::clamp(sx, xLo, xHi));
                m.sy[o] = fixed(std::clamp(sy, yLo, yHi));
                if (shaded)
                    m.shade[o] = fixed(std::clamp(sh, 0.0f, 1.0f) * 256.0f);
            }
    });
    return m;
}

template <bool Shaded>
void drawMesh(const Frame &f, const Mesh &m, unsigned weight) {
    const int nx = m.nx, segments = nx - 1, padded = segments * MeshCell;
    parallelRows(f.h, [&](int y0, int y1) {
        // Locals, so the stores below cannot be taken to change them.
        const qint32 xMax = f.w - 1, yMax = f.h - 1, w = f.w;
        std::vector<qint32> node(size_t(3) * nx), px(padded), py(padded), ps(Shaded ? padded : 0), offset(padded);
        for (int y = y0; y < y1; ++y) {
            // Nodes down to this row, then along it.
            const size_t top = size_t(y >> MeshShift) * nx, bottom = top + nx;
            const qint32 fy = y & (MeshCell - 1);
            for (int lane = 0; lane < (Shaded ? 3 : 2); ++lane) {
                const qint32 *src = lane == 0 ? m.sx.data() : lane == 1 ? m.sy.data() : m.shade.data();
                qint32 *dst = node.data() + size_t(lane) * nx;
                for (int i = 0; i < nx; ++i)
                    dst[i] = src[top + i] + (((src[bottom + i] - src[top + i]) * fy) >> MeshShift);
            }
            const qint32 *rx = node.data(), *ry = rx + nx, *rs = ry + nx;
            for (int i = 0; i < segments; ++i) {
                const qint32 bx = rx[i], dx = rx[i + 1] - rx[i], by = ry[i], dy = ry[i + 1] - ry[i];
                qint32 *ox = px.data() + i * MeshCell, *oy = py.data() + i * MeshCell;
                for (int k = 0; k < MeshCell; ++k) {
                    ox[k] = bx + ((dx * k) >> MeshShift);
                    oy[k] = by + ((dy * k) >> MeshShift);
                }
                if constexpr (Shaded) {
                    const qint32 bs = rs[i], ds = rs[i + 1] - rs[i];
                    qint32 *os = ps.data() + i * MeshCell;
                    for (int k = 0; k < MeshCell; ++k)
                        os[k] = (bs + ((ds * k) >> MeshShift)) >> MeshFrac;
                }
            }
            constexpr qint32 Half = 1 << (MeshFrac - 1);
            for (int x = 0; x < w; ++x) {
                const qint32 ix = std::clamp((px[x] + Half) >> MeshFrac, 0, xMax);
                const qint32 iy = std::clamp((py[x] + Half) >> MeshFrac, 0, yMax);
                offset[x] = iy * w + ix;
            }
            quint32 *out = f.rowOut(y);
            fetchRow(f, offset.data(), out, w, weight);
            if constexpr (Shaded) {
                for (int x = 0; x < w; ++x)
                    out[x] = scaleColour(out[x], unsigned(ps[x]));
            }
        }
    });
}

// A warp around the centre by a rotation and scale that depend on the distance r only: the
// source of offset d is centre + [c -s; s c] d, c and s looked up at r * indexScale.
void radialWarp(const Frame &f, const std::vector<float> &cs, const std::vector<float> &sn, float indexScale,
                unsigned weight) {
    const float cx = (f.w - 1) * 0.5f, cy = (f.h - 1) * 0.5f;
    const int last = int(cs.size()) - 1;
    const Mesh m = buildMesh(f, false, [&](float x, float y, float &sx, float &sy, float &) {
        const float dx = x - cx, dy = y - cy;
        const int i = std::min(last, int(std::sqrt(dx * dx + dy * dy) * indexScale));
        sx = cx + dx * cs[i] - dy * sn[i];
        sy = cy + dx * sn[i] + dy * cs[i];
    });
    drawMesh<false>(f, m, weight);
}

// Table size for radialWarp: covers the corner distance.
int radialTableSize(const Frame &f, float indexScale) {
    const double cx = (f.w - 1) * 0.5, cy = (f.h - 1) * 0.5;
    return int(std::sqrt(cx * cx + cy * cy) * indexScale) + 2;
}

// A pure rotation around the centre by angle(r) radians at distance r, blended in as the frame
// advances.
template <typename AngleOf>
void swirlWarp(const Frame &f, AngleOf angleOf) {
    constexpr float Scale = 2.0f;
    const int n = radialTableSize(f, Scale);
    std::vector<float> cs(n), sn(n);
    for (int i = 0; i < n; ++i) {
        const double angle = angleOf(i / Scale);
        cs[i] = float(std::cos(angle));
        sn[i] = float(std::sin(angle));
    }
    radialWarp(f, cs, sn, Scale, weight256(smoothStep(f.t)));
}

// ---------------------------------------------------------------- the transitions

// Cross-fade.
class FadeTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const unsigned w = weight256(f.t);
        parallelRows(f.h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y)
                lerpRow(f.rowOut(y), f.rowA(y), f.rowB(y), f.w, w);
        });
    }
};

// Pixels switch over in a fixed random order, each with a short soft step.
class DissolveTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    static const std::array<quint8, 256 * 256> &noise() {
        static const auto table = [] {
            std::array<quint8, 256 * 256> n{};
            for (quint32 i = 0; i < n.size(); ++i)
                n[i] = quint8(hash32(i * 2654435761u + 0x5eedu) >> 24);
            return n;
        }();
        return table;
    }
    void renderFrame(const Frame &f) const override {
        constexpr double Soft = 48.0;
        std::array<quint16, 256> wt{};
        for (int n = 0; n < 256; ++n)
            wt[n] = quint16(weight256((f.t * (255.0 + Soft) - n) / Soft));
        const quint8 *tile = noise().data();
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const quint8 *nrow = tile + (y & 255) * 256;
                const quint32 *a = f.rowA(y), *b = f.rowB(y);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x)
                    out[x] = lerpPixel(a[x], b[x], wt[nrow[x & 255]]);
            }
        });
    }
};

// The new picture slides in from the right and pushes the old one out to the left.
class SlideTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const int off = clampInt(int(std::lround(smoothStep(f.t) * f.w)), 0, f.w);
        parallelRows(f.h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                quint32 *out = f.rowOut(y);
                std::copy_n(f.rowA(y) + off, f.w - off, out);
                std::copy_n(f.rowB(y), off, out + (f.w - off));
            }
        });
    }
};

// Horizontal slats turn from the old picture to the new one, top slats first.
class BlindTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        constexpr int Slats = 12;
        constexpr double Stagger = 0.5;
        const int slat = std::max(2, (f.h + Slats - 1) / Slats);
        const int count = (f.h + slat - 1) / slat;
        parallelRows(f.h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const int k = y / slat;
                const double delay = count > 1 ? Stagger * k / (count - 1) : 0.0;
                const double local = clamp01(f.t * (1.0 + Stagger) - delay);
                const double covered = local * slat - (y % slat);  // rows of this slat turned
                const unsigned w = weight256(covered);
                quint32 *out = f.rowOut(y);
                if (w == 0)
                    std::copy_n(f.rowA(y), f.w, out);
                else if (w == 256)
                    std::copy_n(f.rowB(y), f.w, out);
                else
                    lerpRow(out, f.rowA(y), f.rowB(y), f.w, w);
            }
        });
    }
};

// A circle opens from the centre with a soft rim and shows the new picture inside.
class CircleTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const float soft = std::max(2.0f, std::min(f.w, f.h) / 90.0f);
        const float cx = (f.w - 1) * 0.5f, cy = (f.h - 1) * 0.5f;
        const float maxR = std::sqrt(cx * cx + cy * cy);
        const float r = float(smoothStep(f.t)) * (maxR + soft);
        const float rin = std::max(0.0f, r - soft);
        const float rin2 = rin * rin, rout2 = r * r;
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const float dy = y - cy, dy2 = dy * dy;
                const quint32 *a = f.rowA(y), *b = f.rowB(y);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x) {
                    const float dx = x - cx, d2 = dx * dx + dy2;
                    if (d2 <= rin2)
                        out[x] = b[x];
                    else if (d2 >= rout2)
                        out[x] = a[x];
                    else
                        out[x] = lerpPixel(a[x], b[x], weight256((r - std::sqrt(d2)) / soft));
                }
            }
        });
    }
};

// The picture breaks into blocks that grow to full size halfway and shrink again, changing
// over while they are largest.
class PixelateTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const int maxBlock = std::max(2, std::min(f.w, f.h) / 20);
        const int block = 1 + int(std::lround((maxBlock - 1) * bell(f.t)));
        const unsigned w = weight256(smoothStep((f.t - 0.35) / 0.3));
        // Blocks are laid from the centre out so the pattern stays symmetric.
        auto centreOf = [block](int v, int size) {
            const int c = size / 2;
            const int k = (v - c) >= 0 ? (v - c) / block : -((c - v + block - 1) / block);
            return clampInt(c + k * block + block / 2, 0, size - 1);
        };
        std::vector<int> colMap(f.w);
        for (int x = 0; x < f.w; ++x)
            colMap[x] = block > 1 ? centreOf(x, f.w) : x;
        const PairFetch fetch(f, w);
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const qsizetype row = qsizetype(block > 1 ? centreOf(y, f.h) : y) * f.w;
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x)
                    out[x] = fetch(row + colMap[x]);
            }
        });
    }
};

// Rings run out from the centre, swelling and calming while the pictures blend.
class RippleTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        constexpr float Scale = 2.0f;  // table steps per pixel of radius
        const int n = radialTableSize(f, Scale);
        const double shortSide = std::min(f.w, f.h);
        const double amp = shortSide / 40.0 * bell(f.t);
        const double k = 2.0 * Pi / std::max(8.0, shortSide / 12.0);
        const double phase = f.t * 2.0 * Pi * 3.0;
        const double ramp = std::max(1.0, shortSide / 10.0);
        std::vector<float> cs(n), sn(n, 0.0f);
        for (int i = 0; i < n; ++i) {
            const double r = (i + 0.5) / Scale;
            const double disp = amp * std::sin(k * r - phase) * std::min(1.0, r / ramp);
            cs[i] = float(1.0 + disp / r);
        }
        radialWarp(f, cs, sn, Scale, weight256(smoothStep(f.t)));
    }
};

// The middle twists up and unwinds while the pictures blend.
class SwirlTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const double radius = 0.5 * std::sqrt(double(f.w) * f.w + double(f.h) * f.h);
        const double strength = 2.0 * Pi * bell(f.t);
        swirlWarp(f, [&](double r) {
            const double u = std::max(0.0, 1.0 - r / radius);
            return strength * u * u;
        });
    }
};

// Concentric bands turn in alternate directions.
class BandedSwirlTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const double band = std::max(8.0, std::min(f.w, f.h) / 6.0);
        const double strength = 0.3 * bell(f.t);
        swirlWarp(f, [&](double r) { return strength * std::sin(Pi * r / band) * std::min(1.0, r / band); });
    }
};

// Looking through a rippling water surface: three crossing wave trains refract the picture,
// the ripples rise and settle again while the new picture comes through.
class WaterTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        struct Wave {
            double angle, wavelength, speed;
        };
        const double shortSide = std::max(16, std::min(f.w, f.h));
        const std::array<Wave, 3> waves{
            {{0.35, shortSide / 5.0, 2.0}, {1.9, shortSide / 7.5, -3.0}, {4.1, shortSide / 11.0, 4.0}}};
        const double amp = shortSide / 45.0 * bell(f.t);
        std::array<float, 3> kx{}, ky{}, ax{}, ay{}, ph{};
        for (int i = 0; i < 3; ++i) {
            const double k = 2.0 * Pi / waves[i].wavelength;
            kx[i] = float(k * std::cos(waves[i].angle));
            ky[i] = float(k * std::sin(waves[i].angle));
            // Light bends along the slope of the surface; shorter waves are lower.
            ax[i] = float(amp * std::cos(waves[i].angle) / (i + 1.0));
            ay[i] = float(amp * std::sin(waves[i].angle) / (i + 1.0));
            ph[i] = float(std::fmod(f.t * 2.0 * Pi * waves[i].speed, 2.0 * Pi));
        }
        // cos(kx x + ky y + p) = cos(kx x) cos(ky y + p) - sin(kx x) sin(ky y + p): tables
        // along the node columns and rows, no trigonometry per node.
        const int nx = (f.w - 1) / MeshCell + 2, ny = (f.h - 1) / MeshCell + 2;
        std::vector<float> colCos(3 * size_t(nx)), colSin(colCos.size()), rowCos(3 * size_t(ny)), rowSin(rowCos.size());
        for (int w = 0; w < 3; ++w) {
            for (int i = 0; i < nx; ++i) {
                colCos[w * size_t(nx) + i] = std::cos(kx[w] * float(i * MeshCell));
                colSin[w * size_t(nx) + i] = std::sin(kx[w] * float(i * MeshCell));
            }
            for (int j = 0; j < ny; ++j) {
                rowCos[w * size_t(ny) + j] = std::cos(ky[w] * float(j * MeshCell) + ph[w]);
                rowSin[w * size_t(ny) + j] = std::sin(ky[w] * float(j * MeshCell) + ph[w]);
            }
        }
        const Mesh m = buildMesh(f, false, [&](float x, float y, float &sx, float &sy, float &) {
            const int i = int(x) / MeshCell, j = int(y) / MeshCell;
            float ox = 0, oy = 0;
            for (int w = 0; w < 3; ++w) {
                const size_t c = w * size_t(nx) + i, r = w * size_t(ny) + j;
                const float v = colCos[c] * rowCos[r] - colSin[c] * rowSin[r];
                ox += ax[w] * v;
                oy += ay[w] * v;
            }
            sx = x + ox;
            sy = y + oy;
        });
        drawMesh<false>(f, m, weight256(smoothStep(f.t)));
    }
};

// A wave front travels across from the left, lifting and dropping the picture as it passes;
// behind it lies the new picture.
class WaveTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const double band = std::max(8.0, f.w / 5.0);
        const double front = f.t * (f.w + 2.0 * band) - band;
        const double amp = std::max(2.0, f.h / 25.0);
        const double k = 2.0 * Pi / std::max(8.0, band / 1.5);
        std::vector<int> lift(f.w);
        std::vector<quint16> wt(f.w);
        for (int x = 0; x < f.w; ++x) {
            const double u = (x - front) / band;  // -1..1 across the front
            const double env = std::abs(u) < 1.0 ? 0.5 + 0.5 * std::cos(Pi * u) : 0.0;
            lift[x] = int(std::lround(amp * env * std::sin(k * (x - front))));
            wt[x] = quint16(weight256(0.5 - u));
        }
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w, lastY = f.h - 1;
            std::vector<qint32> offset(width);
            for (int y = y0; y < y1; ++y) {
                for (int x = 0; x < width; ++x)
                    offset[x] = clampInt(y + lift[x], 0, lastY) * width + x;
                fetchRow(f, offset.data(), f.rowOut(y), f.w, 0, wt.data());
            }
        });
    }
};

// A quick small wobble in both directions while the pictures blend.
class WiggleTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const double shortSide = std::max(16, std::min(f.w, f.h));
        const double amp = shortSide / 70.0 * bell(f.t);
        const double k1 = 2.0 * Pi / (shortSide / 18.0), k2 = 2.0 * Pi / (shortSide / 7.0);
        const double p = f.t * 2.0 * Pi * 5.0;
        std::vector<int> dyOfX(f.w);
        for (int x = 0; x < f.w; ++x)
            dyOfX[x] = int(std::lround(amp * (std::sin(k1 * x + p) + 0.5 * std::sin(k2 * x - 2.0 * p))));
        std::vector<int> dxOfY(f.h);
        for (int y = 0; y < f.h; ++y)
            dxOfY[y] = int(std::lround(amp * (std::sin(k1 * y - p) + 0.5 * std::sin(k2 * y + 2.0 * p))));
        const unsigned w = weight256(f.t);
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w, lastX = f.w - 1, lastY = f.h - 1;
            std::vector<qint32> offset(width);
            for (int y = y0; y < y1; ++y) {
                const int dx = dxOfY[y];
                for (int x = 0; x < width; ++x)
                    offset[x] = clampInt(y + dyOfX[x], 0, lastY) * width + clampInt(x + dx, 0, lastX);
                fetchRow(f, offset.data(), f.rowOut(y), f.w, w);
            }
        });
    }
};

// A lens grows from the centre; through it the new picture is seen magnified, settling to
// its true size as the lens fills the frame.
class MagnifyTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const float soft = std::max(2.0f, std::min(f.w, f.h) / 120.0f);
        const float cx = (f.w - 1) * 0.5f, cy = (f.h - 1) * 0.5f;
        const float maxR = std::sqrt(cx * cx + cy * cy);
        const float r = float(smoothStep(f.t)) * (maxR + soft);
        const float rin = std::max(0.0f, r - soft);
        const float rin2 = rin * rin, rout2 = r * r;
        const double zoom = 1.0 + 1.5 * (1.0 - f.t);
        std::vector<int> colMap(f.w);
        for (int x = 0; x < f.w; ++x)
            colMap[x] = clampInt(int(std::lround(cx + (x - cx) / zoom)), 0, f.w - 1);
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const float dy = y - cy, dy2 = dy * dy;
                const int sy = clampInt(int(std::lround(cy + dy / zoom)), 0, f.h - 1);
                const quint32 *a = f.rowA(y), *lens = f.rowB(sy);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x) {
                    const float dx = x - cx, d2 = dx * dx + dy2;
                    if (d2 <= rin2)
                        out[x] = lens[colMap[x]];
                    else if (d2 >= rout2)
                        out[x] = a[x];
                    else
                        out[x] = lerpPixel(a[x], lens[colMap[x]], weight256((r - std::sqrt(d2)) / soft));
                }
            }
        });
    }
};

// Over-exposure: the old picture burns out to light, the new one comes out of it.
class BrightTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        // Each channel c -> c (1 + s) + 96 s on straight colour; premultiplied, the lift is
        // scaled by alpha and the result clamped to it.
        const double s = bell(f.t);
        const quint32 gain = quint32(std::lround(256.0 * (1.0 + s)));
        const quint32 lift = quint32(std::lround(256.0 * 96.0 * s / 255.0));
        const unsigned w = weight256(smoothStep(f.t));
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            const quint32 g = gain, k = lift;
            for (int y = y0; y < y1; ++y) {
                const quint32 *a = f.rowA(y), *b = f.rowB(y);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x) {
                    const quint32 p = lerpPixel(a[x], b[x], w);
                    const quint32 al = p >> 24, base = al * k + 128;
                    const quint32 r = std::min((((p >> 16) & 0xFF) * g + base) >> 8, al);
                    const quint32 gr = std::min((((p >> 8) & 0xFF) * g + base) >> 8, al);
                    const quint32 bl = std::min(((p & 0xFF) * g + base) >> 8, al);
                    out[x] = (al << 24) | (r << 16) | (gr << 8) | bl;
                }
            }
        });
    }
};

// Colours swell to full saturation around the change and calm down again.
class SaturateTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const int gain = int(std::lround(256.0 * (1.0 + 3.0 * bell(f.t))));
        const unsigned w = weight256(smoothStep(f.t));
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const quint32 *a = f.rowA(y), *b = f.rowB(y);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x) {
                    const quint32 p = lerpPixel(a[x], b[x], w);
                    const int al = int(p >> 24);
                    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
                    const int grey = (77 * r + 150 * g + 29 * bl) >> 8;
                    const int r2 = clampInt(grey + (((r - grey) * gain) >> 8), 0, al);
                    const int g2 = clampInt(grey + (((g - grey) * gain) >> 8), 0, al);
                    const int b2 = clampInt(grey + (((bl - grey) * gain) >> 8), 0, al);
                    out[x] = (quint32(al) << 24) | (quint32(r2) << 16) | (quint32(g2) << 8) | quint32(b2);
                }
            }
        });
    }
};

// ---------------------------------------------------------------- blurs

// A picture in memory the blurs work on: the output, or part of the scratch buffer.
struct Plane {
    quint32 *px = nullptr;
    int w = 0, h = 0;
    qsizetype stride = 0;  // pixels
    quint32 *row(int y) const { return px + y * stride; }
};

// Sums of a few pixels two channels at a time: red and blue (or alpha and green, after a
// shift by 8) in the two 16-bit lanes of a 32-bit word.
constexpr quint32 LaneMask = 0x00FF00FFu;

// dst := the blended pictures at half size, each pixel the mean of a 2x2 block.
void downsampleBlend(const Frame &f, unsigned weight, const Plane &dst) {
    parallelRows(dst.h, [&](int y0, int y1) {
        const int width = dst.w, lastX = f.w - 1;
        auto mean4 = [](quint32 p, quint32 q, quint32 r, quint32 s) {
            const quint32 rb = (p & LaneMask) + (q & LaneMask) + (r & LaneMask) + (s & LaneMask);
            const quint32 ag =
                ((p >> 8) & LaneMask) + ((q >> 8) & LaneMask) + ((r >> 8) & LaneMask) + ((s >> 8) & LaneMask);
            return (((rb + 0x00020002u) >> 2) & LaneMask) | (((ag + 0x00020002u) << 6) & ~LaneMask);
        };
        for (int y = y0; y < y1; ++y) {
            const int ya = std::min(2 * y, f.h - 1), yb = std::min(2 * y + 1, f.h - 1);
            const quint32 *a0 = f.rowA(ya), *a1 = f.rowA(yb), *b0 = f.rowB(ya), *b1 = f.rowB(yb);
            quint32 *out = dst.row(y);
            for (int x = 0; x < width; ++x) {
                const int xa = 2 * x, xb = std::min(2 * x + 1, lastX);
                // The blend is linear, so blending the means is blending the pixels.
                out[x] =
                    lerpPixel(mean4(a0[xa], a0[xb], a1[xa], a1[xb]), mean4(b0[xa], b0[xb], b1[xa], b1[xb]), weight);
            }
        }
    });
}

// f.out := src doubled in size, bilinear: each output pixel weighs its four nearest source
// pixels 9:3:3:1.
void upsampleInto(const Plane &src, const Frame &f) {
    parallelRows(f.h, [&](int y0, int y1) {
        const int sw = src.w, width = f.w;
        // The vertical blend of the row's two source rows, one guard pixel each side.
        std::vector<quint32> rb(size_t(sw) + 2), ag(size_t(sw) + 2);
        for (int y = y0; y < y1; ++y) {
            const int near = std::min(y / 2, src.h - 1);
            const int far = clampInt(y % 2 == 0 ? near - 1 : near + 1, 0, src.h - 1);
            const quint32 *pn = src.row(near), *pf = src.row(far);
            quint32 *vrb = rb.data() + 1, *vag = ag.data() + 1;
            for (int i = 0; i < sw; ++i) {
                vrb[i] = 3 * (pn[i] & LaneMask) + (pf[i] & LaneMask);
                vag[i] = 3 * ((pn[i] >> 8) & LaneMask) + ((pf[i] >> 8) & LaneMask);
            }
            vrb[-1] = vrb[0];
            vag[-1] = vag[0];
            vrb[sw] = vrb[sw - 1];
            vag[sw] = vag[sw - 1];
            quint32 *out = f.rowOut(y);
            auto pack = [](quint32 r, quint32 g) {
                return (((r + 0x00080008u) >> 4) & LaneMask) | (((g + 0x00080008u) << 4) & ~LaneMask);
            };
            const int pairs = width / 2;
            for (int i = 0; i < pairs; ++i) {
                out[2 * i] = pack(3 * vrb[i] + vrb[i - 1], 3 * vag[i] + vag[i - 1]);
                out[2 * i + 1] = pack(3 * vrb[i] + vrb[i + 1], 3 * vag[i] + vag[i + 1]);
            }
            if (width % 2)
                out[width - 1] = pack(3 * vrb[pairs] + vrb[pairs - 1], 3 * vag[pairs] + vag[pairs - 1]);
        }
    });
}

// Box blur of radius r by running sums: src rows into tmp, tmp columns into dst.
void boxBlur(const Plane &src, const Plane &tmp, const Plane &dst, int r) {
    const int span = 2 * r + 1;
    // Rounded up so a plain area keeps its exact value.
    const quint32 inv = ((1u << 16) + span - 1) / span;

    // Rows: two channels in each 64-bit word (32-bit lanes), so one multiply divides two.
    auto spread = [](quint32 v) { return quint64(v & 0xFFu) | (quint64(v & 0xFF0000u) << 16); };
    auto gather = [](quint64 v) { return quint32(v & 0xFFu) | quint32((v >> 16) & 0xFF0000u); };
    parallelRows(src.h, [&](int y0, int y1) {
        const int width = src.w;
        // The row with r pixels repeated at each end, and one more for the last step.
        const int n = width + 2 * r + 1;
        std::vector<quint64> lineRB(n), lineAG(n);
        for (int y = y0; y < y1; ++y) {
            const quint32 *in = src.row(y);
            for (int i = 0; i < n; ++i) {
                const quint32 p = in[clampInt(i - r, 0, width - 1)];
                lineRB[i] = spread(p);
                lineAG[i] = spread(p >> 8);
            }
            quint64 rb = 0, ag = 0;
            for (int i = 0; i < span; ++i) {
                rb += lineRB[i];
                ag += lineAG[i];
            }
            quint32 *out = tmp.row(y);
            for (int x = 0; x < width; ++x) {
                out[x] = gather((rb * inv) >> 16) | (gather((ag * inv) >> 16) << 8);
                rb += lineRB[x + span];
                rb -= lineRB[x];
                ag += lineAG[x + span];
                ag -= lineAG[x];
            }
        }
    });

    // Columns: one 16-bit sum per channel byte slid down the band (sums stay below 65536
    // for radii up to 128), divided by a high-half multiply.
    Q_ASSERT(span <= 257);
    const quint16 inv16 = quint16(std::min<quint32>(inv, 0xFFFF));
    parallelRows(src.h, std::max(16, 4 * span), [&](int y0, int y1) {
        const int n = src.w * 4, lastY = src.h - 1;
        std::vector<quint16> acc(n, 0);
        auto rowBytes = [&](int y) { return reinterpret_cast<const quint8 *>(tmp.row(clampInt(y, 0, lastY))); };
        for (int y = y0 - r; y <= y0 + r; ++y) {
            const quint8 *p = rowBytes(y);
            for (int i = 0; i < n; ++i)
                acc[i] += p[i];
        }
        for (int y = y0; y < y1; ++y) {
            quint8 *out = reinterpret_cast<quint8 *>(dst.row(y));
            for (int i = 0; i < n; ++i)
                out[i] = quint8((quint32(acc[i]) * inv16) >> 16);
            if (y + 1 < y1) {
                const quint8 *in = rowBytes(y + r + 1), *gone = rowBytes(y - r);
                for (int i = 0; i < n; ++i)
                    acc[i] += quint16(in[i] - gone[i]);
            }
        }
    });
}

// Blurs out of focus and focuses again on the new picture. Strong blurs are worked out at
// half size, where a blur costs a quarter, and drawn back up.
class BlurTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const int maxRadius = std::max(1, std::min(f.w, f.h) / 40);
        const int r = int(std::lround(maxRadius * bell(f.t)));
        const unsigned w = weight256(smoothStep(f.t));
        if (r <= 1) {
            parallelRows(f.h, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    lerpRow(f.rowOut(y), f.rowA(y), f.rowB(y), f.w, w);
            });
            if (r == 0)
                return;
            const Plane out{f.out, f.w, f.h, f.stride};
            const Plane tmp{scratch(size_t(f.w) * f.h), f.w, f.h, f.w};
            boxBlur(out, tmp, out, 1);
            return;
        }
        const int hw = (f.w + 1) / 2, hh = (f.h + 1) / 2;
        quint32 *buf = scratch(2 * size_t(hw) * hh);
        const Plane small{buf, hw, hh, hw}, tmp{buf + size_t(hw) * hh, hw, hh, hw};
        downsampleBlend(f, w, small);
        boxBlur(small, tmp, small, (r + 1) / 2);
        upsampleInto(small, f);
    }
};

// Zoom blur streaking out from the centre, strongest at the change.
class RadialBlurTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        const double strength = 0.15 * bell(f.t);
        const unsigned w = weight256(smoothStep(f.t));
        const double reach = strength * std::sqrt(double(f.w) * f.w + double(f.h) * f.h) / 2;
        if (reach < 4.0) {
            // Barely a blur yet: at full size, so the picture stays sharp.
            parallelRows(f.h, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y)
                    lerpRow(f.rowOut(y), f.rowA(y), f.rowB(y), f.w, w);
            });
            const Plane out{f.out, f.w, f.h, f.stride};
            const Plane tmp{scratch(size_t(f.w) * f.h), f.w, f.h, f.w};
            zoomBlur(out, tmp, strength, 2);
            return;
        }
        const int hw = (f.w + 1) / 2, hh = (f.h + 1) / 2;
        quint32 *buf = scratch(2 * size_t(hw) * hh);
        const Plane small{buf, hw, hh, hw}, tmp{buf + size_t(hw) * hh, hw, hh, hw};
        downsampleBlend(f, w, small);
        upsampleInto(zoomBlur(small, tmp, strength, 5), f);
    }

    // Each pass averages every pixel with the one at a scaled copy of the picture, the scale
    // squared from pass to pass: after n passes a pixel is the mean of 2^n samples along its
    // ray from the centre, spread over the blur's whole length. Starts in a, alternates with
    // b; returns the plane holding the result.
    static const Plane &zoomBlur(const Plane &a, const Plane &b, double strength, int passes) {
        const double cx = (a.w - 1) * 0.5, cy = (a.h - 1) * 0.5;
        double scale = std::pow(1.0 - strength, 1.0 / ((1 << passes) - 1));
        std::vector<int> cols(a.w), rows(a.h);
        for (int pass = 0; pass < passes; ++pass, scale *= scale) {
            for (int x = 0; x < a.w; ++x)
                cols[x] = clampInt(int(std::lround(cx + (x - cx) * scale)), 0, a.w - 1);
            for (int y = 0; y < a.h; ++y)
                rows[y] = clampInt(int(std::lround(cy + (y - cy) * scale)), 0, a.h - 1);
            const Plane &src = pass % 2 == 0 ? a : b;
            const Plane &dst = pass % 2 == 0 ? b : a;
            // Rounding down and up in turn keeps the mean level where it was.
            const bool roundUp = pass % 2 == 1;
            parallelRows(a.h, [&](int y0, int y1) {
                const int width = a.w;
                for (int y = y0; y < y1; ++y) {
                    const quint32 *p = src.row(y), *q = src.row(rows[y]);
                    quint32 *out = dst.row(y);
                    for (int x = 0; x < width; ++x)
                        out[x] = averagePixels(p[x], q[cols[x]], roundUp);
                }
            });
        }
        return passes % 2 == 0 ? a : b;
    }
    static quint32 averagePixels(quint32 a, quint32 b, bool roundUp) {
        const quint32 half = ((a ^ b) >> 1) & 0x7F7F7F7Fu;
        return roundUp ? (a | b) - half : (a & b) + half;
    }
};

// A slanted soft-edged line sweeps across from the left.
class LineTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    void renderFrame(const Frame &f) const override {
        constexpr double Slant = 0.35;  // columns per row
        const double soft = std::max(4.0, f.w / 40.0);
        const int extent = f.w + int(std::ceil((f.h - 1) * Slant)) + 1;
        const double edge = f.t * (extent + soft);
        std::vector<quint16> wt(extent);
        for (int v = 0; v < extent; ++v)
            wt[v] = quint16(weight256((edge - v) / soft));
        parallelRows(f.h, [&](int y0, int y1) {
            const int width = f.w;
            for (int y = y0; y < y1; ++y) {
                const quint16 *rowWt = wt.data() + int(std::lround((f.h - 1 - y) * Slant));
                const quint32 *a = f.rowA(y), *b = f.rowB(y);
                quint32 *out = f.rowOut(y);
                for (int x = 0; x < width; ++x)
                    out[x] = lerpPixel(a[x], b[x], rowWt[x]);
            }
        });
    }
};

// The new picture drops in from above and bounces to rest.
class DropTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    static double bounce(double t) {
        constexpr double n = 7.5625, d = 2.75;
        if (t < 1.0 / d)
            return n * t * t;
        if (t < 2.0 / d) {
            t -= 1.5 / d;
            return n * t * t + 0.75;
        }
        if (t < 2.5 / d) {
            t -= 2.25 / d;
            return n * t * t + 0.9375;
        }
        t -= 2.625 / d;
        return n * t * t + 0.984375;
    }
    void renderFrame(const Frame &f) const override {
        const int drop = clampInt(int(std::lround(bounce(f.t) * f.h)), 0, f.h);
        parallelRows(f.h, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                const quint32 *src = y < drop ? f.rowB(y + f.h - drop) : f.rowA(y);
                std::copy_n(src, f.w, f.rowOut(y));
            }
        });
    }
};

// The old picture crumples like paper into facets and creases, and the new one is smoothed
// out of it.
class CrumpleTransition final : public TransitionFilter {
public:
    using TransitionFilter::TransitionFilter;

protected:
    bool samplesPairs() const override { return true; }
    void renderFrame(const Frame &f) const override {
        const int cell = std::max(8, std::min(f.w, f.h) / 9);
        const int nx = f.w / cell + 2, ny = f.h / cell + 2;
        // Node values in -1..1 from a fixed seed: displacement x, y and the crease height.
        auto node = [](int i, int j, quint32 field) {
            const quint32 h = hash32(quint32(i) * 73856093u ^ quint32(j) * 19349663u ^ (field * 83492791u + 0xC0FFEEu));
            return float(h >> 8) / float(1 << 23) - 1.0f;
        };
        std::vector<float> gx(size_t(nx) * ny), gy(gx.size()), gh(gx.size());
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                gx[size_t(j) * nx + i] = node(i, j, 1);
                gy[size_t(j) * nx + i] = node(i, j, 2);
                gh[size_t(j) * nx + i] = node(i, j, 3);
            }
        const double s = bell(f.t);
        const float amp = float(cell * 0.3 * s);
        const float shadeStrength = float(0.55 * s);
        const Mesh m = buildMesh(f, true, [&](float x, float y, float &sx, float &sy, float &shade) {
            const int i = std::min(nx - 2, int(x) / cell), j = std::min(ny - 2, int(y) / cell);
            const float fx = (x - i * cell) / cell, fy = (y - j * cell) / cell;
            const size_t o00 = size_t(j) * nx + i, o10 = o00 + 1, o01 = o00 + nx, o11 = o01 + 1;
            auto bilinear = [&](const std::vector<float> &g) {
                const float top = g[o00] + (g[o10] - g[o00]) * fx;
                const float bottom = g[o01] + (g[o11] - g[o01]) * fx;
                return top + (bottom - top) * fy;
            };
            sx = x + amp * bilinear(gx);
            sy = y + amp * bilinear(gy);
            // Facet slopes of the crease height against light from the upper left: the slope
            // jumps at the cell borders, which reads as folds.
            const float slopeX = (gh[o10] - gh[o00]) * (1 - fy) + (gh[o11] - gh[o01]) * fy;
            const float slopeY = (gh[o01] - gh[o00]) * (1 - fx) + (gh[o11] - gh[o10]) * fx;
            const float light = 0.5f + 0.35f * (-slopeX - slopeY);
            shade = 1.0f - shadeStrength * std::clamp(1.0f - light, 0.0f, 1.0f);
        });
        drawMesh<true>(f, m, weight256(smoothStep(f.t)));
    }
};

template <typename T>
FilterEntry transition(const char *name, const char *description) {
    FilterInfo info;
    info.name = QString::fromLatin1(name);
    info.category = QStringLiteral("Transition");
    info.description = QString::fromLatin1(description);
    info.parameters = {{QStringLiteral("Progress"), 0.0, 0.0, 100.0}};
    info.images = {QStringLiteral("Input"), QStringLiteral("Target")};
    return {info, [](const FilterInfo &i) -> std::unique_ptr<ImageFilter> { return std::unique_ptr<T>(new T(i)); }};
}

}  // namespace

void filterkit::addTransitions(std::vector<FilterEntry> &entries) {
    // Alphabetical: the effect list shows them in this order and selects the first.
    entries.push_back(transition<BandedSwirlTransition>("BandedSwirlTransition", "Concentric bands twist in turns"));
    entries.push_back(transition<BlindTransition>("BlindTransition", "Horizontal slats turn to the new picture"));
    entries.push_back(transition<BlurTransition>("BlurTransition", "Blurs out and focuses on the new picture"));
    entries.push_back(transition<BrightTransition>("BrightTransition", "Burns out to light and back"));
    entries.push_back(transition<CircleTransition>("CircleTransition", "A circle opens from the centre"));
    entries.push_back(transition<CrumpleTransition>("CrumpleTransition", "Crumples like paper"));
    entries.push_back(transition<DissolveTransition>("DissolveTransition", "Pixels change over in random order"));
    entries.push_back(transition<DropTransition>("DropTransition", "The new picture drops in and bounces"));
    entries.push_back(transition<FadeTransition>("FadeTransition", "Cross-fade"));
    entries.push_back(transition<LineTransition>("LineTransition", "A slanted line sweeps across"));
    entries.push_back(transition<MagnifyTransition>("MagnifyTransition", "A growing lens shows the new picture"));
    entries.push_back(transition<PixelateTransition>("PixelateTransition", "Breaks into blocks and back"));
    entries.push_back(transition<RadialBlurTransition>("RadialBlurTransition", "Zoom blur from the centre"));
    entries.push_back(transition<RippleTransition>("RippleTransition", "Rings run out from the centre"));
    entries.push_back(transition<SaturateTransition>("SaturateTransition", "Colours swell and calm"));
    entries.push_back(transition<SlideTransition>("SlideTransition", "The new picture pushes the old one out"));
    entries.push_back(transition<SwirlTransition>("SwirlTransition", "The middle twists up and unwinds"));
    entries.push_back(transition<WaterTransition>("WaterTransition", "Seen through rippling water"));
    entries.push_back(transition<WaveTransition>("WaveTransition", "A wave front travels across"));
    entries.push_back(transition<WiggleTransition>("WiggleTransition", "A quick wobble"));
}
