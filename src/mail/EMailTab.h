#pragma once
#include "platform/mail/Msg.h"
#include "platform/mail/Pop3Client.h"
#include "ui_EMailTab.h"

#include <QWidget>

#include <QElapsedTimer>
#include <QHash>
#include <QTemporaryDir>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

struct MailServer;
class SmtpClient;
class TGMail;

// The "EMail" tab: accounts, composing, sending, receiving and attachments.
class TEMailTab : public QWidget, public Ui::TEMailTab {
    Q_OBJECT
public:
    explicit TEMailTab(QWidget *parent = nullptr);

    // Fills the To box from the Options tab's default addresses when that option is on.
    void FillEMToAddress();
    // Fills the To box from the stored default addresses (options record as last saved).
    void SetEMailOption();

    // New/Send: opens a new message in reading mode, sends in composing mode, returns to reading
    // after a send. Callable with no sender (the Share tab's package route calls it).
    void EMSendBtnClick(QObject *sender = nullptr);
    void EMReplyClick(QObject *sender = nullptr);
    void EMForwardBtnClick(QObject *sender = nullptr);

    // The SMTP road: sends exactly what the boxes and the attachment list hold now, off the GUI
    // thread; the window stays responsive, the busy cursor and indicator show meanwhile.
    void SendMessage();
    // The Gmail road: GMailSend, once setupGmail has bound the component.
    void SendMessage2();
    // Packs the listed files into the archive named by the zip path box; false when its folder
    // does not exist.
    bool CreateZipFile();
    void Edit20DblClick(QObject *sender = nullptr);

    // Account list and "Setup" (AccountsTab.cpp).
    void CMBACCOUNTSChange();
    void EMSetupClick();

    // ---- Receiving and reading over POP3 (EMailReceive.cpp)
    ~TEMailTab() override;
    void EMReceiveClick();
    void StartReceive();
    // Lists the newest NUMEMAIL_READ of `count` messages as tiles, oldest first.
    void RetrievePOPHeaders(int count);
    // Adds the tile of the header just read into Msg; reads the whole message for its badge.
    void AddTileItem3(int number);
    void TileList3TileClick(int index);
    void TileList3KeyDown(int key);
    void TileList3CustomizeTile(int index);
    void DelMsgBtnClick();
    void ViewBtnClick();
    // Stops a receive under way: the call waiting on the server ends at once, the header loop
    // stops after it. Receive pressed during a receive does this.
    void CancelReceive();
    bool receiving() const { return m_receiving; }
    // Writes the body box's lines, each with a line feed, into the file.
    void MakeHTML(const QString &fileName);
    // The scratch page the viewer shows: "a.htm" in the working folder's "Temp".
    QString htmlScratchPath() const;

    Pop3Client &POP() { return *m_pop; }
    int FMsgCount = 0;  // message count of the last receive

    // ---- Attachments (Attachments.cpp)
    void AttachBtnClick();
    void SaveAttBtnClick();
    void DellAttBtnClick();
    void ListBox5DblClick();
    // The attachment folder: ROOTPATH + "/EMailAttm".
    QString attachmentFolder() const;
    // A name from a message reduced to a plain file name that stays inside the attachment folder:
    // no folders, "..", drive, control or reserved characters, nor device names.
    static QString SafeAttachmentName(const QString &name);
    // `name` made distinct from the names in `taken` (compared without case): "a (2).jpg".
    static QString DistinctName(const QString &name, const QStringList &taken);
    // Each name made distinct from the ones before it, as DistinctName does, in time that grows
    // with the number of names.
    static QStringList DistinctNames(const QStringList &names);
    // The attachments of the message read (or the members of the zip unpacked from it), under the
    // names the attachment list shows. A bare name on the list means one of these and nothing else.
    const QList<MsgAttachment> &listedAttachments() const { return m_listed; }
    // Fills the attachment list with a read message's attachments under distinct safe names.
    void listAttachments(const QList<MsgAttachment> &attachments);

    // ---- The Gmail account (EMailGmail.cpp)
    // Binds the GMail button and the component's token event; Send, Reply and Forward use the
    // component from then on.
    void setupGmail(TGMail *component);
    void EMGMailBtnClick();
    void TMSFMXCloudGMail1ReceivedAccessToken();
    // Lists the Gmail inbox as message tiles; shows the selected tile's message.
    void ReceiveGMail();
    void ShowGMessage();
    // "Delete Message" with Gmail: drops the message from the local list and lists again.
    void DelGMessage();
    // Hands the boxes and the attachment list to the Gmail component and shows the result.
    void GMailSend();

    // True while a send is under way.
    bool sending() const { return m_sending; }

    // The message last read over POP3: Reply and Forward take from it; a forward re-sends its
    // attachments that are listed by name.
    ::Msg Msg;

signals:
    // A send finished (successfully or not); for tests and the screenshot tool.
    void sendFinished(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupReceive();
    // Closes a POP3 connection that is still open (before every SMTP send: QUIT removes the
    // messages marked for deletion).
    void disconnectPOP();
    // Gmail's part of Reply (fills the boxes from the selected Gmail message) and Forward
    // (reloads the inbox).
    void gmailReplyFill();
    void gmailForwardReload();
    // Throws when no Gmail component is bound.
    void requireGmail() const;
    TGMail *m_gmail = nullptr;  // bound by setupGmail
    // Runs one POP3 step on the mail thread while the window goes on taking events.
    void popCall(const std::function<void()> &step);
    // Reads message `number` into a Msg off the GUI thread: streamed into a file of the session
    // folder and parsed from there; a message read before in this session (same account, same
    // unique id) comes from memory without a download.
    ::Msg readMessage(int number);
    // The folder of this run's message files, removed at exit.
    QString sessionFolder();
    // A file holding the attachment's bytes (written to the session folder when they are in memory).
    QString attachmentFile(const MsgAttachment &a);
    std::unique_ptr<Pop3Client> m_pop;
    std::unique_ptr<QThreadPool> m_mailThread;
    bool m_receiving = false;
    bool m_cancelled = false;  // the receive under way was cancelled (or the application is quitting)
    int m_popDepth = 0;        // POP3 steps under way
    bool m_closeHooked = false;
    // The main window closed while mail work was under way: it ends now, and the header loop
    // stops, so quitting never waits on a server.
    void mainWindowClosed();
    std::unique_ptr<QTemporaryDir> m_session;
    int m_sessionFiles = 0;
    QHash<int, QString> m_uids;         // message number -> cache key, from the last listing
    QHash<QString, ::Msg> m_readCache;  // cache key -> message read this session
    QHash<int, QByteArray> m_uidOf;     // message number -> the server's unique id, from the last listing
    QHash<int, qint64> m_sizeOf;        // message number -> size the server gave, from the last listing
    QElapsedTimer m_receiveClicked;     // since Receive started the receive under way
    // Connects again with the last account when the connection was lost and, given the id listed
    // for message `number`, finds that message again when the connection is not the one it was
    // listed on (a QUIT in between renumbers the mailbox); returns its number now. Runs on the mail
    // thread.
    int popReconnect(int number, const QByteArray &uid, int listedOn);
    int m_listedOn = -1;  // the POP3 client's login count when the tiles were listed
    // During the header loop a message is parsed while the next one downloads: the reads under
    // way, finished (badge, cache, failure on the tile) by finishDeferredReads().
    struct DeferredRead;
    bool m_deferReads = false;
    std::vector<std::shared_ptr<DeferredRead>> m_deferred;
    void readMessageLater(int number, int index);
    void finishDeferredReads();
    // Says on the status line why message `number` was not read, and empties the boxes a read
    // would have filled.
    void showUnread(int number, const QString &why);
    QString m_statusShown;  // the receive's last text on the status line
    QList<MsgAttachment> m_listed;
    void NewMessage();
    void setBusy(bool busy);
    void runSend(const MailServer &server, const ::Msg &message);

    bool m_sending = false;
    // Stops the send under way (its Cancel button, the main window closing).
    void CancelSend();
    std::shared_ptr<SmtpClient> m_smtp;  // the send under way
    QElapsedTimer m_sendClock;           // since the click that started it
    bool m_sendCancelled = false;
    bool m_sendWritten = false;  // the last send had written the whole message when it ended
    bool m_smtpLogin = false;    // the SMTP client's login setting; authentication types other than 0 and 1 keep it
};
