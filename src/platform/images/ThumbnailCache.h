#pragma once
// Thumbnails kept between runs in the shared freedesktop.org thumbnail cache: the "large" size
// (at most 256 x 256), PNG files named by the MD5 of the picture's file URI in
// $XDG_CACHE_HOME/thumbnails/large (~/.cache when unset), carrying Thumb::URI and Thumb::MTime.
// A cached thumbnail is used only while both still match the picture; files are written
// owner-only and atomically (a temporary file renamed into place), as other programs that share
// the cache expect. All functions are thread-safe.
#include <QImage>
#include <QSize>
#include <QString>

namespace ThumbnailCache {

constexpr int LargeSize = 256;

// $XDG_CACHE_HOME/thumbnails/large.
QString folder();
// The canonical file:// URI of a picture and the cache file that belongs to it.
QString uriOf(const QString &path);
QString cacheFileOf(const QString &path);

// The valid cached thumbnail of the picture, or a null image.
QImage lookup(const QString &path);
// Stores a thumbnail (scaled to fit LargeSize when larger). False when it cannot be written.
bool store(const QString &path, const QImage &thumbnail);

// A picture for a tile: scaled to cover size (aspect kept, never larger than the picture), from
// the cache when the cached thumbnail is large enough, else decoded (and the cache filled).
// A null image with *error when the picture cannot be read.
QImage covering(const QString &path, const QSize &size, QString *error = nullptr);

}  // namespace ThumbnailCache
