#pragma once
// The Share tab's lower pages: Google photo albums, flickr photo sets and the hidden Facebook page.
// Each Connect loads the stored tokens, tests them, refreshes them and, when they are still not
// usable, signs in through the browser; the lists then fill from the service. Photos chosen in the
// lists become the Share tab's received photo; the photo to send can be uploaded.
#include "platform/cloud/CloudImage.h"
#include "platform/cloud/Facebook.h"
#include "platform/cloud/Flickr.h"
#include "platform/cloud/GooglePhotos.h"

#include <QObject>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidgetItem;
class TShareTab;
class TVantrel1;

class TCloudPages : public QObject {
    Q_OBJECT
public:
    TCloudPages(TVantrel1 *main, TShareTab *tab);
    ~TCloudPages() override;

    // The cloud components.
    TGooglePhotos *TMSFMXCloudPicasa1 = nullptr;
    TFlickr *TMSFMXCloudFlickr1 = nullptr;
    TFacebook *TMSFMXCloudFacebook1 = nullptr;
    TCloudImage *TMSFMXCloudImage1 = nullptr;

    // Google.
    void GConnectBtnClick();
    void TMSFMXCloudPicasa1ReceivedAccessToken();
    void GetGoogleAlbums();
    void ListVewAlbsClick();
    void GetGooglePhotos(TGoogleAlbum &album);
    void LoadGooglePhotos(const QList<std::shared_ptr<TGooglePhoto>> &photos);
    void ListVewPhotsClick();
    void GUploadBtnClick();
    void GDownloadBtnClick();

    // flickr.
    void flickrConnectBtnClick();
    void TMSFMXCloudFlickr1ReceivedAccessToken();
    void GetSets();
    void AddSetToList(const std::shared_ptr<TFlickrSet> &set);
    void ListVewSetsClick();
    void AddPhotoToList(const std::shared_ptr<TFlickrPhoto> &photo);
    void ListVewPhots2Click();
    void flUploadBtnClick();
    void flDownloadBtnClick();

    // Facebook (the page stays hidden and disabled).
    void FBConnectBtnClick();
    void TMSFMXCloudFaceBook1ReceivedAccessToken();
    void LoadUserProfile();
    void LoadAlbums();
    void CloudListView3Click();
    void LoadPictures();
    void CloudListView4Click();
    void FBFeedBtnClick();
    void LoadFeed();
    void FBUploadBtnClick();
    void FBDownloadBtnClick();
    void Button1Click();

    // The position and tags texts a flickr photo row carries (third and fourth texts).
    static QString positionText(double latitude, double longitude);
    static QString tagsText(const QStringList &tags);

    // The received photo's name and caption and the photo to send's caption.
    QLabel *label24();
    QLineEdit *edit3();
    QLineEdit *edit4();

private:
    // What a page (Google, flickr) is doing: a step under way blocks the next one, and the result
    // of its last listing.
    struct Page {
        QString service;
        QList<QWidget *> lists;
        QPushButton *upload = nullptr;
        QPushButton *download = nullptr;
        bool busy = false;
        bool buttonsOn = false;  // Upload and Download once connected
        QString listingFailure;  // why the last listing did not complete, empty when it did
    };
    // Runs one step of page (Connect, a choice in a list, Upload). A step clicked while another
    // runs is ignored; the lists and buttons of the page wait meanwhile, Disconnect ends it.
    template <typename F>
    void step(Page &page, F f);
    void enableButtons(Page &page);
    // A Connect begins: the page's rows go, and until a listing works Upload tells why.
    void startListing(Page &page, const QString &why);
    // The next thumbnails of the flickr photo list, a few at a time.
    void fetchThumbnails();
    void googleUpload();
    void flickrUpload();
    Page m_google, m_flickr;
    QObject *m_thumbs = nullptr;  // owns the thumbnail requests: deleting it ends them
    QList<QPair<std::shared_ptr<TFlickrPhoto>, int>> m_thumbQueue;
    int m_thumbsRunning = 0;
    void savePictureToSend(const QString &prefix, QString *path);
    void download(const QString &proposedName);
    template <typename Client, typename Load>
    void connectPage(Client *c, const QString &tokenFile, QPushButton *connectBtn, QPushButton *upload,
                     QPushButton *download, Load load);
    TVantrel1 *m;
    TShareTab *t;
};
