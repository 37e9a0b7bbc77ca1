#include "platform/tethering/PeerProtocol.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QtEndian>

namespace PeerProtocol {
namespace {

const QString ProtoName = QStringLiteral("vantrel-peers");

std::optional<QJsonObject> objectOf(const QByteArray &bytes) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QByteArray compact(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A short text field: present, a string, not longer than the limit.
std::optional<QString> text(const QJsonObject &o, const char *key, bool mayBeEmpty = false) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    QString s = v.toString();
    if (s.size() > MaxIdentityText || (!mayBeEmpty && s.isEmpty()))
        return std::nullopt;
    return s;
}

// A whole number within [lo, hi]; JSON numbers are doubles, so fractions are refused.
std::optional<qint64> whole(const QJsonObject &o, const char *key, qint64 lo, qint64 hi) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!(d >= double(lo) && d <= double(hi)) || d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

std::optional<QByteArray> base64(const QJsonObject &o, const char *key, int bytes) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    const auto r = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != bytes)
        return std::nullopt;
    return r.decoded;
}

}  // namespace

QByteArray encodeDatagram(const Datagram &d) {
    QJsonObject o;
    o[QStringLiteral("proto")] = ProtoName;
    o[QStringLiteral("v")] = Version;
    o[QStringLiteral("k")] = d.kind == DatagramKind::Announce ? QStringLiteral("announce") : QStringLiteral("answer");
    o[QStringLiteral("m")] = d.manager;
    o[QStringLiteral("t")] = d.text;
    o[QStringLiteral("h")] = d.name.left(MaxIdentityText);
    o[QStringLiteral("p")] = int(d.port);
    o[QStringLiteral("r")] = double(d.round);
    return compact(o);
}

std::optional<Datagram> parseDatagram(const QByteArray &bytes) {
    if (bytes.isEmpty() || bytes.size() > MaxDatagram)
        return std::nullopt;
    const auto o = objectOf(bytes);
    if (!o || o->value(QStringLiteral("proto")).toString() != ProtoName)
        return std::nullopt;
    const auto v = whole(*o, "v", 1, 255);
    const auto kind = text(*o, "k");
    const auto manager = text(*o, "m");
    const auto managerText = text(*o, "t", true);
    const auto name = text(*o, "h", true);
    const auto port = whole(*o, "p", 1, 65535);
    const auto round = whole(*o, "r", 0, 0xffffffffLL);
    if (!v || *v != Version || !kind || !manager || !managerText || !name || !port || !round)
        return std::nullopt;
    Datagram d;
    if (*kind == QLatin1String("announce"))
        d.kind = DatagramKind::Announce;
    else if (*kind == QLatin1String("answer"))
        d.kind = DatagramKind::Answer;
    else
        return std::nullopt;
    d.manager = *manager;
    d.text = *managerText;
    d.name = *name;
    d.port = quint16(*port);
    d.round = quint32(*round);
    return d;
}

QByteArray encodeFrameHeader(FrameType type, quint32 length) {
    QByteArray h(FrameHeaderBytes, Qt::Uninitialized);
    h[0] = char(type);
    qToBigEndian<quint32>(length, h.data() + 1);
    return h;
}

QByteArray encodeFrame(FrameType type, const QByteArray &payload) {
    return encodeFrameHeader(type, quint32(payload.size())) + payload;
}

void FrameReader::feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }

void FrameReader::feed(const char *data, qsizetype size) {
    if (m_failed || size <= 0)
        return;
    // Drop what was consumed before growing, so the buffer stays about one frame long.
    if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos >= 256 * 1024)) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

std::optional<Frame> FrameReader::next() {
    if (m_failed || m_buffer.size() - m_pos < FrameHeaderBytes)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(m_buffer.constData() + m_pos);
    const quint8 type = p[0];
    const quint32 length = qFromBigEndian<quint32>(p + 1);
    if (type < quint8(FrameType::Hello) || type > quint8(FrameType::Bye)) {
        m_failed = true;
        return std::nullopt;
    }
    const quint32 limit = FrameType(type) == FrameType::Data ? MaxDataPayload : MaxControlPayload;
    if (length > limit) {
        m_failed = true;
        return std::nullopt;
    }
    if (m_buffer.size() - m_pos - FrameHeaderBytes < qsizetype(length))
        return std::nullopt;
    Frame f;
    f.type = FrameType(type);
    f.payload = m_buffer.mid(m_pos + FrameHeaderBytes, length);
    m_pos += FrameHeaderBytes + length;
    if (m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    return f;
}

QByteArray encodeHello(const Hello &h) {
    QJsonObject o;
    o[QStringLiteral("v")] = h.version;
    o[QStringLiteral("m")] = h.manager;
    o[QStringLiteral("t")] = h.text;
    o[QStringLiteral("n")] = QString::fromLatin1(h.nonce.toBase64());
    o[QStringLiteral("p")] = int(h.port);
    return compact(o);
}

std::optional<Hello> parseHello(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    const auto v = whole(*o, "v", 1, 255);
    const auto m = text(*o, "m");
    const auto t = text(*o, "t", true);
    const auto n = base64(*o, "n", NonceBytes);
    const auto p = whole(*o, "p", 0, 65535);
    if (!v || !m || !t || !n || !p)
        return std::nullopt;
    Hello h;
    h.version = int(*v);
    h.manager = *m;
    h.text = *t;
    h.nonce = *n;
    h.port = quint16(*p);
    return h;
}

QByteArray encodeProof(const QByteArray &mac) {
    QJsonObject o;
    o[QStringLiteral("mac")] = QString::fromLatin1(mac.toBase64());
    return compact(o);
}

std::optional<QByteArray> parseProof(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    return base64(*o, "mac", 32);
}

QByteArray encodeProfiles(const QList<ProfileRecord> &profiles) {
    QJsonArray a;
    for (const ProfileRecord &p : profiles) {
        QJsonObject o;
        o[QStringLiteral("id")] = p.id;
        o[QStringLiteral("text")] = p.text;
        o[QStringLiteral("group")] = p.group;
        o[QStringLiteral("type")] = p.type;
        o[QStringLiteral("version")] = p.version;
        a.append(o);
    }
    QJsonObject o;
    o[QStringLiteral("profiles")] = a;
    return compact(o);
}

std::optional<QList<ProfileRecord>> parseProfiles(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    const QJsonValue v = o->value(QStringLiteral("profiles"));
    if (!v.isArray() || v.toArray().size() > MaxProfiles)
        return std::nullopt;
    QList<ProfileRecord> list;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isObject())
            return std::nullopt;
        const QJsonObject po = e.toObject();
        const auto id = text(po, "id");
        const auto t = text(po, "text", true);
        const auto g = text(po, "group", true);
        const auto ty = text(po, "type", true);
        const auto ver = whole(po, "version", 0, 1 << 30);
        if (!id || !t || !g || !ty || !ver)
            return std::nullopt;
        list.append({*id, *t, *g, *ty, int(*ver)});
    }
    return list;
}

QByteArray encodeBegin(const Begin &b) {
    QJsonObject o;
    o[QStringLiteral("id")] = double(b.id);
    o[QStringLiteral("size")] = double(b.size);
    o[QStringLiteral("to")] = b.to;
    o[QStringLiteral("d")] = b.description;
    return compact(o);
}

std::optional<Begin> parseBegin(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    const auto id = whole(*o, "id", 0, 0xffffffffLL);
    // 2^53: the largest count a JSON number carries exactly.
    const auto size = whole(*o, "size", 0, (qint64(1) << 53));
    const auto to = text(*o, "to");
    const QJsonValue d = o->value(QStringLiteral("d"));
    if (!id || !size || !to || !d.isString())
        return std::nullopt;
    return Begin{quint32(*id), *size, *to, d.toString()};
}

QByteArray encodeAccept(quint32 id) {
    QJsonObject o;
    o[QStringLiteral("id")] = double(id);
    return compact(o);
}

std::optional<quint32> parseAccept(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    const auto id = whole(*o, "id", 0, 0xffffffffLL);
    if (!id)
        return std::nullopt;
    return quint32(*id);
}

QByteArray encodeDone(const Done &d) {
    QJsonObject o;
    o[QStringLiteral("id")] = double(d.id);
    o[QStringLiteral("ok")] = d.ok;
    o[QStringLiteral("e")] = d.error.left(1000);
    return compact(o);
}

std::optional<Done> parseDone(const QByteArray &payload) {
    const auto o = objectOf(payload);
    if (!o)
        return std::nullopt;
    const auto id = whole(*o, "id", 0, 0xffffffffLL);
    const QJsonValue ok = o->value(QStringLiteral("ok"));
    const QJsonValue e = o->value(QStringLiteral("e"));
    if (!id || !ok.isBool() || !(e.isString() || e.isUndefined()))
        return std::nullopt;
    return Done{quint32(*id), ok.toBool(), e.toString().left(1000)};
}

QByteArray pairingKey(const QString &password) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              QByteArrayLiteral("vantrel-peers pairing key v1"), 20000, 32);
}

QByteArray pairingProof(const QByteArray &key, const QByteArray &role, const QByteArray &clientCertSha256,
                        const QByteArray &serverCertSha256, const QByteArray &clientNonce,
                        const QByteArray &serverNonce, const QString &clientManager, const QString &serverManager) {
    // Every part has a fixed length or a length prefix, so no two transcripts run together alike.
    QByteArray msg = QByteArrayLiteral("vantrel-peers proof v1");
    auto add = [&msg](const QByteArray &part) {
        QByteArray len(4, Qt::Uninitialized);
        qToBigEndian<quint32>(quint32(part.size()), len.data());
        msg += len + part;
    };
    add(role);
    add(clientCertSha256);
    add(serverCertSha256);
    add(clientNonce);
    add(serverNonce);
    add(clientManager.toUtf8());
    add(serverManager.toUtf8());
    return QMessageAuthenticationCode::hash(msg, key, QCryptographicHash::Sha256);
}

bool sameMac(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}

}  // namespace PeerProtocol
