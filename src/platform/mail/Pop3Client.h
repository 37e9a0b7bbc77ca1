#pragma once
// POP3 client: log in, NOOP, STAT, TOP, RETR, DELE and QUIT over one connection.
//
// The connection follows the mail layer's rules (MailSession): TLS from the first byte on 995,
// STLS elsewhere whenever the server offers it, certificates verified, a time-out on every step.
// Every call blocks until the server has answered: run them off the GUI thread, one at a time.
// Errors come out as EMailError. A failure of the connection itself (time-out, dropped socket,
// garbage where an answer belongs) closes it without QUIT; a plain "-ERR" answer leaves it open.
#include "platform/mail/MailSession.h"
#include "platform/mail/Msg.h"

#include <QByteArray>

#include <memory>
#include <string>

namespace vmime::net {
class store;
}

class Pop3Client {
public:
    Pop3Client();
    ~Pop3Client();  // ends the connection with QUIT, errors ignored

    // Connects and logs in with the server's user name and password.
    void connect(const MailServer &server);
    bool isConnected() const;
    // True when the connection runs over TLS (implicit or after STLS).
    bool isSecured() const;
    // Ends the connection with QUIT, so the server removes the messages marked by dele().
    // Never raises: a connection that cannot say QUIT is simply closed.
    void disconnect();

    void noop();
    // Number of messages in the mailbox (STAT).
    int stat();
    // The header of message `number` (1-based) and its first `lines` body lines (TOP).
    QByteArray top(int number, int lines = 0);
    // The whole message (RETR) as RFC 5322 bytes, CRLF line ends, dot-stuffing removed. A message
    // larger than maxMessageBytes() is refused and the connection closed.
    QByteArray retrieve(int number);
    // Marks message `number` for deletion at QUIT (DELE).
    void dele(int number);

    const MailServer &server() const { return m_server; }

    // Largest message retrieve() accepts: the setting "Mail/MaxMessageBytes", default 256 MiB.
    static qint64 maxMessageBytes();

private:
    void requireConnected(const char *command) const;
    // Sends one command and reads its answer; returns the "+OK" status line, raises otherwise.
    std::string exchange(const QByteArray &command, const QString &what, bool multiLine, QByteArray &data,
                         qint64 limit);
    QByteArray multiline(const QByteArray &command, const QString &what, qint64 limit);
    void simple(const QByteArray &command, const QString &what, QByteArray *answer = nullptr);
    void dropConnection();

    std::unique_ptr<MailSession> m_session;
    std::shared_ptr<vmime::net::store> m_store;
    MailServer m_server;
};
