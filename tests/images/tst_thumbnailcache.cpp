// The shared freedesktop.org thumbnail cache: where thumbnails go, what they carry, when they are
// trusted, and that the tile loader takes them from there.
#include "platform/images/Picture.h"
#include "platform/images/ThumbnailCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

namespace {

QImage solid(int width, int height, const QColor &colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Gives the file an exact modification time (whole seconds).
bool setMtime(const QString &path, qint64 seconds) {
    utimbuf times{time_t(seconds), time_t(seconds)};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Peak resident memory of this process so far, in MiB.
qint64 peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) / 1024;
}

int modeOf(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

}  // namespace

class TestThumbnailCache : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_pictures;
    std::unique_ptr<QTemporaryDir> m_cache;
    QString picture(const QString &name) const { return m_pictures->filePath(name); }

private slots:
    void init() {
        m_pictures = std::make_unique<QTemporaryDir>();
        m_cache = std::make_unique<QTemporaryDir>();
        QVERIFY(m_pictures->isValid() && m_cache->isValid());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache->filePath("xdg")));
    }
    void cleanup() {
        qunsetenv("XDG_CACHE_HOME");
        m_pictures.reset();
        m_cache.reset();
    }

    // Name, place, keys and access rights as the freedesktop thumbnail standard has them.
    void sharedCacheFileNamedKeyedAndPrivate() {
        const QString photo = picture("holiday photo.jpg");
        QVERIFY(Picture::save(solid(1200, 800, Qt::red), photo));
        QVERIFY(setMtime(photo, 1700000000));
        const QImage tile = ThumbnailCache::covering(photo, QSize(120, 80));
        QCOMPARE(tile.size(), QSize(120, 80));

        const QString folder = m_cache->filePath("xdg/thumbnails/large");
        QCOMPARE(ThumbnailCache::folder(), folder);
        const QString uri = QStringLiteral("file://") + QFileInfo(photo).canonicalFilePath().replace(" ", "%20");
        QCOMPARE(ThumbnailCache::uriOf(photo), uri);
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex());
        const QString file = folder + "/" + md5 + ".png";
        QCOMPARE(ThumbnailCache::cacheFileOf(photo), file);
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{md5 + ".png"});  // no temporary left
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(m_cache->filePath("xdg/thumbnails")), 0700);

        QImageReader reader(file);
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage stored = reader.read();
        QCOMPARE(stored.size(), QSize(256, 170));
        QCOMPARE(stored.text("Thumb::URI"), uri);
        QCOMPARE(stored.text("Thumb::MTime"), QStringLiteral("1700000000"));
        QCOMPARE(stored.text("Thumb::Size"), QString::number(QFileInfo(photo).size()));
    }

    // A cached thumbnail is used only while its URI and MTime still match the picture.
    void validatedBeforeUse_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("cachedUsed");
        QTest::newRow("unchanged") << "none" << true;
        QTest::newRow("picture modified later") << "mtime" << false;
        QTest::newRow("thumbnail of another file under this name") << "uri" << false;
        QTest::newRow("damaged thumbnail") << "damaged" << false;
        QTest::newRow("text chunk claiming 1 GiB") << "huge chunk" << false;
        QTest::newRow("a FIFO in its place") << "fifo" << false;
    }
    void validatedBeforeUse() {
        QFETCH(QString, change);
        QFETCH(bool, cachedUsed);
        const QString photo = picture("p.png");
        QVERIFY(Picture::save(solid(800, 600, Qt::red), photo));
        QVERIFY(setMtime(photo, 1600000000));
        QCOMPARE(ThumbnailCache::covering(photo, QSize(100, 75)).pixelColor(50, 37), QColor(Qt::red));

        // The picture changes colour; only the cache still knows it red.
        QVERIFY(Picture::save(solid(800, 600, Qt::blue), photo));
        QVERIFY(setMtime(photo, change == "mtime" ? 1600000001 : 1600000000));
        if (change == "uri") {
            const QString other = picture("other.png");
            QVERIFY(Picture::save(solid(800, 600, Qt::green), other));
            QVERIFY(setMtime(other, 1600000000));
            QVERIFY(!ThumbnailCache::covering(other, QSize(100, 75)).isNull());
            QVERIFY(QFile::remove(ThumbnailCache::cacheFileOf(photo)));
            QVERIFY(QFile::copy(ThumbnailCache::cacheFileOf(other), ThumbnailCache::cacheFileOf(photo)));
        } else if (change == "damaged") {
            QFile f(ThumbnailCache::cacheFileOf(photo));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.resize(60));
        } else if (change == "huge chunk") {
            // Other programs write here too: a few hundred bytes must not cost a gigabyte.
            QFile f(ThumbnailCache::cacheFileOf(photo));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray png = f.readAll();
            f.close();
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(png.left(33) + QByteArray::fromHex("40000010") + "tEXtThumb::URI" + '\0' + png.mid(33));
        } else if (change == "fifo") {
            const QString cached = ThumbnailCache::cacheFileOf(photo);
            QVERIFY(QFile::remove(cached));
            QVERIFY(::mkfifo(QFile::encodeName(cached).constData(), 0600) == 0);
        }
        const qint64 before = peakMiB();
        const QImage tile = ThumbnailCache::covering(photo, QSize(100, 75));
        const qint64 grown = peakMiB() - before;
        QVERIFY2(grown < 64, qPrintable(QStringLiteral("peak memory grew by %1 MiB").arg(grown)));
        QCOMPARE(tile.pixelColor(50, 37), cachedUsed ? QColor(Qt::red) : QColor(Qt::blue));
        if (!cachedUsed)  // replaced by a valid one
            QCOMPARE(ThumbnailCache::lookup(photo).pixelColor(10, 10), QColor(Qt::blue));
    }

    // Tiles larger than the cached size are decoded from the picture; small pictures are cached
    // at their own size and serve any tile.
    void tileSizesAgainstTheLargeSize_data() {
        QTest::addColumn<QSize>("pictureSize");
        QTest::addColumn<QSize>("tile");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("tile within 256") << QSize(2000, 1000) << QSize(200, 90) << QSize(200, 100);
        QTest::newRow("tile beyond 256") << QSize(2000, 1000) << QSize(400, 300) << QSize(600, 300);
        QTest::newRow("small picture") << QSize(120, 60) << QSize(400, 300) << QSize(120, 60);
    }
    void tileSizesAgainstTheLargeSize() {
        QFETCH(QSize, pictureSize);
        QFETCH(QSize, tile);
        QFETCH(QSize, expected);
        const QString photo = picture("t.jpg");
        QVERIFY(Picture::save(solid(pictureSize.width(), pictureSize.height(), Qt::darkCyan), photo));
        for (int round = 0; round < 2; ++round) {  // first decoded, then from the cache
            const QImage image = ThumbnailCache::covering(photo, tile);
            QCOMPARE(image.size(), expected);
        }
        QVERIFY(!ThumbnailCache::lookup(photo).isNull());
    }

    // A folder that cannot be written costs the cache, never the picture.
    void unwritableCacheStillGivesPictures() {
        const QString photo = picture("u.png");
        QVERIFY(Picture::save(solid(640, 480, Qt::yellow), photo));
        QVERIFY(QFile(m_cache->filePath("xdg")).open(QIODevice::WriteOnly));  // a file where the folder goes
        QCOMPARE(ThumbnailCache::covering(photo, QSize(64, 48)).size(), QSize(64, 48));
        QVERIFY(ThumbnailCache::lookup(photo).isNull());
        QString error;
        QVERIFY(ThumbnailCache::covering(picture("missing.png"), QSize(64, 48), &error).isNull());
        QVERIFY(error.contains(picture("missing.png")));
    }
};

QTEST_GUILESS_MAIN(TestThumbnailCache)
#include "tst_thumbnailcache.moc"
