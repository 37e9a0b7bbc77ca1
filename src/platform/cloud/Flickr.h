#pragma once
// flickr through its REST API, every request signed with OAuth 1.0a (HMAC-SHA1). Sign-in: request
// token, the user approves in the system browser, the browser comes back to the loopback listener
// with the verifier, access token. Tokens in the token file ("flickr.ini", section "tokens").
#include "platform/cloud/CloudHttp.h"

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>

struct TFlickrPhoto {
    QString id;
    QString title;
    QString description;
    double latitude = 0;
    double longitude = 0;
    QStringList tags;
    QStringList sizes;      // download addresses of still pictures, in the service's order (smallest first)
    QString thumbnail;      // the small square picture, when the listing named it
    bool detailed = false;  // position, description and tags came with the listing
};
struct TFlickrSet {
    QString id;
    QString title;
    QString description;
    QList<std::shared_ptr<TFlickrPhoto>> photos;
};
Q_DECLARE_METATYPE(std::shared_ptr<TFlickrPhoto>)
Q_DECLARE_METATYPE(std::shared_ptr<TFlickrSet>)

class TFlickr : public QObject {
    Q_OBJECT
public:
    explicit TFlickr(QObject *parent = nullptr);

    // The token file and its section.
    void setTokenFile(const QString &path, const QString &section = QStringLiteral("tokens"));

    // Sets the addresses, port and keys from the settings file (group "Flickr").
    void configure();
    void requireKeys() const;

    void LoadTokens();
    void SaveTokens();
    void ClearTokens();
    bool TestTokens();
    void RefreshAccess() {}  // flickr's tokens do not expire
    void DoAuth();
    void GetAccountInfo();

    // The sets GetSets listed last.
    const QList<std::shared_ptr<TFlickrSet>> &sets() const { return m_sets; }
    bool GetSets(const QString &userId = QString());
    // The set's photos with what the list shows (description, position, tags, picture
    // addresses), in pages of up to 500: no request per photo.
    bool GetPhotos(TFlickrSet &set);
    bool GetGeoLocation(TFlickrPhoto &photo);
    bool GetInfo(TFlickrPhoto &photo);
    bool GetTags(TFlickrPhoto &photo);
    bool GetSizes(TFlickrPhoto &photo);
    std::shared_ptr<TFlickrPhoto> AddAndUploadPhoto(TFlickrSet &set, const QString &path, const QString &title,
                                                    const QString &description,
                                                    const CloudHttp::Progress &progress = {});

signals:
    void receivedAccessToken();

private:
    QString m_appKey;
    QString m_appSecret;
    QString m_tokenFile;
    QString m_tokenSection = QStringLiteral("tokens");
    QUrl m_restUrl;    // .../services/rest/
    QUrl m_uploadUrl;  // .../services/upload/
    QUrl m_oauthUrl;   // .../services/oauth/ (request_token, authorize, access_token)
    quint16 m_callbackPort = 8888;

    QString m_accessToken;
    QString m_accessTokenSecret;
    QString m_userId;
    QString m_userName;
    QList<std::shared_ptr<TFlickrSet>> m_sets;

    struct Answer {
        bool ok = false;
        QJsonObject body;
        int code = 0;     // the service's error code when not ok
        QString message;  // and its reason
    };
    // Raises the service's reason for a failed step.
    static void require(const Answer &a, const QString &step);
    Answer call(const QString &method, QList<QPair<QString, QString>> params, const QByteArray &verb = "GET");
    QMap<QString, QString> tokenRequest(const QString &endpoint, QList<QPair<QString, QString>> params,
                                        const QString &token, const QString &tokenSecret);
};
