#include "platform/cloud/OAuth2Client.h"

#include "platform/Settings.h"
#include "platform/cloud/AuthorizeDialog.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/LoopbackListener.h"
#include "platform/cloud/TokenFile.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <memory>

namespace {
QByteArray randomText(int length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    QByteArray out(length, Qt::Uninitialized);
    for (char &c : out)
        c = alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))];
    return out;
}
}  // namespace

TOAuth2Client::TOAuth2Client(const QString &service, QObject *parent) : QObject(parent), m_service(service) {}

void TOAuth2Client::requireKeys(const QString &settingsGroup) const {
    if (m_appKey.trimmed().isEmpty() || m_appSecret.trimmed().isEmpty())
        throw ECloudError(QStringLiteral("The %1 application key and secret are missing. Put them under [%2] as "
                                         "ClientId and ClientSecret in %3 (the README says how to register).")
                              .arg(m_service, settingsGroup, settingsFilePath()));
}

void TOAuth2Client::setTokenFile(const QString &path, const QString &section) {
    m_tokenFile = path;
    m_tokenSection = section;
}

void TOAuth2Client::setTokens(const QString &accessToken, const QString &refreshToken) {
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    m_accessTokenExpiry = QDateTime();
}

bool TOAuth2Client::tokenFresh() const {
    if (m_accessToken.isEmpty())
        return false;
    return !(m_accessTokenExpiry.isValid() && m_accessTokenExpiry <= QDateTime::currentDateTimeUtc().addSecs(30));
}

void TOAuth2Client::LoadTokens() {
    const auto t = TokenFile::load(m_tokenFile, m_tokenSection);
    m_accessToken = t.value(QStringLiteral("access_token"));
    m_refreshToken = t.value(QStringLiteral("refresh_token"));
    const qint64 expiry = t.value(QStringLiteral("expires_at")).toLongLong();
    m_accessTokenExpiry = expiry > 0 ? QDateTime::fromSecsSinceEpoch(expiry) : QDateTime();
}

void TOAuth2Client::SaveTokens() {
    TokenFile::save(
        m_tokenFile, m_tokenSection,
        {{QStringLiteral("access_token"), m_accessToken},
         {QStringLiteral("refresh_token"), m_refreshToken},
         {QStringLiteral("expires_at"),
          m_accessTokenExpiry.isValid() ? QString::number(m_accessTokenExpiry.toSecsSinceEpoch()) : QString()}});
}

void TOAuth2Client::ClearTokens() {
    m_accessToken.clear();
    m_refreshToken.clear();
    m_accessTokenExpiry = QDateTime();
    SaveTokens();
}

bool TOAuth2Client::takeTokens(const QJsonObject &o) {
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (token.isEmpty())
        return false;
    m_accessToken = token;
    const int seconds = o.value(QStringLiteral("expires_in")).toVariant().toInt();
    m_accessTokenExpiry = seconds > 0 ? QDateTime::currentDateTimeUtc().addSecs(seconds) : QDateTime();
    const QString newRefresh = o.value(QStringLiteral("refresh_token")).toString();
    if (!newRefresh.isEmpty())
        m_refreshToken = newRefresh;
    return true;
}

bool TOAuth2Client::RefreshAccess() {
    if (m_refreshToken.isEmpty())
        return false;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(m_refreshToken)));
    form.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(m_appKey)));
    form.addQueryItem(QStringLiteral("client_secret"), QString::fromLatin1(QUrl::toPercentEncoding(m_appSecret)));
    QNetworkRequest r = CloudHttp::request(m_tokenUrl);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    const HttpAnswer a = CloudHttp::send(m_service, r, "POST", form.toString(QUrl::FullyEncoded).toLatin1());
    if (a.status == 400 || a.status == 401)
        return false;  // the refresh token was revoked or expired: sign in again
    if (!a.ok())
        CloudHttp::fail(m_service, a);
    if (!takeTokens(CloudHttp::json(m_service, a)))
        return false;
    SaveTokens();
    return true;
}

HttpAnswer TOAuth2Client::probe(const QUrl &url) const {
    QNetworkRequest r = CloudHttp::request(url);
    r.setRawHeader("Authorization", bearer());
    return CloudHttp::send(m_service, r, "GET");
}

HttpAnswer TOAuth2Client::authorized(const QUrl &url, const QByteArray &verb, const QByteArray &body,
                                     const QByteArray &contentType, const CloudHttp::Progress &progress) {
    auto once = [&] {
        QNetworkRequest r = CloudHttp::request(url);
        r.setRawHeader("Authorization", bearer());
        if (!contentType.isEmpty())
            r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        return CloudHttp::send(m_service, r, verb, body, progress);
    };
    HttpAnswer a = once();
    // Access tokens last about an hour; one that ran out is renewed once, without a browser.
    if (a.status == 401 && RefreshAccess())
        a = once();
    return a;
}

QString TOAuth2Client::redirectUri(quint16 port) const {
    QString path = m_callbackPath.startsWith(QLatin1Char('/')) ? m_callbackPath : QLatin1Char('/') + m_callbackPath;
    return QStringLiteral("http://%1:%2%3").arg(m_callbackHost).arg(port).arg(path);
}

// The sign-in address the browser opens.
QUrl TOAuth2Client::authorizeUrl(const QString &redirect, const QString &state, const QByteArray &challenge) const {
    QUrlQuery q;
    const auto add = [&q](const QString &key, const QString &value) {
        q.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("response_type"), QStringLiteral("code"));
    add(QStringLiteral("client_id"), m_appKey);
    add(QStringLiteral("redirect_uri"), redirect);
    add(QStringLiteral("scope"), m_scope);
    add(QStringLiteral("state"), state);
    add(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    add(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    for (const auto &p : m_extraAuthParams)
        add(p.first, p.second);
    QUrl authorize = m_authorizationUrl;
    authorize.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return authorize;
}

// The request that trades the code for tokens; verb and body are set for it.
QNetworkRequest TOAuth2Client::tokenRequest(const QString &code, const QString &redirect, const QByteArray &verifier,
                                            QByteArray &verb, QByteArray &body) const {
    QUrlQuery form;
    const auto field = [&form](const QString &key, const QString &value) {
        form.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    field(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    field(QStringLiteral("code"), code);
    field(QStringLiteral("redirect_uri"), redirect);
    field(QStringLiteral("client_id"), m_appKey);
    field(QStringLiteral("client_secret"), m_appSecret);
    field(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
    const QByteArray encoded = form.toString(QUrl::FullyEncoded).toLatin1();
    QNetworkRequest r;
    verb = "POST";
    body = encoded;
    if (m_tokenByGet) {
        QUrl u = m_tokenUrl;
        u.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
        r = CloudHttp::request(u);
        verb = "GET";
        body.clear();
    } else {
        r = CloudHttp::request(m_tokenUrl);
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    }
    return r;
}

// Takes and keeps the tokens of the finished exchange; the problem, or empty when signed in.
QString TOAuth2Client::keepTokens(const CloudHttp::Exchange &x) {
    QString problem = x.error();
    if (problem.isEmpty() && !x.answer().ok()) {
        const QString why = CloudHttp::reason(x.answer());
        problem = CloudHttp::sentence(QStringLiteral("%1 refused the sign-in (HTTP %2)%3")
                                          .arg(m_service)
                                          .arg(x.answer().status)
                                          .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
    }
    if (problem.isEmpty()) {
        try {
            if (!takeTokens(CloudHttp::json(m_service, x.answer())))
                problem = QStringLiteral("%1 gave no access token.").arg(m_service);
        } catch (const ECloudError &e) {
            problem = e.message();
        }
    }
    if (problem.isEmpty()) {
        // The browser hears "signed in" only once the tokens are kept.
        try {
            SaveTokens();
        } catch (const EAppError &e) {
            problem = e.message();
        }
    }
    return problem;
}

void TOAuth2Client::DoAuth() {
    // The listener, the window and the token request live exactly as long as this call: closing
    // the window destroys the request, so nothing of the sign-in runs after it.
    TLoopbackListener listener;
    listener.setPath(m_callbackPath.startsWith(QLatin1Char('/')) ? m_callbackPath : QLatin1Char('/') + m_callbackPath);
    if (!listener.listen(m_callbackPort))
        throw ECloudError(QStringLiteral("%1 sign-in: port %2 on 127.0.0.1 is in use; set another CallbackPort in %3.")
                              .arg(m_service)
                              .arg(m_callbackPort)
                              .arg(settingsFilePath()));
    const QString redirect = redirectUri(listener.port());
    const QString state = QString::fromLatin1(randomText(32));
    // PKCE (RFC 7636): the code is only worth something together with this verifier.
    const QByteArray verifier = randomText(64);
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QUrl authorize = authorizeUrl(redirect, state, challenge);

    TAuthorizeDialog dialog(m_service);
    std::unique_ptr<CloudHttp::Exchange> exchange;  // destroyed before the window: aborted with it
    bool granted = false;
    const auto fromQuery = [](const QUrlQuery &query, const char *key) {
        return query.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
    };
    connect(&listener, &TLoopbackListener::redirected, &dialog, [&](const QUrlQuery &query) {
        if (fromQuery(query, "state") != state) {
            const QString text = QStringLiteral("This answer does not belong to the sign-in Vantrel started, so it was "
                                                "not used. Vantrel is not signed in to %1.")
                                     .arg(m_service);
            dialog.tell(listener, text);
            return;
        }
        const QString refused = fromQuery(query, "error");
        const QString code = fromQuery(query, "code");
        if (!refused.isEmpty() || code.isEmpty()) {
            QString why = fromQuery(query, "error_description");
            if (why.isEmpty())
                why = refused.isEmpty() ? QStringLiteral("no code came back") : refused;
            const QString text = CloudHttp::sentence(
                QStringLiteral("%1 did not give Vantrel access (%2)").arg(m_service, why.left(200)));
            dialog.tell(listener, text);
            return;
        }
        if (exchange)
            return;
        QByteArray verb, body;
        const QNetworkRequest r = tokenRequest(code, redirect, verifier, verb, body);
        dialog.setStatus(QStringLiteral("Finishing the sign-in to %1...").arg(m_service));
        exchange = std::make_unique<CloudHttp::Exchange>(m_service, r, verb, body);
        connect(exchange.get(), &CloudHttp::Exchange::finished, &dialog, [&] {
            const QString problem = keepTokens(*exchange);
            if (!problem.isEmpty()) {
                dialog.notFinished(listener, exchange, problem);
                return;
            }
            granted = true;
            listener.answer(QStringLiteral("Vantrel is signed in to %1. You can close this page.").arg(m_service));
            dialog.accept();
        });
    });
    dialog.openBrowser(authorize);
    if (!granted)
        dialog.exec();
    exchange.reset();
    listener.close();
    if (!granted)
        return;
    emit receivedAccessToken();
}
