// A message sent by the SMTP road (aiosmtpd) and read back by the POP3 road (Dovecot, the EMail
// tab): texts as written, attachments byte-identical once saved.
#include "AppFixture.h"
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "TestFiles.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/mail/SmtpClient.h"
#include "platform/tiles/TileList.h"

#include <QtConcurrent>

class TestMailRoundTrip : public QObject {
    Q_OBJECT

private slots:
    void sentThenReceived() {
        TestCA ca;
        QVERIFY(ca.ok);
        Pop3TestServer dovecot;
        QVERIFY2(dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")),
                               {QStringLiteral("rita:rita-pw")}),
                 qPrintable(dovecot.error()));
        SmtpTestServer::Options o;
        o.tls = SmtpTestServer::StartTls;
        o.cert = ca.file(QStringLiteral("server.pem"));
        o.key = ca.file(QStringLiteral("server.key"));
        SmtpTestServer smtp(o);
        QVERIFY(smtp.port);

        AppFixture app;
        writeMailSettings(ca.file(QStringLiteral("ca.pem")), 10);

        // Files of every kind of byte, one with a name that needs encoding.
        QByteArray binary(150000, Qt::Uninitialized);
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 7919) >> 3);
        const QString binPath = app.path(QStringLiteral("out/photos.bin"));
        const QString textPath = app.path(QString::fromUtf8("out/R\xC3\xA9sum\xC3\xA9 notes.txt"));
        QDir().mkpath(app.path(QStringLiteral("out")));
        testfiles::writeFile(binPath, binary);
        testfiles::writeFile(textPath, "line one\r\n.line with a dot\nno newline at the end");

        Msg out;
        out.setFrom(QStringLiteral("Sam Sender <sam@example.org>"));
        out.setTo(QStringLiteral("rita@example.org; Other <other@example.org>"));
        out.setCc(QStringLiteral("copy@example.org"));
        out.subject = QString::fromUtf8("Photos \xE2\x80\x93 caf\xC3\xA9");
        out.body = {QStringLiteral("Hello Rita,"), QStringLiteral(".a line that starts with a dot"),
                    QStringLiteral("Sam")};
        out.attachFile(binPath);
        out.attachFile(textPath);
        MailServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = smtp.port;
        QString sendError;
        QtConcurrent::run([&] {
            try {
                SmtpClient(server).send(out);
            } catch (const std::exception &e) {
                sendError = QString::fromLocal8Bit(e.what());
            }
        }).waitForFinished();
        QVERIFY2(sendError.isEmpty(), qPrintable(sendError));
        QCOMPARE(smtp.messages().size(), 1);
        // What the SMTP server accepted goes into the mailbox as a delivery agent would put it.
        QVERIFY(dovecot.deliver(QStringLiteral("rita"), testfiles::readAll(smtp.messages().first())));

        app.start();
        POP_SERVER = QStringLiteral("127.0.0.1");
        POP_PORT = dovecot.pop3Port;
        POP_ACCOUNT = QStringLiteral("rita");
        POP_PASSWORD = QStringLiteral("rita-pw");
        TEMailTab *tab = Vantrel1->EMailTab;
        tab->EMReceive->click();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(tab->TileList3->count(), 1);
        QCOMPARE(tab->TileList3->tile(0).badge(), QStringLiteral("*"));
        tab->TileList3->setSelectedTileIndex(0);
        emit tab->TileList3->tileClick(0);
        QCOMPARE(tab->Edit16->text(), QStringLiteral("Sam Sender <sam@example.org>"));
        QCOMPARE(tab->Edit17->text(), QStringLiteral("rita@example.org, Other <other@example.org>"));
        QCOMPARE(tab->Edit18->text(), QStringLiteral("copy@example.org"));
        QCOMPARE(tab->Edit19->text(), out.subject);
        QCOMPARE(tab->Memo1->toPlainText().split(QLatin1Char('\n')).mid(0, 3), out.body);
        QCOMPARE(tab->ListBox5->count(), 2);
        QCOMPARE(tab->ListBox5->item(0)->text(), QStringLiteral("photos.bin"));
        QCOMPARE(tab->ListBox5->item(1)->text(), QString::fromUtf8("R\xC3\xA9sum\xC3\xA9 notes.txt"));

        // Each file saved by its own Save is the file that was sent.
        tab->ListBox5->setCurrentRow(0);
        tab->SaveAttBtn->click();
        QCOMPARE(testfiles::readAll(app.path(QStringLiteral("EMailAttm/photos.bin"))), binary);
        tab->ListBox5->setCurrentRow(1);
        tab->SaveAttBtn->click();
        QCOMPARE(testfiles::readAll(app.path(QString::fromUtf8("EMailAttm/R\xC3\xA9sum\xC3\xA9 notes.txt"))),
                 testfiles::readAll(textPath));
    }
};

QTEST_MAIN(TestMailRoundTrip)
#include "tst_mailroundtrip.moc"
