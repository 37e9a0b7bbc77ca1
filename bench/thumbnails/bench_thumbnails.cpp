// A show of 200 photos of 12 megapixels on the "Slide Shows" tab: time until its photo tile
// list is filled and painted, loaded the way the tab does it (thumbnails decoded in the
// background from the EXIF thumbnail or a DCT-scaled decode), against decoding each full
// picture and scaling it for its tile. Once with camera-like JPEGs carrying an EXIF thumbnail,
// once with plain JPEGs.
//
//   bench_thumbnails [count] [width]x[height] [starts]
//
// "starts" measures only the first and the second start.
//
// Last, a second start of the plain show: the program is closed and started again, so the tiles
// come from the shared thumbnail cache on disk (in a temporary XDG_CACHE_HOME) instead of being
// decoded.
//
// Pictures: /tmp/vantrel-bench-images-v1/{camera,plain}/photoNNNN.jpg, shared with the images
// benchmark; missing ones are made here the same way. Run under `taskset -c 0,1` for 2 cores.
#include "BenchPhotos.h"

#include "platform/images/Picture.h"
#include "platform/tiles/TileList.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <cstdio>

namespace {

using namespace benchphotos;

double megabytes(const QStringList &files) {
    qint64 sum = 0;
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            sum += file.readAll().size();  // also warms the page cache, the same for every method
    }
    return sum / 1e6 / qMax(1, int(files.size()));
}

TSlideShowsTab *tab() { return Vantrel1->SlideShowsTab; }

// Points the shared thumbnail cache at an empty folder of its own.
void freshDiskCache(QTemporaryDir &root, int *n) {
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache%1").arg(++*n))));
}

void startForms(const QSize &window) {
    CreateForms();
    Vantrel1->show();
    Vantrel1->resize(window);
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
    QCoreApplication::processEvents();
}

void waitUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool firstPageLoaded() {
    TTileList *list = tab()->TileList1;
    const int last = qMin(list->count(), list->tilesPerPage());
    for (int i = 0; i < last; ++i)
        if (list->tile(i).thumbnailState() == TTile::ThumbnailState::Pending)
            return false;
    return true;
}

struct Timing {
    double firstPage = 0;
    double filled = 0;
};

// The tab's own way: the show box names the show, the loader fills the list, the thumbnails
// arrive in the background; done when every tile has its picture and the list is painted.
Timing loadShow(const QString &show) {
    Timing t;
    QElapsedTimer timer;
    timer.start();
    tab()->CMBSLDSHW->setEditText(show);
    waitUntil(firstPageLoaded);
    tab()->TileList1->repaint();
    t.firstPage = timer.nsecsElapsed() / 1e9;
    waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
    tab()->TileList1->repaint();
    t.filled = timer.nsecsElapsed() / 1e9;
    return t;
}

// Each tile gets its whole picture decoded and scaled to the tile, one after the other.
double loadFullPictures(const QStringList &files) {
    TTileList *list = tab()->TileList1;
    const QSize cover = list->thumbnailSize();
    QElapsedTimer timer;
    timer.start();
    list->beginUpdate();
    list->clear();
    for (const QString &f : files) {
        TTile &tile = list->addTile();
        const QString name = TSlideShowsTab::tileName(f);
        tile.setCaption(name);
        tile.setNotes(name);
        tile.setBadge(TSlideShowsTab::tileBadge(f));
        const QImage full = Picture::load(f);
        tile.setBitmap(full.scaled(cover, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    }
    list->endUpdate();
    list->repaint();
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    if (count <= 0)
        count = 200;
    QSize window(489, 721);  // the window's size on a first run
    if (argc > 2) {
        const QStringList wh = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (wh.size() == 2)
            window = QSize(wh[0].toInt(), wh[1].toInt());
    }
    const bool startsOnly = argc > 3 && QByteArray(argv[3]) == "starts";
    makePhotos(count);

    QTemporaryDir work;
    int caches = 0;
    freshDiskCache(work, &caches);
    const QString old = QDir::currentPath();
    QDir::setCurrent(work.path());
    CreateForms();
    TVantrel1 *m = Vantrel1;
    m->show();
    m->resize(window);
    m->TabControl1->setCurrentWidget(m->TabItem2);
    QCoreApplication::processEvents();

    const QStringList sets = {QStringLiteral("camera"), QStringLiteral("plain")};
    QString small = work.filePath(QStringLiteral("small.jpg"));
    Picture::save(cameraLikePhoto(7).scaled(400, 300), small);
    m->CURSLIDESHOW = QStringLiteral("Other");
    tab()->SaveSlideShowFiles(small, QStringLiteral("A"));
    QMap<QString, QStringList> files;
    for (const QString &set : sets) {
        m->CURSLIDESHOW = set;
        for (int i = 0; i < count; ++i) {
            files[set] << photoPath(set, i);
            tab()->SaveSlideShowFiles(files[set].last(), QStringLiteral("A"));
        }
    }
    tab()->CMBSLDSHW->setEditText(QStringLiteral("Other"));
    QCoreApplication::processEvents();

    const QSize cover = tab()->TileList1->thumbnailSize();
    std::printf("%d photos of %dx%d per show; window %dx%d, photo list %dx%d, tile picture box %dx%d; "
                "%d cores available\n",
                count, PhotoSize.width(), PhotoSize.height(), window.width(), window.height(),
                tab()->TileList1->width(), tab()->TileList1->height(), cover.width(), cover.height(),
                QThread::idealThreadCount());

    for (const QString &set : sets) {
        if (startsOnly)
            break;
        const double mb = megabytes(files[set]);
        std::printf("\n%s JPEGs (%s EXIF thumbnail), %.1f MB each\n", qPrintable(set),
                    set == QLatin1String("camera") ? "with" : "without", mb);
        const double full = loadFullPictures(files[set]);
        std::printf("  full decode + scale, one by one:        %7.2f s  (%6.1f ms/photo)\n", full, full * 1000 / count);
        for (int threads : {1, 2}) {
            TTileList::setThumbnailThreads(threads);
            TTileList::clearThumbnailCache();
            freshDiskCache(work, &caches);
            tab()->CMBSLDSHW->setEditText(QStringLiteral("Other"));
            waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
            const Timing t = loadShow(set);
            std::printf("  tab's loader, %d decoding thread%s        %7.2f s  (first page %.3f s)  %6.1fx faster\n",
                        threads, threads == 1 ? ": " : "s:", t.filled, t.firstPage, full / t.filled);
        }
        // Back to a show already shown in this run: thumbnails come from memory.
        tab()->CMBSLDSHW->setEditText(QStringLiteral("Other"));
        waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
        const Timing again = loadShow(set);
        std::printf(
            "  back to this show after another:         %7.3f s  (first page %.4f s)  cache %.1f MB of %.0f MB\n",
            again.filled, again.firstPage, TTileList::thumbnailCacheBytes() / 1e6,
            TTileList::thumbnailCacheLimit() / 1e6);
    }

    // A first start with an empty thumbnail cache, then a second start of the same show.
    const QString set = QStringLiteral("plain");
    TTileList::setThumbnailThreads(0);
    TTileList::clearThumbnailCache();
    freshDiskCache(work, &caches);
    tab()->CMBSLDSHW->setEditText(QStringLiteral("Other"));
    waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
    const Timing first = loadShow(set);
    DestroyForms();
    TTileList::clearThumbnailCache();
    startForms(window);
    const Timing second = loadShow(set);
    std::printf("\nstart with an empty thumbnail cache, then a second start (%s, %d decoding threads)\n",
                qPrintable(set), TTileList::thumbnailThreads());
    std::printf("  first start:  first page %.3f s, all %d tiles %.3f s\n", first.firstPage, count, first.filled);
    std::printf("  second start: first page %.3f s, all %d tiles %.3f s\n", second.firstPage, count, second.filled);

    DestroyForms();
    QDir::setCurrent(old);
    return 0;
}
