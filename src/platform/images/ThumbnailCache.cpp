#include "platform/images/ThumbnailCache.h"

#include "platform/images/Picture.h"
#include "platform/images/PngChunks.h"
#include "platform/images/SafeFile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <QUrl>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace ThumbnailCache {
namespace {

// The picture's modification time in whole seconds, as Thumb::MTime holds it; -1 when the path
// is not a regular file.
qint64 mtimeOf(const QString &path, qint64 *size = nullptr) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    if (size)
        *size = qint64(st.st_size);
    return qint64(st.st_mtim.tv_sec);
}

QString absolute(const QString &path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Creates the folder with owner-only access when it is missing.
bool makeFolder(const QString &dir) {
    if (QFileInfo(dir).isDir())
        return true;
    const QString parent = QFileInfo(dir).absolutePath();
    if (parent != dir && !makeFolder(parent))
        return false;
    return ::mkdir(QFile::encodeName(dir).constData(), 0700) == 0 || QFileInfo(dir).isDir();
}

QSize fittedTo(const QSize &size, int side) {
    if (size.width() <= side && size.height() <= side)
        return size;
    const QSize s = size.scaled(side, side, Qt::KeepAspectRatio);
    return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

QSize coverOf(const QSize &picture, const QSize &size) {
    if (picture.width() <= size.width() && picture.height() <= size.height())
        return picture;
    QSize s = picture.scaled(size, Qt::KeepAspectRatioByExpanding);
    if (s.width() > picture.width() || s.height() > picture.height())
        s = picture;
    return QSize(qMax(1, s.width()), qMax(1, s.height()));
}

}  // namespace

QString folder() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return base + QStringLiteral("/thumbnails/large");
}

QString uriOf(const QString &path) {
    return QString::fromLatin1(QUrl::fromLocalFile(absolute(path)).toEncoded(QUrl::FullyEncoded));
}

QString cacheFileOf(const QString &path) {
    const QByteArray md5 = QCryptographicHash::hash(uriOf(path).toUtf8(), QCryptographicHash::Md5).toHex();
    return folder() + QLatin1Char('/') + QString::fromLatin1(md5) + QStringLiteral(".png");
}

QImage lookup(const QString &path) {
    const qint64 mtime = mtimeOf(path);
    if (mtime < 0)
        return QImage();
    // Every program of the user writes into the shared cache: its files are read as carefully
    // as pictures (a FIFO there must not block, a damaged file must not cost a gigabyte).
    const int fd = Picture::detail::openRegularFile(cacheFileOf(path), nullptr);
    if (fd < 0)
        return QImage();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QImage();
    }
    if (!Picture::detail::pngChunksFit(&file))
        return QImage();
    QImageReader reader(&file, "png");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > LargeSize || size.height() > LargeSize)
        return QImage();
    // QImageReader::text() cannot hold keys with "::" in them; the decoded picture's can.
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    if (image.text(QStringLiteral("Thumb::URI")) != uriOf(path) ||
        image.text(QStringLiteral("Thumb::MTime")) != QString::number(mtime))
        return QImage();
    return image;
}

bool store(const QString &path, const QImage &thumbnail) {
    qint64 fileSize = 0;
    const qint64 mtime = mtimeOf(path, &fileSize);
    if (mtime < 0 || thumbnail.isNull())
        return false;
    const QString dir = folder();
    // Pictures inside the cache itself are never thumbnailed.
    if (absolute(path).startsWith(absolute(QFileInfo(dir).absolutePath()) + QLatin1Char('/')))
        return false;
    if (!makeFolder(dir))
        return false;

    QImage image = thumbnail;
    const QSize size = fittedTo(image.size(), LargeSize);
    if (size != image.size())
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setText(QStringLiteral("Thumb::URI"), uriOf(path));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    image.setText(QStringLiteral("Thumb::Size"), QString::number(fileSize));
    image.setText(QStringLiteral("Software"), QStringLiteral("Vantrel"));

    // QTemporaryFile creates its file owner-only; the rename replaces an old thumbnail at once.
    QTemporaryFile temp(dir + QStringLiteral("/vantrel-XXXXXX.png"));
    if (!temp.open())
        return false;
    QImageWriter writer(&temp, "png");
    // Stored without deflate: a cached thumbnail is read at every start, and inflating it took
    // most of a second start's time; the file is about half as large again as a compressed one.
    writer.setQuality(100);
    if (!writer.write(image) || !temp.flush())
        return false;
    const QString target = cacheFileOf(path);
    if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return false;
    temp.setAutoRemove(false);
    return true;
}

QImage covering(const QString &path, const QSize &size, QString *error) {
    const QImage cached = lookup(path);
    if (!cached.isNull()) {
        // A thumbnail smaller than the large size is the whole picture.
        const bool whole = cached.width() < LargeSize && cached.height() < LargeSize;
        const QSize need = coverOf(whole ? cached.size() : cached.size() * 64, size);
        if (whole || (need.width() <= cached.width() && need.height() <= cached.height())) {
            const QSize target = coverOf(cached.size(), size);
            return target == cached.size() ? cached
                                           : cached.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    const bool fitsLarge = size.width() <= LargeSize && size.height() <= LargeSize;
    if (cached.isNull()) {
        // Decoded once at the large size for the cache; a tile no larger is cut from that.
        const QImage large = Picture::loadThumbnail(path, QSize(LargeSize, LargeSize), error);
        if (large.isNull())
            return QImage();
        store(path, large);
        const bool whole = large.width() < LargeSize && large.height() < LargeSize;
        const QSize target = coverOf(whole ? large.size() : large.size() * 64, size);
        if (whole || (fitsLarge && target.width() <= large.width() && target.height() <= large.height())) {
            const QSize t = coverOf(large.size(), size);
            return t == large.size() ? large : large.scaled(t, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    }
    return Picture::loadCovering(path, size, error);
}

}  // namespace ThumbnailCache
