#include "platform/tethering/Tethering.h"

#include "platform/Errors.h"
#include "platform/Settings.h"
#include "platform/tethering/PeerIdentity.h"
#include "platform/tethering/PeerProtocol.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSet>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace PeerProtocol;

namespace {
// A connection that has not proved the password within this time is dropped: a real pairing
// takes milliseconds, and a short deadline frees the room that idle connections hold.
constexpr int HandshakeMs = 5000;
// Incoming connections that have not yet proved the password, at most, and at most from one
// address. A newcomer takes the place of the least advanced, oldest unproved connection of its
// own address, or else of the address that holds most.
constexpr int MaxUnprovenSessions = 16;
constexpr int MaxUnprovenPerAddress = 4;
// Time a new unproved connection is left to pair before it can be made to give way.
constexpr qint64 GraceMs = 1000;
// How far ahead of the socket the sender reads its stream, in frames of what size, and how much
// the receiver lets arrive before it has written it. Blocks that stay in the processor's cache
// move faster than larger ones through the TLS socket's copies, and keep each side's memory small.
constexpr qint64 SendWindow = 512 * 1024;
constexpr qint64 SendChunk = 64 * 1024;
constexpr qint64 ReadWindow = 1024 * 1024;
// Failed proofs tolerated from one address before it is turned away for a while.
constexpr int MaxFailedProofs = 5;
constexpr qint64 FailedProofBanMs = 60000;
// Distinct certificates whose proofs failed from one address, within the ban time, after which
// that address may try only certificates that proved the password before.
constexpr int MaxFailedCertificates = 5;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The key of a password, derived once on the manager's thread: a connection that never proves
// anything then costs the connections' thread no key derivation.
QByteArray cachedPairingKey(const QString &password) {
    static QString lastPassword;
    static QByteArray lastKey;
    if (lastKey.isEmpty() || password != lastPassword) {
        lastKey = pairingKey(password);
        lastPassword = password;
    }
    return lastKey;
}

QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}
}  // namespace

// ---------------------------------------------------------------- settings

TTetheringConfig TTetheringConfig::fromSettings() {
    TTetheringConfig c;
    c.Interface = appSetting(QStringLiteral("Peers/Interface"), c.Interface).toString().trimmed();
    c.Address = appSetting(QStringLiteral("Peers/Address"), c.Address).toString().trimmed();
    c.Group = appSetting(QStringLiteral("Peers/Group"), c.Group).toString().trimmed();
    c.Port = quint16(appSetting(QStringLiteral("Peers/Port"), c.Port).toUInt());
    const QVariant targets = appSetting(QStringLiteral("Peers/Targets"));
    const QStringList list = targets.typeId() == QMetaType::QStringList ? targets.toStringList()
                                                                        : targets.toString().split(QLatin1Char(','));
    for (const QString &t : list)
        if (!t.trimmed().isEmpty())
            c.Targets << t.trimmed();
    c.StreamPort = quint16(appSetting(QStringLiteral("Peers/StreamPort"), c.StreamPort).toUInt());
    c.DiscoveryTimeout =
        qBound(100, appSetting(QStringLiteral("Peers/DiscoveryTimeout"), c.DiscoveryTimeout).toInt(), 60000);
    c.MaxStreamBytes = appSetting(QStringLiteral("Peers/MaxStreamBytes"), c.MaxStreamBytes).toLongLong();
    c.IdentityFile = appSetting(QStringLiteral("Peers/IdentityFile"), c.IdentityFile).toString();
    c.Password = appSetting(QStringLiteral("Peers/Password"), c.Password).toString();
    return c;
}

// ---------------------------------------------------------------- received resources

QString TRemoteResource::fileName() const { return File ? File->fileName() : QString(); }

std::unique_ptr<QFile> TRemoteResource::openStream() const {
    auto f = std::make_unique<QFile>(fileName());
    if (fileName().isEmpty() || !f->open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the stream received from a peer (%1 bytes): %2")
                              .arg(Size)
                              .arg(fileName().isEmpty() ? QStringLiteral("it was not kept") : f->errorString()));
    return f;
}

bool TRemoteResource::keepAs(const QString &path) const {
    if (!File)
        return false;
    if (QFile::exists(path))
        QFile::remove(path);
    if (File->rename(path)) {
        File->setAutoRemove(false);
        return true;
    }
    // Another file system: copy, and the temporary file goes as usual.
    return QFile::copy(File->fileName(), path);
}

// ---------------------------------------------------------------- pairing listener

// Hands each accepted descriptor over unwrapped, so it becomes a TLS socket directly.
class PeerServer : public QTcpServer {
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;
signals:
    void incoming(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit incoming(descriptor); }
};

// ---------------------------------------------------------------- one connection

struct TTetheringManager::Identity {
    PeerIdentity id;
    QByteArray sha256;
    QSslConfiguration tls;
};

// What a connection's thread needs of its manager, copied when the connection starts.
struct ChannelSetup {
    QString managerId, managerText;
    quint16 streamPort = 0;
    QSslConfiguration tls;
    QByteArray localSha;
    QByteArray profiles;  // the Profiles payload this side tells
    bool client = false;
    QString expected;         // client: the manager that was discovered
    QThread *home = nullptr;  // the manager's thread, where received files are handed over
};

// A stream to send, as the connection's thread reads it.
struct SendSource {
    QString fileName;             // a file: opened again there
    QByteArray bytes;             // a memory stream: its bytes (shared, not copied)
    QIODevice *device = nullptr;  // anything else: read in place while the caller waits
    qint64 offset = 0;
    qint64 size = 0;
};

class PeerSession;

// The wire side of one connection: TLS, the pairing handshake, frames, and the streams both ways
// with their files. Lives on the manager's connection thread. What needs the application
// (password, certificate refusals, where a stream goes, events) is asked of its session on the
// manager's thread, which answers through the calls below.
class PeerChannel : public QObject {
    Q_OBJECT
public:
    enum class State { Tls, Verdict, Hello, Proof, Paired, Closed };

    PeerChannel(const ChannelSetup &setup, PeerSession *session) : setup(setup), session(session) {}

    void startClient(const QHostAddress &local, const QHostAddress &address, quint16 port) {
        init();
        // From the configured address, like every other socket of this manager.
        if (!sock->bind(local, 0))
            return end(QStringLiteral("Cannot bind to %1: %2").arg(local.toString(), sock->errorString()));
        sock->connectToHostEncrypted(address.toString(), port);
    }
    void startServer(qintptr descriptor) {
        init();
        if (!sock->setSocketDescriptor(descriptor))
            return end(QStringLiteral("Cannot take the connection"));
        sock->startServerEncryption();
    }
    void verdict(bool allowed) {
        if (state != State::Verdict)
            return;
        if (!allowed)
            return end(QStringLiteral("Too many failed proofs from this peer"));
        state = State::Hello;
        tellProgress();
        onReadyRead();
    }
    // The key of the tethering password; empty when the application told none.
    void givePassword(const QByteArray &derived) {
        if (state != State::Proof || password)
            return;
        password = !derived.isEmpty();
        if (derived.isEmpty())
            return end(QStringLiteral("No tethering password"));
        key = derived;
        if (setup.client)
            send(FrameType::Proof, encodeProof(proof("client")));
        else if (pendingProof)
            checkProof(*std::exchange(pendingProof, std::nullopt));
        onReadyRead();
    }
    void acceptStream(quint32 id, const QString &folder);
    void refuseStream(quint32 id, const QString &reason) {
        if (!beginPending || beginPending->id != id)
            return;
        beginPending.reset();
        send(FrameType::Done, encodeDone({id, false, reason}));
        onReadyRead();
    }
    void sendStream(quint32 id, const QByteArray &begin, const SendSource &source);
    void end(const QString &reason, std::optional<FrameType> farewell = std::nullopt);

private:
    ChannelSetup setup;
    PeerSession *session;
    QSslSocket *sock = nullptr;
    QTimer *deadline = nullptr;
    State state = State::Tls;
    QByteArray nonce, remoteNonce, peerSha, key;
    QString remoteManager;
    std::optional<bool> password;  // told yet, and whether there is one
    std::optional<QByteArray> pendingProof;
    bool unpaired = false, proofFailed = false;
    QByteArray scratch;

    // Incoming stream.
    struct In {
        quint32 id = 0;
        qint64 size = 0;
        qint64 received = 0;
        QString description;
        QSharedPointer<QTemporaryFile> file;
        bool discard = false;
    };
    std::optional<Begin> beginPending;
    std::optional<In> in;
    qint64 dataLeft = 0;  // bytes of the current data frame still to come

    // Outgoing stream.
    struct Out {
        quint32 id = 0;
        SendSource source;
        std::unique_ptr<QFile> file;
        qint64 sent = 0;
        bool accepted = false;
    };
    std::optional<Out> out;

    template <class F>
    void tell(F f);
    void tellProgress();

    void init() {
        sock = new QSslSocket(this);
        // Large buffers: a few megabytes in flight each way, no more.
        sock->setReadBufferSize(ReadWindow);
        sock->setSslConfiguration(setup.tls);
        nonce = randomBytes(NonceBytes);
        remoteManager = setup.expected;
        connect(sock, &QSslSocket::encrypted, this, &PeerChannel::onEncrypted);
        connect(sock, &QSslSocket::readyRead, this, &PeerChannel::onReadyRead);
        connect(sock, &QSslSocket::encryptedBytesWritten, this, &PeerChannel::pump);
        connect(sock, &QSslSocket::disconnected, this,
                [this] { end(QStringLiteral("The peer closed the connection")); });
        connect(sock, &QSslSocket::errorOccurred, this, [this] { end(sock->errorString()); });
        deadline = new QTimer(this);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { end(QStringLiteral("Pairing took too long")); });
        deadline->start(HandshakeMs);
    }

    void send(FrameType t, const QByteArray &payload) {
        if (state != State::Closed)
            sock->write(encodeFrame(t, payload));
    }

    void onEncrypted() {
        if (sock->peerCertificate().isNull())
            return end(QStringLiteral("The peer showed no certificate"));
        peerSha = sock->peerCertificate().digest(QCryptographicHash::Sha256);
        if (setup.client) {
            state = State::Hello;
            sendHello();
        } else {
            state = State::Verdict;  // the manager decides whether this certificate may try
        }
        tellProgress();
    }

    void sendHello() {
        send(FrameType::Hello, encodeHello({Version, setup.managerId, setup.managerText, nonce, setup.streamPort}));
    }

    QByteArray proof(const QByteArray &role) const {
        if (setup.client)
            return pairingProof(key, role, setup.localSha, peerSha, nonce, remoteNonce, setup.managerId, remoteManager);
        return pairingProof(key, role, peerSha, setup.localSha, remoteNonce, nonce, remoteManager, setup.managerId);
    }

    void onReadyRead() {
        while (state != State::Closed && state != State::Verdict && !beginPending) {
            if (dataLeft > 0) {
                const qint64 n = sock->read(scratch.data(), qMin<qint64>(dataLeft, scratch.size()));
                if (n <= 0)
                    return;
                dataLeft -= n;
                onData(scratch.constData(), n);
                continue;
            }
            char header[FrameHeaderBytes];
            if (sock->peek(header, FrameHeaderBytes) < FrameHeaderBytes)
                return;
            const quint8 type = quint8(header[0]);
            const quint32 length = qFromBigEndian<quint32>(header + 1);
            if (type < quint8(FrameType::Hello) || type > quint8(FrameType::Bye) ||
                length > (type == quint8(FrameType::Data) ? MaxDataPayload : MaxControlPayload))
                return end(QStringLiteral("The peer sent a malformed frame"));
            if (type == quint8(FrameType::Data)) {
                sock->read(header, FrameHeaderBytes);
                if (state != State::Paired || !in || qint64(length) > in->size - in->received)
                    return end(QStringLiteral("The peer sent more than it announced"));
                dataLeft = length;
                continue;
            }
            if (sock->bytesAvailable() < FrameHeaderBytes + qint64(length))
                return;
            sock->read(header, FrameHeaderBytes);
            handle(Frame{FrameType(type), sock->read(length)});
        }
    }

    void handle(const Frame &f) {
        switch (state) {
        case State::Hello:
            if (f.type != FrameType::Hello)
                return end(QStringLiteral("Unexpected frame before pairing"));
            return onHello(f.payload);
        case State::Proof:
            if (f.type != FrameType::Proof || pendingProof || (setup.client && !password))
                return end(QStringLiteral("Unexpected frame before pairing"));
            if (!password) {
                pendingProof = f.payload;  // checked once the application told the password
                return;
            }
            return checkProof(f.payload);
        case State::Paired: return onPairedFrame(f);
        default: return end(QStringLiteral("Unexpected frame"));
        }
    }

    void onHello(const QByteArray &payload);
    void checkProof(const QByteArray &payload);
    void onPairedFrame(const Frame &f);
    void onData(const char *data, qint64 n);
    void complete();
    void pump();
};

// The manager's side of one connection: what it knows of the pairing, and the decisions that
// need the application. Lives on the manager's thread.
class PeerSession : public QObject {
    Q_OBJECT
public:
    enum class State { Tls, Hello, Proof, Paired, Closed };

    PeerSession(TTetheringManager *m, bool client, const QString &expected)
        : QObject(m), manager(m), client(client), remoteManager(expected) {
        age.start();
        ChannelSetup setup;
        setup.managerId = m->m_id;
        setup.managerText = m->Text;
        setup.streamPort = m->streamPort();
        setup.tls = m->m_identity->tls;
        setup.localSha = m->m_identity->sha256;
        setup.profiles = encodeProfiles(m->localProfiles());
        setup.client = client;
        setup.expected = expected;
        setup.home = m->thread();
        channel = new PeerChannel(setup, this);
        channel->moveToThread(m->m_io);
    }

    TTetheringManager *manager;
    PeerChannel *channel = nullptr;  // until it reported its end
    bool client;
    State state = State::Tls;
    bool closing = false;   // its end was asked for
    bool detached = false;  // the manager let go of it
    QHostAddress peer;      // the other end
    QString remoteManager;  // expected before Hello when client
    QString remoteText;
    quint16 remotePort = 0;
    QByteArray peerSha;
    QList<ProfileRecord> profiles;
    bool profilesKnown = false;
    bool counted = false;   // part of a pairing round
    bool unpaired = false;  // closed by an unpair, either side
    bool proofFailed = false;
    QElapsedTimer age;

    struct Out {
        quint32 id = 0;
        bool finished = false;
        bool ok = false;
        QString error;
    };
    std::optional<Out> out;
    quint32 nextStreamId = 1;
    QPointer<TTetheringAppProfile> incomingProfile;
    QString incomingDescription;

    qintptr descriptor = -1;  // incoming: the connection's socket, owned by its channel
    // An incoming connection that has not sent a single byte yet.
    bool silent() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return descriptor >= 0 && state == State::Tls &&
               ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received &&
               info.tcpi_bytes_received == 0;
    }
    bool paired() const { return state == State::Paired && !closing; }
    bool live() const { return state != State::Closed && !closing; }
    bool unproven() const { return !client && live() && state != State::Paired; }
    // How far the pairing went: connections that never got far are the first to give way.
    int progress() const { return int(state); }
    bool hasProfile(const QString &id) const {
        for (const ProfileRecord &p : profiles)
            if (p.id == id)
                return true;
        return false;
    }

    template <class F>
    void ask(F f) {
        if (channel)
            QMetaObject::invokeMethod(channel, std::move(f), Qt::QueuedConnection);
    }

    // Ends the connection; says goodbye first when farewell is Bye or Unpair and it was paired.
    void end(const QString &reason, std::optional<FrameType> farewell = std::nullopt) {
        if (!live())
            return;
        closing = true;
        PeerChannel *c = channel;
        ask([c, reason, farewell] { c->end(reason, farewell); });
    }

    void startSend(const QString &to, const QString &description, const SendSource &source) {
        Out o;
        o.id = nextStreamId++;
        const QByteArray begin = encodeBegin({o.id, source.size, to, description});
        if (quint32(begin.size()) > MaxControlPayload)
            throw EAppError(
                QStringLiteral("The description is too long to send (%1 characters)").arg(description.size()));
        out = o;
        PeerChannel *c = channel;
        ask([c, id = o.id, begin, source] { c->sendStream(id, begin, source); });
    }

    // ---- told by the channel

    void onProgress(int channelState) {
        if (state == State::Closed)
            return;
        // Verdict counts as the TLS stage.
        state = channelState <= int(PeerChannel::State::Verdict) ? State::Tls
                : channelState == int(PeerChannel::State::Hello) ? State::Hello
                                                                 : State::Proof;
    }
    void onEncrypted(const QByteArray &sha) {
        peerSha = sha;
        const bool allowed = !manager->refusedCertificate(peer, sha);
        PeerChannel *c = channel;
        ask([c, allowed] { c->verdict(allowed); });
    }
    void onHello(const QString &id, const QString &text, quint16 port) {
        remoteManager = id;
        remoteText = text;
        remotePort = port;
        state = State::Proof;
        const QString password = manager->passwordFor(remoteManager);
        const QByteArray key = password.isEmpty() ? QByteArray() : cachedPairingKey(password);
        PeerChannel *c = channel;
        ask([c, key] { c->givePassword(key); });
    }
    void onPaired() {
        if (closing)
            return;
        state = State::Paired;
        manager->m_provedCertificates.insert(peerSha);
        manager->sessionAuthenticated(this);
    }
    void onProfiles(const QList<ProfileRecord> &list) {
        profiles = list;
        profilesKnown = true;
        manager->sessionProfiles(this);
    }
    void onBegin(const Begin &b) {
        PeerChannel *c = channel;
        const auto refuse = [&](const QString &reason, TTetheringAppProfile *profile) {
            ask([c, id = b.id, reason] { c->refuseStream(id, reason); });
            if (profile)
                emit profile->ResourceRefused(b.description, reason);
        };
        TTetheringAppProfile *target = manager->localProfile(b.to);
        if (!target)
            return refuse(QStringLiteral("No such profile here"), nullptr);
        const qint64 cap = manager->m_config.MaxStreamBytes;
        if (b.size > cap)
            return refuse(QStringLiteral("The stream of %1 bytes is larger than the %2 bytes this peer accepts")
                              .arg(b.size)
                              .arg(cap),
                          target);
        QString folder = target->receiveFolder();
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::tempPath();
        QStorageInfo storage(folder);
        if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < b.size + 1024 * 1024)
            return refuse(QStringLiteral("No room for the stream in %1").arg(folder), target);
        incomingProfile = target;
        incomingDescription = b.description;
        ask([c, id = b.id, folder] { c->acceptStream(id, folder); });
    }
    void onRefused(const QString &reason) {
        if (incomingProfile)
            emit incomingProfile->ResourceRefused(incomingDescription, reason);
    }
    void onReceived(const TRemoteResource &r) {
        // Delivered from the event loop, as every other event.
        QPointer<TTetheringAppProfile> profile = incomingProfile;
        QTimer::singleShot(0, manager, [profile, r] {
            if (profile)
                emit profile->ResourceReceived(r);
        });
    }
    void onSendFinished(bool ok, const QString &error) {
        if (!out || out->finished)
            return;
        out->finished = true;
        out->ok = ok;
        out->error = error;
        emit sendFinished();
    }
    void onEnded(const QString &reason, bool wasPaired, bool wasUnpaired, bool failedProof) {
        if (state == State::Closed)
            return;
        state = State::Closed;
        unpaired = unpaired || wasUnpaired;
        proofFailed = failedProof;
        if (channel) {
            channel->deleteLater();
            channel = nullptr;
        }
        onSendFinished(false, reason);
        if (!detached)
            manager->sessionEnded(this, wasPaired, reason);
        deleteLater();
    }

signals:
    void sendFinished();
};

template <class F>
void PeerChannel::tell(F f) {
    QMetaObject::invokeMethod(session, std::move(f), Qt::QueuedConnection);
}

void PeerChannel::tellProgress() {
    PeerSession *s = session;
    tell([s, st = int(state)] { s->onProgress(st); });
    if (state == State::Verdict)
        tell([s, sha = peerSha] { s->onEncrypted(sha); });
}

void PeerChannel::end(const QString &reason, std::optional<FrameType> farewell) {
    if (state == State::Closed)
        return;
    const bool wasPaired = state == State::Paired;
    if (farewell && wasPaired)
        sock->write(encodeFrame(*farewell, QByteArrayLiteral("{}")));
    if (farewell == FrameType::Unpair)
        unpaired = true;
    state = State::Closed;
    if (deadline)
        deadline->stop();
    in.reset();  // a half-received stream leaves nothing behind
    out.reset();
    if (sock) {
        sock->disconnect(this);
        if (farewell && wasPaired) {
            sock->flush();
            sock->disconnectFromHost();
        } else {
            sock->abort();
        }
    }
    PeerSession *s = session;
    tell([s, reason, wasPaired, u = unpaired, p = proofFailed] { s->onEnded(reason, wasPaired, u, p); });
}

void PeerChannel::onHello(const QByteArray &payload) {
    const auto h = parseHello(payload);
    if (!h || h->version != Version)
        return end(QStringLiteral("The peer speaks another protocol version"));
    if (setup.client && h->manager != remoteManager)
        return end(QStringLiteral("The peer is not the manager that was discovered"));
    if (h->manager == setup.managerId)
        return end(QStringLiteral("A manager cannot pair with itself"));
    remoteManager = h->manager;
    remoteNonce = h->nonce;
    if (!setup.client)
        sendHello();
    // The side that connected proves first, once the application told the password; the other
    // answers only after checking it.
    state = State::Proof;
    PeerSession *s = session;
    tell([s, id = h->manager, text = h->text, port = h->port] { s->onHello(id, text, port); });
}

void PeerChannel::checkProof(const QByteArray &payload) {
    const auto mac = parseProof(payload);
    if (!mac || !sameMac(*mac, proof(setup.client ? "server" : "client"))) {
        proofFailed = true;
        return end(QStringLiteral("The peer did not prove the tethering password"));
    }
    if (!setup.client)
        send(FrameType::Proof, encodeProof(proof("server")));
    state = State::Paired;
    deadline->stop();
    send(FrameType::Profiles, setup.profiles);
    PeerSession *s = session;
    tell([s] { s->onPaired(); });
}

void PeerChannel::onPairedFrame(const Frame &f) {
    PeerSession *s = session;
    switch (f.type) {
    case FrameType::Profiles: {
        const auto list = parseProfiles(f.payload);
        if (!list)
            return end(QStringLiteral("The peer sent a malformed profile list"));
        tell([s, l = *list] { s->onProfiles(l); });
        return;
    }
    case FrameType::Begin: {
        const auto b = parseBegin(f.payload);
        if (!b || in)
            return end(QStringLiteral("Unexpected stream start"));
        beginPending = *b;  // nothing more is read until the manager decided
        tell([s, b = *b] { s->onBegin(b); });
        return;
    }
    case FrameType::Accept: {
        const auto id = parseAccept(f.payload);
        if (!id || !out || out->id != *id || out->accepted)
            return end(QStringLiteral("Unexpected acceptance"));
        out->accepted = true;
        return pump();
    }
    case FrameType::Done: {
        const auto d = parseDone(f.payload);
        if (!d || !out || out->id != d->id)
            return end(QStringLiteral("Unexpected completion"));
        if (d->ok && out->sent < out->source.size)
            return end(QStringLiteral("The peer confirmed a stream it did not have"));
        out.reset();
        tell([s, ok = d->ok, e = d->error.isEmpty() ? QStringLiteral("The peer refused the stream") : d->error] {
            s->onSendFinished(ok, e);
        });
        return;
    }
    case FrameType::Unpair: unpaired = true; return end(QStringLiteral("The peer unpaired"));
    case FrameType::Bye: return end(QStringLiteral("The peer shut down"));
    default: return end(QStringLiteral("Unexpected frame"));
    }
}

void PeerChannel::acceptStream(quint32 id, const QString &folder) {
    if (!beginPending || beginPending->id != id || state != State::Paired)
        return;
    const Begin b = *std::exchange(beginPending, std::nullopt);
    auto file = QSharedPointer<QTemporaryFile>::create(QDir(folder).filePath(QStringLiteral(".peer-XXXXXX.part")));
    // Locked while it is written: a program that starts meanwhile with the same receive folder
    // sees a live transfer, not a leftover of a stopped one.
    if (file->open())
        ::flock(file->handle(), LOCK_EX | LOCK_NB);
    if (!file->isOpen()) {
        const QString reason = QStringLiteral("Cannot write into %1").arg(folder);
        send(FrameType::Done, encodeDone({id, false, reason}));
        PeerSession *s = session;
        tell([s, reason] { s->onRefused(reason); });
        return onReadyRead();
    }
    in = In{b.id, b.size, 0, b.description, file, false};
    if (scratch.isEmpty())
        scratch.resize(MaxDataPayload);
    send(FrameType::Accept, encodeAccept(b.id));
    if (b.size == 0)
        complete();
    onReadyRead();
}

void PeerChannel::onData(const char *data, qint64 n) {
    in->received += n;
    if (!in->discard && in->file->write(data, n) != n) {
        in->discard = true;
        in->file.reset();
        send(FrameType::Done, encodeDone({in->id, false, QStringLiteral("The receiver could not write the stream")}));
    }
    if (in->received == in->size && dataLeft == 0)
        complete();
}

void PeerChannel::complete() {
    In done = *in;
    in.reset();
    if (done.discard)
        return;
    if (!done.file->flush()) {
        send(FrameType::Done, encodeDone({done.id, false, QStringLiteral("The receiver could not write the stream")}));
        return;
    }
    done.file->close();
    done.file->moveToThread(setup.home);  // the application owns it from here
    send(FrameType::Done, encodeDone({done.id, true, {}}));
    TRemoteResource r;
    r.Hint = done.description;
    r.Size = done.size;
    r.File = done.file;
    PeerSession *s = session;
    tell([s, r] { s->onReceived(r); });
}

void PeerChannel::sendStream(quint32 id, const QByteArray &begin, const SendSource &source) {
    PeerSession *s = session;
    if (state != State::Paired) {
        tell([s] { s->onSendFinished(false, QStringLiteral("The connection was lost")); });
        return;
    }
    Out o;
    o.id = id;
    o.source = source;
    if (!source.fileName.isEmpty()) {
        o.file = std::make_unique<QFile>(source.fileName);
        if (!o.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !o.file->seek(source.offset)) {
            const QString e = QStringLiteral("Cannot read the stream to send: %1").arg(o.file->errorString());
            tell([s, e] { s->onSendFinished(false, e); });
            return;
        }
    }
    out = std::move(o);
    send(FrameType::Begin, begin);
}

void PeerChannel::pump() {
    if (!out || !out->accepted || state != State::Paired)
        return;
    while (out->sent < out->source.size && sock->bytesToWrite() + sock->encryptedBytesToWrite() < SendWindow) {
        const qint64 n = qMin<qint64>(out->source.size - out->sent, SendChunk);
        QByteArray frame(FrameHeaderBytes + n, Qt::Uninitialized);
        frame[0] = char(FrameType::Data);
        qToBigEndian<quint32>(quint32(n), frame.data() + 1);
        char *to = frame.data() + FrameHeaderBytes;
        qint64 got = 0;
        if (out->file) {
            while (got < n) {
                const qint64 r = out->file->read(to + got, n - got);
                if (r <= 0)
                    break;
                got += r;
            }
        } else if (out->source.device) {
            got = out->source.device->read(to, n);
        } else {
            const qint64 at = out->source.offset + out->sent;
            got = qBound<qint64>(0, qMin(n, out->source.bytes.size() - at), n);
            memcpy(to, out->source.bytes.constData() + at, size_t(got));
        }
        if (got != n)
            return end(QStringLiteral("Cannot read the stream to send"));
        sock->write(frame);
        out->sent += n;
    }
}

// ---------------------------------------------------------------- manager

TTetheringManager::TTetheringManager(QObject *parent) : QObject(parent), m_id(newId()) {
    qRegisterMetaType<TTetheringProfileInfo>();
    qRegisterMetaType<TTetheringManagerInfo>();
    qRegisterMetaType<TRemoteResource>();
    m_discoveryTimer = new QTimer(this);
    m_discoveryTimer->setSingleShot(true);
    connect(m_discoveryTimer, &QTimer::timeout, this, &TTetheringManager::finishDiscovery);
    m_io = new QThread;
    m_io->setObjectName(QStringLiteral("Peer connections"));
    m_io->start();
    m_repeatTimer = new QTimer(this);
    connect(m_repeatTimer, &QTimer::timeout, this, [this] {
        sendAnnouncement();
        if (++m_repeats >= 2)
            m_repeatTimer->stop();
    });
}

TTetheringManager::~TTetheringManager() {
    try {
        setEnabled(false);
    } catch (...) {}
    for (TTetheringAppProfile *p : std::as_const(m_profiles))
        p->Manager = nullptr;
    m_io->quit();
    m_io->wait();
    delete m_io;
}

quint16 TTetheringManager::discoveryPort() const { return m_udp ? m_udp->localPort() : 0; }
quint16 TTetheringManager::streamPort() const { return m_tcp ? m_tcp->serverPort() : 0; }

void TTetheringManager::setEnabled(bool on) {
    if (on == m_enabled)
        return;
    if (!on) {
        m_enabled = false;
        m_discoveryTimer->stop();
        m_repeatTimer->stop();
        m_discovering = false;
        // Goodbyes are said before this returns; the sessions are let go.
        for (PeerSession *s : QList<PeerSession *>(m_sessions)) {
            s->detached = true;
            if (PeerChannel *c = s->channel) {
                QMetaObject::invokeMethod(
                    c, [c] { c->end(QStringLiteral("Shut down"), FrameType::Bye); }, Qt::BlockingQueuedConnection);
                c->deleteLater();
                s->channel = nullptr;
            }
            s->closing = true;
        }
        m_sessions.clear();
        m_paired.clear();
        m_pendingPairings = 0;
        delete m_udp;
        m_udp = nullptr;
        delete m_announcer;
        m_announcer = nullptr;
        delete m_tcp;
        m_tcp = nullptr;
        return;
    }
    if (!m_configSet)
        m_config = TTetheringConfig::fromSettings();

    // The interface and local address every socket is bound to.
    const QHostAddress wanted(m_config.Address);
    if (!m_config.Address.isEmpty() && wanted.protocol() != QAbstractSocket::IPv4Protocol)
        throw EAppError(QStringLiteral("Peers: %1 is not an IPv4 address").arg(m_config.Address));
    bool chosen = false;
    QNetworkInterface iface;
    QNetworkAddressEntry entry;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        if (!m_config.Interface.isEmpty() && i.name() != m_config.Interface)
            continue;
        if (m_config.Address.isEmpty() && m_config.Interface.isEmpty() &&
            (!(i.flags() & QNetworkInterface::IsUp) || !(i.flags() & QNetworkInterface::IsRunning) ||
             (i.flags() & QNetworkInterface::IsLoopBack)))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!m_config.Address.isEmpty() && !wanted.isInSubnet(e.ip(), e.prefixLength()))
                continue;
            iface = i;
            entry = e;
            chosen = true;
            break;
        }
        if (chosen)
            break;
    }
    if (!chosen)
        throw EAppError(QStringLiteral("Peers: no usable network interface"));
    m_local = m_config.Address.isEmpty() ? entry.ip() : wanted;
    m_prefix = entry.prefixLength();
    m_ifIndex = iface.index();
    m_broadcast = entry.broadcast();
    if (m_broadcast.isNull() && m_local.isLoopback())  // the loopback network's own broadcast address
        m_broadcast = QHostAddress(m_local.toIPv4Address() | ~(0xffffffffu << (32 - qBound(1, m_prefix, 31))));
    m_multicast =
        m_config.Targets.isEmpty() && !m_local.isLoopback() && (iface.flags() & QNetworkInterface::CanMulticast);
    if (m_config.Targets.isEmpty() && !m_multicast && m_broadcast.isNull())
        throw EAppError(QStringLiteral("Peers: %1 can neither multicast nor broadcast").arg(iface.name()));

    if (!m_identity) {
        auto identity = std::make_unique<Identity>();
        identity->id = PeerIdentity::loadOrCreate(QDir::current().filePath(m_config.IdentityFile));
        identity->sha256 = identity->id.certificate.digest(QCryptographicHash::Sha256);
        identity->tls = QSslConfiguration::defaultConfiguration();
        identity->tls.setLocalCertificate(identity->id.certificate);
        identity->tls.setPrivateKey(identity->id.key);
        identity->tls.setProtocol(QSsl::TlsV1_3OrLater);
        // Certificates are self-made: trust comes from the password proof bound to them.
        identity->tls.setPeerVerifyMode(QSslSocket::QueryPeer);
        identity->tls.setCaCertificates({});
        m_identity = std::move(identity);
    }

    auto udp = std::make_unique<QUdpSocket>(this);
    bool bound;
    if (m_config.Targets.isEmpty()) {
        // Group and broadcast datagrams only reach a socket bound to any address; what arrives
        // is filtered by interface and source below.
        bound =
            udp->bind(QHostAddress::AnyIPv4, m_config.Port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    } else {
        bound = udp->bind(m_local, m_config.Port);
    }
    if (!bound)
        throw EAppError(
            QStringLiteral("Peers: cannot listen on UDP port %1: %2").arg(m_config.Port).arg(udp->errorString()));
    if (m_multicast) {
        udp->setMulticastInterface(iface);
        udp->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        if (!udp->joinMulticastGroup(QHostAddress(m_config.Group), iface))
            throw EAppError(QStringLiteral("Peers: cannot join %1 on %2").arg(m_config.Group, iface.name()));
    }
    // Several copies on one host share the discovery port, and a datagram sent to it reaches only
    // one of them; so each copy announces from a port of its own, where the answers come back.
    auto announcer = std::make_unique<QUdpSocket>(this);
    if (!announcer->bind(m_local, 0))
        throw EAppError(QStringLiteral("Peers: cannot open a UDP port on %1: %2")
                            .arg(m_local.toString(), announcer->errorString()));
    if (m_multicast) {
        announcer->setMulticastInterface(iface);
        announcer->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        announcer->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    }
    auto tcp = std::make_unique<PeerServer>(this);
    if (!tcp->listen(m_local, m_config.StreamPort))
        throw EAppError(QStringLiteral("Peers: cannot listen on %1: %2").arg(m_local.toString(), tcp->errorString()));
    m_udp = udp.release();
    m_announcer = announcer.release();
    m_tcp = tcp.release();
    connect(m_udp, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_udp); });
    connect(m_announcer, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_announcer); });
    connect(m_tcp, &PeerServer::incoming, this, &TTetheringManager::acceptConnection);
    m_enabled = true;
}

bool TTetheringManager::allowedSource(const QHostAddress &a) const {
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return ok && v4.isInSubnet(m_local, m_prefix);
}

void TTetheringManager::DiscoverManagers(int timeout) {
    if (!m_enabled)
        return;
    m_found.clear();
    m_round = QRandomGenerator::system()->generate();
    m_discovering = true;
    m_repeats = 0;
    sendAnnouncement();
    // Datagrams can be lost: say it twice more while the discovery runs.
    const int t = timeout > 0 ? timeout : m_config.DiscoveryTimeout;
    m_repeatTimer->start(qMax(50, t / 5));
    m_discoveryTimer->start(t);
}

void TTetheringManager::sendAnnouncement() {
    if (!m_announcer)
        return;
    const QByteArray dg =
        encodeDatagram({DatagramKind::Announce, m_id, Text, QHostInfo::localHostName(), streamPort(), m_round});
    if (!m_config.Targets.isEmpty()) {
        for (const QString &t : std::as_const(m_config.Targets)) {
            const int colon = t.lastIndexOf(QLatin1Char(':'));
            const QHostAddress host(colon > 0 ? t.left(colon) : t);
            const quint16 port = colon > 0 ? quint16(t.mid(colon + 1).toUInt()) : m_config.Port;
            // Nothing leaves the configured interface's network.
            if (port == 0 || !allowedSource(host) || (host == m_local && port == discoveryPort()))
                continue;
            m_announcer->writeDatagram(dg, host, port);
        }
    } else if (m_multicast) {
        m_announcer->writeDatagram(dg, QHostAddress(m_config.Group), m_config.Port);
    } else {
        m_announcer->writeDatagram(dg, m_broadcast, m_config.Port);
    }
}

void TTetheringManager::readDatagrams(QUdpSocket *socket) {
    while (socket && socket->hasPendingDatagrams() && m_udp) {
        const QNetworkDatagram dg = socket->receiveDatagram(MaxDatagram + 1);
        if (!dg.isValid() || dg.data().size() > MaxDatagram)
            continue;
        if (!allowedSource(dg.senderAddress()) || dg.senderPort() <= 0)
            continue;
        if (dg.interfaceIndex() != 0 && m_ifIndex != 0 && int(dg.interfaceIndex()) != m_ifIndex)
            continue;
        const auto d = parseDatagram(dg.data());
        if (!d || d->manager == m_id)
            continue;
        const QHostAddress from(dg.senderAddress().toIPv4Address());
        TTetheringManagerInfo info{d->manager,
                                   d->name,
                                   d->text,
                                   from.toString() + QLatin1Char(':') + QString::number(d->port),
                                   QStringLiteral("Network"),
                                   Version};
        m_known[d->manager] = Known{info, from, d->port};
        if (d->kind == DatagramKind::Announce) {
            // To where the announcement came from: the announcer's own port.
            m_udp->writeDatagram(
                encodeDatagram({DatagramKind::Answer, m_id, Text, QHostInfo::localHostName(), streamPort(), d->round}),
                dg.senderAddress(), quint16(dg.senderPort()));
        } else if (m_discovering && d->round == m_round) {
            bool seen = false;
            for (const TTetheringManagerInfo &f : std::as_const(m_found))
                seen = seen || f.ManagerIdentifier == d->manager;
            if (!seen)
                m_found.append(info);
        }
    }
}

void TTetheringManager::finishDiscovery() {
    m_repeatTimer->stop();
    m_discovering = false;
    emit EndManagersDiscovery(m_found);
}

void TTetheringManager::acceptConnection(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QHostAddress from;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &length) == 0)
        from = QHostAddress(reinterpret_cast<sockaddr *>(&address));
    bool v4 = false;
    from = QHostAddress(from.toIPv4Address(&v4));
    if (!v4 || !allowedSource(from)) {
        ::close(int(descriptor));
        return;
    }
    QHash<QString, QList<PeerSession *>> unproven;
    int total = 0;
    for (PeerSession *s : std::as_const(m_sessions))
        if (s->unproven()) {
            unproven[s->peer.toString()].append(s);
            ++total;
        }
    // Connections that never sent a byte give way first, oldest first: a real peer speaks at
    // once. Of the others, only those past their grace time give way, least advanced and oldest
    // first, so a flood of new connections cannot push out a pairing that has just begun; when
    // none can, the newcomer is the one turned away.
    const auto giveWay = [](const QList<PeerSession *> &list) {
        PeerSession *victim = nullptr;
        bool victimSilent = false;
        for (PeerSession *s : list) {
            const bool silent = s->silent();
            if (!silent && s->age.elapsed() < GraceMs)
                continue;
            const bool better = !victim || (silent && !victimSilent) ||
                                (silent == victimSilent &&
                                 (s->progress() < victim->progress() ||
                                  (s->progress() == victim->progress() && s->age.elapsed() > victim->age.elapsed())));
            if (better) {
                victim = s;
                victimSilent = silent;
            }
        }
        if (victim)
            victim->end(QStringLiteral("Made room for a new pairing"));
        return victim != nullptr;
    };
    bool room = true;
    const QList<PeerSession *> mine = unproven.value(from.toString());
    if (mine.size() >= MaxUnprovenPerAddress) {
        room = giveWay(mine);
    } else if (total >= MaxUnprovenSessions) {
        QString most;
        for (auto it = unproven.cbegin(); it != unproven.cend(); ++it)
            if (most.isEmpty() || it.value().size() > unproven.value(most).size())
                most = it.key();
        room = giveWay(unproven.value(most));
    }
    if (!room) {
        ::close(int(descriptor));
        return;
    }
    auto *s = new PeerSession(this, false, QString());
    s->peer = from;
    s->descriptor = descriptor;
    m_sessions.append(s);
    PeerChannel *c = s->channel;
    s->ask([c, descriptor] { c->startServer(descriptor); });
}

PeerSession *TTetheringManager::startPairing(const QString &managerId, const QHostAddress &address, quint16 port,
                                             bool counted) {
    auto *s = new PeerSession(this, true, managerId);
    s->peer = address;
    s->counted = counted;
    m_sessions.append(s);
    PeerChannel *c = s->channel;
    const QHostAddress local = m_local;
    s->ask([c, local, address, port] { c->startClient(local, address, port); });
    return s;
}

void TTetheringManager::PairManager(const TTetheringManagerInfo &manager) {
    if (!m_enabled)
        return;
    for (PeerSession *s : liveSessions(manager.ManagerIdentifier))
        if (s->client) {
            m_paired.insert(manager.ManagerIdentifier);
            ++m_pendingPairings;
            QTimer::singleShot(0, this, [this] {
                --m_pendingPairings;
                pairingRoundStep();
            });
            return;
        }
    QHostAddress address;
    quint16 port = 0;
    const auto known = m_known.constFind(manager.ManagerIdentifier);
    if (known != m_known.cend()) {
        address = known->address;
        port = known->port;
    } else {
        const int colon = manager.ConnectionString.lastIndexOf(QLatin1Char(':'));
        address = QHostAddress(manager.ConnectionString.left(colon));
        port = quint16(manager.ConnectionString.mid(colon + 1).toUInt());
    }
    if (address.isNull() || port == 0 || !allowedSource(address))
        return;
    m_paired.insert(manager.ManagerIdentifier);
    ++m_pendingPairings;
    startPairing(manager.ManagerIdentifier, address, port, true);
}

void TTetheringManager::UnPairManager(const TTetheringManagerInfo &manager) {
    for (PeerSession *s : liveSessions(manager.ManagerIdentifier))
        if (s->client) {
            s->unpaired = true;
            s->end(QStringLiteral("Unpaired"), FrameType::Unpair);
        }
    m_paired.remove(manager.ManagerIdentifier);
}

TTetheringManagerInfoList TTetheringManager::PairedManagers() const {
    TTetheringManagerInfoList list;
    for (PeerSession *s : m_sessions)
        if (s->client && s->paired() && m_paired.contains(s->remoteManager)) {
            const auto k = m_known.constFind(s->remoteManager);
            TTetheringManagerInfo info;
            if (k != m_known.cend())
                info = k->info;
            info.ManagerIdentifier = s->remoteManager;
            info.ManagerText = s->remoteText;
            list.append(info);
        }
    return list;
}

TTetheringProfileInfoList TTetheringManager::RemoteProfiles() const {
    TTetheringProfileInfoList list;
    QSet<QString> managers;
    for (PeerSession *s : m_sessions) {
        if (!s->paired() || !s->profilesKnown || managers.contains(s->remoteManager))
            continue;
        managers.insert(s->remoteManager);
        for (const ProfileRecord &p : s->profiles)
            list.append({s->remoteManager, p.id, p.text, p.group, p.type, p.version});
    }
    return list;
}

QList<PeerSession *> TTetheringManager::liveSessions(const QString &managerId) const {
    QList<PeerSession *> list;
    for (PeerSession *s : m_sessions)
        if (s->remoteManager == managerId && s->live())
            list.append(s);
    return list;
}

PeerSession *TTetheringManager::sessionFor(const QString &managerId, bool pairIfNeeded) {
    auto ready = [this, &managerId]() -> PeerSession * {
        PeerSession *best = nullptr;
        for (PeerSession *s : liveSessions(managerId))
            if (s->paired() && s->profilesKnown && (!best || s->client))
                best = s;
        return best;
    };
    if (PeerSession *s = ready())
        return s;
    if (!pairIfNeeded || !m_enabled)
        return nullptr;
    bool pending = false;
    for (PeerSession *s : liveSessions(managerId))
        pending = pending || s->client;
    if (!pending) {
        const auto k = m_known.constFind(managerId);
        if (k == m_known.cend())
            return nullptr;
        startPairing(managerId, k->address, k->port, false);
    }
    // Wait for the pairing under way; the window keeps running.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    auto check = connect(this, &TTetheringManager::sessionsChanged, &loop, [&] {
        bool stillPending = false;
        for (PeerSession *s : liveSessions(managerId))
            stillPending = stillPending || (s->client && !(s->paired() && s->profilesKnown));
        if (ready() || !stillPending)
            loop.quit();
    });
    deadline.start(HandshakeMs + 1000);
    loop.exec();
    disconnect(check);
    return ready();
}

QList<ProfileRecord> TTetheringManager::localProfiles() const {
    QList<ProfileRecord> list;
    for (TTetheringAppProfile *p : m_profiles)
        if (p->enabled())
            list.append({p->Identifier(), p->Text, p->Group, QStringLiteral("Application"), 1});
    return list;
}

TTetheringAppProfile *TTetheringManager::localProfile(const QString &id) const {
    for (TTetheringAppProfile *p : m_profiles)
        if (p->enabled() && p->Identifier() == id)
            return p;
    return nullptr;
}

QString TTetheringManager::passwordFor(const QString &managerId) {
    QString password;
    emit RequestManagerPassword(managerId, password);
    return password.isEmpty() ? m_config.Password : password;
}

void TTetheringManager::sessionAuthenticated(PeerSession *s) {
    m_known[s->remoteManager].info.ManagerIdentifier = s->remoteManager;
    m_known[s->remoteManager].info.ManagerText = s->remoteText;
    if (!s->client && s->remotePort != 0) {
        Known &k = m_known[s->remoteManager];
        k.address = s->peer;
        k.port = s->remotePort;
        k.info.ConnectionString = k.address.toString() + QLatin1Char(':') + QString::number(k.port);
    }
    emit sessionsChanged();
}

void TTetheringManager::sessionProfiles(PeerSession *s) {
    if (s->counted) {
        s->counted = false;
        --m_pendingPairings;
        pairingRoundStep(true);
    }
    emit sessionsChanged();
}

// A pairing of the round has ended; listed: it brought its manager's profiles. The profiles are
// reported as each pairing brings them, so a manager that never answers holds up none of the
// others, and once more when the last pairing has ended. Reports due at once go out as one.
void TTetheringManager::pairingRoundStep(bool listed) {
    if (m_pendingPairings > 0 && !listed)
        return;
    m_pendingPairings = qMax(0, m_pendingPairings);
    m_reportListed = m_reportListed || listed;
    if (m_reportQueued)
        return;
    m_reportQueued = true;
    QTimer::singleShot(0, this, [this] {
        const bool due = m_reportListed || m_pendingPairings == 0;
        m_reportQueued = m_reportListed = false;
        if (due)
            emit EndProfilesDiscovery(RemoteProfiles());
    });
}

static QString failureKey(const QHostAddress &from, const QByteArray &sha256) {
    return from.toString() + QLatin1Char('/') + QString::fromLatin1(sha256.toHex());
}

bool TTetheringManager::refusedCertificate(const QHostAddress &from, const QByteArray &sha256) const {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_failures.value(failureKey(from, sha256)).bannedUntil > now)
        return true;
    if (m_provedCertificates.contains(sha256))
        return false;
    int recent = 0;
    const QHash<QByteArray, qint64> failed = m_failedCertificates.value(from.toString());
    for (auto it = failed.cbegin(); it != failed.cend(); ++it)
        recent += it.value() + FailedProofBanMs > now && it.key() != sha256 ? 1 : 0;
    return recent >= MaxFailedCertificates;
}

void TTetheringManager::recordFailedProof(const QHostAddress &from, const QByteArray &sha256) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    Failures &f = m_failures[failureKey(from, sha256)];
    if (++f.count >= MaxFailedProofs) {
        f.count = 0;
        f.bannedUntil = now + FailedProofBanMs;
    }
    QHash<QByteArray, qint64> &failed = m_failedCertificates[from.toString()];
    failed.removeIf([now](const auto &it) { return it.value() + FailedProofBanMs <= now; });
    failed.insert(sha256, now);
}

void TTetheringManager::sessionEnded(PeerSession *s, bool wasPaired, const QString &reason) {
    m_sessions.removeAll(s);
    const QString id = s->remoteManager;
    if (s->proofFailed)
        recordFailedProof(s->peer, s->peerSha);
    if (s->counted) {
        s->counted = false;
        --m_pendingPairings;
        emit PairingFailed(id, reason);
        pairingRoundStep();
    } else if (!wasPaired && s->client) {
        emit PairingFailed(id, reason);
    }
    if (!id.isEmpty() && liveSessions(id).isEmpty()) {
        if (s->client || !m_paired.contains(id))
            m_paired.remove(id);
        // A peer that went away, by saying goodbye or by vanishing, not one that only unpaired.
        if (wasPaired && !s->unpaired && m_enabled)
            QTimer::singleShot(0, this, [this, id] { emit RemoteManagerShutdown(id); });
    }
    emit sessionsChanged();
}

// ---------------------------------------------------------------- application profile

TTetheringAppProfile::TTetheringAppProfile(TTetheringManager *manager, QObject *parent)
    : QObject(parent), Manager(manager), m_id(newId()) {
    if (Manager)
        Manager->m_profiles.append(this);
}

TTetheringAppProfile::~TTetheringAppProfile() {
    if (Manager)
        Manager->m_profiles.removeAll(this);
}

void TTetheringAppProfile::setEnabled(bool on) {
    if (on && (!Manager || !Manager->enabled()))
        throw EAppError(QStringLiteral("The tethering manager is not enabled"));
    m_enabled = on;
}

bool TTetheringAppProfile::Connect(const TTetheringProfileInfo &profile) {
    if (!m_enabled || !Manager)
        return false;
    PeerSession *s = Manager->sessionFor(profile.ManagerIdentifier, true);
    return s && s->hasProfile(profile.ProfileIdentifier);
}

void TTetheringAppProfile::Disconnect(const TTetheringProfileInfo &) {
    // Connections belong to the pairing: they end with an unpair or when either side goes.
}

void TTetheringAppProfile::SendStream(const TTetheringProfileInfo &to, const QString &description, QIODevice *stream) {
    if (!m_enabled || !Manager)
        throw EAppError(QStringLiteral("Peers are not enabled"));
    if (!stream || !stream->isOpen() || !stream->isReadable())
        throw EAppError(QStringLiteral("Nothing to send"));
    if (stream->isSequential())
        throw EAppError(QStringLiteral("Only files and memory streams can be sent"));
    QPointer<PeerSession> s = Manager->sessionFor(to.ManagerIdentifier, true);
    if (!s || !s->hasProfile(to.ProfileIdentifier))
        throw EAppError(QStringLiteral("The peer %1 is not connected").arg(to.ProfileText));
    if (s->out && !s->out->finished)
        throw EAppError(QStringLiteral("A transfer to %1 is still running").arg(to.ProfileText));
    SendSource source;
    source.offset = stream->pos();
    source.size = qMax<qint64>(0, stream->size() - source.offset);
    // The connection's thread reads the stream: a file again by its name, a memory stream by
    // its (shared) bytes, anything else in place while this call waits.
    // (A temporary file may have no name on disk: it is read in place.)
    if (auto *f = qobject_cast<QFile *>(stream);
        f && !qobject_cast<QTemporaryFile *>(stream) && !f->fileName().isEmpty() && QFile::exists(f->fileName()))
        source.fileName = f->fileName();
    else if (auto *b = qobject_cast<QBuffer *>(stream))
        source.bytes = b->data();
    else
        source.device = stream;
    s->startSend(to.ProfileIdentifier, description, source);
    QEventLoop loop;
    std::optional<PeerSession::Out> result;
    connect(s, &PeerSession::sendFinished, &loop, [&] {
        result = *s->out;
        loop.quit();
    });
    connect(s, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (s)
        s->out.reset();
    if (!result)
        throw EAppError(QStringLiteral("The connection to %1 was lost").arg(to.ProfileText));
    if (!result->ok)
        throw EAppError(QStringLiteral("Sending to %1 failed: %2").arg(to.ProfileText, result->error));
    if (!source.device)
        stream->seek(source.offset + source.size);
}

#include "Tethering.moc"
