// Picture adjustments: contrast with brightness, hue turn and sharpening. They work on straight
// (not premultiplied) colour and leave alpha alone.
#include "platform/filters/FilterKit_p.h"

#include <array>

using namespace filterkit;

namespace {

class AdjustmentFilter : public ImageFilter {
public:
    explicit AdjustmentFilter(FilterInfo info) : ImageFilter(std::move(info)) {}

protected:
    QImage render() const final {
        const QImage &in = picture(0);
        if (in.isNull())
            return {};
        const bool alpha = in.hasAlphaChannel();
        const QImage src = in.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        QImage dst(src.size(), src.format());
        if (dst.isNull())
            return {};
        dst.setDevicePixelRatio(src.devicePixelRatio());
        apply(src, dst);
        return alpha ? dst.convertToFormat(QImage::Format_ARGB32_Premultiplied) : dst;
    }
    // src and dst: same size, ARGB32 or RGB32.
    virtual void apply(const QImage &src, QImage &dst) const = 0;
};

inline const quint32 *srcRow(const QImage &img, int y) {
    return reinterpret_cast<const quint32 *>(img.constScanLine(y));
}

inline quint32 *dstRow(uchar *bits, qsizetype bpl, int y) { return reinterpret_cast<quint32 *>(bits + y * bpl); }

// Brightness -1..1 shifts the level by up to full scale; Contrast 0..2 scales the distance
// from mid grey (1 leaves it).
class ContrastFilter final : public AdjustmentFilter {
public:
    using AdjustmentFilter::AdjustmentFilter;

protected:
    void apply(const QImage &src, QImage &dst) const override {
        const double brightness = parameter(0), contrast = parameter(1);
        std::array<quint8, 256> lut{};
        for (int c = 0; c < 256; ++c) {
            const double v = (c / 255.0 - 0.5) * contrast + 0.5 + brightness;
            lut[c] = quint8(clampInt(int(std::lround(v * 255.0)), 0, 255));
        }
        uchar *bits = dst.bits();
        const qsizetype bpl = dst.bytesPerLine();
        parallelRows(src.height(), [&](int y0, int y1) {
            const int w = src.width();
            for (int y = y0; y < y1; ++y) {
                const quint32 *s = srcRow(src, y);
                quint32 *d = dstRow(bits, bpl, y);
                for (int x = 0; x < w; ++x) {
                    const quint32 p = s[x];
                    d[x] = (p & 0xFF000000u) | (quint32(lut[(p >> 16) & 0xFF]) << 16) |
                           (quint32(lut[(p >> 8) & 0xFF]) << 8) | lut[p & 0xFF];
                }
            }
        });
    }
};

// Turns every colour around the grey axis; Hue +-1 is half a turn, 1/3 takes red to yellow,
// 2/3 takes red to green. Greys stay.
class HueAdjustFilter final : public AdjustmentFilter {
public:
    using AdjustmentFilter::AdjustmentFilter;

protected:
    void apply(const QImage &src, QImage &dst) const override {
        const double angle = parameter(0) * Pi;
        const double c = std::cos(angle), s = std::sin(angle);
        const double same = c + (1.0 - c) / 3.0;
        const double ahead = (1.0 - c) / 3.0 + std::sqrt(1.0 / 3.0) * s;
        const double behind = (1.0 - c) / 3.0 - std::sqrt(1.0 / 3.0) * s;
        constexpr int One = 1 << 14;
        const int c0 = int(std::lround(same * One)), c1 = int(std::lround(behind * One)),
                  c2 = int(std::lround(ahead * One));
        uchar *bits = dst.bits();
        const qsizetype bpl = dst.bytesPerLine();
        parallelRows(src.height(), [&](int y0, int y1) {
            // Locals, so the stores below cannot be taken to change them.
            const int w = src.width(), m0 = c0, m1 = c1, m2 = c2;
            for (int y = y0; y < y1; ++y) {
                const quint32 *sp = srcRow(src, y);
                quint32 *d = dstRow(bits, bpl, y);
                for (int x = 0; x < w; ++x) {
                    const quint32 p = sp[x];
                    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                    // A rotation about the grey axis: each row is the previous one shifted.
                    const int r2 = (m0 * r + m1 * g + m2 * b + One / 2) >> 14;
                    const int g2 = (m2 * r + m0 * g + m1 * b + One / 2) >> 14;
                    const int b2 = (m1 * r + m2 * g + m0 * b + One / 2) >> 14;
                    d[x] = (p & 0xFF000000u) | (quint32(clampInt(r2, 0, 255)) << 16) |
                           (quint32(clampInt(g2, 0, 255)) << 8) | quint32(clampInt(b2, 0, 255));
                }
            }
        });
    }
};

// Unsharp mask against a 3x3 Gaussian: each channel moves away from its neighbourhood's
// average by Amount times the difference. Amount 0 leaves the picture.
class SharpenFilter final : public AdjustmentFilter {
public:
    using AdjustmentFilter::AdjustmentFilter;

protected:
    void apply(const QImage &src, QImage &dst) const override {
        const int strength = int(std::lround(parameter(0) * 256.0));
        uchar *bits = dst.bits();
        const qsizetype bpl = dst.bytesPerLine();
        // The blur is separable, [1 2 1] down then across, summed two channels at a time
        // (red and blue, alpha and green) in the 16-bit lanes of 32-bit words.
        constexpr quint32 M = 0x00FF00FFu;
        parallelRows(src.height(), [&](int y0, int y1) {
            const int w = src.width(), h = src.height(), amount = strength;
            std::vector<quint32> vrb(size_t(w) + 2), vag(size_t(w) + 2);
            for (int y = y0; y < y1; ++y) {
                const quint32 *up = srcRow(src, std::max(0, y - 1));
                const quint32 *mid = srcRow(src, y);
                const quint32 *down = srcRow(src, std::min(h - 1, y + 1));
                quint32 *rb = vrb.data() + 1, *ag = vag.data() + 1;
                for (int x = 0; x < w; ++x) {
                    rb[x] = (up[x] & M) + 2 * (mid[x] & M) + (down[x] & M);
                    ag[x] = ((up[x] >> 8) & M) + 2 * ((mid[x] >> 8) & M) + ((down[x] >> 8) & M);
                }
                rb[-1] = rb[0];
                ag[-1] = ag[0];
                rb[w] = rb[w - 1];
                ag[w] = ag[w - 1];
                quint32 *d = dstRow(bits, bpl, y);
                for (int x = 0; x < w; ++x) {
                    const quint32 brb = rb[x - 1] + 2 * rb[x] + rb[x + 1];  // 16 x mean, per lane
                    const quint32 bag = ag[x - 1] + 2 * ag[x] + ag[x + 1];
                    const quint32 p = mid[x];
                    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
                    // Away from the neighbourhood's mean by Amount times the difference.
                    const int r2 = r + (((16 * r - int(brb >> 16)) * amount) >> 12);
                    const int g2 = g + (((16 * g - int(bag & 0xFFFF)) * amount) >> 12);
                    const int b2 = b + (((16 * b - int(brb & 0xFFFF)) * amount) >> 12);
                    d[x] = (p & 0xFF000000u) | (quint32(clampInt(r2, 0, 255)) << 16) |
                           (quint32(clampInt(g2, 0, 255)) << 8) | quint32(clampInt(b2, 0, 255));
                }
            }
        });
    }
};

template <typename T>
FilterEntry adjustment(const char *name, const char *category, const char *description,
                       QList<FilterParameter> parameters) {
    FilterInfo info;
    info.name = QString::fromLatin1(name);
    info.category = QString::fromLatin1(category);
    info.description = QString::fromLatin1(description);
    info.parameters = std::move(parameters);
    info.images = {QStringLiteral("Input")};
    return {info, [](const FilterInfo &i) -> std::unique_ptr<ImageFilter> { return std::unique_ptr<T>(new T(i)); }};
}

}  // namespace

void filterkit::addAdjustments(std::vector<FilterEntry> &entries) {
    entries.push_back(adjustment<ContrastFilter>(
        "Contrast", "ColorAdjust", "Brightness and contrast",
        {{QStringLiteral("Brightness"), 0.0, -1.0, 1.0}, {QStringLiteral("Contrast"), 1.5, 0.0, 2.0}}));
    entries.push_back(adjustment<HueAdjustFilter>("HueAdjust", "ColorAdjust", "Turns the hue",
                                                  {{QStringLiteral("Hue"), 0.0, -1.0, 1.0}}));
    entries.push_back(
        adjustment<SharpenFilter>("Sharpen", "Sharpen", "Sharpens edges", {{QStringLiteral("Amount"), 1.0, 0.0, 2.0}}));
}
