// A slide show mailed as a package: the Share tab's "EMail" button fills the compose boxes, the
// SMTP road (aiosmtpd) carries "Transfer2.Zip" byte for byte, and on another working folder the
// POP3 road (Dovecot) lists it with the attachment badge and Save imports the show.
#include "Pop3TestServer.h"
#include "SlidesFixture.h"
#include "SmtpFixture.h"
#include "TestFiles.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "sharing/ShareTab.h"

#include <QListWidget>
#include <QPlainTextEdit>

using namespace slides;
using testfiles::readAll;

class TestMailPackage : public QObject {
    Q_OBJECT

private slots:
    void showTravelsByMail() {
        TestCA ca;
        QVERIFY(ca.ok);
        Pop3TestServer dovecot;
        QVERIFY2(dovecot.start(ca.file("server.pem"), ca.file("server.key"), {"rita:rita-pw"}),
                 qPrintable(dovecot.error()));
        SmtpTestServer smtp({});
        QVERIFY(smtp.port > 0);

        const QString show = QString::fromUtf8("Trip – Côte d'Azur");
        QMap<QString, QByteArray> files;  // name in the package -> bytes
        QByteArray package;
        {
            AppFixture app;
            writeMailSettings(ca.file("ca.pem"), 10);
            app.start();
            TVantrel1 *m = Vantrel1;
            const QString pics = app.path("pics");
            chooseShow(show);
            add(app, {writePhoto(pics + "/beach.jpg"), writePhoto(pics + "/b/cliff.jpg", {640, 480}),
                      writeSound(pics + "/song.mp3")});
            QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
            for (const char *f : {"beach.jpg", "b/cliff.jpg", "song.mp3"})
                files[QFileInfo(f).fileName()] = readAll(pics + "/" + f);
            m->FROM_EMAIL = "sam@example.org";
            SMTP_SERVER = "127.0.0.1";
            SMTP_PORT = smtp.port;
            SMTP_AUTHTYPE = 0;

            const int at = m->ShareTab->CMBSHRSLS->findText(show);
            QVERIFY(at >= 0);
            m->ShareTab->CMBSHRSLS->setCurrentIndex(at);
            m->ShareTab->ShrEMailBtn->click();
            QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
            TEMailTab *tab = m->EMailTab;
            QCOMPARE(m->TabControl1->currentWidget(), m->TabItem4);
            QCOMPARE(m->EMAIL_MODE, QString("N"));
            QCOMPARE(tab->Edit16->text(), QString("sam@example.org"));
            QCOMPARE(tab->Edit19->text(), "Send Slide Show - " + show);
            QCOMPARE(tab->Memo1->toPlainText(), "Send Slide Show - " + show);
            QCOMPARE(tab->ListBox5->count(), 1);
            QCOMPARE(tab->ListBox5->item(0)->text(), app.path("Transfer2.Zip"));
            package = readAll(app.path("Transfer2.Zip"));
            QVERIFY(package.startsWith("PK"));

            tab->Edit17->setText("Rita <rita@example.org>");
            tab->EMSendBtn->click();
            QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
            QCOMPARE(m->EMAIL_MODE, QString("S"));
            QCOMPARE(tab->Label21->text(), QString(" - New Message Sent - "));
        }

        // At the server: the boxes and the package, nothing else, headers 7-bit.
        const QStringList got = smtp.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject j = parseWithPython(got[0]);
        QCOMPARE(eightBitHeaders(j), QString());
        QCOMPARE(j["subject"].toString(), "Send Slide Show - " + show);
        QCOMPARE(j["to"].toString(), QString("Rita <rita@example.org>"));
        QCOMPARE(j["body"].toString().trimmed(), "Send Slide Show - " + show);
        const QJsonArray atts = j["attachments"].toArray();
        QCOMPARE(atts.size(), 1);
        QCOMPARE(atts[0]["filename"].toString(), QString("Transfer2.Zip"));
        QCOMPARE(atts[0]["size"].toInt(), int(package.size()));
        QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(package));

        // Another working folder reads it over POP3 as a delivery agent put it into the mailbox.
        QVERIFY(dovecot.deliver("rita", readAll(got[0])));
        AppFixture app;
        writeMailSettings(ca.file("ca.pem"), 10);
        app.start();
        TVantrel1 *m = Vantrel1;
        TEMailTab *tab = m->EMailTab;
        POP_SERVER = "127.0.0.1";
        POP_PORT = dovecot.pop3Port;
        POP_ACCOUNT = "rita";
        POP_PASSWORD = "rita-pw";
        QVERIFY(items(m->SlideShowsTab->CMBSLDSHW).indexOf(show) < 0);
        tab->EMReceive->click();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(tab->TileList3->count(), 1);
        QCOMPARE(tab->TileList3->tile(0).badge(), QString("*"));
        QCOMPARE(tab->TileList3->tile(0).detailCaption(), "Send Slide Show - " + show);
        tab->TileList3->setSelectedTileIndex(0);
        emit tab->TileList3->tileClick(0);
        QCOMPARE(tab->ListBox5->count(), 1);
        QCOMPARE(tab->ListBox5->item(0)->text(), QString("Transfer2.Zip"));
        QVERIFY(tab->SaveAttBtn->isEnabled());

        tab->ListBox5->setCurrentRow(0);
        tab->SaveAttBtn->click();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(app.dialogs.questions.size(), 0);  // no question on this road
        QCOMPARE(readAll(app.path("EMailAttm/Transfer2.Zip")), package);
        // The show is in the library with its files unpacked into "Pictures".
        QCOMPARE(m->CURSLIDESHOW, show);
        QVERIFY(items(m->SlideShowsTab->CMBSLDSHW).contains(show));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = app.path("Pictures/" + it.key());
            QCOMPARE(readAll(path), it.value());
            DataSet &table = it.key().endsWith(".mp3") ? m->ClientDataSet2 : m->ClientDataSet1;
            table.setFiltered(false);
            QVERIFY2(table.locate("FilePath", path), qPrintable(path));
            QCOMPARE(table.fieldByName("SLSName").asString(), show);
        }
    }
};

QTEST_MAIN(TestMailPackage)
#include "tst_mailpackage.moc"
