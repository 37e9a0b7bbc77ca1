#include "platform/cloud/Facebook.h"

#include "platform/Settings.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace {
const QString Service = QStringLiteral("Facebook");
QString setting(const QString &key, const QString &fallback = QString()) {
    return appSetting(QStringLiteral("Facebook/") + key, fallback).toString().trimmed();
}
QDateTime graphTime(const QJsonValue &v) {
    // "2024-05-01T10:20:30+0000"
    QString s = v.toString();
    if (s.size() > 5 && (s.at(s.size() - 5) == QLatin1Char('+') || s.at(s.size() - 5) == QLatin1Char('-')))
        s.insert(s.size() - 2, QLatin1Char(':'));
    return QDateTime::fromString(s, Qt::ISODate);
}
}  // namespace

TFacebook::TFacebook(QObject *parent) : TOAuth2Client(Service, parent) { configure(); }

void TFacebook::configure() {
    // A Graph API version the service still serves (v25.0: February 2026, served until July 2028).
    const QString version = setting(QStringLiteral("GraphVersion"), QStringLiteral("v25.0"));
    m_authorizationUrl = QUrl(
        setting(QStringLiteral("AuthUrl"), QStringLiteral("https://www.facebook.com/%1/dialog/oauth").arg(version)));
    m_tokenUrl = QUrl(setting(QStringLiteral("TokenUrl"),
                              QStringLiteral("https://graph.facebook.com/%1/oauth/access_token").arg(version)));
    m_graphUrl =
        QUrl(setting(QStringLiteral("GraphUrl"), QStringLiteral("https://graph.facebook.com/%1/").arg(version)));
    // The redirect must match the address registered with the application exactly, so its port
    // is fixed: http://localhost:8890/ unless the settings say otherwise.
    m_callbackPort = quint16(setting(QStringLiteral("CallbackPort"), QStringLiteral("8890")).toUInt());
    m_callbackHost = setting(QStringLiteral("CallbackHost"), QStringLiteral("localhost"));
    m_callbackPath = QStringLiteral("/");
    m_tokenByGet = true;  // the Graph API's code exchange is a GET with the fields in the query
    m_appKey = setting(QStringLiteral("ClientId"));
    m_appSecret = setting(QStringLiteral("ClientSecret"));
    // Permissions the service still grants: the profile, the user's photos and albums, the posts of
    // the user's timeline (the feed) and friends who use the application.
    m_scope = QStringLiteral("public_profile,user_photos,user_posts,user_friends");
}

QJsonObject TFacebook::get(const QString &path) {
    const HttpAnswer a = authorized(m_graphUrl.resolved(QUrl(path)), "GET");
    if (!a.ok())
        CloudHttp::fail(Service, a);
    return CloudHttp::json(Service, a);
}

bool TFacebook::TestTokens() {
    if (!hasToken())
        return false;
    const HttpAnswer a = probe(m_graphUrl.resolved(QUrl(QStringLiteral("me?fields=id"))));
    if (a.status == 400 || a.status == 401 || a.status == 403)
        return false;
    if (!a.ok())
        CloudHttp::fail(Service, a);
    return !CloudHttp::json(Service, a).value(QStringLiteral("id")).toString().isEmpty();
}

void TFacebook::getProfile() {
    const QJsonObject o = get(QStringLiteral("me?fields=id,name"));
    m_profileId = o.value(QStringLiteral("id")).toString();
    m_profileName = o.value(QStringLiteral("name")).toString();
}

QList<std::shared_ptr<TFacebookAlbum>> TFacebook::GetAlbums() {
    QList<std::shared_ptr<TFacebookAlbum>> out;
    const QJsonObject o =
        get(QStringLiteral("me/albums?fields=id,name,updated_time,cover_photo%7Bsource%7D&limit=100"));
    for (const QJsonValue &v : o.value(QStringLiteral("data")).toArray()) {
        const QJsonObject a = v.toObject();
        auto album = std::make_shared<TFacebookAlbum>();
        album->id = a.value(QStringLiteral("id")).toString();
        album->title = a.value(QStringLiteral("name")).toString();
        album->updated = graphTime(a.value(QStringLiteral("updated_time")));
        album->coverUrl = a.value(QStringLiteral("cover_photo")).toObject().value(QStringLiteral("source")).toString();
        out.append(album);
    }
    return out;
}

QList<std::shared_ptr<TFacebookPicture>> TFacebook::getPictures(const TFacebookAlbum &album) {
    QList<std::shared_ptr<TFacebookPicture>> out;
    const QString id = QString::fromLatin1(QUrl::toPercentEncoding(album.id));
    const QJsonObject o = get(id + QStringLiteral("/photos?fields=id,name,created_time,images&limit=100"));
    for (const QJsonValue &v : o.value(QStringLiteral("data")).toArray()) {
        const QJsonObject p = v.toObject();
        auto picture = std::make_shared<TFacebookPicture>();
        picture->id = p.value(QStringLiteral("id")).toString();
        picture->caption = p.value(QStringLiteral("name")).toString();
        picture->created = graphTime(p.value(QStringLiteral("created_time")));
        const QJsonArray images = p.value(QStringLiteral("images")).toArray();
        if (!images.isEmpty())  // the service lists the largest first
            picture->imageUrl = images.first().toObject().value(QStringLiteral("source")).toString();
        out.append(picture);
    }
    return out;
}

QList<TFacebookFeedItem> TFacebook::getFeed(int count, int offset) {
    QList<TFacebookFeedItem> out;
    const QJsonObject o =
        get(QStringLiteral("me/feed?fields=message,story,created_time,from,likes.summary(true)&limit=%1&offset=%2")
                .arg(count)
                .arg(offset));
    for (const QJsonValue &v : o.value(QStringLiteral("data")).toArray()) {
        const QJsonObject e = v.toObject();
        TFacebookFeedItem item;
        item.likes = e.value(QStringLiteral("likes"))
                         .toObject()
                         .value(QStringLiteral("summary"))
                         .toObject()
                         .value(QStringLiteral("total_count"))
                         .toInt();
        item.user = e.value(QStringLiteral("from")).toObject().value(QStringLiteral("name")).toString();
        item.text = e.value(QStringLiteral("message")).toString();
        item.story = e.value(QStringLiteral("story")).toString();
        item.created = graphTime(e.value(QStringLiteral("created_time")));
        out.append(item);
    }
    return out;
}

QStringList TFacebook::getFriends() {
    QStringList out;
    for (const QJsonValue &v : get(QStringLiteral("me/friends")).value(QStringLiteral("data")).toArray())
        out << v.toObject().value(QStringLiteral("name")).toString();
    return out;
}

QString TFacebook::postImage(const TFacebookAlbum &album, const QString &path, const QString &message) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1").arg(path));
    QByteArray type;
    const QByteArray body = CloudHttp::multipart({{"message", message.toUtf8()}}, "source", QFileInfo(path).fileName(),
                                                 f.readAll(), "image/jpeg", &type);
    QNetworkRequest r = CloudHttp::request(
        m_graphUrl.resolved(QUrl(QString::fromLatin1(QUrl::toPercentEncoding(album.id)) + QStringLiteral("/photos"))));
    r.setRawHeader("Authorization", bearer());
    r.setHeader(QNetworkRequest::ContentTypeHeader, type);
    const HttpAnswer a = CloudHttp::send(Service, r, "POST", body);
    if (!a.ok())
        CloudHttp::fail(Service, a);
    return CloudHttp::json(Service, a).value(QStringLiteral("id")).toString();
}
