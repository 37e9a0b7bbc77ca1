#pragma once
// Sends one message over SMTP: connect (TLS by port, STARTTLS when offered), log in when the account
// asks for it (the password only over TLS, unless the user allowed plain text for that server; one
// try), send, disconnect, also after an error. Time-outs as MailWatch says. Blocking: call it off the
// GUI thread; only cancel() may be called from another.
#include "platform/mail/MailSession.h"
#include "platform/mail/Msg.h"

#include <atomic>

class SmtpClient {
public:
    explicit SmtpClient(const MailServer &server) : m_server(server) {}

    // Throws EInOutError for an attachment that cannot be read (before any connection), EAppError for
    // a message without sender or recipient, EMailError for every server failure.
    void send(const Msg &msg);

    // True when the last send ran over TLS (implicit or STARTTLS).
    bool lastSendSecured() const { return m_secured; }
    // True once the whole message went out in the last send: a failure after that (the server's
    // answer) may come after the server took the message.
    bool messageWritten() const { return m_dataSent; }

    // The slowest upload a send allows before it counts as stalled (256 kbit/s).
    static constexpr qint64 SendCreditBytesPerSecond = 32 * 1024;

    // Thread-safe: makes the send in progress (or the next one) end promptly with
    // EMailError::Cancelled; the connection is dropped.
    void cancel() { m_watch->cancel(); }

private:
    MailServer m_server;
    std::shared_ptr<MailWatch> m_watch = std::make_shared<MailWatch>();
    bool m_secured = false;
    std::atomic<bool> m_dataSent{false};
};
