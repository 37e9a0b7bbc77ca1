#pragma once
// Sign-in and tokens of an OAuth 2 service (Google, Facebook): the authorization code flow with
// PKCE through the system browser and a loopback listener on 127.0.0.1, the state checked, the
// tokens kept in a token file. Services add their own requests.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

class TOAuth2Client : public QObject {
    Q_OBJECT
public:
    explicit TOAuth2Client(const QString &service, QObject *parent = nullptr);
    QString service() const { return m_service; }

    // Application key (client identifier) and secret; set at every Connect.
    QString App_Key;
    QString App_Secret;
    // Token file and section.
    QString PersistTokens_Location;
    QString PersistTokens_Key = QStringLiteral("tokens");
    // Where the service signs in and hands out tokens; the scopes asked for; the loopback port
    // (0: any free port) and path of the redirect.
    QUrl AuthorizationUrl;
    QUrl TokenUrl;
    QString Scope;
    quint16 CallbackPort = 0;
    QString CallbackPath = QStringLiteral("/");
    // Extra parameters of the sign-in address (for example access_type=offline).
    QList<QPair<QString, QString>> ExtraAuthParams;

    // Tokens.
    QString AccessToken;
    QString RefreshToken;
    QDateTime AccessTokenExpiry;  // invalid: unknown

    void LoadTokens();
    void SaveTokens();
    void ClearTokens();
    // True when the service accepts the access token (a light request of the service).
    virtual bool TestTokens() = 0;
    // A new access token from the refresh token; false when there is none or it is refused.
    bool RefreshAccess();
    // Opens the modal "Authorize" window and the browser; returns when the window has closed.
    // When the sign-in succeeded, receivedAccessToken() has been emitted.
    void DoAuth();

    // The Authorization header value for requests.
    QByteArray bearer() const { return "Bearer " + AccessToken.toUtf8(); }
    // Raises ECloudError naming the settings file when the key or secret is missing.
    void requireKeys(const QString &settingsGroup) const;

signals:
    void receivedAccessToken();

protected:
    QString m_service;
};
