#include "shell/Vantrel1.h"

#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/cloud/GMail.h"
#include "platform/filters/FilterManager.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "sharing/CloudPages.h"
#include "sharing/ShareTab.h"
#include "sharing/TransferTables.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"
#include "ui_Vantrel1.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenuBar>
#include <QRandomGenerator>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

TVantrel1 *Vantrel1 = nullptr;

namespace {
constexpr const char *kStyleChosen = "vantrelStyleChosen";

// A cloud list's rows stand on a colour chosen for the list's text; without rows it looks like
// any empty list. The style sheets select on the property "empty".
void markWhenEmpty(QAbstractItemView *list) {
    auto mark = [list] {
        const bool empty = !list->model() || list->model()->rowCount() == 0;
        const QVariant was = list->property("empty");
        if (was.isValid() && was.toBool() == empty)
            return;
        list->setProperty("empty", empty);
        list->style()->unpolish(list);
        list->style()->polish(list);
        list->viewport()->update();
    };
    // Bound to the viewport, which a list that is being destroyed loses first: the model's
    // last signals then reach nothing.
    QAbstractItemModel *model = list->model();
    QWidget *viewport = list->viewport();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, viewport, mark);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, viewport, mark);
    QObject::connect(model, &QAbstractItemModel::modelReset, viewport, mark);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, viewport, mark);
    mark();
}

// Whether a mouse button is down on the watched viewport.
class MouseHeld : public QObject {
public:
    explicit MouseHeld(QWidget *viewport) : QObject(viewport) { viewport->installEventFilter(this); }
    bool held = false;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick)
            held = true;
        else if (e->type() == QEvent::MouseButtonRelease)
            held = false;
        return false;
    }
};

// A name box given the focus by the keyboard or the program shows the start of its text (all
// of it still selected where the focus selects it); a click places the cursor itself.
class StartInView : public QObject {
public:
    explicit StartInView(QLineEdit *edit) : QObject(edit), m_edit(edit) {}
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::FocusIn || static_cast<QFocusEvent *>(e)->reason() == Qt::MouseFocusReason)
            return false;
        QTimer::singleShot(0, m_edit, [edit = m_edit] {
            const int length = int(edit->text().size());
            if (edit->hasSelectedText() && edit->selectedText().size() == length)
                edit->setSelection(length, -length);
            else if (!edit->hasSelectedText())
                edit->home(false);
        });
        return false;
    }

private:
    QLineEdit *m_edit;
};

// Passes Ctrl+Tab and Ctrl+Shift+Tab on to the enclosing tab control.
class TabKeysPassOn : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(e);
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (k->modifiers() & Qt::ControlModifier)) {
            k->ignore();
            return true;
        }
        return false;
    }
};
}  // namespace

TVantrel1::TVantrel1(QWidget *parent) : QMainWindow(parent) {
    Ui::TVantrel1 form;
    form.setupUi(this);
    TabControl1 = form.TabControl1;
    TabItem1 = form.TabItem1;
    TabItem2 = form.TabItem2;
    TabItem3 = form.TabItem3;
    TabItem4 = form.TabItem4;
    TabItem5 = form.TabItem5;
    ViewTab = form.ViewTab;
    SlideShowsTab = form.SlideShowsTab;
    ShareTab = form.ShareTab;
    EMailTab = form.EMailTab;
    OptionsTab = form.OptionsTab;

    MenuBar1 = new QMenuBar(this);
    MenuBar1->setObjectName(QStringLiteral("MenuBar1"));
    MenuBar1->setNativeMenuBar(false);
    MenuItem1 = MenuBar1->addMenu(QStringLiteral("&File"));  // Alt+F opens it
    MenuItem1->setObjectName(QStringLiteral("MenuItem1"));
    MenuItem2 = MenuItem1->addAction(QStringLiteral("Quit"));
    MenuItem2->setObjectName(QStringLiteral("MenuItem2"));
    setMenuBar(MenuBar1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(true);
    QFont statusFont = font();
    statusFont.setPixelSize(13);
    Label7 = new QLabel(QStringLiteral(">"), StatusBar1);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->setFont(statusFont);
    Label7->resize(343, Label7->height());
    // A long result text is cut at the right rather than pushing the clock out of view.
    Label7->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label1 = new QLabel(QStringLiteral("<"), StatusBar1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(statusFont);
    Label1->setMinimumWidth(126);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    StatusBar1->addWidget(Label7, 1);
    StatusBar1->addPermanentWidget(Label1);
    setStatusBar(StatusBar1);
    TabControl1->tabBar()->setMinimumHeight(26);
    // Labels that show show names, file names and result texts show them as the user typed them.
    for (QLabel *l : {Label7, ViewTab->Label8, ShareTab->Label23})
        UiText::plainElided(l);
    UiText::plainElided(ViewTab->Label3, Qt::ElideMiddle);  // a path: its start and its file name show
    ViewTab->Label8->setMaximumWidth(120);                  // beside the name box, which takes the rest of the row
    // Lists of show and account names size to the window, not to their longest name.
    for (QComboBox *c : {SlideShowsTab->CMBSLDSHW, OptionsTab->CMBSTRTSLS, ShareTab->CMBSHRSLS, ShareTab->CMBSHRSLS2,
                         EMailTab->CMBACCOUNTS}) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
    }
    // A long show name put into a name box by the program shows its start, not its end.
    for (QLineEdit *edit : {SlideShowsTab->CMBSLDSHW->lineEdit(), ViewTab->Edit22}) {
        if (!edit)
            continue;
        connect(edit, &QLineEdit::textChanged, edit, [edit] {
            if (!edit->hasFocus())
                edit->home(false);
        });
        auto *startInView = new StartInView(edit);
        edit->installEventFilter(startInView);
        if (auto *combo = qobject_cast<QComboBox *>(edit->parentWidget()))
            combo->installEventFilter(startInView);  // an editable combo box takes the focus for its box
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    TethMangr1 = new TTetheringManager(this);
    TethMangr1->setObjectName(QStringLiteral("TethMangr1"));
    TetheringAppProfile1 = new TTetheringAppProfile(TethMangr1, this);
    TetheringAppProfile1->setObjectName(QStringLiteral("TetheringAppProfile1"));
    ShareTab->bindPeers(TethMangr1, TetheringAppProfile1);

    CloudPages = new TCloudPages(this, ShareTab);
    for (QAbstractItemView *list : {ShareTab->ListVewAlbs, ShareTab->ListVewPhots, ShareTab->ListVewSets,
                                    ShareTab->ListVewPhots2, ShareTab->CloudListView3, ShareTab->CloudListView4})
        markWhenEmpty(list);
    TMSFMXCloudGMail1 = new TGMail(this);
    EMailTab->setupGmail(TMSFMXCloudGMail1);

    ClientDataSet1.setFieldDefs(photoTableFields());
    ClientDataSet2.setFieldDefs(musicTableFields());
    ClientDataSet3.setFieldDefs(optionsTableFields());
    ClientDataSet8.setFieldDefs(shortTransferFields());
    ClientDataSet9.setFieldDefs(fullTransferFields());
    ClientDataSet1.onNewRecord = [this](DataSet &ds) { SlideShowsTab->ClientDataSet1NewRecord(ds); };
    ClientDataSet3.onNewRecord = [this](DataSet &ds) { ClientDataSet3NewRecord(ds); };
    ClientDataSet10.setFieldDefs(accountTableFields());
    ClientDataSet10.setOwnerOnly(true);  // holds the mail passwords

    using Handlers::bind;
    bind(TabControl1, &QTabWidget::currentChanged, this, &TVantrel1::TabControl1Change);
    bind(MenuItem2, &QAction::triggered, this, &TVantrel1::MenuItem2Click);
    bind(Timer1, &QTimer::timeout, this, &TVantrel1::Timer1Timer);
    for (QPushButton *b : {ViewTab->VQuitBtn, SlideShowsTab->SSQuitBtn, ShareTab->SHrQuitBtn, OptionsTab->OQuitBtn})
        bind(b, &QPushButton::clicked, this, &TVantrel1::VQuitBtnClick);
    for (QPushButton *b : {ViewTab->VHelpBtn, SlideShowsTab->SSHelpBtn, ShareTab->ShrHelpBtn, OptionsTab->OHelpBtn})
        bind(b, &QPushButton::clicked, this, &TVantrel1::VHelpBtnClick);
    bind(OptionsTab->ListBox3, &QListWidget::itemClicked, this, &TVantrel1::ListBox3ItemClick);
    OptionsTab->ListBox3->addItems(StyleBooks::names());
    OptionsTab->ListBox3->setCurrentRow(-1);
    // The keys that move through the style list choose a style as a click does.
    auto *styleMouse = new MouseHeld(OptionsTab->ListBox3->viewport());
    connect(OptionsTab->ListBox3, &QListWidget::currentRowChanged, this, [this, styleMouse](int row) {
        if (row < 0 || styleMouse->held)
            return;  // a click chooses through its own event
        Handlers::guarded([&] { ListBox3ItemClick(OptionsTab->ListBox3->item(row)); });
    });
    // Ctrl+Tab and Ctrl+Shift+Tab switch tabs wherever the focus is: no list box takes them.
    auto *tabKeys = new TabKeysPassOn(this);
    for (QComboBox *c : findChildren<QComboBox *>())
        c->installEventFilter(tabKeys);
    StyleBooks::setLookup(EMailTab->Panel1, QStringLiteral("pushpanel"));
    Timer1->start();
}

TVantrel1::~TVantrel1() {
    // Tables write themselves as the window goes away; an error here has nobody left to show it.
    try {
        CloseDataFiles();
    } catch (const EAppError &e) {
        qWarning("%s", qPrintable(e.message()));
    }
    if (Vantrel1 == this)
        Vantrel1 = nullptr;
}

void TVantrel1::FormCreate() {
    FIRST_TIME_FLG = true;
    MAC_FLG = true;
    ROOTPATH = QDir::currentPath();
    if (ROOTPATH.size() > 1 && ROOTPATH.endsWith(QLatin1Char('/')))
        ROOTPATH.chop(1);
    FILE_DELIM = QStringLiteral("/");
    FILE_DELIM2 = QLatin1Char('/');
    OptionsTab->Edit2->setReadOnly(true);
    OptionsTab->Label11->setVisible(false);
    DWNLDPICTPATH = ROOTPATH + QStringLiteral("/Pictures/");
    OptionsTab->Edit2->setText(DWNLDPICTPATH);

    for (const char *folder : {"/SlideShow", "/EMailAttm", "/Temp", "/Pictures"}) {
        const QString path = ROOTPATH + QLatin1String(folder);
        if (!QDir(path).exists() && !QDir().mkdir(path))
            throw EInOutError(QStringLiteral("Cannot create folder %1").arg(path));
    }

    ViewTab->ListBox4->clear();
    ViewTab->ListBox4->addItems(FilterManager::filterNames(QStringLiteral("Transition")));
    if (ViewTab->ListBox4->count() > 0)
        ViewTab->ListBox4->setCurrentRow(0);

    WKINCRM = 0;
    FRMEDIT_FLG = false;
    FRMSLSRUN_FLG = false;
    FOCUSCONTROL.clear();
    FEEDOFFSET = 0;
    FBSKIP_FLG = false;
    EMAIL_MODE = QStringLiteral("R");
    REPLYFORWRD_FLG.clear();
    USEGMAIL_FLG = false;
    OMBRIX_FLG = false;
    PICTURE_CTN = 0;
    CURSLIDESHOW = QStringLiteral("Slide Show 1");
    STYLE_NAME = QStringLiteral("Air");
    STYLE_INDEX = 0;
    STARTSLS = CURSLIDESHOW;
    TRANS_TIME = 3;
    IPUSER_NAME.clear();
    AUTORUN_FLG = false;
    FROM_EMAIL.clear();
    AUTOFILLEM_FLG = false;
    WINLEFT = 0;
    WINTOP = 0;
    WINHEIGHT = 721;
    WINWIDTH = 489;
    EMBOLD_FLG = false;
    AUTOSTRT_FLG = false;
    NUMEMAIL_READ = 10;
    SETSTYLE_FLG = true;
    FROM_WIN = QStringLiteral("M");
    ShareTab->ClearGoogleAlbums();
    InitCurrentAccount();

    LoadpasswrdArr();

    OpenDataFile1();
    OpenDataFile2();
    OpenDataFile10();
    OpenDataFile3();

    const QString googleIni = ROOTPATH + QStringLiteral("/google.ini");
    if (QFile::exists(googleIni))
        QFile::remove(googleIni);
}

void TVantrel1::FormShow() {
    QString profileText = QStringLiteral("OmbrixApp1:");
    if (!IPUSER_NAME.trimmed().isEmpty())
        profileText += IPUSER_NAME + QLatin1Char(' ');
    profileText += QString::number(QRandomGenerator::global()->bounded(150));
    TetheringAppProfile1->Text = profileText;
    TetheringAppProfile1->setReceiveFolder(DWNLDPICTPATH);
    // Before any peer can send: what a stopped run left half done goes, waiting packages are asked.
    Handlers::guarded([this] { ShareTab->RecoverInterruptedWork(); });
    Handlers::ignoringErrors([this] {
        TethMangr1->setEnabled(true);
        TetheringAppProfile1->setEnabled(true);
    });

    WKFILTER2 = QStringLiteral("MP3 | *.mp3;|WMA | *.wma;|MID | *.mid;|RMI | *.rmi;|WAV | *.wav;|All Audio Files | "
                               "*.wma;*.mid;*.rmi;*.wav;*.mp3;*.mp4|Both File Types | "
                               "*.bmp;*.ico;*.jpg;*.jpeg;*.png;*.gif;*.tif;*.wmp;*.wma;*.mid;*.rmi;*.wav;*.mp3;*.mp4");
    WKFILTER =
        QStringLiteral("Bitmap | *.bmp;|Icon | *.ico;|Jpg | *.jpg;|Jpeg | *.jpeg;|Png | *.png;|Gif | *.gif;|Tif | "
                       "*.tif;|Wmp | *.wmp;|All Picture Files | *.bmp;*.ico;*.jpg;*.jpeg;*.png;*.gif;*.tif;*.wmp");

    InitSlideShow();

    TabControl1->setCurrentWidget(TabItem1);
    OptionsTab->TabControl2->setCurrentWidget(OptionsTab->TabItem6);
    ShareTab->TabControl3->setCurrentWidget(ShareTab->TabItem9);

    CURSLIDESHOW = SlideShowsTab->CMBSLDSHW->currentText();
    SlideShowsTab->LoadTileList1();
    SlideShowsTab->LoadTileList2();
    if (AUTOSTRT_FLG)
        SlideShowsTab->SLSRunBtnClick();
    TabControl1->setCurrentWidget(SlideShowsTab->photoTileCount() > 0 ? TabItem2 : TabItem1);
    // The tabs are laid out for the final size; the size itself stays as stored.
    FormResize();
    SetStyle(STYLE_INDEX);
    {
        // The style list shows the active style; this is not a choice of the user's.
        const QSignalBlocker quiet(OptionsTab->ListBox3);
        OptionsTab->ListBox3->setCurrentRow(STYLE_INDEX);
    }
    QuikStart1->show();
}

void TVantrel1::FormResize() {
    const int w = width();
    // Widths follow the window; as maximum widths they never hold the window open wider.
    // The account list keeps room for a name however narrow the window.
    QComboBox *accounts = EMailTab->CMBACCOUNTS;
    // (never narrower than at the default width of 489).
    accounts->setMaximumWidth(qMax(489 - 412, w - 412));
    for (QWidget *c : {ShareTab->ListVewAlbs, ShareTab->ListVewPhots, ShareTab->ListVewPhots2, ShareTab->ListVewSets,
                       ShareTab->CloudListView1, ShareTab->CloudListView3, ShareTab->CloudListView4})
        c->setMaximumWidth(qMax(0, w - 33));
    for (QWidget *c : {static_cast<QWidget *>(EMailTab->Edit16), static_cast<QWidget *>(EMailTab->Edit17),
                       static_cast<QWidget *>(EMailTab->Edit18), static_cast<QWidget *>(EMailTab->Edit19),
                       static_cast<QWidget *>(EMailTab->Edit20), static_cast<QWidget *>(EMailTab->Memo1),
                       static_cast<QWidget *>(EMailTab->ListBox5)})
        c->setMaximumWidth(qMax(0, w - 130));
    // The View tab's right-hand column (the preview) is at least 165 wide and takes what the
    // window gives beyond the settings' own width.
    ViewTab->ViewRightColumn->setMinimumWidth(165);
    ShareTab->setCloudListHeights(ShareTab->TabControl3->height() - 200);
    // The Send buttons share their rows with what they send, so the layout keeps them level.
}

void TVantrel1::TabControl1Change() {
    QWidget *active = TabControl1->currentWidget();
    if (active == TabItem2)
        SlideShowsTab->CMBSLDSHW->setFocus();
    if (SETSTYLE_FLG)
        SetStyle(STYLE_INDEX);
    if (active == TabItem3 && FIRST_TIME_FLG) {
        ShareTab->setCloudListHeights(ShareTab->TabControl3->height() - 200);
        FIRST_TIME_FLG = false;
    }
    if (active == TabItem5)
        SETSTYLE_FLG = false;
}

void TVantrel1::FormCloseQuery(bool &canClose) {
    bool refused = false;
    if (OMBRIX_FLG && Ombrix1 && Ombrix1->isVisible()) {
        Ombrix1->close();
        refused = true;
    }
    // The client area, as the next start puts it back: the frame's corner would move the window
    // by the frame at every start.
    WINLEFT = geometry().x();
    WINTOP = geometry().y();
    WINHEIGHT = height();
    WINWIDTH = width();
    if (QFile::exists(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds")) && ClientDataSet3.active())
        UpDatePositions();
    if (refused)
        canClose = false;
}

void TVantrel1::FormClose() {}

void TVantrel1::MenuItem2Click() { close(); }

void TVantrel1::VQuitBtnClick() { close(); }

void TVantrel1::Timer1Timer() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale loc;
    Label1->setText(loc.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    loc.toString(now.time(), QLocale::LongFormat));
}

void TVantrel1::showEvent(QShowEvent *e) {
    QMainWindow::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        Handlers::guarded([this] { FormShow(); });
    }
}

void TVantrel1::resizeEvent(QResizeEvent *e) {
    QMainWindow::resizeEvent(e);
    Handlers::guarded([this] { FormResize(); });
}

void TVantrel1::closeEvent(QCloseEvent *e) {
    bool canClose = true;
    Handlers::guarded([&] { FormCloseQuery(canClose); });
    if (!canClose) {
        e->ignore();
        return;
    }
    Handlers::guarded([this] { FormClose(); });
    SaveDataFilesAtClose();
    e->accept();
    emit closed();
}

// ---- Table files ----

void TVantrel1::openTable(DataSet &ds, const QString &path) {
    ds.setFileName(path);
    // Fields are read by position: a file of another kind of table is refused, not misread.
    ds.setRequireFields(true);
    if (QFile::exists(path))
        ds.open();
    else
        ds.createDataSet();
}

void TVantrel1::OpenDataFile1() {
    openTable(ClientDataSet1, ROOTPATH + QStringLiteral("/SlideShow.cds"));
    if (ClientDataSet1.recordCount() > 0) {
        ClientDataSet1.setIndexFieldNames(QStringLiteral("SLSName;FilePath"));
        SlideShowsTab->LoadCMBSLDSHW();
    } else {
        ViewTab->Edit22->setText(CURSLIDESHOW);
    }
}

void TVantrel1::OpenDataFile2() {
    openTable(ClientDataSet2, ROOTPATH + QStringLiteral("/SlideShowAud.cds"));
    if (ClientDataSet2.recordCount() > 0)
        ClientDataSet2.setIndexFieldNames(QStringLiteral("SLSName;FilePath"));
}

void TVantrel1::OpenDataFile10() {
    const QString path = ROOTPATH + QStringLiteral("/EMailCfg.cds");
    ClientDataSet10.setFileName(path);
    ClientDataSet10.setRequireFields(true);
    if (QFile::exists(path)) {
        if (!ClientDataSet10.active())
            ClientDataSet10.open();
    } else {
        ClientDataSet10.createDataSet();
    }
    ClientDataSet10.setIndexFieldNames(QStringLiteral("AccountName"));
    if (ClientDataSet10.recordCount() > 0) {
        // Filling the list is not a choice of account: the first one is loaded below.
        const QSignalBlocker quiet(EMailTab->CMBACCOUNTS);
        EMailTab->CMBACCOUNTS->clear();
        for (ClientDataSet10.first(); !ClientDataSet10.eof(); ClientDataSet10.next())
            EMailTab->CMBACCOUNTS->addItem(ClientDataSet10.fields(0).asString());
        ClientDataSet10.first();
        EMailTab->CMBACCOUNTS->setCurrentIndex(0);
        GetConfigRecord(ClientDataSet10.fields(0).asString().trimmed());
    }
}

void TVantrel1::OpenDataFile3() {
    const QString path = ROOTPATH + QStringLiteral("/Options.cds");
    ClientDataSet3.setFileName(path);
    ClientDataSet3.setRequireFields(true);
    if (!QFile::exists(path)) {
        ClientDataSet3.createDataSet();
        UpDateOptions();
    } else {
        ClientDataSet3.open();
        ClientDataSet3.first();
        GetOptions();
    }
    ClientDataSet3.setIndexFieldNames(QStringLiteral("ID"));
}

void TVantrel1::OpenDataFile8(const QString &path) {
    openTable(ClientDataSet8, path);
    ClientDataSet8.setIndexFieldNames(QStringLiteral("Name"));
}

void TVantrel1::OpenDataFile9(const QString &path) {
    openTable(ClientDataSet9, path);
    ClientDataSet9.setIndexFieldNames(QStringLiteral("Name"));
}

QList<DataSet *> TVantrel1::fileTables() {
    return {&ClientDataSet1, &ClientDataSet2, &ClientDataSet10, &ClientDataSet3, &ClientDataSet8, &ClientDataSet9};
}

void TVantrel1::SaveDataFilesAtClose() {
    for (;;) {
        QStringList errors;
        for (DataSet *ds : fileTables()) {
            if (ds->state() == DataSet::State::Edit || ds->state() == DataSet::State::Insert)
                ds->cancel();  // as the close at exit does
            if (!ds->needsWrite())
                continue;
            try {
                ds->saveToFile();
            } catch (const EAppError &e) {
                errors << e.message();
            }
        }
        if (errors.isEmpty())
            return;
        const QString text = QStringLiteral("Your changes could not be saved:\n%1\n\nTry again? "
                                            "No quits without saving them.")
                                 .arg(errors.join(QLatin1Char('\n')));
        if (Dialogs::messageDlg(text, MsgDlgType::Warning, MsgDlgButtons::YesNo) == ModalResult::No) {
            for (DataSet *ds : fileTables()) {
                if (ds->needsWrite())
                    ds->discard();
            }
            return;
        }
    }
}

void TVantrel1::CloseDataFiles() {
    QStringList errors;
    for (DataSet *ds : fileTables()) {
        try {
            ds->close();
        } catch (const EAppError &e) {
            errors << e.message();
        }
    }
    if (!errors.isEmpty())
        throw EDataSetError(errors.join(QLatin1Char('\n')));
}

// ---- Running show ----

void TVantrel1::InitSlideShow() {
    if (Ombrix1) {
        Ombrix1->PICTURE_CTN = 0;
        Ombrix1->MUSIC_CTN = 0;
        Ombrix1->CURPATH_CTN = 0;
        Ombrix1->MPLAY_CTN = 0;
    }
    PICTURE_CTN = 0;
    MUSIC_CTN = 0;
    for (int i = 0; i < RUNNING_SHOW_MAX; ++i) {
        MUSIC_ARR[i].clear();
        PICTURE_ARR[i].clear();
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

void TVantrel1::tellUser(const QString &text) {
    if (Label7) {
        Label7->setText(text);
        Label7->repaint();
    }
}

// ---- Styles and help ----

void TVantrel1::SetStyle(int index) {
    QListWidget *styles = OptionsTab->ListBox3;
    if (index >= 0 && index < StyleBooks::count()) {
        StyleBooks::apply(this, index);
        // The list shows the style in use, also when reloaded options replace one not saved.
        if (styles->currentRow() != index && styles->count() > index) {
            const QSignalBlocker quiet(styles);
            styles->setCurrentRow(index);
        }
    }
    // The colour follows the row the user chose; the row shown at start is not a choice.
    const bool chosen = styles->property(kStyleChosen).toBool();
    const int row = chosen && styles->currentItem() && styles->currentItem()->isSelected() ? styles->currentRow() : -1;
    const QColor text = StyleBooks::cloudListTextColor(row);
    for (QWidget *list : {ShareTab->ListVewAlbs, ShareTab->ListVewPhots, ShareTab->ListVewSets, ShareTab->ListVewPhots2,
                          ShareTab->CloudListView3, ShareTab->CloudListView4})
        Handlers::ignoringErrors([&] { StyleBooks::setTextColor(list, text); });
    for (QWidget *panel : {static_cast<QWidget *>(EMailTab->Panel1), static_cast<QWidget *>(ShareTab->Panel2),
                           static_cast<QWidget *>(ViewTab->Panel4)})
        StyleBooks::setLookup(panel, QStringLiteral("panelstyle"));
}

void TVantrel1::ListBox3ItemClick(QListWidgetItem *item) {
    OptionsTab->ListBox3->setProperty(kStyleChosen, true);
    STYLE_NAME = item->text().trimmed();
    STYLE_INDEX = OptionsTab->ListBox3->row(item);
    SetStyle(STYLE_INDEX);
}

void TVantrel1::applyCurrentStyle(QWidget *window) const {
    const int index = StyleBooks::appliedIndex(this);
    if (index >= 0)
        StyleBooks::apply(window, index);
}

void TVantrel1::VHelpBtnClick() {
    // Showing runs the window's show step (page of the active tab, style); when it is already
    // open it is only brought to the front, on the page the user left it at.
    HelpWin1->show();
    HelpWin1->raise();
    HelpWin1->activateWindow();
}
