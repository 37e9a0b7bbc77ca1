#include "platform/tethering/PeerSession_p.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QtEndian>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>

using namespace PeerProtocol;

namespace {
// How far ahead of the socket the sender reads its stream, in frames of what size, and how much
// the receiver lets arrive before it has written it. Blocks that stay in the processor's cache
// move faster than larger ones through the TLS socket's copies, and keep each side's memory small.
constexpr qint64 SendWindow = 512 * 1024;
constexpr qint64 SendChunk = 64 * 1024;
constexpr qint64 ReadWindow = 1024 * 1024;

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

// ---------------------------------------------------------------- wire side

void PeerChannel::startClient(const QHostAddress &local, const QHostAddress &address, quint16 port) {
    init();
    // From the configured address, like every other socket of this manager.
    if (!m_sock->bind(local, 0))
        return end(QStringLiteral("Cannot bind to %1: %2").arg(local.toString(), m_sock->errorString()));
    m_sock->connectToHostEncrypted(address.toString(), port);
}

void PeerChannel::startServer(qintptr descriptor) {
    init();
    if (!m_sock->setSocketDescriptor(descriptor))
        return end(QStringLiteral("Cannot take the connection"));
    m_sock->startServerEncryption();
}

void PeerChannel::verdict(bool allowed) {
    if (m_state != State::Verdict)
        return;
    if (!allowed)
        return end(QStringLiteral("Too many failed proofs from this peer"));
    m_state = State::Hello;
    tellProgress();
    onReadyRead();
}

void PeerChannel::givePassword(const QByteArray &derived) {
    if (m_state != State::Proof || m_password)
        return;
    m_password = !derived.isEmpty();
    if (derived.isEmpty())
        return end(QStringLiteral("No tethering password"));
    m_key = derived;
    if (m_setup.client)
        send(FrameType::Proof, encodeProof(proof("client")));
    else if (m_pendingProof)
        checkProof(*std::exchange(m_pendingProof, std::nullopt));
    onReadyRead();
}

void PeerChannel::refuseStream(quint32 id, const QString &reason) {
    if (!m_beginPending || m_beginPending->id != id)
        return;
    m_beginPending.reset();
    send(FrameType::Done, encodeDone({id, false, reason}));
    onReadyRead();
}

void PeerChannel::init() {
    m_sock = new QSslSocket(this);
    // Large buffers: a few megabytes in flight each way, no more.
    m_sock->setReadBufferSize(ReadWindow);
    m_sock->setSslConfiguration(m_setup.tls);
    m_nonce = randomBytes(NonceBytes);
    m_remoteManager = m_setup.expected;
    connect(m_sock, &QSslSocket::encrypted, this, &PeerChannel::onEncrypted);
    connect(m_sock, &QSslSocket::readyRead, this, &PeerChannel::onReadyRead);
    connect(m_sock, &QSslSocket::encryptedBytesWritten, this, &PeerChannel::pump);
    connect(m_sock, &QSslSocket::disconnected, this, [this] { end(QStringLiteral("The peer closed the connection")); });
    connect(m_sock, &QSslSocket::errorOccurred, this, [this] { end(m_sock->errorString()); });
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] { end(QStringLiteral("Pairing took too long")); });
    m_deadline->start(HandshakeMs);
}

void PeerChannel::send(FrameType t, const QByteArray &payload) {
    if (m_state != State::Closed)
        m_sock->write(encodeFrame(t, payload));
}

void PeerChannel::onEncrypted() {
    if (m_sock->peerCertificate().isNull())
        return end(QStringLiteral("The peer showed no certificate"));
    m_peerSha = m_sock->peerCertificate().digest(QCryptographicHash::Sha256);
    if (m_setup.client) {
        m_state = State::Hello;
        sendHello();
    } else {
        m_state = State::Verdict;  // the manager decides whether this certificate may try
    }
    tellProgress();
}

void PeerChannel::sendHello() {
    send(FrameType::Hello, encodeHello({Version, m_setup.managerId, m_setup.managerText, m_nonce, m_setup.streamPort}));
}

QByteArray PeerChannel::proof(const QByteArray &role) const {
    if (m_setup.client)
        return pairingProof(m_key, role, m_setup.localSha, m_peerSha, m_nonce, m_remoteNonce, m_setup.managerId,
                            m_remoteManager);
    return pairingProof(m_key, role, m_peerSha, m_setup.localSha, m_remoteNonce, m_nonce, m_remoteManager,
                        m_setup.managerId);
}

void PeerChannel::onReadyRead() {
    while (m_state != State::Closed && m_state != State::Verdict && !m_beginPending) {
        if (m_dataLeft > 0) {
            const qint64 n = m_sock->read(m_scratch.data(), qMin<qint64>(m_dataLeft, m_scratch.size()));
            if (n <= 0)
                return;
            m_dataLeft -= n;
            onData(m_scratch.constData(), n);
            continue;
        }
        char header[FrameHeaderBytes];
        if (m_sock->peek(header, FrameHeaderBytes) < FrameHeaderBytes)
            return;
        const quint8 type = quint8(header[0]);
        const quint32 length = qFromBigEndian<quint32>(header + 1);
        if (type < quint8(FrameType::Hello) || type > quint8(FrameType::Bye) ||
            length > (type == quint8(FrameType::Data) ? MaxDataPayload : MaxControlPayload))
            return end(QStringLiteral("The peer sent a malformed frame"));
        if (type == quint8(FrameType::Data)) {
            m_sock->read(header, FrameHeaderBytes);
            if (m_state != State::Paired || !m_in || qint64(length) > m_in->size - m_in->received)
                return end(QStringLiteral("The peer sent more than it announced"));
            m_dataLeft = length;
            continue;
        }
        if (m_sock->bytesAvailable() < FrameHeaderBytes + qint64(length))
            return;
        m_sock->read(header, FrameHeaderBytes);
        handle(Frame{FrameType(type), m_sock->read(length)});
    }
}

void PeerChannel::handle(const Frame &f) {
    switch (m_state) {
    case State::Hello:
        if (f.type != FrameType::Hello)
            return end(QStringLiteral("Unexpected frame before pairing"));
        return onHello(f.payload);
    case State::Proof:
        if (f.type != FrameType::Proof || m_pendingProof || (m_setup.client && !m_password))
            return end(QStringLiteral("Unexpected frame before pairing"));
        if (!m_password) {
            m_pendingProof = f.payload;  // checked once the application told the password
            return;
        }
        return checkProof(f.payload);
    case State::Paired: return onPairedFrame(f);
    default: return end(QStringLiteral("Unexpected frame"));
    }
}

template <class F>
void PeerChannel::tell(F f) {
    QMetaObject::invokeMethod(m_session, std::move(f), Qt::QueuedConnection);
}

void PeerChannel::tellProgress() {
    PeerSession *s = m_session;
    tell([s, st = int(m_state)] { s->onProgress(st); });
    if (m_state == State::Verdict)
        tell([s, sha = m_peerSha] { s->onEncrypted(sha); });
}

void PeerChannel::end(const QString &reason, std::optional<FrameType> farewell) {
    if (m_state == State::Closed)
        return;
    const bool wasPaired = m_state == State::Paired;
    if (farewell && wasPaired)
        m_sock->write(encodeFrame(*farewell, QByteArrayLiteral("{}")));
    if (farewell == FrameType::Unpair)
        m_unpaired = true;
    m_state = State::Closed;
    if (m_deadline)
        m_deadline->stop();
    m_in.reset();  // a half-received stream leaves nothing behind
    m_out.reset();
    if (m_sock) {
        m_sock->disconnect(this);
        if (farewell && wasPaired) {
            m_sock->flush();
            m_sock->disconnectFromHost();
        } else {
            m_sock->abort();
        }
    }
    PeerSession *s = m_session;
    tell([s, reason, wasPaired, u = m_unpaired, p = m_proofFailed] { s->onEnded(reason, wasPaired, u, p); });
}

void PeerChannel::onHello(const QByteArray &payload) {
    const auto h = parseHello(payload);
    if (!h || h->version != Version)
        return end(QStringLiteral("The peer speaks another protocol version"));
    if (m_setup.client && h->manager != m_remoteManager)
        return end(QStringLiteral("The peer is not the manager that was discovered"));
    if (h->manager == m_setup.managerId)
        return end(QStringLiteral("A manager cannot pair with itself"));
    m_remoteManager = h->manager;
    m_remoteNonce = h->nonce;
    if (!m_setup.client)
        sendHello();
    // The side that connected proves first, once the application told the password; the other
    // answers only after checking it.
    m_state = State::Proof;
    PeerSession *s = m_session;
    tell([s, id = h->manager, text = h->text, port = h->port] { s->onHello(id, text, port); });
}

void PeerChannel::checkProof(const QByteArray &payload) {
    const auto mac = parseProof(payload);
    if (!mac || !sameMac(*mac, proof(m_setup.client ? "server" : "client"))) {
        m_proofFailed = true;
        return end(QStringLiteral("The peer did not prove the tethering password"));
    }
    if (!m_setup.client)
        send(FrameType::Proof, encodeProof(proof("server")));
    m_state = State::Paired;
    m_deadline->stop();
    send(FrameType::Profiles, m_setup.profiles);
    PeerSession *s = m_session;
    tell([s] { s->onPaired(); });
}

void PeerChannel::onPairedFrame(const Frame &f) {
    PeerSession *s = m_session;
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
        if (!b || m_in)
            return end(QStringLiteral("Unexpected stream start"));
        m_beginPending = *b;  // nothing more is read until the manager decided
        tell([s, b = *b] { s->onBegin(b); });
        return;
    }
    case FrameType::Accept: {
        const auto id = parseAccept(f.payload);
        if (!id || !m_out || m_out->id != *id || m_out->accepted)
            return end(QStringLiteral("Unexpected acceptance"));
        m_out->accepted = true;
        return pump();
    }
    case FrameType::Done: {
        const auto d = parseDone(f.payload);
        if (!d || !m_out || m_out->id != d->id)
            return end(QStringLiteral("Unexpected completion"));
        if (d->ok && m_out->sent < m_out->source.size)
            return end(QStringLiteral("The peer confirmed a stream it did not have"));
        m_out.reset();
        tell([s, ok = d->ok, e = d->error.isEmpty() ? QStringLiteral("The peer refused the stream") : d->error] {
            s->onSendFinished(ok, e);
        });
        return;
    }
    case FrameType::Unpair: m_unpaired = true; return end(QStringLiteral("The peer unpaired"));
    case FrameType::Bye: return end(QStringLiteral("The peer shut down"));
    default: return end(QStringLiteral("Unexpected frame"));
    }
}

void PeerChannel::acceptStream(quint32 id, const QString &folder) {
    if (!m_beginPending || m_beginPending->id != id || m_state != State::Paired)
        return;
    const Begin b = *std::exchange(m_beginPending, std::nullopt);
    auto file = QSharedPointer<QTemporaryFile>::create(QDir(folder).filePath(QStringLiteral(".peer-XXXXXX.part")));
    // Locked while it is written: a program that starts meanwhile with the same receive folder
    // sees a live transfer, not a leftover of a stopped one.
    if (file->open())
        ::flock(file->handle(), LOCK_EX | LOCK_NB);
    if (!file->isOpen()) {
        const QString reason = QStringLiteral("Cannot write into %1").arg(folder);
        send(FrameType::Done, encodeDone({id, false, reason}));
        PeerSession *s = m_session;
        tell([s, reason] { s->onRefused(reason); });
        return onReadyRead();
    }
    m_in = In{b.id, b.size, 0, b.description, file, false};
    if (m_scratch.isEmpty())
        m_scratch.resize(MaxDataPayload);
    send(FrameType::Accept, encodeAccept(b.id));
    if (b.size == 0)
        complete();
    onReadyRead();
}

void PeerChannel::onData(const char *data, qint64 n) {
    m_in->received += n;
    if (!m_in->discard && m_in->file->write(data, n) != n) {
        m_in->discard = true;
        m_in->file.reset();
        send(FrameType::Done, encodeDone({m_in->id, false, QStringLiteral("The receiver could not write the stream")}));
    }
    if (m_in->received == m_in->size && m_dataLeft == 0)
        complete();
}

void PeerChannel::complete() {
    In done = *m_in;
    m_in.reset();
    if (done.discard)
        return;
    if (!done.file->flush()) {
        send(FrameType::Done, encodeDone({done.id, false, QStringLiteral("The receiver could not write the stream")}));
        return;
    }
    done.file->close();
    done.file->moveToThread(m_setup.home);  // the application owns it from here
    send(FrameType::Done, encodeDone({done.id, true, {}}));
    TRemoteResource r;
    r.hint = done.description;
    r.size = done.size;
    r.file = done.file;
    PeerSession *s = m_session;
    tell([s, r] { s->onReceived(r); });
}

void PeerChannel::sendStream(quint32 id, const QByteArray &begin, const SendSource &source) {
    PeerSession *s = m_session;
    if (m_state != State::Paired) {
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
    m_out = std::move(o);
    send(FrameType::Begin, begin);
}

void PeerChannel::pump() {
    if (!m_out || !m_out->accepted || m_state != State::Paired)
        return;
    while (m_out->sent < m_out->source.size && m_sock->bytesToWrite() + m_sock->encryptedBytesToWrite() < SendWindow) {
        const qint64 n = qMin<qint64>(m_out->source.size - m_out->sent, SendChunk);
        QByteArray frame(FrameHeaderBytes + n, Qt::Uninitialized);
        frame[0] = char(FrameType::Data);
        qToBigEndian<quint32>(quint32(n), frame.data() + 1);
        char *to = frame.data() + FrameHeaderBytes;
        qint64 got = 0;
        if (m_out->file) {
            while (got < n) {
                const qint64 r = m_out->file->read(to + got, n - got);
                if (r <= 0)
                    break;
                got += r;
            }
        } else if (m_out->source.device) {
            got = m_out->source.device->read(to, n);
        } else {
            const qint64 at = m_out->source.offset + m_out->sent;
            got = qBound<qint64>(0, qMin(n, m_out->source.bytes.size() - at), n);
            memcpy(to, m_out->source.bytes.constData() + at, size_t(got));
        }
        if (got != n)
            return end(QStringLiteral("Cannot read the stream to send"));
        m_sock->write(frame);
        m_out->sent += n;
    }
}

// ---------------------------------------------------------------- manager's side

PeerSession::PeerSession(TTetheringManager *m, bool client, const QString &expected)
    : QObject(m), m_manager(m), m_client(client), m_remoteManager(expected) {
    m_age.start();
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
    m_channel = new PeerChannel(setup, this);
    m_channel->moveToThread(m->m_io);
}

bool PeerSession::silent() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return m_descriptor >= 0 && m_state == State::Tls &&
           ::getsockopt(int(m_descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received &&
           info.tcpi_bytes_received == 0;
}

void PeerSession::startSend(const QString &to, const QString &description, const SendSource &source) {
    Out o;
    o.id = m_nextStreamId++;
    const QByteArray begin = encodeBegin({o.id, source.size, to, description});
    if (quint32(begin.size()) > MaxControlPayload)
        throw EAppError(QStringLiteral("The description is too long to send (%1 characters)").arg(description.size()));
    m_out = o;
    PeerChannel *c = m_channel;
    ask([c, id = o.id, begin, source] { c->sendStream(id, begin, source); });
}

void PeerSession::onProgress(int channelState) {
    if (m_state == State::Closed)
        return;
    // Verdict counts as the TLS stage.
    m_state = channelState <= int(PeerChannel::State::Verdict) ? State::Tls
              : channelState == int(PeerChannel::State::Hello) ? State::Hello
                                                               : State::Proof;
}

void PeerSession::onEncrypted(const QByteArray &sha) {
    m_peerSha = sha;
    const bool allowed = !m_manager->refusedCertificate(m_peer, sha);
    PeerChannel *c = m_channel;
    ask([c, allowed] { c->verdict(allowed); });
}

void PeerSession::onHello(const QString &id, const QString &text, quint16 port) {
    m_remoteManager = id;
    m_remoteText = text;
    m_remotePort = port;
    m_state = State::Proof;
    const QString password = m_manager->passwordFor(m_remoteManager);
    const QByteArray key = password.isEmpty() ? QByteArray() : cachedPairingKey(password);
    PeerChannel *c = m_channel;
    ask([c, key] { c->givePassword(key); });
}

void PeerSession::onPaired() {
    if (m_closing)
        return;
    m_state = State::Paired;
    m_manager->m_provedCertificates.insert(m_peerSha);
    m_manager->sessionAuthenticated(this);
}

void PeerSession::onProfiles(const QList<ProfileRecord> &list) {
    m_profiles = list;
    m_profilesKnown = true;
    m_manager->sessionProfiles(this);
}

void PeerSession::onBegin(const Begin &b) {
    PeerChannel *c = m_channel;
    const auto refuse = [&](const QString &reason, TTetheringAppProfile *profile) {
        ask([c, id = b.id, reason] { c->refuseStream(id, reason); });
        if (profile)
            emit profile->ResourceRefused(b.description, reason);
    };
    TTetheringAppProfile *target = m_manager->localProfile(b.to);
    if (!target)
        return refuse(QStringLiteral("No such profile here"), nullptr);
    const qint64 cap = m_manager->m_config.maxStreamBytes;
    if (b.size > cap)
        return refuse(
            QStringLiteral("The stream of %1 bytes is larger than the %2 bytes this peer accepts").arg(b.size).arg(cap),
            target);
    QString folder = target->receiveFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < b.size + 1024 * 1024)
        return refuse(QStringLiteral("No room for the stream in %1").arg(folder), target);
    m_incomingProfile = target;
    m_incomingDescription = b.description;
    ask([c, id = b.id, folder] { c->acceptStream(id, folder); });
}

void PeerSession::onRefused(const QString &reason) {
    if (m_incomingProfile)
        emit m_incomingProfile->ResourceRefused(m_incomingDescription, reason);
}

void PeerSession::onReceived(const TRemoteResource &r) {
    // Delivered from the event loop, as every other event.
    QPointer<TTetheringAppProfile> profile = m_incomingProfile;
    QTimer::singleShot(0, m_manager, [profile, r] {
        if (profile)
            emit profile->ResourceReceived(r);
    });
}

void PeerSession::onSendFinished(bool ok, const QString &error) {
    if (!m_out || m_out->finished)
        return;
    m_out->finished = true;
    m_out->ok = ok;
    m_out->error = error;
    emit sendFinished();
}

void PeerSession::onEnded(const QString &reason, bool wasPaired, bool wasUnpaired, bool failedProof) {
    if (m_state == State::Closed)
        return;
    m_state = State::Closed;
    m_unpaired = m_unpaired || wasUnpaired;
    m_proofFailed = failedProof;
    if (m_channel) {
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    onSendFinished(false, reason);
    if (!m_detached)
        m_manager->sessionEnded(this, wasPaired, reason);
    deleteLater();
}
