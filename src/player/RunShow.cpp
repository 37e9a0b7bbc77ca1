// The 3D window running a show: the picture and music timers, the photo shown next, and the
// stop.
#include "platform/Errors.h"
#include "platform/ui/Handlers.h"
#include "player/BlendWorker.h"
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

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
        Vantrel1->tellUser(QStringLiteral("%1: photo skipped. %2").arg(QFileInfo(CURRENT_PATH).fileName(), failure));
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

void TOmbrix1::forgetShownPhoto() {
    m_blender->cancel();
    m_askedProgress = -1;
    m_lastFrameKey = 0;
    m_waitingPath.clear();
    // The shapes take the window's fill until the first photo is decoded.
    QImage blank(2, 2, QImage::Format_RGB32);
    blank.fill(Fill());
    for (TLightMaterialSource *source :
         {LightMaterialSource1, LightMaterialSource2, LightMaterialSource3, LightMaterialSource4, LightMaterialSource5,
          LightMaterialSource6, LightMaterialSource7, LightMaterialSource8, LightMaterialSource9})
        source->setTexture(blank);
    if (TShape3D *shape = carrier())
        for (TLightMaterialSource *source : shape->materialSources())
            source->setTexture(blank);
    HLDPATH.clear();
    CURRENT_PATH.clear();
    setWindowTitle(QStringLiteral("Vantrel"));
}
