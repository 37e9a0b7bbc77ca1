// The View tab's toolbar: New empties the running show, Open plays picked pictures and music at
// once without storing them, and Save turns them into a named show (or, after a photo tile
// click, rewrites that photo's row with the tab's settings).
#include "platform/tiles/TileList.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/TableSave.h"
#include "shell/Vantrel1.h"
#include "slideshows/NameLists.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QFileInfo>
#include <QListWidget>
#include <QMediaPlayer>
#include <QUrl>

namespace {

bool isMusicFile(const QString &path) {
    static const QStringList music = {QStringLiteral("wav"), QStringLiteral("rmi"), QStringLiteral("mp3"),
                                      QStringLiteral("mid"), QStringLiteral("wma"), QStringLiteral("mp4")};
    const int dot = InStrRev(path, QLatin1Char('.'));
    return music.contains((dot > 0 ? path.mid(dot) : path).toLower());
}

QString countOf(int n, const char *one, const char *many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// Suspends a tile list's repainting for one refill, however it ends.
class TileUpdate {
public:
    explicit TileUpdate(TTileList *list) : m_list(list) { m_list->beginUpdate(); }
    ~TileUpdate() { m_list->endUpdate(); }
    TileUpdate(const TileUpdate &) = delete;
    TileUpdate &operator=(const TileUpdate &) = delete;

private:
    TTileList *m_list;
};

}  // namespace

void TViewTab::TVNewBtnClick() { Vantrel1->InitSlideShow(); }

void TViewTab::TVOpnBtnClick() {
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    m->SKIP_FLG = false;
    m->FRMSLSRUN_FLG = false;

    // Open adds to what the running show holds already.
    int nextPicture = w->PICTURE_CTN;
    int nextMusic = w->MUSIC_CTN;
    int picturesLeftOut = 0;
    int musicLeftOut = 0;
    auto addMusic = [&](const QString &path) {
        if (nextMusic >= RUNNING_SHOW_MAX) {
            ++musicLeftOut;
            return;
        }
        m->MUSIC_ARR[nextMusic++] = path;
    };

    TOpenDialog &dialog = m->OpenDialog1;
    dialog.multiSelect = true;
    dialog.title = QStringLiteral("Use Shift and Control Keys for Multiple Selections");
    dialog.filter = m->WKFILTER + QStringLiteral(";|") + m->WKFILTER2;
    dialog.defaultExt = QStringLiteral("jpg");
    dialog.initialDir = m->FILE_DELIM;
    QString single;
    if (dialog.execute()) {
        if (dialog.files.size() > 1) {
            for (const QString &path : std::as_const(dialog.files)) {
                if (isMusicFile(path)) {
                    addMusic(path);
                } else if (nextPicture >= RUNNING_SHOW_MAX) {
                    ++picturesLeftOut;
                } else {
                    m->PICTURE_ARR[nextPicture++] = path;
                }
            }
        } else if (isMusicFile(dialog.fileName)) {
            addMusic(dialog.fileName);
        } else {
            // One picture is shown at once; it does not join the running show. The window
            // follows once it is decoded; an unreadable one is reported and nothing else happens.
            single = dialog.fileName;
        }
        if (nextMusic > 0) {
            w->MUSIC_CTN = nextMusic;
            m->MUSIC_CTN = nextMusic;
            w->MPLAY_CTN = 0;
        }
        if (nextPicture > 0) {
            w->PICTURE_CTN = nextPicture;
            m->PICTURE_CTN = nextPicture;
            w->CURPATH_CTN = 0;
        }
        if (picturesLeftOut > 0 || musicLeftOut > 0) {
            QStringList left;
            if (picturesLeftOut > 0)
                left << countOf(picturesLeftOut, "picture", "pictures");
            if (musicLeftOut > 0)
                left << countOf(musicLeftOut, "music file", "music files");
            Dialogs::messageDlg(QStringLiteral("A show holds at most %1 pictures and %1 music files. "
                                               "Left out: %2.")
                                    .arg(RUNNING_SHOW_MAX)
                                    .arg(left.join(QStringLiteral(" and "))),
                                MsgDlgType::Warning, MsgDlgButtons::OK);
        }
    }

    const QString shownName = dialog.fileName;
    auto start = [this, m, w, shownName] {
        if (w->MUSIC_CTN > 0 && w->MPLAY_CTN < w->MUSIC_CTN && w->MPLAY_CTN < RUNNING_SHOW_MAX &&
            QFileInfo::exists(m->MUSIC_ARR[w->MPLAY_CTN]) &&
            w->MediaPlayer1->playbackState() != QMediaPlayer::PlayingState) {
            w->MediaPlayer1->setSource(QUrl::fromLocalFile(m->MUSIC_ARR[w->MPLAY_CTN]));
            w->MediaPlayer1->play();
            ++w->MPLAY_CTN;
        }
        Label3->setText(shownName);
        w->setWindowTitle(QStringLiteral("Vantrel - ") + shownName);
        w->show();
        w->Cube1DblClick();
        ListBox1DblClick();  // the rotation starts again with the chosen property
        VStartBtn->setText(QStringLiteral("Stop"));
        Label8->setText(QStringLiteral("Click Save to Keep."));
        m->CURSLIDESHOW = QStringLiteral("New Slide Show 1");
        Edit22->setFocus();
    };
    if (single.isEmpty())
        start();
    else
        w->OpenPicture(single, start);
}

void TViewTab::TVSaveBtnClick() {
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    TSlideShowsTab *shows = m->SlideShowsTab;
    m->SKIP_FLG = false;

    if (m->FRMEDIT_FLG) {
        // Edit mode: the photo clicked on the Slide Shows tab takes the tab's settings.
        TTileList *tiles = shows->TileList1;
        const int selected = tiles->selectedTileIndex();
        DataSet &photos = m->ClientDataSet1;
        const bool found = selected >= 0 && selected < tiles->count() &&
                           photos.locate(QStringLiteral("ID"), tiles->tile(selected).tag());
        if (found) {
            const QString photo = Label3->property("TagString").toString();
            shows->SaveSlideShowFiles(photo, QStringLiteral("E"));
            saveTableOffThread(photos);
            m->tellUser(QStringLiteral("Settings of %1 saved in %2.")
                            .arg(QFileInfo(photo).fileName(), shows->CMBSLDSHW->currentText().trimmed()));
        }
        // A tile without a row (tag -1) also ends edit mode.
        m->FRMEDIT_FLG = false;
        m->TabControl1->setCurrentWidget(m->TabItem2);
        return;
    }

    // A name typed with a folder-like prefix keeps only its last part; blanks around it are
    // never part of a show's name.
    QString name = Edit22->text();
    const int slash = InStrRev(name, QLatin1Char('/'));
    if (slash > 0)
        name = name.mid(slash);
    name = name.trimmed();
    if (name.isEmpty()) {
        Dialogs::messageDlg(QStringLiteral("Enter Slide Show Name to Save."), MsgDlgType::Warning, MsgDlgButtons::OK);
        Edit22->setFocus();
        return;
    }
    m->CURSLIDESHOW = name;
    if (shows->ChkDupSLS(m->CURSLIDESHOW)) {
        Dialogs::messageDlg(QStringLiteral("Slide Show Name already used. Please ReSave with another Name."),
                            MsgDlgType::Warning, MsgDlgButtons::OK);
        return;
    }

    const int pictures = std::min(w->PICTURE_CTN, RUNNING_SHOW_MAX);
    if (m->PICTURE_CTN > 0 && !m->PICTURE_ARR[0].isEmpty()) {
        {
            TileUpdate update(shows->TileList1);
            shows->TileList1->clear();
            for (int i = 0; i < pictures; ++i) {
                shows->AddTileItem1(m->PICTURE_ARR[i], -1);
                shows->SaveSlideShowFiles(m->PICTURE_ARR[i], QStringLiteral("A"));
            }
        }
        saveTableOffThread(m->ClientDataSet1);
        NameLists lists({shows->CMBSLDSHW, m->shareShowList(), m->shareSendList(), m->OptionsTab->CMBSTRTSLS});
        lists.append(m->CURSLIDESHOW);
    }

    const int music = std::min(w->MUSIC_CTN, RUNNING_SHOW_MAX);
    if (m->MUSIC_CTN > 0 && !m->MUSIC_ARR[0].isEmpty()) {
        {
            TileUpdate update(shows->TileList2);
            shows->TileList2->clear();
            for (int i = 0; i < music; ++i) {
                shows->AddTileItem2(m->MUSIC_ARR[i], -1);
                shows->SaveSlideShowAudFiles(m->MUSIC_ARR[i], QStringLiteral("A"));
            }
        }
        saveTableOffThread(m->ClientDataSet2);
    }

    m->Label7->setText(m->CURSLIDESHOW + QStringLiteral(" Saved. Use Slide Shows Tab to Run"));
    m->Label7->repaint();
}
