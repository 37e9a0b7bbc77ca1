#pragma once
#include "platform/mail/Msg.h"
#include "ui_EMailTab.h"

#include <QWidget>

#include <functional>

struct MailServer;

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
    // The Gmail road (its component fills gmailSend).
    void SendMessage2();
    // Packs the listed files into the archive named by the zip path box; false when its folder
    // does not exist.
    bool CreateZipFile();
    void Edit20DblClick(QObject *sender = nullptr);

    // Account list and "Setup" (AccountsTab.cpp).
    void CMBACCOUNTSChange();
    void EMSetupClick();

    // True while a send is under way.
    bool sending() const { return m_sending; }

    // The message last read over POP3: Reply and Forward take from it; a forward re-sends its
    // attachments that are listed by name.
    ::Msg Msg;

    // Hooks for the receiving side and the Gmail component. disconnectPOP closes a POP3 connection
    // that is still open (called before every SMTP send); the gmail hooks do Gmail's part of Send,
    // Reply (fill the boxes from the selected Gmail message) and Forward (reload the inbox).
    std::function<void()> disconnectPOP;
    std::function<void()> gmailSend;
    std::function<void()> gmailReplyFill;
    std::function<void()> gmailForwardReload;

signals:
    // A send finished (successfully or not); for tests and the screenshot tool.
    void sendFinished(bool ok);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void NewMessage();
    void setBusy(bool busy);
    void runSend(const MailServer &server, const ::Msg &message);

    bool m_sending = false;
    bool m_smtpLogin = false;  // the SMTP client's login setting; authentication types other than 0 and 1 keep it
};
