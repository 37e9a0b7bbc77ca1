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
    QString Id;
    QString Caption;
    QDateTime Created;
    QString ImageUrl;
};
struct TFacebookAlbum {
    QString Id;
    QString Title;
    QDateTime Updated;
    QString CoverUrl;
};
struct TFacebookFeedItem {
    int Likes = 0;
    QString User;
    QString Text;
    QString Story;
    QDateTime Created;
};
Q_DECLARE_METATYPE(std::shared_ptr<TFacebookAlbum>)
Q_DECLARE_METATYPE(std::shared_ptr<TFacebookPicture>)

class TFacebook : public TOAuth2Client {
    Q_OBJECT
public:
    explicit TFacebook(QObject *parent = nullptr);
    void configure();
    // The Graph API's address, its version included.
    QUrl graphUrl() const { return GraphUrl; }

    bool TestTokens() override;
    // The signed-in profile's id and name.
    void GetProfile();
    QList<std::shared_ptr<TFacebookAlbum>> GetAlbums();
    QList<std::shared_ptr<TFacebookPicture>> GetPictures(const TFacebookAlbum &album);
    QList<TFacebookFeedItem> GetFeed(int count, int offset);
    QStringList GetFriends();
    // Posts the picture with its message into the album; the new picture's id.
    QString PostImage(const TFacebookAlbum &album, const QString &path, const QString &message);

private:
    QUrl GraphUrl;
    QString ProfileId;
    QString ProfileName;
    QJsonObject get(const QString &path);
};
