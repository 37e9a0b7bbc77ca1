#include "platform/images/Picture.h"

#include "platform/images/Exif.h"
#include "platform/images/GifWriter.h"
#include "platform/images/JpegDecoder.h"
#include "platform/images/JxrCodec.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QtPlugin>
#include <cmath>
#include <cstring>

// Makes QImageReader, QImage and QPixmap read WMP in every program that uses this library.
Q_IMPORT_PLUGIN(JxrImagePlugin)

namespace Picture {
namespace {

using namespace detail;

// Enough for the EXIF block (at most 64 KiB) and the segments cameras put before it.
constexpr qint64 HeadBytes = 128 * 1024;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool readFailed(const QString &path, const QString &reason, QString *error)
{
    if (error)
        *error = QStringLiteral("Cannot read the picture \"%1\": %2.").arg(shown(path), reason);
    return false;
}

bool saveFailed(const QString &path, const QString &reason, QString *error)
{
    if (error)
        *error = QStringLiteral("Cannot save the picture \"%1\": %2.").arg(shown(path), reason);
    return false;
}

const unsigned char *bytesOf(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// A picture file read in two steps: the head first (often all a thumbnail needs), then the rest.
class PictureFile
{
public:
    bool open(const QString &path, QString *error)
    {
        m_path = path;
        const QFileInfo info(path);
        if (path.isEmpty())
            return readFailed(path, QStringLiteral("no file name was given"), error);
        if (!info.exists())
            return readFailed(path, QStringLiteral("the file does not exist"), error);
        if (info.isDir())
            return readFailed(path, QStringLiteral("it is a folder, not a file"), error);
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly))
            return readFailed(path, m_file.errorString(), error);
        if (m_file.size() == 0)
            return readFailed(path, QStringLiteral("the file is empty"), error);
        return true;
    }

    // Reads up to limit bytes in all (everything when limit < 0).
    bool readUpTo(qint64 limit, QString *error)
    {
        if (m_complete || (limit >= 0 && m_data.size() >= limit))
            return true;
        const QByteArray more = limit < 0 ? m_file.readAll() : m_file.read(limit - m_data.size());
        if (m_file.error() != QFileDevice::NoError)
            return readFailed(m_path, m_file.errorString(), error);
        m_data += more;
        m_complete = limit < 0 || m_file.atEnd();
        if (m_data.isEmpty())
            return readFailed(m_path, QStringLiteral("the file is empty"), error);
        return true;
    }
    bool readAll(QString *error) { return readUpTo(-1, error); }

    const QByteArray &data() const { return m_data; }
    const QString &path() const { return m_path; }

    // The format by content, else by the file name's extension (a Qt format name).
    QByteArray format() const
    {
        QByteArray byContent = sniff(bytesOf(m_data), size_t(m_data.size()));
        if (!byContent.isEmpty())
            return byContent;
        const QString suffix = QFileInfo(m_path).suffix().toLower();
        if (suffix == u"jpg" || suffix == u"jpeg" || suffix == u"jpe" || suffix == u"jfif")
            return "jpeg";
        if (suffix == u"tif" || suffix == u"tiff")
            return "tiff";
        if (suffix == u"wmp" || suffix == u"jxr" || suffix == u"hdp" || suffix == u"wdp")
            return "wmp";
        return suffix.toLatin1();
    }

    static QByteArray sniff(const unsigned char *d, size_t n)
    {
        if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF)
            return "jpeg";
        if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0)
            return "png";
        if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
            return "gif";
        if (looksLikeJxr(d, n))
            return "wmp";
        if (n >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0))
            return "tiff";
        if (n >= 14 && d[0] == 'B' && d[1] == 'M')
            return "bmp";
        if (n >= 6 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || d[2] == 2) && d[3] == 0 && (d[4] | d[5]))
            return d[2] == 1 ? "ico" : "cur";
        if (n >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0)
            return "webp";
        if (n >= 8 && std::memcmp(d, "icns", 4) == 0)
            return "icns";
        return QByteArray();
    }

private:
    QString m_path;
    QFile m_file;
    QByteArray m_data;
    bool m_complete = false;
};

// The size a picture of this size takes within bound: aspect kept, never enlarged.
QSize fitted(const QSize &size, const QSize &bound)
{
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    QSize s = size.scaled(bound, Qt::KeepAspectRatio);
    return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

QImage scaledTo(const QImage &image, const QSize &target)
{
    if (image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage toUpright(const QImage &image, int orientation)
{
    return orientation == 1 ? image : applyOrientation(image, orientation);
}

// An ICO file holds several sizes of one icon; the largest shows best.
QImage readLargestIcon(QImageReader &reader)
{
    QImage best;
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = image;
    }
    return best;
}

// Any format through Qt's readers; bound (when valid) limits the size of the result.
QImage readWithQt(const PictureFile &file, const QByteArray &format, const QSize &bound, QString *error)
{
    QByteArray data = file.data();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(true);
    QImage image;
    if (format == "ico" || format == "cur") {
        image = readLargestIcon(reader);
    } else {
        const QSize stored = reader.size();
        if (bound.isValid() && stored.isValid()) {
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            const QSize upright = turned ? stored.transposed() : stored;
            const QSize target = fitted(upright, bound);
            if (target != upright)
                reader.setScaledSize(turned ? target.transposed() : target);
        }
        image = reader.read();
    }
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (reader.error() == QImageReader::UnsupportedFormatError || format.isEmpty())
            reason = QStringLiteral("the file is not a picture in a known format");
        readFailed(file.path(), reason, error);
        return QImage();
    }
    if (bound.isValid())
        image = scaledTo(image, fitted(image.size(), bound));
    return image;
}

// A JPEG's embedded EXIF thumbnail, when it is large enough for target and shows the same
// picture (cameras pad a thumbnail of another aspect ratio with black bars).
QImage exifThumbnail(const QByteArray &data, const JpegHeader &header, const QSize &target)
{
    if (header.thumbLength == 0 || !header.size.isValid()
        || header.thumbOffset + header.thumbLength > size_t(data.size()))
        return QImage();
    const unsigned char *thumb = bytesOf(data) + header.thumbOffset;
    const JpegHeader thumbHeader = scanJpegHeader(thumb, header.thumbLength);
    if (!thumbHeader.isJpeg || !thumbHeader.size.isValid())
        return QImage();
    const QSize stored = thumbHeader.size;
    const double aspect = double(header.size.width()) / header.size.height();
    const double thumbAspect = double(stored.width()) / stored.height();
    if (std::abs(thumbAspect / aspect - 1.0) > 0.02)
        return QImage();
    const bool turned = orientationTransposes(header.orientation);
    const QSize upright = turned ? stored.transposed() : stored;
    if (upright.width() < target.width() || upright.height() < target.height())
        return QImage();
    const QSize neededStored = turned ? target.transposed() : target;
    const QImage image = decodeJpeg(thumb, header.thumbLength, jpegScaleDenominator(stored, neededStored),
                                    JpegSpeed::Fast, nullptr);
    if (image.isNull())
        return QImage();
    return scaledTo(toUpright(image, header.orientation), target);
}

QImage readJpeg(PictureFile &file, const QSize &bound, bool useExifThumbnail, JpegSpeed speed, QString *error)
{
    JpegHeader header = scanJpegHeader(bytesOf(file.data()), size_t(file.data().size()));
    if (!header.size.isValid()) {
        // Large segments (colour profiles, previews) put the frame header beyond the head.
        if (!file.readAll(error))
            return QImage();
        header = scanJpegHeader(bytesOf(file.data()), size_t(file.data().size()));
    }
    if (bound.isValid() && useExifThumbnail && header.size.isValid()) {
        const QSize upright = orientationTransposes(header.orientation) ? header.size.transposed() : header.size;
        const QImage thumb = exifThumbnail(file.data(), header, fitted(upright, bound));
        if (!thumb.isNull())
            return thumb;
    }
    if (!file.readAll(error))
        return QImage();

    int denominator = 1;
    QSize target;
    if (bound.isValid() && header.size.isValid()) {
        const QSize upright = orientationTransposes(header.orientation) ? header.size.transposed() : header.size;
        target = fitted(upright, bound);
        const QSize neededStored = orientationTransposes(header.orientation) ? target.transposed() : target;
        denominator = jpegScaleDenominator(header.size, neededStored);
    }
    QString reason;
    QImage image = decodeJpeg(bytesOf(file.data()), size_t(file.data().size()), denominator, speed, &reason);
    if (image.isNull()) {
        readFailed(file.path(), reason.isEmpty() ? QStringLiteral("the JPEG data is damaged") : reason, error);
        return QImage();
    }
    image = toUpright(image, header.orientation);
    if (bound.isValid())
        image = scaledTo(image, target.isValid() ? target : fitted(image.size(), bound));
    return image;
}

QImage readPicture(const QString &path, const QSize &bound, bool useExifThumbnail, JpegSpeed speed, QString *error)
{
    PictureFile file;
    if (!file.open(path, error))
        return QImage();
    if (!file.readUpTo(bound.isValid() && useExifThumbnail ? HeadBytes : -1, error))
        return QImage();
    const QByteArray format = file.format();
    if (format == "jpeg")
        return readJpeg(file, bound, useExifThumbnail, speed, error);
    if (!file.readAll(error))
        return QImage();
    if (format == "wmp") {
        QString reason;
        QImage image = decodeJxr(bytesOf(file.data()), size_t(file.data().size()), &reason);
        if (image.isNull()) {
            readFailed(path, reason, error);
            return QImage();
        }
        return bound.isValid() ? scaledTo(image, fitted(image.size(), bound)) : image;
    }
    return readWithQt(file, format, bound, error);
}

QImage loadWithin(const QString &path, const QSize &bound, bool useExifThumbnail, QString *error)
{
    if (bound.isEmpty()) {
        readFailed(path, QStringLiteral("the requested size %1 x %2 is empty").arg(bound.width()).arg(bound.height()),
                   error);
        return QImage();
    }
    return readPicture(path, bound, useExifThumbnail, useExifThumbnail ? JpegSpeed::Fast : JpegSpeed::Quality,
                       error);
}

enum class Writer { None, Qt, Gif, Jxr };

Writer writerFor(const QString &suffix, QByteArray *qtFormat)
{
    if (suffix == u"jpg" || suffix == u"jpeg") {
        *qtFormat = "jpeg";
        return Writer::Qt;
    }
    if (suffix == u"tif" || suffix == u"tiff") {
        *qtFormat = "tiff";
        return Writer::Qt;
    }
    if (suffix == u"wmp" || suffix == u"jxr" || suffix == u"hdp" || suffix == u"wdp")
        return Writer::Jxr;
    if (suffix.isEmpty())
        return Writer::None;
    const QByteArray name = suffix.toLatin1();
    if (QImageWriter::supportedImageFormats().contains(name)) {
        *qtFormat = name;
        return Writer::Qt;
    }
    if (suffix == u"gif")
        return Writer::Gif;
    return Writer::None;
}

// JPEG has no transparency; transparent parts show white rather than whatever colour they hide.
QImage flattened(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return image;
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDotsPerMeterX(image.dotsPerMeterX());
    flat.setDotsPerMeterY(image.dotsPerMeterY());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

} // namespace

QImage load(const QString &path, QString *error)
{
    return readPicture(path, QSize(), false, JpegSpeed::Quality, error);
}

QImage loadThumbnail(const QString &path, const QSize &bound, QString *error)
{
    return loadWithin(path, bound, true, error);
}

QImage loadScaled(const QString &path, const QSize &maxSize, QString *error)
{
    return loadWithin(path, maxSize, false, error);
}

bool save(const QImage &image, const QString &path, QString *error, int quality)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray qtFormat;
    const Writer writer = writerFor(suffix, &qtFormat);
    if (writer == Writer::None) {
        return saveFailed(path, suffix.isEmpty()
                                    ? QStringLiteral("the file name has no extension that names a picture format")
                                    : QStringLiteral("\".%1\" names no picture format that can be written").arg(suffix),
                          error);
    }
    if (image.isNull())
        return saveFailed(path, QStringLiteral("the picture is empty"), error);

    // Encode in memory first: a failed encode never touches the file system.
    QByteArray encoded;
    if (writer == Writer::Jxr) {
        QString reason;
        encoded = encodeJxr(image, quality, &reason);
        if (encoded.isEmpty())
            return saveFailed(path, reason, error);
    } else if (writer == Writer::Gif) {
        encoded = encodeGif(image);
        if (encoded.isEmpty())
            return saveFailed(path, QStringLiteral("the GIF could not be encoded"), error);
    } else {
        QImage toWrite = image;
        if (qtFormat == "jpeg")
            toWrite = flattened(image);
        else if (qtFormat == "ico" && (image.width() > 256 || image.height() > 256))
            toWrite = image.scaled(QSize(256, 256), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter imageWriter(&buffer, qtFormat);
        if (qtFormat == "jpeg" || qtFormat == "webp")
            imageWriter.setQuality(qBound(0, quality, 100));
        if (qtFormat == "tiff")
            imageWriter.setCompression(1); // LZW
        if (!imageWriter.write(toWrite))
            return saveFailed(path, imageWriter.errorString(), error);
    }

    // QSaveFile writes a temporary file beside the target and renames it only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return saveFailed(path, file.errorString(), error);
    if (file.write(encoded) != encoded.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return saveFailed(path, reason, error);
    }
    if (!file.commit())
        return saveFailed(path, file.errorString(), error);
    return true;
}

QStringList readableExtensions()
{
    QStringList list = {QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("jpg"),
                        QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
                        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("wmp"),
                        QStringLiteral("jxr"), QStringLiteral("hdp"), QStringLiteral("wdp")};
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats) {
        const QString name = QString::fromLatin1(format).toLower();
        if (!list.contains(name))
            list.append(name);
    }
    return list;
}

bool isWmp(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head = file.read(4);
        if (!head.isEmpty())
            return looksLikeJxr(bytesOf(head), size_t(head.size()));
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"wmp" || suffix == u"jxr" || suffix == u"hdp" || suffix == u"wdp";
}

} // namespace Picture
