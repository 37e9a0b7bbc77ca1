#include "platform/mail/MailSession.h"

#include "platform/Settings.h"

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/certificateException.hpp>
#include <vmime/security/cert/serverIdentityException.hpp>
#include <vmime/vmime.hpp>
#include <vmime/net/pop3/POP3Connection.hpp>
#include <vmime/net/pop3/POP3Store.hpp>
#include <vmime/net/smtp/SMTPConnection.hpp>
#include <vmime/net/smtp/SMTPTransport.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <atomic>
#include <chrono>
#include <mutex>

// Whether the server offered an upgrade to TLS (EHLO's STARTTLS, CAPA's STLS), seen in its replies.
struct MailTlsOffer {
    std::atomic<bool> offered{false};
};

namespace {

void initPlatform() {
    static std::once_flag once;
    std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

using CertList = std::vector<std::shared_ptr<vmime::security::cert::X509Certificate>>;

// Every PEM certificate in one file (a bundle or a single CA).
CertList loadPem(const QByteArray &pem) {
    CertList certs;
    static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    static const QByteArray end = "-----END CERTIFICATE-----";
    qsizetype pos = 0;
    while ((pos = pem.indexOf(begin, pos)) >= 0) {
        const qsizetype stop = pem.indexOf(end, pos);
        if (stop < 0)
            break;
        const QByteArray one = pem.mid(pos, stop + end.size() - pos) + '\n';
        try {
            if (auto cert = vmime::security::cert::X509Certificate::import(
                    reinterpret_cast<const vmime::byte_t *>(one.constData()), size_t(one.size())))
                certs.push_back(cert);
        } catch (const std::exception &) {
            // One unreadable certificate does not spoil the rest of the store.
        }
        pos = stop + end.size();
    }
    return certs;
}

const CertList &systemRoots() {
    static CertList roots;
    static std::once_flag once;
    std::call_once(once, [] {
        initPlatform();
        QFile bundle(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
        if (bundle.open(QIODevice::ReadOnly)) {
            roots = loadPem(bundle.readAll());
            return;
        }
        const QDir dir(QStringLiteral("/etc/ssl/certs"));
        for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("*.pem"), QStringLiteral("*.crt")}, QDir::Files)) {
            QFile f(fi.filePath());
            if (f.open(QIODevice::ReadOnly)) {
                const CertList some = loadPem(f.readAll());
                roots.insert(roots.end(), some.begin(), some.end());
            }
        }
    });
    return roots;
}

// Time-out of one network step: no progress for that many seconds cancels the operation.
class StepTimeout : public vmime::net::timeoutHandler {
public:
    explicit StepTimeout(int seconds) : m_limit(seconds) { resetTimeOut(); }
    bool isTimeOut() override { return std::chrono::steady_clock::now() - m_start >= m_limit; }
    void resetTimeOut() override { m_start = std::chrono::steady_clock::now(); }
    bool handleTimeOut() override { return false; }

private:
    std::chrono::seconds m_limit;
    std::chrono::steady_clock::time_point m_start;
};

class StepTimeoutFactory : public vmime::net::timeoutHandlerFactory {
public:
    explicit StepTimeoutFactory(int seconds) : m_seconds(seconds) {}
    std::shared_ptr<vmime::net::timeoutHandler> create() override { return std::make_shared<StepTimeout>(m_seconds); }

private:
    int m_seconds;
};

// Thrown when a server offered STARTTLS/STLS yet the connection is still plain.
class MailTlsOfferRefused : public std::runtime_error {
public:
    MailTlsOfferRefused() : std::runtime_error("the server offered TLS but the upgrade failed") {}
};

class OfferTracer : public vmime::net::tracer {
public:
    explicit OfferTracer(std::shared_ptr<MailTlsOffer> offer) : m_offer(std::move(offer)) {}
    void traceSend(const vmime::string &) override {}
    void traceReceive(const vmime::string &text) override {
        for (QByteArray line : QByteArray::fromStdString(text).split('\n')) {
            line = line.trimmed().toUpper();
            if (line.size() > 4 && (line.startsWith("250-") || line.startsWith("250 ")))
                line = line.mid(4).trimmed();
            if (line == "STARTTLS" || line == "STLS")
                m_offer->offered = true;
        }
    }

private:
    std::shared_ptr<MailTlsOffer> m_offer;
};

class OfferTracerFactory : public vmime::net::tracerFactory {
public:
    explicit OfferTracerFactory(std::shared_ptr<MailTlsOffer> offer) : m_offer(std::move(offer)) {}
    std::shared_ptr<vmime::net::tracer> create(std::shared_ptr<vmime::net::service>, const int) override {
        return std::make_shared<OfferTracer>(m_offer);
    }

private:
    std::shared_ptr<MailTlsOffer> m_offer;
};

// True when the service runs in plain text although its server offered TLS.
bool plainDespiteOffer(const std::shared_ptr<vmime::net::service> &service, const MailTlsOffer &offer) {
    return service && offer.offered && !service->isSecuredConnection();
}

// Hands out the account's user name and password, but only over a connection that is either TLS
// or to a server that offers no TLS at all.
class AccountAuthenticator : public vmime::security::sasl::defaultSASLAuthenticator {
public:
    AccountAuthenticator(const QString &user, const QString &password, std::shared_ptr<MailTlsOffer> offer)
        : m_user(user.toUtf8().toStdString()), m_password(password.toUtf8().toStdString()),
          m_offer(std::move(offer)) {}

    const std::vector<std::shared_ptr<vmime::security::sasl::SASLMechanism>> getAcceptableMechanisms(
        const std::vector<std::shared_ptr<vmime::security::sasl::SASLMechanism>> &available,
        std::shared_ptr<vmime::security::sasl::SASLMechanism> suggested) const override {
        checkChannel();
        return defaultSASLAuthenticator::getAcceptableMechanisms(available, suggested);
    }
    const vmime::string getUsername() const override { return m_user; }
    const vmime::string getPassword() const override {
        checkChannel();
        return m_password;
    }

private:
    void checkChannel() const {
        if (plainDespiteOffer(getService().lock(), *m_offer))
            throw MailTlsOfferRefused();
    }

    std::string m_user;
    std::string m_password;
    std::shared_ptr<MailTlsOffer> m_offer;
};

template <typename T>
const T *findInChain(const std::exception &e) {
    if (auto hit = dynamic_cast<const T *>(&e))
        return hit;
    if (auto ve = dynamic_cast<const vmime::exception *>(&e)) {
        for (const vmime::exception *o = ve->other(); o; o = o->other())
            if (auto hit = dynamic_cast<const T *>(o))
                return hit;
    }
    return nullptr;
}

QString chainText(const std::exception &e) {
    QStringList parts;
    parts << QString::fromLocal8Bit(e.what()).trimmed();
    if (auto ve = dynamic_cast<const vmime::exception *>(&e)) {
        for (const vmime::exception *o = ve->other(); o; o = o->other()) {
            const QString t = QString::fromLocal8Bit(o->what()).trimmed();
            if (!t.isEmpty() && !parts.contains(t))
                parts << t;
        }
    }
    parts.removeAll(QString());
    return parts.join(QStringLiteral(": "));
}

}  // namespace

MailSession::MailSession() {
    initPlatform();
    m_caFile = appSetting(QStringLiteral("Mail/CAFile")).toString().trimmed();
    bool ok = false;
    const int t = appSetting(QStringLiteral("Mail/TimeoutSeconds"), 30).toInt(&ok);
    m_timeoutSeconds = ok && t > 0 ? t : 30;
    const QString ports = appSetting(QStringLiteral("Mail/ImplicitTlsPorts"), QStringLiteral("465,995")).toString();
    for (const QString &p : ports.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = p.trimmed().toInt(); n > 0)
            m_implicitPorts << n;
    m_session = vmime::net::session::create();
}

MailSession::~MailSession() = default;

std::shared_ptr<vmime::net::service> MailSession::prepare(std::shared_ptr<vmime::net::service> service,
                                                          const MailServer &server, const char *prefix,
                                                          const std::shared_ptr<MailTlsOffer> &offer) {
    if (!m_verifier) {
        CertList roots = systemRoots();
        if (!m_caFile.isEmpty()) {
            QFile f(m_caFile);
            if (!f.open(QIODevice::ReadOnly))
                throw EMailError(EMailError::CertificateUntrusted,
                                 QStringLiteral("The mail CA file \"%1\" cannot be read").arg(m_caFile));
            const CertList extra = loadPem(f.readAll());
            if (extra.empty())
                throw EMailError(EMailError::CertificateUntrusted,
                                 QStringLiteral("The mail CA file \"%1\" holds no certificate").arg(m_caFile));
            roots.insert(roots.end(), extra.begin(), extra.end());
        }
        auto verifier = std::make_shared<vmime::security::cert::defaultCertificateVerifier>();
        verifier->setX509RootCAs(roots);
        m_verifier = verifier;
    }
    service->setCertificateVerifier(m_verifier);
    service->setTracerFactory(std::make_shared<OfferTracerFactory>(offer));
    m_offers.emplace_back(service.get(), offer);
    service->setTimeoutHandlerFactory(std::make_shared<StepTimeoutFactory>(m_timeoutSeconds));
    const std::string p = std::string(prefix) + (implicitTls(server.port) ? "s." : ".");
    auto &props = m_session->getProperties();
    // Upgrade whenever offered; whether an offer was honoured is checked by plainDespiteOffer.
    props[p + "connection.tls"] = !implicitTls(server.port);
    props[p + "connection.tls.required"] = false;
    return service;
}

std::shared_ptr<vmime::net::transport> MailSession::smtpTransport(const MailServer &server) {
    const std::string proto = implicitTls(server.port) ? "smtps" : "smtp";
    const std::string prefix = "transport." + proto;
    auto &props = m_session->getProperties();
    props[prefix + ".options.need-authentication"] = server.login;
    props[prefix + ".options.sasl"] = true;
    props[prefix + ".options.sasl.fallback"] = false;
    vmime::utility::url url(proto, server.host.toStdString(), server.port);
    auto offer = std::make_shared<MailTlsOffer>();
    std::shared_ptr<vmime::security::authenticator> auth;
    if (server.login)
        auth = std::make_shared<AccountAuthenticator>(server.user, server.password, offer);
    auto transport = m_session->getTransport(url, auth);
    prepare(transport, server, "transport.smtp", offer);
    return transport;
}

std::shared_ptr<vmime::net::store> MailSession::pop3Store(const MailServer &server) {
    const std::string proto = implicitTls(server.port) ? "pop3s" : "pop3";
    const std::string prefix = "store." + proto;
    auto &props = m_session->getProperties();
    props[prefix + ".options.apop"] = false;
    props[prefix + ".options.sasl"] = true;
    props[prefix + ".options.sasl.fallback"] = true;
    vmime::utility::url url(proto, server.host.toStdString(), server.port);
    auto offer = std::make_shared<MailTlsOffer>();
    auto store =
        m_session->getStore(url, std::make_shared<AccountAuthenticator>(server.user, server.password, offer));
    prepare(store, server, "store.pop3", offer);
    return store;
}

void MailSession::connect(const std::shared_ptr<vmime::net::service> &service, const MailServer &server) {
    try {
        connectStep(service, server);
    } catch (const EMailError &e) {
        if (e.cause() != EMailError::Unreachable)
            throw;
        // The socket layer's own error text is unreliable (a refusal can read "timed out"); one plain
        // connection attempt tells what is really the matter.
        QTcpSocket probe;
        probe.connectToHost(server.host, quint16(server.port));
        if (!probe.waitForConnected(qMin(m_timeoutSeconds, 10) * 1000)) {
            if (probe.error() == QAbstractSocket::ConnectionRefusedError)
                throw EMailError(EMailError::ConnectionRefused,
                                 QStringLiteral("Connection refused by %1: no mail server listens there")
                                     .arg(server.display()));
            if (probe.error() == QAbstractSocket::HostNotFoundError)
                throw EMailError(EMailError::Unreachable,
                                 QStringLiteral("The mail server %1 was not found (unknown host name)")
                                     .arg(server.display()));
        }
        probe.abort();
        throw;
    }
}

void MailSession::connectStep(const std::shared_ptr<vmime::net::service> &service, const MailServer &server) {
    guarded(server, QStringLiteral("connecting"), [&] {
        service->connect();
        std::shared_ptr<MailTlsOffer> offer;
        for (const auto &[svc, o] : m_offers)
            if (svc == service.get())
                offer = o;
        if (offer && plainDespiteOffer(service, *offer)) {
            try {
                service->disconnect();
            } catch (...) {
            }
            throw MailTlsOfferRefused();
        }
    });
}

void MailSession::guarded(const MailServer &server, const QString &what, const std::function<void()> &step) {
    try {
        step();
    } catch (const EMailError &) {
        throw;
    } catch (const std::exception &e) {
        throw translate(e, server, what);
    }
}

EMailError MailSession::translate(const std::exception &e, const MailServer &server, const QString &what) {
    namespace ex = vmime::exceptions;
    namespace cert = vmime::security::cert;
    const QString where = server.display();
    QString detail = chainText(e);
    EMailError::Cause cause = EMailError::Other;
    QString text;
    if (findInChain<ex::operation_timed_out>(e)) {
        cause = EMailError::TimedOut;
        text = QStringLiteral("Time-out: the mail server %1 did not answer while %2").arg(where, what);
        detail.clear();
    } else if (findInChain<cert::serverIdentityException>(e)) {
        cause = EMailError::CertificateUntrusted;
        text = QStringLiteral("Certificate not trusted: the certificate of %1 does not match the host name \"%2\"")
                   .arg(where, server.host);
    } else if (findInChain<cert::certificateException>(e)) {
        cause = EMailError::CertificateUntrusted;
        text = QStringLiteral("Certificate not trusted: the certificate of %1 could not be verified").arg(where);
    } else if (dynamic_cast<const MailTlsOfferRefused *>(&e)) {
        cause = EMailError::TlsFailure;
        text = QStringLiteral("TLS failure: %1 offers STARTTLS but the connection could not be secured; "
                              "nothing was sent in plain text")
                   .arg(where);
        detail.clear();
    } else if (findInChain<ex::tls_exception>(e)) {
        cause = EMailError::TlsFailure;
        text = QStringLiteral("TLS failure with %1 while %2").arg(where, what);
    } else if (findInChain<ex::authentication_error>(e)) {
        cause = EMailError::AuthenticationFailed;
        text = QStringLiteral("Authentication failed: %1 refused the user name \"%2\" or its password")
                   .arg(where, server.user);
    } else if (detail.contains(QLatin1String("refused"), Qt::CaseInsensitive)) {
        cause = EMailError::ConnectionRefused;
        text = QStringLiteral("Connection refused by %1 while %2").arg(where, what);
    } else if (findInChain<ex::connection_error>(e) || findInChain<ex::socket_exception>(e) ||
               findInChain<ex::connection_greeting_error>(e) || findInChain<ex::not_connected>(e)) {
        cause = EMailError::Unreachable;
        text = QStringLiteral("Could not reach the mail server %1 while %2").arg(where, what);
    } else if (findInChain<ex::command_error>(e) || findInChain<ex::invalid_response>(e)) {
        cause = EMailError::Protocol;
        text = QStringLiteral("The mail server %1 refused a command while %2").arg(where, what);
    } else {
        text = QStringLiteral("Mail error with %1 while %2").arg(where, what);
    }
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    if (!server.password.isEmpty())
        text.replace(server.password, QStringLiteral("****"));
    return EMailError(cause, text);
}
