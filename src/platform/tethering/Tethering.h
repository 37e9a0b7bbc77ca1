#pragma once
// Local-network peers: the manager that finds, pairs with and keeps connections to other
// managers, and the application profile that sends and receives resources over them. The wire
// protocol is written down in docs/peer-protocol.md. Every signal is emitted on the thread that
// owns the objects (the main thread); the bytes of each connection are moved on a thread of
// their own, so transfers never hold up the window.
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

class QFile;
class QIODevice;
class QNetworkInterface;
class QTemporaryFile;
class QTimer;
class QThread;
class QUdpSocket;

// A remote application profile, as its manager described it while pairing.
struct TTetheringProfileInfo {
    QString managerIdentifier;
    QString profileIdentifier;
    QString profileText;
    QString profileGroup;
    QString profileType;
    int profileVersion = 0;
    bool operator==(const TTetheringProfileInfo &o) const {
        return managerIdentifier == o.managerIdentifier && profileIdentifier == o.profileIdentifier;
    }
};
Q_DECLARE_METATYPE(TTetheringProfileInfo)
using TTetheringProfileInfoList = QList<TTetheringProfileInfo>;

// A remote manager found by discovery.
struct TTetheringManagerInfo {
    QString managerIdentifier;
    QString managerName;  // the remote host's name
    QString managerText;
    QString connectionString;  // address:port of its pairing listener
    QString adapters = QStringLiteral("Network");
    int version = 1;
};
Q_DECLARE_METATYPE(TTetheringManagerInfo)
using TTetheringManagerInfoList = QList<TTetheringManagerInfo>;

// A stream a peer sent, complete on disk. The file is a temporary file in the receive folder and
// is deleted when the last copy of this resource goes, unless keepAs() moved it.
class TRemoteResource {
public:
    QString hint;     // the sender's description
    qint64 size = 0;  // bytes in the file
    QString fileName() const;
    // The stream from its start; raises EInOutError when it cannot be opened.
    std::unique_ptr<QFile> openStream() const;
    // Moves the file to path (replacing what is there) and keeps it; false when that fails.
    bool keepAs(const QString &path) const;

    QSharedPointer<QTemporaryFile> file;
};
Q_DECLARE_METATYPE(TRemoteResource)

// Where the manager listens and looks for peers; read from "Vantrel.ini" ("Peers/...").
struct TTetheringConfig {
    QString interface;                                // network interface name; empty: the first usable one
    QString address;                                  // local IPv4 address to use; empty: the interface's first
    QString group = QStringLiteral("239.255.86.77");  // multicast group of discovery
    quint16 port = 47786;                             // discovery port (UDP)
    QStringList targets;                              // "host[:port]": announce to these instead of the group
    quint16 streamPort = 0;                           // pairing port (TCP); 0 picks a free one
    int discoveryTimeout = 1500;                      // ms
    qint64 maxStreamBytes = qint64(2) << 30;          // larger incoming streams are refused
    QString identityFile = QStringLiteral("PeerIdentity.pem");  // relative to the working folder
    QString password;                                           // fallback when no handler answers a password request
    static TTetheringConfig fromSettings();
};

class TTetheringAppProfile;
class PeerSession;
class PeerServer;
namespace PeerProtocol {
struct ProfileRecord;
}

class TTetheringManager : public QObject {
    Q_OBJECT
public:
    explicit TTetheringManager(QObject *parent = nullptr);
    ~TTetheringManager() override;

    QString Text = QStringLiteral("Ombrix");
    QString Identifier() const { return m_id; }
    bool enabled() const { return m_enabled; }
    // Enabling binds the discovery and pairing sockets on the configured interface (read from the
    // settings when none was set) and raises EAppError when they cannot be had. Disabling says
    // goodbye to every peer and closes everything.
    virtual void setEnabled(bool on);
    void setConfig(const TTetheringConfig &config) {
        m_config = config;
        m_configSet = true;
    }
    const TTetheringConfig &config() const { return m_config; }
    // Address and ports in use while enabled.
    QHostAddress localAddress() const { return m_local; }
    quint16 discoveryPort() const;
    quint16 streamPort() const;

    // Starts a discovery; EndManagersDiscovery follows after timeout ms (default: the config's).
    // A new discovery replaces one still running.
    void DiscoverManagers(int timeout = -1);
    // Pairs with a discovered manager in the background. EndProfilesDiscovery reports the remote
    // profiles each time a pairing brings its manager's profiles, and once more when every
    // pairing started has ended: a manager that never answers holds up none of the others.
    void PairManager(const TTetheringManagerInfo &manager);
    void UnPairManager(const TTetheringManagerInfo &manager);
    TTetheringManagerInfoList PairedManagers() const;
    // Profiles of every manager with a live paired connection, in pairing order.
    TTetheringProfileInfoList RemoteProfiles() const;

    // The session serving a remote manager, pairing first if needed and possible (waits in a
    // local event loop). Nullptr when there is none.
    PeerSession *sessionFor(const QString &managerId, bool pairIfNeeded);

signals:
    void EndManagersDiscovery(const TTetheringManagerInfoList &managers);
    void EndProfilesDiscovery(const TTetheringProfileInfoList &profiles);
    void RemoteManagerShutdown(const QString &managerIdentifier);
    // Asked while pairing, in both directions: the handler sets password (direct connection).
    void RequestManagerPassword(const QString &managerIdentifier, QString &password);
    // A pairing ended without success (wrong password, peer gone, garbage); for the record.
    void PairingFailed(const QString &managerIdentifier, const QString &reason);
    // A connection was made, proved, told its profiles or ended.
    void sessionsChanged();

private:
    friend class PeerSession;
    friend class PeerChannel;
    friend class TTetheringAppProfile;
    void shutDown();
    QNetworkInterface chooseInterface();
    void loadIdentity();
    void openSockets(const QNetworkInterface &iface);
    struct Known {
        TTetheringManagerInfo info;
        QHostAddress address;
        quint16 port = 0;
    };
    void readDatagrams(QUdpSocket *socket);
    void sendAnnouncement();
    void finishDiscovery();
    bool allowedSource(const QHostAddress &a) const;
    void acceptConnection(qintptr descriptor);
    PeerSession *startPairing(const QString &managerId, const QHostAddress &address, quint16 port, bool counted);
    void sessionAuthenticated(PeerSession *s);
    void sessionProfiles(PeerSession *s);
    void sessionEnded(PeerSession *s, bool unpaired, const QString &reason);
    void pairingRoundStep(bool listed = false);
    QString passwordFor(const QString &managerId);
    QList<PeerSession *> liveSessions(const QString &managerId) const;
    QList<PeerProtocol::ProfileRecord> localProfiles() const;
    TTetheringAppProfile *localProfile(const QString &id) const;

    QString m_id;
    bool m_enabled = false;
    bool m_configSet = false;
    TTetheringConfig m_config;
    QHostAddress m_local;
    int m_prefix = 8;
    int m_ifIndex = 0;
    QHostAddress m_broadcast;
    bool m_multicast = false;
    QUdpSocket *m_udp = nullptr;        // the shared discovery port: announcements arrive here
    QUdpSocket *m_announcer = nullptr;  // a port of this copy's own: announces go out, answers come back
    PeerServer *m_tcp = nullptr;
    QTimer *m_discoveryTimer = nullptr;
    QTimer *m_repeatTimer = nullptr;
    int m_repeats = 0;
    quint32 m_round = 0;
    bool m_discovering = false;
    TTetheringManagerInfoList m_found;
    QHash<QString, Known> m_known;
    QList<PeerSession *> m_sessions;
    // Connections do their TLS, framing and file work here, off the thread of the events.
    QThread *m_io = nullptr;
    QSet<QString> m_paired;  // managers this side paired with
    int m_pendingPairings = 0;
    bool m_reportQueued = false;  // an EndProfilesDiscovery is on its way
    bool m_reportListed = false;  // and a pairing brought profiles since it was queued
    QList<TTetheringAppProfile *> m_profiles;
    struct Failures {
        int count = 0;
        qint64 bannedUntil = 0;
    };
    // Failed proofs by source address and the certificate shown, so one peer's failures never
    // hold off another peer on the same host.
    QHash<QString, Failures> m_failures;
    // Per source address: certificates that failed lately (fingerprint -> when), against an
    // address that tries a fresh certificate for every guess.
    QHash<QString, QHash<QByteArray, qint64>> m_failedCertificates;
    QSet<QByteArray> m_provedCertificates;  // certificates that proved the password
    bool refusedCertificate(const QHostAddress &from, const QByteArray &sha256) const;
    void recordFailedProof(const QHostAddress &from, const QByteArray &sha256);
    struct Identity;
    std::unique_ptr<Identity> m_identity;
};

class TTetheringAppProfile : public QObject {
    Q_OBJECT
public:
    explicit TTetheringAppProfile(TTetheringManager *manager, QObject *parent = nullptr);
    ~TTetheringAppProfile() override;
    TTetheringManager *Manager;
    QString Text = QStringLiteral("OmbrixApp1");
    QString m_group;
    QString Identifier() const { return m_id; }
    bool enabled() const { return m_enabled; }
    virtual void setEnabled(bool on);
    // Folder that incoming streams are written into while they arrive.
    void setReceiveFolder(const QString &folder) { m_receiveFolder = folder; }
    QString receiveFolder() const { return m_receiveFolder; }

    // True when a paired connection to the profile's manager exists (pairing again first when
    // the manager is known but no longer paired).
    bool Connect(const TTetheringProfileInfo &profile);
    void Disconnect(const TTetheringProfileInfo &profile);
    // Sends the stream from its current position to its end; returns when the peer has all of
    // it. Raises EAppError on failure. The event loop keeps running meanwhile.
    void SendStream(const TTetheringProfileInfo &to, const QString &description, QIODevice *stream);

signals:
    void ResourceReceived(const TRemoteResource &resource);
    // An incoming stream was turned away (too large, no room); nothing of it was kept.
    void ResourceRefused(const QString &description, const QString &reason);

private:
    friend class PeerSession;
    QString m_id;
    bool m_enabled = false;
    QString m_receiveFolder;
};
