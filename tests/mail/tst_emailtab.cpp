// The EMail tab: the mode table of New/Send, Reply and Forward, the To box fill rules, and sending
// what the boxes hold over a real aiosmtpd (attachments listed or zipped, failures).
#include "AppFixture.h"
#include "MailSamples.h"
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/tiles/TileList.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

class TestEMailTab : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startState();
    void newSendThreeTimes();
    void replySentThenNew();
    void replyOrForwardWhileComposing_data();
    void replyOrForwardWhileComposing();
    void newKeepsAttachmentList();
    void fillToAddressSkipsEmptyBoxes();
    void setEMailOptionFromStoredRecord();

    void sendsBoxesAndListedFiles();
    void zipRoadAttachesOneArchive();
    void zipFailureStopsTheSend();
    void emptyListWritesNoArchive();
    void sendFailures_data();
    void sendFailures();
    void windowStaysResponsiveWhileSending();
    void cancelDuringASend_data();
    void cancelDuringASend();
    void tenThousandRecipients();
    void notAnAddressIsRefused_data();
    void notAnAddressIsRefused();
    void bareFromNameUsesTheAccountAddress();
    void manyAttachmentsKeepTheWindowTurning();
    void zipPathPicker();

private:
    void account(int port, bool login, const QString &password = QString());
    QString makeFile(const QString &name, const QByteArray &data);
    QJsonObject onlyMessage(SmtpTestServer &server);

    std::unique_ptr<TestCA> ca;
    std::unique_ptr<AppFixture> app;
    TEMailTab *tab = nullptr;
};

void TestEMailTab::initTestCase() {
    ca = std::make_unique<TestCA>();
    QVERIFY(ca->ok);
}

void TestEMailTab::init() {
    app = std::make_unique<AppFixture>();
    writeMailSettings(ca->file("ca.pem"));
    // The test servers speak plain text on loopback.
    QSettings(QDir::current().filePath("Vantrel.ini"), QSettings::IniFormat)
        .setValue("Mail/AllowPlainPasswordHosts", "127.0.0.1");
    app->start(false);
    tab = Vantrel1->EMailTab;
    Vantrel1->FROM_EMAIL = "me@example.org";
}

void TestEMailTab::cleanup() {
    tab = nullptr;
    app.reset();
}

void TestEMailTab::account(int port, bool login, const QString &password) {
    SMTP_SERVER = "127.0.0.1";
    SMTP_PORT = port;
    SMTP_AUTHTYPE = login ? 1 : 0;
    SMTP_ACCOUNT = "ann";
    SMTP_PASSWORD = password;
}

QString TestEMailTab::makeFile(const QString &name, const QByteArray &data) {
    const QString path = app->path(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return path;
}

QJsonObject TestEMailTab::onlyMessage(SmtpTestServer &server) {
    const QStringList got = server.messages();
    if (got.size() != 1) {
        qWarning("expected one message, the server holds %d", int(got.size()));
        return {};
    }
    return parseWithPython(got[0]);
}

// ---- Modes ----

void TestEMailTab::startState() {
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString());
    QCOMPARE(tab->EMSendBtn->text(), QString("New"));
    QCOMPARE(tab->Label21->text(), QString("."));
    QVERIFY(!tab->AttachBtn->isEnabled());
    QVERIFY(!tab->SaveAttBtn->isEnabled());
    QVERIFY(!tab->DellAttBtn->isEnabled());
    QVERIFY(!tab->CHKZIP->isChecked());
    QVERIFY(tab->Edit20->text().isEmpty());
}

void TestEMailTab::newSendThreeTimes() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    tab->Edit17->setText("old@example.org");
    tab->Memo1->setPlainText("old text");

    tab->EMSendBtn->click();
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(tab->Edit16->text(), QString("me@example.org"));
    QVERIFY(tab->Edit17->text().isEmpty());
    QVERIFY(tab->Memo1->toPlainText().isEmpty());
    QVERIFY(tab->AttachBtn->isEnabled());
    QVERIFY(tab->DellAttBtn->isEnabled());

    tab->Edit17->setText("bob@example.org");
    tab->Edit19->setText("three clicks");
    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("S"));
    QCOMPARE(tab->Label21->text(), QString(" - New Message Sent - "));
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
    QCOMPARE(tab->Edit17->text(), QString("bob@example.org"));  // the boxes keep what was sent
    QVERIFY(!tab->AniIndicator1->isEnabled());
    QCOMPARE(tab->Panel1->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(server.messages().size(), 1);

    tab->EMSendBtn->click();
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
    QCOMPARE(tab->EMSendBtn->text(), QString("New"));
    QCOMPARE(tab->Label21->text(), QString(" - Receive Mode - "));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString());
    QCOMPARE(server.messages().size(), 1);
}

void TestEMailTab::replySentThenNew() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    POP_ACCOUNT = "me@example.org";
    tab->Msg = Msg::fromRaw("From: Carla <carla@example.org>\r\nTo: me@example.org\r\nSubject: Lunch\r\n\r\nHi\r\n");
    tab->Edit19->setText("Re: Lunch");

    tab->EMReply->click();
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString("R"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose Reply - "));
    QCOMPARE(tab->Edit16->text(), QString("me@example.org"));
    QCOMPARE(tab->Edit17->text(), QString("Carla <carla@example.org>"));
    QCOMPARE(tab->Edit19->text(), QString("Re: Lunch"));
    tab->Memo1->setPlainText("See you at noon");

    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QCOMPARE(tab->Label21->text(), QString(" - Reply Message Sent - "));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString("R"));
    const QJsonObject j = onlyMessage(server);
    QCOMPARE(j["to"].toString(), QString("Carla <carla@example.org>"));
    QCOMPARE(j["subject"].toString(), QString("Re: Lunch"));

    tab->EMSendBtn->click();
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString());
    QCOMPARE(server.messages().size(), 1);
}

void TestEMailTab::replyOrForwardWhileComposing_data() {
    QTest::addColumn<bool>("reply");
    QTest::newRow("Reply") << true;
    QTest::newRow("Forward") << false;
}

void TestEMailTab::replyOrForwardWhileComposing() {
    QFETCH(bool, reply);
    POP_ACCOUNT = "pop-user";
    tab->Msg = Msg::fromRaw("From: carla@example.org\r\nTo: me@example.org\r\nSubject: s\r\n\r\nb\r\n");
    tab->EMSendBtn->click();
    tab->Edit17->setText("typed@example.org");
    tab->Memo1->setPlainText("draft");
    (reply ? tab->EMReply : tab->EMForwardBtn)->click();
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString());
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(tab->Memo1->toPlainText(), QString("draft"));
    if (reply) {
        QCOMPARE(tab->Edit17->text(), QString("carla@example.org"));
        QCOMPARE(tab->Edit16->text(), QString("me@example.org"));
    } else {
        QCOMPARE(tab->Edit17->text(), QString("typed@example.org"));
        QCOMPARE(tab->Edit16->text(), QString("pop-user"));
    }
}

void TestEMailTab::newKeepsAttachmentList() {
    tab->ListBox5->addItems({"a.jpg", "b.jpg"});
    tab->Edit18->setText("cc@example.org");
    tab->EMSendBtn->click();
    QCOMPARE(tab->ListBox5->count(), 2);
    QVERIFY(tab->Edit18->text().isEmpty());
}

void TestEMailTab::fillToAddressSkipsEmptyBoxes() {
    TOptionsTab *o = Vantrel1->OptionsTab;
    Vantrel1->AUTOFILLEM_FLG = true;
    for (QLineEdit *e :
         {o->Edit6, o->Edit7, o->Edit8, o->Edit9, o->Edit10, o->Edit11, o->Edit12, o->Edit13, o->Edit14, o->Edit15})
        e->clear();
    o->Edit7->setText("second@example.org");
    tab->FillEMToAddress();
    QCOMPARE(tab->Edit17->text(), QString("second@example.org"));
    o->Edit9->setText(" third@example.org");
    o->Edit10->setText("   ");
    tab->FillEMToAddress();
    QCOMPARE(tab->Edit17->text(), QString("second@example.org; third@example.org"));
    Vantrel1->AUTOFILLEM_FLG = false;
    o->Edit6->setText("x@example.org");
    tab->FillEMToAddress();
    QCOMPARE(tab->Edit17->text(), QString("second@example.org; third@example.org"));
}

void TestEMailTab::setEMailOptionFromStoredRecord() {
    DataSet &t = Vantrel1->ClientDataSet3;
    QVERIFY(t.active());
    t.first();
    t.edit();
    for (int f = OptField::ToEMailAddr1; f <= OptField::ToEMailAddr10; ++f)
        t.setValue(f, QString());
    t.setValue(OptField::ToEMailAddr1 + 1, "b@example.org");
    t.setValue(OptField::ToEMailAddr1 + 4, "e@example.org");
    t.post();
    Vantrel1->AUTOFILLEM_FLG = true;
    tab->EMSendBtn->click();
    QCOMPARE(tab->Edit17->text(), QString("b@example.org;e@example.org;"));
}

// ---- Sending ----

void TestEMailTab::sendsBoxesAndListedFiles() {
    SmtpTestServer::Options o;
    o.user = "ann";
    o.password = "pw-1";
    SmtpTestServer server(o);
    QVERIFY(server.port > 0);
    account(server.port, true, "pw-1");
    // A message read earlier, with parts and headers of its own: none of it may travel.
    tab->Msg =
        Msg::fromRaw("From: stranger@example.org\r\nTo: me@example.org\r\nSubject: private\r\n"
                     "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=XX\r\n\r\n--XX\r\n"
                     "Content-Type: text/plain\r\n\r\nsecret body\r\n--XX\r\nContent-Type: application/octet-stream\r\n"
                     "Content-Disposition: attachment; filename=secret.bin\r\n\r\nsecret\r\n--XX--\r\n");
    const QByteArray a1 = randomBytes(200000), a2 = randomBytes(3333);
    const QString f1 = makeFile(QString::fromUtf8("Fotos/Sommer ÄÖÜ.jpg"), a1), f2 = makeFile("song.mp3", a2);

    tab->EMSendBtn->click();
    tab->Edit16->setText(QString::fromUtf8("Ann Ångström <me@example.org>"));
    tab->Edit17->setText("bob@example.org; carl@example.org");
    tab->Edit18->setText("dora@example.org");
    tab->Edit19->setText(QString::fromUtf8("Grüße – photos"));
    tab->Memo1->setPlainText(QString::fromUtf8("Hello\nzwei Zeilen ä"));
    tab->ListBox5->addItems({f1, f2});
    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));

    const QJsonObject j = onlyMessage(server);
    QCOMPARE(eightBitHeaders(j), QString());
    QCOMPARE(j["from"].toString(), QString::fromUtf8("Ann Ångström <me@example.org>"));
    QCOMPARE(j["reply_to"].toString(), QString::fromUtf8("Ann Ångström <me@example.org>"));
    QCOMPARE(j["to"].toString(), QString("bob@example.org, carl@example.org"));
    QCOMPARE(j["cc"].toString(), QString("dora@example.org"));
    QCOMPARE(j["subject"].toString(), QString::fromUtf8("Grüße – photos"));
    QCOMPARE(j["body"].toString().trimmed(), QString::fromUtf8("Hello\nzwei Zeilen ä"));
    const QJsonArray atts = j["attachments"].toArray();
    QCOMPARE(atts.size(), 2);
    QCOMPARE(atts[0]["filename"].toString(), QString::fromUtf8("Sommer ÄÖÜ.jpg"));
    QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(a1));
    QCOMPARE(atts[1]["filename"].toString(), QString("song.mp3"));
    QCOMPARE(atts[1]["sha256"].toString().toLatin1(), sha256Hex(a2));
    QFile raw(server.messages().first());
    raw.open(QIODevice::ReadOnly);
    const QByteArray bytes = raw.readAll();
    QVERIFY(!bytes.contains("secret"));
    QVERIFY(!bytes.contains("stranger"));
    QCOMPARE(server.envelope(server.messages().first())["login"].toString(), QString("ann"));
}

void TestEMailTab::zipRoadAttachesOneArchive() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    const QByteArray a1 = randomBytes(50000), a2 = randomBytes(7000);
    const QString f1 = makeFile("in/one.jpg", a1), f2 = makeFile("two.wav", a2);
    QDir().mkpath(app->path("out"));
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");
    tab->ListBox5->addItems({f1, f2});
    tab->CHKZIP->setChecked(true);
    tab->Edit20->setText(app->path("out/photos.zip"));
    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));

    const QJsonObject j = onlyMessage(server);
    const QJsonArray atts = j["attachments"].toArray();
    QCOMPARE(atts.size(), 1);
    QCOMPARE(atts[0]["filename"].toString(), QString("photos.zip"));
    QFile zip(app->path("out/photos.zip"));
    QVERIFY(zip.open(QIODevice::ReadOnly));
    QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(zip.readAll()));
    // A real unzip reads both files under their bare names.
    QTemporaryDir x;
    QVERIFY(!runTool("unzip", {"-o", app->path("out/photos.zip"), "-d", x.path()}).isNull());
    QFile o1(x.filePath("one.jpg")), o2(x.filePath("two.wav"));
    QVERIFY(o1.open(QIODevice::ReadOnly) && o2.open(QIODevice::ReadOnly));
    QCOMPARE(o1.readAll(), a1);
    QCOMPARE(o2.readAll(), a2);
    QCOMPARE(QDir(x.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

// A zip that cannot be made stops the send: nothing leaves without the files it was meant to
// carry, the message stays composed, and the reason stays readable (the clock's label would lose
// it within a second).
void TestEMailTab::zipFailureStopsTheSend() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    const QString f1 = makeFile("one.jpg", randomBytes(1000));
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");
    tab->ListBox5->addItem(f1);
    tab->CHKZIP->setChecked(true);
    tab->Edit20->setText(app->path("no/such/folder/photos.zip"));
    tab->EMSendBtn->click();
    QCOMPARE(app->dialogs.errors,
             QStringList("Could Not Create Zip File - Invalid Folder Location - Double Click to Locate"));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(tab->Edit17->text(), QString("bob@example.org"));
    QCOMPARE(tab->ListBox5->count(), 1);
    QVERIFY(!tab->sending());
    QVERIFY(!tab->AniIndicator1->isVisible());
    QCOMPARE(server.messages().size(), 0);
    QVERIFY(!QFileInfo::exists(app->path("no")));
}

void TestEMailTab::emptyListWritesNoArchive() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");
    tab->CHKZIP->setChecked(true);
    tab->Edit20->setText(app->path("photos.zip"));
    tab->EMSendBtn->click();
    QVERIFY(app->dialogs.errors.isEmpty());
    QVERIFY(!QFileInfo::exists(app->path("photos.zip")));
    QCOMPARE(onlyMessage(server)["attachments"].toArray().size(), 0);
}

void TestEMailTab::sendFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("textHas");
    // clang-format off
    QTest::newRow("connection refused") << "refused" << "refused";
    QTest::newRow("wrong password") << "password" << "Authentication failed";
    QTest::newRow("missing attachment file") << "missing" << "gone.jpg";
    QTest::newRow("untrusted certificate on the TLS port") << "untrusted" << "not trusted";
    // clang-format on
}

void TestEMailTab::sendFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, textHas);
    std::unique_ptr<SmtpTestServer> server;
    int port = 0;
    if (kind == "refused") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    } else {
        SmtpTestServer::Options o;
        o.user = "ann";
        o.password = "right";
        if (kind == "untrusted") {
            o.tls = SmtpTestServer::Implicit;
            o.cert = ca->file("self.pem");
            o.key = ca->file("self.key");
        }
        server = std::make_unique<SmtpTestServer>(o);
        QVERIFY(server->port > 0);
        port = server->port;
        if (kind == "untrusted")
            writeMailSettings(ca->file("ca.pem"), 30, port);
    }
    account(port, true, kind == "password" ? "wrong-one" : "right");
    const QString f1 = makeFile("here.jpg", randomBytes(100));
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");
    tab->Edit19->setText("subject stays");
    tab->Memo1->setPlainText("body stays");
    tab->ListBox5->addItem(f1);
    if (kind == "missing")
        tab->ListBox5->addItem(app->path("gone.jpg"));
    tab->EMSendBtn->click();

    QCOMPARE(app->dialogs.errors.size(), 1);
    const QString error = app->dialogs.errors.first();
    QVERIFY2(error.contains(textHas, Qt::CaseInsensitive), qPrintable(error));
    QVERIFY2(!error.contains("wrong-one") && !error.contains("right"), qPrintable(error));
    // The tab stays composing with everything as typed; the busy signs are gone.
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(tab->Edit17->text(), QString("bob@example.org"));
    QCOMPARE(tab->Edit19->text(), QString("subject stays"));
    QCOMPARE(tab->Memo1->toPlainText(), QString("body stays"));
    QCOMPARE(tab->ListBox5->count(), kind == "missing" ? 2 : 1);
    QVERIFY(!tab->AniIndicator1->isEnabled());
    QCOMPARE(tab->Panel1->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(tab->EMSendBtn->isEnabled());
    if (server)
        QVERIFY(server->messages().isEmpty());
}

// A server that never answers: while the client waits, the window goes on handling events and
// shows the busy signs; the time-out then ends the send with its cause.
void TestEMailTab::windowStaysResponsiveWhileSending() {
    writeMailSettings(ca->file("ca.pem"), 2);
    SilentServer silent;
    QVERIFY(silent.listening);
    account(silent.port(), false);
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");

    int ticks = 0;
    bool busySeen = false, cancelOffered = false;
    QTimer probe;
    probe.setInterval(50);
    connect(&probe, &QTimer::timeout, this, [&] {
        if (!tab->sending())
            return;
        ++ticks;
        busySeen = busySeen || (!tab->AniIndicator1->isHidden() && tab->AniIndicator1->isEnabled() &&
                                tab->Panel1->cursor().shape() == Qt::WaitCursor);
        // Send turns into Cancel; the buttons that would change the mode are held.
        cancelOffered = cancelOffered || (tab->EMSendBtn->isEnabled() && tab->EMSendBtn->text() == "Cancel" &&
                                          !tab->EMReply->isEnabled() && !tab->EMReceive->isEnabled());
        // A call without the button during the send changes nothing.
        tab->EMSendBtnClick();
    });
    probe.start();
    tab->EMSendBtn->click();
    probe.stop();

    QVERIFY2(ticks > 3, "the event loop must run while the send waits");
    QVERIFY(busySeen);
    QVERIFY(cancelOffered);
    QCOMPARE(app->dialogs.errors.size(), 1);
    QVERIFY2(app->dialogs.errors.first().contains("Time-out"), qPrintable(app->dialogs.errors.first()));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QVERIFY(tab->EMSendBtn->isEnabled());
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
}

// Send reads "Cancel" while the message goes out. A click on it stops the send, at once, even
// while the server drips its answer; the second click of a double click on Send is no cancel.
void TestEMailTab::cancelDuringASend_data() {
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("click while the server drips its answer") << false;
    QTest::newRow("second click of a double click on Send") << true;
}

void TestEMailTab::cancelDuringASend() {
    QFETCH(bool, doubleClick);
    FakeSmtp fake;
    fake.dripData = !doubleClick;
    account(fake.port(), false);
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org");
    tab->Edit19->setText("stays composed");
    Vantrel1->Label7->clear();

    QTimer clicker;
    clicker.setInterval(doubleClick ? 0 : 50);
    bool clicked = false;
    QString captionSeen;
    connect(&clicker, &QTimer::timeout, this, [&] {
        if (clicked || !tab->sending() || (!doubleClick && fake.dripped < 2))
            return;
        clicked = true;
        captionSeen = tab->EMSendBtn->text();
        tab->EMSendBtn->click();
    });
    clicker.start();
    tab->EMSendBtn->click();
    clicker.stop();
    QVERIFY(clicked);
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QVERIFY(!tab->sending());
    QCOMPARE(tab->EMSendBtn->text(), QString("Send"));
    QVERIFY(tab->EMSendBtn->isEnabled());
    QVERIFY(tab->EMReply->isEnabled());
    QVERIFY(!tab->AniIndicator1->isVisible());
    if (doubleClick) {
        QCOMPARE(tab->Label21->text(), QString(" - New Message Sent - "));
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("S"));
        QVERIFY(fake.received("."));
        return;
    }
    QCOMPARE(captionSeen, QString("Cancel"));
    // Said on the status line, never "Sent"; the message stays composed.
    QVERIFY2(Vantrel1->Label7->text().contains("Send cancelled"), qPrintable(Vantrel1->Label7->text()));
    QVERIFY2(Vantrel1->Label7->text().contains("may have been delivered"), qPrintable(Vantrel1->Label7->text()));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QCOMPARE(tab->Edit19->text(), QString("stays composed"));
}

// 10,000 addresses pasted into the To box all go out, to a real server.
void TestEMailTab::tenThousandRecipients() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    QStringList addresses;
    for (int i = 0; i < 10000; ++i)
        addresses << QString("user%1@example.org").arg(i);
    tab->EMSendBtn->click();
    const QString typed = addresses.join("; ");
    QApplication::clipboard()->setText(typed);
    tab->Edit17->setFocus();
    tab->Edit17->paste();
    QCOMPARE(tab->Edit17->text().size(), typed.size());
    tab->Edit19->setText("to everyone");
    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QCOMPARE(tab->Label21->text(), QString(" - New Message Sent - "));
    QCOMPARE(server.messages().size(), 1);
    const QJsonArray rcpt = server.envelope(server.messages().first())["rcpt_tos"].toArray();
    QCOMPARE(rcpt.size(), 10000);
    QCOMPARE(rcpt.first().toString(), QString("user0@example.org"));
    QCOMPARE(rcpt.last().toString(), QString("user9999@example.org"));
    const QJsonObject j = parseWithPython(server.messages().first());
    QVERIFY(j["to"].toString().contains("user9999@example.org"));
}

// A recipient that is not an address stops the send before any connection, and says which.
void TestEMailTab::notAnAddressIsRefused_data() {
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("cc");
    QTest::addColumn<QString>("named");
    QTest::newRow("bare name among addresses") << "bob@example.org; tester"
                                               << ""
                                               << "tester";
    QTest::newRow("two at signs") << "bob@@example.org"
                                  << ""
                                  << "bob@@example.org";
    QTest::newRow("no domain") << "bob@"
                               << ""
                               << "bob@";
    QTest::newRow("blank inside") << "bob smith@example.org"
                                  << ""
                                  << "bob smith@example.org";
    QTest::newRow("bare name in CC") << "bob@example.org"
                                     << "carl"
                                     << "carl";
}

void TestEMailTab::notAnAddressIsRefused() {
    QFETCH(QString, to);
    QFETCH(QString, cc);
    QFETCH(QString, named);
    FakeSmtp fake;
    account(fake.port(), false);
    tab->EMSendBtn->click();
    tab->Edit17->setText(to);
    tab->Edit18->setText(cc);
    tab->EMSendBtn->click();
    QCOMPARE(app->dialogs.errors.size(), 1);
    const QString error = app->dialogs.errors.first();
    QVERIFY2(error.contains("\"" + named + "\"") && error.contains("not an e-mail address"), qPrintable(error));
    QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
    QCOMPARE(tab->Label21->text(), QString(" - Compose New - "));
    QVERIFY(fake.lines.isEmpty());
}

// Reply puts the POP user name into From. What goes out is the account's address, in From,
// Reply-To and MAIL FROM alike; this machine's name appears nowhere on the wire.
void TestEMailTab::bareFromNameUsesTheAccountAddress() {
    SmtpTestServer server({});
    QVERIFY(server.port > 0);
    account(server.port, false);
    POP_ACCOUNT = "tester";
    Vantrel1->FROM_EMAIL = "Tess Ter <tess@example.org>";
    tab->Msg = Msg::fromRaw("From: Carla <carla@example.org>\r\nTo: tess@example.org\r\nSubject: Hi\r\n\r\nHi\r\n");
    tab->EMReply->click();
    QCOMPARE(tab->Edit16->text(), QString("tester"));
    tab->Memo1->setPlainText("Reply text");
    tab->EMSendBtn->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QCOMPARE(server.messages().size(), 1);
    const QString eml = server.messages().first();
    QCOMPARE(server.envelope(eml)["mail_from"].toString(), QString("tess@example.org"));
    const QJsonObject j = parseWithPython(eml);
    QCOMPARE(j["from"].toString(), QString("Tess Ter <tess@example.org>"));
    QCOMPARE(j["reply_to"].toString(), QString("Tess Ter <tess@example.org>"));
    QFile raw(eml);
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    const QByteArray host = QHostInfo::localHostName().toUtf8();
    QVERIFY(!host.isEmpty());
    QVERIFY2(!bytes.contains("tester@") && !bytes.contains("@" + host), bytes.left(600).constData());

    // Without an address of the account either, nothing goes out and the From box is named.
    Vantrel1->FROM_EMAIL = "tester";
    tab->EMSendBtn->click();  // back to a new message
    tab->Edit16->setText("tester");
    tab->Edit17->setText("carla@example.org");
    tab->EMSendBtn->click();
    QCOMPARE(app->dialogs.errors.size(), 1);
    QVERIFY2(app->dialogs.errors.first().contains("From"), qPrintable(app->dialogs.errors.first()));
    QCOMPARE(server.messages().size(), 1);
}

// A message of 50,000 tiny attachments, half of them of one name: the tile click lists them all
// under distinct names, and a timer keeps firing meanwhile.
void TestEMailTab::manyAttachmentsKeepTheWindowTurning() {
    constexpr int count = 50000;
    QList<QPair<QByteArray, QByteArray>> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append({i % 2 ? QByteArray("photo.jpg") : "f" + QByteArray::number(i) + ".txt", QByteArray::number(i)});
    Pop3TestServer dovecot;
    QVERIFY2(dovecot.start(ca->file("server.pem"), ca->file("server.key"), {"many:pw-many"}),
             qPrintable(dovecot.error()));
    QVERIFY(dovecot.deliver("many", samples::withFiles(files, "Many parts")));
    POP_SERVER = "127.0.0.1";
    POP_PORT = dovecot.pop3Port;
    POP_ACCOUNT = "many";
    POP_PASSWORD = "pw-many";
    tab->EMReceive->click();
    QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
    QCOMPARE(tab->TileList3->count(), 1);

    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] { longestGap = qMax(longestGap, sinceTick.restart()); });
    ticker.start();
    sinceTick.start();
    QTest::qWait(50);
    tab->TileList3->setSelectedTileIndex(0);
    emit tab->TileList3->tileClick(0);
    QTest::qWait(50);  // the list's first layout and paint
    ticker.stop();
    longestGap = qMax(longestGap, sinceTick.elapsed());

    QCOMPARE(tab->ListBox5->count(), count);
    QSet<QString> names;
    for (int i = 0; i < tab->ListBox5->count(); ++i)
        names.insert(tab->ListBox5->item(i)->text().toLower());
    QCOMPARE(names.size(), count);
    QCOMPARE(tab->ListBox5->item(1)->text(), QString("photo.jpg"));
    QCOMPARE(tab->ListBox5->item(3)->text(), QString("photo (2).jpg"));
    QCOMPARE(tab->ListBox5->item(count - 1)->text(), QString("photo (%1).jpg").arg(count / 2));
    QCOMPARE(tab->listedAttachments().size(), count);
    qInfo("longest gap of a 10 ms timer during the click: %lld ms", longestGap);
    // A stall detector with a wide margin: naming the parts in the click holds it for seconds.
    QVERIFY2(longestGap < 1000, qPrintable(QString("the window stalled %1 ms").arg(longestGap)));
}

void TestEMailTab::zipPathPicker() {
    tab->Edit20->setText("keep");
    app->dialogs.files.enqueue(QStringList());
    tab->Edit20DblClick();
    QCOMPARE(tab->Edit20->text(), QString("keep"));
    QCOMPARE(app->dialogs.fileRequests.last().filter, QString("Zip Files|*.zip"));
    app->dialogs.files.enqueue({"/data/shows/photos.zip", "/data/other.zip"});
    QTest::mouseDClick(tab->Edit20, Qt::LeftButton);
    QCOMPARE(tab->Edit20->text(), QString("/data/shows/photos.zip.zip"));
}

QTEST_MAIN(TestEMailTab)
#include "tst_emailtab.moc"
