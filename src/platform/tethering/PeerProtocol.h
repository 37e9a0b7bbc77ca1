#pragma once
// Wire formats of the peer protocol (docs/peer-protocol.md): discovery datagrams, the frames
// of a paired connection, and the pairing proof. Pure functions over bytes: every parser takes
// untrusted input and answers with nothing (or a failed reader) instead of raising.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace PeerProtocol {

constexpr int Version = 1;
// A datagram longer than this is not ours and is dropped unread.
constexpr int MaxDatagram = 2048;
// Largest payload of a control frame (everything but data) and of one data frame.
constexpr quint32 MaxControlPayload = 64 * 1024;
constexpr quint32 MaxDataPayload = 1024 * 1024;
constexpr int NonceBytes = 32;
constexpr int MaxProfiles = 64;
constexpr int MaxIdentityText = 256;  // manager and profile identifiers, texts, groups, types

// ---- Discovery (UDP)

enum class DatagramKind { Announce, Answer };

struct Datagram {
    DatagramKind kind = DatagramKind::Announce;
    QString manager;    // sender's manager identifier
    QString text;       // sender's manager text
    QString name;       // sender's host name, shown only
    quint16 port = 0;   // sender's TCP port for pairing
    quint32 round = 0;  // discovery round; an answer echoes the announcement's
};

QByteArray encodeDatagram(const Datagram &d);
std::optional<Datagram> parseDatagram(const QByteArray &bytes);

// ---- Frames on a paired connection (inside TLS)

enum class FrameType : quint8 {
    Hello = 1,     // {v, m, t, n, p}: version, manager id, manager text, nonce, TCP port
    Proof = 2,     // {mac}
    Profiles = 3,  // {profiles: [{id, text, group, type, version}]}
    Begin = 4,     // {id, size, to, d}: stream id, byte count, target profile id, description
    Accept = 5,    // {id}
    Data = 6,      // raw bytes of the running stream
    Done = 7,      // {id, ok, e}
    Unpair = 8,    // {}
    Bye = 9,       // {}
};

struct Frame {
    FrameType type = FrameType::Hello;
    QByteArray payload;
};

// 1 byte type, 4 bytes big-endian payload length, payload.
constexpr int FrameHeaderBytes = 5;
QByteArray encodeFrameHeader(FrameType type, quint32 length);
QByteArray encodeFrame(FrameType type, const QByteArray &payload);

// Cuts frames out of a byte stream. An unknown type or an oversized length fails the reader
// for good: the connection is then dropped, never resynchronised.
class FrameReader {
public:
    void feed(const QByteArray &bytes);
    void feed(const char *data, qsizetype size);
    // The next whole frame, if one is buffered. Nothing once failed().
    std::optional<Frame> next();
    bool failed() const { return m_failed; }
    qsizetype buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_failed = false;
};

struct Hello {
    int version = Version;
    QString manager;
    QString text;
    QByteArray nonce;
    quint16 port = 0;
};
struct ProfileRecord {
    QString id, text, group, type;
    int version = 0;
};
struct Begin {
    quint32 id = 0;
    qint64 size = 0;
    QString to;
    QString description;
};
struct Done {
    quint32 id = 0;
    bool ok = false;
    QString error;
};

QByteArray encodeHello(const Hello &h);
std::optional<Hello> parseHello(const QByteArray &payload);
QByteArray encodeProof(const QByteArray &mac);
std::optional<QByteArray> parseProof(const QByteArray &payload);
QByteArray encodeProfiles(const QList<ProfileRecord> &profiles);
std::optional<QList<ProfileRecord>> parseProfiles(const QByteArray &payload);
QByteArray encodeBegin(const Begin &b);
std::optional<Begin> parseBegin(const QByteArray &payload);
QByteArray encodeAccept(quint32 id);
std::optional<quint32> parseAccept(const QByteArray &payload);
QByteArray encodeDone(const Done &d);
std::optional<Done> parseDone(const QByteArray &payload);

// ---- Pairing proof

// The key both sides derive from the tethering password (PBKDF2-HMAC-SHA256).
QByteArray pairingKey(const QString &password);
// HMAC-SHA256 over the role, both certificates' SHA-256 fingerprints, both nonces and both
// manager identifiers; role is "client" for the side that connected, "server" for the other.
QByteArray pairingProof(const QByteArray &key, const QByteArray &role, const QByteArray &clientCertSha256,
                        const QByteArray &serverCertSha256, const QByteArray &clientNonce,
                        const QByteArray &serverNonce, const QString &clientManager, const QString &serverManager);
bool sameMac(const QByteArray &a, const QByteArray &b);

}  // namespace PeerProtocol
