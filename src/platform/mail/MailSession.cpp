#include "platform/mail/MailSession.h"

#include "platform/Settings.h"

#include <vmime/net/pop3/POP3Connection.hpp>
#include <vmime/net/pop3/POP3Store.hpp>
#include <vmime/net/smtp/SMTPConnection.hpp>
#include <vmime/net/smtp/SMTPTransport.hpp>
#include <vmime/net/tls/TLSProperties.hpp>
#include <vmime/net/tls/TLSSession.hpp>
#include <vmime/net/tls/TLSSocket.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/certificateException.hpp>
#include <vmime/security/cert/serverIdentityException.hpp>
#include <vmime/vmime.hpp>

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
// True when the error says the server offered no login (SMTP without AUTH, or no mechanism in
// common).
bool noLoginOffered(const vmime::exception &e) {
    std::string text = e.what();
    if (auto a = dynamic_cast<const vmime::exceptions::authentication_error *>(&e))
        text += a->response();
    if (auto c = dynamic_cast<const vmime::exceptions::command_error *>(&e))
        text += c->response();
    return text.find("No SASL mechanism available") != std::string::npos ||
           text.find("ESMTP not supported") != std::string::npos;
}
}  // namespace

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

// Time-out of every network step, read from the connection's watch: silence, total per command,
// cancel.
class WatchTimeout : public vmime::net::timeoutHandler {
public:
    explicit WatchTimeout(std::shared_ptr<MailWatch> watch) : m_watch(std::move(watch)) {}
    bool isTimeOut() override { return m_watch->expired(); }
    void resetTimeOut() override { m_watch->progress(0); }
    bool handleTimeOut() override { return false; }

private:
    std::shared_ptr<MailWatch> m_watch;
};

class WatchTimeoutFactory : public vmime::net::timeoutHandlerFactory {
public:
    explicit WatchTimeoutFactory(std::shared_ptr<MailWatch> watch) : m_watch(std::move(watch)) {}
    std::shared_ptr<vmime::net::timeoutHandler> create() override { return std::make_shared<WatchTimeout>(m_watch); }

private:
    std::shared_ptr<MailWatch> m_watch;
};

// Raised inside the socket layer; a vmime exception so that it passes the TLS library's callbacks.
class WatchStop : public vmime::exceptions::net_exception {
public:
    explicit WatchStop(const std::string &what) : vmime::exceptions::net_exception(what) {}
    vmime::exception *clone() const override { return new WatchStop(*this); }
    const char *name() const noexcept override { return "mail_watch_stop"; }
};

// A socket that reports every byte moved to the watch and refuses a command that receives more
// than the watch's cap.
class WatchedSocket : public vmime::net::socket {
public:
    WatchedSocket(std::shared_ptr<vmime::net::socket> inner, std::shared_ptr<MailWatch> watch)
        : m_inner(std::move(inner)), m_watch(std::move(watch)) {}

    void connect(const vmime::string &address, const vmime::port_t port) override { m_inner->connect(address, port); }
    void disconnect() override { m_inner->disconnect(); }
    bool isConnected() const override { return m_inner->isConnected(); }
    bool waitForRead(const int msecs) override { return m_inner->waitForRead(msecs); }
    bool waitForWrite(const int msecs) override { return m_inner->waitForWrite(msecs); }
    void receive(vmime::string &buffer) override {
        vmime::byte_t chunk[16384];
        const size_t n = receiveRaw(chunk, sizeof chunk);
        buffer.assign(reinterpret_cast<const char *>(chunk), n);
    }
    size_t receiveRaw(vmime::byte_t *buffer, const size_t count) override {
        if (m_watch->isShut())
            throw WatchStop("the connection is being closed");
        if (m_watch->expired())
            throw WatchStop("the mail exchange was stopped");
        const size_t n = m_inner->receiveRaw(buffer, count);
        if (n > 0) {
            m_watch->progress(qint64(n));
            if (m_watch->receiveCap() > 0 && m_watch->receivedInCommand() > m_watch->receiveCap()) {
                m_watch->markTooMuchData();
                throw WatchStop("the server sent more than an answer can hold");
            }
        }
        return n;
    }
    void send(const vmime::string &buffer) override {
        sendRaw(reinterpret_cast<const vmime::byte_t *>(buffer.data()), buffer.size());
    }
    void send(const char *str) override { sendRaw(reinterpret_cast<const vmime::byte_t *>(str), ::strlen(str)); }
    void sendRaw(const vmime::byte_t *buffer, const size_t count) override {
        if (m_watch->isShut())
            throw WatchStop("the connection is being closed");
        if (m_watch->expired())
            throw WatchStop("the mail exchange was stopped");
        m_inner->sendRaw(buffer, count);
        m_watch->progress(-qint64(count));
    }
    size_t sendRawNonBlocking(const vmime::byte_t *buffer, const size_t count) override {
        if (m_watch->isShut())
            throw WatchStop("the connection is being closed");
        if (m_watch->expired())
            throw WatchStop("the mail exchange was stopped");
        const size_t n = m_inner->sendRawNonBlocking(buffer, count);
        if (n > 0)
            m_watch->progress(-qint64(n));
        return n;
    }
    size_t getBlockSize() const override { return m_inner->getBlockSize(); }
    unsigned int getStatus() const override { return m_inner->getStatus(); }
    const vmime::string getPeerName() const override { return m_inner->getPeerName(); }
    const vmime::string getPeerAddress() const override { return m_inner->getPeerAddress(); }
    std::shared_ptr<vmime::net::timeoutHandler> getTimeoutHandler() override { return m_inner->getTimeoutHandler(); }
    void setTracer(std::shared_ptr<vmime::net::tracer> tracer) override { m_inner->setTracer(tracer); }
    std::shared_ptr<vmime::net::tracer> getTracer() override { return m_inner->getTracer(); }

private:
    std::shared_ptr<vmime::net::socket> m_inner;
    std::shared_ptr<MailWatch> m_watch;
};

class WatchedSocketFactory : public vmime::net::socketFactory {
public:
    explicit WatchedSocketFactory(std::shared_ptr<MailWatch> watch) : m_watch(std::move(watch)) {}
    std::shared_ptr<vmime::net::socket> create() override { return create(std::make_shared<WatchTimeout>(m_watch)); }
    std::shared_ptr<vmime::net::socket> create(std::shared_ptr<vmime::net::timeoutHandler> th) override {
        return std::make_shared<WatchedSocket>(vmime::platform::getHandler()->getSocketFactory()->create(th), m_watch);
    }

private:
    std::shared_ptr<MailWatch> m_watch;
};

// Thrown when the account's password would go out over a plain connection the user did not allow.
class PlainPasswordKept : public std::runtime_error {
public:
    PlainPasswordKept() : std::runtime_error("password kept back from a plain connection") {}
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
    AccountAuthenticator(const MailServer &server, std::shared_ptr<MailTlsOffer> offer)
        : m_server(server), m_user(server.user.toUtf8().toStdString()),
          m_password(server.password.toUtf8().toStdString()), m_offer(std::move(offer)) {}

    // One mechanism only: a refused password is tried once, not once per mechanism.
    const std::vector<std::shared_ptr<vmime::security::sasl::SASLMechanism>>
    getAcceptableMechanisms(const std::vector<std::shared_ptr<vmime::security::sasl::SASLMechanism>> &available,
                            std::shared_ptr<vmime::security::sasl::SASLMechanism> suggested) const override {
        checkChannel();
        auto all = defaultSASLAuthenticator::getAcceptableMechanisms(available, suggested);
        if (all.size() > 1)
            all.resize(1);
        return all;
    }
    const vmime::string getUsername() const override { return m_user; }
    const vmime::string getPassword() const override {
        checkChannel();
        return m_password;
    }

private:
    void checkChannel() const {
        const auto service = getService().lock();
        if (plainDespiteOffer(service, *m_offer))
            throw MailTlsOfferRefused();
        if (!service || (!service->isSecuredConnection() && !MailSession::plainPasswordAllowed(m_server)))
            throw PlainPasswordKept();
    }

    MailServer m_server;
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

void MailWatch::beginCommand() {
    m_start = m_lastProgress = nowMs();
    m_moved = m_received = 0;
    m_reason = m_cancelled ? Cancelled : None;
}

void MailWatch::progress(qint64 bytes) {
    m_lastProgress = nowMs();
    m_moved += bytes < 0 ? -bytes : bytes;
    if (bytes > 0)
        m_received += bytes;
}

bool MailWatch::expired() {
    if (m_shut)
        return true;
    if (m_cancelled) {
        m_reason = Cancelled;
        return true;
    }
    if (m_reason != None)
        return true;
    const qint64 now = nowMs();
    const qint64 silence = m_silenceMs;
    if (now - m_lastProgress >= silence) {
        m_reason = Silence;
        return true;
    }
    if (now - m_start >= 2 * silence + m_moved * 1000 / m_creditRate) {
        m_reason = Total;
        return true;
    }
    return false;
}

qint64 MailWatch::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MailSession::MailSession(std::shared_ptr<MailWatch> watch) : m_watch(std::move(watch)) {
    initPlatform();
    m_caFile = appSetting(QStringLiteral("Mail/CAFile")).toString().trimmed();
    bool ok = false;
    const int t = appSetting(QStringLiteral("Mail/TimeoutSeconds"), 30).toInt(&ok);
    m_timeoutSeconds = ok && t > 0 ? t : 30;
    if (!m_watch)
        m_watch = std::make_shared<MailWatch>(m_timeoutSeconds);
    m_watch->setSilenceSeconds(m_timeoutSeconds);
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
    service->setCertificateVerifier(verifier());
    service->setTracerFactory(std::make_shared<OfferTracerFactory>(offer));
    m_offers.emplace_back(service.get(), offer);
    service->setTimeoutHandlerFactory(std::make_shared<WatchTimeoutFactory>(m_watch));
    service->setSocketFactory(std::make_shared<WatchedSocketFactory>(m_watch));
    const std::string p = std::string(prefix) + (implicitTls(server.port) ? "s." : ".");
    auto &props = m_session->getProperties();
    // Upgrade whenever offered; whether an offer was honoured is checked by plainDespiteOffer.
    props[p + "connection.tls"] = !implicitTls(server.port);
    props[p + "connection.tls.required"] = false;
    return service;
}

const std::shared_ptr<vmime::security::cert::certificateVerifier> &MailSession::verifier() {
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
    return m_verifier;
}

bool MailSession::plainPasswordAllowed(const MailServer &server) {
    const QVariant v = appSetting(QStringLiteral("Mail/AllowPlainPasswordHosts"));
    // An unquoted list with commas comes back from the settings file as a string list.
    const QStringList entries = v.typeId() == QMetaType::QStringList
                                    ? v.toStringList()
                                    : v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString host = server.host.trimmed();
    const QString hostPort = host + QLatin1Char(':') + QString::number(server.port);
    for (const QString &e : entries) {
        const QString entry = e.trimmed();
        if (!entry.isEmpty() &&
            (entry.compare(host, Qt::CaseInsensitive) == 0 || entry.compare(hostPort, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

EMailError MailSession::plainPasswordRefused(const MailServer &server) {
    return EMailError(EMailError::PlainTextRefused,
                      QStringLiteral("Password not sent: %1 offers no encrypted connection, and a password sent in "
                                     "plain text can be read on the way. To send it anyway, add \"%2\" to "
                                     "Mail/AllowPlainPasswordHosts in Vantrel.ini")
                          .arg(server.display(), server.host));
}

std::shared_ptr<vmime::net::socket> MailSession::openSocket(const MailServer &server, bool tls) {
    std::shared_ptr<vmime::net::socket> sock;
    guarded(
        server, QStringLiteral("connecting"),
        [&] {
            sock = WatchedSocketFactory(m_watch).create();
            sock->connect(server.host.toStdString(), vmime::port_t(server.port));
        },
        m_watch.get());
    return tls ? startTls(sock, server) : sock;
}

std::shared_ptr<vmime::net::socket> MailSession::startTls(const std::shared_ptr<vmime::net::socket> &plain,
                                                          const MailServer &server) {
    std::shared_ptr<vmime::net::socket> secured;
    guarded(
        server, QStringLiteral("setting up TLS"),
        [&] {
            auto props = m_session->getTLSProperties();
            if (!props)
                props = std::make_shared<vmime::net::tls::TLSProperties>();
            auto tlsSession = vmime::net::tls::TLSSession::create(verifier(), props);
            auto tlsSocket = tlsSession->getSocket(plain);
            tlsSocket->handshake();
            secured = tlsSocket;
        },
        m_watch.get());
    return secured;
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
        auth = std::make_shared<AccountAuthenticator>(server, offer);
    auto transport = m_session->getTransport(url, auth);
    prepare(transport, server, "transport.smtp", offer);
    return transport;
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
                throw EMailError(
                    EMailError::ConnectionRefused,
                    QStringLiteral("Connection refused by %1: no mail server listens there").arg(server.display()));
            if (probe.error() == QAbstractSocket::HostNotFoundError)
                throw EMailError(
                    EMailError::Unreachable,
                    QStringLiteral("The mail server %1 was not found (unknown host name)").arg(server.display()));
        }
        probe.abort();
        throw;
    }
}

void MailSession::connectStep(const std::shared_ptr<vmime::net::service> &service, const MailServer &server) {
    m_watch->beginCommand();
    m_watch->setReceiveCap(qint64(1) << 20);
    guarded(
        server, QStringLiteral("connecting"),
        [&] {
            try {
                service->connect();
            } catch (const vmime::exception &e) {
                if (server.login && !m_watch->cancelled() && noLoginOffered(e))
                    throw EMailError(EMailError::AuthenticationFailed,
                                     QStringLiteral("Login impossible: %1 offers no login method this program can use, "
                                                    "so the user name and password were not sent")
                                         .arg(server.display()));
                throw;
            }
            std::shared_ptr<MailTlsOffer> offer;
            for (const auto &[svc, o] : m_offers)
                if (svc == service.get())
                    offer = o;
            if (offer && plainDespiteOffer(service, *offer)) {
                try {
                    service->disconnect();
                } catch (...) {}
                throw MailTlsOfferRefused();
            }
        },
        m_watch.get());
    m_watch->setReceiveCap(0);
}

void MailSession::guarded(const MailServer &server, const QString &what, const std::function<void()> &step,
                          const MailWatch *watch) {
    try {
        step();
    } catch (const EMailError &) {
        throw;
    } catch (const std::exception &e) {
        throw translate(e, server, what, watch);
    }
}

EMailError MailSession::translate(const std::exception &e, const MailServer &server, const QString &what,
                                  const MailWatch *watch) {
    namespace ex = vmime::exceptions;
    namespace cert = vmime::security::cert;
    const QString where = server.display();
    QString detail = chainText(e);
    EMailError::Cause cause = EMailError::Other;
    QString text;
    const MailWatch::Reason reason = watch ? watch->reason() : MailWatch::None;
    if (reason == MailWatch::Cancelled || (watch && watch->cancelled())) {
        cause = EMailError::Cancelled;
        text = QStringLiteral("Cancelled: the exchange with the mail server %1 was stopped while %2").arg(where, what);
        detail.clear();
    } else if (reason == MailWatch::Total) {
        cause = EMailError::TimedOut;
        text = QStringLiteral("Time-out: the mail server %1 answered too slowly while %2 (more than %3 s without "
                              "the progress an answer needs)")
                   .arg(where, what)
                   .arg(2 * watch->silenceSeconds());
        detail.clear();
    } else if (reason == MailWatch::TooMuchData) {
        cause = EMailError::Protocol;
        text = QStringLiteral("The mail server %1 sent an answer far longer than the protocol allows while %2")
                   .arg(where, what);
        detail.clear();
    } else if (reason == MailWatch::Silence || findInChain<ex::operation_timed_out>(e)) {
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
    } else if (dynamic_cast<const PlainPasswordKept *>(&e)) {
        return plainPasswordRefused(server);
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
