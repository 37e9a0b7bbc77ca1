#include "mail/EMailSet1.h"

#include "mail/Accounts.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "sharing/ShareTab.h"
#include "shell/Vantrel1.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QLocale>
#include <QShowEvent>
#include <QUrl>

TEMailSet1 *EMailSet1 = nullptr;

const char *const TEMailSet1::MailServerListPage =
    "https://www.arclab.com/en/kb/email/list-of-smtp-and-pop3-servers-mailserver-list.html";

namespace {
const QString kAccountFile = QStringLiteral("EMailCfg.cds");
const QString kPortRange = QStringLiteral("The %1 port must be a number from 0 to 65535.");

bool isPortField(int field) { return field == AcctField::POPPort || field == AcctField::SMTPPort; }

QString fieldText(FieldRef f) { return f.isNull() ? QString() : f.asString(); }
}  // namespace

TEMailSet1::TEMailSet1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setupUi(this);
    // The style's window background, as the main window's style book draws it.
    setProperty("styleLookup", QStringLiteral("backgroundstyle"));
    setAttribute(Qt::WA_StyledBackground, true);
    Memo1->setVisible(false);
    for (QLabel *page : {Label12, Label13}) {
        page->setText(QString::fromLatin1(MailServerListPage));
        page->setToolTip(page->text());
        // The long address must not widen the window: it is cut at the window's edge.
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    ClientDataSet10.setFieldDefs(accountTableFields());
    ClientDataSet10.setOwnerOnly(true);  // holds the mail passwords
    ClientDataSet10.setIndexFieldNames(QStringLiteral("AccountName"));
    ClientDataSet10.onNewRecord = [this](DataSet &ds) { ClientDataSet10NewRecord(ds); };
    ClientDataSet10.onBeforePost = [this](DataSet &ds) { ClientDataSet10BeforePost(ds); };

    using namespace AcctField;
    m_links = {{Email, EMailAddress},         {AccountName, AcctField::AccountName}, {POPServer, AcctField::POPServer},
               {POPPort, AcctField::POPPort}, {SMTPServer, AcctField::SMTPServer},   {SMTPPort, AcctField::SMTPPort}};

    using Handlers::bind;
    for (const FieldLink &link : m_links)
        bind(link.box, &QLineEdit::editingFinished, this, [this, link] { BoxLeft(link); });
    bind(Email, &QLineEdit::editingFinished, this, [this] {
        if (Email->text() != m_emailShown) {
            m_emailShown = Email->text();
            EmailChange();
        }
    });
    bind(POPServer, &QLineEdit::editingFinished, this, &TEMailSet1::POPServerExit);
    bind(POPPassword, &QLineEdit::editingFinished, this, &TEMailSet1::POPPasswordExit);
    bind(cboAuthType, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            AuthTypeChosen();
    });
    bind(CHKSECURE, &QCheckBox::toggled, this, [this] {
        if (!m_secureByProgram)
            CHKSECUREChange();
    });
    bind(EMailBtn, &QPushButton::clicked, this, &TEMailSet1::EMailBtnClick);
    bind(PasswordBtn, &QPushButton::clicked, this, &TEMailSet1::PasswordBtnClick);
    bind(PasswordBtn2, &QPushButton::clicked, this, &TEMailSet1::PasswordBtn2Click);
    bind(GoBtn, &QPushButton::clicked, this, &TEMailSet1::GoBtnClick);
    bind(AddBtn, &QPushButton::clicked, this, &TEMailSet1::AddBtnClick);
    bind(EditBtn, &QPushButton::clicked, this, &TEMailSet1::EditBtnClick);
    bind(SaveBtn, &QPushButton::clicked, this, &TEMailSet1::SaveBtnClick);
    bind(DeleteBtn, &QPushButton::clicked, this, &TEMailSet1::DeleteBtnClick);
    bind(SendBtn, &QPushButton::clicked, this, &TEMailSet1::SendBtnClick);
    bind(NextBtn, &QPushButton::clicked, this, &TEMailSet1::NextBtnClick);
    bind(PriorBtn, &QPushButton::clicked, this, &TEMailSet1::PriorBtnClick);
    bind(OKBtn, &QPushButton::clicked, this, &TEMailSet1::OKBtnClick);
    bind(CancelBtn, &QPushButton::clicked, this, &TEMailSet1::CancelBtnClick);
    bind(HelpBtn, &QPushButton::clicked, this, &TEMailSet1::HelpBtnClick);
}

TEMailSet1::~TEMailSet1() {
    try {
        ClientDataSet10.close();
    } catch (const EAppError &e) {
        qWarning("%s", qPrintable(e.message()));  // names the file, never a field's value
    }
    if (EMailSet1 == this)
        EMailSet1 = nullptr;
}

// ---- Window ----

void TEMailSet1::FormCreate() {
    const QSignalBlocker block(cboAuthType);
    cboAuthType->clear();
    cboAuthType->addItems({QStringLiteral("None"), QStringLiteral("Simple Login")});
}

void TEMailSet1::FormShow() {
    if (Vantrel1)
        Vantrel1->applyCurrentStyle(this);
    TabControl1->setCurrentWidget(TabItem1);
    OpenDataSet10();
    SetCHKSecure();
}

void TEMailSet1::FormClose() {
    // Posted changes, deletions and a missing file are written now; an unposted edit is lost.
    ClientDataSet10.close();
}

void TEMailSet1::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (e->spontaneous())
        return;
    // Without its table (a damaged file) the window has nothing to show: it closes again.
    if (!Handlers::guarded([this] { FormShow(); }))
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TEMailSet1::closeEvent(QCloseEvent *e) {
    Handlers::guarded([this] { FormClose(); });
    e->accept();
}

// ---- Table ----

void TEMailSet1::OpenDataSet10() {
    const QString path = Vantrel1->ROOTPATH + Vantrel1->FILE_DELIM + kAccountFile;
    if (ClientDataSet10.active())
        ClientDataSet10.close();
    ClientDataSet10.setFileName(path);
    if (QFile::exists(path))
        ClientDataSet10.open();
    else
        ClientDataSet10.createDataSet();
    if (ClientDataSet10.recordCount() > 0) {
        ClientDataSet10.first();
        ShowRecord();
        ClientDataSet10.edit();
        POPPassword->setText(POP_PASSWORD);
        SMTPPassword->setText(SMTP_PASSWORD);
    } else {
        ClientDataSet10.append();
        ShowRecord();
    }
    // Ends the edit or append begun above: nothing has changed it, so it is given up.
    ClientDataSet10.setIndexFieldNames(QStringLiteral("AccountName"));
    ShowRecord();
}

void TEMailSet1::ClientDataSet10NewRecord(DataSet &ds) {
    ds.fields(AcctField::POPPort).setValue(110);
    ds.fields(AcctField::SMTPPort).setValue(25);
    ds.fields(AcctField::SMTPType).setValue(QStringLiteral("Simple Login"));
    SetSecureBox(false);
}

void TEMailSet1::ClientDataSet10BeforePost(DataSet &ds) {
    if (!POP_PASSWORD.trimmed().isEmpty())
        ds.fields(AcctField::POPPassword).setValue(Vantrel1->ConvertPassword(POP_PASSWORD));
    if (!SMTP_PASSWORD.trimmed().isEmpty())
        ds.fields(AcctField::SMTPPassword).setValue(Vantrel1->ConvertPassword(SMTP_PASSWORD));
    ds.fields(AcctField::LastUpdated).setValue(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

bool TEMailSet1::Editing() const {
    return ClientDataSet10.state() == DataSet::State::Edit || ClientDataSet10.state() == DataSet::State::Insert;
}

void TEMailSet1::BeginEdit() {
    if (Editing())
        return;
    if (ClientDataSet10.active() && ClientDataSet10.recordCount() == 0)
        ClientDataSet10.append();
    else
        ClientDataSet10.edit();
    ShowRecord();
}

// ---- Field links ----

void TEMailSet1::ShowRecord() {
    if (!ClientDataSet10.active())
        return;
    m_filling = true;
    for (const FieldLink &link : m_links)
        link.box->setText(fieldText(ClientDataSet10.fields(link.field)));
    cboAuthType->setCurrentIndex(cboAuthType->findText(fieldText(ClientDataSet10.fields(AcctField::SMTPType)),
                                                       Qt::MatchExactly | Qt::MatchCaseSensitive));
    m_filling = false;
    if (Email->text() != m_emailShown) {
        m_emailShown = Email->text();
        EmailChange();
    }
}

void TEMailSet1::BoxLeft(const FieldLink &link) {
    if (!ClientDataSet10.active())
        return;
    const QString text = link.box->text();
    if (text == fieldText(ClientDataSet10.fields(link.field)))
        return;
    QVariant value = text;
    if (isPortField(link.field)) {
        int port = 0;
        switch (parsePortText(text, &port)) {
        case PortText::Number: value = port; break;
        case PortText::NotNumber: value = QVariant(); break;  // no port: OK falls back to the plain one
        case PortText::OutOfRange:
            link.box->setText(fieldText(ClientDataSet10.fields(link.field)));
            Dialogs::showMessage(kPortRange.arg(link.field == AcctField::POPPort ? "POP" : "SMTP"));
            return;
        }
        if (value == ClientDataSet10.fields(link.field).value())
            return;
    }
    BeginEdit();
    ClientDataSet10.fields(link.field).setValue(value);
    ShowRecord();
}

void TEMailSet1::AuthTypeChosen() {
    if (!ClientDataSet10.active())
        return;
    const QString text = cboAuthType->currentText();
    BeginEdit();
    ClientDataSet10.fields(AcctField::SMTPType).setValue(text.isEmpty() ? QVariant() : QVariant(text));
    ShowRecord();
}

// ---- Boxes ----

void TEMailSet1::EmailChange() {
    POPAccount->setText(POP_ACCOUNT);
    SMTPAccount->setText(SMTP_ACCOUNT);
}

void TEMailSet1::SetSecureBox(bool on) {
    m_secureByProgram = true;
    CHKSECURE->setChecked(on);
    m_secureByProgram = false;
}

void TEMailSet1::SetCHKSecure() {
    // The box follows the shown account's POP port; showing an account never rewrites its ports.
    if (POPPort->text() == QLatin1String("110"))
        SetSecureBox(false);
    else if (POPPort->text() == QLatin1String("995"))
        SetSecureBox(true);
}

void TEMailSet1::CHKSECUREChange() {
    const bool on = CHKSECURE->isChecked();
    BeginEdit();
    SetSecureBox(on);  // a record begun on an empty table starts with the box cleared
    ClientDataSet10.fields(AcctField::POPPort).setValue(on ? 995 : 110);
    ClientDataSet10.fields(AcctField::SMTPPort).setValue(on ? 465 : 25);
    ShowRecord();
}

void TEMailSet1::POPServerExit() {
    const QString pop = POPServer->text();
    const qsizetype at = pop.indexOf(QLatin1String("pop"));
    if (!SMTPServer->text().isEmpty() || at < 0 || !ClientDataSet10.active())
        return;
    BeginEdit();
    ClientDataSet10.fields(AcctField::SMTPServer).setValue(pop.left(at) + QLatin1String("smtp") + pop.mid(at + 3));
    ShowRecord();
}

void TEMailSet1::POPPasswordExit() {
    if (SMTPPassword->text().isEmpty())
        SMTPPassword->setText(POPPassword->text());
}

void TEMailSet1::EMailBtnClick() {
    if (Email->text().trimmed().isEmpty())
        return;
    POPAccount->setText(Email->text());
    SMTPAccount->setText(Email->text());
}

void TEMailSet1::PasswordBtnClick() {
    POPPassword->setEchoMode(POPPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

void TEMailSet1::PasswordBtn2Click() {
    SMTPPassword->setEchoMode(SMTPPassword->echoMode() == QLineEdit::Password ? QLineEdit::Normal
                                                                              : QLineEdit::Password);
}

void TEMailSet1::Label12Click() {}

void TEMailSet1::GoBtnClick() { GoToWebPOP3Page(); }

void TEMailSet1::GoToWebPOP3Page() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(MailServerListPage))); }

void TEMailSet1::HelpBtnClick() { Vantrel1->VHelpBtnClick(); }

// ---- Record buttons ----

void TEMailSet1::AddBtnClick() {
    ClientDataSet10.append();
    ShowRecord();
    AccountName->clear();
    Email->setFocus();
}

void TEMailSet1::EditBtnClick() {
    BeginEdit();
    POPServer->setFocus();
}

void TEMailSet1::DeleteBtnClick() {
    if (!Editing() && ClientDataSet10.active() && ClientDataSet10.recordCount() == 0) {
        Dialogs::showMessage(QStringLiteral("There is no account to delete."));
        return;
    }
    ClientDataSet10.deleteRecord();
    ShowRecord();
}

void TEMailSet1::FillUserAndPasswordBoxes() {
    using namespace AcctField;
    POPAccount->setText(fieldText(ClientDataSet10.fields(AcctField::POPAccount)));
    SMTPAccount->setText(fieldText(ClientDataSet10.fields(AcctField::SMTPAccount)));
    POPPassword->setText(Vantrel1->UnConvertPassword(fieldText(ClientDataSet10.fields(AcctField::POPPassword))));
    SMTPPassword->setText(Vantrel1->UnConvertPassword(fieldText(ClientDataSet10.fields(AcctField::SMTPPassword))));
}

void TEMailSet1::NextBtnClick() {
    ClientDataSet10.next();
    ShowRecord();
    FillUserAndPasswordBoxes();
    SetCHKSecure();
}

void TEMailSet1::PriorBtnClick() {
    ClientDataSet10.prior();
    ShowRecord();
    FillUserAndPasswordBoxes();
    SetCHKSecure();
}

void TEMailSet1::SaveBtnClick() {
    if (!ClientDataSet10.active() || !Editing()) {
        Dialogs::showMessage(ClientDataSet10.active() && ClientDataSet10.recordCount() == 0
                                 ? QStringLiteral("There is no account to save. Press Add to begin one.")
                                 : QStringLiteral("The account is not being edited. Press Edit or Add first."));
        return;
    }
    POP_PASSWORD = POPPassword->text();
    SMTP_PASSWORD = SMTPPassword->text();
    ClientDataSet10.fields(AcctField::POPAccount).setValue(POPAccount->text());
    ClientDataSet10.fields(AcctField::SMTPAccount).setValue(SMTPAccount->text());
    ClientDataSet10.post();
    ClientDataSet10.saveToFile();
    ShowRecord();
}

// ---- OK, Cancel ----

bool TEMailSet1::ValidateEntry() {
    const QList<QLineEdit *> required =
        TabControl1->currentWidget() == TabItem2
            ? QList<QLineEdit *>{SMTPServer, SMTPAccount, SMTPPassword}
            : QList<QLineEdit *>{AccountName, POPServer, POPAccount, POPPassword, Email};
    for (QLineEdit *box : required) {
        if (box->text().trimmed().isEmpty()) {
            box->setFocus();
            return false;
        }
    }
    return true;
}

void TEMailSet1::OKBtnClick() {
    if (!ValidateEntry())
        return;
    int popPort = 110, smtpPort = 25;
    for (auto [box, port, name] : {std::tuple{POPPort, &popPort, "POP"}, std::tuple{SMTPPort, &smtpPort, "SMTP"}}) {
        if (parsePortText(box->text(), port) == PortText::OutOfRange) {
            Dialogs::showMessage(kPortRange.arg(QLatin1String(name)));
            box->setFocus();
            return;
        }
    }
    POP_SERVER = POPServer->text();
    POP_PORT = popPort;
    POP_ACCOUNT = POPAccount->text();
    POP_PASSWORD = POPPassword->text();
    SMTP_SERVER = SMTPServer->text();
    SMTP_PORT = smtpPort;
    SMTP_ACCOUNT = SMTPAccount->text();
    SMTP_PASSWORD = SMTPPassword->text();
    SMTP_AUTHTYPE = cboAuthType->currentIndex();
    Vantrel1->FROM_EMAIL = Email->text();
    close();
}

void TEMailSet1::CancelBtnClick() { close(); }

// ---- Send ----

void TEMailSet1::SendBtnClick() { SendRecordRemote(); }

void TEMailSet1::SendRecordRemote() {
    const QByteArray payload = ClientDataSet10.active() ? AccountPayload(ClientDataSet10) : QByteArray();
    Memo1->setPlainText(QString::fromUtf8(payload.mid(3)));
    QComboBox *peers = Vantrel1->ShareTab->CMBUSERS;
    if (peers->count() == 0 || payload.isEmpty()) {
        Memo1->clear();
        return;
    }
    peers->setCurrentIndex(0);
    // The passwords leave this machine: only to the peer the user agrees to.
    const QString account = fieldText(ClientDataSet10.fields(AcctField::AccountName));
    if (Dialogs::messageDlg(QStringLiteral("Send the mail account \"%1\" with its passwords to %2 ?")
                                .arg(account, peers->itemText(0))) == ModalResult::No) {
        Memo1->clear();
        return;
    }
    QBuffer stream;
    stream.setData(payload);
    stream.open(QIODevice::ReadOnly);
    SendAccountToPeer(0, stream);
    Memo1->clear();
}

void TEMailSet1::SendAccountToPeer(int entry, QIODevice &stream) {
    QComboBox *peers = Vantrel1->ShareTab->CMBUSERS;
    const auto to = peers->itemData(entry).value<TTetheringProfileInfo>();
    TTetheringAppProfile *profile = Vantrel1->TetheringAppProfile1;
    if (!profile->Connect(to))
        throw EAppError(QStringLiteral("Cannot connect to %1.").arg(peers->itemText(entry)));
    try {
        profile->SendStream(to, kAccountPayloadDescription, &stream);
    } catch (...) {
        profile->Disconnect(to);
        throw;
    }
    profile->Disconnect(to);
}
