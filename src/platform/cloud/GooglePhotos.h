#pragma once
// Google photo albums through the Google Photos Library API: the albums and media items this
// application created (the only ones Google lets it list), uploads (raw upload, then
// mediaItems:batchCreate). OAuth 2 sign-in with PKCE; tokens in "picasa.ini", section "tokens".
#include "platform/cloud/CloudHttp.h"
#include "platform/cloud/OAuth2Client.h"

#include <QList>
#include <QMetaType>
#include <memory>

struct TGooglePhoto {
    QString id;
    QString fileName;
    QString summary;
    QString imageUrl;  // the full picture
};
struct TGoogleAlbum {
    QString id;
    QString title;
    QString summary;
    QList<std::shared_ptr<TGooglePhoto>> photos;
};
Q_DECLARE_METATYPE(std::shared_ptr<TGooglePhoto>)
Q_DECLARE_METATYPE(std::shared_ptr<TGoogleAlbum>)

class TGooglePhotos : public TOAuth2Client {
    Q_OBJECT
public:
    explicit TGooglePhotos(QObject *parent = nullptr);
    // Sets the addresses, port and keys from the settings file (group "Google").
    void configure();

    // True when the service takes the access token; a 401 is false (sign in again), any other
    // refusal (403: API not enabled, scope missing, quota) raises the service's own reason.
    bool TestTokens() override;
    // The albums GetAlbums listed last.
    const QList<std::shared_ptr<TGoogleAlbum>> &albums() const { return m_albums; }
    bool GetAlbums(const QString &userId = QString());
    bool GetPhotos(TGoogleAlbum &album, const QString &userId = QString());
    // A new album made by this application (albums.create); the only kind it may add to.
    std::shared_ptr<TGoogleAlbum> createAlbum(const QString &title);
    // Raw upload, then mediaItems:batchCreate into the album. A step the service refuses raises its
    // reason; progress hears how much of the picture has gone out.
    std::shared_ptr<TGooglePhoto> UploadPhoto(TGoogleAlbum &album, const QString &path, const QString &summary,
                                              const QString &tags, double latitude, double longitude,
                                              const CloudHttp::Progress &progress = {});

private:
    QList<std::shared_ptr<TGoogleAlbum>> m_albums;
    QUrl m_apiUrl;  // https://photoslibrary.googleapis.com/
    HttpAnswer uploadRaw(const QByteArray &bytes, const CloudHttp::Progress &progress);
    HttpAnswer uploadResumable(const QByteArray &bytes, const CloudHttp::Progress &progress);
    qint64 receivedSoFar(const QUrl &session, qint64 total);
    HttpAnswer api(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray(),
                   const QByteArray &contentType = "application/json");
};
