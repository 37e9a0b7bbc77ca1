// POP3S on port 995 (TLS from the first byte) against a real Dovecot, inside a network namespace
// of the test's own (tests/mail/in_netns.sh), so the fixed port is private to this run.
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "platform/mail/Pop3Client.h"

#include <QSettings>
#include <QTest>

class TestPop3s : public QObject {
    Q_OBJECT
    TestCA ca;
    Pop3TestServer dovecot;
    QTemporaryDir work;
    QString oldDir;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("VANTREL_NO_NETNS"))
            QSKIP("needs a network namespace of its own for port 995");
        QVERIFY(ca.ok);
        QVERIFY2(dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")),
                               {QStringLiteral("dora:pw995")}, 995),
                 qPrintable(dovecot.error()));
        QCOMPARE(dovecot.pop3sPort, 995);
        oldDir = QDir::currentPath();
        QDir::setCurrent(work.path());
    }
    void cleanupTestCase() { QDir::setCurrent(oldDir); }

    void implicitTls_data() {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("test CA trusted") << true;
        QTest::newRow("certificate not trusted") << false;
    }
    void implicitTls() {
        QFETCH(bool, trusted);
        {
            QSettings s(QDir(work.path()).filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/CAFile"),
                       ca.file(trusted ? QStringLiteral("ca.pem") : QStringLiteral("self.pem")));
            s.setValue(QStringLiteral("Mail/TimeoutSeconds"), 10);
        }
        QVERIFY(dovecot.deliver(QStringLiteral("dora"), "Subject: over 995\r\nFrom: a@b.c\r\n\r\nhello\r\n"));
        MailServer server;
        server.host = QStringLiteral("127.0.0.1");
        server.port = 995;
        server.user = QStringLiteral("dora");
        server.password = QStringLiteral("pw995");
        server.login = true;
        Pop3Client pop;
        try {
            pop.connect(server);
            QVERIFY2(trusted, "a certificate of an untrusted CA must be refused");
            QVERIFY(pop.isSecured());
            QVERIFY(pop.stat() >= 1);
            QVERIFY(pop.retrieve(1).contains("Subject: over 995"));
        } catch (const EMailError &e) {
            QVERIFY2(!trusted, qPrintable(e.message()));
            QCOMPARE(e.cause(), EMailError::CertificateUntrusted);
            QVERIFY2(e.message().contains(QStringLiteral("127.0.0.1:995")), qPrintable(e.message()));
            QVERIFY(!e.message().contains(server.password));
            QVERIFY(!pop.isConnected());
        }
    }
};

QTEST_GUILESS_MAIN(TestPop3s)
#include "tst_pop3s.moc"
