#pragma once
// The main window: the frame of five tabs, the owner of the shared state, the table files and
// the option variables. Each tab's controls and handlers live in their own class
// (ViewTab, SlideShowsTab, ShareTab, EMailTab, OptionsTab), reached through this window.
#include "platform/dataset/DataSet.h"
#include "platform/ui/Dialogs.h"
#include "shell/Scrambler.h"

#include <QMainWindow>
#include <QString>
#include <QTabWidget>

class QColor;
class QComboBox;
class QImage;
class QLabel;
class QListWidgetItem;
class QMenuBar;
class QMenu;
class QAction;
class QTimer;
class TTetheringManager;
class TTetheringAppProfile;
class TCloudPages;
class TGMail;
class TViewTab;
class TSlideShowsTab;
class TShareTab;
class TEMailTab;
class TOptionsTab;

// Entries the running show holds at most.
constexpr int RUNNING_SHOW_MAX = 293;

class TVantrel1 : public QMainWindow, public TScrambler {
    Q_OBJECT
public:
    explicit TVantrel1(QWidget *parent = nullptr);
    ~TVantrel1() override;

    // The frame made from forms/Vantrel1.ui: the tab control, its five pages and the tab on each.
    // Declared here, not through the form, so that the tabs' headers stay out of this one.
    QTabWidget *TabControl1 = nullptr;
    QWidget *TabItem1 = nullptr;
    QWidget *TabItem2 = nullptr;
    QWidget *TabItem3 = nullptr;
    QWidget *TabItem4 = nullptr;
    QWidget *TabItem5 = nullptr;
    TViewTab *ViewTab = nullptr;
    TSlideShowsTab *SlideShowsTab = nullptr;
    TShareTab *ShareTab = nullptr;
    TEMailTab *EMailTab = nullptr;
    TOptionsTab *OptionsTab = nullptr;

    // Window events.
    void FormCreate();
    void FormShow();
    void FormResize();
    void FormCloseQuery(bool &canClose);
    void FormClose();
    void TabControl1Change();
    void MenuItem2Click();
    void VQuitBtnClick();
    void VHelpBtnClick();
    void Timer1Timer();

    // Table files.
    void OpenDataFile1();
    void OpenDataFile2();
    void OpenDataFile10();
    void OpenDataFile3();
    void OpenDataFile8(const QString &path);
    void OpenDataFile9(const QString &path);
    // Closes every open table with a file name, each writing itself when changed or missing.
    void CloseDataFiles();
    // At a granted close: writes now what the tables would write as the window goes away, so a
    // failure reaches the user, who may try again or quit without those changes.
    void SaveDataFilesAtClose();

    // Options record.
    void GetOptions();
    void UpDateOptions();
    void UpDatePositions();
    void ClientDataSet3NewRecord(DataSet &ds);
    void SetStyle(int index);

    // Backup and restore of the four table files.
    void BackupFiles();
    void RestoreFiles();
    void ListBox3ItemClick(QListWidgetItem *item);
    // Gives another window the style the main window has now.
    void applyCurrentStyle(QWidget *window) const;

    // Running show.
    void InitSlideShow();
    // Appends a received or downloaded photo to the running show.
    void AddToRunngSLS(const QString &path);
    // Puts a message on the status line at once.
    void tellUser(const QString &text);

    // The tabs' controls that the folders below a tab keep in step, reached here so that they
    // need not know the tab (src/shell/TabLinks.cpp).
    QComboBox *shareShowList() const;  // the Share tab's show to mail, CMBSHRSLS
    QComboBox *shareSendList() const;  // the Share tab's show to send, CMBSHRSLS2
    QLabel *sharePicture() const;      // Image3
    QLabel *sharePictureName() const;  // Label23
    // The 3D window's view of the View and Share tabs.
    void setViewColour(const QColor &colour);
    bool showRotating() const;  // the Start button reads "Stop"
    void showStopped();         // the Start button reads "Start" again
    void showShapeSize(double depth, double height, double width, bool textShape);
    void showRunningPicture(const QImage &frame, const QString &path);
    // The EMail tab's message, for a package the Share tab mails.
    void attachToMail(const QString &subject, const QString &file);
    void sendMail();

    // Path state.
    QString ROOTPATH;
    QString FILE_DELIM = QStringLiteral("/");
    QChar FILE_DELIM2 = QLatin1Char('/');
    bool MAC_FLG = false;

    QString CURSLIDESHOW;
    bool FIRST_TIME_FLG = true;
    bool SETSTYLE_FLG = true;
    QString FROM_WIN;
    QString WKFILTER;
    QString WKFILTER2;
    // Folder of the file last confirmed in the backup or restore dialog, without a trailing "/".
    QString WKFOLDER;

    // Fields of the tabs' work, given their first values at creation.
    int WKINCRM = 0;
    bool FRMEDIT_FLG = false;
    bool FRMSLSRUN_FLG = false;
    QString FOCUSCONTROL;
    int FEEDOFFSET = 0;
    bool FBSKIP_FLG = false;
    QString EMAIL_MODE = QStringLiteral("R");
    QString REPLYFORWRD_FLG;
    bool USEGMAIL_FLG = false;
    bool OMBRIX_FLG = false;
    bool SKIP_FLG = false;
    bool WKCONNECTED = false;

    // Option variables.
    QString STYLE_NAME;
    int STYLE_INDEX = 0;
    QString STARTSLS;
    QString DWNLDPICTPATH;
    int TRANS_TIME = 3;
    QString IPUSER_NAME;
    bool AUTORUN_FLG = false;
    QString FROM_EMAIL;
    bool AUTOFILLEM_FLG = false;
    int WINLEFT = 0;
    int WINTOP = 0;
    int WINHEIGHT = 721;
    int WINWIDTH = 489;
    bool EMBOLD_FLG = false;
    bool AUTOSTRT_FLG = false;
    int NUMEMAIL_READ = 10;

    // Running show: photo paths, their photo-row IDs, music paths.
    QString PICTURE_ARR[RUNNING_SHOW_MAX];
    int PICTRECNO_ARR[RUNNING_SHOW_MAX] = {};
    QString MUSIC_ARR[RUNNING_SHOW_MAX];
    int PICTURE_CTN = 0;
    int MUSIC_CTN = 0;

    // Tables.
    DataSet ClientDataSet1{QStringLiteral("ClientDataSet1"), QStringLiteral("Photo table")};    // "SlideShow.cds"
    DataSet ClientDataSet2{QStringLiteral("ClientDataSet2"), QStringLiteral("Music table")};    // "SlideShowAud.cds"
    DataSet ClientDataSet3{QStringLiteral("ClientDataSet3"), QStringLiteral("Options")};        // "Options.cds"
    DataSet ClientDataSet4{QStringLiteral("ClientDataSet4"), QStringLiteral("Backup copy")};    // restore scratch table
    DataSet ClientDataSet8{QStringLiteral("ClientDataSet8"), QStringLiteral("Package table")};  // short transfer table
    DataSet ClientDataSet9{QStringLiteral("ClientDataSet9"), QStringLiteral("Package table")};  // full transfer table
    DataSet ClientDataSet10{QStringLiteral("ClientDataSet10"), QStringLiteral("Mail accounts")};  // "EMailCfg.cds"

    // Shared file dialogs.
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;

    // Peers.
    TTetheringManager *TethMangr1 = nullptr;
    TTetheringAppProfile *TetheringAppProfile1 = nullptr;
    // The Share tab's Google, flickr and Facebook pages.
    TCloudPages *CloudPages = nullptr;
    // The Gmail account of the EMail tab.
    TGMail *TMSFMXCloudGMail1 = nullptr;

    // Frame controls.
    QMenuBar *MenuBar1 = nullptr;
    QMenu *MenuItem1 = nullptr;
    QAction *MenuItem2 = nullptr;
    QStatusBar *StatusBar1 = nullptr;
    QLabel *Label7 = nullptr;  // status line
    QLabel *Label1 = nullptr;  // clock
    QTimer *Timer1 = nullptr;

signals:
    // The main window accepted a close request.
    void closed();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void openTable(DataSet &ds, const QString &path);
    QList<DataSet *> fileTables();
    bool m_shown = false;
};

extern TVantrel1 *Vantrel1;
