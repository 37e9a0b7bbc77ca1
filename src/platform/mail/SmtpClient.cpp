#include "platform/mail/SmtpClient.h"

#include <vmime/vmime.hpp>

void SmtpClient::send(const Msg &msg) {
    m_secured = false;
    if (msg.from.isEmpty())
        throw EAppError(QStringLiteral("The message has no sender: fill in the From address"));
    if (msg.to.isEmpty() && msg.cc.isEmpty())
        throw EAppError(QStringLiteral("The message has no recipient: fill in the To or CC address"));
    if (m_server.host.trimmed().isEmpty() || m_server.port <= 0)
        throw EAppError(QStringLiteral("No SMTP server is set up for the current mail account"));

    // Built first: a missing attachment stops the send before any connection.
    const auto message = msg.toVmime();

    MailSession session;
    auto transport = session.smtpTransport(m_server);
    session.connect(transport, m_server);
    m_secured = transport->isSecuredConnection();
    try {
        MailSession::guarded(m_server, QStringLiteral("sending the message"), [&] { transport->send(message); });
    } catch (...) {
        try {
            transport->disconnect();
        } catch (...) {
        }
        throw;
    }
    MailSession::guarded(m_server, QStringLiteral("disconnecting"), [&] { transport->disconnect(); });
}
