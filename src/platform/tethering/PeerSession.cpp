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
    if (!sock->bind(local, 0))
        return end(QStringLiteral("Cannot bind to %1: %2").arg(local.toString(), sock->errorString()));
    sock->connectToHostEncrypted(address.toString(), port);
}

void PeerChannel::startServer(qintptr descriptor) {
    init();
    if (!sock->setSocketDescriptor(descriptor))
        return end(QStringLiteral("Cannot take the connection"));
    sock->startServerEncryption();
}

void PeerChannel::verdict(bool allowed) {
    if (state != State::Verdict)
        return;
    if (!allowed)
        return end(QStringLiteral("Too many failed proofs from this peer"));
    state = State::Hello;
    tellProgress();
    onReadyRead();
}

void PeerChannel::givePassword(const QByteArray &derived) {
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

void PeerChannel::refuseStream(quint32 id, const QString &reason) {
    if (!beginPending || beginPending->id != id)
        return;
    beginPending.reset();
    send(FrameType::Done, encodeDone({id, false, reason}));
    onReadyRead();
}

void PeerChannel::init() {
    sock = new QSslSocket(this);
    // Large buffers: a few megabytes in flight each way, no more.
    sock->setReadBufferSize(ReadWindow);
    sock->setSslConfiguration(setup.tls);
    nonce = randomBytes(NonceBytes);
    remoteManager = setup.expected;
    connect(sock, &QSslSocket::encrypted, this, &PeerChannel::onEncrypted);
    connect(sock, &QSslSocket::readyRead, this, &PeerChannel::onReadyRead);
    connect(sock, &QSslSocket::encryptedBytesWritten, this, &PeerChannel::pump);
    connect(sock, &QSslSocket::disconnected, this, [this] { end(QStringLiteral("The peer closed the connection")); });
    connect(sock, &QSslSocket::errorOccurred, this, [this] { end(sock->errorString()); });
    deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this] { end(QStringLiteral("Pairing took too long")); });
    deadline->start(HandshakeMs);
}

void PeerChannel::send(FrameType t, const QByteArray &payload) {
    if (state != State::Closed)
        sock->write(encodeFrame(t, payload));
}

void PeerChannel::onEncrypted() {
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

void PeerChannel::sendHello() {
    send(FrameType::Hello, encodeHello({Version, setup.managerId, setup.managerText, nonce, setup.streamPort}));
}

QByteArray PeerChannel::proof(const QByteArray &role) const {
    if (setup.client)
        return pairingProof(key, role, setup.localSha, peerSha, nonce, remoteNonce, setup.managerId, remoteManager);
    return pairingProof(key, role, peerSha, setup.localSha, remoteNonce, nonce, remoteManager, setup.managerId);
}

void PeerChannel::onReadyRead() {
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

void PeerChannel::handle(const Frame &f) {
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
    r.hint = done.description;
    r.size = done.size;
    r.file = done.file;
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

// ---------------------------------------------------------------- manager's side

PeerSession::PeerSession(TTetheringManager *m, bool client, const QString &expected)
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

bool PeerSession::silent() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return descriptor >= 0 && state == State::Tls &&
           ::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
           length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received &&
           info.tcpi_bytes_received == 0;
}

void PeerSession::startSend(const QString &to, const QString &description, const SendSource &source) {
    Out o;
    o.id = nextStreamId++;
    const QByteArray begin = encodeBegin({o.id, source.size, to, description});
    if (quint32(begin.size()) > MaxControlPayload)
        throw EAppError(QStringLiteral("The description is too long to send (%1 characters)").arg(description.size()));
    out = o;
    PeerChannel *c = channel;
    ask([c, id = o.id, begin, source] { c->sendStream(id, begin, source); });
}

void PeerSession::onProgress(int channelState) {
    if (state == State::Closed)
        return;
    // Verdict counts as the TLS stage.
    state = channelState <= int(PeerChannel::State::Verdict) ? State::Tls
            : channelState == int(PeerChannel::State::Hello) ? State::Hello
                                                             : State::Proof;
}

void PeerSession::onEncrypted(const QByteArray &sha) {
    peerSha = sha;
    const bool allowed = !manager->refusedCertificate(peer, sha);
    PeerChannel *c = channel;
    ask([c, allowed] { c->verdict(allowed); });
}

void PeerSession::onHello(const QString &id, const QString &text, quint16 port) {
    remoteManager = id;
    remoteText = text;
    remotePort = port;
    state = State::Proof;
    const QString password = manager->passwordFor(remoteManager);
    const QByteArray key = password.isEmpty() ? QByteArray() : cachedPairingKey(password);
    PeerChannel *c = channel;
    ask([c, key] { c->givePassword(key); });
}

void PeerSession::onPaired() {
    if (closing)
        return;
    state = State::Paired;
    manager->m_provedCertificates.insert(peerSha);
    manager->sessionAuthenticated(this);
}

void PeerSession::onProfiles(const QList<ProfileRecord> &list) {
    profiles = list;
    profilesKnown = true;
    manager->sessionProfiles(this);
}

void PeerSession::onBegin(const Begin &b) {
    PeerChannel *c = channel;
    const auto refuse = [&](const QString &reason, TTetheringAppProfile *profile) {
        ask([c, id = b.id, reason] { c->refuseStream(id, reason); });
        if (profile)
            emit profile->ResourceRefused(b.description, reason);
    };
    TTetheringAppProfile *target = manager->localProfile(b.to);
    if (!target)
        return refuse(QStringLiteral("No such profile here"), nullptr);
    const qint64 cap = manager->m_config.maxStreamBytes;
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
    incomingProfile = target;
    incomingDescription = b.description;
    ask([c, id = b.id, folder] { c->acceptStream(id, folder); });
}

void PeerSession::onRefused(const QString &reason) {
    if (incomingProfile)
        emit incomingProfile->ResourceRefused(incomingDescription, reason);
}

void PeerSession::onReceived(const TRemoteResource &r) {
    // Delivered from the event loop, as every other event.
    QPointer<TTetheringAppProfile> profile = incomingProfile;
    QTimer::singleShot(0, manager, [profile, r] {
        if (profile)
            emit profile->ResourceReceived(r);
    });
}

void PeerSession::onSendFinished(bool ok, const QString &error) {
    if (!out || out->finished)
        return;
    out->finished = true;
    out->ok = ok;
    out->error = error;
    emit sendFinished();
}

void PeerSession::onEnded(const QString &reason, bool wasPaired, bool wasUnpaired, bool failedProof) {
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
