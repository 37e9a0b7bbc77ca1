// libFuzzer target: one picture format at a time (VANTREL_FUZZ_FORMAT: bmp ico jpg png gif tif
// wmp thumb) through the full loader, the thumbnail loader and the thumbnail cache. WMP goes
// through the helper process, as in the program. "thumb" feeds the input as the cached
// thumbnail of a valid picture: the shared cache folder is writable by every program of the
// user, so its files are outside input as well.
//
// VANTREL_FUZZ_SEEDS=folder writes a few valid files of that format there and ends, for a
// starting corpus. The "thumb" picture lives in the current folder with a fixed time stamp, so
// seeds made in one run match the picture of the next one started in the same folder.
//
// A decode the helper could not finish (it crashed or ran out of its limits) is not a failure
// of the program, which reports it as a damaged picture; such inputs are counted in
// helper-failures.txt in the current folder.
#include "JpegFixtures.h"

#include "platform/images/Picture.h"
#include "platform/images/ThumbnailCache.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/time.h>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
QString g_format;
QString g_thumbPicture;
long g_helperFailures = 0;

constexpr time_t ThumbPictureTime = 1700000000;

QImage sample(int width, int height, bool alpha) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, QColor(220, 30, 30));
    p.setBrush(QColor(30, 40, 220, 200));
    p.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    return image;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray progressiveJpeg(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(60);
    writer.write(image);
    return bytes;
}

// The picture whose cached thumbnail the "thumb" format replaces: larger than the large
// thumbnail size, so that a valid cache entry is scaled rather than decoded again.
void makeThumbPicture() {
    g_thumbPicture = QDir::current().absoluteFilePath(QStringLiteral("thumb-picture.jpg"));
    if (!QFile::exists(g_thumbPicture) && !writeFile(g_thumbPicture, fixtures::encodeJpeg(sample(400, 300, false), 70)))
        std::abort();
    const timeval times[2] = {{ThumbPictureTime, 0}, {ThumbPictureTime, 0}};
    if (::utimes(QFile::encodeName(g_thumbPicture).constData(), times) != 0)
        std::abort();
}

void writeSeeds(const QString &seeds) {
    QDir().mkpath(seeds);
    int n = 0;
    auto next = [&](const QString &suffix) { return QStringLiteral("%1/seed%2.%3").arg(seeds).arg(n++).arg(suffix); };
    if (g_format == u"thumb") {
        // Real cache entries of the picture, as the cache writes them, at a few sizes.
        for (const QSize s : {QSize(256, 192), QSize(64, 48), QSize(256, 256)}) {
            if (!ThumbnailCache::store(g_thumbPicture, sample(s.width(), s.height(), s.height() == s.width())))
                std::abort();
            QFile::copy(ThumbnailCache::cacheFileOf(g_thumbPicture), next(QStringLiteral("png")));
        }
        return;
    }
    const QSize sizes[] = {{1, 1}, {16, 16}, {33, 17}, {64, 48}, {200, 150}};
    for (const QSize &s : sizes)
        for (bool alpha : {false, true})
            Picture::save(sample(s.width(), s.height(), alpha), next(g_format), nullptr, 50);
    if (g_format == u"jpg") {
        // What cameras write: EXIF with an orientation and an embedded thumbnail, and
        // progressive files, whose decoding takes other paths through libjpeg.
        const QByteArray thumb = fixtures::encodeJpeg(sample(160, 120, false), 60);
        for (int orientation : {1, 6})
            writeFile(next(g_format), fixtures::withExif(fixtures::encodeJpeg(sample(640, 480, false), 40), orientation,
                                                         thumb, orientation == 6));
        writeFile(next(g_format), progressiveJpeg(sample(120, 90, false)));
        writeFile(next(g_format), progressiveJpeg(sample(640, 480, false).convertToFormat(QImage::Format_Grayscale8)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    g_format = QString::fromLocal8Bit(qgetenv("VANTREL_FUZZ_FORMAT"));
    if (g_format.isEmpty())
        g_format = QStringLiteral("jpg");
    g_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(g_dir->filePath(QStringLiteral("cache"))));
    if (g_format == u"thumb")
        makeThumbPicture();
    const QString seeds = QString::fromLocal8Bit(qgetenv("VANTREL_FUZZ_SEEDS"));
    if (!seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    if (g_format == u"thumb") {
        const QString cached = ThumbnailCache::cacheFileOf(g_thumbPicture);
        QDir().mkpath(ThumbnailCache::folder());
        if (!writeFile(cached, bytes))
            std::abort();
        // Whatever the cache holds, the tile gets a picture: a bad entry is decoded again.
        for (const QSize s : {QSize(120, 80), QSize(300, 200)})
            if (ThumbnailCache::covering(g_thumbPicture, s, &error).isNull())
                std::abort();
        return 0;
    }
    const QString path = g_dir->filePath(QStringLiteral("input.") + g_format);
    if (!writeFile(path, bytes))
        std::abort();
    const QImage full = Picture::load(path, &error);
    if (full.isNull() && !error.contains(QDir::toNativeSeparators(path)))
        std::abort();  // a failure must name the file
    if (full.isNull() &&
        (error.contains(QLatin1String("decoder failed")) || error.contains(QLatin1String("took too long")))) {
        ++g_helperFailures;
        writeFile(QStringLiteral("helper-failures.txt"), QByteArray::number(qlonglong(g_helperFailures)) + '\n');
    }
    Picture::loadThumbnail(path, QSize(160, 120), &error);
    ThumbnailCache::covering(path, QSize(120, 80), &error);
    QFile::remove(ThumbnailCache::cacheFileOf(path));  // the next input has the same name and may keep its time stamp
    return 0;
}
