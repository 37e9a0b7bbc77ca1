#include "platform/zip/Zip.h"
#include "platform/zip/ZipFormat_p.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <zlib.h>

namespace {
constexpr qint64 ChunkSize = 1 << 20;
constexpr qint64 SampleSize = 128 * 1024;
constexpr qint64 ZipLimit = 0xFFFFFFFFll;  // no zip64: sizes and offsets are 32-bit

// Deflate level for a file: stored blocks when a sample from its middle does not shrink
// (photos and music are compressed already; deflate effort on them buys nothing).
int chooseLevel(QFile &in, qint64 size) {
    if (size <= 64 * 1024)
        return Z_DEFAULT_COMPRESSION;
    const qint64 at = qMax<qint64>(0, size / 2 - SampleSize / 2);
    if (!in.seek(at))
        return Z_BEST_SPEED;
    const QByteArray sample = in.read(SampleSize);
    in.seek(0);
    if (sample.isEmpty())
        return Z_BEST_SPEED;
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Z_BEST_SPEED;
    QByteArray out(int(deflateBound(&z, uLong(sample.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(sample.constData()));
    z.avail_in = uInt(sample.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    const qint64 packed = qint64(z.total_out);
    deflateEnd(&z);
    if (packed * 100 > qint64(sample.size()) * 92)
        return Z_NO_COMPRESSION;
    return size <= 8 * 1024 * 1024 ? Z_DEFAULT_COMPRESSION : Z_BEST_SPEED;
}

quint16 levelFlags(int level) {
    if (level == Z_BEST_SPEED)
        return 0x0004;  // fast
    if (level == Z_NO_COMPRESSION)
        return 0x0006;  // super fast
    return 0;
}
}  // namespace

struct ZipWriter::Impl {
    struct Entry {
        QByteArray name;
        quint16 flags = 0;
        quint16 date = 0, time = 0;
        quint32 crc = 0;
        quint32 packed = 0, size = 0;
        quint32 offset = 0;
    };
    QString path;
    QSaveFile out;
    QList<Entry> entries;
    QByteArray inBuf, outBuf;
    bool failed = false;
    bool finished = false;

    [[noreturn]] void fail(const QString &text) {
        failed = true;
        out.cancelWriting();
        throw EZipError(text);
    }
    void write(const char *data, qint64 n) {
        if (out.write(data, n) != n)
            fail(QStringLiteral("Cannot write the archive %1: %2").arg(path, out.errorString()));
    }
    void write(const QByteArray &b) { write(b.constData(), b.size()); }
};

ZipWriter::ZipWriter(const QString &path) : m_impl(std::make_unique<Impl>()) {
    m_impl->path = path;
    m_impl->out.setFileName(path);
    if (!m_impl->out.open(QIODevice::WriteOnly))
        throw EZipError(QStringLiteral("Cannot create the archive %1: %2").arg(path, m_impl->out.errorString()));
    m_impl->inBuf.resize(ChunkSize);
    m_impl->outBuf.resize(ChunkSize + ChunkSize / 8 + 1024);
}

ZipWriter::~ZipWriter() {
    if (!m_impl->finished)
        m_impl->out.cancelWriting();
}

void ZipWriter::addFile(const QString &entryName, const QString &sourcePath) {
    using namespace zipfmt;
    if (m_impl->failed || m_impl->finished)
        throw EZipError(QStringLiteral("The archive %1 is closed").arg(m_impl->path));
    QFile in(sourcePath);
    if (!in.open(QIODevice::ReadOnly)) {
        m_impl->fail(QStringLiteral("Cannot read the file %1: %2").arg(sourcePath, in.errorString()));
    }
    const QFileInfo info(sourcePath);
    if (!info.isFile())
        m_impl->fail(QStringLiteral("Cannot read the file %1: not a regular file").arg(sourcePath));

    Impl::Entry e;
    e.name = entryName.toUtf8();
    if (e.name.isEmpty() || e.name.size() > 0xFFFF)
        m_impl->fail(QStringLiteral("Cannot add %1 to the archive %2: bad entry name").arg(entryName, m_impl->path));
    const qint64 offset = m_impl->out.pos();
    if (offset > ZipLimit || m_impl->entries.size() >= 0xFFFF)
        m_impl->fail(QStringLiteral("The archive %1 is too large").arg(m_impl->path));
    e.offset = quint32(offset);
    const int level = chooseLevel(in, in.size());
    e.flags = FlagUtf8 | levelFlags(level);
    dosDateTime(info.lastModified(), e.date, e.time);

    QByteArray header;
    put32(header, LocalSig);
    put16(header, 20);
    put16(header, e.flags);
    put16(header, MethodDeflate);
    put16(header, e.time);
    put16(header, e.date);
    put32(header, 0);  // crc and sizes are filled in when the data is written
    put32(header, 0);
    put32(header, 0);
    put16(header, quint16(e.name.size()));
    put16(header, 0);
    header.append(e.name);
    m_impl->write(header);

    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        m_impl->fail(QStringLiteral("Cannot start compressing %1").arg(sourcePath));
    uLong crc = crc32(0, nullptr, 0);
    qint64 total = 0, packed = 0;
    bool done = false;
    while (!done) {
        const qint64 n = in.read(m_impl->inBuf.data(), ChunkSize);
        if (n < 0) {
            deflateEnd(&z);
            m_impl->fail(QStringLiteral("Cannot read the file %1: %2").arg(sourcePath, in.errorString()));
        }
        const bool last = n < ChunkSize && in.atEnd();
        crc = crc32(crc, reinterpret_cast<const Bytef *>(m_impl->inBuf.constData()), uInt(n));
        total += n;
        z.next_in = reinterpret_cast<Bytef *>(m_impl->inBuf.data());
        z.avail_in = uInt(n);
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = reinterpret_cast<Bytef *>(m_impl->outBuf.data());
            z.avail_out = uInt(m_impl->outBuf.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&z);
                m_impl->fail(QStringLiteral("Cannot compress %1").arg(sourcePath));
            }
            const qint64 have = m_impl->outBuf.size() - z.avail_out;
            packed += have;
            if (have > 0) {
                try {
                    m_impl->write(m_impl->outBuf.constData(), have);
                } catch (...) {
                    deflateEnd(&z);
                    throw;
                }
            }
        } while (z.avail_out == 0);
        done = last && rc == Z_STREAM_END;
        if (total > ZipLimit || packed > ZipLimit) {
            deflateEnd(&z);
            m_impl->fail(QStringLiteral("The file %1 is too large for the archive %2").arg(sourcePath, m_impl->path));
        }
    }
    deflateEnd(&z);
    e.crc = quint32(crc);
    e.packed = quint32(packed);
    e.size = quint32(total);

    const qint64 end = m_impl->out.pos();
    QByteArray sizes;
    put32(sizes, e.crc);
    put32(sizes, e.packed);
    put32(sizes, e.size);
    if (!m_impl->out.seek(offset + 14))
        m_impl->fail(QStringLiteral("Cannot write the archive %1: %2").arg(m_impl->path, m_impl->out.errorString()));
    m_impl->write(sizes);
    if (!m_impl->out.seek(end))
        m_impl->fail(QStringLiteral("Cannot write the archive %1: %2").arg(m_impl->path, m_impl->out.errorString()));
    m_impl->entries.append(e);
}

void ZipWriter::finish() {
    using namespace zipfmt;
    if (m_impl->failed || m_impl->finished)
        throw EZipError(QStringLiteral("The archive %1 is closed").arg(m_impl->path));
    const qint64 start = m_impl->out.pos();
    QByteArray dir;
    for (const Impl::Entry &e : m_impl->entries) {
        put32(dir, CentralSig);
        put16(dir, quint16(HostUnix << 8 | 20));
        put16(dir, 20);
        put16(dir, e.flags);
        put16(dir, MethodDeflate);
        put16(dir, e.time);
        put16(dir, e.date);
        put32(dir, e.crc);
        put32(dir, e.packed);
        put32(dir, e.size);
        put16(dir, quint16(e.name.size()));
        put16(dir, 0);                       // extra
        put16(dir, 0);                       // comment
        put16(dir, 0);                       // disk
        put16(dir, 0);                       // internal attributes
        put32(dir, quint32(0100644) << 16);  // a plain file, rw-r--r--
        put32(dir, e.offset);
        dir.append(e.name);
    }
    if (start + dir.size() > ZipLimit)
        m_impl->fail(QStringLiteral("The archive %1 is too large").arg(m_impl->path));
    put32(dir, EndSig);
    put16(dir, 0);
    put16(dir, 0);
    put16(dir, quint16(m_impl->entries.size()));
    put16(dir, quint16(m_impl->entries.size()));
    put32(dir, quint32(dir.size() - 0));  // patched below: size of the records only
    put32(dir, quint32(start));
    put16(dir, 0);
    const quint32 recordsSize = quint32(dir.size() - EndSize);
    char *p = dir.data() + recordsSize + 12;
    p[0] = char(recordsSize & 0xff);
    p[1] = char(recordsSize >> 8 & 0xff);
    p[2] = char(recordsSize >> 16 & 0xff);
    p[3] = char(recordsSize >> 24 & 0xff);
    m_impl->write(dir);
    if (!m_impl->out.commit()) {
        m_impl->failed = true;
        throw EZipError(QStringLiteral("Cannot write the archive %1: %2").arg(m_impl->path, m_impl->out.errorString()));
    }
    m_impl->finished = true;
}
