#pragma once
// Camera-sized test photos for the benchmarks: 200 JPEGs of 12 megapixels, once with an embedded
// EXIF thumbnail as cameras write them ("camera") and once without ("plain"). They are made once
// and kept in a cache folder, so reruns start at once.
#include "JpegFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>
#include <atomic>
#include <cstdio>

namespace benchphotos {

inline const QString CacheFolder = QStringLiteral("/tmp/vantrel-bench-images-v1");
inline const QSize PhotoSize(4000, 3000);
inline const QSize ThumbSize(160, 120);  // the EXIF thumbnail a camera writes

// Smooth shapes under sensor-like noise, different for every seed.
inline QImage cameraLikePhoto(quint32 seed) {
    QRandomGenerator rng(seed);
    QImage image(PhotoSize, QImage::Format_RGB32);
    {
        QPainter p(&image);
        QLinearGradient sky(0, 0, rng.bounded(PhotoSize.width()), PhotoSize.height());
        sky.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), 90, 230));
        sky.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), 160, 90));
        p.fillRect(image.rect(), sky);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 40; ++i) {
            QRadialGradient blob(rng.bounded(PhotoSize.width()), rng.bounded(PhotoSize.height()),
                                 100 + rng.bounded(900));
            blob.setColorAt(0, QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(255)), 255, 200));
            blob.setColorAt(1, QColor::fromHsv(int(rng.bounded(360)), int(rng.bounded(255)), 40, 0));
            p.setBrush(blob);
            p.drawEllipse(blob.center(), blob.radius(), blob.radius() * (0.3 + rng.generateDouble()));
        }
        QPen pen(QColor(20, 20, 20), 3);
        p.setPen(pen);
        for (int i = 0; i < 300; ++i)  // fine detail: branches, edges, text-like strokes
            p.drawLine(rng.bounded(PhotoSize.width()), rng.bounded(PhotoSize.height()), rng.bounded(PhotoSize.width()),
                       rng.bounded(PhotoSize.height()));
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const quint32 r = rng.generate();
            const int n = int(r & 15) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + n + int((r >> 8) & 3) - 1, 255), qBound(0, qGreen(c) + n, 255),
                           qBound(0, qBlue(c) + n + int((r >> 12) & 3) - 1, 255));
        }
    }
    return image;
}

inline QString photoPath(const QString &set, int index) {
    return QStringLiteral("%1/%2/photo%3.jpg").arg(CacheFolder, set).arg(index, 4, 10, QLatin1Char('0'));
}

inline bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    QFile::remove(path);
    return file.rename(path);
}

// Makes the photos that are not in the cache yet.
inline void makePhotos(int count) {
    QDir().mkpath(CacheFolder + QStringLiteral("/camera"));
    QDir().mkpath(CacheFolder + QStringLiteral("/plain"));
    std::atomic<int> made{0};
    QThreadPool pool;
    for (int i = 0; i < count; ++i) {
        if (QFileInfo(photoPath("camera", i)).size() > 0 && QFileInfo(photoPath("plain", i)).size() > 0)
            continue;
        pool.start([i, &made] {
            const QImage photo = cameraLikePhoto(quint32(1000 + i));
            const QByteArray jpeg = fixtures::encodeJpeg(photo, 92);
            const QImage thumb = photo.scaled(ThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            writeFile(photoPath("plain", i), jpeg);
            writeFile(photoPath("camera", i), fixtures::withExif(jpeg, 1, fixtures::encodeJpeg(thumb, 85)));
            ++made;
        });
    }
    if (pool.activeThreadCount() > 0)
        std::printf("making pictures in %s ...\n", qPrintable(CacheFolder));
    pool.waitForDone();
    if (made > 0)
        std::printf("made %d pictures per set\n", int(made));
}

}  // namespace benchphotos
