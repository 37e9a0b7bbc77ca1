// Running a show: Run, Start/Stop, the picture and music timers, and additions to the running
// show.
#include "platform/Errors.h"
#include "platform/images/Picture.h"
#include "platform/tiles/TileList.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QAudioOutput>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

namespace {

// What the user is told when the running show cannot hold everything: the status line.
void tellUser(const QString &text) {
    if (Vantrel1 && Vantrel1->Label7) {
        Vantrel1->Label7->setText(text);
        Vantrel1->Label7->repaint();
    }
}

}  // namespace

void TSlideShowsTab::SLSRunBtnClick() {
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    if (!m || !w)
        return;
    // A show without photos has nothing to put in the 3D window: it opens on nothing and the
    // running show stays as it was.
    if (TileList1->count() == 0) {
        const QString name = CMBSLDSHW->currentText().trimmed();
        tellUser(name.isEmpty() ? QStringLiteral("This slide show has no photos to run.")
                                : QStringLiteral("%1 has no photos to run.").arg(name));
        return;
    }
    m->FRMSLSRUN_FLG = true;
    w->StopSlideShow();
    m->InitSlideShow();

    // The running show holds RUNNING_SHOW_MAX entries of each kind; a longer show plays its
    // first ones and the status line says so.
    const int photos = std::min(TileList1->count(), RUNNING_SHOW_MAX);
    for (int k = 0; k < photos; ++k) {
        const TTile &tile = TileList1->tile(k);
        m->PICTURE_ARR[k] = tile.dataString();
        m->PICTRECNO_ARR[k] = tile.tag();
    }
    const int music = std::min(TileList2->count(), RUNNING_SHOW_MAX);
    for (int i = 0; i < music; ++i)
        m->MUSIC_ARR[i] = TileList2->tile(i).dataString();
    w->PICTURE_CTN = photos;
    w->MUSIC_CTN = music;
    w->CURPATH_CTN = 0;
    QStringList cut;
    if (TileList1->count() > RUNNING_SHOW_MAX)
        cut << QStringLiteral("%1 of its %2 photos").arg(RUNNING_SHOW_MAX).arg(TileList1->count());
    if (TileList2->count() > RUNNING_SHOW_MAX)
        cut << QStringLiteral("%1 of its %2 music files").arg(RUNNING_SHOW_MAX).arg(TileList2->count());
    if (!cut.isEmpty())
        tellUser(QStringLiteral("Show too long: playing the first %1.").arg(cut.join(QStringLiteral(" and "))));

    w->show();

    m->ViewTab->ListBox1DblClick();  // the rotation starts with the View tab's property
    m->ViewTab->VStartBtn->setText(QStringLiteral("Stop"));
}

void TViewTab::VStartBtnClick() {
    TOmbrix1 *w = Ombrix1;
    if (VStartBtn->text() == QLatin1String("Start")) {
        VStartBtn->setText(QStringLiteral("Stop"));
        if (w)
            w->FloatAnimation1->setEnabled(true);
    } else {
        VStartBtn->setText(QStringLiteral("Start"));
        if (w)
            w->FloatAnimation1->setEnabled(false);
    }
}

void TVantrel1::AddToRunngSLS(const QString &path) {
    TOmbrix1 *w = Ombrix1;
    if (!w)
        return;
    if (w->PICTURE_CTN < RUNNING_SHOW_MAX) {
        PICTURE_ARR[w->PICTURE_CTN] = path;
        // The photo has no row of its own: no saved settings apply to it.
        PICTRECNO_ARR[w->PICTURE_CTN] = -1;
        ++w->PICTURE_CTN;
    } else {
        tellUser(QStringLiteral("The running show is full (%1 photos): %2 is not added.")
                     .arg(RUNNING_SHOW_MAX)
                     .arg(QFileInfo(path).fileName()));
    }

    if (!OMBRIX_FLG)
        return;
    TShape3D *carrier = w->carrier();
    if (!carrier)
        return;
    const QImage received = PictureBox::bitmap(ShareTab->Image4);
    if (received.isNull())
        return;
    for (TLightMaterialSource *source : carrier->materialSources())
        source->setTexture(received);
    w->Layer3D3->Repaint();
}

// ---------------------------------------------------------------- timers

void TOmbrix1::Timer1Timer() {
    if (PICTURE_CTN <= 0 || m_paused)
        return;
    if (CURPATH_CTN >= PICTURE_CTN || CURPATH_CTN < 0)
        CURPATH_CTN = 0;
    const QString path = Vantrel1->PICTURE_ARR[CURPATH_CTN];
    if (!m_waitingPath.isEmpty()) {
        // The photo is still being decoded: the show waits for it, the window does not.
        if (m_waitingPath == path)
            return;
        m_waitingPath.clear();  // the running show changed meanwhile
    }
    CURRENT_PATH = path;
    if (!QFileInfo::exists(CURRENT_PATH)) {
        ++CURPATH_CTN;
        return;
    }
    if (!pictureReady(CURRENT_PATH)) {
        m_waitingPath = CURRENT_PATH;
        prefetchPicture(CURRENT_PATH);
        return;
    }
    showCurrentPhoto();
}

void TOmbrix1::pictureDecoded(const QString &path) {
    if (m_waitingPath != path)
        return;
    // A late signal of an earlier decode of this photo: the decode still running calls again.
    if (!pictureReady(path) && decodeRunning(path))
        return;
    m_waitingPath.clear();
    if (m_paused || PICTURE_CTN <= 0 || CURPATH_CTN < 0 || CURPATH_CTN >= PICTURE_CTN ||
        Vantrel1->PICTURE_ARR[CURPATH_CTN] != path)
        return;
    if (!pictureReady(path)) {
        // Its decode gave way to another; the next tick asks again.
        return;
    }
    CURRENT_PATH = path;
    Handlers::guarded([this] { showCurrentPhoto(); });
}

void TOmbrix1::showCurrentPhoto() {
    SKIP_FLG = true;
    QString failure;
    try {
        LoadPicture(CURRENT_PATH);
    } catch (const EAppError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    SKIP_FLG = false;
    ++CURPATH_CTN;
    // An unattended show goes on past a photo it cannot read: the status line says which.
    if (!failure.isEmpty())
        // The name leads so that it shows however narrow the status line; the tooltip holds the rest.
        tellUser(QStringLiteral("%1: photo skipped. %2").arg(QFileInfo(CURRENT_PATH).fileName(), failure));
    prefetchNext();
}

void TOmbrix1::prefetchNext() {
    // The next photo is decoded while this one shows.
    if (PICTURE_CTN > 1) {
        const int next = CURPATH_CTN >= PICTURE_CTN ? 0 : CURPATH_CTN;
        if (Vantrel1->PICTURE_ARR[next] != CURRENT_PATH)
            prefetchPicture(Vantrel1->PICTURE_ARR[next]);
    }
}

void TOmbrix1::Timer2Timer() { ChktoStrtMusic(); }

void TOmbrix1::ChktoStrtMusic() {
    Handlers::ignoringErrors([this] {
        if (MUSIC_CTN > 0 && MediaPlayer1->playbackState() != QMediaPlayer::PlayingState && MPLAY_CTN < MUSIC_CTN &&
            MPLAY_CTN < RUNNING_SHOW_MAX) {
            MediaPlayer1->setSource(QUrl::fromLocalFile(Vantrel1->MUSIC_ARR[MPLAY_CTN]));
            AudioOutput1->setVolume(1.0f);
            MediaPlayer1->play();
            ++MPLAY_CTN;
        }
    });
}

void TOmbrix1::StopSlideShow() {
    if (FloatAnimation1->Running())
        FloatAnimation1->Stop();
    FloatAnimation1->setEnabled(false);
    if (TransitionAni) {
        if (TransitionAni->Running())
            TransitionAni->Stop();
        TransitionAni->setEnabled(false);
    }
    Handlers::ignoringErrors([this] {
        if (MediaPlayer1->playbackState() == QMediaPlayer::PlayingState)
            MediaPlayer1->stop();
    });
}
