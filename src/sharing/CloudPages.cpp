#include "sharing/CloudPages.h"

#include "platform/Settings.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/CloudHttp.h"
#include "platform/images/Picture.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "sharing/ShareTab.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/PictureBox.h"

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {
const QString Connect = QStringLiteral("Connect");
// Thumbnails fetched at once.
constexpr int ThumbnailsAtOnce = 4;

QTreeWidgetItem *selected(QTreeWidget *list) {
    const QList<QTreeWidgetItem *> s = list->selectedItems();
    return s.isEmpty() ? nullptr : s.first();
}

template <typename T>
std::shared_ptr<T> rowData(QTreeWidgetItem *item) {
    return item ? item->data(0, Qt::UserRole).value<std::shared_ptr<T>>() : nullptr;
}

template <typename T>
QTreeWidgetItem *addRow(QTreeWidget *list, const QStringList &texts, const std::shared_ptr<T> &data) {
    auto *item = new QTreeWidgetItem(list, texts);
    item->setData(0, Qt::UserRole, QVariant::fromValue(data));
    return item;
}

// A title from a service as a file name the user is offered: the last part of it only, without
// control characters or leading dots, so it cannot point into another folder.
QString plainName(const QString &title) {
    QString name = title.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name.left(200);
}
}  // namespace

TCloudPages::TCloudPages(TVantrel1 *main, TShareTab *tab) : QObject(tab), m(main), t(tab) {
    TMSFMXCloudPicasa1 = new TGooglePhotos(this);
    TMSFMXCloudFlickr1 = new TFlickr(this);
    TMSFMXCloudFacebook1 = new TFacebook(this);
    TMSFMXCloudImage1 = new TCloudImage(this);
    using Handlers::bind;
    bind(t->GConnectBtn, &QPushButton::clicked, this, &TCloudPages::GConnectBtnClick);
    bind(t->GUploadBtn, &QPushButton::clicked, this, &TCloudPages::GUploadBtnClick);
    bind(t->GDownloadBtn, &QPushButton::clicked, this, &TCloudPages::GDownloadBtnClick);
    bind(t->ListVewAlbs, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::ListVewAlbsClick);
    bind(t->ListVewPhots, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::ListVewPhotsClick);
    bind(TMSFMXCloudPicasa1, &TOAuth2Client::receivedAccessToken, this,
         &TCloudPages::TMSFMXCloudPicasa1ReceivedAccessToken);

    bind(t->flickrConnectBtn, &QPushButton::clicked, this, &TCloudPages::flickrConnectBtnClick);
    bind(t->flUploadBtn, &QPushButton::clicked, this, &TCloudPages::flUploadBtnClick);
    bind(t->flDownloadBtn, &QPushButton::clicked, this, &TCloudPages::flDownloadBtnClick);
    bind(t->ListVewSets, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::ListVewSetsClick);
    bind(t->ListVewPhots2, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::ListVewPhots2Click);
    bind(TMSFMXCloudFlickr1, &TFlickr::receivedAccessToken, this, &TCloudPages::TMSFMXCloudFlickr1ReceivedAccessToken);

    bind(t->FBConnectBtn, &QPushButton::clicked, this, &TCloudPages::FBConnectBtnClick);
    bind(t->FBUploadBtn, &QPushButton::clicked, this, &TCloudPages::FBUploadBtnClick);
    bind(t->FBDownloadBtn, &QPushButton::clicked, this, &TCloudPages::FBDownloadBtnClick);
    bind(t->FBFeedBtn, &QPushButton::clicked, this, &TCloudPages::FBFeedBtnClick);
    bind(t->Button1, &QPushButton::clicked, this, &TCloudPages::Button1Click);
    bind(t->CloudListView3, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::CloudListView3Click);
    bind(t->CloudListView4, &QTreeWidget::itemSelectionChanged, this, &TCloudPages::CloudListView4Click);
    bind(TMSFMXCloudFacebook1, &TOAuth2Client::receivedAccessToken, this,
         &TCloudPages::TMSFMXCloudFaceBook1ReceivedAccessToken);

    m_google.service = TMSFMXCloudPicasa1->service();
    m_google.lists = {t->ListVewAlbs, t->ListVewPhots};
    m_google.upload = t->GUploadBtn;
    m_google.download = t->GDownloadBtn;
    m_flickr.service = QStringLiteral("flickr");
    m_flickr.lists = {t->ListVewSets, t->ListVewPhots2};
    m_flickr.upload = t->flUploadBtn;
    m_flickr.download = t->flDownloadBtn;
    t->ListVewPhots2->setIconSize(QSize(19, 19));

    // Uploads report how far they are on the status line, in its plain colour.
    CloudHttp::setProgressSink([this](const QString &text) {
        if (m->Label7) {
            m->Label7->setText(text);
            StyleBooks::setTextColor(m->Label7, QColor());
        }
    });

    for (QTreeWidget *list : {t->ListVewAlbs, t->ListVewSets, t->CloudListView3})
        list->setColumnWidth(0, 130);
    for (QTreeWidget *list : {t->ListVewPhots, t->ListVewPhots2, t->CloudListView4})
        list->setColumnWidth(0, 120);
}

TCloudPages::~TCloudPages() { CloudHttp::setProgressSink({}); }

template <typename F>
void TCloudPages::step(Page &page, F f) {
    if (page.busy)
        return;
    page.busy = true;
    for (QWidget *w : page.lists)
        w->setEnabled(false);
    page.upload->setEnabled(false);
    page.download->setEnabled(false);
    struct Done {
        TCloudPages *self;
        Page &page;
        ~Done() {
            page.busy = false;
            for (QWidget *w : page.lists)
                w->setEnabled(true);
            page.upload->setEnabled(page.buttonsOn);
            page.download->setEnabled(page.buttonsOn);
            // Progress of a step that is over is no news.
            QLabel *status = self->m->Label7;
            if (status && status->text().startsWith(QStringLiteral("Sending to ")))
                status->clear();
        }
    } done{this, page};
    try {
        f();
    } catch (const ECloudCancelled &) {
        // Disconnect or closing: the user asked for it, there is nothing to tell.
    }
}

void TCloudPages::startListing(Page &page, const QString &why) {
    // The rows of an earlier connection go: until this one lists, the page shows none.
    for (QWidget *w : page.lists)
        if (auto *list = qobject_cast<QTreeWidget *>(w)) {
            const QSignalBlocker quiet(list);
            list->clear();
        }
    page.listingFailure = why;
}

void TCloudPages::enableButtons(Page &page) {
    page.buttonsOn = true;
    if (!page.busy) {
        page.upload->setEnabled(true);
        page.download->setEnabled(true);
    }
}

QLabel *TCloudPages::label24() {
    if (auto *l = t->findChild<QLabel *>(QStringLiteral("Label24")))
        return l;
    auto *l = new QLabel(t);  // until the tab's own name label exists
    l->setObjectName(QStringLiteral("Label24"));
    l->hide();
    return l;
}

QLineEdit *TCloudPages::edit3() {
    if (auto *e = t->findChild<QLineEdit *>(QStringLiteral("Edit3")))
        return e;
    auto *e = new QLineEdit(t);
    e->setObjectName(QStringLiteral("Edit3"));
    e->hide();
    return e;
}

QLineEdit *TCloudPages::edit4() {
    if (auto *e = t->findChild<QLineEdit *>(QStringLiteral("Edit4")))
        return e;
    auto *e = new QLineEdit(t);
    e->setObjectName(QStringLiteral("Edit4"));
    e->hide();
    return e;
}

QString TCloudPages::positionText(double latitude, double longitude) {
    const QLocale loc;
    return loc.toString(latitude, 'g', 15) + QLatin1Char(' ') + loc.toString(longitude, 'g', 15);
}

QString TCloudPages::tagsText(const QStringList &tags) { return tags.join(QLatin1Char(';')); }

// ---- shared steps

void TCloudPages::savePictureToSend(const QString &prefix, QString *path) {
    *path =
        m->DWNLDPICTPATH + prefix + QString::number(QRandomGenerator::global()->bounded(1000)) + QStringLiteral(".jpg");
    const QImage picture = PictureBox::bitmap(t->Image3);
    if (picture.isNull())
        throw EInOutError(QStringLiteral("There is no photo to send: choose one first."));
    QString error;
    if (!Picture::save(picture, *path, &error))
        throw EInOutError(error);
}

void TCloudPages::download(const QString &proposedName) {
    TSaveDialog &d = m->SaveDialog1;
    d.title = QStringLiteral("Save Photo from Social Network");
    d.filter = m->WKFILTER;
    d.filterIndex = 3;
    d.fileName = plainName(proposedName);
    if (!d.execute())
        return;
    QString path = d.fileName.trimmed();
    if (InStrRev(path, QLatin1Char('.')) <= 0)
        path += QStringLiteral(".jpg");
    QString error;
    if (!Picture::save(PictureBox::bitmap(t->Image4), path, &error))
        throw EInOutError(error);
    label24()->setText(path);
    if (m->AUTORUN_FLG)
        m->AddToRunngSLS(path);
}

// The Connect steps of the Google and flickr pages: stored tokens, a test, a refresh, a second
// test, then the sign-in or the lists; the caption reads "DisConnect" in every case.
template <typename Client, typename Load>
void TCloudPages::connectPage(Client *c, const QString &tokenFile, QPushButton *connectBtn, QPushButton *upload,
                              QPushButton *, Load load) {
    c->setTokenFile(m->ROOTPATH + m->FILE_DELIM + tokenFile, QStringLiteral("tokens"));
    c->LoadTokens();
    // From here on a click on the button ends the connection, and with it what is under way.
    connectBtn->setText(QStringLiteral("DisConnect"));
    if (!c->TestTokens())
        c->RefreshAccess();
    if (!c->TestTokens()) {
        c->DoAuth();
    } else {
        enableButtons(upload == t->GUploadBtn ? m_google : m_flickr);
        load();
    }
    if (connectBtn->text() != Connect)
        connectBtn->setText(QStringLiteral("DisConnect"));
}

// ---- Google

void TCloudPages::GConnectBtnClick() {
    TGooglePhotos *c = TMSFMXCloudPicasa1;
    if (t->GConnectBtn->text() == Connect) {
        if (m_google.busy)
            return;
        c->configure();
        c->requireKeys(QStringLiteral("Google"));
        step(m_google, [&] {
            const QString notListed = QStringLiteral("Vantrel is not connected to Google Photos");
            startListing(m_google, notListed);
            try {
                connectPage(c, QStringLiteral("picasa.ini"), t->GConnectBtn, t->GUploadBtn, t->GDownloadBtn,
                            [this] { GetGoogleAlbums(); });
            } catch (const EAppError &e) {
                // A Connect that fails before its listing leaves that failure as the reason.
                if (m_google.listingFailure == notListed)
                    m_google.listingFailure = e.message();
                throw;
            }
        });
    } else {
        if (m_google.busy)
            CloudHttp::cancel(m_google.service);
        t->GConnectBtn->setText(Connect);
        c->ClearTokens();
    }
}

void TCloudPages::TMSFMXCloudPicasa1ReceivedAccessToken() {
    TMSFMXCloudPicasa1->SaveTokens();
    enableButtons(m_google);
    t->GConnectBtn->setText(QStringLiteral("Disconnect"));
    GetGoogleAlbums();
}

void TCloudPages::GetGoogleAlbums() {
    // The rows always show this listing: the albums it brought, none when it failed at once.
    struct Fill {
        TCloudPages *self;
        ~Fill() {
            QTreeWidget *list = self->t->ListVewAlbs;
            const QSignalBlocker quiet(list);
            list->clear();
            for (const auto &album : self->TMSFMXCloudPicasa1->albums())
                addRow(list, {album->title, album->summary}, album);
        }
    } fill{this};
    m_google.listingFailure = QStringLiteral("the albums are being listed");
    try {
        TMSFMXCloudPicasa1->GetAlbums();
    } catch (const EAppError &e) {
        m_google.listingFailure = e.message();
        throw;
    }
    m_google.listingFailure.clear();
}

void TCloudPages::ListVewAlbsClick() {
    const int index = t->ListVewAlbs->indexOfTopLevelItem(selected(t->ListVewAlbs));
    if (index < 0 || index >= TMSFMXCloudPicasa1->albums().size())
        return;
    const auto album = TMSFMXCloudPicasa1->albums()[index];
    step(m_google, [&] { GetGooglePhotos(*album); });
}

void TCloudPages::GetGooglePhotos(TGoogleAlbum &album) {
    album.photos.clear();
    // The rows show what this listing brought, even when it failed part way.
    struct Fill {
        TCloudPages *self;
        TGoogleAlbum &album;
        ~Fill() { self->LoadGooglePhotos(album.photos); }
    } fill{this, album};
    TMSFMXCloudPicasa1->GetPhotos(album);
}

void TCloudPages::LoadGooglePhotos(const QList<std::shared_ptr<TGooglePhoto>> &photos) {
    const QSignalBlocker quiet(t->ListVewPhots);
    t->ListVewPhots->clear();
    for (const auto &photo : photos)
        addRow(t->ListVewPhots, {photo->fileName, photo->summary}, photo);
}

void TCloudPages::ListVewPhotsClick() {
    const auto photo = rowData<TGooglePhoto>(selected(t->ListVewPhots));
    if (!photo)
        return;
    step(m_google, [&] {
        TMSFMXCloudImage1->setUrl(photo->imageUrl, TMSFMXCloudPicasa1->service());
        edit4()->setText(photo->summary);
        label24()->setText(photo->fileName);
        PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->bitmap());
        PictureBox::setStretch(t->Image4, true);
    });
}

void TCloudPages::GUploadBtnClick() {
    step(m_google, [this] { googleUpload(); });
}

void TCloudPages::googleUpload() {
    TGooglePhotos *c = TMSFMXCloudPicasa1;
    // The service lists only the albums this program made. With none yet, the first upload makes
    // one, named after the current slide show, so that the photo has a place to be seen again.
    const bool makeAlbum = t->ListVewAlbs->topLevelItemCount() == 0;
    const int index = t->ListVewAlbs->indexOfTopLevelItem(selected(t->ListVewAlbs));
    // Only a listing that worked tells that there is no album yet.
    if (makeAlbum && !m_google.listingFailure.isEmpty())
        throw ECloudError(CloudHttp::sentence(
            QStringLiteral("The photo was not uploaded: the albums could not be listed, so Vantrel does not know "
                           "which album to put it in (%1). Connect again to list them")
                .arg(CloudHttp::sentence(m_google.listingFailure).chopped(1))));
    if (!makeAlbum && (index < 0 || index >= c->albums().size()))
        throw EAppError(QStringLiteral("Choose the album to upload the photo into."));
    QString path;
    savePictureToSend(QStringLiteral("SndtoGooglePls"), &path);
    const QString name = t->Label23->text();
    std::shared_ptr<TGoogleAlbum> album;
    if (makeAlbum) {
        const QString title =
            m->CURSLIDESHOW.trimmed().isEmpty() ? QStringLiteral("Vantrel") : m->CURSLIDESHOW.trimmed();
        album = c->createAlbum(title);
    } else {
        album = c->albums()[index];
    }
    // The new album is listed (and chosen) whether or not the photo made it into it.
    const auto listNewAlbum = [&] {
        if (!makeAlbum)
            return;
        GetGoogleAlbums();
        for (int i = 0; i < c->albums().size(); ++i)
            if (c->albums()[i]->id == album->id) {
                {
                    const QSignalBlocker quiet(t->ListVewAlbs);
                    t->ListVewAlbs->setCurrentItem(t->ListVewAlbs->topLevelItem(i));
                }
                GetGooglePhotos(*c->albums()[i]);
            }
    };
    std::shared_ptr<TGooglePhoto> photo;
    try {
        photo = c->UploadPhoto(*album, path, edit3()->text(), name, 0, 0);
    } catch (...) {
        listNewAlbum();
        throw;
    }
    listNewAlbum();
    if (photo)
        Dialogs::messageDlg(name + QStringLiteral(" successfully uploaded to Google Plus Photos."), MsgDlgType::Warning,
                            MsgDlgButtons::OK);
}

void TCloudPages::GDownloadBtnClick() { download(label24()->text()); }

// ---- flickr

void TCloudPages::flickrConnectBtnClick() {
    TFlickr *c = TMSFMXCloudFlickr1;
    if (t->flickrConnectBtn->text() == Connect) {
        if (m_flickr.busy)
            return;
        c->configure();
        c->requireKeys();
        step(m_flickr, [&] {
            const QString notListed = QStringLiteral("Vantrel is not connected to flickr");
            startListing(m_flickr, notListed);
            try {
                connectPage(c, QStringLiteral("flickr.ini"), t->flickrConnectBtn, t->flUploadBtn, t->flDownloadBtn,
                            [this] { GetSets(); });
            } catch (const EAppError &e) {
                // A Connect that fails before its listing leaves that failure as the reason.
                if (m_flickr.listingFailure == notListed)
                    m_flickr.listingFailure = e.message();
                throw;
            }
        });
    } else {
        if (m_flickr.busy)
            CloudHttp::cancel(m_flickr.service);
        delete m_thumbs;
        m_thumbs = nullptr;
        t->flickrConnectBtn->setText(Connect);
        c->ClearTokens();
    }
}

void TCloudPages::TMSFMXCloudFlickr1ReceivedAccessToken() {
    TMSFMXCloudFlickr1->SaveTokens();
    TMSFMXCloudFlickr1->GetAccountInfo();
    enableButtons(m_flickr);
    t->flickrConnectBtn->setText(QStringLiteral("Disconnect"));
    GetSets();
}

void TCloudPages::GetSets() {
    {
        const QSignalBlocker quiet(t->ListVewSets);
        t->ListVewSets->clear();
    }
    m_flickr.listingFailure = QStringLiteral("the sets are being listed");
    try {
        if (!TMSFMXCloudFlickr1->GetSets())
            return;
    } catch (const EAppError &e) {
        m_flickr.listingFailure = e.message();
        throw;
    }
    m_flickr.listingFailure.clear();
    const QSignalBlocker quiet(t->ListVewSets);
    for (const auto &set : TMSFMXCloudFlickr1->sets())
        AddSetToList(set);
}

void TCloudPages::AddSetToList(const std::shared_ptr<TFlickrSet> &set) {
    addRow(t->ListVewSets, {set->title, set->description}, set);
}

void TCloudPages::ListVewSetsClick() {
    if (m_flickr.busy)
        return;
    // The thumbnails of the rows going away are not wanted any more.
    delete m_thumbs;
    m_thumbs = nullptr;
    m_thumbQueue.clear();
    m_thumbsRunning = 0;
    {
        const QSignalBlocker quiet(t->ListVewPhots2);
        t->ListVewPhots2->clear();
    }
    const auto set = rowData<TFlickrSet>(selected(t->ListVewSets));
    if (!set)
        return;
    step(m_flickr, [&] {
        struct Fill {
            TCloudPages *self;
            TFlickrSet &set;
            ~Fill() {
                const QSignalBlocker quiet(self->t->ListVewPhots2);
                for (const auto &photo : set.photos)
                    if (photo->detailed)
                        self->AddPhotoToList(photo);
            }
        } fill{this, *set};
        TMSFMXCloudFlickr1->GetPhotos(*set);
        // A listing that did not bring the details costs three requests a photo.
        for (const auto &photo : set->photos)
            if (!photo->detailed) {
                TMSFMXCloudFlickr1->GetGeoLocation(*photo);
                TMSFMXCloudFlickr1->GetInfo(*photo);
                TMSFMXCloudFlickr1->GetTags(*photo);
                photo->detailed = true;
            }
    });
    // The thumbnails come a few at a time while the window goes on taking input.
    m_thumbs = new QObject(this);
    for (int i = 0; i < t->ListVewPhots2->topLevelItemCount(); ++i) {
        const auto photo = rowData<TFlickrPhoto>(t->ListVewPhots2->topLevelItem(i));
        if (photo && !photo->thumbnail.isEmpty())
            m_thumbQueue.append({photo, i});
    }
    fetchThumbnails();
}

void TCloudPages::fetchThumbnails() {
    while (m_thumbs && m_thumbsRunning < ThumbnailsAtOnce && !m_thumbQueue.isEmpty()) {
        const auto [photo, row] = m_thumbQueue.takeFirst();
        const QUrl url(photo->thumbnail);
        if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
            continue;
        auto *x = new CloudHttp::Exchange(m_flickr.service, CloudHttp::request(url), "GET", QByteArray(), m_thumbs);
        ++m_thumbsRunning;
        connect(x, &CloudHttp::Exchange::finished, this, [this, x, photo = photo, row = row] {
            x->deleteLater();
            --m_thumbsRunning;
            // A thumbnail that does not come costs its row's picture only.
            QImage image;
            if (x->error().isEmpty() && x->answer().ok() && x->answer().body.size() <= 1024 * 1024)
                image.loadFromData(x->answer().body);
            QTreeWidgetItem *item = t->ListVewPhots2->topLevelItem(row);
            if (!image.isNull() && item && rowData<TFlickrPhoto>(item) == photo)
                item->setIcon(0, QIcon(QPixmap::fromImage(image.scaled(
                                     t->ListVewPhots2->iconSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation))));
            fetchThumbnails();
        });
    }
}

void TCloudPages::AddPhotoToList(const std::shared_ptr<TFlickrPhoto> &photo) {
    QTreeWidgetItem *item = addRow(t->ListVewPhots2, {photo->title, photo->description}, photo);
    // Four texts: title and description are shown; position and tags ride along.
    item->setData(2, Qt::DisplayRole, positionText(photo->latitude, photo->longitude));
    item->setData(3, Qt::DisplayRole, tagsText(photo->tags));
}

void TCloudPages::ListVewPhots2Click() {
    const auto photo = rowData<TFlickrPhoto>(selected(t->ListVewPhots2));
    if (!photo || m_flickr.busy)
        return;
    TMSFMXCloudImage1->setUrl(QString());
    step(m_flickr, [&] {
        // The listing named the picture's sizes; only a photo added since asks for them.
        if (!photo->sizes.isEmpty() || (TMSFMXCloudFlickr1->GetSizes(*photo) && !photo->sizes.isEmpty()))
            TMSFMXCloudImage1->setUrl(photo->sizes.last(), QStringLiteral("flickr"));
        PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->bitmap());
        label24()->setText(photo->title);
        edit4()->setText(photo->description);
    });
}

void TCloudPages::flUploadBtnClick() {
    step(m_flickr, [this] { flickrUpload(); });
}

void TCloudPages::flickrUpload() {
    const auto set = rowData<TFlickrSet>(selected(t->ListVewSets));
    if (t->ListVewSets->topLevelItemCount() == 0 && !m_flickr.listingFailure.isEmpty())
        throw ECloudError(CloudHttp::sentence(
            QStringLiteral("The photo was not uploaded: the sets could not be listed (%1). Connect again to list them")
                .arg(CloudHttp::sentence(m_flickr.listingFailure).chopped(1))));
    if (!set)
        throw EAppError(QStringLiteral("Choose the set to upload the photo into."));
    QString path;
    savePictureToSend(QStringLiteral("Sndtoflickr"), &path);
    const QString name = t->Label23->text();
    const auto photo = TMSFMXCloudFlickr1->AddAndUploadPhoto(*set, path, name, edit3()->text());
    if (!photo)
        return;
    photo->title = name;
    photo->description = edit3()->text();
    Dialogs::messageDlg(name + QStringLiteral(" successfully uploaded to flickr."), MsgDlgType::Warning,
                        MsgDlgButtons::OK);
    const QSignalBlocker quiet(t->ListVewPhots2);
    AddPhotoToList(photo);
}

void TCloudPages::flDownloadBtnClick() { download(label24()->text()); }

// ---- Facebook (hidden page)

void TCloudPages::FBConnectBtnClick() {
    TFacebook *c = TMSFMXCloudFacebook1;
    if (t->FBConnectBtn->text() == Connect) {
        c->configure();
        c->requireKeys(QStringLiteral("Facebook"));
        c->setTokenFile(m->ROOTPATH + m->FILE_DELIM + QStringLiteral("facebook.ini"), QStringLiteral("tokens"));
        c->LoadTokens();
        if (c->TestTokens()) {
            LoadUserProfile();
        } else {
            c->RefreshAccess();
            if (!c->TestTokens())
                c->DoAuth();
        }
        t->FBConnectBtn->setText(QStringLiteral("DisConnect"));
    } else {
        t->FBConnectBtn->setText(Connect);
        c->ClearTokens();
    }
}

void TCloudPages::TMSFMXCloudFaceBook1ReceivedAccessToken() {
    TMSFMXCloudFacebook1->SaveTokens();
    for (QPushButton *b : {t->FBUploadBtn, t->FBDownloadBtn, t->FBFeedBtn})
        b->setEnabled(true);
    t->FBConnectBtn->setText(QStringLiteral("Disconnect"));
    LoadUserProfile();
}

void TCloudPages::LoadUserProfile() {
    for (QPushButton *b : {t->FBUploadBtn, t->FBDownloadBtn, t->FBFeedBtn})
        b->setEnabled(true);
    t->FBConnectBtn->setText(QStringLiteral("Disconnect"));
    TMSFMXCloudFacebook1->getProfile();
    LoadAlbums();
    if (t->CloudListView3->topLevelItemCount() > 0)
        t->CloudListView3->setCurrentItem(t->CloudListView3->topLevelItem(0));
    LoadFeed();
}

void TCloudPages::LoadAlbums() {
    const auto albums = TMSFMXCloudFacebook1->GetAlbums();
    const QSignalBlocker quiet(t->CloudListView3);
    t->CloudListView3->clear();
    const QLocale loc;
    for (const auto &album : albums)
        addRow(t->CloudListView3, {album->title, loc.toString(album->updated.date(), QLocale::ShortFormat)}, album);
}

void TCloudPages::CloudListView3Click() { LoadPictures(); }

void TCloudPages::LoadPictures() {
    const auto album = rowData<TFacebookAlbum>(selected(t->CloudListView3));
    if (!album)
        return;
    TMSFMXCloudImage1->setUrl(album->coverUrl, TMSFMXCloudFacebook1->service());
    const QSignalBlocker quiet(t->CloudListView4);
    t->CloudListView4->clear();
    const QLocale loc;
    for (const auto &picture : TMSFMXCloudFacebook1->getPictures(*album))
        addRow(t->CloudListView4,
               {picture->caption.isEmpty() ? QStringLiteral("No Description") : picture->caption,
                loc.toString(picture->created.date(), QLocale::ShortFormat)},
               picture);
}

void TCloudPages::CloudListView4Click() {
    const auto picture = rowData<TFacebookPicture>(selected(t->CloudListView4));
    if (!picture)
        return;
    TMSFMXCloudImage1->setUrl(picture->imageUrl, TMSFMXCloudFacebook1->service());
    PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->bitmap());
    edit4()->setText(picture->caption);
    label24()->setText(QStringLiteral("TFacebookPicture"));
}

void TCloudPages::FBFeedBtnClick() {
    if (!t->CloudListView3->isHidden()) {
        LoadFeed();
        t->CloudListView1->setVisible(true);
        t->CloudListView3->setVisible(false);
        t->FBFeedBtn->setText(QStringLiteral("Albums"));
    } else {
        t->CloudListView3->setVisible(true);
        t->CloudListView1->setVisible(false);
        t->FBFeedBtn->setText(QStringLiteral("Load Feed"));
    }
}

void TCloudPages::LoadFeed() {
    const auto feed = TMSFMXCloudFacebook1->getFeed(10, 0);
    t->CloudListView1->clear();
    for (const TFacebookFeedItem &e : feed)
        new QTreeWidgetItem(t->CloudListView1, {QString::number(e.likes), e.user, e.text.isEmpty() ? e.story : e.text,
                                                e.created.toString(QStringLiteral("dd/MM/yyyy hh:mm"))});
}

void TCloudPages::FBUploadBtnClick() {
    QString path;
    savePictureToSend(QStringLiteral("Sndtofacebook"), &path);
    const auto album = rowData<TFacebookAlbum>(selected(t->CloudListView3));
    if (!album)
        return;
    TMSFMXCloudFacebook1->postImage(*album, path, edit3()->text());
    Dialogs::messageDlg(t->Label23->text() + QStringLiteral(" successfully uploaded to facebook."), MsgDlgType::Warning,
                        MsgDlgButtons::OK);
}

void TCloudPages::FBDownloadBtnClick() { download(label24()->text() + QStringLiteral(".jpg")); }

void TCloudPages::Button1Click() { TMSFMXCloudFacebook1->getFriends(); }
