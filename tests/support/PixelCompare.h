#pragma once
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>

// Pixels that differ clearly between two pictures of one size.
inline int differingPixels(const QImage &a, const QImage &b) {
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor ca = a.pixelColor(x, y), cb = b.pixelColor(x, y);
            if (std::abs(ca.red() - cb.red()) + std::abs(ca.green() - cb.green()) + std::abs(ca.blue() - cb.blue()) >
                30)
                ++n;
        }
    return n;
}
