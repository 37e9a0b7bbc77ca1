#include "slideshows/SlideShowsTab.h"

#include "platform/images/Picture.h"
#include "platform/images/ThumbnailCache.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/TableSave.h"
#include "shell/Vantrel1.h"
#include "slideshows/NameLists.h"
#include "slideshows/PictureBox.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QtConcurrent>
#include <mutex>

namespace {
const QString TileList1Name = QStringLiteral("TILELIST1");
const QString TileList2Name = QStringLiteral("TILELIST2");
const QString ShowBoxName = QStringLiteral("CMBSLDSHW");

bool isMusicExtension(const QString &ext) {
    static const QStringList music = {QStringLiteral("wav"), QStringLiteral("rmi"), QStringLiteral("mp3"),
                                      QStringLiteral("mid"), QStringLiteral("wma"), QStringLiteral("mp4")};
    return music.contains(ext);
}

// Layout options chosen by the bold-names option: the name drawn as caption (bold) or as notes.
TTileList::TileLayout tileLayout(bool bold, bool withPicture) {
    TTileList::TileLayout layout =
        TTileList::Content | TTileList::Detail | TTileList::DetailNotes | TTileList::DetailContent;
    layout |= bold ? TTileList::Caption : TTileList::Notes;
    if (withPicture)
        layout |= TTileList::Bitmap;
    return layout;
}

// Resumes a list's updating however the refill ends.
class UpdateScope {
public:
    explicit UpdateScope(TTileList *list) : m_list(list) { m_list->beginUpdate(); }
    ~UpdateScope() { end(); }
    void end() {
        if (m_list) {
            m_list->endUpdate();
            m_list = nullptr;
        }
    }

private:
    TTileList *m_list;
};

void selectFirstEqual(QListWidget *list, const QString &text) {
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->text() == text) {
            list->setCurrentRow(i);
            return;
        }
    }
}
}  // namespace

TSlideShowsTab::TSlideShowsTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    QFont labelFont = Label2->font();
    labelFont.setPixelSize(13);
    Label2->setFont(labelFont);
    // In a narrow window the label gives way (onto two lines) before the show box cuts a name.
    Label2->setWordWrap(true);
    ToolBar2->installEventFilter(this);

    static std::once_flag loaderSet;
    std::call_once(loaderSet, [] { TTileList::setThumbnailLoader(&TSlideShowsTab::tileThumbnail); });

    // The photo list keeps its height; the music list takes what the tab has beyond it.
    Splitter3->setStretchFactor(0, 0);
    Splitter3->setStretchFactor(1, 1);
    Splitter3->setSizes({343, 200});
    // In a taller window the photo list grows with the music list, so its tiles stay large
    // enough to show their photos; once the user drags the handle, the heights are theirs.
    Splitter3->installEventFilter(this);
    connect(Splitter3, &QSplitter::splitterMoved, this, [this] { m_splitterMoved = true; });

    // Names differing only in case are different shows: no completion that rewrites what is typed.
    CMBSLDSHW->setCompleter(nullptr);
    CMBSLDSHW->lineEdit()->setPlaceholderText(tr("Show name"));
    CMBSLDSHW->installEventFilter(this);
    CMBSLDSHW->lineEdit()->installEventFilter(this);
    TileList1->installEventFilter(this);

    using Handlers::bind;
    bind(CMBSLDSHW, &QComboBox::editTextChanged, this, &TSlideShowsTab::CMBSLDSHWChange);
    bind(SLSRunBtn, &QPushButton::clicked, this, &TSlideShowsTab::SLSRunBtnClick);
    bind(SSOpenBtn, &QPushButton::clicked, this, &TSlideShowsTab::SSOpenBtnClick);
    bind(SLSDeleteBtn, &QPushButton::clicked, this, &TSlideShowsTab::SLSDeleteBtnClick);
    bind(TileList1, &TTileList::tileClick, this, &TSlideShowsTab::TileList1TileClick);
    bind(TileList1, &TTileList::customizeTile, this, &TSlideShowsTab::TileList1CustomizeTile);
    bind(TileList1, &TTileList::nextPageClick, this, &TSlideShowsTab::TileList1NextPageClick);
    bind(TileList2, &TTileList::tileClick, this, &TSlideShowsTab::TileList2TileClick);
    bind(TileList2, &TTileList::customizeTile, this, &TSlideShowsTab::TileList2CustomizeTile);
}

TSlideShowsTab::~TSlideShowsTab() { m_pictureCancel.cancel(); }

bool TSlideShowsTab::eventFilter(QObject *watched, QEvent *event) {
    if (watched == ToolBar2) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fitShowBox();
        return false;
    }
    if (watched == Splitter3) {
        if (event->type() == QEvent::Resize && !m_splitterMoved) {
            // After the splitter has laid itself out for the new size.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const int total = Splitter3->height() - Splitter3->handleWidth();
                    const int photos = qMax(343, total * 343 / (343 + 200));
                    if (!m_splitterMoved && total > photos && Splitter3->sizes().value(0) != photos)
                        Splitter3->setSizes({photos, total - photos});
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (watched == TileList1) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            placeDeleteButton();
        return false;
    }
    if (event->type() == QEvent::FocusOut && watched == CMBSLDSHW->lineEdit()) {
        CMBSLDSHW->lineEdit()->setCursorPosition(0);  // a long name shows its beginning when not edited
    } else if (event->type() == QEvent::MouseButtonPress) {
        Handlers::guarded([this] { CMBSLDSHWClick(); });
    } else if (event->type() == QEvent::KeyPress && watched == CMBSLDSHW) {
        // A key typed into the box's editor reaches the box too; it is handled once, here.
        const int key = static_cast<QKeyEvent *>(event)->key();
        Handlers::guarded([this, key] { CMBSLDSHWKeyDown(key); });
    }
    return false;  // the key or click goes on as usual
}

// The show box keeps room for a name of a usual length ("New Slide Show 1") as long as the label
// can give it: the label then wraps, down to its longest word.
void TSlideShowsTab::fitShowBox() {
    // What the buttons leave, the label and the box share.
    auto *bar = static_cast<QBoxLayout *>(ToolBar2->layout());
    int room = ToolBar2->contentsRect().width() - bar->contentsMargins().left() - bar->contentsMargins().right() -
               5 * bar->spacing();
    for (QWidget *b : {SLSRunBtn, SSOpenBtn, SSHelpBtn, SSQuitBtn})
        room -= b->isVisible() ? b->width() : b->sizeHint().width();
    const QFontMetrics label(Label2->font());
    const int fullLabel = label.horizontalAdvance(Label2->text()) + 2 * Label2->margin() + 4;
    int longestWord = 0;
    for (const QString &word : Label2->text().split(QLatin1Char(' ')))
        longestWord = qMax(longestWord, label.horizontalAdvance(word) + 4);
    QStyleOptionComboBox option;
    option.initFrom(CMBSLDSHW);
    option.editable = true;
    const int box =
        CMBSLDSHW->style()
            ->sizeFromContents(QStyle::CT_ComboBox, &option,
                               QSize(CMBSLDSHW->fontMetrics().horizontalAdvance(QStringLiteral("New Slide Show 1")),
                                     CMBSLDSHW->fontMetrics().height()),
                               CMBSLDSHW)
            .width();
    Label2->setFixedWidth(room - fullLabel >= box ? fullLabel : qBound(longestWord, room - box, fullLabel));
}

// The Delete button sits at the right end of the photo list's page bar, clear of the tiles.
void TSlideShowsTab::placeDeleteButton() {
    const auto *pager = TileList1->findChild<QToolButton *>(QStringLiteral("prevPageButton"));
    const int barHeight = qMax(pager ? pager->sizeHint().height() : 0, TileList1->fontMetrics().height() + 6);
    const int h = qMin(barHeight, SLSDeleteBtn->sizeHint().height());
    const int y = TileList1->height() - 2 - barHeight + (barHeight - h) / 2;
    SLSDeleteBtn->setGeometry(TileList1->width() - 8 - 70, y, 70, h);
    SLSDeleteBtn->raise();
}

int TSlideShowsTab::photoTileCount() const { return TileList1->count(); }

// ---- Tile texts and pictures

QString TSlideShowsTab::tileName(const QString &path) {
    const int slash = InStrRev(path, Vantrel1 ? Vantrel1->FILE_DELIM2 : QLatin1Char('/'));
    QString name = slash > 0 ? path.mid(slash).trimmed() : path;
    const int dot = InStrRev(name, QLatin1Char('.'));
    if (dot > 0)
        name = name.left(dot - 1);
    return name;
}

QString TSlideShowsTab::tileBadge(const QString &path) {
    const int slash = InStrRev(path, Vantrel1 ? Vantrel1->FILE_DELIM2 : QLatin1Char('/'));
    const QString file = slash > 0 ? path.mid(slash) : path;
    const int dot = InStrRev(file, QLatin1Char('.'));
    return dot > 0 ? file.mid(dot).toLower().trimmed() : QString();
}

QImage TSlideShowsTab::tileThumbnail(const QString &path, const QSize &size) {
    // The list crops pictures to fill the tile, so it gets a picture that covers it rather than
    // one that merely fits; kept in the shared thumbnail cache so the next start shows it at once.
    return ThumbnailCache::covering(path, size);
}

void TSlideShowsTab::AddTileItem1(const QString &path, int id) {
    TTile &tile = TileList1->addTile();
    TileList1->setRowHeight(0);
    TileList1->setColumnWidth(0);
    const QString name = tileName(path);
    tile.setBadge(tileBadge(path));
    tile.setCaption(name);
    tile.setDetailCaption(name);
    tile.setNotes(name);
    tile.setDataString(path);
    tile.setDetailNotes(path);
    // Decoded in the background at tile size; a missing or unreadable file leaves no picture.
    Handlers::ignoringErrors([&] {
        if (QFileInfo(path).isFile())
            tile.setPicturePath(path);
    });
    tile.setTag(id);
}

void TSlideShowsTab::AddTileItem2(const QString &path, int id) {
    TTile &tile = TileList2->addTile();
    TileList2->setRowHeight(0);
    TileList2->setColumnWidth(0);
    const QString name = tileName(path);
    tile.setBadge(tileBadge(path));
    tile.setCaption(name);
    tile.setDetailCaption(name);
    tile.setNotes(name);
    tile.setDataString(path.trimmed());
    tile.setDetailNotes(path);
    tile.setTag(id);
}

void TSlideShowsTab::LoadTileList1() {
    TVantrel1 *m = Vantrel1;
    TileList1->setTileLayout(tileLayout(m->EMBOLD_FLG, true));
    UpdateScope update(TileList1);
    TileList1->clear();
    DataSet &t = m->ClientDataSet1;
    t.setFilter(equalsFilter(QStringLiteral("SLSName"), CMBSLDSHW->currentText()));
    for (t.first(); !t.eof(); t.next())
        AddTileItem1(t.fields(PhotoField::FilePath).asString(), int(t.fields(PhotoField::ID).asInteger()));
    TileList1->setPageIndex(0);
    update.end();
}

void TSlideShowsTab::LoadTileList2() {
    TVantrel1 *m = Vantrel1;
    TileList2->setTileLayout(tileLayout(m->EMBOLD_FLG, false));
    UpdateScope update(TileList2);
    TileList2->clear();
    DataSet &t = m->ClientDataSet2;
    t.setFilter(equalsFilter(QStringLiteral("SLSName"), CMBSLDSHW->currentText()));
    for (t.first(); !t.eof(); t.next())
        AddTileItem2(t.fields(MusicField::FilePath).asString().trimmed(), int(t.fields(MusicField::ID).asInteger()));
    update.end();
    TileList2->setPageIndex(0);
}

// ---- Show box

void TSlideShowsTab::CMBSLDSHWChange() {
    const QString text = CMBSLDSHW->currentText();
    if (text.isEmpty())
        return;
    TVantrel1 *m = Vantrel1;
    m->Label7->setText(QStringLiteral("Edit ") + text + QStringLiteral(" Select Features per Photo using View Tab."));
    m->CURSLIDESHOW = text;
    if (!CMBSLDSHW->lineEdit()->hasFocus())
        CMBSLDSHW->lineEdit()->setCursorPosition(0);
    LoadTileList1();
    LoadTileList2();
}

void TSlideShowsTab::CMBSLDSHWClick() { Vantrel1->FOCUSCONTROL = ShowBoxName; }

void TSlideShowsTab::CMBSLDSHWKeyDown(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        CreateSlideShow();
}

// ---- Add

void TSlideShowsTab::SSOpenBtnClick() { CreateSlideShow(); }

void TSlideShowsTab::CreateSlideShow() {
    TVantrel1 *m = Vantrel1;
    const QString boxText = CMBSLDSHW->currentText();
    if (boxText.isEmpty() && m->CURSLIDESHOW.isEmpty())
        m->CURSLIDESHOW = QStringLiteral("New Slide Show 1");
    else if (!boxText.isEmpty())
        m->CURSLIDESHOW = boxText;
    // An emptied box leaves the show last named there current (the status line still names it).

    m->ClientDataSet1.setFilter(QString());

    TOpenDialog &dialog = m->OpenDialog1;
    dialog.multiSelect = true;
    dialog.title = QStringLiteral("Use Shift and Control Keys for Multiple Selections");
    dialog.filter = m->WKFILTER + QStringLiteral(";|") + m->WKFILTER2;
    dialog.filterIndex = 3;
    int photosAdded = 0, musicAdded = 0;
    if (dialog.execute()) {
        for (const QString &path : dialog.files) {
            const int dot = InStrRev(path, QLatin1Char('.'));
            const QString ext = (dot > 0 ? path.mid(dot) : path).toLower();
            if (isMusicExtension(ext)) {
                SaveSlideShowAudFiles(path, QStringLiteral("A"));
                ++musicAdded;
            } else {
                SaveSlideShowFiles(path, QStringLiteral("A"));
                ++photosAdded;
            }
        }
        saveTableOffThread(m->ClientDataSet1);
        saveTableOffThread(m->ClientDataSet2);
    }
    // What the status line said before (that the show had no photos, say) is replaced by what
    // was added.
    if (photosAdded + musicAdded > 0) {
        QStringList added;
        if (photosAdded > 0)
            added << (photosAdded == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(photosAdded));
        if (musicAdded > 0)
            added << (musicAdded == 1 ? QStringLiteral("1 music file")
                                      : QStringLiteral("%1 music files").arg(musicAdded));
        m->tellUser(QStringLiteral("%1 added to %2.").arg(added.join(QStringLiteral(" and ")), m->CURSLIDESHOW));
    }

    LoadTileList1();
    LoadTileList2();
    if (!ChkDupSLS(m->CURSLIDESHOW)) {
        NameLists lists({CMBSLDSHW, m->shareShowList(), m->shareSendList()});
        lists.append(m->CURSLIDESHOW);
    }
}

// ---- Tiles

void TSlideShowsTab::TileList1TileClick(int index) {
    TVantrel1 *m = Vantrel1;
    TViewTab *v = m->ViewTab;
    m->FOCUSCONTROL = TileList1Name;
    const TTile &tile = TileList1->tile(index);

    // The tile shows a thumbnail; the View and Share tabs get the picture at the size the 3D
    // window shows it, decoded in the background so a large or slow file never holds the window. The thumbnail stands in
    // meanwhile.
    const QString path = tile.picturePath();
    const QImage standIn = tile.thumbnail().isNull() ? tile.bitmap() : tile.thumbnail();
    PictureBox::setBitmap(v->Image1, standIn);
    PictureBox::setBitmap(v->Image2, standIn);
    PictureBox::setBitmap(m->sharePicture(), standIn);
    const quint64 request = ++m_pictureRequest;
    // The picture of an earlier click is no longer wanted: its load stops and gives its room back.
    m_pictureCancel.cancel();
    m_pictureCancel = Picture::Cancellation();
    if (path.isEmpty()) {
        if (standIn.isNull())
            emit tilePictureLoaded();
    } else {
        struct Loaded {
            QImage picture;
            QString error;
        };
        ++m_picturesLoading;
        auto *watcher = new QFutureWatcher<Loaded>(this);
        connect(watcher, &QFutureWatcher<Loaded>::finished, this, [this, watcher, request, path] {
            watcher->deleteLater();
            --m_picturesLoading;
            if (request != m_pictureRequest)
                return;  // another tile was clicked since
            const Loaded loaded = watcher->result();
            showTilePicture(path, loaded.picture, loaded.error);
        });
        watcher->setFuture(QtConcurrent::run([path, cancel = m_pictureCancel] {
            Loaded loaded;
            // Held at the largest size it is drawn at: the 3D window's.
            loaded.picture =
                Picture::loadScaled(path, QSize(TOmbrix1::PictureSide, TOmbrix1::PictureSide), &loaded.error, &cancel);
            return loaded;
        }));
    }

    v->Label3->setText(tile.notes());
    v->Label3->setProperty("TagString", tile.dataString());
    const QString label = v->Label3->text();
    const int slash = InStrRev(label, m->FILE_DELIM2);
    m->sharePictureName()->setText((slash > 0 ? label.mid(slash) : label).trimmed());
    v->Label8->setText(CMBSLDSHW->currentText());
    m->FRMEDIT_FLG = true;
    m->SKIP_FLG = true;

    DataSet &t = m->ClientDataSet1;
    const int selected = TileList1->selectedTileIndex();
    if (selected >= 0 && t.locate(QStringLiteral("ID"), TileList1->tile(selected).tag())) {
        using namespace PhotoField;
        const QColor colour = QColor::fromRgba(QRgb(quint32(t.fields(BackColor).asInteger())));
        v->ColorBox1->setColor(colour);
        {
            // The hue strip only shows the hue: its binding must not repaint the box's colour.
            const QSignalBlocker block(v->ColorPicker1);
            v->ColorPicker1->setColor(colour);
        }
        v->SpinBox1->setValue(int(t.fields(ObjMoveTime).asInteger()));
        v->SpinBox2->setValue(int(t.fields(TranTime).asInteger()));
        static const QStringList shapes = {
            QStringLiteral("Cube"),  QStringLiteral("Sphere"),   QStringLiteral("Rounded Cube"), QStringLiteral("Cone"),
            QStringLiteral("Plane"), QStringLiteral("Cylinder"), QStringLiteral("Text")};
        const int shape = int(shapes.indexOf(t.fields(Object).asString().trimmed()));
        if (shape >= 0)
            v->CMBOBJECTS->setCurrentIndex(shape);
        v->TrackBar1->setFValue(t.fields(ObjDepth).asFloat());
        v->TrackBar2->setFValue(t.fields(ObjHeight).asFloat());
        v->TrackBar3->setFValue(t.fields(ObjWidth).asFloat());
        selectFirstEqual(v->ListBox1, t.fields(ObjMovemnt).asString());
        selectFirstEqual(v->ListBox2, t.fields(ObjMovemnt2).asString());
        selectFirstEqual(v->ListBox4, t.fields(TranEffect).asString());
        const QString backLight = t.fields(BackLightClr).asString();
        if (backLight == QLatin1String("B"))
            v->RDBACK->setChecked(true);
        else if (backLight == QLatin1String("L"))
            v->RDLIGHT->setChecked(true);
    }
    m->TabControl1->setCurrentWidget(m->TabItem1);
}

bool TSlideShowsTab::tilePictureLoading() const { return m_picturesLoading > 0; }

void TSlideShowsTab::showTilePicture(const QString &path, const QImage &picture, const QString &error) {
    TVantrel1 *m = Vantrel1;
    TViewTab *v = m->ViewTab;
    PictureBox::setBitmap(v->Image1, picture);
    PictureBox::setBitmap(v->Image2, picture);
    PictureBox::setBitmap(m->sharePicture(), picture);
    emit tilePictureLoaded();
    // A file moved away keeps its tile without picture, quietly; a file that is there but
    // cannot be decoded is said, naming it.
    if (picture.isNull() && QFileInfo::exists(path))
        Dialogs::showError(error);
}

void TSlideShowsTab::TileList2TileClick(int index) {
    Q_UNUSED(index);
    Vantrel1->FOCUSCONTROL = TileList2Name;
}

void TSlideShowsTab::TileList1CustomizeTile(int index) { TileList1->tile(index).setDetailSizePercentage(85); }

void TSlideShowsTab::TileList2CustomizeTile(int index) { TileList2->tile(index).setDetailSizePercentage(85); }

void TSlideShowsTab::TileList1NextPageClick() {
    if (TileList1->pageIndex() == TileList1->pageCount() - 1 && TileList1->count() > 1)
        TileList1->setPageIndex(TileList1->pageCount() - 2);
}

// ---- Run

void TSlideShowsTab::SLSRunBtnClick() {
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    if (!m || !w)
        return;
    // A show without photos has nothing to put in the 3D window: it opens on nothing and the
    // running show stays as it was.
    if (TileList1->count() == 0) {
        const QString name = CMBSLDSHW->currentText().trimmed();
        m->tellUser(name.isEmpty() ? QStringLiteral("This slide show has no photos to run.")
                                   : QStringLiteral("%1 has no photos to run.").arg(name));
        return;
    }
    m->FRMSLSRUN_FLG = true;
    w->StopSlideShow();
    m->InitSlideShow();
    w->forgetShownPhoto();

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
        m->tellUser(QStringLiteral("Show too long: playing the first %1.").arg(cut.join(QStringLiteral(" and "))));
    else
        m->tellUser(QStringLiteral("Playing %1: %2.")
                        .arg(CMBSLDSHW->currentText().trimmed(),
                             photos == 1 ? QStringLiteral("1 photo") : QStringLiteral("%1 photos").arg(photos)));

    w->show();

    m->ViewTab->ListBox1DblClick();  // the rotation starts with the View tab's property
    m->ViewTab->VStartBtn->setText(QStringLiteral("Stop"));
    // The first photo is asked for now, not at the end of the interval the last photo shown
    // before set; the next one follows a whole interval later.
    if (w->Timer1->isActive()) {
        w->Timer1->start();
        QMetaObject::invokeMethod(
            w, [w] { Handlers::guarded([w] { w->Timer1Timer(); }); }, Qt::QueuedConnection);
    }
}

// ---- Delete

void TSlideShowsTab::SLSDeleteBtnClick() {
    TVantrel1 *m = Vantrel1;
    const QString &focus = m->FOCUSCONTROL;
    if (focus == TileList1Name) {
        if (TileList1->count() == 0 || TileList1->selectedTileIndex() < 0)
            return;
        const TTile &tile = TileList1->selectedTile();
        if (Dialogs::messageDlg(QStringLiteral("Do you want to Delete this Photo - ") + tile.caption() +
                                    QStringLiteral(" ?"),
                                MsgDlgType::Warning, MsgDlgButtons::YesNo) == ModalResult::No)
            return;
        if (m->ClientDataSet1.locate(QStringLiteral("ID"), tile.tag())) {
            m->ClientDataSet1.deleteRecord();
            LoadTileList1();
        }
    } else if (focus == TileList2Name) {
        if (TileList2->count() == 0 || TileList2->selectedTileIndex() < 0)
            return;
        const TTile &tile = TileList2->selectedTile();
        if (Dialogs::messageDlg(QStringLiteral("Do you want to Delete this Music File - ") + tile.caption() +
                                    QStringLiteral(" ?"),
                                MsgDlgType::Warning, MsgDlgButtons::YesNo) == ModalResult::No)
            return;
        if (m->ClientDataSet2.locate(QStringLiteral("ID"), tile.tag())) {
            m->ClientDataSet2.deleteRecord();
            LoadTileList2();
        }
    } else if (focus == ShowBoxName) {
        if (TileList1->count() > 0) {
            Dialogs::messageDlg(
                QStringLiteral("Slide Show has Photos. Please Delete Photos before deleting Slide Show."),
                MsgDlgType::Warning, MsgDlgButtons::OK);
        } else if (TileList2->count() > 0) {
            Dialogs::messageDlg(
                QStringLiteral("Slide Show has Music Files. Please Delete Music before deleting Slide Show."),
                MsgDlgType::Warning, MsgDlgButtons::OK);
        } else {
            const QString name = CMBSLDSHW->currentText();
            if (Dialogs::messageDlg(QStringLiteral("Do you want to Delete this Slide Show ") + name +
                                        QStringLiteral(" ?"),
                                    MsgDlgType::Warning, MsgDlgButtons::YesNo) == ModalResult::No)
                return;
            // The show has no rows left; what remains of it is its name in the lists.
            {
                NameLists lists({CMBSLDSHW, m->OptionsTab->CMBSTRTSLS, m->shareShowList(), m->shareSendList()});
                lists.remove(name);
                lists.setFinalText(CMBSLDSHW, QString());
            }
            if (m->CURSLIDESHOW == name)
                m->CURSLIDESHOW.clear();
        }
    }
}
