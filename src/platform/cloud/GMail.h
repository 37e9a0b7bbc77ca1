#pragma once
// A Gmail account through the Gmail API: the inbox listed (messages.list, then messages.get in the
// raw form, read by the same message reader as POP3 mail) and messages sent (messages.send with
// the raw message). OAuth 2 sign-in with PKCE, sharing the Google photo albums' application key and
// secret; tokens in a token file of its own ("google.ini").
#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/OAuth2Client.h"
#include "platform/mail/Msg.h"

#include <QList>
#include <QStringList>

// One entry of the mail list: a listed inbox message, or a message being sent.
struct TGMailMessage {
    QString id;        // the service's message id; empty for a message being sent
    QString dateTime;  // date and time as text
    QString from;      // the sender as text ("Name <address>")
    QString subject;
    QString body;    // the body text
    QStringList to;  // recipients, one entry each (sending: the pieces as typed, possibly empty)
    QStringList cc;
    QString fileName;     // listed: the first attachment's name; sending: the one file, when only one
    QStringList replyTo;  // where replies go, from the message's headers
    ::Msg message;        // listed: the whole message as read (attachments with their bytes)
};

class TGMail : public TOAuth2Client {
    Q_OBJECT
public:
    explicit TGMail(QObject *parent = nullptr);
    // Sets the addresses, port and keys from the settings file (groups "Google" and "GMail").
    void configure();

    // True when the service accepts the access token (users.getProfile); remembers the address.
    bool TestTokens() override;

    // The mail list: after getMailList the newest inbox messages in the service's order; a send
    // appends the message it sends.
    const QList<TGMailMessage> &mails() const { return m_mails; }
    // Files to send with the next sendMail, as file names.
    void setFiles(const QStringList &files) { m_files = files; }
    const QStringList &files() const { return m_files; }

    // Replaces the mail list with at most maxResults messages of the label, from the first page.
    void getMailList(const QString &label, int maxResults);
    // The mail list's entry; raises an error for an index outside the list.
    TGMailMessage &mail(int index);
    void removeMail(int index);

    // Sends the mail (from is the signed-in account) with the files of files() and appends it to the
    // mail list. A refusal raises the service's own reason; so do network failures and unreadable
    // files.
    bool sendMail(const TGMailMessage &mail);
    // The message sendMail hands over, as RFC 5322 bytes.
    QByteArray buildRaw(const TGMailMessage &mail) const;

    // A stored message's body text and its mail-list entry, exactly as a POP3 message is read.
    static TGMailMessage fromRaw(const QByteArray &raw, qint64 internalDateMs);

private:
    QList<TGMailMessage> m_mails;
    QStringList m_files;
    QUrl m_apiUrl;           // https://gmail.googleapis.com/
    QString m_emailAddress;  // the signed-in account's address, from the profile
    HttpAnswer sendResumable(const QByteArray &raw);
    HttpAnswer api(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray());
};
