#pragma once
// The mail message: what the EMail tab composes and sends, and what a received message is read
// into. MIME building and parsing (RFC 5322, 2045-2049, 2047 and 2231 encodings) is vmime's work;
// this class holds the values in Qt terms.
#include "platform/Errors.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace vmime {
class message;
namespace utility {
class outputStream;
}
}  // namespace vmime

struct MailAddress {
    QString name;     // display name, may be empty
    QString address;  // local@domain

    bool isEmpty() const { return address.trimmed().isEmpty(); }
    // "Name <local@domain>", or the bare address without a name.
    QString display() const;
    bool operator==(const MailAddress &o) const { return name == o.name && address == o.address; }
};

struct MsgTextPart {
    QString mimeType;  // "text/plain" or "text/html"
    QString text;
};

struct MsgAttachment {
    QString fileName;  // the name it travels under, without folders
    QString mimeType;
    // Composing: the file on disk that is attached when the message is built. Reading from a
    // file: the file its decoded bytes were written to (the message's own bytes, never a file
    // that merely shares the name).
    QString filePath;
    QByteArray data;  // reading from memory: the attachment's bytes

    // Writes the bytes to a file (replacing it); throws EInOutError when it cannot be written.
    void saveToFile(const QString &path) const;
    // The bytes, from memory or from filePath.
    QByteArray bytes() const;
};

class Msg {
public:
    MailAddress from;
    QList<MailAddress> replyTo;
    QList<MailAddress> to;
    QList<MailAddress> cc;
    QString subject;
    QDateTime date;                // invalid: the time the message is built
    QStringList body;              // lines of the plain text
    QList<MsgTextPart> textParts;  // as read; when composing, a "text/html" entry adds an HTML alternative
    QList<MsgAttachment> attachments;
    QString messageId;

    void clear() { *this = Msg(); }

    // Address texts as typed: several separated by "," or ";", each "Name <address>" or a bare address.
    static QList<MailAddress> parseAddressList(const QString &text);
    static MailAddress parseAddress(const QString &text);
    static QString joinAddresses(const QList<MailAddress> &list, const QString &separator = QStringLiteral(", "));
    // Whether the text is an address a server can deliver to: local part "@" domain, nothing
    // missing or left over. A bare name is not one; it is never completed with a host name.
    static bool isMailAddress(const QString &address);

    void setFrom(const QString &text) { from = parseAddress(text); }
    void setReplyTo(const QString &text) { replyTo = parseAddressList(text); }
    void setTo(const QString &text) { to = parseAddressList(text); }
    void setCc(const QString &text) { cc = parseAddressList(text); }

    // Adds a file part naming a file on disk; the file is read when the message is built.
    void attachFile(const QString &path);
    // An entry of the attachment list. A full path (one holding "/") is a file the user chose on
    // disk. A bare name is only ever the attachment of that name among `read` (the message read),
    // which travels from its own bytes; a local file that happens to share the name is never
    // read. Throws EInOutError for a bare name that `read` does not hold.
    void attachListed(const QString &entry, const QList<MsgAttachment> &read);

    // The text of the HTML part, or empty when there is none.
    QString htmlText() const;

    // The message as RFC 5322 bytes with CRLF line ends. Throws EInOutError when an attached file
    // cannot be read.
    QByteArray toRaw() const;
    std::shared_ptr<vmime::message> toVmime() const;
    // The wire form of a built message: every header 7-bit (RFC 2047 words, RFC 2231 parameters),
    // whatever a server offers. Raw UTF-8 headers would need SMTPUTF8 announced on the envelope,
    // and readers that do not speak it show them garbled.
    static std::string generate(const vmime::message &message);
    // The same bytes written to a stream as they are made (attachment files are read then).
    static void generate(const vmime::message &message, vmime::utility::outputStream &out);
    // Their number, counted without reading any attachment file.
    static size_t wireSize(const vmime::message &message);
    // Reads a message; unknown parts are skipped, never fatal.
    static Msg fromRaw(const QByteArray &raw);
    static Msg fromVmime(const vmime::message &message);
    // Reads a message file without loading it whole: the parser keeps the bodies in the file,
    // and each attachment's bytes are decoded into a file of `attachmentFolder` (created when
    // missing), named by its position, so memory stays bounded whatever the attachments weigh.
    static Msg fromFile(const QString &path, const QString &attachmentFolder);

    // The deepest nesting of the message's MIME structure as the parser will walk it: multipart
    // levels, found from the unfolded headers and the boundaries in force, in one pass over the
    // bytes, without recursion. Counting stops once it passes `stopAfter`.
    static int nestingDepth(QIODevice &in, int stopAfter);
};

// Received messages (POP3, Gmail) go through these readers only. A message nested deeper than
// MaxMimeNesting is refused with an EMailError before it is parsed: the MIME parser recurses once
// per level. Both run for as long as the message's size asks: call them off the GUI thread.
inline constexpr int MaxMimeNesting = 64;
Msg parseReceivedMessage(const QByteArray &raw);
Msg parseReceivedFile(const QString &path, const QString &attachmentFolder);
