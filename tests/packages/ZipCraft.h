#pragma once
// Builds zip archives byte by byte, including the malformed and hostile ones no honest tool
// writes: names that climb out, links, devices, lying sizes, entries sharing one payload.
#include <QByteArray>
#include <QList>
#include <zlib.h>

namespace zipcraft {
struct Entry {
    QByteArray name;
    QByteArray content;          // the bytes the entry stands for
    quint16 method = 8;          // 0 stored, 8 deflate
    quint32 unixMode = 0100644;  // high half of the external attributes
    qint64 declaredSize = -1;    // uncompressed size claimed; -1: the real one
    qint64 declaredCrc = -1;     // -1: the real one
    QByteArray payload{};        // compressed bytes to store instead of compressing content
    int sharePayloadOf = -1;     // index of an earlier entry whose local record this one reuses
};

inline void put16(QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
inline void put32(QByteArray &b, quint32 v) {
    put16(b, quint16(v));
    put16(b, quint16(v >> 16));
}

inline QByteArray rawDeflate(const QByteArray &in, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(in.size()))), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

// A raw deflate stream of `blocks` times 16 MiB of zero bytes: one self-contained flushed
// block repeated, so gigabytes cost a few megabytes.
inline QByteArray zeroBomb(int blocks) {
    const QByteArray zeros(16 << 20, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    QByteArray block(1 << 20, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef *>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - int(z.avail_out));
    QByteArray tail(64, Qt::Uninitialized);
    z.next_out = reinterpret_cast<Bytef *>(tail.data());
    z.avail_out = uInt(tail.size());
    deflate(&z, Z_FINISH);
    tail.resize(tail.size() - int(z.avail_out));
    deflateEnd(&z);
    QByteArray out;
    out.reserve(block.size() * blocks + tail.size());
    for (int i = 0; i < blocks; ++i)
        out += block;
    return out + tail;
}

inline QByteArray build(const QList<Entry> &entries) {
    QByteArray zip, dir;
    QList<quint32> offsets;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry &e = entries[i];
        const QByteArray data = !e.payload.isEmpty() ? e.payload : e.method == 8 ? rawDeflate(e.content) : e.content;
        const quint32 crc =
            e.declaredCrc >= 0
                ? quint32(e.declaredCrc)
                : quint32(crc32(0, reinterpret_cast<const Bytef *>(e.content.constData()), uInt(e.content.size())));
        const quint32 size = quint32(e.declaredSize >= 0 ? e.declaredSize : e.content.size());
        quint32 offset = quint32(zip.size());
        if (e.sharePayloadOf >= 0) {
            offset = offsets[e.sharePayloadOf];
        } else {
            put32(zip, 0x04034b50);
            put16(zip, 20);
            put16(zip, 0x0800);
            put16(zip, e.method);
            put16(zip, 0);
            put16(zip, 0x21);
            put32(zip, crc);
            put32(zip, quint32(data.size()));
            put32(zip, size);
            put16(zip, quint16(e.name.size()));
            put16(zip, 0);
            zip += e.name;
            zip += data;
        }
        offsets << offset;
        put32(dir, 0x02014b50);
        put16(dir, quint16(3 << 8 | 20));
        put16(dir, 20);
        put16(dir, 0x0800);
        put16(dir, e.method);
        put16(dir, 0);
        put16(dir, 0x21);
        put32(dir, crc);
        put32(dir, quint32(e.sharePayloadOf >= 0 ? (!entries[e.sharePayloadOf].payload.isEmpty()
                                                        ? entries[e.sharePayloadOf].payload.size()
                                                        : rawDeflate(entries[e.sharePayloadOf].content).size())
                                                 : data.size()));
        put32(dir, size);
        put16(dir, quint16(e.name.size()));
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, e.unixMode << 16);
        put32(dir, offset);
        dir += e.name;
    }
    const quint32 dirAt = quint32(zip.size());
    zip += dir;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint16(entries.size()));
    put16(zip, quint16(entries.size()));
    put32(zip, quint32(dir.size()));
    put32(zip, dirAt);
    put16(zip, 0);
    return zip;
}
}  // namespace zipcraft
