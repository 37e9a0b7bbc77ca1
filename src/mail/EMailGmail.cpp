// The EMail tab with a Gmail account: the "GMail" button's sign-in, the inbox as message tiles,
// reading a message, and Gmail's part of Send, Reply, Forward and "Delete Message".
#include "mail/EMailTab.h"
#include "platform/Errors.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/GMail.h"
#include "platform/tiles/TileList.h"
#include "platform/ui/Handlers.h"
#include "shell/Vantrel1.h"
#include "shell/styles/StyleBooks.h"

#include <QLabel>

namespace {
const QColor Red(0xFF, 0x00, 0x00);
const QColor Green(0x00, 0x80, 0x00);

TGMail *gmail() { return Vantrel1->TMSFMXCloudGMail1; }

// Cuts a box's text at every ";" after making sure it ends in one; the box shows the added ";".
QStringList semicolonPieces(QLineEdit *box) {
    QString text = box->text();
    if (text.isEmpty())
        return {};
    if (!text.endsWith(QLatin1Char(';'))) {
        text += QLatin1Char(';');
        box->setText(text);
    }
    QStringList pieces = text.split(QLatin1Char(';'));
    pieces.removeLast();  // what follows the final ";"
    return pieces;
}

// Address texts joined by ";" with no blanks and none after the last.
QString joined(const QStringList &addresses) { return addresses.join(QLatin1Char(';')); }
}  // namespace

void TEMailTab::setupGmail(TGMail *component) {
    Handlers::bind(EMGMailBtn, &QPushButton::clicked, this, &TEMailTab::EMGMailBtnClick);
    Handlers::bind(component, &TOAuth2Client::receivedAccessToken, this,
                   &TEMailTab::TMSFMXCloudGMail1ReceivedAccessToken);
    m_gmail = component;
}

void TEMailTab::requireGmail() const {
    if (!m_gmail)
        throw EAppError(QStringLiteral("Gmail is not available"));
}

void TEMailTab::gmailReplyFill() {
    requireGmail();
    const TGMailMessage &mail = gmail()->mail(TileList3->selectedTileIndex());
    // The answer goes to whoever the message asks replies to go to, else its sender.
    Edit17->setText(joined(mail.replyTo.isEmpty() ? QStringList{mail.from} : mail.replyTo));
    Edit16->setText(mail.from);
    if (Vantrel1->EMAIL_MODE == QLatin1String("R")) {
        Msg.body.clear();
        Msg.textParts.clear();
        Msg.attachments.clear();
    }
}

void TEMailTab::gmailForwardReload() {
    requireGmail();
    gmail()->getMailList(QStringLiteral("INBOX"), Vantrel1->NUMEMAIL_READ);
}

void TEMailTab::EMGMailBtnClick() {
    TVantrel1 *m = Vantrel1;
    TGMail *c = gmail();
    c->configure();
    c->requireKeys(QStringLiteral("Google"));
    c->setTokenFile(m->ROOTPATH + m->FILE_DELIM + QStringLiteral("google.ini"), QStringLiteral("tokens"));
    c->LoadTokens();
    bool valid = c->TestTokens();
    if (!valid) {
        c->RefreshAccess();
        valid = c->TestTokens();
    }
    if (valid) {
        m->USEGMAIL_FLG = true;
        EMReceiveClick();
    } else {
        // The token event signs in and lists while the window is still open.
        c->DoAuth();
    }
    m->Label1->setText(QStringLiteral("GMail Account Selected."));
    StyleBooks::setTextColor(EMGMailBtn, Red);
}

void TEMailTab::TMSFMXCloudGMail1ReceivedAccessToken() {
    gmail()->SaveTokens();
    // The account's address, for the From of what it sends.
    gmail()->TestTokens();
    Vantrel1->USEGMAIL_FLG = true;
    EMReceiveClick();
}

void TEMailTab::ReceiveGMail() {
    TGMail *c = gmail();
    // The window takes input while the inbox is listed; a second listing meanwhile would only
    // repeat the first.
    static bool listing = false;
    if (listing)
        return;
    Panel1->setCursor(Qt::BusyCursor);
    {
        listing = true;
        struct Done {
            ~Done() { listing = false; }
        } done;
        try {
            c->getMailList(QStringLiteral("INBOX"), Vantrel1->NUMEMAIL_READ);
        } catch (const ECloudCancelled &) {
            Panel1->unsetCursor();
            return;  // the program is closing
        }
    }
    TileList3->beginUpdate();
    struct Release {
        TTileList *list;
        ~Release() { list->endUpdate(); }
    } release{TileList3};
    TileList3->clear();
    for (int i = 0; i < c->mails().size(); ++i) {
        const TGMailMessage &mail = c->mails()[i];
        TTile &tile = TileList3->addTile();
        TileList3->setRowHeight(0);
        TileList3->setColumnWidth(0);
        tile.setBadge(QString());
        const QString caption = mail.dateTime + QStringLiteral(" -") + mail.from;
        tile.setCaption(caption);
        tile.setNotes(caption);
        tile.setDetailNotes(mail.subject);
        tile.setTag(i);
    }
}

void TEMailTab::ShowGMessage() {
    const TGMailMessage &mail = gmail()->mail(TileList3->selectedTileIndex());
    Edit16->setText(mail.from);
    Edit17->setText(joined(mail.to));
    Edit18->setText(joined(mail.cc));
    Edit19->setText(mail.subject);
    Memo1->setPlainText(mail.body);
    Label21->setText(mail.dateTime.trimmed());
    Label21->setVisible(true);
    // The message's own attachments, by the names a POP3 reading shows.
    listAttachments(mail.message.attachments);
    Panel1->unsetCursor();
}

void TEMailTab::DelGMessage() {
    // Only the local list loses it; the listing that follows brings it back.
    const int index = TileList3->selectedTileIndex();
    if (index >= 0 && index < gmail()->mails().size())
        gmail()->removeMail(index);
    ReceiveGMail();
}

void TEMailTab::GMailSend() {
    TVantrel1 *m = Vantrel1;
    if (Edit16->text().isEmpty() && Edit17->text().isEmpty())
        return;
    TGMail *c = gmail();
    TGMailMessage mail;
    mail.subject = Edit19->text();
    const QString body = Memo1->toPlainText();
    if (!body.isEmpty())
        for (const QString &line : body.split(QLatin1Char('\n')))
            mail.body += line + QLatin1Char('\n');
    mail.to = semicolonPieces(Edit17);
    mail.cc = semicolonPieces(Edit18);
    // Only this message's files: files handed over for an earlier message stay with it.
    QStringList files;
    for (int i = 0; i < ListBox5->count(); ++i)
        files << ListBox5->item(i)->text();
    c->setFiles(files);
    if (ListBox5->count() == 1)
        mail.fileName = ListBox5->item(0)->text();
    // Listed bare names are the read message's attachments and go out from its own bytes.
    mail.message.attachments = m_listed;
    // A refused send raises Google's own reason: the handler stops there, so nothing goes on to
    // say the message was sent.
    try {
        c->sendMail(mail);
    } catch (...) {
        m->Label7->setText(QStringLiteral("Error sending email"));
        StyleBooks::setTextColor(m->Label7, Red);
        emit sendFinished(false);
        throw;
    }
    m->Label7->setText(QStringLiteral("Email was sent"));
    StyleBooks::setTextColor(m->Label7, Green);
    emit sendFinished(true);
}
