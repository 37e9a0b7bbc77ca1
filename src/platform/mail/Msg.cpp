#include "platform/mail/Msg.h"
#include "platform/mail/MailSession.h"

#include <vmime/contentTypeField.hpp>
#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/utility/seekableInputStreamRegionAdapter.hpp>
#include <vmime/vmime.hpp>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

void initPlatform() {
    static std::once_flag once;
    std::call_once(once, [] { vmime::platform::setHandler<vmime::platforms::posix::posixHandler>(); });
}

// A header value is one line: a line break typed or pasted into a box must never start a header.
QString oneLine(const QString &s) {
    QString out = s;
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    out.replace(QLatin1Char('\r'), QLatin1Char(' '));
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.replace(QChar(0x2028), QLatin1Char(' '));
    out.replace(QChar(0x2029), QLatin1Char(' '));
    return out;
}

std::string utf8(const QString &s) { return s.toUtf8().toStdString(); }
QString fromUtf8(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// One word in UTF-8: vmime encodes it (RFC 2047) only when it is not plain ASCII, and folds it.
vmime::text vtext(const QString &s) { return vmime::text(vmime::word(utf8(oneLine(s)), vmime::charsets::UTF_8)); }

// Built from its two halves: the library, handed a text without "@", completes it with this
// machine's host name.
vmime::emailAddress vemail(const QString &address) {
    const QString addr = oneLine(address).trimmed();
    const qsizetype at = addr.lastIndexOf(QLatin1Char('@'));
    const QString local = at >= 0 ? addr.left(at) : addr;
    const QString domain = at >= 0 ? addr.mid(at + 1) : QString();
    return vmime::emailAddress(vmime::word(utf8(local), vmime::charsets::UTF_8),
                               vmime::word(utf8(domain), vmime::charsets::UTF_8));
}

vmime::mailbox vmailbox(const MailAddress &a) {
    if (a.name.trimmed().isEmpty())
        return vmime::mailbox(vemail(a.address));
    return vmime::mailbox(vtext(a.name.trimmed()), vemail(a.address));
}

// The host name the library puts after a bare name it reads ("From: tester").
const std::string &completionHost() {
    static const std::string host = vmime::platform::getHandler()->getHostName();
    return host;
}

vmime::addressList vaddresses(const QList<MailAddress> &list) {
    vmime::addressList out;
    for (const MailAddress &a : list)
        if (!a.isEmpty())
            out.appendAddress(vmime::make_shared<vmime::mailbox>(vmailbox(a)));
    return out;
}

// A header text as a person reads it. Words declared (or defaulted to) US-ASCII that carry 8-bit
// bytes forming valid UTF-8 are read as UTF-8: senders put raw UTF-8 into headers (RFC 6532 and
// many that only think they do), and reading them as ASCII would turn every letter into "?".
QString readWord(const vmime::word &w) {
    const std::string &bytes = w.getBuffer();
    const bool eightBit = std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (eightBit && w.getCharset() == vmime::charset(vmime::charsets::US_ASCII)) {
        QStringDecoder utf(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        if (!utf.hasError())
            return text;
    }
    return fromUtf8(w.getConvertedText(vmime::charset(vmime::charsets::UTF_8)));
}

QString readText(const vmime::text &t) {
    QString out;
    for (size_t i = 0; i < t.getWordCount(); ++i)
        out += readWord(*t.getWordAt(i));
    return out;
}

// `header`: the raw header the mailbox was read from. A domain the library made up from this
// machine's host name (the header names it nowhere) is dropped again: "tester" stays a bare name
// and never turns into an address of this machine.
MailAddress fromMailbox(const vmime::mailbox &m, const QByteArray &header) {
    MailAddress a;
    a.name = readText(m.getName()).trimmed();
    const vmime::emailAddress &email = m.getEmail();
    a.address = fromUtf8(email.toString());
    const std::string &domain = email.getDomainName().getBuffer();
    if (!domain.empty() && domain == completionHost() &&
        !header.contains(QByteArray("@") + QByteArray::fromStdString(domain)) &&
        !header.toLower().contains(QByteArray("@") + QByteArray::fromStdString(domain).toLower()))
        a.address = fromUtf8(email.getLocalName().getBuffer());
    // A message without a sender has an empty mailbox, which the library writes as "@".
    if (a.address == QLatin1String("@"))
        a.address.clear();
    return a;
}

QList<MailAddress> fromAddressList(const vmime::addressList &list, const QByteArray &header) {
    QList<MailAddress> out;
    const auto boxes = list.toMailboxList();
    for (size_t i = 0; i < boxes->getMailboxCount(); ++i)
        out << fromMailbox(*boxes->getMailboxAt(i), header);
    return out;
}

std::string extract(const vmime::contentHandler &content) {
    std::string out;
    vmime::utility::outputStreamStringAdapter os(out);
    content.extract(os);
    return out;
}

QString decodeText(const std::string &bytes, const vmime::charset &cs) {
    std::string out;
    try {
        vmime::charset::convert(bytes, out, cs, vmime::charsets::UTF_8);
        return fromUtf8(out);
    } catch (const std::exception &) {
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    }
}

QStringList splitLines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// Splits at "," and ";" outside quotes, comments and angle brackets.
QStringList splitAddresses(const QString &text) {
    QStringList pieces;
    QString cur;
    bool quoted = false;
    int angle = 0, paren = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            cur += c;
            if (c == QLatin1Char('\\') && i + 1 < text.size())
                cur += text.at(++i);
            else if (c == QLatin1Char('"'))
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('<'))
            ++angle;
        else if (c == QLatin1Char('>') && angle > 0)
            --angle;
        else if (c == QLatin1Char('('))
            ++paren;
        else if (c == QLatin1Char(')') && paren > 0)
            --paren;
        else if ((c == QLatin1Char(',') || c == QLatin1Char(';')) && angle == 0 && paren == 0) {
            pieces << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    pieces << cur;
    return pieces;
}

QString mimeTypeFor(const QString &fileName) {
    const QMimeType t = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return t.isValid() && !t.isDefault() ? t.name() : QStringLiteral("application/octet-stream");
}

vmime::mediaType vmedia(const QString &type) {
    const qsizetype slash = type.indexOf(QLatin1Char('/'));
    if (slash <= 0)
        return vmime::mediaType(vmime::mediaTypes::APPLICATION, vmime::mediaTypes::APPLICATION_OCTET_STREAM);
    return vmime::mediaType(type.left(slash).toStdString(), type.mid(slash + 1).toStdString());
}

vmime::generationContext wireContext() {
    vmime::generationContext ctx(vmime::generationContext::getDefaultContext());
    ctx.setInternationalizedEmailSupport(false);
    ctx.setEncodedParameterValueMode(vmime::generationContext::PARAMETER_VALUE_RFC2231_ONLY);
    return ctx;
}

// Counts what would be written.
class SizeCounter : public vmime::utility::outputStream {
public:
    size_t count = 0;
    void flush() override {}

protected:
    void writeImpl(const vmime::byte_t *const, const size_t n) override { count += n; }
};

// Characters of base64 in lines of 76 joined by CRLF, for n bytes.
size_t base64LinesSize(qint64 n) {
    const qint64 chars = (n + 2) / 3 * 4;
    const qint64 lines = (chars + 75) / 76;
    return size_t(chars + (lines > 0 ? 2 * (lines - 1) : 0));
}

// An attachment's bytes, from a file on disk or from memory, read only when the message is
// written out. Base64, the encoding every attachment travels in, is written a block at a time
// by Qt's encoder; the library's own encoder goes byte by byte and costs most of a large send.
class AttachmentContent : public vmime::contentHandler {
public:
    AttachmentContent(const QString &path, qint64 size) : m_path(path), m_size(size) {}
    explicit AttachmentContent(const QByteArray &data) : m_data(data), m_size(data.size()), m_inMemory(true) {}

    std::shared_ptr<vmime::contentHandler> clone() const override { return std::make_shared<AttachmentContent>(*this); }

    void generate(vmime::utility::outputStream &os, const vmime::encoding &enc,
                  const size_t maxLineLength) const override {
        if (enc != vmime::encoding(vmime::encodingTypes::BASE64)) {
            // Not used for attachments; the library's encoders serve any other encoding.
            vmime::stringContentHandler(readAll()).generate(os, enc, maxLineLength);
            return;
        }
        if (auto *counter = dynamic_cast<SizeCounter *>(&os)) {
            counter->count += base64LinesSize(m_size);
            return;
        }
        constexpr qint64 lineBytes = 57;  // 76 characters of base64 (RFC 2045)
        bool first = true;
        forEachBlock(lineBytes * 16384, [&](const QByteArray &block) {
            const QByteArray b64 = block.toBase64();
            for (qsizetype at = 0; at < b64.size(); at += 76) {
                if (!first)
                    os.write("\r\n", 2);
                first = false;
                os.write(b64.constData() + at, size_t(qMin<qsizetype>(76, b64.size() - at)));
            }
        });
    }
    void extract(vmime::utility::outputStream &os, vmime::utility::progressListener * = nullptr) const override {
        forEachBlock(1 << 20, [&](const QByteArray &block) { os.write(block.constData(), size_t(block.size())); });
    }
    void extractRaw(vmime::utility::outputStream &os, vmime::utility::progressListener *p = nullptr) const override {
        extract(os, p);
    }
    size_t getLength() const override { return size_t(m_size); }
    bool isEncoded() const override { return false; }
    const vmime::encoding &getEncoding() const override { return NO_ENCODING; }
    bool isEmpty() const override { return m_size == 0; }
    bool isBuffered() const override { return m_inMemory; }
    void setContentTypeHint(const vmime::mediaType &type) override { m_type = type; }
    const vmime::mediaType getContentTypeHint() const override { return m_type; }

private:
    template <typename F>
    void forEachBlock(qint64 blockSize, F &&f) const {
        if (m_inMemory) {
            for (qsizetype at = 0; at < m_data.size(); at += blockSize)
                f(QByteArray::fromRawData(m_data.constData() + at, qMin<qsizetype>(blockSize, m_data.size() - at)));
            return;
        }
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly))
            throw EInOutError(
                QStringLiteral("Cannot read the attachment file \"%1\": %2").arg(m_path, file.errorString()));
        while (true) {
            const QByteArray block = file.read(blockSize);
            if (block.isEmpty())
                break;
            f(block);
        }
        if (file.error() != QFileDevice::NoError)
            throw EInOutError(
                QStringLiteral("Cannot read the attachment file \"%1\": %2").arg(m_path, file.errorString()));
    }
    std::string readAll() const {
        std::string out;
        forEachBlock(1 << 20, [&](const QByteArray &block) { out.append(block.constData(), size_t(block.size())); });
        return out;
    }

    QString m_path;
    QByteArray m_data;
    qint64 m_size = 0;
    bool m_inMemory = false;
    vmime::mediaType m_type;
};

// A message file as the parser's input: read a block at a time, never loaded whole. The parser
// keeps each leaf body as a region of it.
class FileInput : public vmime::utility::seekableInputStream {
public:
    explicit FileInput(const QString &path) : m_file(path) {
        if (!m_file.open(QIODevice::ReadOnly))
            throw EInOutError(
                QStringLiteral("Cannot read the message file \"%1\": %2").arg(path, m_file.errorString()));
        m_size = m_file.size();
    }
    qint64 size() const { return m_size; }
    bool eof() const override { return m_file.pos() >= m_size; }
    void reset() override { m_file.seek(0); }
    size_t read(vmime::byte_t *const data, const size_t count) override {
        const qint64 n = m_file.read(reinterpret_cast<char *>(data), qint64(count));
        return n > 0 ? size_t(n) : 0;
    }
    size_t skip(const size_t count) override {
        const qint64 from = m_file.pos();
        const qint64 to = std::min<qint64>(m_size, from + qint64(count));
        m_file.seek(to);
        return size_t(to - from);
    }
    size_t getPosition() const override { return size_t(m_file.pos()); }
    void seek(const size_t pos) override { m_file.seek(std::min<qint64>(qint64(pos), m_size)); }

private:
    mutable QFile m_file;
    qint64 m_size = 0;
};

// Writes what the library extracts into a file.
class FileSink : public vmime::utility::outputStream {
public:
    explicit FileSink(QFile &file) : m_file(file) {}
    void flush() override {}

protected:
    void writeImpl(const vmime::byte_t *const data, const size_t count) override {
        if (m_file.write(reinterpret_cast<const char *>(data), qint64(count)) != qint64(count))
            throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(m_file.fileName(), m_file.errorString()));
    }
    QFile &m_file;
};

// Decodes base64 as it arrives, in one pass over each block the library hands over: no copy of
// the text, no line split (the library's decoder goes byte by byte through virtual calls).
// Characters outside the alphabet are skipped, as decoders of mail do; padding ends the data.
class Base64FileSink : public vmime::utility::outputStream {
public:
    explicit Base64FileSink(QFile &file) : m_file(file) {}
    void flush() override {}
    void finish() {
        // A last group of two or three characters still carries one or two bytes.
        char tail[2];
        int n = 0;
        if (m_count == 2) {
            tail[n++] = char(m_bits >> 4);
        } else if (m_count == 3) {
            tail[n++] = char(m_bits >> 10);
            tail[n++] = char(m_bits >> 2);
        }
        m_count = 0;
        if (n > 0)
            put(tail, n);
    }

protected:
    void writeImpl(const vmime::byte_t *const data, const size_t count) override {
        enum : quint8 { Skip = 0xff, Pad = 0xfe };
        static const auto values = [] {
            std::array<quint8, 256> v;
            v.fill(Skip);
            const std::string_view alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
            for (size_t i = 0; i < alphabet.size(); ++i)
                v[static_cast<unsigned char>(alphabet[i])] = quint8(i);
            v['='] = Pad;
            return v;
        }();
        if (m_ended)
            return;
        m_out.resize(qsizetype(count / 4 * 3 + 3));
        char *out = m_out.data();
        quint32 bits = m_bits;
        int n = m_count;
        for (size_t i = 0; i < count; ++i) {
            const quint8 v = values[data[i]];
            if (v < 64) {
                bits = (bits << 6) | v;
                if (++n == 4) {
                    out[0] = char(bits >> 16);
                    out[1] = char(bits >> 8);
                    out[2] = char(bits);
                    out += 3;
                    n = 0;
                    bits = 0;
                }
            } else if (v == Pad) {
                m_ended = true;
                break;
            }
        }
        m_bits = bits;
        m_count = n;
        put(m_out.constData(), qint64(out - m_out.constData()));
    }

private:
    void put(const char *bytes, qint64 size) {
        if (size > 0 && m_file.write(bytes, size) != size)
            throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(m_file.fileName(), m_file.errorString()));
    }
    QFile &m_file;
    QByteArray m_out;
    quint32 m_bits = 0;
    int m_count = 0;
    bool m_ended = false;
};

// Lines of a device, a large block read at a time: each piece is a whole line with its line feed,
// or (for an endless line) a bounded stretch of it. A piece stays valid until the next call.
// With a limit, no more than that many bytes are read from the device: a small part of a large
// file costs its own size, not a whole block.
class LineReader {
public:
    explicit LineReader(QIODevice &in, qint64 limit = -1) : m_in(in), m_left(limit) {}
    bool next(QByteArray &piece) {
        constexpr qsizetype maxPiece = 64 * 1024;
        while (true) {
            const char *start = m_buffer.constData() + m_pos;
            const qsizetype avail = m_buffer.size() - m_pos;
            if (avail > 0) {
                if (const void *nl = std::memchr(start, '\n', size_t(avail))) {
                    const qsizetype len = static_cast<const char *>(nl) - start + 1;
                    piece = QByteArray::fromRawData(start, len);
                    m_pos += len;
                    return true;
                }
                if (avail >= maxPiece || m_atEnd) {
                    const qsizetype len = qMin(avail, maxPiece);
                    piece = QByteArray::fromRawData(start, len);
                    m_pos += len;
                    return true;
                }
            } else if (m_atEnd) {
                return false;
            }
            // Keep the unfinished line and read on.
            const qint64 want = m_left < 0 ? qint64(1) << 20 : std::min<qint64>(qint64(1) << 20, m_left);
            QByteArray more = want > 0 ? m_in.read(want) : QByteArray();
            if (m_left > 0)
                m_left -= more.size();
            m_atEnd = more.isEmpty();
            m_buffer = m_buffer.mid(m_pos) + more;
            m_pos = 0;
        }
    }

private:
    QIODevice &m_in;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_left = -1;
    bool m_atEnd = false;
};

// The boundary a multipart body without a "boundary" parameter is split by: the parser takes the
// rest of the first line that starts with "--" (blanks skipped, at most 99 characters, trailing
// blanks dropped).
std::string guessedBoundary(const QByteArray &line) {
    qsizetype i = 2;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    qsizetype e = i;
    while (e < line.size() && line[e] != '\r' && line[e] != '\n' && e - i < 100)
        ++e;
    if (e - i >= 100)
        return {};
    while (e > i && (line[e - 1] == ' ' || line[e - 1] == '\t'))
        --e;
    return std::string(line.constData() + i, size_t(e - i));
}

// Whether a line opens with "--", optional blanks and the boundary, followed by a line end or a
// "-" (the parser's own test); `closing` tells "--boundary--".
bool isBoundaryLine(const QByteArray &line, const std::string &boundary, bool *closing) {
    if (boundary.empty() || line.size() < 2 || line[0] != '-' || line[1] != '-')
        return false;
    qsizetype i = 2;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const qsizetype n = qsizetype(boundary.size());
    if (line.size() - i < n || std::memcmp(line.constData() + i, boundary.data(), size_t(n)) != 0)
        return false;
    i += n;
    if (i < line.size() && line[i] != '\r' && line[i] != '\n' && line[i] != '-')
        return false;
    *closing = i + 1 < line.size() && line[i] == '-' && line[i + 1] == '-';
    return true;
}

// A fresh Message-ID on the sender's domain: the library's own names this machine.
vmime::messageId newMessageId(const MailAddress &from) {
    const QString address = from.address.trimmed();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const QString domain = Msg::isMailAddress(address) && !address.endsWith(QLatin1Char(']'))
                               ? address.mid(at + 1)
                               : QStringLiteral("localhost.invalid");
    const QByteArray left =
        QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '.' + QUuid::createUuid().toRfc4122().toHex();
    return vmime::messageId(left.toStdString(), utf8(domain));
}

}  // namespace

QString MailAddress::display() const {
    if (name.isEmpty())
        return address;
    return name + QStringLiteral(" <") + address + QLatin1Char('>');
}

void MsgAttachment::saveToFile(const QString &path) const {
    QSaveFile f(path);
    auto fail = [&](const QString &why) {
        throw EInOutError(QStringLiteral("Cannot write the attachment to \"%1\": %2").arg(path, why));
    };
    if (!f.open(QIODevice::WriteOnly))
        fail(f.errorString());
    if (!filePath.isEmpty() && data.isEmpty()) {
        QFile in(filePath);
        if (!in.open(QIODevice::ReadOnly))
            fail(in.errorString());
        while (!in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            if (block.isEmpty() || f.write(block) != block.size())
                fail(block.isEmpty() ? in.errorString() : f.errorString());
        }
    } else if (f.write(data) != data.size()) {
        fail(f.errorString());
    }
    if (!f.commit())
        fail(f.errorString());
}

QByteArray MsgAttachment::bytes() const {
    if (filePath.isEmpty() || !data.isEmpty())
        return data;
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read \"%1\": %2").arg(filePath, in.errorString()));
    return in.readAll();
}

MailAddress Msg::parseAddress(const QString &text) {
    const QString t = oneLine(text).trimmed();
    MailAddress a;
    const qsizetype open = t.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = t.lastIndexOf(QLatin1Char('>'));
    if (open >= 0 && close > open) {
        a.address = t.mid(open + 1, close - open - 1).trimmed();
        QString name = t.left(open).trimmed();
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"'))) {
            name = name.mid(1, name.size() - 2);
            name.replace(QLatin1String("\\\""), QLatin1String("\""));
            name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        }
        a.name = name;
    } else {
        a.address = t;
    }
    return a;
}

QList<MailAddress> Msg::parseAddressList(const QString &text) {
    QList<MailAddress> out;
    for (const QString &piece : splitAddresses(oneLine(text))) {
        const MailAddress a = parseAddress(piece);
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

QString Msg::joinAddresses(const QList<MailAddress> &list, const QString &separator) {
    QStringList parts;
    for (const MailAddress &a : list)
        parts << a.display();
    return parts.join(separator);
}

bool Msg::isMailAddress(const QString &address) {
    const QString a = address.trimmed();
    // RFC 5321 limits: a path of 256 octets with its brackets, a local part of 64.
    if (a.isEmpty() || a.size() > 254)
        return false;
    const qsizetype at = a.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == a.size() - 1 || at > 64)
        return false;
    const QString local = a.left(at), domain = a.mid(at + 1);
    auto atext = [](QChar c) {
        if (c.unicode() >= 0x80)
            return c.isLetterOrNumber() || c.isMark();
        return c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-/=?^_`{|}~").contains(c);
    };
    if (local.size() >= 2 && local.startsWith(QLatin1Char('"')) && local.endsWith(QLatin1Char('"'))) {
        for (qsizetype i = 1; i + 1 < local.size(); ++i) {
            const QChar c = local.at(i);
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                return false;
        }
    } else {
        for (const QString &word : local.split(QLatin1Char('.'))) {
            if (word.isEmpty() || !std::all_of(word.begin(), word.end(), atext))
                return false;
        }
    }
    if (domain.startsWith(QLatin1Char('[')))
        return domain.endsWith(QLatin1Char(']')) && domain.size() > 2 &&
               std::all_of(domain.begin() + 1, domain.end() - 1, [](QChar c) {
                   return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char(':');
               });
    if (domain.size() > 253)
        return false;
    for (const QString &label : domain.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        if (!std::all_of(label.begin(), label.end(), [](QChar c) {
                return c == QLatin1Char('-') ||
                       (c.unicode() < 0x80 ? c.isLetterOrNumber() : c.isLetterOrNumber() || c.isMark());
            }))
            return false;
    }
    return true;
}

void Msg::attachFile(const QString &path) {
    MsgAttachment a;
    a.filePath = path;
    a.fileName = QFileInfo(path).fileName();
    a.mimeType = mimeTypeFor(a.fileName);
    attachments << a;
}

void Msg::attachListed(const QString &entry, const QList<MsgAttachment> &read) {
    if (entry.contains(QLatin1Char('/'))) {
        attachFile(entry);  // a missing file stops the send with its name
        return;
    }
    for (const MsgAttachment &a : read) {
        if (a.fileName == entry) {
            attachments << a;
            return;
        }
    }
    throw EInOutError(QStringLiteral("Attachment file not found or not readable: \"%1\"").arg(entry));
}

QString Msg::htmlText() const {
    for (const MsgTextPart &p : textParts)
        if (p.mimeType.compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0)
            return p.text;
    return {};
}

std::shared_ptr<vmime::message> Msg::toVmime() const {
    initPlatform();
    vmime::messageBuilder mb;
    if (!from.isEmpty())
        mb.setExpeditor(vmailbox(from));
    mb.setRecipients(vaddresses(to));
    mb.setCopyRecipients(vaddresses(cc));
    mb.setSubject(vtext(subject));

    const std::string plain = utf8(body.join(QStringLiteral("\r\n")));
    const QString html = htmlText();
    if (!html.isEmpty()) {
        mb.constructTextPart(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_HTML));
        auto part = vmime::dynamicCast<vmime::htmlTextPart>(mb.getTextPart());
        part->setCharset(vmime::charsets::UTF_8);
        part->setText(vmime::make_shared<vmime::stringContentHandler>(utf8(html)));
        part->setPlainText(vmime::make_shared<vmime::stringContentHandler>(plain));
    } else {
        mb.getTextPart()->setCharset(vmime::charsets::UTF_8);
        mb.getTextPart()->setText(vmime::make_shared<vmime::stringContentHandler>(plain));
    }

    for (const MsgAttachment &a : attachments) {
        const QString name = oneLine(a.fileName.isEmpty() ? QFileInfo(a.filePath).fileName() : a.fileName);
        const QString type = a.mimeType.isEmpty() ? mimeTypeFor(name) : a.mimeType;
        std::shared_ptr<vmime::contentHandler> content;
        if (!a.filePath.isEmpty()) {
            const QFileInfo fi(a.filePath);
            if (!fi.isFile() || !fi.isReadable())
                throw EInOutError(QStringLiteral("Attachment file not found or not readable: \"%1\"").arg(a.filePath));
            content = std::make_shared<AttachmentContent>(fi.absoluteFilePath(), fi.size());
        } else {
            content = std::make_shared<AttachmentContent>(a.data);
        }
        mb.appendAttachment(vmime::make_shared<vmime::fileAttachment>(
            content, vmime::word(utf8(name), vmime::charsets::UTF_8), vmedia(type), vmime::text(),
            vmime::encoding(vmime::encodingTypes::BASE64)));
    }

    auto msg = mb.construct();
    auto hdr = msg->getHeader();
    if (!replyTo.isEmpty()) {
        auto field = hdr->ReplyTo();
        if (auto list = vmime::dynamicCast<vmime::addressList>(field->getValue()))
            *list = vaddresses(replyTo);
        else
            field->setValue(vmailbox(replyTo.first()));
    }
    const QDateTime when = (date.isValid() ? date : QDateTime::currentDateTime());
    const QDate d = when.date();
    const QTime t = when.time();
    hdr->Date()->setValue(
        vmime::datetime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), when.offsetFromUtc() / 60));
    if (!hdr->hasField(vmime::fields::MIME_VERSION))
        hdr->MimeVersion()->setValue(std::string("1.0"));
    if (!messageId.isEmpty())
        hdr->MessageId()->setValue(vmime::messageId(messageId.toStdString()));
    else
        hdr->MessageId()->setValue(newMessageId(from));
    return msg;
}

std::string Msg::generate(const vmime::message &message) {
    std::string out;
    out.reserve(wireSize(message));
    vmime::utility::outputStreamStringAdapter os(out);
    generate(message, os);
    return out;
}

void Msg::generate(const vmime::message &message, vmime::utility::outputStream &out) {
    message.generate(wireContext(), out);
}

size_t Msg::wireSize(const vmime::message &message) {
    SizeCounter counter;
    message.generate(wireContext(), counter);
    return counter.count;
}

QByteArray Msg::toRaw() const {
    const std::string out = generate(*toVmime());
    return QByteArray(out.data(), qsizetype(out.size()));
}

namespace {
// Reads a parsed message. Attachments go into memory, or with a folder into files of it.
// `header`: the message's own header as it came.
Msg readParsed(const std::shared_ptr<vmime::message> &self, const QString &attachmentFolder, const QByteArray &header) {
    Msg m;
    vmime::messageParser mp(self);
    m.from = fromMailbox(mp.getExpeditor(), header);
    m.to = fromAddressList(mp.getRecipients(), header);
    m.cc = fromAddressList(mp.getCopyRecipients(), header);
    m.subject = readText(mp.getSubject());

    auto hdr = self->getHeader();
    if (hdr->hasField(vmime::fields::REPLY_TO)) {
        auto value = hdr->ReplyTo()->getValue();
        if (auto list = vmime::dynamicCast<vmime::addressList>(value))
            m.replyTo = fromAddressList(*list, header);
        else if (auto box = vmime::dynamicCast<vmime::mailbox>(value))
            m.replyTo << fromMailbox(*box, header);
    }
    if (hdr->hasField(vmime::fields::DATE)) {
        const vmime::datetime dt = mp.getDate();
        const QDateTime when(QDate(dt.getYear(), dt.getMonth(), dt.getDay()),
                             QTime(dt.getHour(), dt.getMinute(), dt.getSecond()), QTimeZone(dt.getZone() * 60));
        if (when.isValid())
            m.date = when;
    }
    if (hdr->hasField(vmime::fields::MESSAGE_ID)) {
        auto id = vmime::dynamicCast<vmime::messageId>(hdr->MessageId()->getValue());
        if (id)
            m.messageId = QString::fromStdString(id->getId());
    }

    QString plain;
    bool havePlain = false;
    for (size_t i = 0; i < mp.getTextPartCount(); ++i) {
        auto part = mp.getTextPartAt(i);
        const QString type = QString::fromStdString(part->getType().generate()).toLower();
        const QString text = decodeText(extract(*part->getText()), part->getCharset());
        m.textParts << MsgTextPart{type, text};
        if (auto html = vmime::dynamicCast<const vmime::htmlTextPart>(part)) {
            if (html->getPlainText()) {
                const QString alt = decodeText(extract(*html->getPlainText()), part->getCharset());
                if (!alt.isEmpty()) {
                    // The plain alternative comes before the HTML in the message: keep that order.
                    m.textParts.insert(m.textParts.size() - 1, MsgTextPart{QStringLiteral("text/plain"), alt});
                    if (!havePlain) {
                        plain = alt;
                        havePlain = true;
                    }
                }
            }
        } else if (type == QLatin1String("text/plain") && !havePlain) {
            plain = text;
            havePlain = true;
        }
    }
    if (!havePlain && !m.textParts.isEmpty())
        plain = m.textParts.first().text;
    m.body = plain.isEmpty() ? QStringList() : splitLines(plain);

    for (size_t i = 0; i < mp.getAttachmentCount(); ++i) {
        auto att = mp.getAttachmentAt(i);
        MsgAttachment a;
        a.fileName = QFileInfo(readWord(att->getName())).fileName();
        a.mimeType = QString::fromStdString(att->getType().generate()).toLower();
        const auto content = att->getData();
        if (attachmentFolder.isEmpty()) {
            const std::string bytes = extract(*content);
            a.data = QByteArray(bytes.data(), qsizetype(bytes.size()));
        } else {
            a.filePath = attachmentFolder + QStringLiteral("/%1.part").arg(i + 1);
            QFile out(a.filePath);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw EInOutError(QStringLiteral("Cannot write \"%1\": %2").arg(a.filePath, out.errorString()));
            if (content->isEncoded() && content->getEncoding() == vmime::encoding(vmime::encodingTypes::BASE64)) {
                Base64FileSink sink(out);
                content->extractRaw(sink);
                sink.finish();
            } else {
                FileSink sink(out);
                content->extract(sink);
            }
        }
        m.attachments << a;
    }
    return m;
}
}  // namespace

Msg Msg::fromRaw(const QByteArray &raw) {
    initPlatform();
    auto self = vmime::make_shared<vmime::message>();
    self->parse(raw.toStdString());
    qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        end = raw.indexOf("\n\n");
    return readParsed(self, QString(), end < 0 ? raw : raw.left(end));
}

Msg Msg::fromVmime(const vmime::message &message) {
    initPlatform();
    auto self = vmime::make_shared<vmime::message>();
    self->copyFrom(message);
    return readParsed(self, QString(), QByteArray::fromStdString(message.getHeader()->generate()));
}

namespace {
// Reads the part in [from, end) of the file into `part`: its header from the lines up to the
// first empty one, its body either split at its boundary into child parts (as the library
// splits it) or left in the file. The depth was checked before, so the recursion is bounded.
void buildPart(QFile &in, const std::shared_ptr<FileInput> &input, vmime::bodyPart &part, qint64 from, qint64 end,
               QByteArray *rawHeader = nullptr) {
    in.seek(from);
    LineReader reader(in, end - from);
    QByteArray line, header;
    qint64 at = from;
    bool lineStart = true;
    while (at < end && reader.next(line)) {
        if (at + line.size() > end)
            line.truncate(qsizetype(end - at));
        at += line.size();
        if (lineStart && (line == "\r\n" || line == "\n"))
            break;
        header += line;
        lineStart = line.endsWith('\n');
    }
    const qint64 bodyStart = std::min(at, end);
    part.getHeader()->parse(header.toStdString());
    if (rawHeader)
        *rawHeader = header;

    std::string boundary;
    bool multipart = false;
    if (auto field =
            vmime::dynamicCast<vmime::contentTypeField>(part.getHeader()->findField(vmime::fields::CONTENT_TYPE))) {
        auto type = vmime::dynamicCast<const vmime::mediaType>(field->getValue());
        multipart = type && type->getType() == vmime::mediaTypes::MULTIPART;
        if (multipart && field->hasBoundary())
            boundary = field->getBoundary();
    }
    if (multipart && boundary.empty() && bodyStart < end) {
        // The library guesses it from the first line that starts with "--".
        in.seek(bodyStart);
        LineReader guess(in, end - bodyStart);
        qint64 g = bodyStart;
        bool start = true;
        while (g < end && guess.next(line)) {
            if (start && line.startsWith("--")) {
                boundary = guessedBoundary(line);
                break;
            }
            g += line.size();
            start = line.endsWith('\n');
        }
    }
    if (!multipart || boundary.empty()) {
        vmime::encoding enc(vmime::encodingTypes::SEVEN_BIT);
        if (auto cef = part.getHeader()->findField(vmime::fields::CONTENT_TRANSFER_ENCODING))
            if (auto e = vmime::dynamicCast<const vmime::encoding>(cef->getValue()))
                enc = *e;
        const size_t length = size_t(end - bodyStart);
        part.getBody()->setContents(vmime::make_shared<vmime::streamContentHandler>(
            vmime::make_shared<vmime::utility::seekableInputStreamRegionAdapter>(input, size_t(bodyStart), length),
            length, enc));
        return;
    }

    // Children between boundary lines; the line break before a boundary belongs to it.
    std::vector<std::pair<qint64, qint64>> children;
    in.seek(bodyStart);
    LineReader lines(in, end - bodyStart);
    qint64 pos = bodyStart, partStart = -1, breakBefore = 0;
    bool start = true, closed = false;
    while (pos < end && lines.next(line)) {
        const qint64 lineAt = pos;
        pos += line.size();
        bool closing = false;
        if (start && isBoundaryLine(line, boundary, &closing)) {
            if (partStart >= 0)
                children.emplace_back(partStart, std::max(partStart, lineAt - breakBefore));
            partStart = std::min(pos, end);
            if (closing) {
                closed = true;
                break;
            }
        }
        start = line.endsWith('\n');
        breakBefore = line.endsWith("\r\n") ? 2 : (start ? 1 : 0);
    }
    if (partStart < 0)
        children.emplace_back(bodyStart, end);  // no boundary at all: the body is one part
    else if (!closed)
        children.emplace_back(partStart, end);
    for (const auto &c : children) {
        auto child = vmime::make_shared<vmime::bodyPart>();
        part.getBody()->appendPart(child);
        buildPart(in, input, *child, c.first, c.second);
    }
}
}  // namespace

Msg Msg::fromFile(const QString &path, const QString &attachmentFolder) {
    initPlatform();
    if (!QDir().mkpath(attachmentFolder))
        throw EInOutError(QStringLiteral("Cannot create the folder \"%1\"").arg(attachmentFolder));
    // The structure is walked here, each leaf body left in the file as a region of it: the
    // library's own walk copies every part's whole range into memory to find its header's end.
    auto input = std::make_shared<FileInput>(path);
    auto message = vmime::make_shared<vmime::message>();
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the message file \"%1\": %2").arg(path, in.errorString()));
    QByteArray header;
    buildPart(in, input, *message, 0, input->size(), &header);
    return readParsed(message, attachmentFolder, header);
}

int Msg::nestingDepth(QIODevice &in, int stopAfter) {
    initPlatform();
    // The multipart levels in force, outermost first, with the boundary that splits each; an
    // empty boundary is still to be guessed from the body.
    std::vector<std::string> levels;
    bool inHeader = true;  // reading a part's header (the message's own at the start)
    QByteArray header;
    constexpr qsizetype maxHeader = 8 << 20;
    int deepest = 0;
    bool lineStart = true;
    LineReader reader(in);
    QByteArray line;

    auto endHeader = [&] {
        inHeader = false;
        vmime::header h;
        h.parse(header.toStdString());
        header.clear();
        auto field = vmime::dynamicCast<vmime::contentTypeField>(h.findField(vmime::fields::CONTENT_TYPE));
        if (!field)
            return;
        auto type = vmime::dynamicCast<const vmime::mediaType>(field->getValue());
        if (!type || type->getType() != vmime::mediaTypes::MULTIPART)
            return;
        std::string boundary;
        if (field->hasBoundary())
            boundary = field->getBoundary();
        levels.push_back(boundary);
        deepest = std::max(deepest, int(levels.size()));
        // Until its boundary turns up, the body may be read as one part of its own (the parser
        // does so when the boundary never comes): its first lines count as that part's header.
        inHeader = !boundary.empty();
    };

    while (deepest <= stopAfter && reader.next(line)) {
        const bool wasLineStart = lineStart;
        lineStart = line.endsWith('\n');
        if (!wasLineStart) {  // the rest of a long line
            if (inHeader && header.size() < maxHeader)
                header += line;
            continue;
        }
        // A boundary in force ends every deeper level and the part it was in.
        bool matched = false;
        if (line.startsWith("--")) {
            for (size_t i = 0; i < levels.size(); ++i) {
                bool closing = false;
                if (!isBoundaryLine(line, levels[i], &closing))
                    continue;
                levels.resize(closing ? i : i + 1);
                if (inHeader)
                    endHeader();  // a header cut short by the boundary still counts
                inHeader = !closing;
                header.clear();
                matched = true;
                break;
            }
            if (!matched && !inHeader && !levels.empty() && levels.back().empty()) {
                levels.back() = guessedBoundary(line);
                if (!levels.back().empty()) {
                    inHeader = true;
                    header.clear();
                    matched = true;
                }
            }
        }
        if (matched)
            continue;
        if (inHeader) {
            if (line == "\r\n" || line == "\n")
                endHeader();
            else if (header.size() < maxHeader)
                header += line;
        }
    }
    if (inHeader && deepest <= stopAfter)
        endHeader();
    return deepest;
}

namespace {
void requireShallow(QIODevice &in) {
    if (Msg::nestingDepth(in, MaxMimeNesting) > MaxMimeNesting)
        throw EMailError(
            EMailError::Protocol,
            QStringLiteral("The message has more than %1 nested parts and was not read").arg(MaxMimeNesting));
}
}  // namespace

Msg parseReceivedMessage(const QByteArray &raw) {
    QBuffer in;
    in.setData(raw);
    in.open(QIODevice::ReadOnly);
    requireShallow(in);
    return Msg::fromRaw(raw);
}

Msg parseReceivedFile(const QString &path, const QString &attachmentFolder) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read the message file \"%1\": %2").arg(path, in.errorString()));
    requireShallow(in);
    in.close();
    return Msg::fromFile(path, attachmentFolder);
}
