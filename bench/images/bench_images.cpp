// Tile thumbnails from 12-megapixel camera JPEGs: Qt's full decode then scale, against
// Picture::loadThumbnail (EXIF thumbnail, else DCT-scaled decode), on one and on two threads.
//
//   bench_images [count]        count of pictures per set (default 200; also
//                               VANTREL_BENCH_IMAGE_COUNT)
// The pictures are made once and kept in /tmp/vantrel-bench-images-<version>/.
#include "BenchPhotos.h"

#include "platform/images/Picture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

const QSize TileBound(120, 90);
using namespace benchphotos;

using Loader = std::function<QImage(const QString &)>;

// Seconds to load every file with the given number of threads.
double timeLoads(const QStringList &files, const Loader &loader, int threads, int *failures) {
    std::atomic<int> bad{0};
    QElapsedTimer timer;
    timer.start();
    if (threads == 1) {
        for (const QString &f : files)
            if (loader(f).isNull())
                ++bad;
    } else {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        for (const QString &f : files)
            pool.start([&, f] {
                if (loader(f).isNull())
                    ++bad;
            });
        pool.waitForDone();
    }
    *failures = bad;
    return timer.nsecsElapsed() / 1e9;
}

qint64 totalBytes(const QStringList &files) {
    qint64 sum = 0;
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            sum += file.readAll().size();  // also brings the file into the page cache
    }
    return sum;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int count = qEnvironmentVariableIntValue("VANTREL_BENCH_IMAGE_COUNT");
    if (argc > 1)
        count = QString::fromLocal8Bit(argv[1]).toInt();
    if (count <= 0)
        count = 200;
    makePhotos(count);

    const Loader fullDecode = [](const QString &f) {
        const QImage image(f);
        return image.isNull() ? image : image.scaled(TileBound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    const Loader thumbnail = [](const QString &f) { return Picture::loadThumbnail(f, TileBound); };

    std::printf("%d pictures of %dx%d per set, tile bound %dx%d, EXIF thumbnail %dx%d\n", count, PhotoSize.width(),
                PhotoSize.height(), TileBound.width(), TileBound.height(), ThumbSize.width(), ThumbSize.height());
    bool allLoaded = true;
    for (const char *set : {"camera", "plain"}) {
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << photoPath(QString::fromLatin1(set), i);
        const qint64 bytes = totalBytes(files);
        std::printf("\n%s JPEGs (%s EXIF thumbnail), %.1f MB each on average\n", set,
                    qstrcmp(set, "camera") == 0 ? "with" : "without", bytes / 1e6 / count);
        double seconds[2][2];  // [method][threads - 1]
        for (int threads : {1, 2}) {
            int badFull = 0, badThumb = 0;
            seconds[0][threads - 1] = timeLoads(files, fullDecode, threads, &badFull);
            seconds[1][threads - 1] = timeLoads(files, thumbnail, threads, &badThumb);
            if (badFull || badThumb)
                allLoaded = false;
            std::printf("  %d thread%s: full decode + scale %7.2f s (%6.1f ms/picture)   "
                        "loadThumbnail %7.2f s (%6.1f ms/picture)   %5.1fx faster%s\n",
                        threads, threads == 1 ? " " : "s", seconds[0][threads - 1],
                        1000 * seconds[0][threads - 1] / count, seconds[1][threads - 1],
                        1000 * seconds[1][threads - 1] / count, seconds[0][threads - 1] / seconds[1][threads - 1],
                        badFull || badThumb ? "  (SOME FAILED TO LOAD)" : "");
        }
        std::printf("  loadThumbnail on 2 threads against full decode on 1: %.1fx faster\n",
                    seconds[0][0] / seconds[1][1]);
        if (qstrcmp(set, "camera") == 0)
            std::printf("  goal: at least 10x faster than full decode -> %s\n",
                        seconds[0][0] / seconds[1][0] >= 10 ? "met" : "NOT MET");
        else
            std::printf("  goal: at least 2x faster than full decode with 2 threads -> %s\n",
                        seconds[0][1] / seconds[1][1] >= 2 ? "met" : "NOT MET");
    }
    return allLoaded ? 0 : 1;
}
