#include "platform/cloud/GMail.h"

#include "platform/Settings.h"
#include "platform/cloud/CloudError.h"
#include "platform/mail/Pop3Client.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {
const QString Service = QStringLiteral("Gmail");
QString setting(const QString &key, const QString &fallback = QString()) {
    return appSetting(key, fallback).toString().trimmed();
}
// The service keeps at most this many ids in one page of a listing.
constexpr int MaxListPage = 500;
// The most pages of ids a listing follows.
constexpr int MaxListPages = 50;
// Messages from this size on go through the resumable media upload of messages.send (raw bytes
// to the /upload/ address, in pieces) instead of base64 inside a JSON body; the service takes at
// most 35 MB.
constexpr qint64 MediaUploadFrom = 4ll * 1024 * 1024;
constexpr qint64 MaxMessage = 35ll * 1024 * 1024;
}  // namespace

TGMail::TGMail(QObject *parent) : TOAuth2Client(Service, parent) { configure(); }

void TGMail::configure() {
    // One Google application for the photo albums and the mail: the same key, secret and sign-in.
    m_authorizationUrl =
        QUrl(setting(QStringLiteral("Google/AuthUrl"), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")));
    m_tokenUrl =
        QUrl(setting(QStringLiteral("Google/TokenUrl"), QStringLiteral("https://oauth2.googleapis.com/token")));
    m_appKey = setting(QStringLiteral("Google/ClientId"));
    m_appSecret = setting(QStringLiteral("Google/ClientSecret"));
    m_apiUrl = QUrl(setting(QStringLiteral("GMail/ApiUrl"), QStringLiteral("https://gmail.googleapis.com/")));
    m_callbackPort = quint16(setting(QStringLiteral("GMail/CallbackPort"), QStringLiteral("8888")).toUInt());
    m_scope = QStringLiteral("https://www.googleapis.com/auth/userinfo.profile "
                             "https://www.googleapis.com/auth/userinfo.email "
                             "https://www.googleapis.com/auth/gmail.send "
                             "https://mail.google.com/ "
                             "https://www.googleapis.com/auth/gmail.modify "
                             "https://www.googleapis.com/auth/gmail.compose "
                             "https://www.googleapis.com/auth/gmail.readonly");
    m_extraAuthParams = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                         {QStringLiteral("prompt"), QStringLiteral("consent")}};
}

HttpAnswer TGMail::api(const QByteArray &verb, const QString &path, const QByteArray &body) {
    return authorized(m_apiUrl.resolved(QUrl(path)), verb, body,
                      (!body.isEmpty() || verb == "POST") ? QByteArray("application/json") : QByteArray());
}

bool TGMail::TestTokens() {
    if (!tokenFresh())
        return false;
    const HttpAnswer a = probe(m_apiUrl.resolved(QUrl(QStringLiteral("gmail/v1/users/me/profile"))));
    if (a.status == 401)
        return false;  // sign in again; a 403 (API off, scope missing, quota) says why below
    if (!a.ok())
        CloudHttp::fail(Service, a);
    m_emailAddress = CloudHttp::json(Service, a).value(QStringLiteral("emailAddress")).toString();
    return true;
}

TGMailMessage TGMail::fromRaw(const QByteArray &raw, qint64 internalDateMs) {
    TGMailMessage m;
    m.message = parseReceivedMessage(raw);
    const ::Msg &msg = m.message;
    // The time the mailbox received it; the message's own Date header when the service gave none.
    const QDateTime when = internalDateMs > 0 ? QDateTime::fromMSecsSinceEpoch(internalDateMs) : msg.date;
    if (when.isValid())
        m.dateTime = QLocale().toString(when.toLocalTime(), QStringLiteral("dd MMM yyyy hh:mm:ss"));
    m.from = msg.from.isEmpty() ? msg.from.name : msg.from.display();
    m.subject = msg.subject;
    for (const MailAddress &a : msg.to)
        m.to << a.display();
    for (const MailAddress &a : msg.cc)
        m.cc << a.display();
    for (const MailAddress &a : msg.replyTo)
        m.replyTo << a.display();
    // The body the POP3 reader shows: the last text part, else the plain lines.
    m.body = msg.body.join(QLatin1Char('\n'));
    if (!msg.textParts.isEmpty() && !msg.textParts.last().text.isEmpty())
        m.body = msg.textParts.last().text;
    if (!msg.attachments.isEmpty())
        m.fileName = msg.attachments.first().fileName;
    return m;
}

void TGMail::getMailList(const QString &label, int maxResults) {
    QList<TGMailMessage> mails;
    const int wanted = qBound(0, maxResults, MaxListPage);
    if (wanted > 0) {
        // The service may hand the ids over in several pages, whatever maxResults asked for.
        QJsonArray ids;
        QString pageToken;
        CloudHttp::PageWalk walk(MaxListPages);
        do {
            QString list = QStringLiteral("gmail/v1/users/me/messages?labelIds=%1&maxResults=%2")
                               .arg(QString::fromLatin1(QUrl::toPercentEncoding(label)))
                               .arg(wanted - ids.size());
            if (!pageToken.isEmpty())
                list += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(pageToken));
            const HttpAnswer a = api("GET", list);
            if (!a.ok())
                CloudHttp::fail(Service, a);
            const QJsonObject o = CloudHttp::json(Service, a);
            for (const QJsonValue &v : o.value(QStringLiteral("messages")).toArray())
                if (ids.size() < wanted)
                    ids.append(v);
            pageToken = o.value(QStringLiteral("nextPageToken")).toString();
        } while (ids.size() < wanted && walk.next(pageToken));
        if (ids.size() < wanted)
            walk.requireComplete(Service, QStringLiteral("the inbox"));
        for (const QJsonValue &v : ids) {
            if (mails.size() >= wanted)
                break;
            const QString id = v.toObject().value(QStringLiteral("id")).toString();
            if (id.isEmpty())
                continue;
            const HttpAnswer g = api("GET", QStringLiteral("gmail/v1/users/me/messages/%1?format=raw")
                                                .arg(QString::fromLatin1(QUrl::toPercentEncoding(id))));
            if (!g.ok())
                CloudHttp::fail(Service, g);
            const QJsonObject o = CloudHttp::json(Service, g);
            const QByteArray raw = QByteArray::fromBase64(o.value(QStringLiteral("raw")).toString().toLatin1(),
                                                          QByteArray::Base64UrlEncoding);
            TGMailMessage m = fromRaw(raw, o.value(QStringLiteral("internalDate")).toString().toLongLong());
            m.id = id;
            mails << std::move(m);
        }
    }
    // The list changes only when the whole listing worked.
    m_mails = std::move(mails);
}

TGMailMessage &TGMail::mail(int index) {
    if (index < 0 || index >= m_mails.size())
        throw EAppError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_mails[index];
}

void TGMail::removeMail(int index) {
    mail(index);
    m_mails.removeAt(index);
}

QByteArray TGMail::buildRaw(const TGMailMessage &mail) const {
    ::Msg out;
    if (!m_emailAddress.isEmpty())
        out.from = ::Msg::parseAddress(m_emailAddress);
    out.subject = mail.subject;
    // Every line of the body ends in a line feed; the last one closes the last line.
    QString body = mail.body;
    if (body.endsWith(QLatin1Char('\n')))
        body.chop(1);
    out.body = mail.body.isEmpty() ? QStringList() : body.split(QLatin1Char('\n'));
    // Pieces as typed: an empty one (from ";;") names nobody.
    for (const QString &piece : mail.to)
        if (!piece.trimmed().isEmpty())
            out.to << ::Msg::parseAddress(piece.trimmed());
    for (const QString &piece : mail.cc)
        if (!piece.trimmed().isEmpty())
            out.cc << ::Msg::parseAddress(piece.trimmed());
    for (const QString &file : m_files)
        out.attachListed(file, mail.message.attachments);
    return out.toRaw();
}

namespace {
// What a 308 answer says the service holds: "Range: bytes=0-N" (none when absent).
qint64 heldBytes(const HttpAnswer &a, qint64 total) {
    const QByteArray range = a.header("Range").trimmed();
    if (range.isEmpty())
        return 0;
    bool ok = false;
    const qint64 last = range.startsWith("bytes=0-") ? range.mid(8).toLongLong(&ok) : -1;
    if (!ok || last < 0 || last + 1 > total)
        throw ECloudError(QStringLiteral("Gmail lost track of the message while it was being sent."));
    return last + 1;
}
}  // namespace

// The resumable upload of messages.send: a session at the /upload/ address, then the message in
// pieces of whole 256 KB blocks; the service answers 308 until the last piece, then the message.
HttpAnswer TGMail::sendResumable(const QByteArray &raw) {
    const QUrl start =
        m_apiUrl.resolved(QUrl(QStringLiteral("upload/gmail/v1/users/me/messages/send?uploadType=resumable")));
    auto open = [&] {
        QNetworkRequest r = CloudHttp::request(start);
        r.setRawHeader("Authorization", bearer());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json; charset=UTF-8"));
        r.setRawHeader("X-Upload-Content-Type", "message/rfc822");
        r.setRawHeader("X-Upload-Content-Length", QByteArray::number(raw.size()));
        return CloudHttp::send(Service, r, "POST", QByteArray("{}"));
    };
    HttpAnswer session = open();
    if (session.status == 401 && RefreshAccess())
        session = open();
    if (!session.ok())
        return session;
    const QUrl url = m_apiUrl.resolved(QUrl(QString::fromLatin1(session.header("Location"))));
    if (!url.isValid() || url.isRelative() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ECloudError(QStringLiteral("Gmail gave no address for the upload."));
    CloudHttp::PieceSizer sizer(256 * 1024);
    qint64 offset = 0;
    bool renewed = false;
    while (true) {
        const qint64 size = sizer.next(raw.size() - offset);
        QNetworkRequest r = CloudHttp::request(url);
        r.setRawHeader("Authorization", bearer());
        r.setRawHeader("Content-Range", "bytes " + QByteArray::number(offset) + '-' +
                                            QByteArray::number(offset + size - 1) + '/' +
                                            QByteArray::number(raw.size()));
        QElapsedTimer clock;
        clock.start();
        const qint64 base = offset;
        HttpAnswer a = CloudHttp::send(Service, r, "PUT", raw.mid(offset, size), [&](qint64 sent, qint64) {
            CloudHttp::reportProgress(Service, {}, base + sent, raw.size());
        });
        if (a.status == 401 && !renewed) {
            // The access token ran out during the upload: renew it once, ask the service what it
            // holds ("Content-Range: bytes */total") and go on from there.
            renewed = true;
            if (!RefreshAccess())
                return a;
            QNetworkRequest q = CloudHttp::request(url);
            q.setRawHeader("Authorization", bearer());
            q.setRawHeader("Content-Range", "bytes */" + QByteArray::number(raw.size()));
            a = CloudHttp::send(Service, q, "PUT", QByteArray());
            if (a.status != 308)
                return a;  // already complete, or refused
            offset = heldBytes(a, raw.size());
            continue;
        }
        if (a.status != 308)
            return a;  // the message, or the service's refusal
        const qint64 held = heldBytes(a, raw.size());
        if (held <= offset)
            throw ECloudError(QStringLiteral("Gmail lost track of the message while it was being sent."));
        sizer.done(held - offset, clock.elapsed());
        offset = held;
        CloudHttp::reportProgress(Service, {}, offset, raw.size());
    }
}

bool TGMail::sendMail(const TGMailMessage &mail) {
    const QByteArray raw = buildRaw(mail);
    if (raw.size() > MaxMessage)
        throw ECloudError(QStringLiteral("The message is %1 MB; Gmail takes at most 35 MB.")
                              .arg(double(raw.size()) / (1024 * 1024), 0, 'f', 1));
    HttpAnswer a;
    if (raw.size() >= MediaUploadFrom) {
        a = sendResumable(raw);
    } else {
        const QJsonObject request{
            {QStringLiteral("raw"),
             QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))}};
        a = api("POST", QStringLiteral("gmail/v1/users/me/messages/send"),
                QJsonDocument(request).toJson(QJsonDocument::Compact));
    }
    // What was refused was not sent: Google's own reason is raised, and the list keeps only what
    // went out.
    if (!a.ok())
        CloudHttp::fail(Service, a);
    CloudHttp::json(Service, a);
    m_mails.append(mail);
    return true;
}
