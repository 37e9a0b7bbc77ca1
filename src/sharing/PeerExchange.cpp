// The Share tab's upper half: finding and pairing with peers, the peer list, and sending and
// receiving single photos; the receipt also stores and confirms slide-show packages.
#include "platform/Settings.h"
#include "platform/images/Picture.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "sharing/Packages.h"
#include "sharing/ShareTab.h"
#include "shell/Routines.h"
#include "shell/TableSave.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {
// The tethering password every copy of the application shares unless "Vantrel.ini" sets another.
const QString DefaultTetheringPassword = QStringLiteral("7391");
const QString ManagerText = QStringLiteral("Ombrix");
const QString PeerPrefix = QStringLiteral("OmbrixApp1");

// A 16 by 16 arrow pointing left, from the received photo to the photo to send.
QPixmap moveArrow() {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(1, 8);
    arrow.lineTo(8, 2);
    arrow.lineTo(8, 5.5);
    arrow.lineTo(15, 5.5);
    arrow.lineTo(15, 10.5);
    arrow.lineTo(8, 10.5);
    arrow.lineTo(8, 14);
    arrow.closeSubpath();
    p.fillPath(arrow, QColor(0x30, 0x70, 0xc0));
    return pm;
}

TTetheringProfileInfo profileOf(const QComboBox *list, int index) {
    return list->itemData(index, Qt::UserRole).value<TTetheringProfileInfo>();
}
}  // namespace

void TShareTab::bindPeers(TTetheringManager *manager, TTetheringAppProfile *profile) {
    using Handlers::bind;
    Image6 = new QLabel(CldMovBtn);
    Image6->setObjectName(QStringLiteral("Image6"));
    Image6->setPixmap(moveArrow());
    Image6->setFixedSize(16, 16);
    // A click on the picture is a click on the button.
    Image6->setAttribute(Qt::WA_TransparentForMouseEvents);
    Image6->move(6, 6);

    bind(ShrFindBtn, &QPushButton::clicked, this, &TShareTab::ShrFindBtnClick);
    bind(CMBUSERS, &QComboBox::currentIndexChanged, this, &TShareTab::CMBUSERSChange);
    bind(ShrOpenBtn, &QPushButton::clicked, this, &TShareTab::ShrOpenBtnClick);
    bind(ShrSendBtn, &QPushButton::clicked, this, &TShareTab::ShrSendBtnClick);
    bind(CldMovBtn, &QToolButton::clicked, this, &TShareTab::CldMovBtnClick);
    bind(ShrAddBtn, &QPushButton::clicked, this, &TShareTab::ShrAddBtnClick);
    bind(manager, &TTetheringManager::EndManagersDiscovery, this, &TShareTab::TethMangr1EndManagersDiscovery);
    bind(manager, &TTetheringManager::EndProfilesDiscovery, this, &TShareTab::TethMangr1EndProfilesDiscovery);
    bind(manager, &TTetheringManager::RemoteManagerShutdown, this, &TShareTab::TethMangr1RemoteManagerShutdown);
    connect(manager, &TTetheringManager::RequestManagerPassword, this, &TShareTab::TethMangr1RequestManagerPassword,
            Qt::DirectConnection);
    bind(profile, &TTetheringAppProfile::ResourceReceived, this, &TShareTab::TetheringAppProfile1ResourceReceived);
    connect(profile, &TTetheringAppProfile::ResourceRefused, this, [this](const QString &, const QString &reason) {
        if (!Vantrel1)
            return;
        // The notice is for this user only: a photo sent later carries the status it replaced.
        const QString now = Vantrel1->Label7->text();
        if (m_refusalShown.isEmpty() || now != m_refusalShown)
            m_statusBeforeRefusal = now;
        m_refusalShown = QStringLiteral("Refused a stream from a peer: ") + reason;
        Vantrel1->Label7->setText(m_refusalShown);
    });
}

// ---- Find and the peer list

void TShareTab::ShrFindBtnClick() { FindList(); }

void TShareTab::FindList() {
    TVantrel1 *m = Vantrel1;
    CMBUSERS->clear();
    ShrSendBtn->setEnabled(false);
    ShrSend2Btn->setEnabled(false);
    const TTetheringManagerInfoList paired = m->TethMangr1->PairedManagers();
    for (qsizetype i = paired.size() - 1; i >= 0; --i)
        m->TethMangr1->UnPairManager(paired[i]);
    m->TethMangr1->DiscoverManagers();
}

void TShareTab::TethMangr1EndManagersDiscovery(const TTetheringManagerInfoList &managers) {
    TVantrel1 *m = Vantrel1;
    for (const TTetheringManagerInfo &info : managers)
        if (info.managerText == ManagerText)
            m->TethMangr1->PairManager(info);
    // Managers were found, though perhaps none of ours: sending is possible once peers list.
    if (!managers.isEmpty()) {
        ShrSendBtn->setEnabled(true);
        ShrSend2Btn->setEnabled(true);
    }
}

void TShareTab::TethMangr1EndProfilesDiscovery() { RefreshList(); }

void TShareTab::TethMangr1RemoteManagerShutdown() { RefreshList(); }

void TShareTab::TethMangr1RequestManagerPassword(const QString &, QString &password) {
    password = appSetting(QStringLiteral("Peers/Password"), DefaultTetheringPassword).toString();
}

void TShareTab::RefreshList() {
    TVantrel1 *m = Vantrel1;
    {
        // The list is rebuilt whole; only the selection below counts as a change.
        const QSignalBlocker block(CMBUSERS);
        CMBUSERS->clear();
        for (const TTetheringProfileInfo &p : m->TethMangr1->RemoteProfiles())
            if (p.profileText.startsWith(PeerPrefix))
                CMBUSERS->addItem(p.profileText, QVariant::fromValue(p));
        CMBUSERS->setCurrentIndex(-1);
    }
    ShrSendBtn->setEnabled(false);
    ShrSend2Btn->setEnabled(false);
    if (CMBUSERS->count() == 0)
        return;
    CMBUSERS->setCurrentIndex(0);
    for (int i = 0; i < CMBUSERS->count(); ++i)
        m->WKCONNECTED = m->TetheringAppProfile1->Connect(profileOf(CMBUSERS, i));
    ShrSendBtn->setEnabled(true);
    ShrSend2Btn->setEnabled(true);
}

void TShareTab::CMBUSERSChange() {
    if (CMBUSERS->count() > 0 && CMBUSERS->currentIndex() >= 0)
        Vantrel1->WKCONNECTED = Vantrel1->TetheringAppProfile1->Connect(profileOf(CMBUSERS, CMBUSERS->currentIndex()));
}

// ---- Photo to send and received photo

void TShareTab::ShrOpenBtnClick() {
    TVantrel1 *m = Vantrel1;
    m->SKIP_FLG = false;
    TOpenDialog &d = m->OpenDialog1;
    d.title = QStringLiteral("Select Photo to Send");
    d.filter = m->WKFILTER + QStringLiteral(";|") + m->WKFILTER2;
    d.filterIndex = 3;
    d.defaultExt = QStringLiteral("jpg");
    d.multiSelect = false;
    if (!d.execute())
        return;
    const QString path = d.fileName;
    // Decoded in the background at the largest size it is drawn at; the box and the names follow.
    QtConcurrent::run([path] {
        QString error;
        QImage picture = Picture::loadScaled(path, QSize(TOmbrix1::PictureSide, TOmbrix1::PictureSide), &error);
        return qMakePair(picture, error);
    }).then(this, [this, path](const QPair<QImage, QString> &decoded) {
        Handlers::guarded([&] {
            if (decoded.first.isNull())
                throw EAppError(decoded.second);
            TVantrel1 *main = Vantrel1;
            PictureBox::setBitmap(Image3, decoded.first);
            if (path.contains(main->FILE_DELIM2)) {
                const QString name = path.mid(InStrRev(path, main->FILE_DELIM2)).trimmed();
                Label23->setText(name);
                Edit3->setText(name + QStringLiteral(" sent by Vantrel."));
            }
        });
    });
}

void TShareTab::ShrSendBtnClick() {
    TVantrel1 *m = Vantrel1;
    const QImage picture = PictureBox::bitmap(Image3);
    if (picture.isNull()) {
        Dialogs::showMessage(QStringLiteral("Please, Select a Photo before Sending"));
        return;
    }
    const int index = CMBUSERS->currentIndex();
    if (index < 0)
        return;
    const TTetheringProfileInfo to = profileOf(CMBUSERS, index);
    const QString peerText = CMBUSERS->itemText(index);
    if (!m->WKCONNECTED)
        m->WKCONNECTED = m->TetheringAppProfile1->Connect(to);
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    if (!picture.save(&stream, "PNG"))
        throw EAppError(QStringLiteral("Cannot encode the photo to send"));
    stream.seek(0);
    m->TetheringAppProfile1->SendStream(
        to, QStringLiteral("Picture") + peerText + QLatin1Char('|') + statusForDescription(), &stream);
}

QString TShareTab::statusForDescription() const {
    const QString status = Vantrel1->Label7->text();
    return !m_refusalShown.isEmpty() && status == m_refusalShown ? m_statusBeforeRefusal : status;
}

void TShareTab::CldMovBtnClick() {
    PictureBox::setBitmap(Image3, PictureBox::bitmap(Image4));
    Edit3->setText(Edit4->text());
}

void TShareTab::ShrAddBtnClick() {
    TVantrel1 *m = Vantrel1;
    if (CMBSHRSLS->count() == 0 || CMBSHRSLS->currentIndex() < 0)
        return;
    QString name = Label24->text();
    if (name.contains(m->FILE_DELIM2))
        name = name.mid(InStrRev(name, m->FILE_DELIM2)).trimmed();
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".jpg");
    Label24->setText(name);
    const QImage picture = PictureBox::bitmap(Image4);
    if (picture.isNull())
        throw EAppError(QStringLiteral("There is no received photo to add"));
    const QString path = m->DWNLDPICTPATH + name;
    // A path cut to the photo table's field would point at no file: refused before anything is written.
    const int most = photoTableFields().at(PhotoField::FilePath).size;
    if (path.size() > most)
        throw EAppError(QStringLiteral("%1 cannot be added to %2: its path would be %3 characters, where the slide "
                                       "show's FilePath field holds %4.")
                            .arg(name, CMBSHRSLS->currentText())
                            .arg(path.size())
                            .arg(most));
    QString error;
    if (!Picture::save(picture, path, &error))
        throw EInOutError(error);

    const QString held = m->CURSLIDESHOW;
    auto restore = qScopeGuard([m, held] { m->CURSLIDESHOW = held; });
    m->CURSLIDESHOW = CMBSHRSLS->currentText();
    if (CMBSHRSLS->currentIndex() == m->SlideShowsTab->CMBSLDSHW->currentIndex())
        m->SlideShowsTab->AddTileItem1(path, -1);
    m->SlideShowsTab->SaveSlideShowFiles(path, QStringLiteral("A"));
    saveTableOffThread(m->ClientDataSet1);
}

// ---- Receipt of whatever a peer sent

void TShareTab::TetheringAppProfile1ResourceReceived(const TRemoteResource &resource) {
    TVantrel1 *m = Vantrel1;
    const QString hint = resource.hint;
    if (hint.left(5) == QLatin1String("Media"))
        return;

    if (hint.left(4) == QLatin1String("File")) {
        const QString rest = hint.mid(4);
        for (const char *name : {"Transfer.zip", "Transfer2.zip"}) {
            const QString path = m->ROOTPATH + m->FILE_DELIM + QLatin1String(name);
            if (QFile::exists(path))
                QFile::remove(path);
        }
        if (m->ClientDataSet8.active())
            m->ClientDataSet8.close();
        for (const char *name : {"Transfer.cds", "Transfer2.cds", "Transfer3.cds"}) {
            const QString path =
                m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Pictures") + m->FILE_DELIM + QLatin1String(name);
            if (QFile::exists(path))
                QFile::remove(path);
        }
        // Each package keeps a name of its own until its question is answered.
        QString own;
        do {
            own = m->DWNLDPICTPATH + QStringLiteral("Transfer-%1.zip")
                                         .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        } while (QFileInfo::exists(own));
        // A package that could not be stored is never offered: another one would be imported.
        // Its note goes first, so that a stop from here on leaves a package that can be asked about.
        if (!writeWaitingPackageNote(own, rest) || !resource.keepAs(own)) {
            QFile::remove(own);
            forgetWaitingPackage(own);
            throw EInOutError(QStringLiteral("Cannot store the received package as %1").arg(own));
        }
        m_packages.append({own, rest, holdWaitingPackage(own)});
        // Asked once this receipt has returned, so that the peers' layer can take the next
        // stream while the question is open.
        QMetaObject::invokeMethod(
            this, [this] { Handlers::guarded([this] { askPendingPackages(); }); }, Qt::QueuedConnection);
        return;
    }

    // Anything else is a photo: read by the one checked loader, off the main thread, one at a
    // time so that photos show in the order they came.
    if (!m_photoDecoder) {
        m_photoDecoder = new QThreadPool(this);
        m_photoDecoder->setMaxThreadCount(1);
    }
    const TRemoteResource kept = resource;  // the received file lives as long as the decode
    // With the option on, the photo joins the running show: it is written there on the same
    // thread, so that no received photo is decoded, scaled or written on the main thread.
    const QString showFolder = m->AUTORUN_FLG ? m->DWNLDPICTPATH : QString();
    // Named by its arrival: the file it waits in is the peers' layer's own.
    const QString shownAs =
        QStringLiteral("photo received at %1").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    struct Received {
        QImage picture;
        QString error;
        QString savedPath;
        QString saveError;
    };
    ++m_photosDecoding;
    QtConcurrent::run(m_photoDecoder, [kept, showFolder, shownAs] {
        Received r;
        // Held at the largest size it is drawn at: the 3D window's.
        r.picture = Picture::loadScaled(kept.fileName(), QSize(TOmbrix1::PictureSide, TOmbrix1::PictureSide), &r.error);
        r.error.replace(QDir::toNativeSeparators(kept.fileName()), shownAs);
        if (r.picture.isNull() || showFolder.isEmpty())
            return r;
        QString path;
        for (int tries = 0; tries < 100 && (path.isEmpty() || QFileInfo::exists(path)); ++tries)
            path = showFolder + QStringLiteral("Picture") + QString::number(QRandomGenerator::global()->bounded(1000)) +
                   QStringLiteral(".jpg");
        if (QFileInfo::exists(path))
            r.saveError = QStringLiteral("Cannot save the received photo: the download folder has no free name left");
        else if (Picture::save(r.picture, path, &r.saveError))
            r.savedPath = path;
        return r;
    }).then(this, [this, showFolder](const Received &r) {
        --m_photosDecoding;
        if (r.picture.isNull())
            return noteUnreadablePhoto(r.error);
        if (!m_unreadablePhotos.isEmpty() && m_photosDecoding == 0)
            m_unreadableTimer->start();
        Handlers::guarded([&] { showReceivedPhoto(r.picture, r.error); });
        if (!showFolder.isEmpty())
            Handlers::guarded([&] { addReceivedToRunningShow(r.savedPath, r.saveError); });
    });
}

// Photos that cannot be read are told together: those that arrive close together share one
// notice, and those that arrive while it is open wait for the next.
void TShareTab::noteUnreadablePhoto(const QString &why) {
    if (!m_unreadableTimer) {
        m_unreadableTimer = new QTimer(this);
        m_unreadableTimer->setSingleShot(true);
        m_unreadableTimer->setInterval(500);
        connect(m_unreadableTimer, &QTimer::timeout, this,
                [this] { Handlers::guarded([this] { tellUnreadablePhotos(); }); });
    }
    if (m_unreadablePhotos.isEmpty())
        m_unreadableSince.start();
    m_unreadablePhotos << why;
    // A steady drip of bad photos still gets its notice within a few seconds.
    if (m_unreadableSince.elapsed() < 3000)
        m_unreadableTimer->start();
    else if (!m_unreadableTimer->isActive())
        m_unreadableTimer->start(0);
}

void TShareTab::tellUnreadablePhotos() {
    // Photos still being read join this notice; the last one to finish starts the timer again.
    if (m_tellingUnreadable || m_unreadablePhotos.isEmpty() ||
        (m_photosDecoding > 0 && m_unreadableSince.elapsed() < 3000))
        return;
    const QStringList told = std::exchange(m_unreadablePhotos, {});
    QString text;
    if (told.size() == 1) {
        text = QStringLiteral("The photo received from a peer cannot be %1: %2")
                   .arg(told.first().startsWith(QLatin1String("Cannot save")) ? QStringLiteral("kept")
                                                                              : QStringLiteral("read"),
                        told.first());
    } else {
        constexpr int MostLines = 20;
        const bool allRead = std::none_of(told.cbegin(), told.cend(),
                                          [](const QString &t) { return t.startsWith(QLatin1String("Cannot save")); });
        text = QStringLiteral("%1 photos received from peers cannot be %2:")
                   .arg(told.size())
                   .arg(allRead ? QStringLiteral("read") : QStringLiteral("read or kept"));
        for (qsizetype i = 0; i < told.size() && i < MostLines; ++i)
            text += QLatin1Char('\n') + told[i];
        if (told.size() > MostLines)
            text += QStringLiteral("\n... and %1 more.").arg(told.size() - MostLines);
    }
    m_tellingUnreadable = true;
    const auto done = qScopeGuard([this] {
        m_tellingUnreadable = false;
        if (!m_unreadablePhotos.isEmpty())
            m_unreadableTimer->start();
    });
    Dialogs::showError(text);
}

void TShareTab::showReceivedPhoto(const QImage &picture, const QString &error) {
    if (picture.isNull())
        return noteUnreadablePhoto(error);
    PictureBox::setBitmap(Image4, picture);
}

void TShareTab::addReceivedToRunningShow(const QString &path, const QString &saveError) {
    if (path.isEmpty())
        return noteUnreadablePhoto(saveError);
    Vantrel1->AddToRunngSLS(path);
}

namespace {
// A peer's text shown in a question: one or two lines at most, control characters as blanks.
QString shortened(const QString &text, int most) {
    const QString flat = neutralisedText(text);
    return flat.size() <= most ? flat : flat.left(most - 1) + QChar(0x2026);
}
}  // namespace

// Asks about the received packages one at a time, in the order they came; each answer goes
// with its own package. A package that arrives meanwhile waits for its turn.
void TShareTab::askPendingPackages() {
    if (m_askingPackages)
        return;
    m_askingPackages = true;
    const auto done = qScopeGuard([this] { m_askingPackages = false; });
    TVantrel1 *m = Vantrel1;
    while (!m_packages.isEmpty()) {
        const PendingPackage p = m_packages.takeFirst();
        const QString prefix = QStringLiteral("Do You want to Add this Photo Album or Slide Show ");
        const QString suffix = QStringLiteral(" just Sent ?");
        const QString shown = shortened(p.rest, 100);
        const ModalResult answer = shown == p.rest
                                       ? Dialogs::messageDlg(prefix + p.rest + suffix)
                                       : Dialogs::messageDlgDetailed(prefix + shown + suffix, prefix + p.rest + suffix);
        Handlers::guarded([&] {
            // The answered package becomes the download folder's "Transfer.zip".
            const QString zipPath = m->DWNLDPICTPATH + QStringLiteral("Transfer.zip");
            forgetWaitingPackage(p.path);
            if (QFileInfo::exists(zipPath) && !QFile::remove(zipPath)) {
                QFile::remove(p.path);
                throw EInOutError(QStringLiteral("Cannot replace %1").arg(zipPath));
            }
            if (!QFile::rename(p.path, zipPath)) {
                QFile::remove(p.path);
                throw EInOutError(QStringLiteral("Cannot store the received package as %1").arg(zipPath));
            }
            if (answer != ModalResult::No)
                UnpackAndImportPackage(zipPath);
        });
    }
}
