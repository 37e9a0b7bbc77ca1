#include "platform/Settings.h"
#include "platform/zip/Zip.h"
#include "platform/zip/ZipFormat_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <zlib.h>

namespace {
constexpr qint64 ChunkSize = 1 << 20;

struct Entry {
    QString name;     // as given in the archive
    QString relPath;  // where it goes below the target folder
    bool isDir = false;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 packed = 0;
    quint32 size = 0;
    quint32 offset = 0;
    QString tempPath;
};

QString decodeName(const QByteArray &raw, quint16 flags) {
    if (flags & zipfmt::FlagUtf8)
        return QString::fromUtf8(raw);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(raw);
    return utf8.hasError() ? QString::fromLatin1(raw) : s;
}

// Why the entry's name could put it outside the target folder; empty when it cannot.
QString unsafeName(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("has no name");
    if (name.contains(QChar(0)))
        return QStringLiteral("holds a NUL character");
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("holds a backslash, which other systems read as a folder");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("is an absolute path");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return QStringLiteral("starts with a drive letter");
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return QStringLiteral("climbs out of the folder with \"..\"");
    }
    return {};
}

// Why the entry's file type is refused (from the Unix mode of Unix-made entries); empty when
// it is a plain file or a folder.
QString unsafeType(quint16 madeBy, quint32 external, bool isDir) {
    if ((madeBy >> 8) != zipfmt::HostUnix)
        return {};
    const quint32 mode = external >> 16;
    const quint32 type = mode & 0170000;
    if (type == 0 || type == 0100000)
        return {};
    if (type == 0040000 && isDir)
        return {};
    if (type == 0120000)
        return QStringLiteral("is a symbolic link");
    if (type == 0020000 || type == 0060000)
        return QStringLiteral("is a device");
    if (type == 0040000)
        return QStringLiteral("is a folder with a file's name");
    return QStringLiteral("is a special file");
}

QString cleanRelative(const QString &name) {
    QStringList parts;
    for (const QString &p : name.split(QLatin1Char('/'))) {
        if (!p.isEmpty() && p != QLatin1String("."))
            parts << p;
    }
    return parts.join(QLatin1Char('/'));
}

class Unpacker {
public:
    Unpacker(const QString &zipPath, const QString &targetDir, const UnpackOptions &o)
        : m_zipPath(zipPath), m_target(targetDir), m_max(o.maxBytes), m_keepFree(o.keepFree), m_progress(o.progress),
          m_zip(zipPath) {}
    ~Unpacker() { removeTemps(); }

    QStringList run() {
        if (!QFileInfo(m_target).isDir())
            throw EZipError(QStringLiteral("Cannot unpack %1: the folder %2 does not exist").arg(m_zipPath, m_target));
        m_targetCanon = QFileInfo(m_target).canonicalFilePath();
        if (!m_zip.open(QIODevice::ReadOnly))
            throw EZipError(QStringLiteral("Cannot read the package %1: %2").arg(m_zipPath, m_zip.errorString()));
        readDirectory();
        checkEntries();
        checkTotal();
        for (Entry &e : m_entries) {
            if (!e.isDir)
                inflateEntry(e);
        }
        return commit();
    }

private:
    [[noreturn]] void damaged(const QString &why) const {
        throw EZipError(QStringLiteral("The package %1 is damaged: %2").arg(m_zipPath, why));
    }
    [[noreturn]] void refuse(const Entry &e, const QString &why) const {
        throw EZipError(QStringLiteral("The package %1 is refused: its entry \"%2\" %3.").arg(m_zipPath, e.name, why));
    }

    QByteArray readAt(qint64 pos, qint64 n) {
        if (pos < 0 || n < 0 || pos + n > m_zip.size() || !m_zip.seek(pos))
            damaged(QStringLiteral("a record lies outside the file"));
        QByteArray b = m_zip.read(n);
        if (b.size() != n)
            damaged(QStringLiteral("cannot read %1 bytes at %2").arg(n).arg(pos));
        return b;
    }

    void readDirectory() {
        using namespace zipfmt;
        const qint64 size = m_zip.size();
        if (size < EndSize)
            damaged(QStringLiteral("too short to be a zip archive"));
        const qint64 tailStart = qMax<qint64>(0, size - (EndSize + 0xFFFF));
        const QByteArray tail = readAt(tailStart, size - tailStart);
        qint64 endAt = -1;
        for (qint64 i = tail.size() - EndSize; i >= 0; --i) {
            if (get32(tail.constData() + i) == EndSig &&
                i + EndSize + get16(tail.constData() + i + 20) == tail.size()) {
                endAt = i;
                break;
            }
        }
        if (endAt < 0)
            damaged(QStringLiteral("no end-of-directory record"));
        const char *end = tail.constData() + endAt;
        const quint16 disk = get16(end + 4), dirDisk = get16(end + 6);
        const quint16 count = get16(end + 10);
        const quint32 dirSize = get32(end + 12), dirOffset = get32(end + 16);
        if (disk != 0 || dirDisk != 0 || get16(end + 8) != count)
            damaged(QStringLiteral("archives split over several files are not supported"));
        if (count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF)
            damaged(QStringLiteral("zip64 archives are not supported"));
        m_dirOffset = dirOffset;
        if (qint64(dirOffset) + dirSize > tailStart + endAt)
            damaged(QStringLiteral("the directory lies outside the file"));
        const QByteArray dir = readAt(dirOffset, dirSize);
        qint64 p = 0;
        for (int i = 0; i < count; ++i) {
            if (p + CentralSize > dir.size() || get32(dir.constData() + p) != CentralSig)
                damaged(QStringLiteral("directory record %1 is broken").arg(i + 1));
            const char *r = dir.constData() + p;
            Entry e;
            const quint16 madeBy = get16(r + 4);
            e.flags = get16(r + 8);
            e.method = get16(r + 10);
            e.crc = get32(r + 16);
            e.packed = get32(r + 20);
            e.size = get32(r + 24);
            const quint16 nameLen = get16(r + 28), extraLen = get16(r + 30), commentLen = get16(r + 32);
            const quint32 external = get32(r + 38);
            e.offset = get32(r + 42);
            if (p + CentralSize + nameLen + extraLen + commentLen > dir.size())
                damaged(QStringLiteral("directory record %1 is broken").arg(i + 1));
            const QByteArray rawName(r + CentralSize, nameLen);
            e.name = decodeName(rawName, e.flags);
            e.isDir = e.name.endsWith(QLatin1Char('/'));
            if (rawName.contains('\0'))
                e.name = QString::fromLatin1(rawName.toPercentEncoding("/"));
            if (e.packed == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.offset == 0xFFFFFFFF)
                damaged(QStringLiteral("zip64 archives are not supported"));
            QString why = rawName.contains('\0') ? QStringLiteral("holds a NUL character") : unsafeName(e.name);
            if (why.isEmpty())
                why = unsafeType(madeBy, external, e.isDir);
            if (!why.isEmpty())
                refuse(e, why);
            e.relPath = cleanRelative(e.name);
            if (e.relPath.isEmpty())
                refuse(e, QStringLiteral("names the target folder itself"));
            m_entries.append(e);
            p += CentralSize + nameLen + extraLen + commentLen;
        }
    }

    // Everything that can be decided before a byte is written.
    void checkEntries() {
        qint64 declared = 0;
        for (const Entry &e : m_entries) {
            if (e.flags & zipfmt::FlagEncrypted)
                refuse(e, QStringLiteral("is encrypted"));
            if (e.method != zipfmt::MethodStored && e.method != zipfmt::MethodDeflate)
                refuse(e, QStringLiteral("uses compression method %1, which is not supported").arg(e.method));
            declared += e.size;
            if (declared > m_max)
                refuse(e, QStringLiteral("would take the unpacked size beyond the limit of %1 bytes").arg(m_max));
            // A folder on the way that already exists must not lead out of the target (a link).
            const QStringList parts = e.relPath.split(QLatin1Char('/'));
            QString sub = m_target;
            for (int i = 0; i < parts.size() - (e.isDir ? 0 : 1); ++i) {
                sub += QLatin1Char('/') + parts[i];
                const QFileInfo fi(sub);
                if (!fi.exists() && !fi.isSymLink())
                    break;
                if (fi.isSymLink() || !fi.isDir() || !insideTarget(fi.canonicalFilePath()))
                    refuse(e, QStringLiteral("would be written through \"%1\", which is not a folder of the target")
                                  .arg(parts.mid(0, i + 1).join(QLatin1Char('/'))));
            }
            if (!e.isDir) {
                const QFileInfo dest(m_target + QLatin1Char('/') + e.relPath);
                if (dest.isDir() && !dest.isSymLink())
                    refuse(e, QStringLiteral("would replace the folder \"%1\"").arg(e.relPath));
            }
        }
    }

    // The archive as a whole: room on the disk and a believable expansion.
    void checkTotal() {
        for (const Entry &e : m_entries)
            m_declared += e.size;
        QStorageInfo disk(m_target);
        disk.refresh();
        const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
        if (free >= 0 && m_declared + m_keepFree > free)
            throw EZipError(
                QStringLiteral("The package %1 is refused: it would unpack to %2 bytes, and its disk has only %3 "
                               "bytes free (%4 of them must stay free).")
                    .arg(m_zipPath)
                    .arg(m_declared)
                    .arg(free)
                    .arg(m_keepFree));
        const qint64 packed = m_zip.size();
        if (m_declared > ExpansionFloor && m_declared > MaxExpansion * packed)
            throw EZipError(
                QStringLiteral("The package %1 is refused: its %2 bytes would unpack to %3 bytes, more than %4 "
                               "times its size, which photos and music never do.")
                    .arg(m_zipPath)
                    .arg(packed)
                    .arg(m_declared)
                    .arg(MaxExpansion));
    }

    // A write into the target failed. A full disk says so, with what the package needs; other
    // failures name the entry and the package, never the temporary file.
    [[noreturn]] void writeFailed(const Entry &e, const QFileDevice &out, int why) const {
        QStorageInfo disk(m_target);
        disk.refresh();
        const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
        const bool full = why == ENOSPC || why == EDQUOT || out.error() == QFileDevice::ResourceError ||
                          (free >= 0 && free < m_declared - m_done);
        if (full) {
            const QLocale here;
            throw EZipError(QStringLiteral("The disk is full: the package %1 needs %2 (%3 bytes) to unpack, and "
                                           "only %4 are free. Make room on the disk and have it sent again.")
                                .arg(m_zipPath, here.formattedDataSize(m_declared), QString::number(m_declared),
                                     here.formattedDataSize(qMax<qint64>(0, free))));
        }
        const QString reason = why != 0 ? QString::fromLocal8Bit(strerror(why)) : out.errorString();
        throw EZipError(
            QStringLiteral("Cannot unpack the entry \"%1\" of the package %2: %3").arg(e.name, m_zipPath, reason));
    }

    bool insideTarget(const QString &canon) const {
        return canon == m_targetCanon || canon.startsWith(m_targetCanon + QLatin1Char('/'));
    }

    void inflateEntry(Entry &e) {
        using namespace zipfmt;
        const QByteArray local = readAt(e.offset, LocalSize);
        if (get32(local.constData()) != LocalSig)
            damaged(QStringLiteral("the entry \"%1\" has no local header").arg(e.name));
        const qint64 dataAt =
            qint64(e.offset) + LocalSize + get16(local.constData() + 26) + get16(local.constData() + 28);
        if (dataAt + e.packed > m_dirOffset)
            damaged(QStringLiteral("the entry \"%1\" runs into the directory").arg(e.name));

        e.tempPath = QStringLiteral("%1/.unpack-%2.part")
                         .arg(m_target)
                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        QFile out(e.tempPath);
        // Unbuffered: a write that fails says so at once, with the system's reason.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            writeFailed(e, out, errno);
        if (!m_zip.seek(dataAt))
            damaged(QStringLiteral("cannot read the entry \"%1\"").arg(e.name));

        QByteArray in(ChunkSize, Qt::Uninitialized), buf(ChunkSize, Qt::Uninitialized);
        uLong crc = crc32(0, nullptr, 0);
        qint64 written = 0;
        qint64 left = e.packed;
        auto sink = [&](const char *data, qint64 n) {
            written += n;
            // The declared sizes were checked against the limit; the real bytes must keep to them.
            if (written > e.size)
                refuse(e, QStringLiteral("unpacks to more than its declared %1 bytes").arg(e.size));
            crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(n));
            if (out.write(data, n) != n)
                writeFailed(e, out, errno);
            m_done += n;
            if (m_progress && n > 0)
                m_progress(m_done, m_declared);
        };
        if (e.method == MethodStored) {
            while (left > 0) {
                const qint64 n = m_zip.read(in.data(), qMin(left, ChunkSize));
                if (n <= 0)
                    damaged(QStringLiteral("the entry \"%1\" is cut short").arg(e.name));
                left -= n;
                sink(in.constData(), n);
            }
        } else {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
                throw EZipError(QStringLiteral("Cannot start unpacking %1").arg(m_zipPath));
            struct End {
                z_stream *z;
                ~End() { inflateEnd(z); }
            } end{&z};
            int rc = Z_OK;
            while (rc != Z_STREAM_END) {
                if (z.avail_in == 0) {
                    if (left == 0)
                        damaged(QStringLiteral("the entry \"%1\" is cut short").arg(e.name));
                    const qint64 n = m_zip.read(in.data(), qMin(left, ChunkSize));
                    if (n <= 0)
                        damaged(QStringLiteral("the entry \"%1\" is cut short").arg(e.name));
                    left -= n;
                    z.next_in = reinterpret_cast<Bytef *>(in.data());
                    z.avail_in = uInt(n);
                }
                z.next_out = reinterpret_cast<Bytef *>(buf.data());
                z.avail_out = uInt(buf.size());
                rc = inflate(&z, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0))
                    damaged(QStringLiteral("the entry \"%1\" does not inflate").arg(e.name));
                sink(buf.constData(), buf.size() - z.avail_out);
            }
        }
        if (written != e.size)
            damaged(QStringLiteral("the entry \"%1\" unpacks to %2 bytes, not the declared %3")
                        .arg(e.name)
                        .arg(written)
                        .arg(e.size));
        if (quint32(crc) != e.crc)
            damaged(QStringLiteral("the entry \"%1\" fails its checksum").arg(e.name));
        if (!out.flush())
            writeFailed(e, out, errno);
        out.close();
    }

    QStringList commit() {
        QStringList names;
        for (Entry &e : m_entries) {
            const QString dest = m_target + QLatin1Char('/') + e.relPath;
            const QString folder = e.isDir ? dest : QFileInfo(dest).path();
            if (!QDir().mkpath(folder))
                throw EZipError(
                    QStringLiteral("Cannot unpack the entry \"%1\" of the package %2: its folder cannot be created")
                        .arg(e.name, m_zipPath));
            if (!e.isDir) {
                // rename() replaces an existing file, or a link of that name, in one step.
                if (std::rename(QFile::encodeName(e.tempPath).constData(), QFile::encodeName(dest).constData()) != 0)
                    throw EZipError(QStringLiteral("Cannot unpack the entry \"%1\" of the package %2: %3")
                                        .arg(e.name, m_zipPath, QString::fromLocal8Bit(strerror(errno))));
                e.tempPath.clear();
            }
            names << e.relPath;
        }
        return names;
    }

    void removeTemps() {
        for (const Entry &e : m_entries) {
            if (!e.tempPath.isEmpty())
                QFile::remove(e.tempPath);
        }
    }

    QString m_zipPath, m_target, m_targetCanon;
    qint64 m_max, m_keepFree;
    std::function<void(qint64, qint64)> m_progress;
    qint64 m_declared = 0, m_done = 0;
    QFile m_zip;
    QList<Entry> m_entries;
    qint64 m_dirOffset = 0;
};
}  // namespace

qint64 unpackLimit() {
    bool ok = false;
    const qint64 v = appSetting(QString::fromLatin1(UnpackLimitKey), DefaultUnpackLimit).toLongLong(&ok);
    return ok && v >= 0 ? v : DefaultUnpackLimit;
}

qint64 keepFreeBytes() {
    bool ok = false;
    const qint64 v = appSetting(QString::fromLatin1(KeepFreeKey), DefaultKeepFree).toLongLong(&ok);
    return ok && v >= 0 ? v : DefaultKeepFree;
}

QStringList SafeUnzip(const QString &zipPath, const QString &targetDir, const UnpackOptions &options) {
    UnpackOptions o = options;
    if (o.maxBytes < 0)
        o.maxBytes = unpackLimit();
    if (o.keepFree < 0)
        o.keepFree = keepFreeBytes();
    Unpacker u(zipPath, targetDir, o);
    return u.run();
}

QStringList SafeUnzip(const QString &zipPath, const QString &targetDir, qint64 maxBytes) {
    UnpackOptions o;
    o.maxBytes = maxBytes;
    return SafeUnzip(zipPath, targetDir, o);
}
