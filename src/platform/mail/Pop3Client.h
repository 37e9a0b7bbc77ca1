#pragma once
// POP3 client: log in, NOOP, STAT, UIDL, TOP, RETR, DELE and QUIT over one connection.
//
// The connection follows the mail layer's rules (MailSession): TLS from the first byte on 995,
// STLS elsewhere whenever the server offers it, certificates verified, and the password never in
// plain text unless the user allowed it for that server. Time-outs count silence and a total per
// command (MailWatch). Every call blocks until the server has answered: run them off the GUI
// thread, one at a time; only cancel() may be called from another thread. Errors come out as
// EMailError. A failure of the connection itself (time-out, cancel, dropped socket, garbage where an
// answer belongs) closes it without QUIT; a plain "-ERR" answer leaves it open.
#include "platform/mail/MailSession.h"
#include "platform/mail/Msg.h"

#include <QByteArray>
#include <QList>
#include <QPair>

#include <memory>
#include <string>

namespace vmime::net {
class socket;
}

class Pop3Client {
public:
    Pop3Client();
    ~Pop3Client();  // ends the connection with QUIT, errors ignored

    // Connects and logs in with the server's user name (sent exactly as given) and password.
    void connect(const MailServer &server);
    bool isConnected() const;
    // Counts the logins of this client: a different number means another connection, on which
    // message numbers may have changed.
    int loginCount() const { return m_logins; }
    // True when the connection runs over TLS (implicit or after STLS).
    bool isSecured() const;
    // Ends the connection with QUIT, so the server removes the messages marked by dele().
    // Never raises: a connection that cannot say QUIT is simply closed.
    void disconnect();

    // Thread-safe: makes the call in progress (or the next one, until connect()) end promptly with
    // EMailError::Cancelled and drops the connection without QUIT.
    void cancel();

    void noop();
    // Number of messages in the mailbox (STAT).
    int stat();
    // The server's unique id of every message (UIDL): pairs of message number and id, in the
    // server's order. Ids are 1 to 70 printable ASCII characters (0x21-0x7E), as the protocol
    // allows; anything else is refused as a protocol error. A server without UIDL answers "-ERR":
    // EMailError::Protocol, connection kept.
    QList<QPair<int, QByteArray>> uniqueIds();
    // The unique id of one message (UIDL n).
    QByteArray uniqueId(int number);
    // Size in bytes of message `number` as the server counts it (LIST n).
    qint64 messageSize(int number);
    // The header of message `number` (1-based) and its first `lines` body lines (TOP). The header
    // is meant for parsing in memory: a line longer than MaxDataLine is cut there, and lines
    // past MaxHeaderBytes are left out; neither is an error.
    QByteArray top(int number, int lines = 0);
    // The whole message (RETR) as RFC 5322 bytes, CRLF line ends, dot-stuffing removed. Lines may
    // be of any length. A message larger than maxMessageBytes() is refused and the connection
    // closed (the rest is not read).
    QByteArray retrieve(int number);
    // RETR streamed into the file `path` (created or replaced): the same bytes as retrieve(), read
    // and written in blocks, memory bounded whatever the message size. Returns the size written. On
    // any failure the file is removed and EMailError raised (EInOutError when the file cannot be
    // written).
    qint64 retrieveToFile(int number, const QString &path);
    // Marks message `number` for deletion at QUIT (DELE).
    void dele(int number);

    const MailServer &server() const { return m_server; }

    // Largest message retrieve() accepts: the setting "Mail/MaxMessageBytes", default 256 MiB.
    static qint64 maxMessageBytes();
    // Longest line accepted in a status, capability or id answer; a longer one is refused and the
    // connection closed. Message data is read in pieces of at most MaxDataLine bytes, so its lines
    // may be of any length; a header line kept by top() is cut at that length.
    static constexpr qint64 MaxStatusLine = 8 * 1024;
    static constexpr qint64 MaxDataLine = 64 * 1024;
    static constexpr qint64 MaxHeaderBytes = qint64(16) << 20;

private:
    class Reader;
    void requireConnected(const char *command) const;
    void login();
    // CAPA; false for a server that does not know it.
    bool readCapabilities();
    void sendLine(const QByteArray &line);
    // Sends one command and reads its status line; raises unless it is "+OK" (text after it in
    // `rest`).
    void command(const QByteArray &line, const QString &what, QByteArray *rest = nullptr);
    // Runs one command end to end; failures of the connection drop it and come out as EMailError.
    void run(const QString &what, const std::function<void()> &step);
    void dropConnection();

    std::shared_ptr<MailWatch> m_watch;
    std::unique_ptr<MailSession> m_session;
    std::shared_ptr<vmime::net::socket> m_socket;
    std::unique_ptr<Reader> m_reader;
    MailServer m_server;
    bool m_secured = false;
    int m_logins = 0;
    QList<QByteArray> m_capabilities;
};
