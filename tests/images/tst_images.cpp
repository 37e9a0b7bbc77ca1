// Picture loading and saving against real files of every photo format.
#include "JpegFixtures.h"

#include "platform/images/JpegDecoder.h"
#include "platform/images/Picture.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

extern "C" {
#include <jpeglib.h>
}

namespace {

const QColor Red(220, 30, 30);
const QColor Green(30, 200, 40);
const QColor Blue(30, 40, 220);
const QColor Yellow(240, 230, 40);

using fixtures::quadrants;

QImage solid(int width, int height, const QColor &colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Camera-like content: gradients with noise, so JPEG data is dense.
QImage noisy(int width, int height, quint32 seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int n = int(rng.bounded(64u)) - 32;
            line[x] = qRgb(qBound(0, x * 255 / width + n, 255), qBound(0, y * 255 / height + n, 255),
                           qBound(0, 128 + n, 255));
        }
    }
    return image;
}

int distance(QRgb a, const QColor &b) {
    return qMax(qAbs(qRed(a) - b.red()), qMax(qAbs(qGreen(a) - b.green()), qAbs(qBlue(a) - b.blue())));
}

// The named colour (R, G, B, Y) nearest to the pixel, or '?' when none is close.
char nameOf(QRgb pixel) {
    const std::pair<char, QColor> named[] = {{'R', Red}, {'G', Green}, {'B', Blue}, {'Y', Yellow}};
    for (const auto &[name, colour] : named)
        if (distance(pixel, colour) <= 48)
            return name;
    return '?';
}

// Names of the colours at the centres of the four quadrants: TL, TR, BL, BR.
QString quadrantNames(const QImage &image) {
    const int w = image.width(), h = image.height();
    QString s;
    for (QPoint p :
         {QPoint(w / 4, h / 4), QPoint(3 * w / 4, h / 4), QPoint(w / 4, 3 * h / 4), QPoint(3 * w / 4, 3 * h / 4)})
        s += QLatin1Char(nameOf(image.pixel(p)));
    return s;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestImages : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    void roundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("qtFormat");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("bmp") << "p.bmp" << QByteArray("bmp") << 0;
        QTest::newRow("ico") << "p.ico" << QByteArray("ico") << 0;
        QTest::newRow("jpg") << "p.jpg" << QByteArray("jpeg") << 24;
        QTest::newRow("jpeg upper case") << "P.JPEG" << QByteArray("jpeg") << 24;
        QTest::newRow("png") << "p.png" << QByteArray("png") << 0;
        QTest::newRow("gif") << "p.gif" << QByteArray("gif") << 0;
        QTest::newRow("tif") << "p.tif" << QByteArray("tiff") << 0;
        QTest::newRow("tiff") << "p.tiff" << QByteArray("tiff") << 0;
        QTest::newRow("wmp") << "p.wmp" << QByteArray("wmp") << 16;
        QTest::newRow("jxr") << "p.jxr" << QByteArray("wmp") << 16;
    }

    // Saving by extension writes that format; loading gives the same picture back.
    void roundTrip() {
        QFETCH(QString, name);
        QFETCH(QByteArray, qtFormat);
        QFETCH(int, tolerance);
        const QImage original = quadrants(96, 64);
        QString error;
        QVERIFY2(Picture::save(original, path(name), &error), qPrintable(error));
        QCOMPARE(QImageReader::imageFormat(path(name)), qtFormat);

        const QImage loaded = Picture::load(path(name), &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QCOMPARE(loaded.size(), original.size());
        for (QPoint p : {QPoint(24, 16), QPoint(72, 16), QPoint(24, 48), QPoint(72, 48)}) {
            const QRgb want = original.pixel(p);
            const QRgb got = loaded.pixel(p);
            QVERIFY2(distance(got, QColor(want)) <= tolerance,
                     qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                    .arg(p.x())
                                    .arg(p.y())
                                    .arg(QColor(got).name(), QColor(want).name())));
        }
    }

    void formatFollowsContent_data() {
        QTest::addColumn<QString>("writtenAs");
        QTest::addColumn<QString>("namedAs");
        // clang-format off
        QTest::newRow("png named jpg") << "a.png" << "a.jpg";
        QTest::newRow("jpeg named png") << "a.jpg" << "a.png";
        QTest::newRow("wmp named jpg") << "a.wmp" << "a.jpg";
        QTest::newRow("jpeg named wmp") << "a.jpg" << "a.wmp";
        QTest::newRow("bmp named gif") << "a.bmp" << "a.gif";
        QTest::newRow("tiff without extension") << "a.tif" << "a";
        // clang-format on
    }

    void formatFollowsContent() {
        QFETCH(QString, writtenAs);
        QFETCH(QString, namedAs);
        QString error;
        QVERIFY2(Picture::save(quadrants(64, 48), path(writtenAs), &error), qPrintable(error));
        QVERIFY(QFile::rename(path(writtenAs), path("renamed-" + namedAs)));
        const QImage loaded = Picture::load(path("renamed-" + namedAs), &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QCOMPARE(loaded.size(), QSize(64, 48));
        QCOMPARE(quadrantNames(loaded), QStringLiteral("RBGY"));
        const QImage thumb = Picture::loadThumbnail(path("renamed-" + namedAs), QSize(32, 32), &error);
        QCOMPARE(thumb.size(), QSize(32, 24));
    }

    // Files from jxrlib's own encoder decode, and our WMP files decode with jxrlib's decoder.
    void wmpAgainstReferenceTools() {
        const QString encoder = QStandardPaths::findExecutable(QStringLiteral("JxrEncApp"));
        const QString decoder = QStandardPaths::findExecutable(QStringLiteral("JxrDecApp"));
        if (encoder.isEmpty() || decoder.isEmpty())
            QSKIP("JxrEncApp/JxrDecApp (libjxr-tools) are not installed");

        const QImage original = quadrants(80, 48, QImage::Format_RGB888);
        QVERIFY(original.save(path("in.bmp"), "BMP"));
        QProcess enc;
        enc.start(encoder, {"-i", path("in.bmp"), "-o", path("ref.jxr"), "-q", "0.9", "-c", "0"});
        QVERIFY(enc.waitForFinished(30000));
        QCOMPARE(enc.exitCode(), 0);
        QVERIFY(QFile::rename(path("ref.jxr"), path("ref.wmp")));
        QVERIFY(Picture::isWmp(path("ref.wmp")));
        QString error;
        const QImage loaded = Picture::load(path("ref.wmp"), &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QCOMPARE(loaded.size(), original.size());
        QCOMPARE(quadrantNames(loaded), QStringLiteral("RBGY"));

        QVERIFY2(Picture::save(original, path("ours.jxr"), &error), qPrintable(error));
        QProcess dec;
        dec.start(decoder, {"-i", path("ours.jxr"), "-o", path("back.bmp")});
        QVERIFY(dec.waitForFinished(30000));
        QCOMPARE(dec.exitCode(), 0);
        const QImage back(path("back.bmp"));
        QCOMPARE(back.size(), original.size());
        QCOMPARE(quadrantNames(back), QStringLiteral("RBGY"));
    }

    // The plugin lets plain Qt code read and write WMP too.
    void wmpThroughQtImageIo() {
        QVERIFY(QImageReader::supportedImageFormats().contains("wmp"));
        QVERIFY(quadrants(64, 48).save(path("qt.wmp")));
        QImageReader reader(path("qt.wmp"));
        QCOMPARE(reader.size(), QSize(64, 48));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(64, 48));
        QCOMPARE(quadrantNames(image), QStringLiteral("RBGY"));
    }

    // The helper is held to the memory its picture needs: a camera-sized WMP still decodes in
    // full and at a reduced level, with RGB and with alpha.
    void cameraSizedWmpWithinTheHelpersShare_data() {
        QTest::addColumn<bool>("alpha");
        QTest::addColumn<QSize>("bound");
        QTest::newRow("full size") << false << QSize();
        QTest::newRow("thumbnail") << false << QSize(256, 256);
        QTest::newRow("full size with alpha") << true << QSize();
    }
    void cameraSizedWmpWithinTheHelpersShare() {
        QFETCH(bool, alpha);
        QFETCH(QSize, bound);
        const QString file = path(alpha ? QStringLiteral("camera-alpha.wmp") : QStringLiteral("camera.wmp"));
        if (!QFile::exists(file)) {
            QImage big = quadrants(6000, 4000, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            QString error;
            QVERIFY2(Picture::save(big, file, &error, 70), qPrintable(error));
        }
        QString error;
        const QImage image =
            bound.isValid() ? Picture::loadThumbnail(file, bound, &error) : Picture::load(file, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), bound.isValid() ? QSize(256, 170) : QSize(6000, 4000));
        QCOMPARE(quadrantNames(image), QStringLiteral("RBGY"));
    }

    void wmpWithAlpha() {
        QImage image(40, 30, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(0, 0, 20, 30, Red);
        QString error;
        QVERIFY2(Picture::save(image, path("alpha.wmp"), &error), qPrintable(error));
        const QImage loaded = Picture::load(path("alpha.wmp"), &error);
        QVERIFY2(!loaded.isNull(), qPrintable(error));
        QVERIFY(loaded.hasAlphaChannel());
        QCOMPARE(qAlpha(loaded.pixel(30, 15)), 0);
        QCOMPARE(qAlpha(loaded.pixel(10, 15)), 255);
        QVERIFY(distance(loaded.pixel(10, 15), Red) <= 16);
    }

    void exifThumbnail_data() {
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QSize>("expectedSize");
        QTest::addColumn<bool>("fromThumbnail");
        QTest::newRow("tile") << QSize(120, 90) << false << QSize(120, 90) << true;
        QTest::newRow("tile, Motorola byte order") << QSize(120, 90) << true << QSize(120, 90) << true;
        QTest::newRow("exactly the thumbnail") << QSize(160, 120) << false << QSize(160, 120) << true;
        QTest::newRow("wide bound") << QSize(400, 90) << false << QSize(120, 90) << true;
        QTest::newRow("larger than thumbnail") << QSize(400, 300) << false << QSize(400, 300) << false;
        QTest::newRow("one pixel too wide") << QSize(161, 200) << true << QSize(161, 120) << false;
    }

    // The embedded thumbnail (red) serves when large enough; else the picture itself (blue).
    void exifThumbnail() {
        QFETCH(QSize, bound);
        QFETCH(bool, bigEndian);
        QFETCH(QSize, expectedSize);
        QFETCH(bool, fromThumbnail);
        const QByteArray thumb = fixtures::encodeJpeg(solid(160, 120, Red));
        QVERIFY(writeFile(path("cam.jpg"),
                          fixtures::withExif(fixtures::encodeJpeg(solid(800, 600, Blue)), 1, thumb, bigEndian)));
        QString error;
        const QImage image = Picture::loadThumbnail(path("cam.jpg"), bound, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), expectedSize);
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        QCOMPARE(nameOf(centre), fromThumbnail ? 'R' : 'B');

        // A full load never stops at the thumbnail.
        const QImage full = Picture::load(path("cam.jpg"), &error);
        QCOMPARE(full.size(), QSize(800, 600));
        QCOMPARE(nameOf(full.pixel(400, 300)), 'B');
        const QImage preview = Picture::loadScaled(path("cam.jpg"), QSize(100, 100), &error);
        QCOMPARE(preview.size(), QSize(100, 75));
        QCOMPARE(nameOf(preview.pixel(50, 37)), 'B');
    }

    // Cameras pad a thumbnail of another aspect ratio with bars; such a thumbnail is passed over.
    void exifThumbnailOfOtherAspectIgnored() {
        const QByteArray thumb = fixtures::encodeJpeg(solid(160, 120, Red));
        QVERIFY(writeFile(path("wide.jpg"), fixtures::withExif(fixtures::encodeJpeg(solid(900, 600, Blue)), 1, thumb)));
        const QImage image = Picture::loadThumbnail(path("wide.jpg"), QSize(120, 90));
        QCOMPARE(image.size(), QSize(120, 80));
        QCOMPARE(nameOf(image.pixel(60, 40)), 'B');
    }

    void scaleDenominator_data() {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("needed");
        QTest::addColumn<int>("denominator");
        QTest::newRow("tile of 12 MP") << QSize(4000, 3000) << QSize(120, 90) << 8;
        QTest::newRow("exactly an eighth") << QSize(4000, 3000) << QSize(500, 375) << 8;
        QTest::newRow("just over an eighth") << QSize(4000, 3000) << QSize(501, 375) << 4;
        QTest::newRow("a quarter") << QSize(4000, 3000) << QSize(1000, 750) << 4;
        QTest::newRow("just over a quarter") << QSize(4000, 3000) << QSize(1000, 751) << 2;
        QTest::newRow("odd size rounds up") << QSize(1001, 667) << QSize(126, 84) << 8;
        QTest::newRow("full size") << QSize(800, 600) << QSize(800, 600) << 1;
        QTest::newRow("portrait") << QSize(3000, 4000) << QSize(90, 120) << 8;
    }

    // The decode is the smallest DCT scale that still covers what is needed.
    void scaleDenominator() {
        QFETCH(QSize, stored);
        QFETCH(QSize, needed);
        QFETCH(int, denominator);
        QCOMPARE(Picture::detail::jpegScaleDenominator(stored, needed), denominator);
    }

    void thumbnailSize_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("jpeg odd size") << "a.jpg" << QSize(1001, 667) << QSize(120, 90) << QSize(120, 79);
        QTest::newRow("jpeg portrait") << "a.jpg" << QSize(300, 1000) << QSize(120, 90) << QSize(27, 90);
        QTest::newRow("jpeg smaller than bound") << "a.jpg" << QSize(50, 40) << QSize(120, 90) << QSize(50, 40);
        QTest::newRow("png") << "a.png" << QSize(1001, 667) << QSize(120, 90) << QSize(120, 79);
        QTest::newRow("tiff") << "a.tif" << QSize(640, 480) << QSize(120, 90) << QSize(120, 90);
        QTest::newRow("bmp") << "a.bmp" << QSize(640, 480) << QSize(100, 100) << QSize(100, 75);
        QTest::newRow("gif") << "a.gif" << QSize(300, 200) << QSize(120, 90) << QSize(120, 80);
        QTest::newRow("wmp") << "a.wmp" << QSize(640, 480) << QSize(120, 90) << QSize(120, 90);
        QTest::newRow("ico") << "a.ico" << QSize(128, 128) << QSize(64, 32) << QSize(32, 32);
    }

    // Within the bound, aspect kept, never enlarged, and still the same picture.
    void thumbnailSize() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QSize, bound);
        QFETCH(QSize, expected);
        QString error;
        QVERIFY2(Picture::save(quadrants(size.width(), size.height()), path(name), &error), qPrintable(error));
        const QImage thumb = Picture::loadThumbnail(path(name), bound, &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), expected);
        QCOMPARE(quadrantNames(thumb), QStringLiteral("RBGY"));
    }

    void orientation_data() {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("corners");
        // Stored corners are R B / G Y; where each lands follows the EXIF definition of the
        // orientation (which side the stored first row and first column show on).
        const char *const expected[] = {"RBGY", "BRYG", "YGBR", "GYRB", "RGBY", "GRYB", "YBGR", "BYRG"};
        for (const char *mode : {"load", "dct", "exif thumbnail"})
            for (int o = 1; o <= 8; ++o)
                QTest::addRow("%s, orientation %d", mode, o)
                    << o << QString::fromLatin1(mode) << QString::fromLatin1(expected[o - 1]);
    }

    void orientation() {
        QFETCH(int, orientation);
        QFETCH(QString, mode);
        QFETCH(QString, corners);
        const bool viaThumb = mode == u"exif thumbnail";
        // With the thumbnail the main picture is grey, so only the thumbnail can give the corners.
        const QImage main = viaThumb ? solid(256, 128, Qt::gray) : quadrants(256, 128);
        const QByteArray thumb = viaThumb ? fixtures::encodeJpeg(quadrants(64, 32)) : QByteArray();
        QVERIFY(writeFile(path("o.jpg"), fixtures::withExif(fixtures::encodeJpeg(main), orientation, thumb)));

        const bool turned = orientation >= 5;
        QString error;
        QImage image;
        QSize expected;
        if (mode == u"load") {
            image = Picture::load(path("o.jpg"), &error);
            expected = turned ? QSize(128, 256) : QSize(256, 128);
        } else {
            image = Picture::loadThumbnail(path("o.jpg"), QSize(32, 32), &error);
            expected = turned ? QSize(16, 32) : QSize(32, 16);
        }
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), expected);
        QCOMPARE(quadrantNames(image), corners);
    }

    // EXIF is found behind segments that push it past the part of the file read first.
    void exifThumbnailAfterLargeSegments() {
        QByteArray jpeg = fixtures::encodeJpeg(solid(800, 600, Blue));
        QByteArray padded = jpeg.left(2);
        for (int i = 0; i < 3; ++i) {
            padded += QByteArray("\xFF\xE2\xFD\xE8", 4);  // APP2 of 65000 bytes
            padded += QByteArray(65000 - 2, char(i));
        }
        padded += fixtures::exifSegment(1, fixtures::encodeJpeg(solid(160, 120, Red)));
        padded += jpeg.mid(2);
        QVERIFY(writeFile(path("padded.jpg"), padded));
        QString error;
        const QImage thumb = Picture::loadThumbnail(path("padded.jpg"), QSize(120, 90), &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), QSize(120, 90));
        QCOMPARE(nameOf(thumb.pixel(60, 45)), 'R');
    }

    // Print-oriented JPEGs are CMYK with Adobe's inverted values; colours match Qt's decoder.
    void cmykJpeg() {
        const QImage rgb = quadrants(64, 48);
        QByteArray cmyk(64 * 48 * 4, '\0');
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb c = rgb.pixel(x, y);
                const int k = 255 - qMax(qRed(c), qMax(qGreen(c), qBlue(c)));
                auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
                char *p = cmyk.data() + (y * 64 + x) * 4;
                p[0] = char(255 - ink(qRed(c)));  // stored inverted, as Adobe writes it
                p[1] = char(255 - ink(qGreen(c)));
                p[2] = char(255 - ink(qBlue(c)));
                p[3] = char(255 - k);
            }
        const QString file = path("cmyk.jpg");
        FILE *out = std::fopen(QFile::encodeName(file).constData(), "wb");
        QVERIFY(out);
        jpeg_compress_struct cinfo;
        jpeg_error_mgr jerr;
        cinfo.err = jpeg_std_error(&jerr);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, out);
        cinfo.image_width = 64;
        cinfo.image_height = 48;
        cinfo.input_components = 4;
        cinfo.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 95, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = reinterpret_cast<JSAMPROW>(cmyk.data() + cinfo.next_scanline * 64 * 4);
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(out);

        QString error;
        const QImage ours = Picture::load(file, &error);
        QVERIFY2(!ours.isNull(), qPrintable(error));
        const QImage qts(file);
        QCOMPARE(ours.size(), qts.size());
        QCOMPARE(quadrantNames(ours), QStringLiteral("RBGY"));
        for (QPoint p : {QPoint(16, 12), QPoint(48, 12), QPoint(16, 36), QPoint(48, 36)})
            QVERIFY(distance(ours.pixel(p), QColor(qts.pixel(p))) <= 2);
    }

    // ICO holds at most 256 x 256; a larger picture is fitted rather than refused.
    void icoFitsLargePicture() {
        QString error;
        QVERIFY2(Picture::save(quadrants(600, 400), path("big.ico"), &error), qPrintable(error));
        const QImage icon = Picture::load(path("big.ico"), &error);
        QCOMPARE(icon.size(), QSize(256, 170));
        QCOMPARE(quadrantNames(icon), QStringLiteral("RBGY"));
    }

    // Large previews: one decode at a reduced scale, fitted to the maximum, never the thumbnail.
    void loadScaledFits() {
        QVERIFY(writeFile(path("big.jpg"), fixtures::encodeJpeg(quadrants(2000, 1500))));
        QString error;
        const QImage preview = Picture::loadScaled(path("big.jpg"), QSize(700, 700), &error);
        QVERIFY2(!preview.isNull(), qPrintable(error));
        QCOMPARE(preview.size(), QSize(700, 525));
        QCOMPARE(quadrantNames(preview), QStringLiteral("RBGY"));
        const QImage small = Picture::loadScaled(path("big.jpg"), QSize(4096, 4096), &error);
        QCOMPARE(small.size(), QSize(2000, 1500));
    }

    // An icon file holds several sizes; the largest is the one to show.
    void largestIconImage() {
        QByteArray smallIco, largeIco;
        {
            QBuffer b(&smallIco);
            b.open(QIODevice::WriteOnly);
            QVERIFY(solid(16, 16, Red).save(&b, "ICO"));
        }
        {
            QBuffer b(&largeIco);
            b.open(QIODevice::WriteOnly);
            QVERIFY(solid(48, 48, Blue).save(&b, "ICO"));
        }
        // Join the two single-image files: header, two directory entries, then both images.
        auto u32At = [](const QByteArray &d, int at) { return qFromLittleEndian<quint32>(d.constData() + at); };
        const QByteArray smallData = smallIco.mid(int(u32At(smallIco, 6 + 12)), int(u32At(smallIco, 6 + 8)));
        const QByteArray largeData = largeIco.mid(int(u32At(largeIco, 6 + 12)), int(u32At(largeIco, 6 + 8)));
        QByteArray ico("\0\0\1\0\2\0", 6);
        QByteArray entry = smallIco.mid(6, 12);
        ico += entry;
        ico += QByteArray(4, '\0');
        qToLittleEndian<quint32>(6 + 32, ico.data() + 6 + 12);
        entry = largeIco.mid(6, 12);
        ico += entry;
        ico += QByteArray(4, '\0');
        qToLittleEndian<quint32>(quint32(6 + 32 + smallData.size()), ico.data() + 6 + 16 + 12);
        ico += smallData;
        ico += largeData;
        QVERIFY(writeFile(path("two.ico"), ico));
        QCOMPARE(QImageReader(path("two.ico")).imageCount(), 2);

        QString error;
        const QImage image = Picture::load(path("two.ico"), &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.size(), QSize(48, 48));
        QCOMPARE(nameOf(image.pixel(24, 24)), 'B');
    }

    void unreadable_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray jpeg = fixtures::encodeJpeg(noisy(256, 256, 7));
        const QByteArray cameraJpeg = fixtures::withExif(jpeg, 6, fixtures::encodeJpeg(solid(16, 16, Red)));
        QByteArray png;
        {
            QBuffer b(&png);
            b.open(QIODevice::WriteOnly);
            noisy(128, 128, 3).save(&b, "PNG");
        }
        QString error;
        const QByteArray wmp = [&] {
            QTemporaryDir dir;
            Picture::save(noisy(128, 128, 5), dir.filePath("w.wmp"), &error);
            return readFile(dir.filePath("w.wmp"));
        }();
        QVERIFY(!wmp.isEmpty());
        const QByteArray text = "These are not the pixels you are looking for.\n";

        QTest::newRow("missing file") << "missing.jpg" << QByteArray();
        QTest::newRow("empty jpg") << "empty.jpg" << QByteArray("");
        QTest::newRow("empty without extension") << "empty" << QByteArray("");
        QTest::newRow("jpeg cut in its pixel data") << "cut.jpg" << jpeg.left(jpeg.size() * 6 / 10);
        QTest::newRow("jpeg cut in its header") << "cut2.jpg" << jpeg.left(300);
        QTest::newRow("camera jpeg cut in its EXIF block") << "cut3.jpg" << cameraJpeg.left(60);
        QTest::newRow("text named jpg") << "note.jpg" << text;
        QTest::newRow("text named png") << "note.png" << text;
        QTest::newRow("text named tif") << "note.tif" << text;
        QTest::newRow("text named wmp") << "note.wmp" << text;
        QTest::newRow("text named ico") << "note.ico" << text;
        QTest::newRow("text without extension") << "note" << text;
        QTest::newRow("png cut short") << "cut.png" << png.left(png.size() / 2);
        QTest::newRow("wmp cut short") << "cut.wmp" << wmp.left(wmp.size() / 2);
        QTest::newRow("wmp signature only") << "sig.wmp" << QByteArray("II\xBC\x01", 4) + QByteArray(60, '\0');
        QTest::newRow("folder") << "folder.jpg" << QByteArray("<dir>");
    }

    // Every damaged or missing file gives a null picture and a text naming the file.
    void unreadable() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString file = path(name);
        if (content == "<dir>")
            QVERIFY(QDir().mkpath(file));
        else if (!content.isNull())
            QVERIFY(writeFile(file, content));

        for (int call = 0; call < 3; ++call) {
            QString error;
            QImage image;
            if (call == 0)
                image = Picture::load(file, &error);
            else if (call == 1)
                image = Picture::loadThumbnail(file, QSize(120, 90), &error);
            else
                image = Picture::loadScaled(file, QSize(1000, 1000), &error);
            QVERIFY2(image.isNull(), qPrintable(QStringLiteral("call %1 gave a picture").arg(call)));
            QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
        }
    }

    void emptyBoundIsAnError() {
        QVERIFY(Picture::save(quadrants(64, 48), path("a.png")));
        QString error;
        QVERIFY(Picture::loadThumbnail(path("a.png"), QSize(0, 90), &error).isNull());
        QVERIFY(error.contains(path("a.png")));
    }

    void saveRejectsUnknownExtension_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("abc") << "x.abc";
        QTest::newRow("txt") << "x.txt";
        QTest::newRow("no extension") << "x";
        QTest::newRow("trailing dot") << "x.";
    }

    void saveRejectsUnknownExtension() {
        QFETCH(QString, name);
        QString error;
        QVERIFY(!Picture::save(quadrants(64, 48), path(name), &error));
        QVERIFY2(error.contains(path(name)), qPrintable(error));
        QVERIFY(!QFile::exists(path(name)));
        QVERIFY(QDir(m_dir->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    void saveToUnwritableFolder_data() {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::newRow("folder missing") << "no/such/folder/x.png" << false;
        QTest::newRow("folder is a file") << "afile.txt/x.jpg" << false;
        QTest::newRow("read-only folder") << "ro/x.wmp" << true;
    }

    void saveToUnwritableFolder() {
        QFETCH(QString, relative);
        QFETCH(bool, readOnlyFolder);
        QVERIFY(writeFile(path("afile.txt"), "text"));
        if (readOnlyFolder) {
            if (::geteuid() == 0)
                QSKIP("the superuser writes into read-only folders");
            QVERIFY(QDir().mkpath(path("ro")));
            QVERIFY(QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::ExeOwner));
        }
        QString error;
        QVERIFY(!Picture::save(quadrants(64, 48), path(relative), &error));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path(relative))), qPrintable(error));
        QVERIFY(!QFile::exists(path(relative)));
        if (readOnlyFolder) {
            QVERIFY(QDir(path("ro")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
            QFile::setPermissions(path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    // A save that fails leaves an existing file as it was and no stray files beside it.
    void failedSaveKeepsExistingFile() {
        QVERIFY(Picture::save(quadrants(64, 48), path("keep.png")));
        const QByteArray before = readFile(path("keep.png"));
        QString error;
        QVERIFY(!Picture::save(QImage(), path("keep.png"), &error));
        QVERIFY(error.contains(path("keep.png")));
        QCOMPARE(readFile(path("keep.png")), before);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"keep.png"});
    }

    // JPEG keeps no transparency: transparent parts come out white, not black.
    void jpegOfTransparentPictureIsWhite() {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QVERIFY(Picture::save(image, path("t.jpg")));
        const QImage loaded = Picture::load(path("t.jpg"));
        QVERIFY(distance(loaded.pixel(32, 32), Qt::white) <= 4);
    }

    void gifCompression_data() {
        QTest::addColumn<QImage>("image");
        QImage noise(300, 200, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(i, 255 - i, (i * 7) & 0xFF));
        noise.setColorTable(table);
        QRandomGenerator rng(11);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, rng.bounded(256u));
        QImage runs = noise.copy();
        for (int y = 0; y < runs.height(); ++y)
            for (int x = 0; x < runs.width(); ++x)
                runs.setPixel(x, y, (x / 37 + y / 5) % 3);
        QTest::newRow("noise: many dictionary resets") << noise;
        QTest::newRow("long runs") << runs;
        QTest::newRow("one pixel") << noise.copy(0, 0, 1, 1);
        QTest::newRow("photo reduced to a palette") << noisy(200, 150, 9);
    }

    // Qt reads GIF but does not write it; ours must decode to the very same pixels.
    void gifCompression() {
        QFETCH(QImage, image);
        QString error;
        QVERIFY2(Picture::save(image, path("g.gif"), &error), qPrintable(error));
        const QImage back(path("g.gif"), "GIF");
        QCOMPARE(back.size(), image.size());
        if (image.format() == QImage::Format_Indexed8) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    QCOMPARE(back.pixel(x, y), image.pixel(x, y));
        } else {
            QVERIFY(distance(back.pixel(100, 75), QColor(image.pixel(100, 75))) <= 64);
        }
    }

    // Thumbnails load from worker threads; every result matches the single-threaded one.
    void concurrentThumbnails() {
        const QByteArray thumb = fixtures::encodeJpeg(quadrants(160, 120));
        QVERIFY(writeFile(path("cam.jpg"), fixtures::withExif(fixtures::encodeJpeg(quadrants(640, 480)), 6, thumb)));
        QVERIFY(writeFile(path("plain.jpg"), fixtures::encodeJpeg(noisy(640, 480, 1))));
        QVERIFY(Picture::save(noisy(320, 240, 2), path("p.png")));
        QVERIFY(Picture::save(noisy(320, 240, 3), path("w.wmp")));
        QVERIFY(Picture::save(quadrants(320, 240), path("g.gif")));
        QStringList files = {path("cam.jpg"), path("plain.jpg"), path("p.png"), path("w.wmp"), path("g.gif")};
        QHash<QString, QImage> expected;
        for (const QString &f : files) {
            expected[f] = Picture::loadThumbnail(f, QSize(120, 90));
            QVERIFY(!expected[f].isNull());
        }
        QStringList work;
        for (int i = 0; i < 40; ++i)
            work += files;
        QThreadPool pool;
        pool.setMaxThreadCount(8);
        const QList<QImage> results = QtConcurrent::blockingMapped<QList<QImage>>(
            &pool, work, [](const QString &f) { return Picture::loadThumbnail(f, QSize(120, 90)); });
        for (int i = 0; i < work.size(); ++i)
            QVERIFY2(results[i] == expected[work[i]], qPrintable(work[i]));
    }

    void extensionsAndWmpDetection() {
        const QStringList extensions = Picture::readableExtensions();
        QCOMPARE(extensions.mid(0, 9), (QStringList{"bmp", "ico", "jpg", "jpeg", "png", "gif", "tif", "tiff", "wmp"}));
        for (const QString &e : extensions) {
            QCOMPARE(e, e.toLower());
            QVERIFY(!e.contains(u'.'));
        }
        QCOMPARE(extensions.count("jpg"), 1);

        QVERIFY(Picture::save(quadrants(32, 32), path("a.wmp")));
        QVERIFY(Picture::save(quadrants(32, 32), path("b.jpg")));
        QVERIFY(QFile::copy(path("a.wmp"), path("wmp-named.jpg")));
        QVERIFY(QFile::copy(path("b.jpg"), path("jpeg-named.wmp")));
        QVERIFY(Picture::isWmp(path("a.wmp")));
        QVERIFY(Picture::isWmp(path("wmp-named.jpg")));
        QVERIFY(!Picture::isWmp(path("b.jpg")));
        QVERIFY(!Picture::isWmp(path("jpeg-named.wmp")));
        QVERIFY(Picture::isWmp(path("not-there.WMP")));
        QVERIFY(!Picture::isWmp(path("not-there.jpg")));
    }
};

QTEST_MAIN(TestImages)
#include "tst_images.moc"
