#pragma once
// Facebook through the Graph API (OAuth 2 with PKCE, tokens in "facebook.ini"). Its page stays
// hidden: reading albums needs an app review that this application does not have.
#include "platform/cloud/OAuth2Client.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <memory>

struct TFacebookPicture {
    QString id;
    QString caption;
    QDateTime created;
    QString imageUrl;
};
struct TFacebookAlbum {
    QString id;
    QString title;
    QDateTime updated;
    QString coverUrl;
};
struct TFacebookFeedItem {
    int likes = 0;
    QString user;
    QString text;
    QString story;
    QDateTime created;
};
Q_DECLARE_METATYPE(std::shared_ptr<TFacebookAlbum>)
Q_DECLARE_METATYPE(std::shared_ptr<TFacebookPicture>)

class TFacebook : public TOAuth2Client {
    Q_OBJECT
public:
    explicit TFacebook(QObject *parent = nullptr);
    void configure();
    // The Graph API's address, its version included.
    QUrl graphUrl() const { return m_graphUrl; }

    bool TestTokens() override;
    // The signed-in profile's id and name.
    void getProfile();
    QList<std::shared_ptr<TFacebookAlbum>> GetAlbums();
    QList<std::shared_ptr<TFacebookPicture>> getPictures(const TFacebookAlbum &album);
    QList<TFacebookFeedItem> getFeed(int count, int offset);
    QStringList getFriends();
    // Posts the picture with its message into the album; the new picture's id.
    QString postImage(const TFacebookAlbum &album, const QString &path, const QString &message);

private:
    QUrl m_graphUrl;
    QString m_profileId;
    QString m_profileName;
    QJsonObject get(const QString &path);
};
