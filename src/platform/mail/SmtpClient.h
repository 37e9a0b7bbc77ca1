#pragma once
// Sends one message over SMTP: connect (TLS by port, STARTTLS when offered), log in when the account
// asks for it, send, disconnect, also after an error. Blocking: call it off the GUI thread.
#include "platform/mail/MailSession.h"
#include "platform/mail/Msg.h"

class SmtpClient {
public:
    explicit SmtpClient(const MailServer &server) : m_server(server) {}

    // Throws EInOutError for an attachment that cannot be read (before any connection), EAppError for
    // a message without sender or recipient, EMailError for every server failure.
    void send(const Msg &msg);

    // True when the last send ran over TLS (implicit or STARTTLS).
    bool lastSendSecured() const { return m_secured; }

private:
    MailServer m_server;
    bool m_secured = false;
};
