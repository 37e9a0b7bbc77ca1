#include "platform/mail/Pop3Client.h"

#include "platform/Settings.h"

#include <QLocale>

#include <vmime/net/pop3/POP3Command.hpp>
#include <vmime/net/pop3/POP3Connection.hpp>
#include <vmime/net/pop3/POP3Store.hpp>
#include <vmime/vmime.hpp>

namespace pop3 = vmime::net::pop3;

namespace {

// Thrown when a message outgrows the limit.
class MessageTooLarge : public std::runtime_error {
public:
    MessageTooLarge() : std::runtime_error("message too large") {}
};

// Reads an answer: the status line and, for a multi-line answer, the lines up to the lone ".",
// with the byte-stuffing of lines that begin with "." undone and every line ended by CRLF. Waits
// in short slices so the time-out is checked often. Returns the status line; the lines go into
// `data`.
std::string readAnswer(const std::shared_ptr<pop3::POP3Connection> &conn, bool multiLine, QByteArray &data,
                       qint64 limit) {
    auto sock = conn->getSocket();
    auto toh = conn->getTimeoutHandler();
    if (!sock)
        throw vmime::exceptions::not_connected();
    if (toh)
        toh->resetTimeOut();
    QByteArray pending;
    std::string status;
    bool haveStatus = false;
    data.clear();
    for (;;) {
        if (toh && toh->isTimeOut()) {
            if (!toh->handleTimeOut())
                throw vmime::exceptions::operation_timed_out();
            toh->resetTimeOut();
        }
        std::string chunk;
        sock->receive(chunk);
        if (chunk.empty()) {
            if (!sock->isConnected())
                throw vmime::exceptions::socket_exception("connection closed by the server");
            if (sock->getStatus() & vmime::net::socket::STATUS_WANT_WRITE)
                sock->waitForWrite(200);
            else
                sock->waitForRead(200);
            continue;
        }
        if (toh)
            toh->resetTimeOut();
        pending.append(chunk.data(), qsizetype(chunk.size()));
        qsizetype from = 0;
        for (;;) {
            const qsizetype nl = pending.indexOf('\n', from);
            if (nl < 0)
                break;
            qsizetype end = nl;
            if (end > from && pending.at(end - 1) == '\r')
                --end;
            const QByteArrayView line(pending.constData() + from, end - from);
            from = nl + 1;
            if (!haveStatus) {
                status.assign(line.data(), size_t(line.size()));
                haveStatus = true;
                // Only "+OK" announces data; anything else is the whole answer.
                if (!multiLine || status.rfind("+OK", 0) != 0)
                    return status;
                continue;
            }
            if (line == ".")
                return status;
            const QByteArrayView text = line.startsWith('.') ? line.sliced(1) : line;
            if (data.size() + text.size() + 2 > limit)
                throw MessageTooLarge();
            data.append(text);
            data.append("\r\n", 2);
        }
        pending.remove(0, from);
        // A line without end growing past the limit is no mail line.
        if (pending.size() > limit)
            throw MessageTooLarge();
    }
}

// An answer that is neither "+OK" nor "-ERR": the stream is out of step and cannot be trusted.
bool isGarbage(const std::string &firstLine) {
    return firstLine.rfind("+OK", 0) != 0 && firstLine.rfind("-ERR", 0) != 0;
}

QString answerText(const std::string &line) {
    QString t = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
    if (t.size() > 200)
        t = t.left(200) + QStringLiteral("...");
    // Control characters of a hostile server stay out of the message box.
    for (QChar &c : t)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    return t;
}

}  // namespace

Pop3Client::Pop3Client() = default;

Pop3Client::~Pop3Client() { disconnect(); }

qint64 Pop3Client::maxMessageBytes() {
    bool ok = false;
    const qint64 v = appSetting(QStringLiteral("Mail/MaxMessageBytes"), qint64(256) << 20).toLongLong(&ok);
    return ok && v > 0 ? v : qint64(256) << 20;
}

void Pop3Client::connect(const MailServer &server) {
    disconnect();
    m_server = server;
    m_server.login = true;
    // Settings (CA file, time-out) are read afresh for every connection.
    m_session = std::make_unique<MailSession>();
    auto store = m_session->pop3Store(m_server);
    m_session->connect(store, m_server);
    m_store = store;
}

bool Pop3Client::isConnected() const { return m_store && m_store->isConnected(); }

bool Pop3Client::isSecured() const { return isConnected() && m_store->isSecuredConnection(); }

void Pop3Client::disconnect() {
    if (!m_store)
        return;
    auto store = std::move(m_store);
    try {
        if (store->isConnected())
            store->disconnect();  // QUIT
    } catch (...) {
        // A connection that cannot say QUIT is closed all the same.
    }
}

void Pop3Client::dropConnection() {
    if (!m_store)
        return;
    auto store = std::dynamic_pointer_cast<pop3::POP3Store>(std::move(m_store));
    try {
        if (store) {
            if (auto conn = store->getConnection())
                if (auto sock = conn->getSocket())
                    sock->disconnect();
        }
    } catch (...) {
    }
}

void Pop3Client::requireConnected(const char *command) const {
    if (!isConnected())
        throw EMailError(EMailError::Unreachable,
                         QStringLiteral("Not connected to the POP3 server %1 (%2)")
                             .arg(m_server.display(), QString::fromLatin1(command)));
}

std::string Pop3Client::exchange(const QByteArray &command, const QString &what, bool multiLine, QByteArray &data,
                                 qint64 limit) {
    requireConnected(command.constData());
    auto store = std::dynamic_pointer_cast<pop3::POP3Store>(m_store);
    std::string status;
    try {
        auto conn = store->getConnection();
        pop3::POP3Command::createCommand(command.toStdString())->send(conn);
        status = readAnswer(conn, multiLine, data, limit);
    } catch (const MessageTooLarge &) {
        dropConnection();
        throw EMailError(EMailError::Protocol, QStringLiteral("The message on %1 is larger than %2 and was not read (%3)")
                                                   .arg(m_server.display(), QLocale::c().formattedDataSize(limit), what));
    } catch (const std::exception &e) {
        dropConnection();
        throw MailSession::translate(e, m_server, what);
    }
    if (isGarbage(status)) {
        dropConnection();
        throw EMailError(EMailError::Protocol,
                         QStringLiteral("The POP3 server %1 gave an answer that makes no sense while %2: \"%3\"")
                             .arg(m_server.display(), what, answerText(status)));
    }
    if (status.rfind("+OK", 0) != 0)
        throw EMailError(EMailError::Protocol, QStringLiteral("The POP3 server %1 refused %2: \"%3\"")
                                                   .arg(m_server.display(), what, answerText(status)));
    return status;
}

void Pop3Client::simple(const QByteArray &command, const QString &what, QByteArray *answer) {
    QByteArray none;
    const std::string status = exchange(command, what, false, none, 0);
    if (answer)
        *answer = QByteArray::fromStdString(status.substr(3)).trimmed();
}

QByteArray Pop3Client::multiline(const QByteArray &command, const QString &what, qint64 limit) {
    QByteArray data;
    exchange(command, what, true, data, limit);
    return data;
}

void Pop3Client::noop() { simple("NOOP", QStringLiteral("keeping the connection alive (NOOP)")); }

int Pop3Client::stat() {
    QByteArray answer;
    simple("STAT", QStringLiteral("counting the messages (STAT)"), &answer);
    // "+OK count size": the text after the status word.
    const QList<QByteArray> words = answer.simplified().split(' ');
    bool ok = false;
    const int count = words.isEmpty() ? -1 : words.first().toInt(&ok);
    if (!ok || count < 0) {
        dropConnection();
        throw EMailError(EMailError::Protocol, QStringLiteral("The POP3 server %1 gave no message count (STAT): \"%2\"")
                                                   .arg(m_server.display(), answerText(answer.toStdString())));
    }
    return count;
}

QByteArray Pop3Client::top(int number, int lines) {
    // A header has no business being large: the message limit, at most 16 MiB.
    const qint64 limit = std::min<qint64>(maxMessageBytes(), qint64(16) << 20);
    return multiline("TOP " + QByteArray::number(number) + ' ' + QByteArray::number(lines),
                     QStringLiteral("reading the header of message %1 (TOP)").arg(number), limit);
}

QByteArray Pop3Client::retrieve(int number) {
    return multiline("RETR " + QByteArray::number(number),
                     QStringLiteral("reading message %1 (RETR)").arg(number), maxMessageBytes());
}

void Pop3Client::dele(int number) {
    simple("DELE " + QByteArray::number(number), QStringLiteral("deleting message %1 (DELE)").arg(number));
}
