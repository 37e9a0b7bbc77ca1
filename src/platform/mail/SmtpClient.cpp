#include "platform/mail/SmtpClient.h"

#include <vmime/vmime.hpp>

namespace {

// MAIL FROM is the From address; RCPT TO every To and CC address.
void envelope(vmime::message &message, vmime::mailbox &expeditor, vmime::mailboxList &recipients) {
    auto hdr = message.getHeader();
    if (hdr->hasField(vmime::fields::FROM))
        if (auto from = vmime::dynamicCast<const vmime::mailbox>(hdr->From()->getValue()))
            expeditor = *from;
    for (const char *name : {vmime::fields::TO, vmime::fields::CC}) {
        if (!hdr->hasField(name))
            continue;
        auto list = vmime::dynamicCast<const vmime::addressList>(hdr->getField(name)->getValue());
        if (!list)
            continue;
        auto boxes = list->toMailboxList();
        for (size_t i = 0; i < boxes->getMailboxCount(); ++i)
            recipients.appendMailbox(vmime::make_shared<vmime::mailbox>(*boxes->getMailboxAt(i)));
    }
}

}  // namespace

void SmtpClient::send(const Msg &msg) {
    m_secured = false;
    if (msg.from.isEmpty())
        throw EAppError(QStringLiteral("The message has no sender: fill in the From address"));
    if (msg.to.isEmpty() && msg.cc.isEmpty())
        throw EAppError(QStringLiteral("The message has no recipient: fill in the To or CC address"));
    if (m_server.host.trimmed().isEmpty() || m_server.port <= 0)
        throw EAppError(QStringLiteral("No SMTP server is set up for the current mail account"));

    // Built first: a missing attachment stops the send before any connection. The transport is
    // handed the finished bytes, not the message: given the message it writes raw UTF-8 headers
    // to any server that offers SMTPUTF8.
    const auto message = msg.toVmime();
    const std::string wire = Msg::generate(*message);
    vmime::mailbox expeditor;
    vmime::mailboxList recipients;
    envelope(*message, expeditor, recipients);

    MailSession session;
    auto transport = session.smtpTransport(m_server);
    session.connect(transport, m_server);
    m_secured = transport->isSecuredConnection();
    try {
        MailSession::guarded(m_server, QStringLiteral("sending the message"), [&] {
            vmime::utility::inputStreamStringAdapter in(wire);
            transport->send(expeditor, recipients, in, wire.size());
        });
    } catch (...) {
        try {
            transport->disconnect();
        } catch (...) {
        }
        throw;
    }
    MailSession::guarded(m_server, QStringLiteral("disconnecting"), [&] { transport->disconnect(); });
}
