#include "platform/cloud/GooglePhotos.h"

#include "platform/Settings.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {
const QString Service = QStringLiteral("Google Photos");
// Pictures larger than this go up in pieces (resumable upload).
constexpr qint64 ResumableFrom = 512 * 1024;
// The most pages a listing follows: 10,000 albums, 20,000 photos of an album.
constexpr int MaxPages = 200;
QString setting(const QString &key, const QString &fallback = QString()) {
    return appSetting(QStringLiteral("Google/") + key, fallback).toString().trimmed();
}
}  // namespace

TGooglePhotos::TGooglePhotos(QObject *parent) : TOAuth2Client(Service, parent) { configure(); }

void TGooglePhotos::configure() {
    m_authorizationUrl =
        QUrl(setting(QStringLiteral("AuthUrl"), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")));
    m_tokenUrl = QUrl(setting(QStringLiteral("TokenUrl"), QStringLiteral("https://oauth2.googleapis.com/token")));
    m_apiUrl = QUrl(setting(QStringLiteral("ApiUrl"), QStringLiteral("https://photoslibrary.googleapis.com/")));
    m_callbackPort = quint16(setting(QStringLiteral("CallbackPort"), QStringLiteral("8889")).toUInt());
    m_appKey = setting(QStringLiteral("ClientId"));
    m_appSecret = setting(QStringLiteral("ClientSecret"));
    // Since 2025 an application reads only what it created, and adds to it.
    m_scope = QStringLiteral("https://www.googleapis.com/auth/photoslibrary.appendonly "
                             "https://www.googleapis.com/auth/photoslibrary.readonly.appcreateddata "
                             "https://www.googleapis.com/auth/photoslibrary.edit.appcreateddata");
    m_extraAuthParams = {{QStringLiteral("access_type"), QStringLiteral("offline")},
                         {QStringLiteral("prompt"), QStringLiteral("consent")}};
}

HttpAnswer TGooglePhotos::api(const QByteArray &verb, const QString &path, const QByteArray &body,
                              const QByteArray &contentType) {
    return authorized(m_apiUrl.resolved(QUrl(path)), verb, body,
                      (!body.isEmpty() || verb == "POST") ? contentType : QByteArray());
}

bool TGooglePhotos::TestTokens() {
    if (!tokenFresh())
        return false;
    const HttpAnswer a = probe(m_apiUrl.resolved(QUrl(QStringLiteral("v1/albums?pageSize=1"))));
    if (a.status == 401)
        return false;
    if (!a.ok())
        CloudHttp::fail(Service, a);
    CloudHttp::json(Service, a);
    return true;
}

namespace {
std::shared_ptr<TGoogleAlbum> albumFrom(const QJsonObject &al) {
    auto album = std::make_shared<TGoogleAlbum>();
    album->id = al.value(QStringLiteral("id")).toString();
    album->title = al.value(QStringLiteral("title")).toString();
    // The service keeps no album description; the summary tells how many items it holds.
    const QString count = al.value(QStringLiteral("mediaItemsCount")).toString();
    album->summary = count.isEmpty()
                         ? QString()
                         : count + (count == QLatin1String("1") ? QStringLiteral(" photo") : QStringLiteral(" photos"));
    return album;
}
}  // namespace

HttpAnswer TGooglePhotos::uploadRaw(const QByteArray &bytes, const CloudHttp::Progress &progress) {
    auto once = [&] {
        QNetworkRequest r = CloudHttp::request(m_apiUrl.resolved(QUrl(QStringLiteral("v1/uploads"))));
        r.setRawHeader("Authorization", bearer());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        r.setRawHeader("X-Goog-Upload-Content-Type", "image/jpeg");
        r.setRawHeader("X-Goog-Upload-Protocol", "raw");
        return CloudHttp::send(Service, r, "POST", bytes, progress);
    };
    HttpAnswer up = once();
    if (up.status == 401 && RefreshAccess())
        up = once();
    if (!up.ok())
        CloudHttp::fail(Service, up);
    return up;
}

// The resumable upload: a session is opened, then the bytes go in pieces, each answered by the
// service, so progress shows and a slow line never waits out the time-out on one long request.
HttpAnswer TGooglePhotos::uploadResumable(const QByteArray &bytes, const CloudHttp::Progress &progress) {
    QNetworkRequest start = CloudHttp::request(m_apiUrl.resolved(QUrl(QStringLiteral("v1/uploads"))));
    start.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    start.setRawHeader("X-Goog-Upload-Command", "start");
    start.setRawHeader("X-Goog-Upload-Content-Type", "image/jpeg");
    start.setRawHeader("X-Goog-Upload-Protocol", "resumable");
    start.setRawHeader("X-Goog-Upload-Raw-Size", QByteArray::number(bytes.size()));
    auto open = [&] {
        start.setRawHeader("Authorization", bearer());
        return CloudHttp::send(Service, start, "POST", QByteArray());
    };
    HttpAnswer session = open();
    if (session.status == 401 && RefreshAccess())
        session = open();
    if (!session.ok())
        CloudHttp::fail(Service, session);
    const QUrl url = m_apiUrl.resolved(QUrl(QString::fromLatin1(session.header("X-Goog-Upload-URL"))));
    if (!url.isValid() || url.isRelative() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw ECloudError(QStringLiteral("Google Photos gave no address for the upload."));
    CloudHttp::PieceSizer sizer(
        qBound<qint64>(1, session.header("X-Goog-Upload-Chunk-Granularity").toLongLong(), 64ll << 20));
    qint64 offset = 0;
    bool renewed = false;
    while (true) {
        const qint64 size = sizer.next(bytes.size() - offset);
        const bool last = offset + size >= bytes.size();
        QNetworkRequest r = CloudHttp::request(url);
        r.setRawHeader("Authorization", bearer());
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
        r.setRawHeader("X-Goog-Upload-Command", last ? "upload, finalize" : "upload");
        r.setRawHeader("X-Goog-Upload-Offset", QByteArray::number(offset));
        QElapsedTimer clock;
        clock.start();
        const qint64 base = offset;
        const HttpAnswer a = CloudHttp::send(Service, r, "POST", bytes.mid(offset, size), [&](qint64 sent, qint64) {
            CloudHttp::reportProgress(Service, progress, base + sent, bytes.size());
        });
        if (a.status == 401 && !renewed) {
            // The access token ran out during the upload: renew it once and go on from what the
            // service holds.
            renewed = true;
            if (!RefreshAccess())
                CloudHttp::fail(Service, a);
            offset = receivedSoFar(url, bytes.size());
            continue;
        }
        if (!a.ok())
            CloudHttp::fail(Service, a);
        sizer.done(size, clock.elapsed());
        offset += size;
        CloudHttp::reportProgress(Service, progress, offset, bytes.size());
        if (last)
            return a;
    }
}

// How much of an upload session the service holds ("query" command).
qint64 TGooglePhotos::receivedSoFar(const QUrl &session, qint64 total) {
    QNetworkRequest r = CloudHttp::request(session);
    r.setRawHeader("Authorization", bearer());
    r.setRawHeader("X-Goog-Upload-Command", "query");
    const HttpAnswer a = CloudHttp::send(Service, r, "POST", QByteArray());
    if (!a.ok())
        CloudHttp::fail(Service, a);
    bool ok = false;
    const qint64 held = a.header("X-Goog-Upload-Size-Received").trimmed().toLongLong(&ok);
    if (!ok || held < 0 || held > total || a.header("X-Goog-Upload-Status").trimmed() != "active")
        throw ECloudError(QStringLiteral("Google Photos lost track of the photo while it was being sent."));
    return held;
}

std::shared_ptr<TGoogleAlbum> TGooglePhotos::createAlbum(const QString &title) {
    const QJsonObject request{{QStringLiteral("album"), QJsonObject{{QStringLiteral("title"), title.left(500)}}}};
    const HttpAnswer a =
        api("POST", QStringLiteral("v1/albums"), QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (!a.ok())
        CloudHttp::fail(Service, a);
    auto album = albumFrom(CloudHttp::json(Service, a));
    if (album->id.isEmpty())
        throw ECloudError(QStringLiteral("Google Photos made no album."));
    return album;
}

bool TGooglePhotos::GetAlbums(const QString &) {
    m_albums.clear();
    CloudHttp::PageWalk walk(MaxPages);
    QString pageToken;
    do {
        QString path = QStringLiteral("v1/albums?pageSize=50");
        if (!pageToken.isEmpty())
            path += QStringLiteral("&pageToken=") + QString::fromLatin1(QUrl::toPercentEncoding(pageToken));
        const HttpAnswer a = api("GET", path);
        if (!a.ok())
            CloudHttp::fail(Service, a);
        const QJsonObject o = CloudHttp::json(Service, a);
        for (const QJsonValue &v : o.value(QStringLiteral("albums")).toArray()) {
            m_albums.append(albumFrom(v.toObject()));
        }
        pageToken = o.value(QStringLiteral("nextPageToken")).toString();
    } while (walk.next(pageToken));
    walk.requireComplete(Service, QStringLiteral("albums"));
    return true;
}

bool TGooglePhotos::GetPhotos(TGoogleAlbum &album, const QString &) {
    album.photos.clear();
    CloudHttp::PageWalk walk(MaxPages);
    QString pageToken;
    do {
        QJsonObject q{{QStringLiteral("albumId"), album.id}, {QStringLiteral("pageSize"), 100}};
        if (!pageToken.isEmpty())
            q.insert(QStringLiteral("pageToken"), pageToken);
        const HttpAnswer a =
            api("POST", QStringLiteral("v1/mediaItems:search"), QJsonDocument(q).toJson(QJsonDocument::Compact));
        if (!a.ok())
            CloudHttp::fail(Service, a);
        const QJsonObject o = CloudHttp::json(Service, a);
        for (const QJsonValue &v : o.value(QStringLiteral("mediaItems")).toArray()) {
            const QJsonObject m = v.toObject();
            auto photo = std::make_shared<TGooglePhoto>();
            photo->id = m.value(QStringLiteral("id")).toString();
            photo->fileName = m.value(QStringLiteral("filename")).toString();
            photo->summary = m.value(QStringLiteral("description")).toString();
            const QString base = m.value(QStringLiteral("baseUrl")).toString();
            photo->imageUrl = base.isEmpty() ? QString() : base + QStringLiteral("=d");  // the original picture
            album.photos.append(photo);
        }
        pageToken = o.value(QStringLiteral("nextPageToken")).toString();
    } while (walk.next(pageToken));
    walk.requireComplete(Service, QStringLiteral("the album \"%1\"").arg(album.title.left(100)));
    return true;
}

std::shared_ptr<TGooglePhoto> TGooglePhotos::UploadPhoto(TGoogleAlbum &album, const QString &path,
                                                         const QString &summary, const QString &, double, double,
                                                         const CloudHttp::Progress &progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1").arg(path));
    const QByteArray bytes = f.readAll();
    const HttpAnswer up = bytes.size() > ResumableFrom ? uploadResumable(bytes, progress) : uploadRaw(bytes, progress);
    const QString uploadToken = QString::fromUtf8(up.body).trimmed();
    if (uploadToken.isEmpty() || uploadToken.size() > 4096)
        throw ECloudError(QStringLiteral("Google Photos gave no upload token for the photo."));
    const QJsonObject item{
        {QStringLiteral("description"), summary.left(1000)},
        {QStringLiteral("simpleMediaItem"), QJsonObject{{QStringLiteral("uploadToken"), uploadToken},
                                                        {QStringLiteral("fileName"), QFileInfo(path).fileName()}}}};
    const QJsonObject request{{QStringLiteral("albumId"), album.id},
                              {QStringLiteral("newMediaItems"), QJsonArray{item}}};
    const HttpAnswer a =
        api("POST", QStringLiteral("v1/mediaItems:batchCreate"), QJsonDocument(request).toJson(QJsonDocument::Compact));
    if (!a.ok())
        CloudHttp::fail(Service, a);
    const QJsonArray results = CloudHttp::json(Service, a).value(QStringLiteral("newMediaItemResults")).toArray();
    const QJsonObject result = results.isEmpty() ? QJsonObject() : results.first().toObject();
    const QJsonObject m = result.value(QStringLiteral("mediaItem")).toObject();
    if (m.isEmpty()) {
        // The item's own status holds the reason (google.rpc.Status: code and message).
        QString why =
            result.value(QStringLiteral("status")).toObject().value(QStringLiteral("message")).toString().left(300);
        if (why.isEmpty())
            why = QStringLiteral("no reason given");
        throw ECloudError(CloudHttp::sentence(
            QStringLiteral("Google Photos received the photo but did not add it to the album: %1").arg(why)));
    }
    auto photo = std::make_shared<TGooglePhoto>();
    photo->id = m.value(QStringLiteral("id")).toString();
    photo->fileName = m.value(QStringLiteral("filename")).toString();
    photo->summary = m.value(QStringLiteral("description")).toString();
    const QString base = m.value(QStringLiteral("baseUrl")).toString();
    photo->imageUrl = base.isEmpty() ? QString() : base + QStringLiteral("=d");
    return photo;
}
