#include "platform/mail/Pop3Client.h"

#include "platform/Settings.h"

#include <QFile>
#include <QLocale>

#include <vmime/net/socket.hpp>
#include <vmime/vmime.hpp>

#include <cstring>
#include <vector>

namespace {

// Thrown when a message outgrows the limit.
class MessageTooLarge : public std::runtime_error {
public:
    MessageTooLarge() : std::runtime_error("message too large") {}
};

// Thrown when a line outgrows what the protocol allows.
class LineTooLong : public std::runtime_error {
public:
    explicit LineTooLong(qint64 limit) : std::runtime_error("line too long"), limit(limit) {}
    qint64 limit;
};

QString answerText(QByteArrayView line) {
    QString t = QString::fromUtf8(line.data(), qMin<qsizetype>(line.size(), 400)).trimmed();
    if (t.size() > 200)
        t = t.left(200) + QStringLiteral("...");
    // Control characters of a hostile server stay out of the message box.
    for (QChar &c : t)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return t;
}

QString sizeText(qint64 bytes) { return QLocale::c().formattedDataSize(bytes); }

// Undoes the byte-stuffing of one data line and hands it on; true at the closing ".".
template <typename Sink>
bool dataLine(QByteArrayView line, qint64 &total, qint64 limit, Sink &&sink) {
    if (line.size() == 1 && line.front() == '.')
        return true;
    const QByteArrayView text = line.startsWith('.') ? line.sliced(1) : line;
    total += text.size() + 2;
    if (total > limit)
        throw MessageTooLarge();
    sink(text);
    return false;
}

// A unique id as the protocol allows it: 1 to 70 characters from 0x21 to 0x7E.
bool validUniqueId(QByteArrayView id) {
    if (id.isEmpty() || id.size() > 70)
        return false;
    for (char c : id)
        if (uchar(c) < 0x21 || uchar(c) > 0x7E)
            return false;
    return true;
}

}  // namespace

// Lines from the socket, read in large blocks. Each byte is looked at once when searching line ends,
// and a line may never outgrow the limit the caller gives, so memory stays bounded.
class Pop3Client::Reader {
public:
    static constexpr size_t BlockSize = 256 * 1024;

    explicit Reader(std::shared_ptr<vmime::net::socket> sock)
        : m_sock(std::move(sock)), m_buf(BlockSize + size_t(Pop3Client::MaxDataLine) + 16) {}

    void setSocket(std::shared_ptr<vmime::net::socket> sock) { m_sock = std::move(sock); }
    bool hasBuffered() const { return m_end > m_pos; }

    // The next line without its line end (CRLF or a bare LF); valid until the next call. A longer
    // line than maxLen is refused.
    QByteArrayView readLine(qint64 maxLen) {
        bool whole = false;
        const QByteArrayView line = readPiece(maxLen, whole);
        if (!whole)
            throw LineTooLong(maxLen);
        return line;
    }

    // The next piece of a line: the rest of the line without its line end (whole), or, while more
    // than maxLen bytes of it remain, its next maxLen bytes. Valid until the next call. A line of
    // any length passes this way in bounded memory.
    QByteArrayView readPiece(qint64 maxLen, bool &whole) {
        for (;;) {
            if (m_scan < m_end) {
                const void *hit = std::memchr(m_buf.data() + m_scan, '\n', m_end - m_scan);
                if (hit) {
                    const size_t nl = size_t(static_cast<const char *>(hit) - m_buf.data());
                    const size_t start = m_pos;
                    size_t end = nl;
                    if (end > start && m_buf[end - 1] == '\r')
                        --end;
                    if (qint64(end - start) > maxLen) {
                        m_pos = m_scan = start + size_t(maxLen);
                        whole = false;
                        return QByteArrayView(m_buf.data() + start, qsizetype(maxLen));
                    }
                    m_pos = m_scan = nl + 1;
                    whole = true;
                    return QByteArrayView(m_buf.data() + start, qsizetype(end - start));
                }
                m_scan = m_end;
            }
            // No line end in sight: once more than maxLen bytes wait, the first maxLen go on (a
            // '\r' among them is not the start of a line end, since a byte other than '\n'
            // follows it).
            if (qint64(m_end - m_pos) > maxLen + 1) {
                const size_t start = m_pos;
                m_pos += size_t(maxLen);
                whole = false;
                return QByteArrayView(m_buf.data() + start, qsizetype(maxLen));
            }
            // Room for a block: move the unfinished line (at most maxLen + 1 bytes) to the front.
            if (m_buf.size() - m_end < BlockSize / 2) {
                std::memmove(m_buf.data(), m_buf.data() + m_pos, m_end - m_pos);
                m_end -= m_pos;
                m_scan -= m_pos;
                m_pos = 0;
            }
            fill();
        }
    }

    // The data of a multi-line answer up to its closing ".", byte-stuffing undone, handed on in
    // pieces of at most MaxDataLine bytes: sink(piece, lineEnds). Lines may be of any length;
    // only `limit` (the bytes of the data, line ends counted as CRLF) bounds it.
    template <typename Sink>
    void readData(qint64 limit, qint64 &total, Sink &&sink) {
        bool lineStart = true;
        for (;;) {
            bool whole = false;
            QByteArrayView piece = readPiece(Pop3Client::MaxDataLine, whole);
            if (lineStart) {
                if (whole && piece.size() == 1 && piece.front() == '.')
                    return;
                if (piece.startsWith('.'))
                    piece = piece.sliced(1);
            }
            total += piece.size() + (whole ? 2 : 0);
            if (total > limit)
                throw MessageTooLarge();
            sink(piece, whole);
            lineStart = whole;
        }
    }

private:
    void fill() {
        for (;;) {
            const size_t n =
                m_sock->receiveRaw(reinterpret_cast<vmime::byte_t *>(m_buf.data() + m_end), m_buf.size() - m_end);
            if (n > 0) {
                m_end += n;
                return;
            }
            const unsigned status = m_sock->getStatus();
            if (status & vmime::net::socket::STATUS_WANT_WRITE)
                m_sock->waitForWrite(50);
            else if (!(status & (vmime::net::socket::STATUS_WANT_READ | vmime::net::socket::STATUS_WOULDBLOCK)) &&
                     !m_sock->isConnected())
                throw vmime::exceptions::socket_exception("connection closed by the server");
            else
                m_sock->waitForRead(50);
        }
    }

    std::shared_ptr<vmime::net::socket> m_sock;
    std::vector<char> m_buf;
    size_t m_pos = 0, m_end = 0, m_scan = 0;
};

Pop3Client::Pop3Client() : m_watch(std::make_shared<MailWatch>()) {}

Pop3Client::~Pop3Client() { disconnect(); }

qint64 Pop3Client::maxMessageBytes() {
    bool ok = false;
    const qint64 v = appSetting(QStringLiteral("Mail/MaxMessageBytes"), qint64(256) << 20).toLongLong(&ok);
    return ok && v > 0 ? v : qint64(256) << 20;
}

void Pop3Client::cancel() { m_watch->cancel(); }

bool Pop3Client::isConnected() const { return m_socket && m_reader && m_socket->isConnected(); }

bool Pop3Client::isSecured() const { return isConnected() && m_secured; }

void Pop3Client::dropConnection() {
    auto sock = std::move(m_socket);
    m_reader.reset();
    m_secured = false;
    if (!sock)
        return;
    // Nothing more is read: a server that keeps sending after a refusal (or after QUIT) would
    // otherwise feed the TLS goodbye for as long as it likes.
    m_watch->shut();
    try {
        sock->disconnect();
    } catch (...) {}
}

void Pop3Client::disconnect() {
    if (!m_socket)
        return;
    if (!m_watch->cancelled() && m_reader) {
        try {
            m_watch->beginCommand();
            sendLine("QUIT");
            m_reader->readLine(MaxStatusLine);
        } catch (...) {
            // A connection that cannot say QUIT is closed all the same.
        }
    }
    dropConnection();
}

void Pop3Client::requireConnected(const char *command) const {
    if (!isConnected())
        throw EMailError(EMailError::Unreachable, QStringLiteral("Not connected to the POP3 server %1 (%2)")
                                                      .arg(m_server.display(), QString::fromLatin1(command)));
}

void Pop3Client::sendLine(const QByteArray &line) {
    const QByteArray out = line + "\r\n";
    m_socket->sendRaw(reinterpret_cast<const vmime::byte_t *>(out.constData()), size_t(out.size()));
}

void Pop3Client::run(const QString &what, const std::function<void()> &step) {
    try {
        step();
    } catch (const EMailError &) {
        throw;
    } catch (const EAppError &) {
        dropConnection();  // a local failure in the middle of an answer: the stream is out of step
        throw;
    } catch (const LineTooLong &e) {
        dropConnection();
        throw EMailError(EMailError::Protocol,
                         QStringLiteral("The POP3 server %1 sent a line longer than %2 while %3; the rest was not read")
                             .arg(m_server.display(), sizeText(e.limit), what));
    } catch (const MessageTooLarge &) {
        dropConnection();
        throw EMailError(EMailError::Protocol,
                         QStringLiteral("The message on %1 is larger than %2 (Mail/MaxMessageBytes) and was not "
                                        "read (%3)")
                             .arg(m_server.display(), sizeText(maxMessageBytes()), what));
    } catch (const std::exception &e) {
        EMailError failure = MailSession::translate(e, m_server, what, m_watch.get());
        dropConnection();
        throw failure;
    }
}

// Sends a command (none for the greeting) and reads its status line. "+OK": the text after it goes
// into `rest`. "-ERR": EMailError::Protocol, the connection stays. Anything else: the stream is out
// of step, so the connection is dropped.
void Pop3Client::command(const QByteArray &line, const QString &what, QByteArray *rest) {
    if (!line.isEmpty())
        sendLine(line);
    const QByteArrayView status = m_reader->readLine(MaxStatusLine);
    if (status.startsWith("+OK")) {
        if (rest)
            *rest = status.sliced(3).toByteArray().trimmed();
        return;
    }
    if (status.startsWith("-ERR"))
        throw EMailError(
            EMailError::Protocol,
            QStringLiteral("The POP3 server %1 refused %2: \"%3\"").arg(m_server.display(), what, answerText(status)));
    const QString text = answerText(status);
    dropConnection();
    throw EMailError(EMailError::Protocol,
                     QStringLiteral("The POP3 server %1 gave an answer that makes no sense while %2: \"%3\"")
                         .arg(m_server.display(), what, text));
}

void Pop3Client::connect(const MailServer &server) {
    disconnect();
    m_server = server;
    m_server.login = true;
    m_watch->rearm();
    m_capabilities.clear();
    run(QStringLiteral("connecting"), [&] {
        try {
            // Settings (CA file, time-out) are read afresh for every connection.
            m_session = std::make_unique<MailSession>(m_watch);
            // Connecting, TLS and logging in count as one command.
            m_watch->beginCommand();
            const bool implicit = m_session->implicitTls(m_server.port);
            m_socket = m_session->openSocket(m_server, implicit);
            m_secured = implicit;
            m_reader = std::make_unique<Reader>(m_socket);
            command({}, QStringLiteral("greeting"));
            if (!implicit) {
                bool capaKnown = readCapabilities();
                if (m_capabilities.contains("STLS")) {
                    try {
                        command("STLS", QStringLiteral("starting TLS (STLS)"));
                    } catch (const EMailError &e) {
                        if (e.cause() != EMailError::Protocol || !m_socket)
                            throw;
                        throw EMailError(EMailError::TlsFailure,
                                         QStringLiteral("TLS failure: %1 offers STLS but refused to start it; nothing "
                                                        "was sent in plain text")
                                             .arg(m_server.display()));
                    }
                    // Bytes that came with the go-ahead would pass for secured ones.
                    if (m_reader->hasBuffered())
                        throw EMailError(EMailError::Protocol,
                                         QStringLiteral("The POP3 server %1 sent data before TLS started; the "
                                                        "connection was closed")
                                             .arg(m_server.display()));
                    m_socket = m_session->startTls(m_socket, m_server);
                    m_reader->setSocket(m_socket);
                    m_secured = true;
                    capaKnown = readCapabilities();
                }
                // A server without CAPA is an old one: USER and PASS are its login.
                if (!capaKnown)
                    m_capabilities << "USER";
            } else if (!readCapabilities()) {
                m_capabilities << "USER";
            }
            login();
            ++m_logins;
        } catch (const EMailError &) {
            dropConnection();
            throw;
        }
    });
}

bool Pop3Client::readCapabilities() {
    m_capabilities.clear();
    try {
        command("CAPA", QStringLiteral("listing its capabilities (CAPA)"));
    } catch (const EMailError &e) {
        if (e.cause() != EMailError::Protocol || !m_socket)
            throw;
        return false;
    }
    for (;;) {
        const QByteArrayView l = m_reader->readLine(MaxStatusLine);
        if (l == ".")
            return true;
        if (m_capabilities.size() >= 256)
            throw LineTooLong(MaxStatusLine);
        m_capabilities << l.toByteArray().trimmed().toUpper();
    }
}

void Pop3Client::login() {
    if (!m_secured && !MailSession::plainPasswordAllowed(m_server))
        throw MailSession::plainPasswordRefused(m_server);
    const QByteArray user = m_server.user.toUtf8();
    const QByteArray password = m_server.password.toUtf8();
    // A line break would end the command early and start another one.
    for (const QByteArray *v : {&user, &password})
        if (v->contains('\r') || v->contains('\n') || v->contains('\0'))
            throw EMailError(EMailError::AuthenticationFailed,
                             QStringLiteral("Login impossible: the user name or password for %1 holds a line break")
                                 .arg(m_server.display()));
    bool saslPlain = false;
    for (const QByteArray &c : std::as_const(m_capabilities))
        if (c.startsWith("SASL ") && c.split(' ').contains("PLAIN"))
            saslPlain = true;
    const QString refused = QStringLiteral("Authentication failed: %1 refused the user name \"%2\" or its password")
                                .arg(m_server.display(), m_server.user);
    // Tried once: a refused password is not tried again by other means.
    try {
        if (m_capabilities.contains("USER")) {
            // The account name goes out exactly as stored.
            command("USER " + user, QStringLiteral("logging in (USER)"));
            command("PASS " + password, QStringLiteral("logging in (PASS)"));
        } else if (saslPlain) {
            command("AUTH PLAIN " + (QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64(),
                    QStringLiteral("logging in (AUTH PLAIN)"));
        } else {
            throw EMailError(EMailError::AuthenticationFailed,
                             QStringLiteral("Login impossible: %1 offers no login method this program can use, so "
                                            "the user name and password were not sent")
                                 .arg(m_server.display()));
        }
    } catch (const EMailError &e) {
        if (e.cause() == EMailError::Protocol && m_socket)
            throw EMailError(EMailError::AuthenticationFailed, refused);
        throw;
    }
}

void Pop3Client::noop() {
    requireConnected("NOOP");
    const QString what = QStringLiteral("keeping the connection alive (NOOP)");
    run(what, [&] {
        m_watch->beginCommand();
        command("NOOP", what);
    });
}

int Pop3Client::stat() {
    requireConnected("STAT");
    const QString what = QStringLiteral("counting the messages (STAT)");
    QByteArray answer;
    run(what, [&] {
        m_watch->beginCommand();
        command("STAT", what, &answer);
    });
    // "+OK count size": the text after the status word.
    const QList<QByteArray> words = answer.simplified().split(' ');
    bool ok = false;
    const int count = words.isEmpty() ? -1 : words.first().toInt(&ok);
    if (!ok || count < 0) {
        dropConnection();
        throw EMailError(EMailError::Protocol, QStringLiteral("The POP3 server %1 gave no message count (STAT): \"%2\"")
                                                   .arg(m_server.display(), answerText(answer)));
    }
    return count;
}

QList<QPair<int, QByteArray>> Pop3Client::uniqueIds() {
    requireConnected("UIDL");
    const QString what = QStringLiteral("listing the message ids (UIDL)");
    QList<QPair<int, QByteArray>> ids;
    QByteArray bad;
    run(what, [&] {
        m_watch->beginCommand();
        command("UIDL", what);
        qint64 total = 0;
        QByteArray entry;
        while (!dataLine(m_reader->readLine(MaxStatusLine), total, qint64(16) << 20,
                         [&](QByteArrayView t) { entry = t.toByteArray(); })) {
            const QList<QByteArray> words = entry.simplified().split(' ');
            bool ok = false;
            const int n = words.size() == 2 ? words[0].toInt(&ok) : 0;
            if (ok && n >= 1 && validUniqueId(words[1]))
                ids.append({n, words[1]});
            else if (bad.isEmpty())
                bad = entry.isEmpty() ? QByteArray(" ") : entry;  // read on, so the stream stays in step
        }
    });
    if (!bad.isEmpty())
        throw EMailError(
            EMailError::Protocol,
            QStringLiteral("The POP3 server %1 gave a message id the protocol does not allow (UIDL): \"%2\"")
                .arg(m_server.display(), answerText(bad)));
    return ids;
}

QByteArray Pop3Client::uniqueId(int number) {
    requireConnected("UIDL");
    const QString what = QStringLiteral("reading the id of message %1 (UIDL)").arg(number);
    QByteArray answer;
    run(what, [&] {
        m_watch->beginCommand();
        command("UIDL " + QByteArray::number(number), what, &answer);
    });
    const QList<QByteArray> words = answer.simplified().split(' ');
    if (words.size() != 2 || words[0].toInt() != number || !validUniqueId(words[1]))
        throw EMailError(
            EMailError::Protocol,
            QStringLiteral("The POP3 server %1 gave a message id the protocol does not allow (UIDL): \"%2\"")
                .arg(m_server.display(), answerText(answer)));
    return words[1];
}

QByteArray Pop3Client::top(int number, int lines) {
    requireConnected("TOP");
    // The header is parsed in memory: an over-long line is cut at the data line limit, and what
    // passes the header limit is skipped; only the message limit ends the read.
    const qint64 limit = maxMessageBytes();
    const QString what = QStringLiteral("reading the header of message %1 (TOP)").arg(number);
    QByteArray data;
    run(what, [&] {
        m_watch->beginCommand();
        command("TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines), what);
        qint64 total = 0;
        qint64 kept = 0;  // of the current line
        m_reader->readData(limit, total, [&](QByteArrayView piece, bool lineEnds) {
            if (data.size() < MaxHeaderBytes && kept < MaxDataLine) {
                const qsizetype take = qsizetype(std::min<qint64>(piece.size(), MaxDataLine - kept));
                data.append(piece.first(take));
                kept += take;
            }
            if (lineEnds) {
                if (kept > 0 || data.size() < MaxHeaderBytes)
                    data.append("\r\n", 2);
                kept = 0;
            }
        });
    });
    return data;
}

QByteArray Pop3Client::retrieve(int number) {
    requireConnected("RETR");
    const qint64 limit = maxMessageBytes();
    const QString what = QStringLiteral("reading message %1 (RETR)").arg(number);
    QByteArray data;
    run(what, [&] {
        m_watch->beginCommand();
        command("RETR " + QByteArray::number(number), what);
        qint64 total = 0;
        m_reader->readData(limit, total, [&](QByteArrayView piece, bool lineEnds) {
            data.append(piece);
            if (lineEnds)
                data.append("\r\n", 2);
        });
    });
    return data;
}

qint64 Pop3Client::retrieveToFile(int number, const QString &path) {
    requireConnected("RETR");
    const qint64 limit = maxMessageBytes();
    const QString what = QStringLiteral("reading message %1 (RETR)").arg(number);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot create the file \"%1\": %2").arg(path, file.errorString()));
    constexpr qsizetype FlushSize = 1 << 20;
    QByteArray out;
    out.reserve(FlushSize + MaxDataLine + 2);
    qint64 total = 0;
    auto flush = [&] {
        if (!out.isEmpty() && file.write(out) != out.size())
            throw EInOutError(QStringLiteral("Cannot write the file \"%1\": %2").arg(path, file.errorString()));
        out.resize(0);
    };
    try {
        run(what, [&] {
            m_watch->beginCommand();
            command("RETR " + QByteArray::number(number), what);
            m_reader->readData(limit, total, [&](QByteArrayView piece, bool lineEnds) {
                out.append(piece);
                if (lineEnds)
                    out.append("\r\n", 2);
                if (out.size() >= FlushSize)
                    flush();
            });
        });
        flush();
    } catch (...) {
        file.close();
        file.remove();
        throw;
    }
    file.close();
    return total;
}

qint64 Pop3Client::messageSize(int number) {
    requireConnected("LIST");
    const QString what = QStringLiteral("reading the size of message %1 (LIST)").arg(number);
    QByteArray answer;
    run(what, [&] {
        m_watch->beginCommand();
        command("LIST " + QByteArray::number(number), what, &answer);
    });
    // "+OK number size"
    const QList<QByteArray> words = answer.simplified().split(' ');
    bool ok = false;
    const qint64 size = words.size() >= 2 && words[0].toInt() == number ? words[1].toLongLong(&ok) : -1;
    if (!ok || size < 0)
        throw EMailError(EMailError::Protocol,
                         QStringLiteral("The POP3 server %1 gave no size for message %2 (LIST): \"%3\"")
                             .arg(m_server.display())
                             .arg(number)
                             .arg(answerText(answer)));
    return size;
}

void Pop3Client::dele(int number) {
    requireConnected("DELE");
    const QString what = QStringLiteral("deleting message %1 (DELE)").arg(number);
    run(what, [&] {
        m_watch->beginCommand();
        command("DELE " + QByteArray::number(number), what);
    });
}
