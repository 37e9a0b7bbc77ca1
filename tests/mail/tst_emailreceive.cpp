// The EMail tab's receive side against a real Dovecot: listing, reading, deleting, viewing and
// the attachment list.
#include "AppFixture.h"
#include "FakePop3.h"
#include "MailSamples.h"
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "TestFiles.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/tiles/TileList.h"

#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

namespace {
TEMailTab *tab() { return Vantrel1->EMailTab; }

QList<int> tags() {
    QList<int> out;
    for (int i = 0; i < tab()->TileList3->count(); ++i)
        out << tab()->TileList3->tile(i).tag();
    return out;
}

QStringList listed() {
    QStringList out;
    for (int i = 0; i < tab()->ListBox5->count(); ++i)
        out << tab()->ListBox5->item(i)->text();
    return out;
}
}  // namespace

class TestEMailReceive : public QObject {
    Q_OBJECT
    TestCA ca;
    Pop3TestServer dovecot;
    std::unique_ptr<AppFixture> app;
    const QByteArray leakCfg = "received EMailCfg.cds " + randomBytes(4000);
    const QByteArray leakIni = "received Vantrel.ini " + randomBytes(3000);
    QList<QByteArray> twinBytes;

    void useAccount(const QString &user, int port = 0) {
        POP_SERVER = QStringLiteral("127.0.0.1");
        POP_PORT = port ? port : dovecot.pop3Port;
        POP_ACCOUNT = user;
        POP_PASSWORD = QStringLiteral("pw-") + user;
    }
    void receive() {
        app->dialogs.errors.clear();
        tab()->EMReceive->click();
    }
    void clickTile(int index) {
        tab()->TileList3->setSelectedTileIndex(index);
        emit tab()->TileList3->tileClick(index);
    }
    static QByteArray longHtmlLine() {
        QByteArray line = "<html><body><p>";
        while (line.size() < 100 * 1024)
            line += "word ";
        return line + "end</p></body></html>";
    }
    void setMaxMessageBytes(qint64 bytes) {
        QSettings s(app->path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        if (bytes)
            s.setValue(QStringLiteral("Mail/MaxMessageBytes"), bytes);
        else
            s.remove(QStringLiteral("Mail/MaxMessageBytes"));
    }
    QString status() const { return Vantrel1->Label7->text(); }

private slots:
    void initTestCase() {
        QVERIFY(ca.ok);
        QStringList users;
        for (const char *u : {"many", "eight", "none", "mixed", "del", "files", "leak", "deep", "lesson", "digest",
                              "twins", "longhead", "longbody", "oversize", "renumber"})
            users << QString::fromLatin1(u) + QStringLiteral(":pw-") + QString::fromLatin1(u);
        QVERIFY2(dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")), users),
                 qPrintable(dovecot.error()));
        for (int n = 1; n <= 25; ++n)
            QVERIFY(dovecot.deliver(QStringLiteral("many"), samples::plain(n)));
        for (int n = 1; n <= 8; ++n)
            QVERIFY(dovecot.deliver(QStringLiteral("eight"), samples::plain(n)));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(dovecot.deliver(QStringLiteral("del"), samples::plain(n)));
        QVERIFY(dovecot.deliver(QStringLiteral("mixed"), samples::alternative()));
        QVERIFY(dovecot.deliver(QStringLiteral("mixed"), samples::plain(1)));
        QVERIFY(dovecot.deliver(QStringLiteral("leak"),
                                samples::withFiles({{"EMailCfg.cds", leakCfg}, {"Vantrel.ini", leakIni}})));
        QVERIFY(dovecot.deliver(QStringLiteral("deep"), samples::deepFolded(20000)));
        QVERIFY(dovecot.deliver(QStringLiteral("lesson"), samples::mentions(70)));
        QVERIFY(dovecot.deliver(QStringLiteral("digest"), samples::digest(70)));
        QList<QPair<QByteArray, QByteArray>> twins;
        for (const char *name : {"photo.jpg", "dir/photo.jpg", "PHOTO.JPG", "", "..", "/"})
            twins.append({QByteArray(name), "bytes of " + QByteArray(name) + " #" + QByteArray::number(twins.size())});
        QVERIFY(dovecot.deliver(QStringLiteral("twins"), samples::withFiles(twins)));
        twinBytes.clear();
        for (const auto &t : twins)
            twinBytes << t.second;
        // [A, a message with a long line or of a large size, B]
        const QByteArray middleHead =
            "From: Middle <middle@example.org>\r\nTo: reader@example.org\r\nDate: " + samples::date(2) +
            "\r\nMIME-Version: 1.0\r\n";
        const QList<QPair<QString, QByteArray>> middles{
            {QStringLiteral("longhead"), middleHead + "Subject: Middle\r\nX-Long: " + QByteArray(900 * 1024, 'h') +
                                             "\r\nContent-Type: text/plain\r\n\r\nMiddle body\r\n"},
            {QStringLiteral("longbody"),
             middleHead + "Subject: Middle\r\nContent-Type: text/html\r\n\r\n" + longHtmlLine() + "\r\n"},
            {QStringLiteral("oversize"), middleHead + "Subject: Middle\r\nContent-Type: text/plain\r\n\r\n" +
                                             QByteArray(998, 'o').append("\r\n").repeated(300)},
        };
        for (int n = 1; n <= 3; ++n)
            QVERIFY(dovecot.deliver(QStringLiteral("renumber"), samples::plain(n)));
        for (const auto &m : middles) {
            QVERIFY(dovecot.deliver(m.first, samples::plain(1)));
            QVERIFY(dovecot.deliver(m.first, m.second));
            QVERIFY(dovecot.deliver(m.first, samples::plain(3)));
        }

        app = std::make_unique<AppFixture>();
        {
            QSettings s(app->path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/CAFile"), ca.file(QStringLiteral("ca.pem")));
            s.setValue(QStringLiteral("Mail/TimeoutSeconds"), 5);
            s.setValue(QStringLiteral("Mail/AllowPlainPasswordHosts"), QStringLiteral("127.0.0.1"));
        }
        app->start();
    }
    void cleanupTestCase() { app.reset(); }

    // Names from strangers become plain file names inside the attachment folder.
    void safeAttachmentNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        // clang-format off
        QTest::newRow("plain") << "photo.jpg" << "photo.jpg";
        QTest::newRow("package") << "Transfer2.Zip" << "Transfer2.Zip";
        QTest::newRow("parent folders") << "../../etc/passwd" << "passwd";
        QTest::newRow("absolute") << "/tmp/x.png" << "x.png";
        QTest::newRow("windows folders") << "..\\..\\boot.ini" << "boot.ini";
        QTest::newRow("drive") << "C:evil.exe" << "C_evil.exe";
        QTest::newRow("dot dot alone") << ".." << "attachment";
        QTest::newRow("empty") << "" << "attachment";
        QTest::newRow("control characters") << QString::fromUtf8("a\x01"
                                                                 "b\nc\x7f.txt")
                                            << "abc.txt";
        QTest::newRow("bidi override") << QString::fromUtf8("gpj\xE2\x80\xAE.exe") << "gpj.exe";
        QTest::newRow("device name") << "con.txt" << "_con.txt";
        QTest::newRow("device name upper") << "LPT1" << "_LPT1";
        QTest::newRow("trailing dots") << "report.pdf. . " << "report.pdf";
        QTest::newRow("reserved characters") << "a<b>|c?.txt" << "a_b__c_.txt";
        QTest::newRow("unicode kept") << QString::fromUtf8("F\xC3\xB6to.jpg") << QString::fromUtf8("F\xC3\xB6to.jpg");
        // clang-format on
    }
    void safeAttachmentNames() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(TEMailTab::SafeAttachmentName(name), safe);
    }

    void longNamesKeepTheirExtension() {
        const QString s = TEMailTab::SafeAttachmentName(QString(500, QLatin1Char('a')) + QStringLiteral(".jpeg"));
        QVERIFY(s.size() <= 180);
        QVERIFY(s.endsWith(QStringLiteral(".jpeg")));
    }

    // The newest min(N, C) messages, oldest first, whatever N and C are.
    void listsNewest_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("numRead");
        QTest::addColumn<QList<int>>("expected");
        QList<int> last10, all8;
        for (int n = 16; n <= 25; ++n)
            last10 << n;
        for (int n = 1; n <= 8; ++n)
            all8 << n;
        QTest::newRow("25 messages, 10 read") << "many" << 10 << last10;
        QTest::newRow("8 messages, 10 read") << "eight" << 10 << all8;
        QTest::newRow("25 messages, 0 read") << "many" << 0 << QList<int>();
    }
    void listsNewest() {
        QFETCH(QString, user);
        QFETCH(int, numRead);
        QFETCH(QList<int>, expected);
        Vantrel1->NUMEMAIL_READ = numRead;
        Vantrel1->EMBOLD_FLG = true;
        useAccount(user);
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->FMsgCount, user == QLatin1String("many") ? 25 : 8);
        QCOMPARE(tags(), expected);
        QCOMPARE(tab()->Label21->text(), QStringLiteral(" - Receive Mode - "));
        if (expected.isEmpty())
            return;
        // Caption and notes: the date, then the sender with no blank between; detail: subject.
        const int newest = expected.last();
        const TTile &last = tab()->TileList3->tile(tab()->TileList3->count() - 1);
        const QString when = QLocale().toString(
            QDateTime::fromString(QString::fromLatin1(samples::date(newest)), Qt::RFC2822Date).toLocalTime(),
            QStringLiteral("dd MMM yyyy hh:mm:ss"));
        const QString sender = QStringLiteral("Sender %1 <s%1@example.org>").arg(newest);
        QCOMPARE(last.caption(), when + sender);
        QCOMPARE(last.notes(), last.caption());
        QCOMPARE(last.detailCaption(), QStringLiteral("Message %1").arg(newest));
        QCOMPARE(last.detailNotes(), last.detailCaption());
        QCOMPARE(last.badge(), QString());
        QVERIFY(tab()->TileList3->tileLayout().testFlag(TTileList::Caption));
        // The boxes show the newest header once the loop is through.
        QCOMPARE(tab()->Edit16->text(), sender);
        QCOMPARE(tab()->Edit19->text(), QStringLiteral("Message %1").arg(newest));
    }

    // An empty mailbox leaves the tiles of the previous receive; the bold option picks the text.
    void emptyMailboxKeepsTiles() {
        Vantrel1->NUMEMAIL_READ = 10;
        Vantrel1->EMBOLD_FLG = false;
        useAccount(QStringLiteral("eight"));
        receive();
        QCOMPARE(tab()->TileList3->count(), 8);
        QVERIFY(tab()->TileList3->tileLayout().testFlag(TTileList::Notes));
        QVERIFY(!tab()->TileList3->tileLayout().testFlag(TTileList::Caption));
        tab()->Label21->setText(QStringLiteral("."));
        useAccount(QStringLiteral("none"));
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->FMsgCount, 0);
        QCOMPARE(tab()->TileList3->count(), 8);
        QCOMPARE(tab()->Label21->text(), QStringLiteral(" - Receive Mode - "));
        // Every tile's detail takes 80 percent once the list has drawn it.
        tab()->TileList3->grab();
        QCOMPARE(tab()->TileList3->tile(0).detailSizePercentage(), 80);
    }

    // Plain and HTML alternatives: the last text part wins; CC, To, From, date filled.
    void readsAMessage() {
        useAccount(QStringLiteral("mixed"));
        receive();
        QCOMPARE(tags(), QList<int>({1, 2}));
        clickTile(0);
        QVERIFY(tab()->Memo1->toPlainText().contains(QStringLiteral("<p>HTML menu</p>")));
        QVERIFY(!tab()->Memo1->toPlainText().contains(QStringLiteral("Plain menu")));
        QCOMPARE(tab()->Edit16->text(), QStringLiteral("Ann Example <ann@example.org>"));
        QCOMPARE(tab()->Edit17->text(), QStringLiteral("reader@example.org, Second <second@example.org>"));
        QCOMPARE(tab()->Edit18->text(), QStringLiteral("cc1@example.org, Cee Two <cc2@example.org>"));
        QCOMPARE(tab()->Edit19->text(), QString::fromUtf8("Caf\xC3\xA9 menu"));
        QVERIFY(tab()->Label21->text().contains(QStringLiteral("2026")));
        QCOMPARE(tab()->ListBox5->count(), 0);
        QVERIFY(!tab()->SaveAttBtn->isEnabled());
        // A single-part message shows its body.
        clickTile(1);
        QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QStringLiteral("Text of message 1"));
    }

    // DELE through the button or the Delete key: the tile stays; gone on the server at QUIT.
    void deleteThenReceive() {
        useAccount(QStringLiteral("del"));
        receive();
        QCOMPARE(tags(), QList<int>({1, 2, 3}));
        tab()->TileList3->setSelectedTileIndex(1);
        tab()->DelMsgBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->TileList3->count(), 3);
        QCOMPARE(dovecot.messageCount(QStringLiteral("del")), 3);
        receive();
        QCOMPARE(dovecot.messageCount(QStringLiteral("del")), 2);
        QCOMPARE(tags(), QList<int>({1, 2}));
        QCOMPARE(tab()->TileList3->tile(1).detailCaption(), QStringLiteral("Message 3"));

        tab()->TileList3->setFocus();
        tab()->TileList3->setSelectedTileIndex(0);
        QTest::keyClick(tab()->TileList3, Qt::Key_Delete);
        receive();
        QCOMPARE(dovecot.messageCount(QStringLiteral("del")), 1);
        QCOMPARE(tags(), QList<int>({1}));
        QCOMPARE(tab()->TileList3->tile(0).detailCaption(), QStringLiteral("Message 3"));
    }

    // A failed log-in: the error is shown, the tiles stay, the attachment buttons stay off.
    void failedLoginKeepsTiles() {
        useAccount(QStringLiteral("eight"));
        receive();
        QCOMPARE(tab()->TileList3->count(), 8);
        tab()->AttachBtn->setEnabled(true);
        POP_PASSWORD = QStringLiteral("wrong-pw-77");
        receive();
        QCOMPARE(app->dialogs.errors.size(), 1);
        QVERIFY2(app->dialogs.errors.first().contains(QStringLiteral("Authentication failed")),
                 qPrintable(app->dialogs.errors.first()));
        QVERIFY(!app->dialogs.errors.first().contains(QStringLiteral("wrong-pw-77")));
        QCOMPARE(tab()->TileList3->count(), 8);
        QVERIFY(!tab()->AttachBtn->isEnabled());
    }

    // A header the server garbles: its tile says why, the loop connects again and goes on to the
    // newest; no message box.
    void serverBreaksDuringHeaders() {
        {
            QSettings s(app->path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/TimeoutSeconds"), 2);
        }
        FakePop3 fake;
        fake.answers.insert("STAT", "+OK 3 300\r\n");
        // Message 1 reads well; message 2's TOP gets garbage, which ends the connection; message 3
        // is read over a new one.
        fake.answers.insert("TOP", "+OK\r\nFrom: a@example.org\r\nSubject: first\r\n\r\n.\r\n");
        fake.answers.insert("RETR", "+OK\r\nFrom: a@example.org\r\nSubject: first\r\n\r\nbody\r\n.\r\n");
        fake.answers.insert("TOP 2 0", "* GARBAGE\r\n");
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("u"), fake.port());
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tags(), QList<int>({1, 2, 3}));
        QVERIFY2(tab()->TileList3->tile(1).detailNotes().startsWith(QStringLiteral("Not read: ")),
                 qPrintable(tab()->TileList3->tile(1).detailNotes()));
        QVERIFY(tab()->TileList3->tile(1).detailNotes().contains(QStringLiteral("GARBAGE")));
        QCOMPARE(tab()->TileList3->tile(2).detailNotes(), QStringLiteral("first"));
        QCOMPARE(fake.connections, 2);
        QCOMPARE(tab()->Label21->text(), QStringLiteral(" - Receive Mode - "));
        {
            QSettings s(app->path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/TimeoutSeconds"), 5);
        }
    }

    // A slow server: while it holds back its answers (the log-in's STAT, then each header) the
    // busy cursor shows and the indicator runs, sampled during the receive; both go at the end.
    void busySignsWhileTheServerIsSlow() {
        FakePop3 fake;
        fake.answers.insert("STAT", "+OK 2 200\r\n");
        fake.answers.insert("TOP", "+OK\r\nFrom: a@example.org\r\nSubject: slow\r\n\r\n.\r\n");
        fake.answers.insert("RETR", "+OK\r\nFrom: a@example.org\r\nSubject: slow\r\n\r\nbody\r\n.\r\n");
        fake.delays.insert("STAT", 700);
        fake.delays.insert("TOP", 700);
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("u"), fake.port());
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
        QProgressBar *indicator = tab()->AniIndicator1;
        QVERIFY(!indicator->isVisible());

        int heldSamples = 0, busySamples = 0;
        QSet<QByteArray> held;    // the commands whose answer was awaited while sampled
        QSet<QByteArray> frames;  // distinct pictures of the indicator: it moves
        QTimer probe;
        probe.setInterval(40);
        connect(&probe, &QTimer::timeout, this, [&] {
            if (fake.holding == 0)
                return;
            ++heldSamples;
            held << fake.commands.last().split(' ').first();
            const bool busy =
                indicator->isVisible() && indicator->isEnabled() && tab()->Panel1->cursor().shape() == Qt::BusyCursor;
            if (busy) {
                ++busySamples;
                QImage frame = indicator->grab().toImage();
                frames << QByteArray(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
            }
        });
        probe.start();
        receive();
        probe.stop();

        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tags(), QList<int>({1, 2}));
        QVERIFY2(heldSamples >= 10, qPrintable(QString::number(heldSamples)));
        QCOMPARE(busySamples, heldSamples);
        QCOMPARE(held, QSet<QByteArray>({"STAT", "TOP"}));
        QVERIFY2(frames.size() > 1, "the indicator must move while the server is slow");
        QVERIFY(indicator->isHidden());
        QVERIFY(!indicator->isEnabled());
        QCOMPARE(tab()->Panel1->cursor().shape(), Qt::ArrowCursor);
    }

    // Attachments: badge, names listed safely, Save byte-identical and inside the folder,
    // Delete asks and only unlists, double-click shows a picture, Add makes a photo of the show.
    void attachments() {
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(QColor(200, 40, 90));
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(photo.save(&buf, "JPEG"));
        QByteArray binary(70000, Qt::Uninitialized);
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131) ^ (i >> 7));
        QVERIFY(dovecot.deliver(QStringLiteral("files"), samples::plain(1)));
        QVERIFY(dovecot.deliver(QStringLiteral("files"),
                                samples::withFiles({{"Photo.JPG", jpeg}, {"../../outside.bin", binary}})));
        useAccount(QStringLiteral("files"));
        receive();
        QCOMPARE(tags(), QList<int>({1, 2}));
        QCOMPARE(tab()->TileList3->tile(0).badge(), QString());
        QCOMPARE(tab()->TileList3->tile(1).badge(), QStringLiteral("*"));
        QVERIFY(!tab()->SaveAttBtn->isEnabled());

        clickTile(1);
        QCOMPARE(listed(), QStringList({QStringLiteral("Photo.JPG"), QStringLiteral("outside.bin")}));
        QVERIFY(tab()->SaveAttBtn->isEnabled());
        QVERIFY(tab()->AttachBtn->isEnabled());

        // Save: the selected entry only, byte for byte, inside "EMailAttm".
        tab()->ListBox5->setCurrentRow(1);
        tab()->SaveAttBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(testfiles::readAll(app->path(QStringLiteral("EMailAttm/outside.bin"))), binary);
        QVERIFY(!QFile::exists(app->path(QStringLiteral("outside.bin"))));
        QVERIFY(!QFile::exists(QDir(app->dir.path()).absoluteFilePath(QStringLiteral("../outside.bin"))));
        QVERIFY(!QFile::exists(app->path(QStringLiteral("EMailAttm/Photo.JPG"))));

        // Double-click on a picture whose extension is upper case: saved, shown on the View tab.
        tab()->ListBox5->setCurrentRow(0);
        emit tab()->ListBox5->itemDoubleClicked(tab()->ListBox5->currentItem());
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(testfiles::readAll(app->path(QStringLiteral("EMailAttm/Photo.JPG"))), jpeg);
        QCOMPARE(Vantrel1->TabControl1->currentWidget(), Vantrel1->TabItem1);
        QCOMPARE(PictureBox::bitmap(Vantrel1->ViewTab->Image1).size(), QSize(64, 48));

        // Add while reading: the selected attachment becomes a photo of the current show.
        Vantrel1->EMAIL_MODE = QStringLiteral("R");
        const int photosBefore = Vantrel1->SlideShowsTab->photoTileCount();
        tab()->ListBox5->setCurrentRow(0);
        tab()->AttachBtn->click();
        QCOMPARE(Vantrel1->SlideShowsTab->photoTileCount(), photosBefore + 1);
        const QString savedPath = app->path(QStringLiteral("EMailAttm/Photo.JPG"));
        QVERIFY(Vantrel1->ClientDataSet1.locate(QStringLiteral("FilePath"), savedPath));
        QCOMPARE(Vantrel1->ClientDataSet1.fieldByName(QStringLiteral("SLSName")).asString(), Vantrel1->CURSLIDESHOW);

        // Delete: No keeps the entry; Yes unlists it and leaves the file.
        tab()->ListBox5->setCurrentRow(1);
        app->dialogs.answers.enqueue(ModalResult::No);
        tab()->DellAttBtn->setEnabled(true);
        tab()->DellAttBtn->click();
        QCOMPARE(app->dialogs.questions.last(),
                 QStringLiteral("Do you want to Delete this Attachment - outside.bin ?"));
        QCOMPARE(tab()->ListBox5->count(), 2);
        app->dialogs.answers.enqueue(ModalResult::Yes);
        tab()->DellAttBtn->click();
        QCOMPARE(listed(), QStringList({QStringLiteral("Photo.JPG")}));
        QVERIFY(QFile::exists(app->path(QStringLiteral("EMailAttm/outside.bin"))));

        // Add while composing: the first chosen file is listed with its full path.
        Vantrel1->EMAIL_MODE = QStringLiteral("N");
        app->dialogs.files.enqueue({QStringLiteral("/data/a.jpg"), QStringLiteral("/data/b.jpg")});
        tab()->AttachBtn->click();
        QCOMPARE(listed().last(), QStringLiteral("/data/a.jpg"));
        app->dialogs.files.enqueue({});
        tab()->AttachBtn->click();
        QCOMPARE(tab()->ListBox5->count(), 2);
        Vantrel1->EMAIL_MODE = QStringLiteral("R");
    }

    // A read message's attachments named like the working folder's own files: Reply, Forward
    // and New carry the received bytes, never the local EMailCfg.cds and Vantrel.ini.
    void receivedAttachmentsTravelFromTheirOwnBytes_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("Reply") << "Reply";
        QTest::newRow("Forward") << "Forward";
        QTest::newRow("New") << "New";
    }
    void receivedAttachmentsTravelFromTheirOwnBytes() {
        QFETCH(QString, action);
        SmtpTestServer server({});
        QVERIFY(server.port > 0);
        SMTP_SERVER = QStringLiteral("127.0.0.1");
        SMTP_PORT = server.port;
        SMTP_AUTHTYPE = 0;
        Vantrel1->EMAIL_MODE = QStringLiteral("R");
        Vantrel1->REPLYFORWRD_FLG.clear();
        useAccount(QStringLiteral("leak"));
        receive();
        QCOMPARE(tags(), QList<int>({1}));
        clickTile(0);
        QCOMPARE(listed(), QStringList({QStringLiteral("EMailCfg.cds"), QStringLiteral("Vantrel.ini")}));
        // The working folder's own files of those names, with content of their own.
        if (!QFile::exists(app->path(QStringLiteral("EMailCfg.cds")))) {
            QFile cfg(app->path(QStringLiteral("EMailCfg.cds")));
            QVERIFY(cfg.open(QIODevice::WriteOnly));
            cfg.write("local accounts, not for strangers");
        }
        const QByteArray localCfg = testfiles::readAll(app->path(QStringLiteral("EMailCfg.cds")));
        const QByteArray localIni = testfiles::readAll(app->path(QStringLiteral("Vantrel.ini")));
        QVERIFY(!localCfg.isEmpty() && !localIni.isEmpty());

        if (action == QLatin1String("Reply"))
            tab()->EMReply->click();
        else if (action == QLatin1String("Forward"))
            tab()->EMForwardBtn->click();
        else
            tab()->EMSendBtn->click();
        QCOMPARE(Vantrel1->EMAIL_MODE, QStringLiteral("N"));
        tab()->Edit17->setText(QStringLiteral("bob@example.org"));
        tab()->Edit16->setText(QStringLiteral("reader@example.org"));
        tab()->EMSendBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(server.messages().size(), 1);
        const QJsonArray atts = parseWithPython(server.messages().first())["attachments"].toArray();
        QCOMPARE(atts.size(), 2);
        QCOMPARE(atts[0]["filename"].toString(), QStringLiteral("EMailCfg.cds"));
        QCOMPARE(atts[0]["sha256"].toString().toLatin1(), sha256Hex(leakCfg));
        QCOMPARE(atts[1]["sha256"].toString().toLatin1(), sha256Hex(leakIni));
        QVERIFY(atts[0]["sha256"].toString().toLatin1() != sha256Hex(localCfg));
        QVERIFY(atts[1]["sha256"].toString().toLatin1() != sha256Hex(localIni));
        Vantrel1->EMAIL_MODE = QStringLiteral("R");
        Vantrel1->REPLYFORWRD_FLG.clear();
        tab()->EMSendBtn->setText(QStringLiteral("New"));
    }

    // 20,000 levels hidden by folded headers: refused unread with a word on the status line,
    // no crash, and the window's event loop keeps turning while the message is fetched and
    // looked at.
    void deepMessageRefusedWhileTheWindowTurns() {
        useAccount(QStringLiteral("deep"));
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tags(), QList<int>({1}));
        QCOMPARE(tab()->TileList3->tile(0).badge(), QString());
        Vantrel1->Label7->clear();
        tab()->Edit19->setText(QStringLiteral("before"));
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
        ticker.start();
        clickTile(0);
        ticker.stop();
        QVERIFY2(turns > 0, "the event loop must turn while the message is read");
        QVERIFY2(Vantrel1->Label7->text().contains(QStringLiteral("nested parts")),
                 qPrintable(Vantrel1->Label7->text()));
        QVERIFY(app->dialogs.errors.isEmpty());
        // The connection stays usable: the next read works.
        useAccount(QStringLiteral("mixed"));
        receive();
        QCOMPARE(tags(), QList<int>({1, 2}));
    }

    // Messages that only talk about MIME, or carry many embedded messages side by side, read.
    void harmlessMessagesRead_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<int>("attachments");
        // clang-format off
        QTest::newRow("70 mentions") << "lesson" << "MIME lesson" << 0;
        QTest::newRow("digest of 70") << "digest" << "Digest" << 70;
        // clang-format on
    }
    void harmlessMessagesRead() {
        QFETCH(QString, user);
        QFETCH(QString, subject);
        QFETCH(int, attachments);
        useAccount(user);
        receive();
        QCOMPARE(tags(), QList<int>({1}));
        Vantrel1->Label7->clear();
        tab()->Edit19->clear();
        tab()->Memo1->clear();
        clickTile(0);
        QCOMPARE(tab()->Edit19->text(), subject);
        QVERIFY(!tab()->Memo1->toPlainText().isEmpty());
        QCOMPARE(tab()->ListBox5->count(), attachments);
        const QStringList names = listed();
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), attachments);
        QVERIFY(Vantrel1->Label7->text().isEmpty());
        if (user == QLatin1String("lesson"))
            QVERIFY(tab()->Memo1->toPlainText().contains(QStringLiteral("Line 69: Content-Type: multipart/mixed")));
    }

    // Names that collapse to one safe name stay apart: each attachment is listed and saved under
    // a name of its own, with its own bytes.
    void collidingNamesStayDistinct() {
        useAccount(QStringLiteral("twins"));
        receive();
        clickTile(0);
        const QStringList expected{QStringLiteral("photo.jpg"),      QStringLiteral("photo (2).jpg"),
                                   QStringLiteral("PHOTO (3).JPG"),  QStringLiteral("attachment"),
                                   QStringLiteral("attachment (2)"), QStringLiteral("attachment (3)")};
        QCOMPARE(listed(), expected);
        for (int i = 0; i < expected.size(); ++i) {
            tab()->ListBox5->setCurrentRow(i);
            tab()->SaveAttBtn->click();
        }
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(testfiles::readAll(app->path(QStringLiteral("EMailAttm/") + expected[i])), twinBytes[i]);
    }

    // A server that claims 2147483647 messages: the newest NUMEMAIL_READ are asked for, by their
    // real numbers, and the loop ends; a server that breaks the connection at every message ends
    // it after a few, and the status line says so.
    void hugeCountEndsTheLoop() {
        FakePop3 fake;
        fake.answers.insert("STAT", "+OK 2147483647 0\r\n");
        fake.answers.insert("TOP", "+OK\r\nFrom: a@example.org\r\nSubject: many\r\n\r\n.\r\n");
        fake.answers.insert("RETR", "+OK\r\nFrom: a@example.org\r\nSubject: many\r\n\r\nbody\r\n.\r\n");
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("u"), fake.port());
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QList<qint64> asked;
        for (const QByteArray &c : fake.commands)
            if (c.startsWith("TOP "))
                asked << c.split(' ')[1].toLongLong();
        QList<qint64> newest;
        for (qint64 n = 2147483638; n <= 2147483647; ++n)
            newest << n;
        QCOMPARE(asked, newest);
        QCOMPARE(tab()->TileList3->count(), 10);

        FakePop3 gone;
        gone.answers.insert("STAT", "+OK 2147483647 0\r\n");
        gone.answers.insert("TOP", "+OK\r\nFrom: a@example.org\r\n" + FakePop3::kDrop);
        Vantrel1->NUMEMAIL_READ = 1000000;
        useAccount(QStringLiteral("u"), gone.port());
        receive();
        int tops = 0;
        for (const QByteArray &c : gone.commands)
            tops += c.startsWith("TOP ") ? 1 : 0;
        QCOMPARE(tops, 3);
        QCOMPARE(tab()->TileList3->count(), 3);
        QVERIFY2(status().startsWith(QStringLiteral("Receive stopped, 999997 newer messages not listed")),
                 qPrintable(status()));
        Vantrel1->NUMEMAIL_READ = 10;
    }

    // A server that drips: Receive pressed again cancels the receive at once; the window took
    // input all along (the button was there to press) and the old tiles stay.
    void receiveCanBeCancelled() {
        useAccount(QStringLiteral("eight"));
        receive();
        QCOMPARE(tab()->TileList3->count(), 8);
        FakePop3 fake;
        fake.delays.insert("STAT", 600000);
        fake.answers.insert("STAT", "+OK 1 100\r\n");
        useAccount(QStringLiteral("u"), fake.port());
        QString captionDuring;
        bool enabledDuring = false;
        // Later than a double click's second click.
        QTimer::singleShot(QApplication::doubleClickInterval() + 300, this, [&] {
            captionDuring = tab()->EMReceive->text();
            enabledDuring = tab()->EMReceive->isEnabled();
            QTest::mouseClick(tab()->EMReceive, Qt::LeftButton);
        });
        receive();
        QCOMPARE(captionDuring, QStringLiteral("Cancel"));
        QVERIFY(enabledDuring);
        QCOMPARE(tab()->EMReceive->text(), QStringLiteral("Receive"));
        QVERIFY(!tab()->receiving());
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->TileList3->count(), 8);
        QCOMPARE(status(), QStringLiteral("Receive cancelled"));
    }

    // A double click on Receive is one receive: all 25 messages listed, nothing cancelled.
    void doubleClickIsNoCancel() {
        Vantrel1->NUMEMAIL_READ = 25;
        useAccount(QStringLiteral("many"));
        app->dialogs.errors.clear();
        bool secondDuringReceive = false;
        QTimer::singleShot(0, this, [&] {
            secondDuringReceive = tab()->receiving();
            QTest::mouseClick(tab()->EMReceive, Qt::LeftButton);
        });
        QTest::mouseClick(tab()->EMReceive, Qt::LeftButton);
        QVERIFY(secondDuringReceive);
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->TileList3->count(), 25);
        QVERIFY2(!status().contains(QStringLiteral("cancel"), Qt::CaseInsensitive), qPrintable(status()));
        Vantrel1->NUMEMAIL_READ = 10;
    }

    // One long or large message never hides the newer ones: all three of [A, it, B] are listed.
    // Long lines are read; a message over Mail/MaxMessageBytes gets a tile that says why, and a
    // click on it says so while the boxes show nothing of the message clicked before. Delete works
    // on it.
    void oneMessageHidesNoOther_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("readable");
        QTest::newRow("900 KB header line") << "longhead" << true;
        QTest::newRow("100 KB one-line HTML body") << "longbody" << true;
        QTest::newRow("over the message limit") << "oversize" << false;
    }
    void oneMessageHidesNoOther() {
        QFETCH(QString, user);
        QFETCH(bool, readable);
        Vantrel1->NUMEMAIL_READ = 10;
        setMaxMessageBytes(readable ? 0 : 200000);
        auto limit = qScopeGuard([this] { setMaxMessageBytes(0); });
        useAccount(user);
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tags(), QList<int>({1, 2, 3}));
        const TTile &middle = tab()->TileList3->tile(1);
        QCOMPARE(middle.detailCaption(), QStringLiteral("Middle"));
        QCOMPARE(tab()->TileList3->tile(2).detailNotes(), QStringLiteral("Message 3"));
        // The boxes show the newest header once the loop is through.
        QCOMPARE(tab()->Edit19->text(), QStringLiteral("Message 3"));

        clickTile(0);
        QCOMPARE(tab()->Edit19->text(), QStringLiteral("Message 1"));
        clickTile(1);
        if (readable) {
            QCOMPARE(middle.detailNotes(), QStringLiteral("Middle"));
            QCOMPARE(tab()->Edit19->text(), QStringLiteral("Middle"));
            if (user == QLatin1String("longbody"))
                QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QString::fromLatin1(longHtmlLine()));
            else
                QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QStringLiteral("Middle body"));
        } else {
            QVERIFY2(middle.detailNotes().startsWith(QStringLiteral("Not read: ")), qPrintable(middle.detailNotes()));
            QVERIFY2(middle.detailNotes().contains(QStringLiteral("Mail/MaxMessageBytes")),
                     qPrintable(middle.detailNotes()));
            QVERIFY2(status().startsWith(QStringLiteral("Message 2 was not read: ")), qPrintable(status()));
            for (QLineEdit *box : {tab()->Edit16, tab()->Edit17, tab()->Edit19})
                QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName() + ": " + box->text()));
            QVERIFY(tab()->Memo1->toPlainText().isEmpty());
        }
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));

        tab()->TileList3->setSelectedTileIndex(1);
        tab()->DelMsgBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        receive();
        QCOMPARE(dovecot.messageCount(user), 2);
        QCOMPARE(tags(), QList<int>({1, 2}));
        QCOMPARE(tab()->TileList3->tile(1).detailCaption(), QStringLiteral("Message 3"));
        QVERIFY(status().isEmpty() || !status().contains(QStringLiteral("not read")));
    }

    // A server that closes the connection in the middle of a message: its tile says why, the next
    // message is read over a new connection; a click on it says why and empties the boxes; Delete
    // connects again to mark it.
    void serverClosesInTheMiddleOfAMessage() {
        FakePop3 fake;
        fake.answers.insert("STAT", "+OK 3 300\r\n");
        const QList<QByteArray> subjects{"first", "second", "third"};
        for (int n = 1; n <= 3; ++n) {
            const QByteArray head =
                "From: s" + QByteArray::number(n) + "@example.org\r\nSubject: " + subjects[n - 1] + "\r\n\r\n";
            fake.answers.insert("TOP " + QByteArray::number(n) + " 0", "+OK\r\n" + head + ".\r\n");
            fake.answers.insert("RETR " + QByteArray::number(n),
                                n == 2 ? "+OK\r\n" + head + "half of the bo" + FakePop3::kDrop
                                       : "+OK\r\n" + head + "body " + QByteArray::number(n) + "\r\n.\r\n");
        }
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("u"), fake.port());
        receive();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tags(), QList<int>({1, 2, 3}));
        QCOMPARE(tab()->TileList3->tile(0).detailNotes(), QStringLiteral("first"));
        QVERIFY2(tab()->TileList3->tile(1).detailNotes().startsWith(QStringLiteral("Not read: ")),
                 qPrintable(tab()->TileList3->tile(1).detailNotes()));
        QCOMPARE(tab()->TileList3->tile(2).detailNotes(), QStringLiteral("third"));
        QVERIFY(fake.commands.contains("RETR 3"));

        clickTile(2);
        QCOMPARE(tab()->Edit19->text(), QStringLiteral("third"));
        QCOMPARE(tab()->Edit16->text(), QStringLiteral("s3@example.org"));
        clickTile(1);  // breaks the connection once more
        QVERIFY2(status().startsWith(QStringLiteral("Message 2 was not read: ")), qPrintable(status()));
        QVERIFY(tab()->Edit16->text().isEmpty());
        QVERIFY(tab()->Edit19->text().isEmpty());
        QVERIFY(tab()->Memo1->toPlainText().isEmpty());
        QVERIFY(!tab()->POP().isConnected());

        const int connections = fake.connections;
        tab()->TileList3->setSelectedTileIndex(1);
        tab()->DelMsgBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(fake.connections, connections + 1);
        QCOMPARE(fake.commands.last(), QByteArray("DELE 2"));
    }

    // After a QUIT (an SMTP send ends the POP3 connection so) the mailbox is numbered afresh: a
    // tile click and Delete connect again and act on the message the tile lists, found by its id.
    void tilesKeepTheirMessageAfterAQuit() {
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("renumber"));
        receive();
        QCOMPARE(tags(), QList<int>({1, 2, 3}));
        tab()->TileList3->setSelectedTileIndex(0);
        tab()->DelMsgBtn->click();
        tab()->POP().disconnect();  // QUIT: message 1 goes, 2 and 3 become 1 and 2
        QCOMPARE(dovecot.messageCount(QStringLiteral("renumber")), 2);

        clickTile(1);
        QCOMPARE(tab()->Edit19->text(), QStringLiteral("Message 2"));
        QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QStringLiteral("Text of message 2"));
        tab()->TileList3->setSelectedTileIndex(2);
        tab()->DelMsgBtn->click();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        receive();
        QCOMPARE(dovecot.messageCount(QStringLiteral("renumber")), 1);
        QCOMPARE(tab()->TileList3->tile(0).detailCaption(), QStringLiteral("Message 2"));
    }

    // A server that gives a new message the unique id of one read before: the message is read
    // again, since its size or header differ from what was read under that id.
    void reusedUniqueIdReadsAgain_data() {
        QTest::addColumn<QByteArray>("newSubject");
        QTest::addColumn<QByteArray>("newSize");
        QTest::newRow("other header, same size") << QByteArray("From Carol") << QByteArray("120");
        QTest::newRow("same header, other size") << QByteArray("Hello") << QByteArray("150");
    }
    void reusedUniqueIdReadsAgain() {
        QFETCH(QByteArray, newSubject);
        QFETCH(QByteArray, newSize);
        FakePop3 fake;
        fake.answers.insert("STAT", "+OK 1 120\r\n");
        fake.answers.insert("UIDL 1", "+OK 1 reused-id\r\n");
        fake.answers.insert("LIST 1", "+OK 1 120\r\n");
        const QByteArray alice = "From: alice@example.org\r\nSubject: Hello\r\n\r\n";
        fake.answers.insert("TOP", "+OK\r\n" + alice + ".\r\n");
        fake.answers.insert("RETR", "+OK\r\n" + alice + "Alice's words\r\n.\r\n");
        Vantrel1->NUMEMAIL_READ = 10;
        useAccount(QStringLiteral("u"), fake.port());
        receive();
        clickTile(0);
        QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QStringLiteral("Alice's words"));

        const QByteArray carol = "From: carol@example.org\r\nSubject: " + newSubject + "\r\n\r\n";
        fake.answers.insert("TOP", "+OK\r\n" + (newSubject == "Hello" ? alice : carol) + ".\r\n");
        fake.answers.insert("RETR", "+OK\r\n" + carol + "Carol's words\r\n.\r\n");
        fake.answers.insert("LIST 1", "+OK 1 " + newSize + "\r\n");
        fake.commands.clear();
        receive();
        clickTile(0);
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join('\n')));
        QCOMPARE(tab()->Memo1->toPlainText().trimmed(), QStringLiteral("Carol's words"));
        QVERIFY(fake.commands.contains("RETR 1"));
    }

    // View writes "a.htm" into the working folder's Temp and shows it in a viewer that loads
    // nothing and follows no link.
    void viewShowsTheBodyAsAPage() {
        tab()->Memo1->setPlainText(QStringLiteral(
            "<html><body><h1>Hello page</h1><img src=\"http://127.0.0.1:9/track.png\">"
            "<a href=\"http://127.0.0.1:9/x\">link</a><script>document.write('ran')</script></body></html>"));
        QString shown, title;
        bool openLinks = true;
        QVariant remote = QStringLiteral("unset");
        QTimer::singleShot(0, this, [&] {
            auto *popup = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(popup);
            QCOMPARE(popup->objectName(), QStringLiteral("WebBrowserPopup1"));
            auto *browser = popup->findChild<QTextBrowser *>();
            QVERIFY(browser);
            shown = browser->toPlainText();
            openLinks = browser->openLinks() || browser->openExternalLinks();
            remote = browser->loadResource(QTextDocument::ImageResource,
                                           QUrl(QStringLiteral("http://127.0.0.1:9/track.png")));
            auto *close = popup->findChild<QPushButton *>(QStringLiteral("CloseBtn"));
            QVERIFY(close);
            QCOMPARE(close->text(), QStringLiteral("Close"));
            close->click();
        });
        tab()->ViewBtn->click();
        QVERIFY(shown.contains(QStringLiteral("Hello page")));
        QVERIFY(!shown.contains(QStringLiteral("ran")) || shown.contains(QStringLiteral("document.write")));
        QVERIFY(!openLinks);
        QVERIFY(!remote.isValid());
        const QByteArray written = testfiles::readAll(app->path(QStringLiteral("Temp/a.htm")));
        QVERIFY(written.startsWith("<html><body><h1>Hello page</h1>"));
        QVERIFY(written.endsWith("</html>\n"));
        QVERIFY(!QFile::exists(app->path(QStringLiteral("a.htm"))));
    }

    // Last, since it ends the application: closing the main window during a receive that waits
    // on a silent server ends the receive and lets the application quit.
    void quitEndsAReceive() {
        FakePop3 fake;
        fake.delays.insert("STAT", 600000);
        useAccount(QStringLiteral("u"), fake.port());
        bool quitting = false;
        connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { quitting = true; });
        QTimer::singleShot(300, Vantrel1, [] { Vantrel1->close(); });
        receive();
        QVERIFY(!tab()->receiving());
        QVERIFY(!Vantrel1->isVisible());
        Q_UNUSED(quitting);
    }
};

QTEST_MAIN(TestEMailReceive)
#include "tst_emailreceive.moc"
