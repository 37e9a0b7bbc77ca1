// The SMTP client against a real aiosmtpd: plain, STARTTLS and implicit TLS, with and without
// login; refusals for untrusted certificates, wrong passwords, dead and silent servers.
#include "SmtpFixture.h"
#include "platform/mail/SmtpClient.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtConcurrent>

#include <memory>

Q_DECLARE_METATYPE(SmtpTestServer::Tls)
Q_DECLARE_METATYPE(EMailError::Cause)

namespace {

// Sends on a worker thread, as the EMail tab does; gives "sent" or the error's cause and text.
QFuture<QString> sendInBackground(const MailServer &ms, const Msg &m) {
    const QString dir = QDir::currentPath();
    return QtConcurrent::run([ms, m, dir] {
        QDir::setCurrent(dir);
        try {
            SmtpClient(ms).send(m);
        } catch (const EMailError &e) {
            return QString::number(int(e.cause())) + ':' + e.message();
        }
        return QString("sent");
    });
}

}  // namespace

class TestSmtpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deliversIntact_data();
    void deliversIntact();
    void refusals_data();
    void refusals();
    void silentServerTimesOut();
    void missingAttachmentStopsBeforeConnecting();
    void largeAttachmentStreamsIntact();
    void serverStopsReadingMidMessage();
    void plainPasswordAndLogin_data();
    void plainPasswordAndLogin();
    void drippingOrEndlessServer_data();
    void drippingOrEndlessServer();
    void drippedAnswerAfterALargeMessage();
    void cancelFromAnotherThread();

private:
    std::unique_ptr<TestCA> ca;
    std::unique_ptr<QTemporaryDir> work;
    QString oldDir;
};

void TestSmtpClient::initTestCase() {
    ca = std::make_unique<TestCA>();
    QVERIFY(ca->ok);
}

void TestSmtpClient::init() {
    oldDir = QDir::currentPath();
    work = std::make_unique<QTemporaryDir>();
    QDir::setCurrent(work->path());
    writeMailSettings(ca->file("ca.pem"));
}

void TestSmtpClient::cleanup() {
    QDir::setCurrent(oldDir);
    work.reset();
}

void TestSmtpClient::deliversIntact_data() {
    QTest::addColumn<SmtpTestServer::Tls>("tls");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("host");
    QTest::newRow("plain, no login") << SmtpTestServer::Plain << false << "127.0.0.1";
    QTest::newRow("plain, login") << SmtpTestServer::Plain << true << "127.0.0.1";
    QTest::newRow("implicit TLS, no login") << SmtpTestServer::Implicit << false << "127.0.0.1";
    QTest::newRow("implicit TLS, login") << SmtpTestServer::Implicit << true << "localhost";
    QTest::newRow("STARTTLS offered, login") << SmtpTestServer::StartTls << true << "localhost";
}

void TestSmtpClient::deliversIntact() {
    QFETCH(SmtpTestServer::Tls, tls);
    QFETCH(bool, login);
    QFETCH(QString, host);

    SmtpTestServer::Options o;
    o.tls = tls;
    o.cert = ca->file("server.pem");
    o.key = ca->file("server.key");
    if (login) {
        o.user = "ann";
        o.password = QString::fromUtf8("s3cret-pässword");
    }
    SmtpTestServer server(o);
    QVERIFY(server.port > 0);
    if (tls == SmtpTestServer::Plain && login)
        allowPlainPasswords("127.0.0.1");  // the user's choice for a server without TLS

    const QByteArray a1 = randomBytes(300000), a2 = randomBytes(12345);
    const QString n1 = QString::fromUtf8("Grüße aus Köln.jpg"), n2 = "music.mp3";
    for (const auto &[name, data] : {std::pair{n1, a1}, std::pair{n2, a2}}) {
        QFile f(work->filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    Msg m;
    m.setFrom(QString::fromUtf8("Ann Åberg <ann@example.org>"));
    m.setReplyTo(QString::fromUtf8("Ann Åberg <ann@example.org>"));
    m.setTo("bob@example.org; carl@example.org");
    m.setCc("dora@example.org");
    m.subject = QString::fromUtf8("Fotos – Grüße 日本");
    m.body = QStringList{"Hello,", "", QString::fromUtf8("the photos, ä ö ü.")};
    m.attachFile(work->filePath(n1));
    m.attachFile(work->filePath(n2));

    MailServer ms;
    ms.host = host;
    ms.port = server.port;
    ms.login = login;
    ms.user = o.user;
    ms.password = o.password;
    if (tls == SmtpTestServer::Implicit)
        writeMailSettings(ca->file("ca.pem"), 30, server.port);
    SmtpClient client(ms);
    client.send(m);
    QCOMPARE(client.lastSendSecured(), tls != SmtpTestServer::Plain);

    const QStringList got = server.messages();
    QCOMPARE(got.size(), 1);
    const QJsonObject env = server.envelope(got[0]);
    QCOMPARE(env["mail_from"].toString(), QString("ann@example.org"));
    QStringList rcpts;
    for (const QJsonValue &v : env["rcpt_tos"].toArray())
        rcpts << v.toString();
    QCOMPARE(rcpts, (QStringList{"bob@example.org", "carl@example.org", "dora@example.org"}));
    QCOMPARE(env["tls"].toBool(), tls != SmtpTestServer::Plain);
    QCOMPARE(env["login"].toString(), login ? QString("ann") : QString());

    const QJsonObject j = parseWithPython(got[0]);
    // The server offers SMTPUTF8 and 8BITMIME, yet every header arrives 7-bit and decodes back equal.
    QCOMPARE(eightBitHeaders(j), QString());
    QCOMPARE(j["subject"].toString(), m.subject);
    QCOMPARE(j["from"].toString(), QString::fromUtf8("Ann Åberg <ann@example.org>"));
    QCOMPARE(j["reply_to"].toString(), QString::fromUtf8("Ann Åberg <ann@example.org>"));
    QCOMPARE(j["cc"].toString(), QString("dora@example.org"));
    QCOMPARE(j["body"].toString().trimmed(), m.body.join('\n'));
    const QJsonArray atts = j["attachments"].toArray();
    QCOMPARE(atts.size(), 2);
    QCOMPARE(atts[0]["filename"].toString(), n1);
    QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(a1));
    QCOMPARE(atts[1]["filename"].toString(), n2);
    QCOMPARE(atts[1]["sha256"].toString().toLatin1(), sha256Hex(a2));
}

void TestSmtpClient::refusals_data() {
    QTest::addColumn<int>("serverKind");  // 0 none listening, else SmtpTestServer::Tls + 1
    QTest::addColumn<QString>("cert");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<EMailError::Cause>("cause");
    QTest::addColumn<QString>("textHas");

    // clang-format off
    QTest::newRow("connection refused")
        << 0 << "" << "127.0.0.1" << false << EMailError::ConnectionRefused << "refused";
    QTest::newRow("implicit TLS, self-signed")
        << int(SmtpTestServer::Implicit) + 1 << "self" << "127.0.0.1" << false << EMailError::CertificateUntrusted
        << "not trusted";
    QTest::newRow("implicit TLS, other host name")
        << int(SmtpTestServer::Implicit) + 1 << "other" << "localhost" << false << EMailError::CertificateUntrusted
        << "host name";
    QTest::newRow("STARTTLS, self-signed: no fall-back")
        << int(SmtpTestServer::StartTls) + 1 << "self" << "127.0.0.1" << true << EMailError::CertificateUntrusted
        << "not trusted";
    QTest::newRow("wrong password, plain")
        << int(SmtpTestServer::Plain) + 1 << "server" << "127.0.0.1" << true << EMailError::AuthenticationFailed
        << "Authentication failed";
    QTest::newRow("wrong password, TLS")
        << int(SmtpTestServer::Implicit) + 1 << "server" << "127.0.0.1" << true << EMailError::AuthenticationFailed
        << "Authentication failed";
    // clang-format on
}

void TestSmtpClient::refusals() {
    QFETCH(int, serverKind);
    QFETCH(QString, cert);
    QFETCH(QString, host);
    QFETCH(bool, wrongPassword);
    QFETCH(EMailError::Cause, cause);
    QFETCH(QString, textHas);

    std::unique_ptr<SmtpTestServer> server;
    int port = 0;
    if (serverKind == 0) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
        probe.close();
    } else {
        SmtpTestServer::Options o;
        o.tls = SmtpTestServer::Tls(serverKind - 1);
        o.cert = ca->file(cert + ".pem");
        o.key = ca->file(cert + ".key");
        o.user = "ann";
        o.password = "right-password";
        server = std::make_unique<SmtpTestServer>(o);
        QVERIFY(server->port > 0);
        port = server->port;
        if (o.tls == SmtpTestServer::Implicit)
            writeMailSettings(ca->file("ca.pem"), 30, port);
        if (o.tls == SmtpTestServer::Plain)
            allowPlainPasswords("127.0.0.1");
    }
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    m.subject = "x";
    m.body = QStringList{"y"};

    MailServer ms;
    ms.host = host;
    ms.port = port;
    ms.login = true;
    ms.user = "ann";
    ms.password = wrongPassword ? "Wrong-Pa55word" : "right-password";
    try {
        SmtpClient(ms).send(m);
        QFAIL("the send must fail");
    } catch (const EMailError &e) {
        QVERIFY2(e.cause() == cause, qPrintable(e.message()));
        QVERIFY2(e.message().contains(textHas, Qt::CaseInsensitive), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString::number(port)), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(ms.password), qPrintable(e.message()));
    }
    if (server)
        QVERIFY(server->messages().isEmpty());
}

// A server that accepts the connection and never says a word: the time-out ends the send, and the
// caller's thread is never the one that waits.
void TestSmtpClient::silentServerTimesOut() {
    writeMailSettings(ca->file("ca.pem"), 2);
    SilentServer silent;
    QVERIFY(silent.listening);
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = silent.port();
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    QFuture<QString> f = sendInBackground(ms, m);
    QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 120000);
    const QString result = f.result();
    QVERIFY2(result.startsWith(QString::number(int(EMailError::TimedOut)) + ':'), qPrintable(result));
    QVERIFY2(result.contains("Time-out"), qPrintable(result));
    QVERIFY(!silent.held.isEmpty());
}

void TestSmtpClient::missingAttachmentStopsBeforeConnecting() {
    QTcpServer watch;
    QVERIFY(watch.listen(QHostAddress::LocalHost, 0));
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = watch.serverPort();
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    m.attachFile(work->filePath("not-there.jpg"));
    QVERIFY_THROWS_EXCEPTION(EInOutError, SmtpClient(ms).send(m));
    QCoreApplication::processEvents();
    QVERIFY(!watch.hasPendingConnections());
}

// Larger than what the send holds in memory at once, over TLS: every byte arrives.
void TestSmtpClient::largeAttachmentStreamsIntact() {
    SmtpTestServer::Options o;
    o.tls = SmtpTestServer::StartTls;
    o.cert = ca->file("server.pem");
    o.key = ca->file("server.key");
    SmtpTestServer server(o);
    QVERIFY(server.port > 0);
    const QByteArray big = randomBytes(9 * 1024 * 1024 + 11);
    QFile f(work->filePath("big.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    m.subject = QString::fromUtf8("groß");
    m.attachFile(f.fileName());
    MailServer ms;
    ms.host = "localhost";
    ms.port = server.port;
    SmtpClient(ms).send(m);
    QCOMPARE(server.messages().size(), 1);
    const QJsonObject j = parseWithPython(server.messages().first());
    QCOMPARE(eightBitHeaders(j), QString());
    const QJsonArray atts = j["attachments"].toArray();
    QCOMPARE(atts.size(), 1);
    QCOMPARE(atts[0]["size"].toInt(), int(big.size()));
    QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(big));
}

// A server that takes DATA and then reads no more: the send ends with the time-out, and the
// thread that writes the message is stopped with it (the call returns at all).
void TestSmtpClient::serverStopsReadingMidMessage() {
    writeMailSettings(ca->file("ca.pem"), 2);
    QTcpServer fake;
    QVERIFY(fake.listen(QHostAddress::LocalHost, 0));
    bool dataStarted = false;
    connect(&fake, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = fake.nextPendingConnection();
        s->write("220 fake ESMTP\r\n");
        connect(s, &QTcpSocket::readyRead, s, [s, &dataStarted] {
            while (!dataStarted && s->canReadLine()) {
                const QByteArray line = s->readLine().trimmed().toUpper();
                if (line.startsWith("EHLO") || line.startsWith("HELO")) {
                    s->write("250 fake\r\n");
                } else if (line.startsWith("DATA")) {
                    s->write("354 go ahead\r\n");
                    dataStarted = true;
                    s->setReadBufferSize(1);  // from here on the kernel's buffers fill up
                } else {
                    s->write("250 OK\r\n");
                }
            }
        });
    });
    const QByteArray big = randomBytes(24 * 1024 * 1024);
    QFile f(work->filePath("big.bin"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    m.attachFile(f.fileName());
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = fake.serverPort();
    QFuture<QString> result = sendInBackground(ms, m);
    QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 120000);
    QVERIFY(dataStarted);
    QVERIFY2(result.result().startsWith(QString::number(int(EMailError::TimedOut)) + ':'), qPrintable(result.result()));
}

namespace {
QString sendWith(SmtpClient &client, const Msg &m) {
    const QString dir = QDir::currentPath();
    QFuture<QString> f = QtConcurrent::run([&client, m, dir] {
        QDir::setCurrent(dir);
        try {
            client.send(m);
        } catch (const EMailError &e) {
            return QString::number(int(e.cause())) + ':' + e.message();
        }
        return QString("sent");
    });
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return f.result();
}

Msg smallMessage() {
    Msg m;
    m.setFrom("ann@example.org");
    m.setTo("bob@example.org");
    m.subject = "x";
    m.body = QStringList{"y"};
    return m;
}
}  // namespace

// The password goes out only over TLS unless the user listed the server; the log-in is tried once;
// a server without AUTH is told apart from a refused password. The fake records every line.
void TestSmtpClient::plainPasswordAndLogin_data() {
    QTest::addColumn<QByteArray>("ehlo");
    QTest::addColumn<QByteArray>("authAnswer");
    QTest::addColumn<QString>("allow");
    QTest::addColumn<QString>("result");  // "sent" or the cause number
    QTest::addColumn<int>("authLines");
    QTest::addColumn<QString>("textHas");
    const QByteArray offersAuth = "250-localhost\r\n250-AUTH PLAIN LOGIN CRAM-MD5\r\n250 8BITMIME\r\n";
    const QByteArray ok = "235 2.7.0 Authentication successful\r\n";
    const QByteArray refused = "535 5.7.8 Authentication credentials invalid\r\n";
    // clang-format off
    QTest::newRow("AUTH offered, no STARTTLS")
        << offersAuth << ok << QString() << QString::number(int(EMailError::PlainTextRefused)) << 0
        << "Mail/AllowPlainPasswordHosts";
    QTest::newRow("listed for another host only")
        << offersAuth << ok << "mail.example.org" << QString::number(int(EMailError::PlainTextRefused)) << 0
        << "Password not sent";
    QTest::newRow("listed by host") << offersAuth << ok << "127.0.0.1" << "sent" << 1 << "";
    // The account name goes out exactly as stored, nothing appended.
    QTest::newRow("listed by host, PLAIN only")
        << QByteArray("250-localhost\r\n250 AUTH PLAIN\r\n") << ok << "127.0.0.1" << "sent" << 1 << "PLAIN";
    QTest::newRow("wrong password, tried once")
        << offersAuth << refused << "127.0.0.1" << QString::number(int(EMailError::AuthenticationFailed)) << 1
        << "refused the user name";
    QTest::newRow("no AUTH offered")
        << QByteArray("250-localhost\r\n250 8BITMIME\r\n") << ok << "127.0.0.1"
        << QString::number(int(EMailError::AuthenticationFailed)) << 0 << "offers no login method";
    // clang-format on
}

void TestSmtpClient::plainPasswordAndLogin() {
    QFETCH(QByteArray, ehlo);
    QFETCH(QByteArray, authAnswer);
    QFETCH(QString, allow);
    QFETCH(QString, result);
    QFETCH(int, authLines);
    QFETCH(QString, textHas);
    if (!allow.isEmpty())
        allowPlainPasswords(allow);
    FakeSmtp fake;
    fake.ehlo = ehlo;
    fake.authAnswer = authAnswer;
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = fake.port();
    ms.login = true;
    ms.user = "ann";
    ms.password = "Secret-77";
    SmtpClient client(ms);
    const QString got = sendWith(client, smallMessage());
    if (result == "sent") {
        QCOMPARE(got, QString("sent"));
        if (textHas == "PLAIN") {
            // The initial response, or the line after a bare "AUTH PLAIN".
            QByteArray payload;
            for (qsizetype i = 0; i < fake.lines.size(); ++i)
                if (fake.lines[i].startsWith("AUTH PLAIN"))
                    payload = QByteArray::fromBase64(fake.lines[i].size() > 11 ? fake.lines[i].mid(11)
                                                                               : fake.lines.value(i + 1));
            QCOMPARE(payload, QByteArray("\0ann\0Secret-77", 14));
        }
    } else {
        QVERIFY2(got.startsWith(result + ':'), qPrintable(got));
        QVERIFY2(got.contains(textHas), qPrintable(got));
        QVERIFY(!fake.received("MAIL FROM"));
    }
    QCOMPARE(fake.count("AUTH"), authLines);
    if (authLines == 0)
        for (const QByteArray &l : std::as_const(fake.lines)) {
            QVERIFY2(!l.contains("Secret-77"), l.constData());
            QVERIFY2(!l.contains(QByteArray("Secret-77").toBase64()), l.constData());
            QVERIFY2(!l.contains(QByteArray("\0ann\0Secret-77", 14).toBase64()), l.constData());
        }
}

// A server that keeps the EHLO answer going with a line now and then ends at the command's total
// time; a greeting line without end is refused long before it is all read.
void TestSmtpClient::drippingOrEndlessServer_data() {
    QTest::addColumn<bool>("endless");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("textHas");
    QTest::newRow("dripping EHLO") << false << int(EMailError::TimedOut) << "too slowly";
    QTest::newRow("endless greeting") << true << int(EMailError::Protocol) << "longer than the protocol allows";
}

void TestSmtpClient::drippingOrEndlessServer() {
    QFETCH(bool, endless);
    QFETCH(int, cause);
    QFETCH(QString, textHas);
    writeMailSettings(ca->file("ca.pem"), 1);
    FakeSmtp fake;
    fake.dripEhlo = !endless;
    fake.endlessGreeting = endless;
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = fake.port();
    SmtpClient client(ms);
    const QString got = sendWith(client, smallMessage());
    QVERIFY2(got.startsWith(QString::number(cause) + ':'), qPrintable(got));
    QVERIFY2(got.contains(textHas), qPrintable(got));
    if (endless)
        QVERIFY2(fake.endlessSent < (qint64(48) << 20), qPrintable(QString::number(fake.endlessSent)));
    else
        QVERIFY2(fake.dripped >= 3, qPrintable(QString::number(fake.dripped)));  // never silent
}

// A server that takes a large message and then drips its answer gets no credit from the upload:
// the answer is timed on its own, so the send ends near twice the silence limit, not after the
// hours the upload's size would allow.
void TestSmtpClient::drippedAnswerAfterALargeMessage() {
    writeMailSettings(ca->file("ca.pem"), 1);
    FakeSmtp fake;
    fake.dripData = true;
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = fake.port();
    SmtpClient client(ms);
    Msg m = smallMessage();
    MsgAttachment a;
    a.fileName = "big.bin";
    a.data = randomBytes(4 << 20);
    m.attachments << a;
    QElapsedTimer clock;
    clock.start();
    const QString got = sendWith(client, m);
    const qint64 took = clock.elapsed();
    QVERIFY2(got.startsWith(QString::number(int(EMailError::TimedOut)) + ':'), qPrintable(got));
    QVERIFY(fake.received("."));
    QVERIFY2(fake.dripped >= 3, qPrintable(QString::number(fake.dripped)));
    // A stall detector with a wide margin: credited at 4 KB/s, the upload alone would allow 1000 s.
    QVERIFY2(took < 60000, qPrintable(QString("the send ended after %1 ms").arg(took)));
}

// cancel() from this thread ends a send that waits on a silent server; the time-out is far away.
void TestSmtpClient::cancelFromAnotherThread() {
    writeMailSettings(ca->file("ca.pem"), 120);
    SilentServer silent;
    QVERIFY(silent.listening);
    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = silent.port();
    SmtpClient client(ms);
    const QString dir = QDir::currentPath();
    const Msg m = smallMessage();
    QFuture<QString> f = QtConcurrent::run([&client, m, dir] {
        QDir::setCurrent(dir);
        try {
            client.send(m);
        } catch (const EMailError &e) {
            return QString::number(int(e.cause())) + ':' + e.message();
        }
        return QString("sent");
    });
    while (silent.held.isEmpty() && !f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QVERIFY(!f.isFinished());
    client.cancel();
    while (!f.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QString got = f.result();
    QVERIFY2(got.startsWith(QString::number(int(EMailError::Cancelled)) + ':'), qPrintable(got));
}

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_smtpclient.moc"
