// The POP3 client against a real Dovecot (STLS with a test CA) and against a misbehaving fake.
#include "FakePop3.h"
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "platform/mail/Pop3Client.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QtConcurrent>

namespace {

struct Outcome {
    bool ok = true;
    int cause = -1;
    QString text;
};

// Runs a blocking client step on a worker thread while this thread serves the fake server.
Outcome offThread(const std::function<void()> &step) {
    QFuture<Outcome> f = QtConcurrent::run([step] {
        Outcome o;
        try {
            step();
        } catch (const EMailError &e) {
            o = {false, int(e.cause()), e.message()};
        } catch (const std::exception &e) {
            o = {false, -2, QString::fromLocal8Bit(e.what())};
        }
        return o;
    });
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return f.result();
}

QByteArray message(int n, const QByteArray &extraBody = {}) {
    return "From: Sender " + QByteArray::number(n) + " <sender" + QByteArray::number(n) +
           "@example.org>\r\n"
           "To: bob@example.org\r\n"
           "Subject: message " +
           QByteArray::number(n) +
           "\r\n"
           "Date: Mon, 14 Dec 2026 10:00:0" +
           QByteArray::number(n % 10) +
           " +0000\r\n"
           "Message-ID: <m" +
           QByteArray::number(n) +
           "@example.org>\r\n"
           "\r\n"
           "Body of message " +
           QByteArray::number(n) + "\r\n" + extraBody;
}

}  // namespace

class TestPop3Client : public QObject {
    Q_OBJECT
    TestCA ca;
    Pop3TestServer dovecot;
    QTemporaryDir work;
    QString oldDir;

    void setSettings(const QString &caFile, int timeoutSeconds = 10, qint64 maxBytes = 0) {
        QSettings s(QDir(work.path()).filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.clear();
        if (!caFile.isEmpty())
            s.setValue(QStringLiteral("Mail/CAFile"), caFile);
        s.setValue(QStringLiteral("Mail/TimeoutSeconds"), timeoutSeconds);
        if (maxBytes)
            s.setValue(QStringLiteral("Mail/MaxMessageBytes"), maxBytes);
    }
    MailServer account(const QString &user, const QString &password, int port = 0) const {
        MailServer s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port ? port : dovecot.pop3Port;
        s.user = user;
        s.password = password;
        s.login = true;
        return s;
    }

private slots:
    void initTestCase() {
        QVERIFY(ca.ok);
        QVERIFY2(dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")), {QStringLiteral("alice:secret"), QStringLiteral("bob:b0b-pw"),
                                    QStringLiteral("carol:c")}),
                 qPrintable(dovecot.error()));
        oldDir = QDir::currentPath();
        QDir::setCurrent(work.path());
    }
    void cleanupTestCase() { QDir::setCurrent(oldDir); }

    // Log-in over STLS: trusted, wrong password, untrusted certificate, nobody listening.
    void login_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<int>("cause");  // -1: connects
        QTest::newRow("trusted") << "alice" << "secret" << true << false << -1;
        QTest::newRow("wrong password") << "alice" << "not-the-pw-42" << true << false
                                        << int(EMailError::AuthenticationFailed);
        QTest::newRow("certificate of another CA") << "alice" << "secret" << false << false
                                                   << int(EMailError::CertificateUntrusted);
        QTest::newRow("nobody listening") << "alice" << "secret" << true << true
                                          << int(EMailError::ConnectionRefused);
    }
    void login() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, trustTestCa);
        QFETCH(bool, closedPort);
        QFETCH(int, cause);
        setSettings(ca.file(trustTestCa ? QStringLiteral("ca.pem") : QStringLiteral("self.pem")));
        int port = 0;
        if (closedPort) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        Pop3Client pop;
        const Outcome o = offThread([&] { pop.connect(account(user, password, port)); });
        if (cause < 0) {
            QVERIFY2(o.ok, qPrintable(o.text));
            QVERIFY(pop.isConnected());
            QVERIFY2(pop.isSecured(), "STLS was offered, so the session must run over TLS");
            return;
        }
        QVERIFY(!o.ok);
        // A refused connection may surface as "unreachable"; both name the cause.
        if (cause == int(EMailError::ConnectionRefused))
            QVERIFY2(o.cause == cause || o.cause == int(EMailError::Unreachable), qPrintable(o.text));
        else
            QCOMPARE(o.cause, cause);
        QVERIFY2(!o.text.contains(password), qPrintable(o.text));
        QVERIFY(o.text.contains(QStringLiteral("127.0.0.1")));
        QVERIFY(!pop.isConnected());
    }

    // STAT, TOP n 0, RETR (dot-stuffing undone), DELE removed at QUIT and not before.
    void mailboxRoundTrip() {
        setSettings(ca.file(QStringLiteral("ca.pem")));
        const QByteArray dotted = ".a line that starts with a dot\r\n..two dots\r\n.\r\n";
        for (int n = 1; n <= 3; ++n)
            QVERIFY(dovecot.deliver(QStringLiteral("bob"), message(n, n == 2 ? dotted : QByteArray())));
        Pop3Client pop;
        int count = -1;
        QByteArray head, whole;
        Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("bob"), QStringLiteral("b0b-pw")));
            pop.noop();
            count = pop.stat();
            head = pop.top(2, 0);
            whole = pop.retrieve(2);
            pop.dele(2);
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(count, 3);
        QVERIFY(head.contains("Subject: message 2\r\n"));
        QVERIFY(!head.contains("Body of message"));
        QCOMPARE(whole, message(2, dotted));
        QCOMPARE(dovecot.messageCount(QStringLiteral("bob")), 3);  // marked, not yet removed
        pop.disconnect();
        QVERIFY(!pop.isConnected());
        QCOMPARE(dovecot.messageCount(QStringLiteral("bob")), 2);

        o = offThread([&] {
            pop.connect(account(QStringLiteral("bob"), QStringLiteral("b0b-pw")));
            count = pop.stat();
            whole = pop.retrieve(2);
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(count, 2);
        QCOMPARE(whole, message(3));
        // A message number the server does not have: refused, the connection stays usable.
        o = offThread([&] { pop.retrieve(7); });
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, int(EMailError::Protocol));
        QVERIFY(pop.isConnected());
        o = offThread([&] { count = pop.stat(); });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(count, 2);
    }

    void emptyMailbox() {
        setSettings(ca.file(QStringLiteral("ca.pem")));
        Pop3Client pop;
        int count = -1;
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("carol"), QStringLiteral("c")));
            count = pop.stat();
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(count, 0);
    }

    void callsWithoutConnection() {
        Pop3Client pop;
        QVERIFY_THROWS_EXCEPTION(EMailError, pop.stat());
        QVERIFY_THROWS_EXCEPTION(EMailError, pop.dele(1));
        pop.disconnect();  // harmless
    }

    // Servers that stay silent, answer garbage or drop the connection: a clear error, no hang
    // past the time-out, and a connection that cannot be trusted is closed.
    void badServers_data() {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("cause");
        QTest::addColumn<bool>("connectFails");
        QTest::addColumn<bool>("stillConnected");
        const QByteArray ok = "+OK fake POP3 ready\r\n";
        QTest::newRow("silent greeting") << FakePop3::kSilent << QByteArray() << QByteArray()
                                         << int(EMailError::TimedOut) << true << false;
        QTest::newRow("garbage greeting") << QByteArray("SSH-2.0-OpenSSH\r\n") << QByteArray() << QByteArray()
                                          << -99 << true << false;
        QTest::newRow("silent STAT") << ok << QByteArray("STAT") << FakePop3::kSilent << int(EMailError::TimedOut)
                                     << false << false;
        QTest::newRow("garbage STAT") << ok << QByteArray("STAT") << QByteArray("* BANANA 12\r\n")
                                      << int(EMailError::Protocol) << false << false;
        QTest::newRow("STAT without a count") << ok << QByteArray("STAT") << QByteArray("+OK lots\r\n")
                                              << int(EMailError::Protocol) << false << false;
        QTest::newRow("refused RETR") << ok << QByteArray("RETR") << QByteArray("-ERR no such message\r\n")
                                      << int(EMailError::Protocol) << false << true;
        QTest::newRow("dropped mid-RETR")
            << ok << QByteArray("RETR")
            << QByteArray("+OK 900 octets\r\nFrom: a@b.c\r\nSubject: half\r\n\r\nfirst line\r\n") + FakePop3::kDrop
            << -99 << false << false;
        QTest::newRow("silent mid-RETR") << ok << QByteArray("RETR")
                                         << QByteArray("+OK 900 octets\r\nFrom: a@b.c\r\nSubject: half\r\n")
                                         << int(EMailError::TimedOut) << false << false;
        QTest::newRow("endless RETR") << ok << QByteArray("RETR")
                                      << QByteArray("+OK\r\n") + QByteArray(4000, 'x') + "\r\n.\r\n"
                                      << int(EMailError::Protocol) << false << false;
    }
    void badServers() {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(int, cause);
        QFETCH(bool, connectFails);
        QFETCH(bool, stillConnected);
        setSettings(QString(), 2, 1000);
        FakePop3 fake;
        fake.greeting = greeting;
        if (!command.isEmpty())
            fake.answers.insert(command, answer);
        Pop3Client pop;
        Outcome o = offThread([&] { pop.connect(account(QStringLiteral("u"), QStringLiteral("pw-xyz"), fake.port())); });
        if (connectFails) {
            QVERIFY(!o.ok);
            if (cause != -99)
                QCOMPARE(o.cause, cause);
            QVERIFY(!o.text.isEmpty());
            QVERIFY(!pop.isConnected());
            return;
        }
        QVERIFY2(o.ok, qPrintable(o.text));
        o = offThread([&] {
            if (command == "STAT")
                pop.stat();
            else
                pop.retrieve(1);
        });
        QVERIFY(!o.ok);
        if (cause != -99)
            QCOMPARE(o.cause, cause);
        QVERIFY2(o.text.contains(QStringLiteral("127.0.0.1:%1").arg(fake.port())), qPrintable(o.text));
        QVERIFY(!o.text.contains(QStringLiteral("pw-xyz")));
        QCOMPARE(pop.isConnected(), stillConnected);
    }
};

QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"
