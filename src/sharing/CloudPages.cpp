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
#include "slideshows/PictureBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {
const QString Connect = QStringLiteral("Connect");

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

    // Uploads report how far they are on the status line.
    CloudHttp::setProgressSink([this](const QString &text) {
        if (m->Label7)
            m->Label7->setText(text);
    });

    for (QTreeWidget *list : {t->ListVewAlbs, t->ListVewSets, t->CloudListView3})
        list->setColumnWidth(0, 130);
    for (QTreeWidget *list : {t->ListVewPhots, t->ListVewPhots2, t->CloudListView4})
        list->setColumnWidth(0, 120);
}

TCloudPages::~TCloudPages() { CloudHttp::setProgressSink({}); }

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
                              QPushButton *download, Load load) {
    c->setTokenFile(m->ROOTPATH + m->FILE_DELIM + tokenFile, QStringLiteral("tokens"));
    c->LoadTokens();
    if (!c->TestTokens())
        c->RefreshAccess();
    if (!c->TestTokens()) {
        c->DoAuth();
    } else {
        upload->setEnabled(true);
        download->setEnabled(true);
        load();
    }
    connectBtn->setText(QStringLiteral("DisConnect"));
}

// ---- Google

void TCloudPages::GConnectBtnClick() {
    TGooglePhotos *c = TMSFMXCloudPicasa1;
    if (t->GConnectBtn->text() == Connect) {
        c->configure();
        c->requireKeys(QStringLiteral("Google"));
        connectPage(c, QStringLiteral("picasa.ini"), t->GConnectBtn, t->GUploadBtn, t->GDownloadBtn,
                    [this] { GetGoogleAlbums(); });
    } else {
        c->ClearTokens();
        t->GConnectBtn->setText(Connect);
    }
}

void TCloudPages::TMSFMXCloudPicasa1ReceivedAccessToken() {
    TMSFMXCloudPicasa1->SaveTokens();
    t->GUploadBtn->setEnabled(true);
    t->GDownloadBtn->setEnabled(true);
    t->GConnectBtn->setText(QStringLiteral("Disconnect"));
    GetGoogleAlbums();
}

void TCloudPages::GetGoogleAlbums() {
    TMSFMXCloudPicasa1->GetAlbums();
    const QSignalBlocker quiet(t->ListVewAlbs);
    t->ListVewAlbs->clear();
    for (const auto &album : TMSFMXCloudPicasa1->albums())
        addRow(t->ListVewAlbs, {album->Title, album->Summary}, album);
}

void TCloudPages::ListVewAlbsClick() {
    const int index = t->ListVewAlbs->indexOfTopLevelItem(selected(t->ListVewAlbs));
    if (index < 0 || index >= TMSFMXCloudPicasa1->albums().size())
        return;
    GetGooglePhotos(*TMSFMXCloudPicasa1->albums()[index]);
}

void TCloudPages::GetGooglePhotos(TGoogleAlbum &album) {
    album.Photos.clear();
    TMSFMXCloudPicasa1->GetPhotos(album);
    LoadGooglePhotos(album.Photos);
}

void TCloudPages::LoadGooglePhotos(const QList<std::shared_ptr<TGooglePhoto>> &photos) {
    const QSignalBlocker quiet(t->ListVewPhots);
    t->ListVewPhots->clear();
    for (const auto &photo : photos)
        addRow(t->ListVewPhots, {photo->FileName, photo->Summary}, photo);
}

void TCloudPages::ListVewPhotsClick() {
    const auto photo = rowData<TGooglePhoto>(selected(t->ListVewPhots));
    if (!photo)
        return;
    TMSFMXCloudImage1->setURL(photo->ImageUrl, TMSFMXCloudPicasa1->service());
    edit4()->setText(photo->Summary);
    label24()->setText(photo->FileName);
    PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->Bitmap);
    PictureBox::setStretch(t->Image4, true);
}

void TCloudPages::GUploadBtnClick() {
    TGooglePhotos *c = TMSFMXCloudPicasa1;
    // The service lists only the albums this program made. With none yet, the first upload makes
    // one, named after the current slide show, so that the photo has a place to be seen again.
    const bool makeAlbum = t->ListVewAlbs->topLevelItemCount() == 0;
    const int index = t->ListVewAlbs->indexOfTopLevelItem(selected(t->ListVewAlbs));
    if (!makeAlbum && (index < 0 || index >= c->albums().size()))
        return;
    QString path;
    savePictureToSend(QStringLiteral("SndtoGooglePls"), &path);
    const QString name = t->Label23->text();
    std::shared_ptr<TGoogleAlbum> album;
    if (makeAlbum) {
        const QString title =
            m->CURSLIDESHOW.trimmed().isEmpty() ? QStringLiteral("Vantrel") : m->CURSLIDESHOW.trimmed();
        album = c->CreateAlbum(title);
    } else {
        album = c->albums()[index];
    }
    // The new album is listed (and chosen) whether or not the photo made it into it.
    const auto listNewAlbum = [&] {
        if (!makeAlbum)
            return;
        GetGoogleAlbums();
        for (int i = 0; i < c->albums().size(); ++i)
            if (c->albums()[i]->Id == album->Id)
                t->ListVewAlbs->setCurrentItem(t->ListVewAlbs->topLevelItem(i));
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
        c->configure();
        c->requireKeys();
        connectPage(c, QStringLiteral("flickr.ini"), t->flickrConnectBtn, t->flUploadBtn, t->flDownloadBtn,
                    [this] { GetSets(); });
    } else {
        t->flickrConnectBtn->setText(Connect);
        c->ClearTokens();
    }
}

void TCloudPages::TMSFMXCloudFlickr1ReceivedAccessToken() {
    TMSFMXCloudFlickr1->SaveTokens();
    TMSFMXCloudFlickr1->GetAccountInfo();
    t->flUploadBtn->setEnabled(true);
    t->flDownloadBtn->setEnabled(true);
    t->flickrConnectBtn->setText(QStringLiteral("Disconnect"));
    GetSets();
}

void TCloudPages::GetSets() {
    {
        const QSignalBlocker quiet(t->ListVewSets);
        t->ListVewSets->clear();
    }
    if (!TMSFMXCloudFlickr1->GetSets())
        return;
    const QSignalBlocker quiet(t->ListVewSets);
    for (const auto &set : TMSFMXCloudFlickr1->sets())
        AddSetToList(set);
}

void TCloudPages::AddSetToList(const std::shared_ptr<TFlickrSet> &set) {
    addRow(t->ListVewSets, {set->Title, set->Description}, set);
}

void TCloudPages::ListVewSetsClick() {
    {
        const QSignalBlocker quiet(t->ListVewPhots2);
        t->ListVewPhots2->clear();
    }
    const auto set = rowData<TFlickrSet>(selected(t->ListVewSets));
    if (!set || !TMSFMXCloudFlickr1->GetPhotos(*set))
        return;
    const QSignalBlocker quiet(t->ListVewPhots2);
    for (const auto &photo : set->Photos) {
        TMSFMXCloudFlickr1->GetGeoLocation(*photo);
        TMSFMXCloudFlickr1->GetInfo(*photo);
        TMSFMXCloudFlickr1->GetTags(*photo);
        AddPhotoToList(photo);
    }
}

void TCloudPages::AddPhotoToList(const std::shared_ptr<TFlickrPhoto> &photo) {
    QTreeWidgetItem *item = addRow(t->ListVewPhots2, {photo->Title, photo->Description}, photo);
    // Four texts: title and description are shown; position and tags ride along.
    item->setData(2, Qt::DisplayRole, positionText(photo->Latitude, photo->Longitude));
    item->setData(3, Qt::DisplayRole, tagsText(photo->Tags));
}

void TCloudPages::ListVewPhots2Click() {
    TMSFMXCloudImage1->setURL(QString());
    const auto photo = rowData<TFlickrPhoto>(selected(t->ListVewPhots2));
    if (!photo)
        return;
    if (TMSFMXCloudFlickr1->GetSizes(*photo) && !photo->Sizes.isEmpty())
        TMSFMXCloudImage1->setURL(photo->Sizes.last(), QStringLiteral("flickr"));
    PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->Bitmap);
    label24()->setText(photo->Title);
    edit4()->setText(photo->Description);
}

void TCloudPages::flUploadBtnClick() {
    const auto set = rowData<TFlickrSet>(selected(t->ListVewSets));
    if (t->ListVewSets->topLevelItemCount() == 0 || !set)
        return;
    QString path;
    savePictureToSend(QStringLiteral("Sndtoflickr"), &path);
    const QString name = t->Label23->text();
    const auto photo = TMSFMXCloudFlickr1->AddAndUploadPhoto(*set, path, name, edit3()->text());
    if (!photo)
        return;
    photo->Title = name;
    photo->Description = edit3()->text();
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
    TMSFMXCloudFacebook1->GetProfile();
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
        addRow(t->CloudListView3, {album->Title, loc.toString(album->Updated.date(), QLocale::ShortFormat)}, album);
}

void TCloudPages::CloudListView3Click() { LoadPictures(); }

void TCloudPages::LoadPictures() {
    const auto album = rowData<TFacebookAlbum>(selected(t->CloudListView3));
    if (!album)
        return;
    TMSFMXCloudImage1->setURL(album->CoverUrl, TMSFMXCloudFacebook1->service());
    const QSignalBlocker quiet(t->CloudListView4);
    t->CloudListView4->clear();
    const QLocale loc;
    for (const auto &picture : TMSFMXCloudFacebook1->GetPictures(*album))
        addRow(t->CloudListView4,
               {picture->Caption.isEmpty() ? QStringLiteral("No Description") : picture->Caption,
                loc.toString(picture->Created.date(), QLocale::ShortFormat)},
               picture);
}

void TCloudPages::CloudListView4Click() {
    const auto picture = rowData<TFacebookPicture>(selected(t->CloudListView4));
    if (!picture)
        return;
    TMSFMXCloudImage1->setURL(picture->ImageUrl, TMSFMXCloudFacebook1->service());
    PictureBox::setBitmap(t->Image4, TMSFMXCloudImage1->Bitmap);
    edit4()->setText(picture->Caption);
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
    const auto feed = TMSFMXCloudFacebook1->GetFeed(10, 0);
    t->CloudListView1->clear();
    for (const TFacebookFeedItem &e : feed)
        new QTreeWidgetItem(t->CloudListView1, {QString::number(e.Likes), e.User, e.Text.isEmpty() ? e.Story : e.Text,
                                                e.Created.toString(QStringLiteral("dd/MM/yyyy hh:mm"))});
}

void TCloudPages::FBUploadBtnClick() {
    QString path;
    savePictureToSend(QStringLiteral("Sndtofacebook"), &path);
    const auto album = rowData<TFacebookAlbum>(selected(t->CloudListView3));
    if (!album)
        return;
    TMSFMXCloudFacebook1->PostImage(*album, path, edit3()->text());
    Dialogs::messageDlg(t->Label23->text() + QStringLiteral(" successfully uploaded to facebook."), MsgDlgType::Warning,
                        MsgDlgButtons::OK);
}

void TCloudPages::FBDownloadBtnClick() { download(label24()->text() + QStringLiteral(".jpg")); }

void TCloudPages::Button1Click() { TMSFMXCloudFacebook1->GetFriends(); }
