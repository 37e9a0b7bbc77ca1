// libFuzzer target: one picture format at a time (VANTREL_FUZZ_FORMAT: bmp ico jpg png gif tif
// wmp) through the full loader, the thumbnail loader and the thumbnail cache. WMP goes through
// the helper process, as in the program. VANTREL_FUZZ_SEEDS=folder writes a few valid pictures
// of that format there and ends, for a starting corpus.
#include "platform/images/Picture.h"
#include "platform/images/ThumbnailCache.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;
QString g_format;

QImage sample(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(alpha ? QColor(0, 0, 0, 0) : QColor(Qt::white));
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height / 2, QColor(220, 30, 30));
    p.setBrush(QColor(30, 40, 220, 200));
    p.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    return image;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_format = QString::fromLocal8Bit(qgetenv("VANTREL_FUZZ_FORMAT"));
    if (g_format.isEmpty())
        g_format = QStringLiteral("jpg");
    g_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CACHE_HOME", QFile::encodeName(g_dir->filePath(QStringLiteral("cache"))));
    const QString seeds = QString::fromLocal8Bit(qgetenv("VANTREL_FUZZ_SEEDS"));
    if (!seeds.isEmpty()) {
        QDir().mkpath(seeds);
        const QSize sizes[] = {{1, 1}, {16, 16}, {33, 17}, {64, 48}, {200, 150}};
        int n = 0;
        for (const QSize &s : sizes)
            for (bool alpha : {false, true})
                Picture::save(sample(s.width(), s.height(), alpha),
                              QStringLiteral("%1/seed%2.%3").arg(seeds).arg(n++).arg(g_format), nullptr, 50);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = g_dir->filePath(QStringLiteral("input.") + g_format);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    QString error;
    const QImage full = Picture::load(path, &error);
    if (full.isNull() && !error.contains(path))
        std::abort(); // a failure must name the file
    Picture::loadThumbnail(path, QSize(160, 120), &error);
    ThumbnailCache::covering(path, QSize(120, 80), &error);
    return 0;
}
