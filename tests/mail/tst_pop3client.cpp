// The POP3 client against a real Dovecot (STLS with a test CA) and against a misbehaving fake.
#include "FakePop3.h"
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "platform/mail/Pop3Client.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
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

// The process's peak resident memory so far (kB).
qint64 peakRssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool anyStartsWith(const QList<QByteArray> &lines, const QByteArray &prefix) {
    for (const QByteArray &l : lines)
        if (l.toUpper().startsWith(prefix))
            return true;
    return false;
}

}  // namespace

class TestPop3Client : public QObject {
    Q_OBJECT
    TestCA ca;
    Pop3TestServer dovecot;
    QTemporaryDir work;
    QString oldDir;

    // allowPlain: the value of "Mail/AllowPlainPasswordHosts" (the fakes speak no TLS).
    void setSettings(const QString &caFile, int timeoutSeconds = 10, qint64 maxBytes = 0,
                     const QString &allowPlain = QString()) {
        QSettings s(QDir(work.path()).filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.clear();
        if (!caFile.isEmpty())
            s.setValue(QStringLiteral("Mail/CAFile"), caFile);
        s.setValue(QStringLiteral("Mail/TimeoutSeconds"), timeoutSeconds);
        if (maxBytes)
            s.setValue(QStringLiteral("Mail/MaxMessageBytes"), maxBytes);
        if (!allowPlain.isEmpty())
            s.setValue(QStringLiteral("Mail/AllowPlainPasswordHosts"), allowPlain);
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
        QVERIFY2(dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")),
                               {QStringLiteral("alice:secret"), QStringLiteral("bob:b0b-pw"), QStringLiteral("carol:c"),
                                QStringLiteral("erin:e-pw"), QStringLiteral("dora:d")}),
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
        // clang-format off
        QTest::newRow("trusted") << "alice" << "secret" << true << false << -1;
        QTest::newRow("wrong password")
            << "alice" << "not-the-pw-42" << true << false << int(EMailError::AuthenticationFailed);
        QTest::newRow("certificate of another CA")
            << "alice" << "secret" << false << false << int(EMailError::CertificateUntrusted);
        QTest::newRow("nobody listening") << "alice" << "secret" << true << true << int(EMailError::ConnectionRefused);
        // clang-format on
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
        // clang-format off
        QTest::newRow("silent greeting")
            << FakePop3::kSilent << QByteArray() << QByteArray() << int(EMailError::TimedOut) << true << false;
        QTest::newRow("garbage greeting")
            << QByteArray("SSH-2.0-OpenSSH\r\n") << QByteArray() << QByteArray() << -99 << true << false;
        // A status line has no business being long: refused at once, not after the time-out.
        QTest::newRow("endless greeting line")
            << QByteArray(20000, 'g') << QByteArray() << QByteArray() << int(EMailError::Protocol) << true << false;
        QTest::newRow("silent STAT")
            << ok << QByteArray("STAT") << FakePop3::kSilent << int(EMailError::TimedOut) << false << false;
        QTest::newRow("garbage STAT")
            << ok << QByteArray("STAT") << QByteArray("* BANANA 12\r\n") << int(EMailError::Protocol) << false << false;
        QTest::newRow("STAT without a count")
            << ok << QByteArray("STAT") << QByteArray("+OK lots\r\n") << int(EMailError::Protocol) << false << false;
        QTest::newRow("refused RETR")
            << ok << QByteArray("RETR") << QByteArray("-ERR no such message\r\n") << int(EMailError::Protocol) << false
            << true;
        QTest::newRow("dropped mid-RETR")
            << ok << QByteArray("RETR")
            << QByteArray("+OK 900 octets\r\nFrom: a@b.c\r\nSubject: half\r\n\r\nfirst line\r\n") + FakePop3::kDrop
            << -99 << false << false;
        QTest::newRow("silent mid-RETR")
            << ok << QByteArray("RETR") << QByteArray("+OK 900 octets\r\nFrom: a@b.c\r\nSubject: half\r\n")
            << int(EMailError::TimedOut) << false << false;
        QTest::newRow("endless RETR")
            << ok << QByteArray("RETR") << QByteArray("+OK\r\n") + QByteArray(4000, 'x') + "\r\n.\r\n"
            << int(EMailError::Protocol) << false << false;
        // clang-format on
    }
    void badServers() {
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        QFETCH(int, cause);
        QFETCH(bool, connectFails);
        QFETCH(bool, stillConnected);
        setSettings(QString(), 2, 1000, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        fake.greeting = greeting;
        if (!command.isEmpty())
            fake.answers.insert(command, answer);
        Pop3Client pop;
        Outcome o =
            offThread([&] { pop.connect(account(QStringLiteral("u"), QStringLiteral("pw-xyz"), fake.port())); });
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
    // A password goes out only over TLS, unless the user listed the server: a stripped or refused
    // STLS stops the log-in before the user name or password is on the wire.
    void plainPasswordRule_data() {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<QByteArray>("stls");
        QTest::addColumn<QString>("allow");  // "%port" stands for the fake's port
        QTest::addColumn<int>("cause");      // -1: logs in
        const QByteArray userOnly = "+OK\r\nUSER\r\n.\r\n";
        QTest::newRow("STLS stripped") << userOnly << QByteArray() << QString() << int(EMailError::PlainTextRefused);
        QTest::newRow("server without CAPA")
            << QByteArray("-ERR unknown command\r\n") << QByteArray() << QString() << int(EMailError::PlainTextRefused);
        QTest::newRow("STLS offered, then refused")
            << QByteArray("+OK\r\nUSER\r\nSTLS\r\n.\r\n") << QByteArray("-ERR not now\r\n")
            << QStringLiteral("127.0.0.1") << int(EMailError::TlsFailure);
        QTest::newRow("allowed for another port only")
            << userOnly << QByteArray() << QStringLiteral("127.0.0.1:1") << int(EMailError::PlainTextRefused);
        QTest::newRow("allowed by host name") << userOnly << QByteArray() << QStringLiteral("127.0.0.1") << -1;
        QTest::newRow("allowed by host and port, in a list")
            << userOnly << QByteArray() << QStringLiteral("mail.example.org, 127.0.0.1:%port") << -1;
        // As a person writes it: an unquoted list, which the settings file reads as a list.
        QTest::newRow("allowed in a hand-written list")
            << userOnly << QByteArray() << QStringLiteral("raw:mail.example.org, 127.0.0.1") << -1;
    }
    void plainPasswordRule() {
        QFETCH(QByteArray, capa);
        QFETCH(QByteArray, stls);
        QFETCH(QString, allow);
        QFETCH(int, cause);
        FakePop3 fake;
        fake.answers.insert("CAPA", capa);
        if (!stls.isEmpty())
            fake.answers.insert("STLS", stls);
        setSettings(QString(), 5, 0, QString(allow).replace(QStringLiteral("%port"), QString::number(fake.port())));
        if (allow.startsWith(QLatin1String("raw:"))) {
            QFile ini(QDir(work.path()).filePath(QStringLiteral("Vantrel.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[Mail]\nTimeoutSeconds=5\nAllowPlainPasswordHosts=" + allow.mid(4).toUtf8() + "\n");
        }
        Pop3Client pop;
        const Outcome o =
            offThread([&] { pop.connect(account(QStringLiteral("dan"), QStringLiteral("Pw-9x"), fake.port())); });
        if (cause < 0) {
            QVERIFY2(o.ok, qPrintable(o.text));
            QVERIFY(!pop.isSecured());
            QVERIFY(fake.commands.contains("PASS Pw-9x"));
            offThread([&] { pop.disconnect(); });
            return;
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, cause);
        QVERIFY(!pop.isConnected());
        if (cause == int(EMailError::PlainTextRefused))
            QVERIFY2(o.text.contains(QStringLiteral("Mail/AllowPlainPasswordHosts")), qPrintable(o.text));
        for (const QByteArray &c : std::as_const(fake.commands)) {
            QVERIFY2(!c.contains("Pw-9x") && !c.contains(QByteArray("\0dan\0Pw-9x", 10).toBase64()), c.constData());
            QVERIFY2(!c.toUpper().startsWith("USER") && !c.toUpper().startsWith("AUTH"), c.constData());
        }
    }

    // The account name goes out exactly as stored; the log-in is tried once, by the one method the
    // server offers, and a server that offers none is told apart from a refused password.
    void loginMethods_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<QByteArray>("passAnswer");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QList<QByteArray>>("expected");  // log-in lines the server must have seen
        const QByteArray full = "+OK\r\nUSER\r\nSASL PLAIN LOGIN\r\n.\r\n";
        // clang-format off
        QTest::newRow("bare name") << "bob" << full << QByteArray() << -1 << QList<QByteArray>{"USER bob", "PASS pw-1"};
        QTest::newRow("name with dots and case")
            << "Bob.Smith" << full << QByteArray() << -1 << QList<QByteArray>{"USER Bob.Smith", "PASS pw-1"};
        QTest::newRow("full address")
            << "bob@example.org" << full << QByteArray() << -1
            << QList<QByteArray>{"USER bob@example.org", "PASS pw-1"};
        QTest::newRow("only SASL PLAIN offered")
            << "bob" << QByteArray("+OK\r\nSASL PLAIN\r\n.\r\n") << QByteArray() << -1
            << QList<QByteArray>{"AUTH PLAIN " + QByteArray("\0bob\0pw-1", 9).toBase64()};
        QTest::newRow("wrong password, tried once")
            << "bob" << full << QByteArray("-ERR [AUTH] Authentication failed.\r\n")
            << int(EMailError::AuthenticationFailed) << QList<QByteArray>{"USER bob", "PASS pw-1"};
        QTest::newRow("no login offered")
            << "bob" << QByteArray("+OK\r\nSASL GSSAPI\r\nTOP\r\n.\r\n") << QByteArray()
            << int(EMailError::AuthenticationFailed) << QList<QByteArray>{};
        // clang-format on
    }
    void loginMethods() {
        QFETCH(QString, user);
        QFETCH(QByteArray, capa);
        QFETCH(QByteArray, passAnswer);
        QFETCH(int, cause);
        QFETCH(QList<QByteArray>, expected);
        setSettings(QString(), 5, 0, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        fake.answers.insert("CAPA", capa);
        if (!passAnswer.isEmpty())
            fake.answers.insert("PASS", passAnswer);
        Pop3Client pop;
        const Outcome o = offThread([&] { pop.connect(account(user, QStringLiteral("pw-1"), fake.port())); });
        QList<QByteArray> loginLines;
        for (const QByteArray &c : std::as_const(fake.commands))
            if (anyStartsWith({c}, "USER") || anyStartsWith({c}, "PASS") || anyStartsWith({c}, "AUTH") ||
                anyStartsWith({c}, "APOP"))
                loginLines << c;
        QCOMPARE(loginLines, expected);
        if (cause < 0) {
            QVERIFY2(o.ok, qPrintable(o.text));
            offThread([&] { pop.disconnect(); });
            return;
        }
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, cause);
        QVERIFY(!o.text.contains(QStringLiteral("pw-1")));
        if (expected.isEmpty())
            QVERIFY2(o.text.contains(QStringLiteral("offers no login method")), qPrintable(o.text));
        else
            QVERIFY2(o.text.contains(QStringLiteral("refused the user name")), qPrintable(o.text));
    }

    // A server that drips a line now and then, never silent for the time-out, still ends at the
    // total time of the command; the fake stops on its own much later, so an endless wait shows as
    // a dropped connection instead.
    void drippingServerTimesOut_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("capabilities at log-in") << QByteArray("CAPA");
        QTest::newRow("header") << QByteArray("TOP");
        QTest::newRow("message") << QByteArray("RETR");
        QTest::newRow("message into a file") << QByteArray("RETR-FILE");
    }
    void drippingServerTimesOut() {
        QFETCH(QByteArray, command);
        setSettings(QString(), 1, 0, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        const QByteArray word = command == "RETR-FILE" ? QByteArray("RETR") : command;
        fake.answers.insert(word, "+OK\r\n");
        fake.drips << word;
        fake.dripMs = 250;
        fake.dripLimit = 80;
        Pop3Client pop;
        const QString file = QDir(work.path()).filePath(QStringLiteral("drip.eml"));
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            if (word == "TOP")
                pop.top(1, 0);
            else if (command == "RETR")
                pop.retrieve(1);
            else if (command == "RETR-FILE")
                pop.retrieveToFile(1, file);
        });
        QVERIFY(!o.ok);
        QVERIFY2(o.cause == int(EMailError::TimedOut), qPrintable(o.text));
        QVERIFY2(o.text.contains(QStringLiteral("too slowly")), qPrintable(o.text));
        // The silence limit alone never fired: lines kept coming, and the client left first.
        QVERIFY2(fake.dripped >= 3, qPrintable(QString::number(fake.dripped)));
        QVERIFY2(fake.dripped < fake.dripLimit, qPrintable(QString::number(fake.dripped)));
        QVERIFY(!pop.isConnected());
        QVERIFY(!QFileInfo::exists(file));
    }

    // A slow but steady download runs well past twice the time-out and is not cut: the total grows
    // with the bytes that arrive.
    void slowSteadyDownloadIsNotCut() {
        setSettings(QString(), 1, 0, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        fake.answers.insert("RETR", "+OK\r\n");
        fake.drips << "RETR";
        QByteArray block;
        for (int i = 0; i < 32; ++i)
            block += QByteArray(998, char('a' + i % 26)) + "\r\n";
        fake.dripLine = block;  // 32 KB every 250 ms
        fake.dripMs = 250;
        fake.dripLimit = 24;  // 6 s, three times the bare total of 2 s
        fake.dripFinishes = true;
        Pop3Client pop;
        QByteArray got;
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            got = pop.retrieve(1);
            pop.disconnect();
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(fake.dripped, 24);
        QCOMPARE(got, block.repeated(24));
    }

    // A line that never ends: in a status answer it is refused at the line limit; in a message it
    // is read on in pieces until the message limit refuses it. Either way the client stops reading
    // long before the fake runs out, and memory does not grow with the line.
    void endlessLineRefused_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("status answer") << QByteArray("STAT") << QStringLiteral("line longer than");
        QTest::newRow("message into memory") << QByteArray("RETR") << QStringLiteral("larger than");
        QTest::newRow("message into a file") << QByteArray("RETR-FILE") << QStringLiteral("larger than");
    }
    void endlessLineRefused() {
        QFETCH(QByteArray, command);
        QFETCH(QString, refusal);
        setSettings(QString(), 10, qint64(16) << 20, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        const QByteArray word = command == "RETR-FILE" ? QByteArray("RETR") : command;
        fake.answers.insert(word, word == "STAT" ? QByteArray("+OK ") : QByteArray("+OK 300000000 octets\r\n"));
        fake.endless << word;
        fake.endlessLimit = qint64(256) << 20;
        Pop3Client pop;
        const QString file = QDir(work.path()).filePath(QStringLiteral("long.eml"));
        const qint64 peakBefore = peakRssKb();
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            if (command == "STAT")
                pop.stat();
            else if (command == "RETR")
                pop.retrieve(1);
            else
                pop.retrieveToFile(1, file);
        });
        const qint64 peakAfter = peakRssKb();
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, int(EMailError::Protocol));
        QVERIFY2(o.text.contains(refusal), qPrintable(o.text));
        QVERIFY(!pop.isConnected());
        QVERIFY(!QFileInfo::exists(file));
        // The limit plus what the kernel's buffers hold is all the fake got rid of.
        QVERIFY2(fake.endlessSent < (qint64(64) << 20), qPrintable(QString::number(fake.endlessSent)));
        QVERIFY2(peakAfter - peakBefore < 64 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 kB").arg(peakAfter - peakBefore)));
    }

    // A refusal over TLS closes the connection without reading on: a server that keeps sending
    // after it neither holds the client nor fills its memory.
    void tlsCloseReadsNoMore() {
        setSettings(ca.file(QStringLiteral("ca.pem")), 10, qint64(4) << 20);
        FakePop3 fake;
        QVERIFY(fake.useTls(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key"))));
        {
            QSettings s(QDir(work.path()).filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/ImplicitTlsPorts"), QString::number(fake.port()));
        }
        fake.answers.insert("RETR", "+OK\r\n");
        fake.endless << "RETR";
        fake.endlessLimit = qint64(256) << 20;
        Pop3Client pop;
        bool secured = false;
        const qint64 peakBefore = peakRssKb();
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            secured = pop.isSecured();
            pop.retrieve(1);
        });
        const qint64 peakAfter = peakRssKb();
        QVERIFY(secured);
        QVERIFY(!o.ok);
        QVERIFY2(o.text.contains(QStringLiteral("larger than")), qPrintable(o.text));
        QVERIFY(!pop.isConnected());
        QVERIFY2(fake.endlessSent < (qint64(64) << 20), qPrintable(QString::number(fake.endlessSent)));
        QVERIFY2(peakAfter - peakBefore < 64 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 kB").arg(peakAfter - peakBefore)));
    }

    // Long lines inside a message are no reason to refuse it: a 900 KB header line and a 300 KB
    // body line come through RETR byte for byte; TOP cuts the header line at the data line limit
    // and reads on, so the connection stays in step.
    void longLinesPass() {
        setSettings(ca.file(QStringLiteral("ca.pem")));
        const QByteArray longHeader = "X-Long: " + QByteArray(900 * 1024, 'h') + "\r\n";
        QByteArray raw = message(21, QByteArray(300 * 1024, 'b') + "\r\n.dotted\r\n");
        raw.insert(raw.indexOf("Subject:"), longHeader);
        QVERIFY(dovecot.deliver(QStringLiteral("dora"), raw));
        Pop3Client pop;
        QByteArray head, whole, fromFile;
        qint64 size = -1;
        const QString file = QDir(work.path()).filePath(QStringLiteral("long-lines.eml"));
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("dora"), QStringLiteral("d")));
            const int n = pop.stat();
            size = pop.messageSize(n);
            head = pop.top(n, 0);
            whole = pop.retrieve(n);
            pop.retrieveToFile(n, file);
            pop.noop();
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(whole, raw);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == raw);
        QCOMPARE(size, raw.size());
        QVERIFY(head.contains("X-Long: hhh"));
        QVERIFY(head.contains("\r\nSubject: message 21\r\n"));
        QVERIFY(head.size() < 70 * 1024);
        for (const QByteArray &line : head.split('\n'))
            QVERIFY(line.size() <= Pop3Client::MaxDataLine + 1);
    }

    // cancel() from this thread ends a call blocked on a silent or dripping server at once (the
    // time-out is far away), drops the connection, and the next connect works again.
    void cancelFromAnotherThread_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("connecting, silent greeting") << QByteArray("GREETING");
        QTest::newRow("silent message") << QByteArray("RETR");
        QTest::newRow("dripping message into a file") << QByteArray("RETR-FILE");
    }
    void cancelFromAnotherThread() {
        QFETCH(QByteArray, command);
        setSettings(QString(), 120, 0, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        if (command == "GREETING")
            fake.greeting = FakePop3::kSilent;
        else if (command == "RETR")
            fake.answers.insert("RETR", FakePop3::kSilent);
        else {
            fake.answers.insert("RETR", "+OK\r\n");
            fake.drips << "RETR";
            fake.dripLimit = 100000;
        }
        Pop3Client pop;
        const QString file = QDir(work.path()).filePath(QStringLiteral("cancelled.eml"));
        QFuture<Outcome> f = QtConcurrent::run([&] {
            Outcome o;
            try {
                pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
                if (command == "RETR")
                    pop.retrieve(1);
                else if (command == "RETR-FILE")
                    pop.retrieveToFile(1, file);
            } catch (const EMailError &e) {
                o = {false, int(e.cause()), e.message()};
            }
            return o;
        });
        // Wait until the call is blocked where it should be, then pull the brake from here.
        const QByteArray word = command == "GREETING" ? QByteArray() : QByteArray("RETR");
        while (!f.isFinished() && (fake.connections == 0 || (!word.isEmpty() && !anyStartsWith(fake.commands, word)) ||
                                   (command == "RETR-FILE" && fake.dripped < 2)))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QVERIFY(!f.isFinished());
        pop.cancel();
        while (!f.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const Outcome o = f.result();
        QVERIFY(!o.ok);
        QVERIFY2(o.cause == int(EMailError::Cancelled), qPrintable(o.text));
        QVERIFY(!pop.isConnected());
        QVERIFY(!QFileInfo::exists(file));
        // A cancel ends one receive, not the client.
        fake.greeting = "+OK again\r\n";
        fake.answers.remove("RETR");
        fake.drips.clear();
        const Outcome again = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            pop.noop();
        });
        QVERIFY2(again.ok, qPrintable(again.text));
        offThread([&] { pop.disconnect(); });  // QUIT needs the fake, which runs on this thread
    }

    // RETR into a file gives exactly the bytes of retrieve(): dot-stuffing undone, long lines across
    // the reader's blocks, CRLF kept; UIDL names every message once. Too large a message leaves no
    // file behind.
    void retrieveToFileAndIds() {
        setSettings(ca.file(QStringLiteral("ca.pem")));
        QByteArray big;
        for (int i = 0; i < 3000; ++i)
            big += (i % 7 == 0 ? "." : "") + QByteArray(900 + (i * 37) % 9000, char('a' + i % 26)) + "\r\n";
        const QList<QByteArray> raws{message(11, ".dot\r\n..two\r\n"), message(12, big), message(13)};
        for (const QByteArray &r : raws)
            QVERIFY(dovecot.deliver(QStringLiteral("erin"), r));
        Pop3Client pop;
        QList<QPair<int, QByteArray>> ids;
        QByteArray one;
        QList<QByteArray> inMemory;
        QList<qint64> sizes;
        const QString dir = work.path();
        Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("erin"), QStringLiteral("e-pw")));
            ids = pop.uniqueIds();
            one = pop.uniqueId(2);
            for (int n = 1; n <= 3; ++n) {
                sizes << pop.retrieveToFile(n, QDir(dir).filePath(QStringLiteral("m%1.eml").arg(n)));
                inMemory << pop.retrieve(n);
            }
        });
        QVERIFY2(o.ok, qPrintable(o.text));
        QCOMPARE(ids.size(), 3);
        QSet<QByteArray> distinct;
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(ids[i].first, i + 1);
            distinct << ids[i].second;
        }
        QCOMPARE(distinct.size(), 3);
        QCOMPARE(one, ids[1].second);
        for (int n = 1; n <= 3; ++n) {
            QFile f(QDir(dir).filePath(QStringLiteral("m%1.eml").arg(n)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QCOMPARE(bytes.size(), sizes[n - 1]);
            QVERIFY(bytes == raws[n - 1]);
            QVERIFY(bytes == inMemory[n - 1]);
        }
        // Over the limit: refused, no file left, the connection closed.
        setSettings(ca.file(QStringLiteral("ca.pem")), 10, 100000);
        const QString tooBig = QDir(dir).filePath(QStringLiteral("too-big.eml"));
        o = offThread([&] {
            pop.connect(account(QStringLiteral("erin"), QStringLiteral("e-pw")));
            pop.retrieveToFile(2, tooBig);
        });
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, int(EMailError::Protocol));
        QVERIFY(!QFileInfo::exists(tooBig));
        QVERIFY(!pop.isConnected());
    }

    // Ids outside what the protocol allows are refused, so nobody keys a cache on them.
    void hostileIds_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("control character") << QByteArray("+OK\r\n1 abc\x01"
                                                         "def\r\n.\r\n");
        QTest::newRow("too long") << QByteArray("+OK\r\n1 ") + QByteArray(71, 'u') + "\r\n.\r\n";
        QTest::newRow("no number") << QByteArray("+OK\r\nabc\r\n.\r\n");
    }
    void hostileIds() {
        QFETCH(QByteArray, answer);
        setSettings(QString(), 5, 0, QStringLiteral("127.0.0.1"));
        FakePop3 fake;
        fake.answers.insert("UIDL", answer);
        Pop3Client pop;
        const Outcome o = offThread([&] {
            pop.connect(account(QStringLiteral("u"), QStringLiteral("pw"), fake.port()));
            pop.uniqueIds();
        });
        QVERIFY(!o.ok);
        QCOMPARE(o.cause, int(EMailError::Protocol));
        // The answer was read to its end: the connection is still in step.
        const Outcome next = offThread([&] {
            pop.noop();
            pop.disconnect();
        });
        QVERIFY2(next.ok, qPrintable(next.text));
    }
};

QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_pop3client.moc"
