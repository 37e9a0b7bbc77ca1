#pragma once
// Byte layout of the zip records both sides use (little-endian, no zip64).
#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

namespace zipfmt {
constexpr quint32 LocalSig = 0x04034b50;
constexpr quint32 CentralSig = 0x02014b50;
constexpr quint32 EndSig = 0x06054b50;
constexpr int LocalSize = 30;
constexpr int CentralSize = 46;
constexpr int EndSize = 22;
constexpr quint16 MethodStored = 0;
constexpr quint16 MethodDeflate = 8;
constexpr quint16 FlagEncrypted = 0x0001;
constexpr quint16 FlagUtf8 = 0x0800;
constexpr quint16 HostUnix = 3;

inline void put16(QByteArray &b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
inline void put32(QByteArray &b, quint32 v) {
    put16(b, quint16(v & 0xffff));
    put16(b, quint16(v >> 16));
}
inline quint16 get16(const char *p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }
inline quint32 get32(const char *p) { return quint32(get16(p)) | quint32(get16(p + 2)) << 16; }

// MS-DOS date and time of a moment (two-second steps, years 1980..2107).
inline void dosDateTime(const QDateTime &when, quint16 &date, quint16 &time) {
    QDateTime t = when.isValid() ? when : QDateTime::currentDateTime();
    const QDate d = t.date();
    const int year = qBound(1980, d.year(), 2107);
    date = quint16((year - 1980) << 9 | d.month() << 5 | d.day());
    const QTime tm = t.time();
    time = quint16(tm.hour() << 11 | tm.minute() << 5 | tm.second() / 2);
}
}  // namespace zipfmt
