#pragma once
// Sign-in and tokens of an OAuth 2 service (Google, Facebook): the authorization code flow with
// PKCE through the system browser and a loopback listener on 127.0.0.1, the state checked, the
// tokens kept in a token file. Services add their own requests.
#include "platform/cloud/CloudHttp.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

class TOAuth2Client : public QObject {
    Q_OBJECT
public:
    explicit TOAuth2Client(const QString &service, QObject *parent = nullptr);
    QString service() const { return m_service; }

    // The token file and its section.
    void setTokenFile(const QString &path, const QString &section = QStringLiteral("tokens"));
    // Tokens handed over from a sign-in made elsewhere; their expiry is unknown.
    void setTokens(const QString &accessToken, const QString &refreshToken = QString());
    bool hasToken() const { return !m_accessToken.isEmpty(); }
    // Where the service signs in, and the loopback port of the redirect.
    QUrl authorizationUrl() const { return m_authorizationUrl; }
    quint16 callbackPort() const { return m_callbackPort; }

    void LoadTokens();
    void SaveTokens();
    void ClearTokens();
    // True when the service accepts the access token (a light request of the service).
    virtual bool TestTokens() = 0;
    // A new access token from the refresh token; false when there is none or it is refused.
    bool RefreshAccess();
    // Opens the modal "Authorize" window and the browser; returns when the window has closed.
    // When the sign-in succeeded, receivedAccessToken() has been emitted. Every request of the
    // sign-in dies with the window.
    void DoAuth();
    // The redirect address the sign-in uses with the listener on port.
    QString redirectUri(quint16 port) const;

    // Sends a request with the access token. A 401 renews the access token once from the
    // refresh token and sends the request again.
    HttpAnswer authorized(const QUrl &url, const QByteArray &verb, const QByteArray &body = QByteArray(),
                          const QByteArray &contentType = QByteArray(), const CloudHttp::Progress &progress = {});

    // Raises ECloudError naming the settings file when the key or secret is missing.
    void requireKeys(const QString &settingsGroup) const;

signals:
    void receivedAccessToken();

protected:
    // Takes the tokens of a token endpoint's JSON answer; false when it holds no access token.
    bool takeTokens(const QJsonObject &answer);
    // An access token is held and, as far as is known, has more than half a minute left.
    bool tokenFresh() const;
    // A GET with the access token as it stands, never renewed: how a service tests its token.
    HttpAnswer probe(const QUrl &url) const;
    // The Authorization header value for requests.
    QByteArray bearer() const { return "Bearer " + m_accessToken.toUtf8(); }
    QString m_service;

    // Set by each service's configure.
    // Application key (client identifier) and secret; set at every Connect.
    QString m_appKey;
    QString m_appSecret;
    // Where the service signs in and hands out tokens; the scopes asked for; the loopback port
    // (0: any free port) and path of the redirect.
    QUrl m_authorizationUrl;
    QUrl m_tokenUrl;
    QString m_scope;
    quint16 m_callbackPort = 0;
    QString m_callbackPath = QStringLiteral("/");
    // The host named in the redirect address (the listener is always on 127.0.0.1); the address
    // must be exactly the one registered with the service.
    QString m_callbackHost = QStringLiteral("127.0.0.1");
    // The token endpoint takes its fields in the query of a GET (Facebook) instead of a form POST.
    bool m_tokenByGet = false;
    // Extra parameters of the sign-in address (for example access_type=offline).
    QList<QPair<QString, QString>> m_extraAuthParams;

private:
    QUrl authorizeUrl(const QString &redirect, const QString &state, const QByteArray &challenge) const;
    QNetworkRequest tokenRequest(const QString &code, const QString &redirect, const QByteArray &verifier,
                                 QByteArray &verb, QByteArray &body) const;
    QString keepTokens(const CloudHttp::Exchange &exchange);
    // Token file and section.
    QString m_tokenFile;
    QString m_tokenSection = QStringLiteral("tokens");
    // Tokens.
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_accessTokenExpiry;  // invalid: unknown
};
