#include "platform/cloud/Flickr.h"

#include "platform/Settings.h"
#include "platform/cloud/AuthorizeDialog.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/LoopbackListener.h"
#include "platform/cloud/OAuth1.h"
#include "platform/cloud/TokenFile.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <memory>

namespace {
const QString Service = QStringLiteral("flickr");
// The most pages of 500 photos a set listing follows.
constexpr int MaxPages = 100;

QString content(const QJsonValue &v) {
    return v.isObject() ? v.toObject().value(QStringLiteral("_content")).toString() : v.toString();
}

// A form-encoded answer ("oauth_problem=...&..."), where "+" stands for a blank.
QUrlQuery formQuery(QByteArray body) {
    body.replace('+', "%20");
    return QUrlQuery(QString::fromUtf8(body));
}

QUrl settingUrl(const QString &key, const QString &fallback) {
    return QUrl(appSetting(QStringLiteral("Flickr/") + key, fallback).toString());
}
}  // namespace

TFlickr::TFlickr(QObject *parent) : QObject(parent) { configure(); }

void TFlickr::setTokenFile(const QString &path, const QString &section) {
    m_tokenFile = path;
    m_tokenSection = section;
}

void TFlickr::configure() {
    m_restUrl = settingUrl(QStringLiteral("RestUrl"), QStringLiteral("https://www.flickr.com/services/rest/"));
    m_uploadUrl = settingUrl(QStringLiteral("UploadUrl"), QStringLiteral("https://up.flickr.com/services/upload/"));
    m_oauthUrl = settingUrl(QStringLiteral("OAuthUrl"), QStringLiteral("https://www.flickr.com/services/oauth/"));
    m_callbackPort = quint16(appSetting(QStringLiteral("Flickr/CallbackPort"), 8888).toUInt());
    m_appKey = appSetting(QStringLiteral("Flickr/ApiKey")).toString().trimmed();
    m_appSecret = appSetting(QStringLiteral("Flickr/ApiSecret")).toString().trimmed();
}

void TFlickr::requireKeys() const {
    if (m_appKey.isEmpty() || m_appSecret.isEmpty())
        throw ECloudError(QStringLiteral("The flickr application key and secret are missing. Put them under [Flickr] "
                                         "as ApiKey and ApiSecret in %1 (the README says how to register).")
                              .arg(settingsFilePath()));
}

void TFlickr::LoadTokens() {
    const auto t = TokenFile::load(m_tokenFile, m_tokenSection);
    m_accessToken = t.value(QStringLiteral("access_token"));
    m_accessTokenSecret = t.value(QStringLiteral("access_token_secret"));
    m_userId = t.value(QStringLiteral("user_nsid"));
    m_userName = t.value(QStringLiteral("username"));
}

void TFlickr::SaveTokens() {
    TokenFile::save(m_tokenFile, m_tokenSection,
                    {{QStringLiteral("access_token"), m_accessToken},
                     {QStringLiteral("access_token_secret"), m_accessTokenSecret},
                     {QStringLiteral("user_nsid"), m_userId},
                     {QStringLiteral("username"), m_userName}});
}

void TFlickr::ClearTokens() {
    m_accessToken.clear();
    m_accessTokenSecret.clear();
    m_userId.clear();
    m_userName.clear();
    SaveTokens();
}

TFlickr::Answer TFlickr::call(const QString &method, QList<QPair<QString, QString>> params, const QByteArray &verb) {
    params.append({QStringLiteral("method"), method});
    params.append({QStringLiteral("format"), QStringLiteral("json")});
    params.append({QStringLiteral("nojsoncallback"), QStringLiteral("1")});
    OAuth1::sign(verb, m_restUrl, params, m_appKey, m_appSecret, m_accessToken, m_accessTokenSecret);
    HttpAnswer a;
    if (verb == "GET") {
        QUrl url = m_restUrl;
        url.setQuery(QString::fromLatin1(OAuth1::formEncode(params)), QUrl::StrictMode);
        a = CloudHttp::send(Service, CloudHttp::request(url), verb);
    } else {
        QNetworkRequest r = CloudHttp::request(m_restUrl);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
        a = CloudHttp::send(Service, r, verb, OAuth1::formEncode(params));
    }
    Answer out;
    if (a.status == 401 || a.status == 403) {
        out.code = a.status;
        out.message = QStringLiteral("the request was refused (HTTP %1)").arg(a.status);
        return out;
    }
    if (!a.ok())
        CloudHttp::fail(Service, a);
    out.body = CloudHttp::json(Service, a);
    out.ok = out.body.value(QStringLiteral("stat")).toString() == QLatin1String("ok");
    if (!out.ok) {
        // {"stat": "fail", "code": 1, "message": "Photoset not found"}
        out.code = out.body.value(QStringLiteral("code")).toInt();
        out.message = out.body.value(QStringLiteral("message")).toString().left(300);
    }
    return out;
}

void TFlickr::require(const Answer &a, const QString &step) {
    if (a.ok)
        return;
    QString why = a.message.trimmed();
    if (why.isEmpty())
        why = QStringLiteral("no reason given");
    throw ECloudError(
        CloudHttp::sentence(QStringLiteral("flickr could not %1: %2 (error %3)").arg(step, why).arg(a.code)));
}

bool TFlickr::TestTokens() {
    if (m_accessToken.isEmpty())
        return false;
    return call(QStringLiteral("flickr.test.login"), {}).ok;
}

void TFlickr::GetAccountInfo() {
    const Answer a = call(QStringLiteral("flickr.test.login"), {});
    if (!a.ok)
        return;
    const QJsonObject user = a.body.value(QStringLiteral("user")).toObject();
    m_userId = user.value(QStringLiteral("id")).toString(m_userId);
    m_userName = content(user.value(QStringLiteral("username")));
}

QMap<QString, QString> TFlickr::tokenRequest(const QString &endpoint, QList<QPair<QString, QString>> params,
                                             const QString &token, const QString &tokenSecret) {
    const QUrl url = m_oauthUrl.resolved(QUrl(endpoint));
    OAuth1::sign("GET", url, params, m_appKey, m_appSecret, token, tokenSecret);
    QUrl full = url;
    full.setQuery(QString::fromLatin1(OAuth1::formEncode(params)), QUrl::StrictMode);
    const HttpAnswer a = CloudHttp::send(Service, CloudHttp::request(full), "GET");
    const QUrlQuery q = formQuery(a.body);
    if (!a.ok() || !q.hasQueryItem(QStringLiteral("oauth_token"))) {
        QString problem = q.queryItemValue(QStringLiteral("oauth_problem"), QUrl::FullyDecoded);
        throw ECloudError(QStringLiteral("flickr refused the sign-in (HTTP %1%2).")
                              .arg(a.status)
                              .arg(problem.isEmpty() ? QString() : QStringLiteral(": ") + problem.left(100)));
    }
    QMap<QString, QString> out;
    for (const auto &item : q.queryItems(QUrl::FullyDecoded))
        out.insert(item.first, item.second);
    return out;
}

void TFlickr::DoAuth() {
    TLoopbackListener listener;
    if (!listener.listen(m_callbackPort))
        throw ECloudError(QStringLiteral("flickr sign-in: port %1 on 127.0.0.1 is in use; set another CallbackPort "
                                         "under [Flickr] in %2.")
                              .arg(m_callbackPort)
                              .arg(settingsFilePath()));
    const QString callback = QStringLiteral("http://127.0.0.1:%1/").arg(listener.port());
    const auto temp =
        tokenRequest(QStringLiteral("request_token"), {{QStringLiteral("oauth_callback"), callback}}, {}, {});
    const QString requestToken = temp.value(QStringLiteral("oauth_token"));
    const QString requestSecret = temp.value(QStringLiteral("oauth_token_secret"));

    TAuthorizeDialog dialog(Service);
    std::unique_ptr<CloudHttp::Exchange> exchange;  // destroyed before the window: aborted with it
    QMap<QString, QString> access;
    connect(&listener, &TLoopbackListener::redirected, &dialog, [&](const QUrlQuery &values) {
        // Only the redirect that carries our own request token ends the sign-in.
        const QString token = values.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
        const QString verifier = values.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
        if (token != requestToken || verifier.isEmpty()) {
            const QString text =
                token != requestToken
                    ? QStringLiteral("This answer does not belong to the sign-in Vantrel started, so it "
                                     "was not used. Vantrel is not signed in to flickr.")
                    : QStringLiteral("flickr did not give Vantrel access.");
            dialog.tell(listener, text);
            return;
        }
        if (exchange)
            return;
        QList<QPair<QString, QString>> params{{QStringLiteral("oauth_verifier"), verifier}};
        const QUrl url = m_oauthUrl.resolved(QUrl(QStringLiteral("access_token")));
        OAuth1::sign("GET", url, params, m_appKey, m_appSecret, requestToken, requestSecret);
        QUrl full = url;
        full.setQuery(QString::fromLatin1(OAuth1::formEncode(params)), QUrl::StrictMode);
        dialog.setStatus(QStringLiteral("Finishing the sign-in to flickr..."));
        exchange = std::make_unique<CloudHttp::Exchange>(Service, CloudHttp::request(full), "GET", QByteArray());
        connect(exchange.get(), &CloudHttp::Exchange::finished, &dialog, [&] {
            const CloudHttp::Exchange &x = *exchange;
            QString problem = x.error();
            const QUrlQuery q = formQuery(x.answer().body.left(8192));
            if (problem.isEmpty() && (!x.answer().ok() || !q.hasQueryItem(QStringLiteral("oauth_token")))) {
                const QString why = q.queryItemValue(QStringLiteral("oauth_problem"), QUrl::FullyDecoded).left(100);
                problem = CloudHttp::sentence(QStringLiteral("flickr refused the sign-in (HTTP %1%2)")
                                                  .arg(x.answer().status)
                                                  .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            }
            if (problem.isEmpty()) {
                for (const auto &item : q.queryItems(QUrl::FullyDecoded))
                    access.insert(item.first, item.second);
                m_accessToken = access.value(QStringLiteral("oauth_token"));
                m_accessTokenSecret = access.value(QStringLiteral("oauth_token_secret"));
                m_userId = access.value(QStringLiteral("user_nsid"));
                m_userName = access.value(QStringLiteral("username"));
                // The browser hears "signed in" only once the tokens are kept.
                try {
                    SaveTokens();
                } catch (const EAppError &e) {
                    problem = e.message();
                    access.clear();
                }
            }
            if (!problem.isEmpty()) {
                dialog.notFinished(listener, exchange, problem);
                return;
            }
            listener.answer(QStringLiteral("Vantrel is signed in to flickr. You can close this page."));
            dialog.accept();
        });
    });
    QUrl authorize = m_oauthUrl.resolved(QUrl(QStringLiteral("authorize")));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("oauth_token"), QString::fromLatin1(OAuth1::encode(requestToken)));
    q.addQueryItem(QStringLiteral("perms"), QStringLiteral("write"));
    authorize.setQuery(q);
    dialog.openBrowser(authorize);
    if (access.isEmpty())
        dialog.exec();
    exchange.reset();
    listener.close();
    if (access.isEmpty())
        return;
    emit receivedAccessToken();
}

bool TFlickr::GetSets(const QString &userId) {
    m_sets.clear();
    QList<QPair<QString, QString>> p;
    if (!userId.isEmpty())
        p.append({QStringLiteral("user_id"), userId});
    const Answer a = call(QStringLiteral("flickr.photosets.getList"), p);
    require(a, QStringLiteral("list the photo sets"));
    const QJsonArray list =
        a.body.value(QStringLiteral("photosets")).toObject().value(QStringLiteral("photoset")).toArray();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        auto set = std::make_shared<TFlickrSet>();
        set->id = o.value(QStringLiteral("id")).toString();
        set->title = content(o.value(QStringLiteral("title")));
        set->description = content(o.value(QStringLiteral("description")));
        m_sets.append(set);
    }
    return true;
}

bool TFlickr::GetPhotos(TFlickrSet &set) {
    set.photos.clear();
    // The set comes in pages of at most 500 photos ("page", "pages"); videos are left out. The
    // extras bring what the list shows, so no photo needs a request of its own.
    static const QStringList sizes{QStringLiteral("url_sq"), QStringLiteral("url_m"), QStringLiteral("url_l"),
                                   QStringLiteral("url_o")};
    CloudHttp::PageWalk walk(MaxPages);
    int page = 1;
    while (true) {
        QList<QPair<QString, QString>> p{
            {QStringLiteral("photoset_id"), set.id},
            {QStringLiteral("extras"), QStringLiteral("description,geo,tags,media,") + sizes.join(QLatin1Char(','))},
            {QStringLiteral("media"), QStringLiteral("photos")},
            {QStringLiteral("per_page"), QStringLiteral("500")},
            {QStringLiteral("page"), QString::number(page)}};
        if (!m_userId.isEmpty())
            p.append({QStringLiteral("user_id"), m_userId});
        const Answer a = call(QStringLiteral("flickr.photosets.getPhotos"), p);
        require(a, QStringLiteral("list the photos of the set \"%1\"").arg(set.title.left(100)));
        const QJsonObject photoset = a.body.value(QStringLiteral("photoset")).toObject();
        const QJsonArray list = photoset.value(QStringLiteral("photo")).toArray();
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            if (o.value(QStringLiteral("media")).toString() == QLatin1String("video"))
                continue;
            auto photo = std::make_shared<TFlickrPhoto>();
            photo->id = o.value(QStringLiteral("id")).toString();
            photo->title = content(o.value(QStringLiteral("title")));
            photo->description = content(o.value(QStringLiteral("description")));
            // Without a position flickr gives 0 and 0.
            photo->latitude = o.value(QStringLiteral("latitude")).toVariant().toDouble();
            photo->longitude = o.value(QStringLiteral("longitude")).toVariant().toDouble();
            const QString tags = o.value(QStringLiteral("tags")).toString();
            photo->tags = tags.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (const QString &size : sizes) {
                const QString url = o.value(size).toString();
                if (!url.isEmpty())
                    photo->sizes.append(url);
            }
            photo->thumbnail = o.value(QStringLiteral("url_sq")).toString();
            photo->detailed = true;
            set.photos.append(photo);
        }
        // "pages" may come as a number or as text; a page without photos ends the walk.
        const int pages = qBound(1, photoset.value(QStringLiteral("pages")).toVariant().toInt(), 1000);
        if (list.isEmpty() || page >= pages || !walk.next(QString::number(page + 1)))
            break;
        ++page;
    }
    walk.requireComplete(Service, QStringLiteral("the set \"%1\"").arg(set.title.left(100)));
    return true;
}

bool TFlickr::GetGeoLocation(TFlickrPhoto &photo) {
    photo.latitude = photo.longitude = 0;
    const Answer a = call(QStringLiteral("flickr.photos.geo.getLocation"), {{QStringLiteral("photo_id"), photo.id}});
    if (!a.ok && a.code == 2)
        return false;  // the photo has no position: 0 0
    require(a, QStringLiteral("read the position of the photo \"%1\"").arg(photo.title.left(100)));
    const QJsonObject loc =
        a.body.value(QStringLiteral("photo")).toObject().value(QStringLiteral("location")).toObject();
    photo.latitude = loc.value(QStringLiteral("latitude")).toVariant().toDouble();
    photo.longitude = loc.value(QStringLiteral("longitude")).toVariant().toDouble();
    return true;
}

bool TFlickr::GetInfo(TFlickrPhoto &photo) {
    const Answer a = call(QStringLiteral("flickr.photos.getInfo"), {{QStringLiteral("photo_id"), photo.id}});
    require(a, QStringLiteral("read the title of the photo \"%1\"").arg(photo.title.left(100)));
    const QJsonObject o = a.body.value(QStringLiteral("photo")).toObject();
    photo.title = content(o.value(QStringLiteral("title")));
    photo.description = content(o.value(QStringLiteral("description")));
    return true;
}

bool TFlickr::GetTags(TFlickrPhoto &photo) {
    photo.tags.clear();
    const Answer a = call(QStringLiteral("flickr.tags.getListPhoto"), {{QStringLiteral("photo_id"), photo.id}});
    require(a, QStringLiteral("read the tags of the photo \"%1\"").arg(photo.title.left(100)));
    const QJsonArray tags = a.body.value(QStringLiteral("photo"))
                                .toObject()
                                .value(QStringLiteral("tags"))
                                .toObject()
                                .value(QStringLiteral("tag"))
                                .toArray();
    for (const QJsonValue &t : tags) {
        const QJsonObject o = t.toObject();
        photo.tags.append(o.contains(QStringLiteral("raw")) ? o.value(QStringLiteral("raw")).toString() : content(t));
    }
    return true;
}

bool TFlickr::GetSizes(TFlickrPhoto &photo) {
    photo.sizes.clear();
    const Answer a = call(QStringLiteral("flickr.photos.getSizes"), {{QStringLiteral("photo_id"), photo.id}});
    require(a, QStringLiteral("list the sizes of the photo \"%1\"").arg(photo.title.left(100)));
    const QJsonArray sizes = a.body.value(QStringLiteral("sizes")).toObject().value(QStringLiteral("size")).toArray();
    // A video lists its still pictures ("media": "photo") and its films ("media": "video"); only
    // pictures can be shown.
    for (const QJsonValue &s : sizes)
        if (s.toObject().value(QStringLiteral("media")).toString() != QLatin1String("video"))
            photo.sizes.append(s.toObject().value(QStringLiteral("source")).toString());
    return true;
}

std::shared_ptr<TFlickrPhoto> TFlickr::AddAndUploadPhoto(TFlickrSet &set, const QString &path, const QString &title,
                                                         const QString &description,
                                                         const CloudHttp::Progress &progress) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1").arg(path));
    const QByteArray bytes = f.readAll();
    // The photo itself is not signed; the other fields are.
    QList<QPair<QString, QString>> params{{QStringLiteral("title"), title},
                                          {QStringLiteral("description"), description}};
    OAuth1::sign("POST", m_uploadUrl, params, m_appKey, m_appSecret, m_accessToken, m_accessTokenSecret);
    QList<QPair<QByteArray, QByteArray>> fields;
    for (const auto &p : params)
        fields.append({p.first.toUtf8(), p.second.toUtf8()});
    QByteArray type;
    const QByteArray body =
        CloudHttp::multipart(fields, "photo", QFileInfo(path).fileName(), bytes, "image/jpeg", &type);
    QNetworkRequest r = CloudHttp::request(m_uploadUrl);
    r.setHeader(QNetworkRequest::ContentTypeHeader, type);
    const HttpAnswer a = CloudHttp::send(Service, r, "POST", body, progress);
    if (!a.ok())
        CloudHttp::fail(Service, a);
    // The upload endpoint answers in XML: <rsp stat="ok"><photoid>123</photoid></rsp>, or
    // <rsp stat="fail"><err code="5" msg="Filetype was not recognised" /></rsp>.
    Answer up;
    QString photoId;
    QXmlStreamReader xml(a.body.left(64 * 1024));
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::Invalid) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("rsp"))
            up.ok = xml.attributes().value(QStringLiteral("stat")) == QLatin1String("ok");
        else if (xml.name() == QLatin1String("err")) {
            up.code = xml.attributes().value(QStringLiteral("code")).toInt();
            up.message = xml.attributes().value(QStringLiteral("msg")).toString().left(300);
        } else if (xml.name() == QLatin1String("photoid"))
            photoId = xml.readElementText().trimmed();
    }
    if (up.ok && photoId.isEmpty()) {
        up.ok = false;
        up.message = QStringLiteral("its answer named no photo");
    }
    require(up, QStringLiteral("upload the photo"));
    auto photo = std::make_shared<TFlickrPhoto>();
    photo->id = photoId.left(40);
    photo->title = title;
    photo->description = description;
    const Answer added =
        call(QStringLiteral("flickr.photosets.addPhoto"),
             {{QStringLiteral("photoset_id"), set.id}, {QStringLiteral("photo_id"), photo->id}}, "POST");
    require(added,
            QStringLiteral("add the uploaded photo to the set \"%1\" (it stays in your photostream, outside the set)")
                .arg(set.title.left(100)));
    set.photos.append(photo);
    return photo;
}
