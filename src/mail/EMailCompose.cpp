// The EMail tab's modes (reading "R", composing "N", just sent "S"), New/Send, Reply, Forward and
// the SMTP send with its zip road.
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/mail/SmtpClient.h"
#include "shell/OptionsRecord.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"

#include "platform/zip/Zip.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QtConcurrent>

#include <algorithm>
#include <exception>

namespace {
const QString kZipFailure =
    QStringLiteral("Could Not Create Zip File - Invalid Folder Location - Double Click to Locate");
}

// ---- Modes ----

void TEMailTab::EMSendBtnClick(QObject *) {
    TVantrel1 *m = Vantrel1;
    // A click that arrives while a send is under way waits for nothing and changes nothing.
    if (m_sending)
        return;
    if (m->EMAIL_MODE == QLatin1String("R")) {
        NewMessage();
    } else if (m->EMAIL_MODE == QLatin1String("N")) {
        EMSendBtn->setText(QStringLiteral("Send"));
        if (m->USEGMAIL_FLG)
            SendMessage2();
        else
            SendMessage();
        m->EMAIL_MODE = QStringLiteral("S");
        if (m->REPLYFORWRD_FLG.isEmpty()) {
            Label21->setText(QStringLiteral(" - New Message Sent - "));
        } else if (m->REPLYFORWRD_FLG == QLatin1String("R")) {
            Label21->setText(QStringLiteral(" - Reply Message Sent - "));
            m->EMAIL_MODE = QStringLiteral("R");
        } else if (m->REPLYFORWRD_FLG == QLatin1String("F")) {
            Label21->setText(QStringLiteral(" - Forward Message Sent - "));
            m->EMAIL_MODE = QStringLiteral("R");
        }
        setBusy(false);
    } else if (m->EMAIL_MODE == QLatin1String("S")) {
        m->REPLYFORWRD_FLG.clear();
        m->EMAIL_MODE = QStringLiteral("R");
        EMSendBtn->setText(QStringLiteral("New"));
        Label21->setText(QStringLiteral(" - Receive Mode - "));
        Label21->repaint();
    }
}

void TEMailTab::NewMessage() {
    TVantrel1 *m = Vantrel1;
    m->REPLYFORWRD_FLG.clear();
    EMSendBtn->setText(QStringLiteral("Send"));
    AttachBtn->setEnabled(true);
    DellAttBtn->setEnabled(true);
    m->EMAIL_MODE = QStringLiteral("N");
    Label21->setText(QStringLiteral(" - Compose New - "));
    Edit16->setText(m->FROM_EMAIL);
    Edit17->clear();
    Edit18->clear();
    Edit19->clear();
    Memo1->clear();
    // With Gmail a new message starts without attachments: the names of a message read there
    // stand for nothing the new message could carry.
    if (m->USEGMAIL_FLG) {
        ListBox5->clear();
        m_listed.clear();
    }
    if (m->AUTOFILLEM_FLG)
        SetEMailOption();
    Edit17->setFocus();
}

void TEMailTab::EMReplyClick(QObject *) {
    TVantrel1 *m = Vantrel1;
    if (m_sending)
        return;
    if (m->USEGMAIL_FLG) {
        gmailReplyFill();
    } else {
        // The reply goes to whoever the read message asks replies to go to, else its sender.
        const QList<MailAddress> to = Msg.replyTo.isEmpty() ? QList<MailAddress>{Msg.from} : Msg.replyTo;
        QList<MailAddress> named;
        for (const MailAddress &a : to)
            if (!a.isEmpty())
                named << a;
        Edit17->setText(::Msg::joinAddresses(named));
    }
    AttachBtn->setEnabled(true);
    DellAttBtn->setEnabled(true);
    if (m->EMAIL_MODE == QLatin1String("R")) {
        EMSendBtn->setText(QStringLiteral("Send"));
        m->EMAIL_MODE = QStringLiteral("N");
        Edit16->setText(POP_ACCOUNT);
        Label21->setText(QStringLiteral(" - Compose Reply - "));
        m->REPLYFORWRD_FLG = QStringLiteral("R");
        Memo1->clear();
        Memo1->setFocus();
    }
}

void TEMailTab::EMForwardBtnClick(QObject *) {
    TVantrel1 *m = Vantrel1;
    if (m_sending)
        return;
    if (m->USEGMAIL_FLG) {
        gmailForwardReload();
        Edit17->clear();
    } else {
        Edit16->setText(POP_ACCOUNT);
    }
    if (m->EMAIL_MODE == QLatin1String("R")) {
        EMSendBtn->setText(QStringLiteral("Send"));
        m->EMAIL_MODE = QStringLiteral("N");
        Label21->setText(QStringLiteral(" - Forward Message - "));
        m->REPLYFORWRD_FLG = QStringLiteral("F");
        Edit17->setFocus();
    }
}

void TEMailTab::SetEMailOption() {
    DataSet &t = Vantrel1->ClientDataSet3;
    if (!t.active() || t.isEmpty())
        return;
    bool first = true;
    for (int f = OptField::ToEMailAddr1; f <= OptField::ToEMailAddr10; ++f) {
        if (t.fields(f).isNull() || t.fields(f).asString().trimmed().isEmpty())
            continue;
        const QString entry = t.fields(f).asString() + QLatin1Char(';');
        Edit17->setText(first ? entry : Edit17->text() + entry);
        first = false;
    }
}

// ---- Sending ----

void TEMailTab::setBusy(bool busy) {
    if (busy)
        Panel1->setCursor(Qt::WaitCursor);
    else
        Panel1->unsetCursor();
    AniIndicator1->setEnabled(busy);
    AniIndicator1->setVisible(busy);
}

void TEMailTab::SendMessage2() {
    requireGmail();
    GMailSend();
}

void TEMailTab::SendMessage() {
    setBusy(true);
    try {
        // A fresh message per send: exactly what the boxes and the list hold now.
        ::Msg out;
        out.body = Memo1->toPlainText().isEmpty() ? QStringList() : Memo1->toPlainText().split(QLatin1Char('\n'));
        out.setFrom(Edit16->text());
        out.setReplyTo(Edit16->text());
        out.setTo(Edit17->text());
        out.subject = Edit19->text();
        out.setCc(Edit18->text());

        if (ListBox5->count() > 0) {
            if (CHKZIP->isChecked()) {
                if (!CreateZipFile()) {
                    // Nothing goes out without the files it was meant to carry; the text stays
                    // on screen (the clock's label would lose it within a second).
                    Edit20->setFocus();
                    throw EInOutError(kZipFailure);
                }
                if (QFileInfo::exists(Edit20->text()))
                    out.attachFile(QFileInfo(Edit20->text()).absoluteFilePath());
            } else {
                // A bare name is an attachment of the message read, from its own bytes.
                for (int i = 0; i < ListBox5->count(); ++i)
                    out.attachListed(ListBox5->item(i)->text(), m_listed);
            }
        }

        if (SMTP_AUTHTYPE == 0)
            m_smtpLogin = false;
        else if (SMTP_AUTHTYPE == 1)
            m_smtpLogin = true;
        MailServer server;
        server.host = SMTP_SERVER.trimmed();
        server.port = SMTP_PORT;
        server.login = m_smtpLogin;
        server.user = SMTP_ACCOUNT;
        server.password = SMTP_PASSWORD;

        disconnectPOP();
        runSend(server, out);
    } catch (...) {
        setBusy(false);
        emit sendFinished(false);
        throw;
    }
    emit sendFinished(true);
}

void TEMailTab::runSend(const MailServer &server, const ::Msg &message) {
    // The window keeps handling events while the send runs on a pool thread; the buttons that
    // change the mode are held until it is over.
    m_sending = true;
    const QList<QWidget *> held{EMSendBtn, EMReply, EMForwardBtn, CMBACCOUNTS, EMSetup};
    QList<bool> wasEnabled;
    for (QWidget *w : held) {
        wasEnabled << w->isEnabled();
        w->setEnabled(false);
    }
    std::exception_ptr error;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([server, message, &error] {
        try {
            SmtpClient(server).send(message);
        } catch (...) {
            error = std::current_exception();
        }
    }));
    if (!watcher.isFinished())
        loop.exec();
    watcher.waitForFinished();
    for (int i = 0; i < held.size(); ++i)
        held[i]->setEnabled(wasEnabled[i]);
    m_sending = false;
    if (error)
        std::rethrow_exception(error);
}

bool TEMailTab::CreateZipFile() {
    TVantrel1 *m = Vantrel1;
    const QString path = Edit20->text();
    const int p = InStrRev(path, m->FILE_DELIM2);
    if (p > 0) {
        const QString folder = path.left(p - 1);
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return false;
    }
    if (path.trimmed().isEmpty() || QFileInfo(path).isDir())
        throw EInOutError(QStringLiteral("Cannot create the zip file \"%1\"").arg(path));

    // Built beside the target and renamed into place: a file that cannot be read leaves no
    // half-written archive behind.
    // A bare name is packed from the read message's own bytes, never from a local file of that name.
    QStringList sources;
    for (int i = 0; i < ListBox5->count(); ++i) {
        const QString entry = ListBox5->item(i)->text();
        if (entry.contains(QLatin1Char('/'))) {
            sources << entry;
            continue;
        }
        const auto found =
            std::find_if(m_listed.begin(), m_listed.end(), [&](const MsgAttachment &a) { return a.fileName == entry; });
        if (found == m_listed.end())
            throw EInOutError(QStringLiteral("Attachment file not found or not readable: \"%1\"").arg(entry));
        sources << attachmentFile(*found);
    }
    ZipWriter zip(path);
    for (int i = 0; i < ListBox5->count(); ++i)
        zip.addFile(QFileInfo(ListBox5->item(i)->text()).fileName(), sources[i]);
    zip.finish();
    return true;
}

void TEMailTab::Edit20DblClick(QObject *) {
    TOpenDialog &d = Vantrel1->OpenDialog1;
    d.filter = QStringLiteral("Zip Files|*.zip");
    if (d.execute() && !d.files.isEmpty())
        Edit20->setText(d.files.first() + QStringLiteral(".zip"));
}
