// The EMail tab's modes (reading "R", composing "N", just sent "S"), New/Send, Reply, Forward and
// the SMTP send with its zip road.
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/mail/SmtpClient.h"
#include "shell/OptionsRecord.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"

#include "platform/ui/OffThread.h"
#include "platform/zip/Zip.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace {
const QString kZipFailure =
    QStringLiteral("Could Not Create Zip File - Invalid Folder Location - Double Click to Locate");
}

// ---- Modes ----

void TEMailTab::EMSendBtnClick(QObject *sender) {
    TVantrel1 *m = Vantrel1;
    if (m_sending) {
        // While a send is under way the button reads "Cancel". A click of it cancels the send,
        // except the second click of a double click on Send; a call without the button changes
        // nothing.
        if (sender == EMSendBtn && m_sendClock.isValid() &&
            m_sendClock.elapsed() >= QApplication::doubleClickInterval())
            CancelSend();
        return;
    }
    if (m->EMAIL_MODE == QLatin1String("R")) {
        NewMessage();
    } else if (m->EMAIL_MODE == QLatin1String("N")) {
        EMSendBtn->setText(QStringLiteral("Send"));
        // From here on a second send cannot start: the steps before the SMTP exchange also turn
        // the event loop.
        m_sending = true;
        m_sendCancelled = false;
        m_sendWritten = false;
        m_sendClock.start();
        QPointer<TEMailTab> self(this);
        auto over = qScopeGuard([self] {
            if (self)
                self->m_sending = false;
        });
        try {
            if (m->USEGMAIL_FLG)
                SendMessage2();
            else
                SendMessage();
        } catch (const EMailError &e) {
            if (!self || e.cause() != EMailError::Cancelled || !m_sendCancelled)
                throw;
            // Cancelled by the user or by quitting: said on the status line, the message stays
            // composed.
            m->Label7->setText(m_sendWritten
                                   ? QStringLiteral("Send cancelled while the server was confirming it: the message "
                                                    "may have been delivered")
                                   : QStringLiteral("Send cancelled: the message was not sent"));
            return;
        }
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

void TEMailTab::CancelSend() {
    if (!m_sending)
        return;
    m_sendCancelled = true;
    if (m_smtp)
        m_smtp->cancel();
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
        // A From text that is no address (Reply puts the POP user name there) stands for the
        // account's own address; nothing is ever completed with this machine's name.
        out.setFrom(Edit16->text());
        if (!::Msg::isMailAddress(out.from.address)) {
            const MailAddress own = ::Msg::parseAddress(Vantrel1->FROM_EMAIL);
            if (!::Msg::isMailAddress(own.address))
                throw EAppError(QStringLiteral("The From box holds no e-mail address (\"%1\") and the current account "
                                               "has none: fill in the From address")
                                    .arg(Edit16->text().left(200)));
            out.from = own;
        }
        out.replyTo = {out.from};
        out.setTo(Edit17->text());
        out.subject = Edit19->text();
        out.setCc(Edit18->text());
        // Every recipient is an address, or nothing goes out.
        for (const auto &[list, box] :
             {std::pair{&out.to, QStringLiteral("To")}, std::pair{&out.cc, QStringLiteral("CC")}})
            for (const MailAddress &a : *list)
                if (!::Msg::isMailAddress(a.address))
                    throw EAppError(QStringLiteral("\"%1\" in the %2 box is not an e-mail address; nothing was sent")
                                        .arg(a.display().left(200), box));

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
        if (m_sendCancelled)
            throw EMailError(EMailError::Cancelled, QStringLiteral("The send was cancelled"));
        runSend(server, out);
    } catch (...) {
        setBusy(false);
        emit sendFinished(false);
        throw;
    }
    emit sendFinished(true);
}

void TEMailTab::runSend(const MailServer &server, const ::Msg &message) {
    // The window keeps handling events while the send runs on a pool thread. The buttons that
    // change the mode or start other mail work are held; Send reads "Cancel" and stops it. The
    // main window closing (Quit) stops it too, and quitting does even when nothing else did.
    auto client = std::make_shared<SmtpClient>(server);
    m_smtp = client;
    m_sendWritten = false;
    const QList<QWidget *> held{EMReply, EMForwardBtn, CMBACCOUNTS, EMSetup, EMReceive, EMGMailBtn};
    QList<bool> wasEnabled;
    for (QWidget *w : held) {
        wasEnabled << w->isEnabled();
        w->setEnabled(false);
    }
    const QString caption = EMSendBtn->text();
    EMSendBtn->setText(QStringLiteral("Cancel"));
    EMSendBtn->setEnabled(true);
    QMetaObject::Connection onClose;
    if (Vantrel1)
        onClose = connect(Vantrel1, &TVantrel1::closed, this, &TEMailTab::CancelSend);
    QPointer<TEMailTab> self(this);
    auto restore = qScopeGuard([self, held, wasEnabled, caption, onClose, client] {
        QObject::disconnect(onClose);
        if (!self)
            return;
        for (int i = 0; i < held.size(); ++i)
            held[i]->setEnabled(wasEnabled[i]);
        self->EMSendBtn->setText(caption);
        self->m_sendWritten = client->messageWritten();
        self->m_smtp.reset();
    });
    OffThread::Wait wait;
    wait.cancel = [self, client] {
        if (self)
            self->m_sendCancelled = true;
        client->cancel();
    };
    OffThread::run([client, &message] { client->send(message); }, wait);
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
    QStringList names;
    for (int i = 0; i < ListBox5->count(); ++i)
        names << QFileInfo(ListBox5->item(i)->text()).fileName();
    // Packing grows with the files: it runs off the GUI thread, which keeps painting. Quitting
    // stops it between two files; the unfinished archive is removed.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    OffThread::Wait wait;
    wait.input = OffThread::Input::Held;
    QPointer<TEMailTab> self(this);
    wait.cancel = [stop, self] {
        *stop = true;
        if (self)
            self->m_sendCancelled = true;
    };
    OffThread::run(
        [&] {
            ZipWriter zip(path);
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (*stop)
                    throw EMailError(EMailError::Cancelled, QStringLiteral("The send was cancelled"));
                zip.addFile(names[i], sources[i]);
            }
            zip.finish();
        },
        wait);
    return true;
}

void TEMailTab::Edit20DblClick(QObject *) {
    TOpenDialog &d = Vantrel1->OpenDialog1;
    d.filter = QStringLiteral("Zip Files|*.zip");
    if (d.execute() && !d.files.isEmpty())
        Edit20->setText(d.files.first() + QStringLiteral(".zip"));
}
