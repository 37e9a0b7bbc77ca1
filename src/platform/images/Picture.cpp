#include "platform/images/Picture.h"

#include "platform/images/Exif.h"
#include "platform/images/GifWriter.h"
#include "platform/images/JpegDecoder.h"
#include "platform/images/JxrCodec.h"
#include "platform/images/PictureLimits.h"
#include "platform/images/PngChunks.h"
#include "platform/images/SafeFile.h"
#include "platform/images/WmpHelper.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QtEndian>
#include <QtPlugin>
#include <cmath>
#include <cstring>
#include <new>
#include <unistd.h>

// Makes QImageReader, QImage and QPixmap read WMP in every program that uses this library.
Q_IMPORT_PLUGIN(JxrImagePlugin)

namespace Picture {
namespace {

using namespace detail;

// Enough for the EXIF block (at most 64 KiB) and the segments cameras put before it; also what
// the format is told by.
constexpr qint64 HeadBytes = 128 * 1024;

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

bool readFailed(const QString &path, const QString &reason, QString *error) {
    if (error)
        *error = QStringLiteral("Cannot read the picture \"%1\": %2.").arg(shown(path), reason);
    return false;
}

bool saveFailed(const QString &path, const QString &reason, QString *error) {
    if (error)
        *error = QStringLiteral("Cannot save the picture \"%1\": %2.").arg(shown(path), reason);
    return false;
}

const unsigned char *bytesOf(const QByteArray &data) {
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Every reader allocates through QImage; Qt's own limit (128 MB) would refuse ordinary 48 MP
// photos, so it follows the one pixel budget (16-bit pictures take 8 bytes a pixel).
void applyAllocationLimit() {
    static const bool once = [] {
        QImageReader::setAllocationLimit(int(MaxPixels * 8 / (1024 * 1024)));
        return true;
    }();
    Q_UNUSED(once);
}

QString tooLarge(const QSize &size) {
    return QStringLiteral("the picture is too large (%1 x %2 pixels; at most %3 megapixels are read)")
        .arg(size.width())
        .arg(size.height())
        .arg(MaxPixels / 1000000);
}

bool withinBudget(const QSize &size) { return qint64(size.width()) * qint64(size.height()) <= MaxPixels; }

// A picture file: opened only when it is a regular file, its head read for the format and the
// metadata, the rest streamed by the decoders.
class PictureFile {
public:
    bool open(const QString &path, QString *error) {
        m_path = path;
        QString reason;
        const int fd = openRegularFile(path, &reason);
        if (fd < 0)
            return readFailed(path, reason, error);
        if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return readFailed(path, m_file.errorString(), error);
        }
        if (m_file.size() == 0)
            return readFailed(path, QStringLiteral("the file is empty"), error);
        m_head = m_file.read(HeadBytes);
        if (m_file.error() != QFileDevice::NoError)
            return readFailed(path, m_file.errorString(), error);
        if (m_head.isEmpty())
            return readFailed(path, QStringLiteral("the file is empty"), error);
        return true;
    }

    const QByteArray &head() const { return m_head; }
    const QString &path() const { return m_path; }
    QFile &device() { return m_file; }
    bool rewind() { return m_file.seek(0); }

    // The format by content, else by the file name's extension (a Qt format name).
    QByteArray format() const {
        QByteArray byContent = sniff(bytesOf(m_head), size_t(m_head.size()));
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

    static QByteArray sniff(const unsigned char *d, size_t n) {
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
    QByteArray m_head;
};

// How a result relates to the requested size.
enum class Fit {
    Inside,  // at most the size
    Cover    // at least the size in both directions, unless the picture is smaller
};

struct Request {
    QSize bound;  // invalid: full size
    Fit fit = Fit::Inside;
    bool exifThumbnail = false;
    JpegSpeed speed = JpegSpeed::Quality;
    const Cancellation *cancel = nullptr;
};

bool cancelledReading(const QString &path, const Request &request, QString *error) {
    if (!request.cancel || !request.cancel->isCancelled())
        return false;
    return !readFailed(path, QStringLiteral("the load was cancelled"), error);
}

// The size a picture of this size takes for the request: aspect kept, never enlarged.
QSize targetFor(const QSize &size, const Request &request) {
    if (!request.bound.isValid())
        return size;
    if (size.width() <= request.bound.width() && size.height() <= request.bound.height())
        return size;
    QSize s =
        size.scaled(request.bound, request.fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    if (s.width() > size.width() || s.height() > size.height())
        s = size;
    return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

QImage scaledTo(const QImage &image, const QSize &target) {
    if (image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage toUpright(const QImage &image, int orientation) {
    return orientation == 1 ? image : applyOrientation(image, orientation);
}

// An icon file's directory: a 6-byte header, then 16 bytes for each picture it holds.
constexpr qint64 IconHeaderBytes = 6;
constexpr qint64 IconEntryBytes = 16;
// No real icon file holds more sizes than this; a header that claims thousands must not make the
// reader try each one.
constexpr int MostIcons = 256;

// An ICO file holds several sizes of one icon; the largest shows best. The count in the header
// is believed only as far as the file has room for that many directory entries.
QImage readLargestIcon(QImageReader &reader, qint64 fileSize) {
    QImage best;
    const qint64 room = qMax<qint64>(1, (fileSize - IconHeaderBytes) / IconEntryBytes);
    const int count = int(qBound(qint64(1), qMin(qint64(reader.imageCount()), room), qint64(MostIcons)));
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = image;
    }
    return best;
}

// An uncompressed BMP holds every row of its pixels; Qt's reader pads a file that ends early
// and calls it a picture, so a few bytes claiming millions of rows cost seconds and hundreds of
// megabytes to show nothing. Writers that leave the last row short are still read.
bool bmpEndsEarly(const QByteArray &head, qint64 fileSize) {
    const auto *d = bytesOf(head);
    const qsizetype n = head.size();
    auto u16 = [d](int at) { return quint32(qFromLittleEndian<quint16>(d + at)); };
    auto u32 = [d](int at) { return qFromLittleEndian<quint32>(d + at); };
    if (n < 26 || d[0] != 'B' || d[1] != 'M')
        return false;
    const quint32 offset = u32(10), infoSize = u32(14);
    qint64 width = 0, height = 0, bits = 0;
    if (infoSize == 12) {
        width = u16(18);
        height = u16(20);
        bits = u16(24);
    } else if (infoSize >= 40 && n >= 34) {
        const quint32 compression = u32(30);
        if (compression != 0 && compression != 3)  // only plain and bit-field pixels have a fixed size
            return false;
        width = qint32(u32(18));
        height = qint32(u32(22));
        bits = u16(28);
    } else {
        return false;
    }
    if (width <= 0 || height == 0 || bits == 0 || bits > 64)
        return false;
    height = qAbs(height);  // negative: rows stored top down
    if (width * height > MaxPixels)
        return false;  // refused for its size in any case
    const qint64 rowBytes = (width * bits + 31) / 32 * 4;
    return qint64(offset) + rowBytes * (height - 1) > fileSize;
}

// The EXIF orientation (1..8) that a reader's transformation stands for.
int orientationOf(QImageIOHandler::Transformations t) {
    switch (int(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

// Source pixels each piece of a reduction covers at most: small enough that its working copies
// cost a few megabytes whatever the picture's size.
constexpr qint64 PieceSide = 512;

// How a picture of size is reduced to target piece by piece: target pixels per piece across
// and down.
QSize piecesFor(const QSize &size, const QSize &target) {
    return QSize(int(qMax<qint64>(1, qint64(target.width()) * PieceSide / size.width())),
                 int(qMax<qint64>(1, qint64(target.height()) * PieceSide / size.height())));
}

// What one piece's working copies cost: the piece cut out in the picture's own format, and its
// 8-byte-a-pixel copy that the smooth scaler works on.
qint64 pieceCost(const QSize &size, const QSize &target, int bytesPerPixel) {
    const QSize step = piecesFor(size, target);
    const qint64 w = qint64(step.width()) * size.width() / target.width() + 2;
    const qint64 h = qint64(step.height()) * size.height() / target.height() + 2;
    return w * h * (bytesPerPixel + 8) + qint64(step.width()) * step.height() * 16;
}

// Reduces image to target (smaller) one piece at a time. Scaling the whole picture at once
// converts it first: a second full-size copy, twice the size for a 16-bit picture.
QImage reducedInPieces(const QImage &image, const QSize &target) {
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    QImage out(target, format);
    if (out.isNull())
        throw std::bad_alloc();
    const QSize step = piecesFor(image.size(), target);
    const qint64 w = image.width(), h = image.height();
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int ty = 0; ty < target.height(); ty += step.height()) {
        const int ty1 = qMin(target.height(), ty + step.height());
        const int y0 = int(qint64(ty) * h / target.height());
        const int y1 = qMax(y0 + 1, int(qint64(ty1) * h / target.height()));
        for (int tx = 0; tx < target.width(); tx += step.width()) {
            const int tx1 = qMin(target.width(), tx + step.width());
            const int x0 = int(qint64(tx) * w / target.width());
            const int x1 = qMax(x0 + 1, int(qint64(tx1) * w / target.width()));
            const QImage piece = image.copy(x0, y0, x1 - x0, y1 - y0)
                                     .scaled(tx1 - tx, ty1 - ty, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                     .convertToFormat(format);
            if (piece.isNull())
                throw std::bad_alloc();
            painter.drawImage(tx, ty, piece);
        }
    }
    painter.end();
    out.setColorSpace(image.colorSpace());
    return out;
}

// Any format through Qt's readers, streamed from the file.
QImage readWithQt(PictureFile &file, const QByteArray &format, const Request &request, QString *error) {
    applyAllocationLimit();
    if (!file.rewind()) {
        readFailed(file.path(), file.device().errorString(), error);
        return QImage();
    }
    if (format == "bmp" && bmpEndsEarly(file.head(), file.device().size())) {
        readFailed(file.path(), QStringLiteral("the file ends before its picture data does (it is damaged)"), error);
        return QImage();
    }
    if (format == "png" && !pngChunksFit(&file.device())) {
        readFailed(file.path(),
                   QStringLiteral("a part of the file claims more bytes than the file holds (it is damaged)"), error);
        return QImage();
    }
    QImageReader reader(&file.device(), format);
    // Turned here, after any reduction: turning first would copy the whole picture.
    reader.setAutoTransform(false);
    const bool icon = format == "ico" || format == "cur";
    const bool vector = format == "svg" || format == "svgz";
    QImage image;
    const QSize stored = reader.size();
    if (stored.isValid() && !withinBudget(stored)) {
        readFailed(file.path(), tooLarge(stored), error);
        return QImage();
    }
    const int orientation = icon ? 1 : orientationOf(reader.transformation());
    const bool turned = orientationTransposes(orientation);
    // Every copy a decode makes is reserved: the picture in the reader's format (8 bytes a pixel
    // when the reader does not say), the pieces of a reduction and its result, or the turned
    // copy of a full-size picture.
    const int formatBits = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    const int bytesPerPixel = formatBits > 0 ? qMax(1, (formatBits + 7) / 8) : 8;
    qint64 cost = 0;
    QSize storedTarget;  // the reduced size, in the file's own orientation
    if (stored.isValid()) {
        const qint64 pixels = qint64(stored.width()) * stored.height();
        cost = pixels * bytesPerPixel;
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize target = request.bound.isValid() && !icon ? targetFor(upright, request) : upright;
        if (target != upright) {
            storedTarget = turned ? target.transposed() : target;
            const qint64 result = qint64(target.width()) * target.height() * 4 * 2;
            cost = vector ? result : cost + result + pieceCost(stored, storedTarget, bytesPerPixel);
        } else if (orientation != 1) {
            cost += pixels * qMax(4, bytesPerPixel);
        }
    }
    const Budget::Reservation room(cost, false, request.cancel);
    if (!room.granted()) {
        readFailed(file.path(), QStringLiteral("the load was cancelled"), error);
        return QImage();
    }
    if (icon) {
        image = readLargestIcon(reader, file.device().size());
    } else {
        // Only a vector picture is drawn at the size asked; other readers decode it whole and
        // then scale it in one piece.
        if (vector && storedTarget.isValid())
            reader.setScaledSize(storedTarget);
        image = reader.read();
    }
    if (image.isNull()) {
        QString reason = reader.errorString();
        if (reader.error() == QImageReader::UnsupportedFormatError || format.isEmpty())
            reason = QStringLiteral("the file is not a picture in a known format");
        readFailed(file.path(), reason, error);
        return QImage();
    }
    if (request.bound.isValid() && !icon) {
        const QSize target = storedTarget.isValid() ? storedTarget
                             : turned               ? targetFor(image.size().transposed(), request).transposed()
                                                    : targetFor(image.size(), request);
        if (image.size() != target && image.width() >= target.width() && image.height() >= target.height())
            image = reducedInPieces(image, target);
        else
            image = scaledTo(image, target);
    }
    image = toUpright(image, orientation);
    if (request.bound.isValid())
        image = scaledTo(image, targetFor(image.size(), request));
    return image;
}

// A JPEG's embedded EXIF thumbnail, when it is large enough for target and shows the same
// picture (cameras pad a thumbnail of another aspect ratio with black bars).
QImage exifThumbnail(const QByteArray &data, const JpegHeader &header, const QSize &target,
                     const Cancellation *cancel) {
    if (header.thumbLength == 0 || !header.size.isValid() ||
        header.thumbOffset + header.thumbLength > size_t(data.size()))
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
                                    JpegSpeed::Fast, nullptr, cancel);
    if (image.isNull())
        return QImage();
    return scaledTo(toUpright(image, header.orientation), target);
}

// The segments that matter before the first scan (the first EXIF block and the frame header),
// found by seeking from marker to marker, for files whose large segments (colour profiles,
// previews) push them beyond the head. Returned as a compact JPEG header of just those
// segments, which scanJpegHeader reads like any other.
QByteArray headerSegments(QFile &file) {
    QByteArray out("\xFF\xD8", 2);
    bool exifSeen = false;
    qint64 pos = 2;
    for (int guard = 0; guard < 4096 && file.seek(pos); ++guard) {
        const QByteArray marker = file.read(4);
        if (marker.size() < 4 || uchar(marker[0]) != 0xFF)
            break;
        const uchar code = uchar(marker[1]);
        if (code == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (code == 0xD8 || code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA)
            break;
        const int length = uchar(marker[2]) << 8 | uchar(marker[3]);
        if (length < 2)
            break;
        const bool sof = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (sof || (code == 0xE1 && !exifSeen)) {
            const QByteArray payload = file.read(length - 2);
            if (payload.size() != length - 2)
                break;
            if (code == 0xE1)
                exifSeen = payload.startsWith(QByteArray("Exif\0\0", 6));
            if (sof || exifSeen)
                out += marker + payload;
            if (sof)
                break;  // the frame header comes after every segment that matters here
        }
        pos += 2 + length;
    }
    out += QByteArray("\xFF\xDA\x00\x02", 4);
    return out;
}

QImage readJpeg(PictureFile &file, const Request &request, QString *error) {
    // The head holds the frame size and the EXIF block of nearly every file; when they lie
    // further on, the markers are walked by seeking. libjpeg's own header read below checks
    // the size again in any case.
    QByteArray head = file.head();
    JpegHeader header = scanJpegHeader(bytesOf(head), size_t(head.size()));
    const bool headIsAll = file.device().size() <= head.size();
    if (!headIsAll && (!header.size.isValid() || (request.exifThumbnail && header.thumbLength == 0))) {
        head = headerSegments(file.device());
        header = scanJpegHeader(bytesOf(head), size_t(head.size()));
    }
    if (header.size.isValid() && !withinBudget(header.size)) {
        readFailed(file.path(), tooLarge(header.size), error);
        return QImage();
    }
    QSize target;
    int denominator = 1;
    if (request.bound.isValid() && header.size.isValid()) {
        const bool turned = orientationTransposes(header.orientation);
        const QSize upright = turned ? header.size.transposed() : header.size;
        target = targetFor(upright, request);
        if (request.exifThumbnail) {
            const QImage thumb = exifThumbnail(head, header, target, request.cancel);
            if (!thumb.isNull())
                return thumb;
        }
        denominator = jpegScaleDenominator(header.size, turned ? target.transposed() : target);
    }
    if (!file.rewind()) {
        readFailed(file.path(), file.device().errorString(), error);
        return QImage();
    }
    QString reason;
    QImage image = decodeJpeg(&file.device(), denominator, request.speed, &reason, request.cancel);
    if (image.isNull()) {
        readFailed(file.path(), reason.isEmpty() ? QStringLiteral("the JPEG data is damaged") : reason, error);
        return QImage();
    }
    // Turning makes a copy of the decoded picture: it is reserved too.
    Budget::Reservation turn;
    if (header.orientation != 1) {
        turn = Budget::Reservation(image.sizeInBytes(), false, request.cancel);
        if (!turn.granted()) {
            readFailed(file.path(), QStringLiteral("the load was cancelled"), error);
            return QImage();
        }
    }
    image = toUpright(image, header.orientation);
    if (request.bound.isValid())
        image = scaledTo(image, target.isValid() ? target : targetFor(image.size(), request));
    return image;
}

QImage readWmp(PictureFile &file, const Request &request, QString *error) {
    const QSize declared = jxrContainerSize(bytesOf(file.head()), size_t(file.head().size()));
    if (declared.isValid() && !withinBudget(declared)) {
        readFailed(file.path(), tooLarge(declared), error);
        return QImage();
    }
    const QSize target = declared.isValid() ? targetFor(declared, request) : QSize();
    QString reason;
    QImage image = decodeWmpInHelper(file.device().handle(), QByteArray(),
                                     request.bound.isValid() ? (target.isValid() ? target : request.bound) : QSize(),
                                     &reason, declared, request.cancel);
    if (image.isNull()) {
        readFailed(file.path(), reason, error);
        return QImage();
    }
    return request.bound.isValid() ? scaledTo(image, targetFor(image.size(), request)) : image;
}

QImage readPicture(const QString &path, Request request, QString *error) {
    if (!request.cancel)
        request.cancel = CancellationScope::current();
    if (request.bound.isValid() && request.bound.isEmpty()) {
        readFailed(path,
                   QStringLiteral("the requested size %1 x %2 is empty")
                       .arg(request.bound.width())
                       .arg(request.bound.height()),
                   error);
        return QImage();
    }
    if (cancelledReading(path, request, error))
        return QImage();
    PictureFile file;
    if (!file.open(path, error))
        return QImage();
    const QByteArray format = file.format();
    try {
        if (format == "jpeg")
            return readJpeg(file, request, error);
        if (format == "wmp")
            return readWmp(file, request, error);
        return readWithQt(file, format, request, error);
    } catch (const std::bad_alloc &) {
        readFailed(path, QStringLiteral("there is not enough memory to decode it"), error);
        return QImage();
    }
}

Request within(const QSize &bound, Fit fit, bool exif, const Cancellation *cancel) {
    Request r;
    r.cancel = cancel;
    r.bound = bound.isValid() ? bound : QSize(0, 0);
    r.fit = fit;
    r.exifThumbnail = exif;
    r.speed = exif ? JpegSpeed::Fast : JpegSpeed::Quality;
    return r;
}

enum class Writer { None, Qt, Gif, Jxr };

Writer writerFor(const QString &suffix, QByteArray *qtFormat) {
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
QImage flattened(const QImage &image) {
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

}  // namespace

QImage load(const QString &path, QString *error, const Cancellation *cancel) {
    Request r;
    r.cancel = cancel;
    return readPicture(path, r, error);
}

QImage loadThumbnail(const QString &path, const QSize &bound, QString *error, const Cancellation *cancel) {
    return readPicture(path, within(bound, Fit::Inside, true, cancel), error);
}

QImage loadCovering(const QString &path, const QSize &size, QString *error, const Cancellation *cancel) {
    return readPicture(path, within(size, Fit::Cover, true, cancel), error);
}

QImage loadScaled(const QString &path, const QSize &maxSize, QString *error, const Cancellation *cancel) {
    return readPicture(path, within(maxSize, Fit::Inside, false, cancel), error);
}

bool save(const QImage &image, const QString &path, QString *error, int quality) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    QByteArray qtFormat;
    const Writer writer = writerFor(suffix, &qtFormat);
    if (writer == Writer::None) {
        return saveFailed(path,
                          suffix.isEmpty()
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
            imageWriter.setCompression(1);  // LZW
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

QStringList readableExtensions() {
    QStringList list = {QStringLiteral("bmp"), QStringLiteral("ico"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                        QStringLiteral("png"), QStringLiteral("gif"), QStringLiteral("tif"), QStringLiteral("tiff"),
                        QStringLiteral("wmp"), QStringLiteral("jxr"), QStringLiteral("hdp"), QStringLiteral("wdp")};
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats) {
        const QString name = QString::fromLatin1(format).toLower();
        if (!list.contains(name))
            list.append(name);
    }
    return list;
}

bool isWmp(const QString &path) {
    const int fd = openRegularFile(path, nullptr);
    if (fd >= 0) {
        unsigned char head[4];
        const ssize_t n = ::read(fd, head, sizeof head);
        ::close(fd);
        if (n > 0)
            return looksLikeJxr(head, size_t(n));
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"wmp" || suffix == u"jxr" || suffix == u"hdp" || suffix == u"wdp";
}

}  // namespace Picture
