#include "platform/tethering/Tethering.h"

#include "platform/Errors.h"
#include "platform/Settings.h"
#include "platform/tethering/PeerIdentity.h"
#include "platform/tethering/PeerProtocol.h"

#include <QCryptographicHash>
#include <QDir>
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
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

using namespace PeerProtocol;

namespace {
// A connection that has not proved the password within this time is dropped.
constexpr int HandshakeMs = 10000;
// Connections that have not yet proved the password, at most.
constexpr int MaxUnprovenSessions = 16;
// How far ahead of the socket the sender reads its stream; bounds the sender's memory.
constexpr qint64 SendWindow = 512 * 1024;
constexpr qint64 ChunkBytes = 64 * 1024;
// Failed proofs tolerated from one address before it is turned away for a while.
constexpr int MaxFailedProofs = 5;
constexpr qint64 FailedProofBanMs = 60000;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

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
    c.DiscoveryTimeout = qBound(100, appSetting(QStringLiteral("Peers/DiscoveryTimeout"), c.DiscoveryTimeout).toInt(), 60000);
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
        throw EInOutError(QStringLiteral("Cannot read the received stream %1").arg(fileName()));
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

// ---------------------------------------------------------------- one paired connection

struct TTetheringManager::Identity {
    PeerIdentity id;
    QByteArray sha256;
    QSslConfiguration tls;
};

class PeerSession : public QObject {
    Q_OBJECT
public:
    enum class State { Tls, Hello, Proof, Paired, Closed };

    PeerSession(TTetheringManager *m, QSslSocket *socket, bool client, const QString &expected)
        : QObject(m), manager(m), sock(socket), client(client), remoteManager(expected) {
        sock->setParent(this);
        sock->setReadBufferSize(2 * 1024 * 1024);
        sock->setSslConfiguration(m->m_identity->tls);
        nonce = randomBytes(NonceBytes);
        peer = QHostAddress(sock->peerAddress().toIPv4Address());
        connect(sock, &QSslSocket::encrypted, this, &PeerSession::onEncrypted);
        connect(sock, &QSslSocket::readyRead, this, &PeerSession::onReadyRead);
        connect(sock, &QSslSocket::encryptedBytesWritten, this, &PeerSession::pump);
        connect(sock, &QSslSocket::disconnected, this, [this] { end(QStringLiteral("The peer closed the connection")); });
        connect(sock, &QSslSocket::errorOccurred, this, [this] { end(sock->errorString()); });
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [this] { end(QStringLiteral("Pairing took too long")); });
        timer.start(HandshakeMs);
    }

    TTetheringManager *manager;
    QSslSocket *sock;
    bool client;
    State state = State::Tls;
    QHostAddress peer;      // the other end, kept for after the socket closed
    QString remoteManager;  // expected before Hello when client
    QString remoteText;
    quint16 remotePort = 0;
    QByteArray nonce, remoteNonce;
    QList<ProfileRecord> profiles;
    bool profilesKnown = false;
    bool counted = false;      // part of a pairing round
    bool unpaired = false;     // closed by an unpair, either side
    bool proofFailed = false;
    QTimer timer;
    FrameReader reader;

    // Outgoing stream.
    struct Out {
        quint32 id = 0;
        QIODevice *dev = nullptr;
        qint64 remaining = 0;
        bool accepted = false;
        bool finished = false;
        bool ok = false;
        QString error;
    };
    std::optional<Out> out;
    quint32 nextStreamId = 1;

    // Incoming stream.
    struct In {
        quint32 id = 0;
        qint64 size = 0;
        qint64 received = 0;
        QString description;
        QSharedPointer<QTemporaryFile> file;
        TTetheringAppProfile *profile = nullptr;
        bool discard = false;
    };
    std::optional<In> in;

    bool paired() const { return state == State::Paired; }
    bool hasProfile(const QString &id) const {
        for (const ProfileRecord &p : profiles)
            if (p.id == id)
                return true;
        return false;
    }

    void send(FrameType t, const QByteArray &payload) {
        if (state != State::Closed)
            sock->write(encodeFrame(t, payload));
    }

    // Ends the session once; said goodbye first when kind is Bye or Unpair.
    void end(const QString &reason, std::optional<FrameType> farewell = std::nullopt) {
        if (state == State::Closed)
            return;
        const bool wasPaired = paired();
        if (farewell && wasPaired)
            sock->write(encodeFrame(*farewell, QByteArrayLiteral("{}")));
        state = State::Closed;
        timer.stop();
        if (out && !out->finished) {
            out->finished = true;
            out->ok = false;
            out->error = reason;
            emit sendFinished();
        }
        in.reset();  // a half-received stream leaves nothing behind
        if (farewell && wasPaired) {
            sock->flush();
            sock->disconnectFromHost();
        }
        else
            sock->abort();
        manager->sessionEnded(this, wasPaired, reason);
        deleteLater();
    }

    void startSend(const QString &to, const QString &description, QIODevice *dev, qint64 size) {
        Out o;
        o.id = nextStreamId++;
        o.dev = dev;
        o.remaining = size;
        const QByteArray begin = encodeBegin({o.id, size, to, description});
        if (quint32(begin.size()) > MaxControlPayload)
            throw EAppError(QStringLiteral("The description is too long to send (%1 characters)").arg(description.size()));
        out = o;
        send(FrameType::Begin, begin);
    }

signals:
    void sendFinished();
    void stateChanged();

private:
    void onEncrypted() {
        if (sock->peerCertificate().isNull())
            return end(QStringLiteral("The peer showed no certificate"));
        state = State::Hello;
        if (client)
            sendHello();
    }

    void sendHello() {
        send(FrameType::Hello, encodeHello({Version, manager->m_id, manager->Text, nonce, manager->streamPort()}));
    }

    QByteArray proof(const QByteArray &role, const QString &password) const {
        const QByteArray peerSha = sock->peerCertificate().digest(QCryptographicHash::Sha256);
        const QByteArray &mine = manager->m_identity->sha256;
        const QByteArray key = pairingKey(password);
        if (client)
            return pairingProof(key, role, mine, peerSha, nonce, remoteNonce, manager->m_id, remoteManager);
        return pairingProof(key, role, peerSha, mine, remoteNonce, nonce, remoteManager, manager->m_id);
    }

    void onReadyRead() {
        while (state != State::Closed && sock->bytesAvailable() > 0) {
            reader.feed(sock->read(qMin<qint64>(sock->bytesAvailable(), 1024 * 1024)));
            while (state != State::Closed) {
                std::optional<Frame> f = reader.next();
                if (!f)
                    break;
                handle(*f);
            }
            if (reader.failed())
                return end(QStringLiteral("The peer sent a malformed frame"));
        }
    }

    void handle(const Frame &f) {
        switch (state) {
        case State::Hello:
            if (f.type != FrameType::Hello)
                return end(QStringLiteral("Unexpected frame before pairing"));
            return onHello(f.payload);
        case State::Proof:
            if (f.type != FrameType::Proof)
                return end(QStringLiteral("Unexpected frame before pairing"));
            return onProof(f.payload);
        case State::Paired:
            return onPairedFrame(f);
        default:
            return end(QStringLiteral("Unexpected frame"));
        }
    }

    void onHello(const QByteArray &payload) {
        const auto h = parseHello(payload);
        if (!h || h->version != Version)
            return end(QStringLiteral("The peer speaks another protocol version"));
        if (client && h->manager != remoteManager)
            return end(QStringLiteral("The peer is not the manager that was discovered"));
        if (h->manager == manager->m_id)
            return end(QStringLiteral("A manager cannot pair with itself"));
        remoteManager = h->manager;
        remoteText = h->text;
        remotePort = h->port;
        remoteNonce = h->nonce;
        if (client) {
            // The side that connected proves first; the other answers only after checking it.
            const QString password = manager->passwordFor(remoteManager);
            if (password.isEmpty())
                return end(QStringLiteral("No tethering password"));
            send(FrameType::Proof, encodeProof(proof("client", password)));
        } else {
            sendHello();
        }
        state = State::Proof;
    }

    void onProof(const QByteArray &payload) {
        const auto mac = parseProof(payload);
        const QString password = manager->passwordFor(remoteManager);
        if (!mac || password.isEmpty() || !sameMac(*mac, proof(client ? "server" : "client", password))) {
            proofFailed = true;
            return end(QStringLiteral("The peer did not prove the tethering password"));
        }
        if (!client)
            send(FrameType::Proof, encodeProof(proof("server", password)));
        state = State::Paired;
        timer.stop();
        send(FrameType::Profiles, encodeProfiles(manager->localProfiles()));
        manager->sessionAuthenticated(this);
    }

    void onPairedFrame(const Frame &f) {
        switch (f.type) {
        case FrameType::Profiles: {
            const auto list = parseProfiles(f.payload);
            if (!list)
                return end(QStringLiteral("The peer sent a malformed profile list"));
            profiles = *list;
            profilesKnown = true;
            manager->sessionProfiles(this);
            return;
        }
        case FrameType::Begin:
            return onBegin(f.payload);
        case FrameType::Data:
            return onData(f.payload);
        case FrameType::Accept: {
            const auto id = parseAccept(f.payload);
            if (!id || !out || out->id != *id || out->accepted || out->finished)
                return end(QStringLiteral("Unexpected acceptance"));
            out->accepted = true;
            return pump();
        }
        case FrameType::Done: {
            const auto d = parseDone(f.payload);
            if (!d || !out || out->id != d->id || out->finished)
                return end(QStringLiteral("Unexpected completion"));
            if (d->ok && out->remaining > 0)
                return end(QStringLiteral("The peer confirmed a stream it did not have"));
            out->finished = true;
            out->ok = d->ok;
            out->error = d->error.isEmpty() ? QStringLiteral("The peer refused the stream") : d->error;
            emit sendFinished();
            return;
        }
        case FrameType::Unpair:
            unpaired = true;
            return end(QStringLiteral("The peer unpaired"));
        case FrameType::Bye:
            return end(QStringLiteral("The peer shut down"));
        default:
            return end(QStringLiteral("Unexpected frame"));
        }
    }

    void refuse(quint32 id, const QString &description, const QString &reason, TTetheringAppProfile *profile) {
        send(FrameType::Done, encodeDone({id, false, reason}));
        if (profile)
            emit profile->ResourceRefused(description, reason);
    }

    void onBegin(const QByteArray &payload) {
        const auto b = parseBegin(payload);
        if (!b || in)
            return end(QStringLiteral("Unexpected stream start"));
        TTetheringAppProfile *target = manager->localProfile(b->to);
        if (!target)
            return refuse(b->id, b->description, QStringLiteral("No such profile here"), nullptr);
        const qint64 cap = manager->m_config.MaxStreamBytes;
        if (b->size > cap)
            return refuse(b->id, b->description,
                          QStringLiteral("The stream of %1 bytes is larger than the %2 bytes this peer accepts")
                              .arg(b->size)
                              .arg(cap),
                          target);
        QString folder = target->receiveFolder();
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::tempPath();
        QStorageInfo storage(folder);
        if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < b->size + 1024 * 1024)
            return refuse(b->id, b->description, QStringLiteral("No room for the stream in %1").arg(folder), target);
        auto file = QSharedPointer<QTemporaryFile>::create(QDir(folder).filePath(QStringLiteral(".peer-XXXXXX.part")));
        if (!file->open())
            return refuse(b->id, b->description, QStringLiteral("Cannot write into %1").arg(folder), target);
        in = In{b->id, b->size, 0, b->description, file, target, false};
        send(FrameType::Accept, encodeAccept(b->id));
        if (b->size == 0)
            complete();
    }

    void onData(const QByteArray &payload) {
        if (!in || payload.size() > in->size - in->received)
            return end(QStringLiteral("The peer sent more than it announced"));
        in->received += payload.size();
        if (!in->discard && in->file->write(payload) != payload.size()) {
            in->discard = true;
            in->file.reset();
            send(FrameType::Done, encodeDone({in->id, false, QStringLiteral("The receiver could not write the stream")}));
        }
        if (in->received == in->size)
            complete();
    }

    void complete() {
        In done = *in;
        in.reset();
        if (done.discard)
            return;
        if (!done.file->flush()) {
            send(FrameType::Done, encodeDone({done.id, false, QStringLiteral("The receiver could not write the stream")}));
            return;
        }
        done.file->close();
        send(FrameType::Done, encodeDone({done.id, true, {}}));
        TRemoteResource r;
        r.Hint = done.description;
        r.Size = done.size;
        r.File = done.file;
        // Delivered from the event loop, never from inside this frame's handling.
        QPointer<TTetheringAppProfile> profile = done.profile;
        QTimer::singleShot(0, manager, [profile, r] {
            if (profile)
                emit profile->ResourceReceived(r);
        });
    }

public:
    void pump() {
        if (!out || !out->accepted || out->finished || state != State::Paired)
            return;
        while (out->remaining > 0 && sock->bytesToWrite() + sock->encryptedBytesToWrite() < SendWindow) {
            const QByteArray chunk = out->dev->read(qMin(out->remaining, ChunkBytes));
            if (chunk.isEmpty())
                return end(QStringLiteral("Cannot read the stream to send: %1").arg(out->dev->errorString()));
            sock->write(encodeFrameHeader(FrameType::Data, quint32(chunk.size())));
            sock->write(chunk);
            out->remaining -= chunk.size();
        }
    }
};

// ---------------------------------------------------------------- manager

TTetheringManager::TTetheringManager(QObject *parent) : QObject(parent), m_id(newId()) {
    qRegisterMetaType<TTetheringProfileInfo>();
    qRegisterMetaType<TTetheringManagerInfo>();
    qRegisterMetaType<TRemoteResource>();
    m_discoveryTimer = new QTimer(this);
    m_discoveryTimer->setSingleShot(true);
    connect(m_discoveryTimer, &QTimer::timeout, this, &TTetheringManager::finishDiscovery);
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
    } catch (...) {
    }
    for (TTetheringAppProfile *p : std::as_const(m_profiles))
        p->Manager = nullptr;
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
        for (PeerSession *s : QList<PeerSession *>(m_sessions))
            s->end(QStringLiteral("Shut down"), FrameType::Bye);
        m_sessions.clear();
        m_paired.clear();
        m_pendingPairings = 0;
        delete m_udp;
        m_udp = nullptr;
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
    m_multicast = m_config.Targets.isEmpty() && !m_local.isLoopback() &&
                  (iface.flags() & QNetworkInterface::CanMulticast);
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
        bound = udp->bind(QHostAddress::AnyIPv4, m_config.Port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    } else {
        bound = udp->bind(m_local, m_config.Port);
    }
    if (!bound)
        throw EAppError(QStringLiteral("Peers: cannot listen on UDP port %1: %2").arg(m_config.Port).arg(udp->errorString()));
    if (m_multicast) {
        udp->setMulticastInterface(iface);
        udp->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        if (!udp->joinMulticastGroup(QHostAddress(m_config.Group), iface))
            throw EAppError(QStringLiteral("Peers: cannot join %1 on %2").arg(m_config.Group, iface.name()));
    }
    auto tcp = std::make_unique<PeerServer>(this);
    if (!tcp->listen(m_local, m_config.StreamPort))
        throw EAppError(QStringLiteral("Peers: cannot listen on %1: %2").arg(m_local.toString(), tcp->errorString()));
    m_udp = udp.release();
    m_tcp = tcp.release();
    connect(m_udp, &QUdpSocket::readyRead, this, &TTetheringManager::readDatagrams);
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
    if (!m_udp)
        return;
    const QByteArray dg = encodeDatagram(
        {DatagramKind::Announce, m_id, Text, QHostInfo::localHostName(), streamPort(), m_round});
    if (!m_config.Targets.isEmpty()) {
        for (const QString &t : std::as_const(m_config.Targets)) {
            const int colon = t.lastIndexOf(QLatin1Char(':'));
            const QHostAddress host(colon > 0 ? t.left(colon) : t);
            const quint16 port = colon > 0 ? quint16(t.mid(colon + 1).toUInt()) : m_config.Port;
            // Nothing leaves the configured interface's network.
            if (port == 0 || !allowedSource(host) || (host == m_local && port == discoveryPort()))
                continue;
            m_udp->writeDatagram(dg, host, port);
        }
    } else if (m_multicast) {
        m_udp->writeDatagram(dg, QHostAddress(m_config.Group), m_config.Port);
    } else {
        m_udp->writeDatagram(dg, m_broadcast, m_config.Port);
    }
}

void TTetheringManager::readDatagrams() {
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram dg = m_udp->receiveDatagram(MaxDatagram + 1);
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
        TTetheringManagerInfo info{d->manager, d->name, d->text,
                                   from.toString() + QLatin1Char(':') + QString::number(d->port),
                                   QStringLiteral("Network"), Version};
        m_known[d->manager] = Known{info, from, d->port};
        if (d->kind == DatagramKind::Announce) {
            m_udp->writeDatagram(encodeDatagram({DatagramKind::Answer, m_id, Text, QHostInfo::localHostName(),
                                                 streamPort(), d->round}),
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
    auto sock = std::make_unique<QSslSocket>();
    if (!sock->setSocketDescriptor(descriptor))
        return;
    int unproven = 0;
    for (PeerSession *s : std::as_const(m_sessions))
        unproven += s->paired() ? 0 : 1;
    const QString from = QHostAddress(sock->peerAddress().toIPv4Address()).toString();
    const bool banned = m_failures.value(from).bannedUntil > QDateTime::currentMSecsSinceEpoch();
    if (unproven >= MaxUnprovenSessions || banned || !allowedSource(sock->peerAddress())) {
        sock->abort();
        return;
    }
    auto *s = new PeerSession(this, sock.release(), false, QString());
    m_sessions.append(s);
    s->sock->startServerEncryption();
}

PeerSession *TTetheringManager::startPairing(const QString &managerId, const QHostAddress &address, quint16 port,
                                             bool counted) {
    auto *s = new PeerSession(this, new QSslSocket, true, managerId);
    s->peer = address;
    s->counted = counted;
    m_sessions.append(s);
    s->sock->connectToHostEncrypted(address.toString(), port);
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
        if (s->remoteManager == managerId && s->state != PeerSession::State::Closed)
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
        pairingRoundStep();
    }
    emit sessionsChanged();
}

void TTetheringManager::pairingRoundStep() {
    if (m_pendingPairings > 0)
        return;
    m_pendingPairings = 0;
    QTimer::singleShot(0, this, [this] {
        if (m_pendingPairings == 0)
            emit EndProfilesDiscovery(RemoteProfiles());
    });
}

void TTetheringManager::sessionEnded(PeerSession *s, bool wasPaired, const QString &reason) {
    m_sessions.removeAll(s);
    const QString id = s->remoteManager;
    if (s->proofFailed) {
        Failures &f = m_failures[s->peer.toString()];
        if (++f.count >= MaxFailedProofs) {
            f.count = 0;
            f.bannedUntil = QDateTime::currentMSecsSinceEpoch() + FailedProofBanMs;
        }
    }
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
    const qint64 size = qMax<qint64>(0, stream->size() - stream->pos());
    s->startSend(to.ProfileIdentifier, description, stream, size);
    QEventLoop loop;
    connect(s, &PeerSession::sendFinished, &loop, &QEventLoop::quit);
    connect(s, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!s->out->finished)
        loop.exec();
    if (!s)
        throw EAppError(QStringLiteral("The connection to %1 was lost").arg(to.ProfileText));
    const PeerSession::Out result = *s->out;
    s->out.reset();
    if (!result.ok)
        throw EAppError(QStringLiteral("Sending to %1 failed: %2").arg(to.ProfileText, result.error));
}

#include "Tethering.moc"
