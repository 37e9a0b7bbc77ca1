#include "platform/cloud/OAuth2Client.h"

#include "platform/Settings.h"
#include "platform/cloud/AuthorizeDialog.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/TokenFile.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QUrlQuery>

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
    if (App_Key.trimmed().isEmpty() || App_Secret.trimmed().isEmpty())
        throw ECloudError(QStringLiteral("The %1 application key and secret are missing. Put them under [%2] as "
                                         "ClientId and ClientSecret in %3 (the README says how to register).")
                              .arg(m_service, settingsGroup, settingsFilePath()));
}

void TOAuth2Client::LoadTokens() {
    const auto t = TokenFile::load(PersistTokens_Location, PersistTokens_Key);
    AccessToken = t.value(QStringLiteral("access_token"));
    RefreshToken = t.value(QStringLiteral("refresh_token"));
    const qint64 expiry = t.value(QStringLiteral("expires_at")).toLongLong();
    AccessTokenExpiry = expiry > 0 ? QDateTime::fromSecsSinceEpoch(expiry) : QDateTime();
}

void TOAuth2Client::SaveTokens() {
    TokenFile::save(PersistTokens_Location, PersistTokens_Key,
                    {{QStringLiteral("access_token"), AccessToken},
                     {QStringLiteral("refresh_token"), RefreshToken},
                     {QStringLiteral("expires_at"),
                      AccessTokenExpiry.isValid() ? QString::number(AccessTokenExpiry.toSecsSinceEpoch()) : QString()}});
}

void TOAuth2Client::ClearTokens() {
    AccessToken.clear();
    RefreshToken.clear();
    AccessTokenExpiry = QDateTime();
    SaveTokens();
}

bool TOAuth2Client::RefreshAccess() {
    if (RefreshToken.isEmpty())
        return false;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), QString::fromLatin1(QUrl::toPercentEncoding(RefreshToken)));
    form.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(App_Key)));
    form.addQueryItem(QStringLiteral("client_secret"), QString::fromLatin1(QUrl::toPercentEncoding(App_Secret)));
    QNetworkRequest r = CloudHttp::request(TokenUrl);
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    const HttpAnswer a = CloudHttp::send(m_service, r, "POST", form.toString(QUrl::FullyEncoded).toLatin1());
    if (a.status == 400 || a.status == 401)
        return false;  // the refresh token was revoked or expired: sign in again
    if (!a.ok())
        CloudHttp::fail(m_service, a);
    const QJsonObject o = CloudHttp::json(m_service, a);
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (token.isEmpty())
        return false;
    AccessToken = token;
    const int seconds = o.value(QStringLiteral("expires_in")).toInt();
    AccessTokenExpiry = seconds > 0 ? QDateTime::currentDateTimeUtc().addSecs(seconds) : QDateTime();
    const QString newRefresh = o.value(QStringLiteral("refresh_token")).toString();
    if (!newRefresh.isEmpty())
        RefreshToken = newRefresh;
    SaveTokens();
    return true;
}

void TOAuth2Client::DoAuth() {
    QOAuth2AuthorizationCodeFlow flow;
    flow.setNetworkAccessManager(CloudHttp::manager());
    flow.setAuthorizationUrl(AuthorizationUrl);
    flow.setAccessTokenUrl(TokenUrl);
    flow.setClientIdentifier(App_Key);
    flow.setClientIdentifierSharedKey(App_Secret);
    flow.setScope(Scope);
    // The listener takes the browser's redirect on the loopback address only.
    auto *listener = new QOAuthHttpServerReplyHandler(QHostAddress(QHostAddress::LocalHost), CallbackPort, &flow);
    if (!listener->isListening())
        throw ECloudError(QStringLiteral("%1 sign-in: port %2 on 127.0.0.1 is in use; set another CallbackPort in %3.")
                              .arg(m_service)
                              .arg(CallbackPort)
                              .arg(settingsFilePath()));
    listener->setCallbackPath(CallbackPath.startsWith(QLatin1Char('/')) ? CallbackPath.mid(1) : CallbackPath);
    listener->setCallbackText(QStringLiteral("Vantrel is signed in. You can close this page."));
    flow.setReplyHandler(listener);

    // PKCE (RFC 7636): the code is only worth something together with this verifier.
    const QByteArray verifier = randomText(64);
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const auto extra = ExtraAuthParams;
    flow.setModifyParametersFunction([&](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant> *params) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            params->insert(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
            params->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            for (const auto &p : extra)
                params->insert(p.first, p.second);
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            params->insert(QStringLiteral("code_verifier"), QString::fromLatin1(verifier));
            // The browser hands the code percent-encoded; the token request encodes it itself.
            const QString code = params->value(QStringLiteral("code")).toString();
            params->replace(QStringLiteral("code"), QUrl::fromPercentEncoding(code.toUtf8()));
        }
    });

    TAuthorizeDialog dialog(m_service);
    bool granted = false;
    connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &dialog, &TAuthorizeDialog::openBrowser);
    connect(&flow, &QAbstractOAuth::granted, &dialog, [&] {
        granted = true;
        dialog.accept();
    });
    flow.grant();
    if (!granted)
        dialog.exec();
    listener->close();
    if (!granted)
        return;
    AccessToken = flow.token();
    RefreshToken = flow.refreshToken().isEmpty() ? RefreshToken : flow.refreshToken();
    AccessTokenExpiry = flow.expirationAt();
    emit receivedAccessToken();
}
