#include "platform/tethering/Tethering.h"

#include "platform/Errors.h"
#include "platform/Settings.h"
#include "platform/tethering/PeerIdentity.h"
#include "platform/tethering/PeerProtocol.h"
#include "platform/tethering/PeerSession_p.h"

#include <QBuffer>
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
#include <QTcpServer>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <sys/socket.h>
#include <unistd.h>

using namespace PeerProtocol;

namespace {
// Incoming connections that have not yet proved the password, at most, and at most from one
// address. A newcomer takes the place of the least advanced, oldest unproved connection of its
// own address, or else of the address that holds most.
constexpr int MaxUnprovenSessions = 16;
constexpr int MaxUnprovenPerAddress = 4;
// Time a new unproved connection is left to pair before it can be made to give way.
constexpr qint64 GraceMs = 1000;
// Failed proofs tolerated from one address before it is turned away for a while.
constexpr int MaxFailedProofs = 5;
constexpr qint64 FailedProofBanMs = 60000;
// Distinct certificates whose proofs failed from one address, within the ban time, after which
// that address may try only certificates that proved the password before.
constexpr int MaxFailedCertificates = 5;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

// ---------------------------------------------------------------- settings

TTetheringConfig TTetheringConfig::fromSettings() {
    TTetheringConfig c;
    c.interface = appSetting(QStringLiteral("Peers/Interface"), c.interface).toString().trimmed();
    c.address = appSetting(QStringLiteral("Peers/Address"), c.address).toString().trimmed();
    c.group = appSetting(QStringLiteral("Peers/Group"), c.group).toString().trimmed();
    c.port = quint16(appSetting(QStringLiteral("Peers/Port"), c.port).toUInt());
    const QVariant targets = appSetting(QStringLiteral("Peers/Targets"));
    const QStringList list = targets.typeId() == QMetaType::QStringList ? targets.toStringList()
                                                                        : targets.toString().split(QLatin1Char(','));
    for (const QString &t : list)
        if (!t.trimmed().isEmpty())
            c.targets << t.trimmed();
    c.streamPort = quint16(appSetting(QStringLiteral("Peers/StreamPort"), c.streamPort).toUInt());
    c.discoveryTimeout =
        qBound(100, appSetting(QStringLiteral("Peers/DiscoveryTimeout"), c.discoveryTimeout).toInt(), 60000);
    c.maxStreamBytes = appSetting(QStringLiteral("Peers/MaxStreamBytes"), c.maxStreamBytes).toLongLong();
    c.identityFile = appSetting(QStringLiteral("Peers/IdentityFile"), c.identityFile).toString();
    c.password = appSetting(QStringLiteral("Peers/Password"), c.password).toString();
    return c;
}

// ---------------------------------------------------------------- received resources

QString TRemoteResource::fileName() const { return file ? file->fileName() : QString(); }

std::unique_ptr<QFile> TRemoteResource::openStream() const {
    auto f = std::make_unique<QFile>(fileName());
    if (fileName().isEmpty() || !f->open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the stream received from a peer (%1 bytes): %2")
                              .arg(size)
                              .arg(fileName().isEmpty() ? QStringLiteral("it was not kept") : f->errorString()));
    return f;
}

bool TRemoteResource::keepAs(const QString &path) const {
    if (!file)
        return false;
    if (QFile::exists(path))
        QFile::remove(path);
    if (file->rename(path)) {
        file->setAutoRemove(false);
        return true;
    }
    // Another file system: copy, and the temporary file goes as usual.
    return QFile::copy(file->fileName(), path);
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
    if (!on)
        return shutDown();
    if (!m_configSet)
        m_config = TTetheringConfig::fromSettings();
    const QNetworkInterface iface = chooseInterface();
    loadIdentity();
    openSockets(iface);
    m_enabled = true;
}

void TTetheringManager::shutDown() {
    m_enabled = false;
    m_discoveryTimer->stop();
    m_repeatTimer->stop();
    m_discovering = false;
    // Goodbyes are said before this returns; the sessions are let go.
    for (PeerSession *s : QList<PeerSession *>(m_sessions)) {
        s->m_detached = true;
        if (PeerChannel *c = s->m_channel) {
            QMetaObject::invokeMethod(
                c, [c] { c->end(QStringLiteral("Shut down"), FrameType::Bye); }, Qt::BlockingQueuedConnection);
            c->deleteLater();
            s->m_channel = nullptr;
        }
        s->m_closing = true;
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
}

// Picks the interface and local address every socket is bound to; the interface is returned.
QNetworkInterface TTetheringManager::chooseInterface() {
    const QHostAddress wanted(m_config.address);
    if (!m_config.address.isEmpty() && wanted.protocol() != QAbstractSocket::IPv4Protocol)
        throw EAppError(QStringLiteral("Peers: %1 is not an IPv4 address").arg(m_config.address));
    bool chosen = false;
    QNetworkInterface iface;
    QNetworkAddressEntry entry;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        if (!m_config.interface.isEmpty() && i.name() != m_config.interface)
            continue;
        if (m_config.address.isEmpty() && m_config.interface.isEmpty() &&
            (!(i.flags() & QNetworkInterface::IsUp) || !(i.flags() & QNetworkInterface::IsRunning) ||
             (i.flags() & QNetworkInterface::IsLoopBack)))
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (!m_config.address.isEmpty() && !wanted.isInSubnet(e.ip(), e.prefixLength()))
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
    m_local = m_config.address.isEmpty() ? entry.ip() : wanted;
    m_prefix = entry.prefixLength();
    m_ifIndex = iface.index();
    m_broadcast = entry.broadcast();
    if (m_broadcast.isNull() && m_local.isLoopback())  // the loopback network's own broadcast address
        m_broadcast = QHostAddress(m_local.toIPv4Address() | ~(0xffffffffu << (32 - qBound(1, m_prefix, 31))));
    m_multicast =
        m_config.targets.isEmpty() && !m_local.isLoopback() && (iface.flags() & QNetworkInterface::CanMulticast);
    if (m_config.targets.isEmpty() && !m_multicast && m_broadcast.isNull())
        throw EAppError(QStringLiteral("Peers: %1 can neither multicast nor broadcast").arg(iface.name()));
    return iface;
}

void TTetheringManager::loadIdentity() {
    if (!m_identity) {
        auto identity = std::make_unique<Identity>();
        identity->id = PeerIdentity::loadOrCreate(QDir::current().filePath(m_config.identityFile));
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
}

void TTetheringManager::openSockets(const QNetworkInterface &iface) {
    auto udp = std::make_unique<QUdpSocket>(this);
    bool bound;
    if (m_config.targets.isEmpty()) {
        // Group and broadcast datagrams only reach a socket bound to any address; what arrives
        // is filtered by interface and source below.
        bound =
            udp->bind(QHostAddress::AnyIPv4, m_config.port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    } else {
        bound = udp->bind(m_local, m_config.port);
    }
    if (!bound)
        throw EAppError(
            QStringLiteral("Peers: cannot listen on UDP port %1: %2").arg(m_config.port).arg(udp->errorString()));
    if (m_multicast) {
        udp->setMulticastInterface(iface);
        udp->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
        if (!udp->joinMulticastGroup(QHostAddress(m_config.group), iface))
            throw EAppError(QStringLiteral("Peers: cannot join %1 on %2").arg(m_config.group, iface.name()));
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
    if (!tcp->listen(m_local, m_config.streamPort))
        throw EAppError(QStringLiteral("Peers: cannot listen on %1: %2").arg(m_local.toString(), tcp->errorString()));
    m_udp = udp.release();
    m_announcer = announcer.release();
    m_tcp = tcp.release();
    connect(m_udp, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_udp); });
    connect(m_announcer, &QUdpSocket::readyRead, this, [this] { readDatagrams(m_announcer); });
    connect(m_tcp, &PeerServer::incoming, this, &TTetheringManager::acceptConnection);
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
    const int t = timeout > 0 ? timeout : m_config.discoveryTimeout;
    m_repeatTimer->start(qMax(50, t / 5));
    m_discoveryTimer->start(t);
}

void TTetheringManager::sendAnnouncement() {
    if (!m_announcer)
        return;
    const QByteArray dg =
        encodeDatagram({DatagramKind::Announce, m_id, Text, QHostInfo::localHostName(), streamPort(), m_round});
    if (!m_config.targets.isEmpty()) {
        for (const QString &t : std::as_const(m_config.targets)) {
            const int colon = t.lastIndexOf(QLatin1Char(':'));
            const QHostAddress host(colon > 0 ? t.left(colon) : t);
            const quint16 port = colon > 0 ? quint16(t.mid(colon + 1).toUInt()) : m_config.port;
            // Nothing leaves the configured interface's network.
            if (port == 0 || !allowedSource(host) || (host == m_local && port == discoveryPort()))
                continue;
            m_announcer->writeDatagram(dg, host, port);
        }
    } else if (m_multicast) {
        m_announcer->writeDatagram(dg, QHostAddress(m_config.group), m_config.port);
    } else {
        m_announcer->writeDatagram(dg, m_broadcast, m_config.port);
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
                seen = seen || f.managerIdentifier == d->manager;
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
            unproven[s->m_peer.toString()].append(s);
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
            if (!silent && s->m_age.elapsed() < GraceMs)
                continue;
            const bool better =
                !victim || (silent && !victimSilent) ||
                (silent == victimSilent &&
                 (s->progress() < victim->progress() ||
                  (s->progress() == victim->progress() && s->m_age.elapsed() > victim->m_age.elapsed())));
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
    s->m_peer = from;
    s->m_descriptor = descriptor;
    m_sessions.append(s);
    PeerChannel *c = s->m_channel;
    s->ask([c, descriptor] { c->startServer(descriptor); });
}

PeerSession *TTetheringManager::startPairing(const QString &managerId, const QHostAddress &address, quint16 port,
                                             bool counted) {
    auto *s = new PeerSession(this, true, managerId);
    s->m_peer = address;
    s->m_counted = counted;
    m_sessions.append(s);
    PeerChannel *c = s->m_channel;
    const QHostAddress local = m_local;
    s->ask([c, local, address, port] { c->startClient(local, address, port); });
    return s;
}

void TTetheringManager::PairManager(const TTetheringManagerInfo &manager) {
    if (!m_enabled)
        return;
    for (PeerSession *s : liveSessions(manager.managerIdentifier))
        if (s->m_client) {
            m_paired.insert(manager.managerIdentifier);
            ++m_pendingPairings;
            QTimer::singleShot(0, this, [this] {
                --m_pendingPairings;
                pairingRoundStep();
            });
            return;
        }
    QHostAddress address;
    quint16 port = 0;
    const auto known = m_known.constFind(manager.managerIdentifier);
    if (known != m_known.cend()) {
        address = known->address;
        port = known->port;
    } else {
        const int colon = manager.connectionString.lastIndexOf(QLatin1Char(':'));
        address = QHostAddress(manager.connectionString.left(colon));
        port = quint16(manager.connectionString.mid(colon + 1).toUInt());
    }
    if (address.isNull() || port == 0 || !allowedSource(address))
        return;
    m_paired.insert(manager.managerIdentifier);
    ++m_pendingPairings;
    startPairing(manager.managerIdentifier, address, port, true);
}

void TTetheringManager::UnPairManager(const TTetheringManagerInfo &manager) {
    for (PeerSession *s : liveSessions(manager.managerIdentifier))
        if (s->m_client) {
            s->m_unpaired = true;
            s->end(QStringLiteral("Unpaired"), FrameType::Unpair);
        }
    m_paired.remove(manager.managerIdentifier);
}

TTetheringManagerInfoList TTetheringManager::PairedManagers() const {
    TTetheringManagerInfoList list;
    for (PeerSession *s : m_sessions)
        if (s->m_client && s->paired() && m_paired.contains(s->m_remoteManager)) {
            const auto k = m_known.constFind(s->m_remoteManager);
            TTetheringManagerInfo info;
            if (k != m_known.cend())
                info = k->info;
            info.managerIdentifier = s->m_remoteManager;
            info.managerText = s->m_remoteText;
            list.append(info);
        }
    return list;
}

TTetheringProfileInfoList TTetheringManager::RemoteProfiles() const {
    TTetheringProfileInfoList list;
    QSet<QString> managers;
    for (PeerSession *s : m_sessions) {
        if (!s->paired() || !s->m_profilesKnown || managers.contains(s->m_remoteManager))
            continue;
        managers.insert(s->m_remoteManager);
        for (const ProfileRecord &p : s->m_profiles)
            list.append({s->m_remoteManager, p.id, p.text, p.group, p.type, p.version});
    }
    return list;
}

QList<PeerSession *> TTetheringManager::liveSessions(const QString &managerId) const {
    QList<PeerSession *> list;
    for (PeerSession *s : m_sessions)
        if (s->m_remoteManager == managerId && s->live())
            list.append(s);
    return list;
}

PeerSession *TTetheringManager::sessionFor(const QString &managerId, bool pairIfNeeded) {
    auto ready = [this, &managerId]() -> PeerSession * {
        PeerSession *best = nullptr;
        for (PeerSession *s : liveSessions(managerId))
            if (s->paired() && s->m_profilesKnown && (!best || s->m_client))
                best = s;
        return best;
    };
    if (PeerSession *s = ready())
        return s;
    if (!pairIfNeeded || !m_enabled)
        return nullptr;
    bool pending = false;
    for (PeerSession *s : liveSessions(managerId))
        pending = pending || s->m_client;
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
            stillPending = stillPending || (s->m_client && !(s->paired() && s->m_profilesKnown));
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
            list.append({p->Identifier(), p->Text, p->m_group, QStringLiteral("Application"), 1});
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
    return password.isEmpty() ? m_config.password : password;
}

void TTetheringManager::sessionAuthenticated(PeerSession *s) {
    m_known[s->m_remoteManager].info.managerIdentifier = s->m_remoteManager;
    m_known[s->m_remoteManager].info.managerText = s->m_remoteText;
    if (!s->m_client && s->m_remotePort != 0) {
        Known &k = m_known[s->m_remoteManager];
        k.address = s->m_peer;
        k.port = s->m_remotePort;
        k.info.connectionString = k.address.toString() + QLatin1Char(':') + QString::number(k.port);
    }
    emit sessionsChanged();
}

void TTetheringManager::sessionProfiles(PeerSession *s) {
    if (s->m_counted) {
        s->m_counted = false;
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
    const QString id = s->m_remoteManager;
    if (s->m_proofFailed)
        recordFailedProof(s->m_peer, s->m_peerSha);
    if (s->m_counted) {
        s->m_counted = false;
        --m_pendingPairings;
        emit PairingFailed(id, reason);
        pairingRoundStep();
    } else if (!wasPaired && s->m_client) {
        emit PairingFailed(id, reason);
    }
    if (!id.isEmpty() && liveSessions(id).isEmpty()) {
        if (s->m_client || !m_paired.contains(id))
            m_paired.remove(id);
        // A peer that went away, by saying goodbye or by vanishing, not one that only unpaired.
        if (wasPaired && !s->m_unpaired && m_enabled)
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
    PeerSession *s = Manager->sessionFor(profile.managerIdentifier, true);
    return s && s->hasProfile(profile.profileIdentifier);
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
    QPointer<PeerSession> s = Manager->sessionFor(to.managerIdentifier, true);
    if (!s || !s->hasProfile(to.profileIdentifier))
        throw EAppError(QStringLiteral("The peer %1 is not connected").arg(to.profileText));
    if (s->m_out && !s->m_out->finished)
        throw EAppError(QStringLiteral("A transfer to %1 is still running").arg(to.profileText));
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
    s->startSend(to.profileIdentifier, description, source);
    QEventLoop loop;
    std::optional<PeerSession::Out> result;
    connect(s, &PeerSession::sendFinished, &loop, [&] {
        result = *s->m_out;
        loop.quit();
    });
    connect(s, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (s)
        s->m_out.reset();
    if (!result)
        throw EAppError(QStringLiteral("The connection to %1 was lost").arg(to.profileText));
    if (!result->ok)
        throw EAppError(QStringLiteral("Sending to %1 failed: %2").arg(to.profileText, result->error));
    if (!source.device)
        stream->seek(source.offset + source.size);
}

#include "Tethering.moc"
