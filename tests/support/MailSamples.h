#pragma once
// Raw RFC 5322 messages for the receive tests, written out by hand so the parser under test
// does not also make its own fixtures.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>

namespace samples {

inline QByteArray date(int n) {
    // One message a minute, so the order by number is also the order by date.
    return QDateTime(QDate(2026, 3, 7), QTime(9, 0), Qt::UTC).addSecs(60 * n).toString(Qt::RFC2822Date).toLatin1();
}

inline QByteArray plain(int n) {
    return "From: Sender " + QByteArray::number(n) + " <s" + QByteArray::number(n) +
           "@example.org>\r\nTo: reader@example.org\r\nSubject: Message " + QByteArray::number(n) +
           "\r\nDate: " + date(n) + "\r\nMessage-ID: <n" + QByteArray::number(n) +
           "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nText of message " +
           QByteArray::number(n) + "\r\n";
}

// A plain part and an HTML part as alternatives, with copy recipients.
inline QByteArray alternative() {
    return "From: \"Ann Example\" <ann@example.org>\r\n"
           "To: reader@example.org, Second <second@example.org>\r\n"
           "Cc: cc1@example.org, \"Cee Two\" <cc2@example.org>\r\n"
           "Subject: =?utf-8?Q?Caf=C3=A9_menu?=\r\n"
           "Date: " +
           date(30) +
           "\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"alt-1\"\r\n\r\n"
           "--alt-1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPlain menu\r\n"
           "--alt-1\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>HTML menu</p></body></html>\r\n"
           "--alt-1--\r\n";
}

// A text part and file attachments given as (name as written in the header, bytes).
inline QByteArray withFiles(const QList<QPair<QByteArray, QByteArray>> &files, const QByteArray &subject = "Files") {
    QByteArray m = "From: Files <files@example.org>\r\nTo: reader@example.org\r\nSubject: " + subject +
                   "\r\nDate: " + date(40) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"mix-1\"\r\n\r\n"
                   "--mix-1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the attached files.\r\n";
    for (const auto &f : files) {
        m += "--mix-1\r\nContent-Type: application/octet-stream; name=\"" + f.first +
             "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + f.first +
             "\"\r\n\r\n";
        const QByteArray b64 = f.second.toBase64();
        for (qsizetype i = 0; i < b64.size(); i += 76)
            m += b64.mid(i, 76) + "\r\n";
    }
    return m + "--mix-1--\r\n";
}

// `levels` multipart levels, each opened by a folded Content-Type ("multipart\r\n /mixed"), the
// form that hides the type from a search for "multipart/".
inline QByteArray deepFolded(int levels) {
    QByteArray m = "From: deep@example.org\r\nTo: reader@example.org\r\nSubject: Deep\r\nDate: " + date(50) +
                   "\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < levels; ++i) {
        const QByteArray b = "b" + QByteArray::number(i);
        m += "Content-Type: multipart\r\n /mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n";
    }
    m += "Content-Type: text/plain\r\n\r\ncore\r\n";
    for (int i = levels - 1; i >= 0; --i)
        m += "--b" + QByteArray::number(i) + "--\r\n";
    return m;
}

// Nested multipart levels whose boundaries never appear: the parser then reads each body as one
// part, header first, so the levels nest all the same.
inline QByteArray deepWithoutBoundaryLines(int levels) {
    QByteArray m = "From: deep@example.org\r\nSubject: Hidden depth\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < levels; ++i)
        m += "Content-Type: multipart/mixed; boundary=\"never" + QByteArray::number(i) + "\"\r\n\r\n";
    return m + "Content-Type: text/plain\r\n\r\ncore\r\n";
}

// Nested levels without a boundary parameter: the parser guesses each from its first "--" line.
inline QByteArray deepGuessed(int levels) {
    QByteArray m = "From: deep@example.org\r\nSubject: Guessed depth\r\nMIME-Version: 1.0\r\n";
    for (int i = 0; i < levels; ++i)
        m += "Content-Type: multipart/mixed\r\n\r\n--g" + QByteArray::number(i) + "\r\n";
    return m + "Content-Type: text/plain\r\n\r\ncore\r\n";
}

// A plain message that talks about MIME: `times` lines naming "multipart/mixed; boundary=".
inline QByteArray mentions(int times) {
    QByteArray m =
        "From: Teacher <teach@example.org>\r\nTo: reader@example.org\r\nSubject: MIME lesson\r\nDate: " + date(51) +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int i = 0; i < times; ++i)
        m += "Line " + QByteArray::number(i) + ": Content-Type: multipart/mixed; boundary=\"x" + QByteArray::number(i) +
             "\"\r\n";
    return m;
}

// A flat digest of `count` forwarded messages, each a multipart message of its own.
inline QByteArray digest(int count) {
    QByteArray m = "From: List <list@example.org>\r\nTo: reader@example.org\r\nSubject: Digest\r\nDate: " + date(52) +
                   "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"dig\"\r\n\r\n"
                   "--dig\r\nContent-Type: text/plain\r\n\r\nThis week's messages.\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        m += "--dig\r\nContent-Type: message/rfc822\r\n\r\nFrom: p" + n + "@example.org\r\nSubject: Post " + n +
             "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"in" + n + "\"\r\n\r\n--in" + n +
             "\r\nContent-Type: text/plain\r\n\r\npost " + n + "\r\n--in" + n + "--\r\n";
    }
    return m + "--dig--\r\n";
}

}  // namespace samples
