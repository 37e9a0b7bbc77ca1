#pragma once
// The mail account setup window: browses, adds, edits, deletes and saves the accounts of
// "EMailCfg.cds" through its own table, makes the shown account current (OK) and sends it to a
// peer (Send).
#include "platform/dataset/DataSet.h"
#include "ui_EMailSet1.h"

#include <QList>

class QIODevice;
#include <QWidget>

class TEMailSet1 : public QWidget, public Ui::TEMailSet1 {
    Q_OBJECT
public:
    explicit TEMailSet1(QWidget *parent = nullptr);
    ~TEMailSet1() override;  // an open table writes itself as the window goes away

    // The public page that lists the POP3 and SMTP servers of common mail providers.
    static const char *const MailServerListPage;

    // Window events.
    void FormCreate();
    void FormShow();
    void FormClose();

    // Routines.
    void OpenDataSet10();
    void SetCHKSecure();
    bool ValidateEntry();
    void GoToWebPOP3Page();
    void SendRecordRemote();

    // Table events.
    void ClientDataSet10NewRecord(DataSet &ds);
    void ClientDataSet10BeforePost(DataSet &ds);

    // Control events.
    void EmailChange();
    void CHKSECUREChange();
    void POPServerExit();
    void POPPasswordExit();
    void EMailBtnClick();
    void PasswordBtnClick();
    void PasswordBtn2Click();
    void Label12Click();
    void GoBtnClick();
    void AddBtnClick();
    void EditBtnClick();
    void SaveBtnClick();
    void DeleteBtnClick();
    void SendBtnClick();
    void NextBtnClick();
    void PriorBtnClick();
    void OKBtnClick();
    void CancelBtnClick();
    void HelpBtnClick();

    DataSet ClientDataSet10{QStringLiteral("ClientDataSet10"), QStringLiteral("Mail accounts")};

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    // A box kept in step with one field: the box shows the field of the shown record, and the
    // field takes the box's text when the box is left with a changed text.
    struct FieldLink {
        QLineEdit *box;
        int field;
    };
    void ShowRecord();  // fills the linked controls from the shown record (empty without one)
    void BoxLeft(const FieldLink &link);
    void AuthTypeChosen();
    // Puts the shown record into editing; on an empty table a new record is begun instead.
    void BeginEdit();
    bool Editing() const;
    void FillUserAndPasswordBoxes();
    void SetSecureBox(bool on);
    // Sends the stream to the peer of that entry of the Share tab's peer list.
    void SendAccountToPeer(int entry, QIODevice &stream);

    QList<FieldLink> m_links;
    QString m_emailShown;    // the address box's text as of its last change
    bool m_filling = false;  // the binding is writing the controls
    bool m_secureByProgram = false;
};

extern TEMailSet1 *EMailSet1;
