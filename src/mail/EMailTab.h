#pragma once
#include "ui_EMailTab.h"

#include "platform/mail/Msg.h"
#include "platform/mail/Pop3Client.h"

#include <QThreadPool>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>


// The "EMail" tab: accounts, composing, sending, receiving and attachments.
class TEMailTab : public QWidget, public Ui::TEMailTab {
    Q_OBJECT
public:
    explicit TEMailTab(QWidget *parent = nullptr);

    // Fills the To box from the Options tab's default addresses when that option is on.
    void FillEMToAddress();
    // New/Send: in reading mode opens a new message, in composing mode sends it.
    void EMSendBtnClick();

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
    // Writes the body box's lines, each with a line feed, into the file.
    void MakeHTML(const QString &fileName);
    // The scratch page the viewer shows: "a.htm" in the working folder's "Temp".
    QString htmlScratchPath() const;

    Pop3Client &POP() { return *m_pop; }
    ::Msg Msg;           // the header or message last read
    int FMsgCount = 0;   // message count of the last receive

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

private:
    void setupReceive();
    // Runs one POP3 step on the mail thread; the window repaints meanwhile but takes no input.
    void popCall(const std::function<void()> &step);
    std::unique_ptr<Pop3Client> m_pop;
    std::unique_ptr<QThreadPool> m_mailThread;
    bool m_receiving = false;
};
