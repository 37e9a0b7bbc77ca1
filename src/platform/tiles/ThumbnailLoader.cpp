#include "platform/tiles/TileList.h"
#include "platform/tiles/TileList_p.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <climits>

namespace tiles_detail {
namespace {

constexpr qint64 DefaultCacheBytes = 64ll * 1024 * 1024;

// Process-wide decode pool, loader and thumbnail cache. The pool is declared last so it is
// destroyed first and waits for running decodes before the cache goes away.
struct Engine {
    QMutex m_mutex;
    QCache<QString, QImage> m_cache;  // cost in KiB
    qint64 m_limitBytes = DefaultCacheBytes;
    TTileList::ThumbnailLoader m_loader;
    QThreadPool m_pool;

    Engine() {
        m_cache.setMaxCost(int(DefaultCacheBytes / 1024));
        m_pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        m_pool.setObjectName(QStringLiteral("TileThumbnails"));
    }

    static QString key(const QString &path, const QSize &size, qint64 mtime) {
        return QStringLiteral("%1|%2x%3|%4").arg(path).arg(size.width()).arg(size.height()).arg(mtime);
    }

    static qint64 fileTime(const QFileInfo &info) { return info.lastModified().toMSecsSinceEpoch(); }

    // Cached thumbnail or a null image; *exists tells whether the file is there at all.
    QImage lookup(const QString &path, const QSize &size, bool *exists) {
        const QFileInfo info(path);
        *exists = info.isFile();
        if (!*exists)
            return {};
        QMutexLocker lock(&m_mutex);
        if (const QImage *hit = m_cache.object(key(path, size, fileTime(info))))
            return *hit;
        return {};
    }

    QImage load(const QString &path, const QSize &size) {
        const QFileInfo info(path);
        if (!info.isFile())
            return {};
        const QString k = key(path, size, fileTime(info));
        TTileList::ThumbnailLoader decode;
        {
            QMutexLocker lock(&m_mutex);
            if (const QImage *hit = m_cache.object(k))
                return *hit;
            decode = m_loader;
        }
        QImage image;
        try {
            image = decode ? decode(path, size) : TTileList::defaultThumbnailLoader(path, size);
        } catch (...) {
            image = QImage();  // an unreadable picture leaves the tile without one
        }
        if (!image.isNull()) {
            QMutexLocker lock(&m_mutex);
            m_cache.insert(k, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
        }
        return image;
    }
};

Engine &engine() {
    static Engine e;
    return e;
}

}  // namespace
}  // namespace tiles_detail

using namespace tiles_detail;

// ---- thumbnails

void TTileList::setThumbnailLoader(ThumbnailLoader loader) {
    QMutexLocker lock(&engine().m_mutex);
    engine().m_loader = std::move(loader);
}

QImage TTileList::defaultThumbnailLoader(const QString &path, const QSize &size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && size.isValid() && !size.isEmpty()) {
        QSize box = size;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            box.transpose();  // the scaled size applies before the picture is turned
        const QSize scaled = source.scaled(box, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < source.width() && scaled.height() < source.height())
            reader.setScaledSize(scaled);  // JPEG decodes at a reduced scale
    }
    return reader.read();
}

void TTileList::setThumbnailCacheLimit(qint64 bytes) {
    QMutexLocker lock(&engine().m_mutex);
    engine().m_limitBytes = qMax<qint64>(0, bytes);
    engine().m_cache.setMaxCost(int(qMin<qint64>(engine().m_limitBytes / 1024, INT_MAX)));
}

qint64 TTileList::thumbnailCacheLimit() {
    QMutexLocker lock(&engine().m_mutex);
    return engine().m_limitBytes;
}

qint64 TTileList::thumbnailCacheBytes() {
    QMutexLocker lock(&engine().m_mutex);
    return qint64(engine().m_cache.totalCost()) * 1024;
}

void TTileList::clearThumbnailCache() {
    QMutexLocker lock(&engine().m_mutex);
    engine().m_cache.clear();
}

void TTileList::setThumbnailThreads(int threads) {
    const int most = qMax(1, QThread::idealThreadCount());
    engine().m_pool.setMaxThreadCount(threads <= 0 ? most : qMin(threads, most));
}

int TTileList::thumbnailThreads() { return engine().m_pool.maxThreadCount(); }

bool TTileList::waitForThumbnailJobs(int msecs) {
    const bool done = engine().m_pool.waitForDone(msecs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return done;
}

bool TTileList::thumbnailsPending() const {
    if (!(m_layout & Bitmap))
        return false;  // nothing is decoded while no picture is drawn
    if (!m_loadingIds.isEmpty())
        return true;
    for (const auto &t : m_tiles)
        if (t->m_thumbState == TTile::Thumb::Pending || t->m_thumbState == TTile::Thumb::Loading)
            return true;
    return false;
}

void TTileList::queueThumbnailSchedule() {
    if (m_scheduleQueued || isUpdating())
        return;
    m_scheduleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduleQueued)
                scheduleThumbnails();
        },
        Qt::QueuedConnection);
}

bool TTileList::probeCache(TTile &t, const QSize &size) {
    bool exists = false;
    const QImage hit = engine().lookup(t.m_picturePath, size, &exists);
    if (!exists) {
        t.m_thumbState = TTile::Thumb::Failed;
        t.m_thumb = QImage();
        repaintTile(t.m_index);
        return true;
    }
    if (hit.isNull())
        return false;
    t.m_thumb = hit;
    t.m_thumbSize = size;
    t.m_thumbState = TTile::Thumb::Loaded;
    repaintTile(t.m_index);
    return true;
}

void TTileList::scheduleThumbnails() {
    m_scheduleQueued = false;
    m_resizeTimer->stop();
    if (isUpdating() || !(m_layout & Bitmap))
        return;
    if (!testAttribute(Qt::WA_Resized) && !isVisible())
        return;  // no real size yet; resize or show starts the decoding
    const QSize target = thumbnailSize();
    if (target.isEmpty())
        return;
    // Tiles that grew want a sharper picture; the old one stays until it arrives.
    for (const auto &t : m_tiles) {
        if (t->m_thumbState == TTile::Thumb::Loaded &&
            (target.width() > t->m_thumbSize.width() || target.height() > t->m_thumbSize.height())) {
            t->m_thumbState = TTile::Thumb::Pending;
            m_idleReported = false;
            m_scanFrom = 0;
        }
    }
    // What the cache holds for this page shows at once.
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    for (int i = first; i < last; ++i) {
        TTile &t = *m_tiles[size_t(i)];
        if (t.m_thumbState == TTile::Thumb::Pending)
            probeCache(t, target);
    }
    pumpThumbnails();
    checkThumbnailsIdle();
}

void TTileList::pumpThumbnails() {
    if (isUpdating() || !(m_layout & Bitmap) || (!testAttribute(Qt::WA_Resized) && !isVisible()))
        return;
    const QSize target = thumbnailSize();
    if (target.isEmpty())
        return;
    const int limit = engine().m_pool.maxThreadCount();
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    while (m_inFlight < limit) {
        // The visible page first, then the rest in order.
        TTile *next = nullptr;
        for (int i = first; i < last && !next; ++i)
            if (m_tiles[size_t(i)]->m_thumbState == TTile::Thumb::Pending)
                next = m_tiles[size_t(i)].get();
        for (; !next && m_scanFrom < count(); ++m_scanFrom)
            if (m_tiles[size_t(m_scanFrom)]->m_thumbState == TTile::Thumb::Pending)
                next = m_tiles[size_t(m_scanFrom)].get();
        if (!next)
            break;
        next->m_thumbState = TTile::Thumb::Loading;
        m_loadingIds.insert(next->m_id);
        ++m_inFlight;
        const quint64 generation = m_generation;
        const quint64 id = next->m_id;
        const QString path = next->m_picturePath;
        std::shared_ptr<ThumbnailSink> sink = m_sink;
        const Picture::Cancellation cancel;
        m_jobCancel.insert(id, cancel);
        engine().m_pool.start([sink, generation, id, path, target, cancel] {
            QImage image;
            // Not when the list was cleared meanwhile or nobody waits for this picture any more.
            if (sink->generation.load() == generation && !cancel.isCancelled()) {
                const Picture::CancellationScope scope(cancel);
                image = engine().load(path, target);
            }
            QMutexLocker lock(&sink->mutex);
            if (TTileList *owner = sink->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, generation, id, path, target, image] {
                        owner->thumbnailArrived(generation, id, path, target, image);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

void TTileList::thumbnailArrived(quint64 generation, quint64 tileId, const QString &path, const QSize &size,
                                 const QImage &image) {
    --m_inFlight;
    const Picture::Cancellation cancel = m_jobCancel.take(tileId);
    if (generation == m_generation && m_loadingIds.contains(tileId) && cancel.isCancelled()) {
        // Scrolled away before its picture came: decoded again when its turn comes.
        m_loadingIds.remove(tileId);
        for (const auto &candidate : m_tiles) {
            if (candidate->m_id == tileId && candidate->m_thumbState == TTile::Thumb::Loading) {
                candidate->m_thumbState = TTile::Thumb::Pending;
                m_scanFrom = qMin(m_scanFrom, candidate->m_index);
            }
        }
    } else if (generation == m_generation && m_loadingIds.contains(tileId)) {
        TTile *t = nullptr;
        for (const auto &candidate : m_tiles) {
            if (candidate->m_id == tileId) {
                t = candidate.get();
                break;
            }
        }
        // A result for a picture the tile no longer shows leaves the newer decode alone.
        if (t && t->m_picturePath == path && t->m_thumbState == TTile::Thumb::Loading) {
            m_loadingIds.remove(tileId);
            if (image.isNull()) {
                t->m_thumb = QImage();
                t->m_thumbState = TTile::Thumb::Failed;
            } else {
                t->m_thumb = image;
                t->m_thumbSize = size;
                const QSize now = thumbnailSize();
                const bool grew = now.isValid() && (now.width() > size.width() || now.height() > size.height());
                t->m_thumbState = grew ? TTile::Thumb::Pending : TTile::Thumb::Loaded;
                if (grew)
                    m_scanFrom = qMin(m_scanFrom, t->m_index);
            }
            repaintTile(t->m_index);
        }
    }
    pumpThumbnails();
    checkThumbnailsIdle();
}

void TTileList::cancelJobs(const std::function<bool(quint64 tileId)> &which) {
    for (auto it = m_jobCancel.cbegin(); it != m_jobCancel.cend(); ++it)
        if (which(it.key()))
            it.value().cancel();
}

void TTileList::checkThumbnailsIdle() {
    if (thumbnailsPending()) {
        m_idleReported = false;
        return;
    }
    if (!m_idleReported) {
        m_idleReported = true;
        emit thumbnailsLoaded();
    }
}
