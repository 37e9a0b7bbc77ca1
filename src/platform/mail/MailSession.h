#pragma once
// The mail layer's connection ground: one vmime session with the TLS, certificate, time-out and
// login rules that the SMTP and POP3 clients share.
//
// TLS by port: 465 and 995 speak TLS from the first byte; any other port upgrades with
// STARTTLS/STLS whenever the server offers it, and once offered the upgrade is required (no quiet
// fall-back to plain, never a password over plain text then). Certificates are verified against the
// system trust store (/etc/ssl/certs) plus the CA file named by the setting "Mail/CAFile", with
// the host name checked. Every network step has the time-out "Mail/TimeoutSeconds" (default 30).
// All calls block: run them off the GUI thread.
#include "platform/Errors.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vmime {
class exception;
namespace net {
class service;
class session;
class socket;
class store;
class transport;
}  // namespace net
namespace security::cert {
class certificateVerifier;
}
}  // namespace vmime

// A mail server failure: connection, TLS, certificate, login, time-out or protocol. The text names
// the cause and the server, never a password.
class EMailError : public EAppError {
public:
    // PlainTextRefused: the server offers no encryption and the account's password was kept back
    // (see MailSession::plainPasswordAllowed). Cancelled: MailWatch::cancel() (or a client's
    // cancel()) stopped the call from another thread; the connection is gone.
    enum Cause {
        ConnectionRefused,
        Unreachable,
        TlsFailure,
        CertificateUntrusted,
        AuthenticationFailed,
        TimedOut,
        Protocol,
        Other,
        PlainTextRefused,
        Cancelled
    };
    EMailError(Cause cause, const QString &message) : EAppError(message), m_cause(cause) {}
    Cause cause() const { return m_cause; }

private:
    Cause m_cause;
};

struct MailServer {
    QString host;
    int port = 0;
    bool login = false;  // user name and password
    QString user;
    QString password;

    QString display() const { return host + QLatin1Char(':') + QString::number(port); }
};

struct MailTlsOffer;

// The clock and the brake of one connection, shared by the socket and the client that drives it.
// A command fails with a time-out when nothing arrives or leaves for the silence limit, or when it
// has run longer than twice the silence limit plus one second per CreditBytesPerSecond bytes moved:
// a server that drips a line every few seconds is cut, an honest slow download of a large message
// that keeps moving is not. cancel() may be called from any thread; the blocked call notices within
// a few dozen milliseconds.
class MailWatch {
public:
    enum Reason { None, Silence, Total, Cancelled, TooMuchData };
    static constexpr qint64 CreditBytesPerSecond = 4096;

    explicit MailWatch(int silenceSeconds = 30) : m_silenceMs(qint64(silenceSeconds) * 1000) { beginCommand(); }
    void setSilenceSeconds(int seconds) { m_silenceMs = qint64(seconds) * 1000; }
    // The slowest transfer a command's total time allows, in bytes a second (a sending client
    // asks more of its own upload than a reader of a distant server can).
    void setCreditBytesPerSecond(qint64 rate) { m_creditRate = rate > 0 ? rate : CreditBytesPerSecond; }
    // Clears a cancel, for the next connection.
    void rearm() {
        m_cancelled = false;
        m_shut = false;
        m_reason = None;
    }
    // The connection is being closed: from now until rearm() the socket reads and writes nothing
    // more, so closing (the TLS goodbye included) never waits for or takes in what the server
    // still sends.
    void shut() { m_shut = true; }
    bool isShut() const { return m_shut; }

    // Starts the total time of one command (or of connecting and logging in).
    void beginCommand();
    // Bytes that moved (received positive, sent negative; 0 for a sign of life): restarts the
    // silence, extends the total.
    void progress(qint64 bytes);
    // Refuses a command that receives more than `bytes` (0: no cap); for protocols whose answers are
    // short lines, so an endless answer cannot fill memory.
    void setReceiveCap(qint64 bytes) { m_receiveCap = bytes; }
    qint64 receiveCap() const { return m_receiveCap; }
    qint64 receivedInCommand() const { return m_received; }

    // True when the command must end; the reason is kept for reason().
    bool expired();
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }
    void markTooMuchData() { m_reason = TooMuchData; }
    Reason reason() const { return m_reason; }
    int silenceSeconds() const { return int(m_silenceMs / 1000); }

private:
    static qint64 nowMs();
    std::atomic<qint64> m_silenceMs;
    std::atomic<qint64> m_creditRate{CreditBytesPerSecond};
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_shut{false};
    std::atomic<Reason> m_reason{None};
    qint64 m_start = 0;
    qint64 m_lastProgress = 0;
    qint64 m_moved = 0;
    qint64 m_received = 0;
    qint64 m_receiveCap = 0;
};

class MailSession {
public:
    // Reads "Mail/CAFile" and "Mail/TimeoutSeconds" from the settings file now. The watch (made
    // here when none is given) takes the time-out.
    explicit MailSession(std::shared_ptr<MailWatch> watch = nullptr);
    ~MailSession();

    int timeoutSeconds() const { return m_timeoutSeconds; }
    // TLS from the first byte on this port: 465 and 995, or the list in "Mail/ImplicitTlsPorts".
    bool implicitTls(int port) const { return m_implicitPorts.contains(port); }
    QString caFile() const { return m_caFile; }

    // True when the user allowed a password in plain text for this server: its host name, or
    // "host:port", is listed in "Mail/AllowPlainPasswordHosts" (comma separated, case ignored).
    static bool plainPasswordAllowed(const MailServer &server);
    // The error for a password kept back from a plain connection; names the setting that allows it.
    static EMailError plainPasswordRefused(const MailServer &server);

    // The watch of every connection this session makes (time-outs and cancel).
    const std::shared_ptr<MailWatch> &watch() const { return m_watch; }

    // A plain TCP connection to the server, timed by watch(); with `tls` the TLS handshake follows
    // and the certificate is verified. Errors come out as EMailError.
    std::shared_ptr<vmime::net::socket> openSocket(const MailServer &server, bool tls);
    // Upgrades a connected plain socket to TLS (after STLS/STARTTLS), certificate verified.
    std::shared_ptr<vmime::net::socket> startTls(const std::shared_ptr<vmime::net::socket> &plain,
                                                 const MailServer &server);

    // An SMTP transport (smtp:// or smtps:// by port) set up with the rules above; not yet connected.
    std::shared_ptr<vmime::net::transport> smtpTransport(const MailServer &server);

    // Connects a service made above (connecting and logging in count as one command of the watch,
    // and no answer may exceed 1 MiB) and enforces "STARTTLS required once offered"; errors come
    // out as EMailError.
    void connect(const std::shared_ptr<vmime::net::service> &service, const MailServer &server);

    // Turns any exception of a mail call into an EMailError naming the cause; `what` says what was
    // being done ("sending the message"). The server's password never appears in the text.
    // With a watch, its reason (cancel, time-out) decides the cause.
    static EMailError translate(const std::exception &e, const MailServer &server, const QString &what,
                                const MailWatch *watch = nullptr);

    // Runs `step` and translates whatever it throws.
    static void guarded(const MailServer &server, const QString &what, const std::function<void()> &step,
                        const MailWatch *watch = nullptr);

private:
    std::shared_ptr<vmime::net::service> prepare(std::shared_ptr<vmime::net::service> service, const MailServer &server,
                                                 const char *prefix, const std::shared_ptr<MailTlsOffer> &offer);
    void connectStep(const std::shared_ptr<vmime::net::service> &service, const MailServer &server);

    const std::shared_ptr<vmime::security::cert::certificateVerifier> &verifier();

    std::shared_ptr<vmime::net::session> m_session;
    std::shared_ptr<MailWatch> m_watch;
    std::shared_ptr<vmime::security::cert::certificateVerifier> m_verifier;
    std::vector<std::pair<const vmime::net::service *, std::shared_ptr<MailTlsOffer>>> m_offers;
    QString m_caFile;
    QList<int> m_implicitPorts;
    int m_timeoutSeconds = 30;
};
