// Screenshots of the EMail tab: messages received from a private Dovecot, one read with its
// attachments listed, the page viewer, and a receive waiting on a slow server.
// Run under an X server (scripts/xvfb.sh):
//   shots_email OUTDIR
#include "AppFixture.h"
#include "FakePop3.h"
#include "MailSamples.h"
#include "Pop3TestServer.h"
#include "ShotTools.h"
#include "SmtpFixture.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/tiles/TileList.h"
#include "shell/help/QuikStart1.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>

namespace {
using shots::shoot;
using shots::wait;
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/email"));
    TestCA ca;
    Pop3TestServer dovecot;
    if (!ca.ok || !dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")),
                                 {QStringLiteral("reader:pw"), QStringLiteral("crowded:pw")}))
        qFatal("no test mail server: %s", qPrintable(dovecot.error()));
    QImage photo(320, 200, QImage::Format_RGB32);
    photo.fill(QColor(60, 130, 200));
    QByteArray jpeg;
    QBuffer buf(&jpeg);
    buf.open(QIODevice::WriteOnly);
    photo.save(&buf, "JPEG");
    for (int n = 1; n <= 5; ++n)
        dovecot.deliver(QStringLiteral("reader"), samples::plain(n));
    // A message without a sender.
    dovecot.deliver(QStringLiteral("reader"), samples::plain(6).replace("From: Sender 6 <s6@example.org>\r\n", ""));
    dovecot.deliver(QStringLiteral("reader"), samples::alternative());
    dovecot.deliver(QStringLiteral("reader"),
                    samples::withFiles({{"Harbour.jpg", jpeg}, {"Transfer2.Zip", QByteArray(2000, 'z')}},
                                       "Photos from the harbour"));

    // A message over the size limit between two that read.
    dovecot.deliver(QStringLiteral("crowded"), samples::plain(1));
    dovecot.deliver(QStringLiteral("crowded"), samples::plain(2) + QByteArray(998, 'o').append("\r\n").repeated(300));
    dovecot.deliver(QStringLiteral("crowded"), samples::plain(3));

    AppFixture app;
    {
        QSettings s(app.path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Mail/CAFile"), ca.file(QStringLiteral("ca.pem")));
    }
    app.start();
    QuikStart1->hide();
    Vantrel1->move(0, 0);
    // The window at the size it opens with.
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
    POP_SERVER = QStringLiteral("127.0.0.1");
    POP_PORT = dovecot.pop3Port;
    POP_ACCOUNT = QStringLiteral("reader");
    POP_PASSWORD = QStringLiteral("pw");
    Vantrel1->EMBOLD_FLG = true;
    TEMailTab *tab = Vantrel1->EMailTab;
    {
        // Account names as a user gives them.
        const QSignalBlocker quiet(tab->CMBACCOUNTS);
        tab->CMBACCOUNTS->clear();
        tab->CMBACCOUNTS->addItems({QStringLiteral("Examiner TLS"), QStringLiteral("Home (plain)")});
    }
    tab->EMReceive->click();
    const int last = tab->TileList3->count() - 1;
    tab->TileList3->setSelectedTileIndex(last);
    emit tab->TileList3->tileClick(last);
    tab->ListBox5->setCurrentRow(0);
    shoot(Vantrel1, out + QStringLiteral("/email_read.png"));

    tab->TileList3->setSelectedTileIndex(last - 1);
    emit tab->TileList3->tileClick(last - 1);
    QTimer::singleShot(0, [&] {
        QWidget *popup = QApplication::activeModalWidget();
        if (popup) {
            shoot(popup, out + QStringLiteral("/email_view.png"));
            popup->close();
        }
    });
    tab->ViewBtn->click();

    // A message that was not read: its tile says why, and so does the status line after a click.
    {
        QSettings s(app.path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Mail/MaxMessageBytes"), 200000);
    }
    POP_ACCOUNT = QStringLiteral("crowded");
    tab->EMReceive->click();
    tab->TileList3->setSelectedTileIndex(1);
    emit tab->TileList3->tileClick(1);
    shoot(Vantrel1, out + QStringLiteral("/email_unread.png"));
    POP_ACCOUNT = QStringLiteral("reader");

    // A slow server: the busy cursor and the running indicator while the receive waits.
    FakePop3 slow;
    slow.answers.insert("STAT", "+OK 1 100\r\n");
    slow.answers.insert("TOP", "+OK\r\nFrom: slow@example.org\r\nSubject: slow\r\n\r\n.\r\n");
    slow.answers.insert("RETR", "+OK\r\nFrom: slow@example.org\r\nSubject: slow\r\n\r\nbody\r\n.\r\n");
    slow.delays.insert("TOP", 2500);
    POP_PORT = slow.port();
    QTimer::singleShot(1200, [&] { shoot(Vantrel1, out + QStringLiteral("/email_receiving.png")); });
    tab->EMReceive->click();
    return 0;
}
