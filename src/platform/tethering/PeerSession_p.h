#pragma once
// One connection to a peer: the manager's side (PeerSession, on the manager's thread) and the
// wire side (PeerChannel, on the connections' thread). Private to this folder.
#include "platform/tethering/PeerIdentity.h"
#include "platform/tethering/PeerProtocol.h"
#include "platform/tethering/Tethering.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <optional>

// A connection that has not proved the password within this time is dropped: a real pairing
// takes milliseconds, and a short deadline frees the room that idle connections hold.
constexpr int HandshakeMs = 5000;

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

    PeerChannel(const ChannelSetup &setup, PeerSession *session) : m_setup(setup), m_session(session) {}

    void startClient(const QHostAddress &local, const QHostAddress &address, quint16 port);
    void startServer(qintptr descriptor);
    void verdict(bool allowed);
    // The key of the tethering password; empty when the application told none.
    void givePassword(const QByteArray &derived);
    void acceptStream(quint32 id, const QString &folder);
    void refuseStream(quint32 id, const QString &reason);
    void sendStream(quint32 id, const QByteArray &begin, const SendSource &source);
    void end(const QString &reason, std::optional<PeerProtocol::FrameType> farewell = std::nullopt);

private:
    ChannelSetup m_setup;
    PeerSession *m_session;
    QSslSocket *m_sock = nullptr;
    QTimer *m_deadline = nullptr;
    State m_state = State::Tls;
    QByteArray m_nonce, m_remoteNonce, m_peerSha, m_key;
    QString m_remoteManager;
    std::optional<bool> m_password;  // told yet, and whether there is one
    std::optional<QByteArray> m_pendingProof;
    bool m_unpaired = false, m_proofFailed = false;
    QByteArray m_scratch;

    // Incoming stream.
    struct In {
        quint32 id = 0;
        qint64 size = 0;
        qint64 received = 0;
        QString description;
        QSharedPointer<QTemporaryFile> file;
        bool discard = false;
    };
    std::optional<PeerProtocol::Begin> m_beginPending;
    std::optional<In> m_in;
    qint64 m_dataLeft = 0;  // bytes of the current data frame still to come

    // Outgoing stream.
    struct Out {
        quint32 id = 0;
        SendSource source;
        std::unique_ptr<QFile> file;
        qint64 sent = 0;
        bool accepted = false;
    };
    std::optional<Out> m_out;

    template <class F>
    void tell(F f);
    void tellProgress();

    void init();
    void send(PeerProtocol::FrameType t, const QByteArray &payload);
    void onEncrypted();
    void sendHello();
    QByteArray proof(const QByteArray &role) const;
    void onReadyRead();
    void handle(const PeerProtocol::Frame &f);
    void onHello(const QByteArray &payload);
    void checkProof(const QByteArray &payload);
    void onPairedFrame(const PeerProtocol::Frame &f);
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

    PeerSession(TTetheringManager *m, bool client, const QString &expected);

    TTetheringManager *m_manager;
    PeerChannel *m_channel = nullptr;  // until it reported its end
    bool m_client;
    State m_state = State::Tls;
    bool m_closing = false;   // its end was asked for
    bool m_detached = false;  // the manager let go of it
    QHostAddress m_peer;      // the other end
    QString m_remoteManager;  // expected before Hello when client
    QString m_remoteText;
    quint16 m_remotePort = 0;
    QByteArray m_peerSha;
    QList<PeerProtocol::ProfileRecord> m_profiles;
    bool m_profilesKnown = false;
    bool m_counted = false;   // part of a pairing round
    bool m_unpaired = false;  // closed by an unpair, either side
    bool m_proofFailed = false;
    QElapsedTimer m_age;

    struct Out {
        quint32 id = 0;
        bool finished = false;
        bool ok = false;
        QString error;
    };
    std::optional<Out> m_out;
    quint32 m_nextStreamId = 1;
    QPointer<TTetheringAppProfile> m_incomingProfile;
    QString m_incomingDescription;

    qintptr m_descriptor = -1;  // incoming: the connection's socket, owned by its channel
    // An incoming connection that has not sent a single byte yet.
    bool silent() const;
    bool paired() const { return m_state == State::Paired && !m_closing; }
    bool live() const { return m_state != State::Closed && !m_closing; }
    bool unproven() const { return !m_client && live() && m_state != State::Paired; }
    // How far the pairing went: connections that never got far are the first to give way.
    int progress() const { return int(m_state); }
    bool hasProfile(const QString &id) const {
        for (const PeerProtocol::ProfileRecord &p : m_profiles)
            if (p.id == id)
                return true;
        return false;
    }

    template <class F>
    void ask(F f) {
        if (m_channel)
            QMetaObject::invokeMethod(m_channel, std::move(f), Qt::QueuedConnection);
    }

    // Ends the connection; says goodbye first when farewell is Bye or Unpair and it was paired.
    void end(const QString &reason, std::optional<PeerProtocol::FrameType> farewell = std::nullopt) {
        if (!live())
            return;
        m_closing = true;
        PeerChannel *c = m_channel;
        ask([c, reason, farewell] { c->end(reason, farewell); });
    }

    void startSend(const QString &to, const QString &description, const SendSource &source);

    // ---- told by the channel

    void onProgress(int channelState);
    void onEncrypted(const QByteArray &sha);
    void onHello(const QString &id, const QString &text, quint16 port);
    void onPaired();
    void onProfiles(const QList<PeerProtocol::ProfileRecord> &list);
    void onBegin(const PeerProtocol::Begin &b);
    void onRefused(const QString &reason);
    void onReceived(const TRemoteResource &r);
    void onSendFinished(bool ok, const QString &error);
    void onEnded(const QString &reason, bool wasPaired, bool wasUnpaired, bool failedProof);

signals:
    void sendFinished();
};
