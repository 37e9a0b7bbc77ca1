// Pictures that are damaged, lie about their size, are huge or are not files at all: each gives
// a clear error naming the file, costs little memory and never takes the program down.
#include "JpegFixtures.h"
#include "TestFiles.h"

#include "platform/images/Picture.h"
#include "platform/images/PictureLimits.h"
#include "platform/images/WmpHelper.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtEndian>
#include <QtTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixtures::quadrants;

bool writeFile(const QString &path, const QByteArray &bytes) {
    testfiles::writeFile(path, bytes);
    return QFileInfo(path).size() == bytes.size();
}

using testfiles::readAll;

// Peak resident memory of this process so far, in MiB.
qint64 peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) / 1024;
}

QByteArray encoded(const QImage &image, const char *format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (progressive) {
        writer.setProgressiveScanWrite(true);
        writer.setQuality(5);
    }
    writer.write(image);
    return bytes;
}

// A tiny progressive JPEG whose frame header claims width x height: libjpeg would allocate the
// whole coefficient buffer for that size before reading a single scan.
QByteArray progressiveBomb(quint16 width, quint16 height) {
    QImage tiny(8, 8, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    QByteArray jpeg = encoded(tiny, "jpeg", true);
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC2", 2));
    if (sof < 0)
        return QByteArray();
    qToBigEndian(height, jpeg.data() + sof + 5);
    qToBigEndian(width, jpeg.data() + sof + 7);
    return jpeg;
}

// A PNG of one row whose header claims width x height (the CRC is fixed up).
QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(quadrants(4, 4), "png");
    qToBigEndian(width, png.data() + 16);
    qToBigEndian(height, png.data() + 20);
    // The IHDR chunk's CRC-32 (type and data).
    quint32 c = 0xFFFFFFFFu;
    for (int i = 12; i < 29; ++i) {
        c ^= quint8(png[i]);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    qToBigEndian(c ^ 0xFFFFFFFFu, png.data() + 29);
    return png;
}

QByteArray bmpClaiming(qint32 width, qint32 height) {
    QByteArray bmp = encoded(quadrants(4, 4), "bmp");
    qToLittleEndian(width, bmp.data() + 18);
    qToLittleEndian(height, bmp.data() + 22);
    return bmp;
}

QByteArray gifClaiming(quint16 width, quint16 height) {
    QByteArray gif("GIF89a", 6);
    gif.append(char(width & 0xFF)).append(char(width >> 8)).append(char(height & 0xFF)).append(char(height >> 8));
    gif.append("\x00\x00\x00", 3);
    // One image descriptor of the same size and a few bytes of LZW data.
    gif.append(',').append(QByteArray(4, '\0'));
    gif.append(char(width & 0xFF)).append(char(width >> 8)).append(char(height & 0xFF)).append(char(height >> 8));
    gif.append('\0').append('\x02').append("\x02\x44\x01\x00;", 5);
    return gif;
}

QByteArray tiffClaiming(quint32 width, quint32 height) {
    fixtures::TiffBuilder t(false);
    t.bytes().append("II", 2);
    t.u16(42);
    t.u32(8);
    t.u16(8);
    t.longEntry(256, width);
    t.longEntry(257, height);
    t.shortEntry(258, 8);
    t.shortEntry(259, 1);
    t.shortEntry(262, 1);
    t.longEntry(273, 8 + 2 + 8 * 12 + 4);
    t.shortEntry(277, 1);
    t.longEntry(279, 16);
    t.u32(0);
    t.bytes().append(QByteArray(16, '\x80'));
    return t.bytes();
}

// The WMP container's directory entries for the width and height (tags 0xBC80, 0xBC81).
QByteArray wmpClaiming(const QByteArray &wmp, quint32 width, quint32 height) {
    QByteArray out = wmp;
    const quint32 ifd = qFromLittleEndian<quint32>(out.constData() + 4);
    const quint16 count = qFromLittleEndian<quint16>(out.constData() + ifd);
    for (quint16 i = 0; i < count; ++i) {
        char *entry = out.data() + ifd + 2 + i * 12;
        const quint16 tag = qFromLittleEndian<quint16>(entry);
        if (tag == 0xBC80 || tag == 0xBC81) {
            qToLittleEndian(quint16(4), entry + 2);
            qToLittleEndian(tag == 0xBC80 ? width : height, entry + 8);
        }
    }
    return out;
}

// The WMP with its width tag's type set to type and its value to width.
QByteArray wmpWidthTag(const QByteArray &wmp, quint16 type, quint32 width) {
    QByteArray out = wmp;
    const quint32 ifd = qFromLittleEndian<quint32>(out.constData() + 4);
    const quint16 count = qFromLittleEndian<quint16>(out.constData() + ifd);
    for (quint16 i = 0; i < count; ++i) {
        char *entry = out.data() + ifd + 2 + i * 12;
        if (qFromLittleEndian<quint16>(entry) == 0xBC80) {
            qToLittleEndian(type, entry + 2);
            qToLittleEndian(width, entry + 8);
        }
    }
    return out;
}

}  // namespace

class TestHostilePictures : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // Every entry point refuses the file with a text that names it.
    void expectRefused(const QString &file, const QString &reasonPart) {
        for (int call = 0; call < 4; ++call) {
            QString error;
            QImage image;
            if (call == 0)
                image = Picture::load(file, &error);
            else if (call == 1)
                image = Picture::loadThumbnail(file, QSize(160, 120), &error);
            else if (call == 2)
                image = Picture::loadCovering(file, QSize(160, 120), &error);
            else
                image = Picture::loadScaled(file, QSize(1024, 1024), &error);
            QVERIFY2(image.isNull(), qPrintable(QStringLiteral("call %1 gave a picture").arg(call)));
            QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
            QVERIFY2(error.contains(reasonPart, Qt::CaseInsensitive), qPrintable(error));
        }
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void declaredSizeOverBudget_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray bomb16k = progressiveBomb(16000, 16000);
        QVERIFY(!bomb16k.isEmpty());
        QVERIFY2(bomb16k.size() < 1024, qPrintable(QString::number(bomb16k.size())));
        QTest::newRow("progressive jpeg 16000 x 16000") << "bomb16k.jpg" << bomb16k;
        QTest::newRow("progressive jpeg 65000 x 65000") << "bomb65k.jpg" << progressiveBomb(65000, 65000);
        QTest::newRow("png 20000 x 20000") << "big.png" << pngClaiming(20000, 20000);
        {
            // A 64 x 48 picture whose text chunk claims 1 GiB, in a file of a few hundred bytes.
            const QByteArray png = encoded(quadrants(64, 48), "png");
            QTest::newRow("png text chunk of 1 GiB")
                << "text.png" << png.left(33) + QByteArray::fromHex("40000010") + "tEXtComment" + '\0' + png.mid(33);
        }
        QTest::newRow("bmp 30000 x 30000") << "big.bmp" << bmpClaiming(30000, 30000);
        QTest::newRow("gif 65535 x 65535") << "big.gif" << gifClaiming(65535, 65535);
        QTest::newRow("tiff 100000 x 100000") << "big.tif" << tiffClaiming(100000, 100000);
        QTemporaryDir scratch;
        QVERIFY(Picture::save(quadrants(64, 48), scratch.filePath("w.wmp")));
        QTest::newRow("wmp 40000 x 40000")
            << "big.wmp" << wmpClaiming(readAll(scratch.filePath("w.wmp")), 40000, 40000);
    }

    // Refused from the size the header declares, before pixel or coefficient buffers exist.
    void declaredSizeOverBudget() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(path(name), content));
        const qint64 before = peakMiB();
        QString error;
        QVERIFY(Picture::load(path(name), &error).isNull());
        QVERIFY2(error.contains(path(name)), qPrintable(error));
        expectRefused(path(name), QString());
        const qint64 grown = peakMiB() - before;
        QVERIFY2(grown < 64, qPrintable(QStringLiteral("peak memory grew by %1 MiB").arg(grown)));
    }

    // A FIFO or a device under a picture's name is refused before it is opened for reading, so
    // nothing waits for a writer that never comes or reads a file that never ends.
    void specialFilesRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
    }
    void specialFilesRefused() {
        QFETCH(QString, kind);
        const QString file = path(kind == "fifo" ? "photo.jpg" : "zero.png");
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        QFuture<void> run = QtConcurrent::run([this, file] {
            expectRefused(file, QStringLiteral("not a regular file"));
            QVERIFY(!Picture::isWmp(file));
        });
        // Only a hang guard: a reader that blocks on the FIFO is released by a writer here.
        QDeadlineTimer guard(120000);
        while (!run.isFinished() && !guard.hasExpired())
            QTest::qWait(20);
        if (!run.isFinished() && kind == "fifo") {
            const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        run.waitForFinished();
        QVERIFY2(!guard.hasExpired(), "the loader blocked on a special file");
    }

    // Big but honest photos of today's cameras load, at full size and as thumbnails.
    void largePhotosLoad_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("48 MP tiff") << "big.tif";
        QTest::newRow("48 MP png") << "big.png";
    }
    void largePhotosLoad() {
        QFETCH(QString, name);
        const QImage original = quadrants(8000, 6000);
        QString error;
        QVERIFY2(Picture::save(original, path(name), &error), qPrintable(error));
        const QImage full = Picture::load(path(name), &error);
        QVERIFY2(!full.isNull(), qPrintable(error));
        QCOMPARE(full.size(), QSize(8000, 6000));
        QCOMPARE(full.pixelColor(7990, 10), QColor(30, 40, 220));
        const QImage thumb = Picture::loadThumbnail(path(name), QSize(256, 256), &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), QSize(256, 192));
        // Plain Qt code in the program reads them too.
        QImageReader reader(path(name));
        QVERIFY2(!reader.read().isNull(), qPrintable(reader.errorString()));
    }

    // Large sparse files are streamed, never read whole: a small picture followed by gigabytes
    // of nothing costs what the small picture costs.
    void hugeSparseFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::newRow("4 GB jpg") << "sparse.jpg" << (qint64(4) << 30);
        QTest::newRow("40 GB png") << "sparse.png" << (qint64(40) << 30);
    }
    void hugeSparseFiles() {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QVERIFY(Picture::save(quadrants(640, 480), path(name)));
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (!file.resize(size))
            QSKIP("this file system cannot hold a sparse file of that size");
        file.close();
        const qint64 before = peakMiB();
        QString error;
        const QImage image = Picture::load(path(name), &error);
        // Whatever the verdict on the trailing bytes, it is a picture or a clear error.
        if (image.isNull())
            QVERIFY2(error.contains(path(name)) && !error.contains("bad_alloc"), qPrintable(error));
        else
            QCOMPARE(image.size(), QSize(640, 480));
        QVERIFY(!Picture::loadThumbnail(path(name), QSize(160, 120), &error).isNull() || error.contains(path(name)));
        const qint64 grown = peakMiB() - before;
        QVERIFY2(grown < 64, qPrintable(QStringLiteral("peak memory grew by %1 MiB").arg(grown)));
    }

    // A WMP whose transformation tag holds 8 crashes jxrlib; the crash stays in the helper.
    void damagedWmpStaysInTheHelper() {
        QVERIFY(Picture::save(quadrants(64, 48), path("good.wmp")));
        QByteArray bytes = readAll(path("good.wmp"));
        QVERIFY(bytes.size() > 0x36);
        bytes[0x36] = 8;
        QVERIFY(writeFile(path("damaged.wmp"), bytes));
        expectRefused(path("damaged.wmp"), QStringLiteral("JPEG XR"));
        // The program is still here, and the good picture still decodes.
        QString error;
        const QImage good = Picture::load(path("good.wmp"), &error);
        QVERIFY2(!good.isNull(), qPrintable(error));
        QCOMPARE(good.size(), QSize(64, 48));
    }

    // The helper's memory follows the size the container declares only as far as that size is
    // readable, within the limits, and the size of the coded picture: otherwise the picture is
    // damaged, and said to be, before the helper is given more.
    void damagedWmpSizeTags_data() {
        QTest::addColumn<QByteArray>("content");
        QTemporaryDir scratch;
        QVERIFY(Picture::save(quadrants(64, 48), scratch.filePath("tags.wmp")));
        const QByteArray good = readAll(scratch.filePath("tags.wmp"));
        QTest::newRow("width of 0") << wmpWidthTag(good, 4, 0);
        QTest::newRow("width of an unknown type") << wmpWidthTag(good, 7, 64);
        QTest::newRow("larger than the coded picture") << wmpClaiming(good, 8000, 6000);
        QTest::newRow("smaller than the coded picture") << wmpClaiming(good, 16, 12);
        QTest::newRow("no directory") << good.left(4) + QByteArray::fromHex("ffffff7f") + good.mid(8);
    }
    void damagedWmpSizeTags() {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(path("damaged.wmp"), content));
        for (const QSize bound : {QSize(), QSize(160, 120)}) {
            Picture::Budget::resetPeaks();
            QString error;
            const QImage image = bound.isValid() ? Picture::loadThumbnail(path("damaged.wmp"), bound, &error)
                                                 : Picture::load(path("damaged.wmp"), &error);
            QVERIFY(image.isNull());
            QVERIFY2(error.contains(QStringLiteral("damaged")), qPrintable(error));
            QVERIFY2(!error.contains(QStringLiteral("JPEG XR error")), qPrintable(error));
            const qint64 reserved = Picture::Budget::peakInUse();
            QVERIFY2(reserved <= Picture::detail::helperMemoryFor(QSize(8000, 6000), QSize()) + 8000 * 6000 * 4,
                     qPrintable(QStringLiteral("%1 MiB reserved").arg(reserved >> 20)));
        }
    }

    // Thumbnails of WMP come from a reduced resolution level: the helper answers at 1/8 here.
    void wmpResolutionLevels_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("delivered");
        QTest::newRow("full") << QSize(0, 0) << QSize(1024, 768);
        QTest::newRow("half") << QSize(400, 300) << QSize(512, 384);
        QTest::newRow("eighth") << QSize(100, 75) << QSize(128, 96);
        QTest::newRow("sixteenth") << QSize(40, 30) << QSize(64, 48);
    }
    void wmpResolutionLevels() {
        QFETCH(QSize, wanted);
        QFETCH(QSize, delivered);
        QVERIFY(Picture::save(quadrants(1024, 768), path("level.wmp")));
        QProcess helper;
        helper.setStandardInputFile(path("level.wmp"));
        helper.start(Picture::detail::wmpHelperPath(),
                     {QString::number(wanted.width()), QString::number(wanted.height())});
        QVERIFY(helper.waitForFinished(60000));
        const QByteArray reply = helper.readAllStandardOutput();
        QVERIFY(reply.startsWith(QByteArray("VWMP\0", 5)));
        const QSize size(int(qFromLittleEndian<quint32>(reply.constData() + 5)),
                         int(qFromLittleEndian<quint32>(reply.constData() + 9)));
        QCOMPARE(size, delivered);
        QCOMPARE(reply.size(), 13 + qsizetype(size.width()) * size.height() * 4);
        if (wanted.isEmpty())
            return;
        QString error;
        const QImage thumb = Picture::loadThumbnail(path("level.wmp"), wanted, &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), wanted);
        QCOMPARE(thumb.pixelColor(wanted.width() / 4, wanted.height() / 4).red() > 180, true);
    }

    // An icon header's picture count is believed only as far as the file has room for that many
    // directory entries: tiny files claiming tens of thousands of icons kept the reader busy for
    // seconds each, and an honest icon with an inflated count still shows its largest picture.
    void iconCountBeyondTheFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("expected");  // invalid: refused
        QTest::newRow("13-byte icon claiming 28792")
            << "tiny.ico" << QByteArray::fromHex("00000100787000000078706d27") << QSize();
        QTest::newRow("31-byte cursor claiming 65535")
            << "tiny.cur" << QByteArray::fromHex("00000200ffffffffffffff05fd000000000000000000000000ff2e01083200")
            << QSize();

        // Two sizes of one icon (16 and 48 pixels), then the same file claiming 65535.
        QByteArray icon("\0\0\1\0\2\0", 6);
        const QByteArray small = encoded(quadrants(16, 16, QImage::Format_ARGB32), "png");
        const QByteArray large = encoded(quadrants(48, 48, QImage::Format_ARGB32), "png");
        quint32 offset = 6 + 2 * 16;
        for (const auto &[side, png] : {std::pair{16, small}, std::pair{48, large}}) {
            char entry[16] = {char(side), char(side), 0, 0, 1, 0, 32, 0};
            qToLittleEndian(quint32(png.size()), entry + 8);
            qToLittleEndian(offset, entry + 12);
            icon.append(entry, 16);
            offset += quint32(png.size());
        }
        icon += small + large;
        QTest::newRow("two icons") << "two.ico" << icon << QSize(48, 48);
        QByteArray inflated = icon;
        inflated[4] = char(0xFF);
        inflated[5] = char(0xFF);
        QTest::newRow("two icons claiming 65535") << "inflated.ico" << inflated << QSize(48, 48);
    }
    void iconCountBeyondTheFile() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QSize, expected);
        QVERIFY(writeFile(path(name), content));
        if (!expected.isValid()) {
            expectRefused(path(name), QString());
            return;
        }
        QString error;
        const QImage image = Picture::load(path(name), &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.pixelColor(2, 2), QColor(220, 30, 30));
    }

    // An uncompressed BMP shorter than its rows is damaged, not a picture of padding: 58 bytes
    // claiming 67 million rows showed as a 1 x 67108863 picture after seconds and 500 MB.
    void bmpEndsEarly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QSize>("expected");  // invalid: refused
        QTest::newRow("58 bytes claiming 1 x 67108863")
            << QByteArray::fromHex("424d3a00000000000000360000002800000001000000010000fc0100180000000000"
                                   "04000000610f0000610f00000000000000000000ffffff00")
            << QSize();
        const QByteArray whole = encoded(quadrants(63, 48), "bmp");
        QCOMPARE(whole.size(), 54 + 192 * 48);  // 63 pixels of 3 bytes, padded to 192 a row
        QTest::newRow("half of its rows") << whole.left(54 + 192 * 24) << QSize();
        QTest::newRow("whole") << whole << QSize(63, 48);
        QTest::newRow("last row's padding missing") << whole.left(whole.size() - 3) << QSize(63, 48);
    }
    void bmpEndsEarly() {
        QFETCH(QByteArray, content);
        QFETCH(QSize, expected);
        QVERIFY(writeFile(path("p.bmp"), content));
        if (!expected.isValid()) {
            expectRefused(path("p.bmp"), QStringLiteral("ends before"));
            return;
        }
        QString error;
        const QImage image = Picture::load(path("p.bmp"), &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), expected);
        QCOMPARE(image.pixelColor(2, 2), QColor(220, 30, 30));
    }
};

QTEST_GUILESS_MAIN(TestHostilePictures)
#include "tst_hostilepictures.moc"
