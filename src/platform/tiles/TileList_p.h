#pragma once
// What the list, its painting and its thumbnail loading share; private to this folder.
#include "platform/tiles/TileList.h"

#include <QColor>
#include <QMutex>

#include <atomic>

namespace tiles_detail {

// The worker side of a list: lets decodes finish safely after the list is gone or cleared.
struct ThumbnailSink {
    QMutex mutex;
    TTileList *owner = nullptr;
    std::atomic<quint64> generation{0};
};

inline QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha * c.alpha() / 255);
    return c;
}

inline QString tileName(const TTile &t) { return t.caption().isEmpty() ? t.notes() : t.caption(); }

constexpr int Margin = 8;
constexpr int Pad = 4;
// Most a picture tile's side may be of the other: a wider list leaves room at the sides
// rather than stretch its tiles into strips.
constexpr int MaxTileAspect = 2;

}  // namespace tiles_detail
