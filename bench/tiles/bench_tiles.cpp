// Loading a show's photo tiles: whole pictures decoded on the GUI thread (the simple way)
// against background thumbnails at display size, first time and from the cache.
//   bench_tiles [pictures=96] [width=2400] [height=1600]
#include "platform/tiles/TileList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

QStringList makePictures(const QString &dir, int n, QSize size) {
    QStringList paths;
    QRandomGenerator rng(7);
    for (int i = 0; i < n; ++i) {
        QImage img(size, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
        g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 200, 90));
        p.fillRect(img.rect(), g);
        // Detail so the JPEG carries a realistic amount of data.
        for (int k = 0; k < 400; ++k) {
            p.setPen(QColor::fromRgb(rng.generate()));
            p.setBrush(QColor::fromRgba((rng.generate() & 0x00ffffff) | 0x60000000));
            p.drawEllipse(QPointF(rng.bounded(size.width()), rng.bounded(size.height())), rng.bounded(20, 160),
                          rng.bounded(20, 160));
        }
        p.end();
        paths << QDir(dir).filePath(QStringLiteral("photo%1.jpg").arg(i));
        img.save(paths.last(), "JPG", 90);
    }
    return paths;
}

void fillPaths(TTileList &list, const QStringList &paths) {
    list.beginUpdate();
    list.clear();
    for (const QString &path : paths) {
        TTile &t = list.addTile();
        t.setCaption(QFileInfo(path).completeBaseName());
        t.setPicturePath(path);
    }
    list.setPageIndex(0);
    list.endUpdate();
}

bool firstPageReady(const TTileList &list) {
    const int n = std::min(list.count(), list.tilesPerPage());
    for (int i = 0; i < n; ++i)
        if (list.tile(i).thumbnailState() == TTile::ThumbnailState::Pending)
            return false;
    return true;
}

struct Timing {
    double firstPage = 0, all = 0;
};

Timing timeLoad(TTileList &list, const QStringList &paths) {
    QElapsedTimer clock;
    clock.start();
    fillPaths(list, paths);
    Timing t;
    while (!firstPageReady(list))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.firstPage = clock.nsecsElapsed() / 1e6;
    while (list.thumbnailsPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t.all = clock.nsecsElapsed() / 1e6;
    return t;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 96;
    const QSize size(argc > 2 ? atoi(argv[2]) : 2400, argc > 3 ? atoi(argv[3]) : 1600);

    QTemporaryDir dir;
    std::printf("generating %d JPEG pictures of %dx%d ...\n", n, size.width(), size.height());
    const QStringList paths = makePictures(dir.path(), n, size);
    qint64 bytes = 0;
    for (const QString &p : paths)
        bytes += QFileInfo(p).size();
    std::printf("  %.1f MB on disk, decode threads %d\n", bytes / 1e6, TTileList::thumbnailThreads());

    TTileList list;
    list.setRows(4);
    list.setColumns(4);
    list.resize(760, 343);  // the photo list of the Slide Shows tab
    list.show();
    QCoreApplication::processEvents();

    // The simple way: every whole picture decoded on the GUI thread before the list shows.
    {
        QElapsedTimer clock;
        clock.start();
        list.beginUpdate();
        list.clear();
        for (const QString &path : paths) {
            TTile &t = list.addTile();
            t.setCaption(QFileInfo(path).completeBaseName());
            t.setBitmap(QImage(path));
        }
        list.endUpdate();
        const double ms = clock.nsecsElapsed() / 1e6;
        QElapsedTimer paint;
        paint.start();
        list.grab();
        std::printf("whole pictures on the GUI thread: %8.1f ms blocked, first paint %.1f ms\n", ms,
                    paint.nsecsElapsed() / 1e6);
    }
    list.clear();

    TTileList::clearThumbnailCache();
    const Timing cold = timeLoad(list, paths);
    std::printf("thumbnails, cold:  first page %8.1f ms, all %8.1f ms (GUI thread free)\n", cold.firstPage, cold.all);
    std::printf("  thumbnail box %dx%d, cache %.1f MB\n", list.thumbnailSize().width(), list.thumbnailSize().height(),
                TTileList::thumbnailCacheBytes() / 1e6);
    const Timing warm = timeLoad(list, paths);
    std::printf("thumbnails, cached: first page %7.2f ms, all %8.2f ms\n", warm.firstPage, warm.all);

    // Painting a full page once the pictures are scaled for their cells.
    list.grab();
    const int runs = 30;
    QElapsedTimer paint;
    paint.start();
    for (int i = 0; i < runs; ++i)
        list.grab();
    std::printf("paint of a 16-tile page: %.2f ms\n", paint.nsecsElapsed() / 1e6 / runs);
    return 0;
}
