// The one memory budget for every decode in flight: decodes wait for room, a decode larger than
// the budget runs alone, loads nobody waits for are cancelled, WMP helpers are few at once and
// held to their share, and every reservation comes back whichever way a decode ends.
//
// A stand-in helper sits beside this test under the helper's name (StandInWmpHelper.cpp).
#include "JpegFixtures.h"

#include "platform/images/DecodeBudget.h"
#include "platform/images/Picture.h"
#include "platform/images/PictureLimits.h"
#include "platform/images/WmpHelper.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>
#include <cstring>

using namespace Picture;

namespace {

constexpr qint64 MiB = 1024 * 1024;

QString write(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray jpegOf(int width, int height, bool progressive) {
    QImage image = fixtures::quadrants(width, height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Waits (without a time limit of its own: ctest's applies) until cond holds.
void waitFor(const std::function<bool()> &cond) {
    while (!cond())
        QTest::qWait(5);
}

// The most this process has held since the last call, in bytes (the kernel's high-water mark,
// reset by each call).
qint64 residentPeakSinceLast() {
    qint64 kib = 0;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                kib = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return kib * 1024;
}

QString picture16(const QString &path, QImage::Format format, int width, int height, const char *type) {
    QImage image(width, height, format);
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({qRgb(200, 30, 30), qRgb(30, 200, 30)});
        image.fill(0);
    } else {
        image.fill(QColor(30, 120, 200));
    }
    // A band of another colour: the reduced picture must keep it where it was.
    const int other = format == QImage::Format_Indexed8 ? 1 : 0x7f;
    for (int y = height / 2; y < height / 2 + height / 8; ++y)
        std::memset(image.scanLine(y), other, size_t(image.bytesPerLine()));
    QImageWriter writer(path, type);
    if (!writer.write(image))
        qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.errorString()));
    return path;
}

}  // namespace

class TestDecodeBudget : public QObject {
    Q_OBJECT

private slots:
    void init() {
        Budget::setTotal(0);
        QCOMPARE(Budget::inUse(), 0);
        Budget::resetPeaks();
    }
    void cleanup() {
        Budget::setTotal(0);
        // Whatever a test did, every reservation has come back.
        QCOMPARE(Budget::inUse(), 0);
        QCOMPARE(Budget::helpersRunning(), 0);
        QCOMPARE(Budget::waiting(), 0);
    }

    void aDecodeWaitsForRoom() {
        Budget::setTotal(64 * MiB);
        const QString path = write(m_dir.filePath(QStringLiteral("photo.jpg")), jpegOf(2000, 1500, false));
        auto held = std::make_unique<Budget::Reservation>(60 * MiB, false, nullptr);
        QVERIFY(held->granted());
        QFuture<QImage> load = QtConcurrent::run([path] { return Picture::load(path); });
        waitFor([] { return Budget::waiting() == 1; });
        // It waits, it does not decode past the budget.
        QTest::qWait(50);
        QVERIFY(!load.isFinished());
        QCOMPARE(Budget::inUse(), 60 * MiB);
        held.reset();
        const QImage image = load.result();
        QCOMPARE(image.size(), QSize(2000, 1500));
        QVERIFY(Budget::peakInUse() <= 64 * MiB);
    }

    // Qt's readers decode a picture whole in their own pixel format; whatever else a reduced
    // load makes (a converted copy, a turned one, the reduction) is reserved too, so what the
    // process holds never exceeds what the budget was told.
    void everyCopyOfADecodeIsReserved_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("16-bit RGBA png") << "rgba64.png" << int(QImage::Format_RGBA64) << QSize(4096, 4096);
        QTest::newRow("16-bit grey png") << "grey16.png" << int(QImage::Format_Grayscale16) << QSize(4096, 4096);
        QTest::newRow("palette png") << "palette.png" << int(QImage::Format_Indexed8) << QSize(8192, 8192);
        QTest::newRow("16-bit RGBA tiff") << "rgba64.tif" << int(QImage::Format_RGBA64) << QSize(4096, 2048);
    }
    void everyCopyOfADecodeIsReserved() {
        QFETCH(QString, name);
        QFETCH(int, format);
        QFETCH(QSize, size);
        const QString path = picture16(m_dir.filePath(name), QImage::Format(format), size.width(), size.height(),
                                       name.endsWith(QLatin1String(".tif")) ? "tiff" : "png");
        for (const QSize bound : {QSize(256, 256), QSize(2048, 2048)}) {
            Budget::resetPeaks();
            const qint64 before = residentPeakSinceLast();
            QString error;
            const QImage image = Picture::loadScaled(path, bound, &error);
            const qint64 grown = residentPeakSinceLast() - before;
            QVERIFY2(!image.isNull(), qPrintable(error));
            QCOMPARE(image.size(), size.scaled(bound, Qt::KeepAspectRatio));
            // The band keeps its place and colour.
            const QColor band = image.pixelColor(image.width() / 2, image.height() * 9 / 16);
            const QColor rest = image.pixelColor(image.width() / 2, image.height() / 4);
            QVERIFY2(band != rest, qPrintable(band.name()));
            const qint64 slack = 16 * MiB;
            QVERIFY2(grown <= Budget::peakInUse() + slack,
                     qPrintable(QStringLiteral("bound %1: %2 MiB held, %3 MiB reserved")
                                    .arg(bound.width())
                                    .arg(grown / double(MiB))
                                    .arg(Budget::peakInUse() / double(MiB))));
        }
    }

    // Pictures the program keeps count against the budget, once however many hold them: beside
    // another decode, a decode waits for the room they take, and goes when they are let go.
    void heldPicturesCountAgainstTheBudget() {
        QImage shown(1024, 1024, QImage::Format_ARGB32);
        shown.fill(Qt::red);
        const qint64 bytes = shown.sizeInBytes();
        Budget::setTotal(bytes + 2 * MiB);
        auto first = std::make_unique<Budget::Held>(shown);
        Budget::Held second(shown);  // the same picture data: counted once
        QCOMPARE(Budget::held(), bytes);
        QCOMPARE(Budget::inUse(), bytes);
        const QString path = write(m_dir.filePath(QStringLiteral("wait.jpg")), jpegOf(1000, 1000, false));
        const Budget::Reservation other(MiB, false, nullptr);
        QFuture<QImage> load = QtConcurrent::run([path] { return Picture::load(path); });
        waitFor([] { return Budget::waiting() == 1; });
        first.reset();
        QTest::qWait(100);
        QCOMPARE(Budget::waiting(), 1);  // the other holder still keeps it
        second.release();
        QCOMPARE(Budget::held(), 0);
        QCOMPARE(load.result().size(), QSize(1000, 1000));
    }

    void aDecodeLargerThanTheBudgetRunsAlone() {
        Budget::setTotal(8 * MiB);
        const QString path = write(m_dir.filePath(QStringLiteral("large.jpg")), jpegOf(3000, 2000, true));
        const QString small = write(m_dir.filePath(QStringLiteral("small.jpg")), jpegOf(200, 100, false));
        QString error;
        QCOMPARE(Picture::load(path, &error).size(), QSize(3000, 2000));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Two at once: each runs, neither waits for the other for good.
        QFuture<QImage> a = QtConcurrent::run([path] { return Picture::load(path); });
        QFuture<QImage> b = QtConcurrent::run([small] { return Picture::load(small); });
        QCOMPARE(a.result().size(), QSize(3000, 2000));
        QCOMPARE(b.result().size(), QSize(200, 100));
    }

    // What a decode reserves follows what libjpeg holds: the whole coefficient buffer for a
    // progressive JPEG even at 1/8, but only the reduced picture for a thumbnail.
    void reservationsFollowTheDecode_data() {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<bool>("thumbnail");
        QTest::addColumn<qint64>("least");
        QTest::addColumn<qint64>("most");
        const qint64 pixels = 4000 * 3000;
        // Coefficients: 128 bytes a block of 64 pixels, for 1.5 (4:2:0) to 3 (4:4:4) blocks.
        const qint64 fewest = pixels * 3, most = pixels * 6;
        QTest::newRow("baseline full") << false << false << pixels * 4 << pixels * 4 + 8 * MiB;
        QTest::newRow("baseline thumbnail") << false << true << qint64(0) << pixels * 4 / 16;
        QTest::newRow("progressive full") << true << false << pixels * 4 + fewest << pixels * 4 + most + 8 * MiB;
        QTest::newRow("progressive thumbnail") << true << true << fewest << most + 8 * MiB;
    }
    void reservationsFollowTheDecode() {
        QFETCH(bool, progressive);
        QFETCH(bool, thumbnail);
        QFETCH(qint64, least);
        QFETCH(qint64, most);
        const QString path = write(m_dir.filePath(QStringLiteral("sized.jpg")), jpegOf(4000, 3000, progressive));
        Budget::resetPeaks();
        const QImage image = thumbnail ? Picture::loadThumbnail(path, QSize(256, 256)) : Picture::load(path);
        QVERIFY(!image.isNull());
        QVERIFY2(Budget::peakInUse() >= least && Budget::peakInUse() <= most,
                 qPrintable(QStringLiteral("reserved %1 MiB").arg(Budget::peakInUse() / double(MiB))));
        if (thumbnail)
            QVERIFY(image.width() <= 256 && image.height() <= 256);
    }

    void aLoadCancelledWhileItWaitsGivesUp() {
        Budget::setTotal(32 * MiB);
        const QString path = write(m_dir.filePath(QStringLiteral("wait.jpg")), jpegOf(1600, 1200, false));
        auto held = std::make_unique<Budget::Reservation>(30 * MiB, false, nullptr);
        const Cancellation cancel;
        QString error;
        QFuture<QImage> load =
            QtConcurrent::run([path, cancel, &error] { return Picture::load(path, &error, &cancel); });
        waitFor([] { return Budget::waiting() == 1; });
        cancel.cancel();
        QVERIFY(load.result().isNull());
        QVERIFY2(error.contains(QStringLiteral("cancelled")) && error.contains(QStringLiteral("wait.jpg")),
                 qPrintable(error));
        QCOMPARE(Budget::inUse(), 30 * MiB);
        held.reset();
    }

    // Through the thread's scope, as a tile list's loader is called: the same cancellation.
    void aLoadCancelledInItsThreadScopeStops() {
        const QString path = write(m_dir.filePath(QStringLiteral("scoped.jpg")), jpegOf(800, 600, false));
        const Cancellation cancel;
        cancel.cancel();
        QString error;
        {
            const CancellationScope scope(cancel);
            QVERIFY(Picture::loadThumbnail(path, QSize(100, 100), &error).isNull());
        }
        QVERIFY2(error.contains(QStringLiteral("cancelled")), qPrintable(error));
        error.clear();
        QVERIFY(!Picture::loadThumbnail(path, QSize(100, 100), &error).isNull());  // scope gone
    }

    // A decode running when it is cancelled stops between blocks of work: the bomb's full load
    // (coefficients and a 256 MB picture) never finishes.
    void aRunningDecodeStopsWhenCancelled() {
        const QString path =
            write(m_dir.filePath(QStringLiteral("bomb.jpg")), fixtures::progressiveEobBomb(8000, 8000));
        const Cancellation cancel;
        QString error;
        QFuture<QImage> load =
            QtConcurrent::run([path, cancel, &error] { return Picture::load(path, &error, &cancel); });
        waitFor([] { return Budget::inUse() > 0; });  // granted: decoding now
        cancel.cancel();
        QVERIFY(load.result().isNull());
        QVERIFY2(error.contains(QStringLiteral("cancelled")), qPrintable(error));
    }

    // Every way a decode can fail gives its room back (checked in cleanup() too).
    void reservationsComeBackAfterErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("thumbnail");
        const QByteArray good = jpegOf(640, 480, true);
        QTest::newRow("jpeg ends early") << "short.jpg" << good.left(good.size() / 2) << false;
        QTest::newRow("jpeg ends early, thumbnail") << "short2.jpg" << good.left(good.size() / 2) << true;
        const QByteArray bomb = fixtures::progressiveEobBomb(3000, 3000);
        QTest::newRow("bomb that ends early") << "bomb.jpg" << bomb.left(bomb.size() - 4) << true;
        QByteArray png;
        {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            fixtures::quadrants(300, 300).save(&b, "png");
        }
        png.truncate(png.size() - 40);
        QTest::newRow("png ends early") << "short.png" << png << false;
        QTest::newRow("not a picture") << "text.jpg" << QByteArray("hello, not a picture") << false;
    }
    void reservationsComeBackAfterErrors() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, thumbnail);
        const QString path = write(m_dir.filePath(name), bytes);
        QString error;
        const QImage image =
            thumbnail ? Picture::loadThumbnail(path, QSize(128, 128), &error) : Picture::load(path, &error);
        if (name != QLatin1String("short.png"))  // Qt pads a PNG that ends early
            QVERIFY2(image.isNull(), qPrintable(name));
        QCOMPARE(Budget::inUse(), 0);
    }

    // Eight WMP loads at once: never more than MaxHelpers helpers run together (as the helpers
    // themselves saw it), all of them run, and each failure gives its place back.
    void fewHelpersAtOnce() {
        QTemporaryDir seen;
        qputenv("VANTREL_STANDIN_DIR", QFile::encodeName(seen.path()));
        qputenv("VANTREL_STANDIN_MB", "16");
        qputenv("VANTREL_STANDIN_MS", "300");
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::darkGreen);
        QStringList files;
        for (int i = 0; i < 8; ++i) {
            files << m_dir.filePath(QStringLiteral("w%1.wmp").arg(i));
            QVERIFY(Picture::save(small, files.last()));
        }
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        QList<QFuture<QString>> loads;
        for (const QString &f : files)
            loads << QtConcurrent::run(&pool, [f] {
                QString error;
                Picture::loadThumbnail(f, QSize(32, 32), &error);
                return error;
            });
        for (auto &l : loads)
            QVERIFY2(l.result().contains(QStringLiteral("held its memory")), qPrintable(l.result()));
        qunsetenv("VANTREL_STANDIN_DIR");
        qunsetenv("VANTREL_STANDIN_MB");
        qunsetenv("VANTREL_STANDIN_MS");
        const QStringList marks = QDir(seen.path()).entryList({QStringLiteral("seen-*")}, QDir::Files);
        QCOMPARE(marks.size(), 8);
        for (const QString &mark : marks) {
            const int running = mark.section(QLatin1Char('-'), 2).toInt();
            QVERIFY2(running >= 1 && running <= Budget::MaxHelpers, qPrintable(mark));
        }
        QVERIFY(Budget::peakHelpers() <= Budget::MaxHelpers);
    }

    // A helper is held to the memory reserved for it: one that wants far more than a small
    // picture needs is refused it at once instead of taking it.
    void aHelperIsHeldToItsShare() {
        qputenv("VANTREL_STANDIN_MB", "1200");
        qputenv("VANTREL_STANDIN_MS", "5000");
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::darkRed);
        const QString path = m_dir.filePath(QStringLiteral("greedy.wmp"));
        QVERIFY(Picture::save(small, path));
        QString error;
        QVERIFY(Picture::load(path, &error).isNull());
        qunsetenv("VANTREL_STANDIN_MB");
        qunsetenv("VANTREL_STANDIN_MS");
        QVERIFY2(error.contains(QStringLiteral("refused its memory")), qPrintable(error));
        QVERIFY(detail::helperMemoryFor(QSize(64, 48), QSize()) < 600 * MiB);
        // A picture of unknown size gets room for the largest one and so runs alone.
        QVERIFY(detail::helperMemoryFor(QSize(), QSize()) > Budget::DefaultBytes);
    }

    // A helper load that nobody waits for any more is stopped: the helper is killed.
    void aCancelledHelperLoadStops() {
        QTemporaryDir seen;
        qputenv("VANTREL_STANDIN_DIR", QFile::encodeName(seen.path()));
        qputenv("VANTREL_STANDIN_MB", "8");
        qputenv("VANTREL_STANDIN_MS", "600000");
        QImage small(64, 48, QImage::Format_RGB32);
        small.fill(Qt::darkBlue);
        const QString path = m_dir.filePath(QStringLiteral("slow.wmp"));
        QVERIFY(Picture::save(small, path));
        const Cancellation cancel;
        QString error;
        QFuture<QImage> load =
            QtConcurrent::run([path, cancel, &error] { return Picture::load(path, &error, &cancel); });
        // Until the helper holds its memory.
        waitFor([&seen] { return !QDir(seen.path()).entryList({QStringLiteral("seen-*")}, QDir::Files).isEmpty(); });
        cancel.cancel();
        QVERIFY(load.result().isNull());
        qunsetenv("VANTREL_STANDIN_DIR");
        qunsetenv("VANTREL_STANDIN_MB");
        qunsetenv("VANTREL_STANDIN_MS");
        QVERIFY2(error.contains(QStringLiteral("cancelled")), qPrintable(error));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestDecodeBudget)
#include "tst_decodebudget.moc"
