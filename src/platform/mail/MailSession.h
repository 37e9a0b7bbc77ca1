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

#include <QString>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vmime {
class exception;
namespace net {
class service;
class session;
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
    enum Cause { ConnectionRefused, Unreachable, TlsFailure, CertificateUntrusted, AuthenticationFailed,
                 TimedOut, Protocol, Other };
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

class MailSession {
public:
    // Reads "Mail/CAFile" and "Mail/TimeoutSeconds" from the settings file now.
    MailSession();
    ~MailSession();

    int timeoutSeconds() const { return m_timeoutSeconds; }
    // TLS from the first byte on this port: 465 and 995, or the list in "Mail/ImplicitTlsPorts".
    bool implicitTls(int port) const { return m_implicitPorts.contains(port); }
    QString caFile() const { return m_caFile; }

    // An SMTP transport (smtp:// or smtps:// by port) set up with the rules above; not yet connected.
    std::shared_ptr<vmime::net::transport> smtpTransport(const MailServer &server);
    // A POP3 store (pop3:// or pop3s:// by port) set up the same way; not yet connected.
    std::shared_ptr<vmime::net::store> pop3Store(const MailServer &server);

    // Connects a service made above and enforces "STARTTLS required once offered"; errors come out as
    // EMailError.
    void connect(const std::shared_ptr<vmime::net::service> &service, const MailServer &server);

    // Turns any exception of a mail call into an EMailError naming the cause; `what` says what was
    // being done ("sending the message"). The server's password never appears in the text.
    static EMailError translate(const std::exception &e, const MailServer &server, const QString &what);

    // Runs `step` and translates whatever it throws.
    static void guarded(const MailServer &server, const QString &what, const std::function<void()> &step);

private:
    std::shared_ptr<vmime::net::service> prepare(std::shared_ptr<vmime::net::service> service,
                                                 const MailServer &server, const char *prefix,
                                                 const std::shared_ptr<MailTlsOffer> &offer);
    void connectStep(const std::shared_ptr<vmime::net::service> &service, const MailServer &server);

    std::shared_ptr<vmime::net::session> m_session;
    std::shared_ptr<vmime::security::cert::certificateVerifier> m_verifier;
    std::vector<std::pair<const vmime::net::service *, std::shared_ptr<MailTlsOffer>>> m_offers;
    QString m_caFile;
    QList<int> m_implicitPorts;
    int m_timeoutSeconds = 30;
};
