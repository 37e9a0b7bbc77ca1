// The EMail tab with a Gmail account against a local stand-in of the Gmail API and Google's
// sign-in: the sign-in through the loopback listener with the test as the browser, the inbox as
// tiles, reading, sending with its ";" rules and attachments read back by a real MIME parser,
// Reply, Forward, Delete, and the way back to POP3.
#include "CloudFixture.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/cloud/GMail.h"
#include "platform/cloud/TokenFile.h"
#include "platform/tiles/TileList.h"

#include <QCryptographicHash>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace cloudtest;

namespace {
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_messages << text; }

QColor textColor(QWidget *w) {
    w->ensurePolished();
    return w->palette().color(qobject_cast<QPushButton *>(w) ? QPalette::ButtonText : QPalette::WindowText);
}
}  // namespace

class TestGmail : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<Services> services;
    std::unique_ptr<Browser> browser;
    TEMailTab *tab() { return Vantrel1->EMailTab; }
    TGMail *gmail() { return Vantrel1->TMSFMXCloudGMail1; }

    // tokens: a token file left from an earlier run.
    void startApp(const QByteArray &tokens = {}) {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base()));
        if (!tokens.isEmpty())
            writeText(app->path("google.ini"), tokens);
        app->start();
        browser = std::make_unique<Browser>();
    }
    // Signs in with usable stored tokens and lists the inbox, as a second press of a run does.
    void signedIn() {
        writeText(app->path("google.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        tab()->EMGMailBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QVERIFY(Vantrel1->USEGMAIL_FLG);
    }
    // Requests the stand-in received whose path starts with the prefix.
    int requests(const QString &prefix) {
        int n = 0;
        for (const QJsonValue &v : services->log())
            n += v.toObject().value("path").toString().startsWith(prefix) ? 1 : 0;
        return n;
    }
    static QString listPath() { return QStringLiteral("/gmail/gmail/v1/users/me/messages?"); }
    // Clicks the tile with the mouse, as a user does.
    void clickTile(int index) {
        TTileList *tiles = tab()->TileList3;
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
        tiles->setPageIndex(tiles->pageOfTile(index));
        QCoreApplication::processEvents();
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(index).center());
        QCOMPARE(tiles->selectedTileIndex(), index);
    }
    QStringList tileCaptions() {
        QStringList out;
        for (int i = 0; i < tab()->TileList3->count(); ++i)
            out << tab()->TileList3->tile(i).caption();
        return out;
    }

private slots:
    void init() {
        g_messages.clear();
        qInstallMessageHandler(collect);
    }
    void cleanup() {
        qInstallMessageHandler(nullptr);
        browser.reset();
        if (app)
            app->stop();
        services.reset();
        app.reset();
    }

    // The first press of a run signs in through the browser and the loopback listener, keeps
    // the tokens owner-only and lists the inbox; the second press lists at once.
    void firstPressSignsInSecondListsAtOnce() {
        startApp("[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        QVERIFY(!QFile::exists(app->path("google.ini")));  // start-up removes the last run's tokens
        QCOMPARE(tab()->EMGMailBtn->text(), QString("GMail"));
        QCOMPARE(tab()->EMGMailBtn->toolTip(), QString("Send and Receive EMail using GMail Account"));
        tab()->EMGMailBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(Vantrel1->USEGMAIL_FLG);
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
        QCOMPARE(Vantrel1->Label1->text(), QString("GMail Account Selected."));
        QCOMPARE(textColor(tab()->EMGMailBtn), QColor(255, 0, 0));

        // The browser was sent to Google's sign-in with PKCE, state, our key and every scope.
        const QUrlQuery q(browser->opened.first());
        QCOMPARE(q.queryItemValue("client_id"), QString("test-client.apps.example"));
        QCOMPARE(q.queryItemValue("code_challenge_method"), QString("S256"));
        QVERIFY(!q.queryItemValue("state").isEmpty());
        QCOMPARE(QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).host(), QString("127.0.0.1"));
        const QStringList scopes = q.queryItemValue("scope", QUrl::FullyDecoded).split(' ');
        for (const char *s :
             {"https://www.googleapis.com/auth/userinfo.profile", "https://www.googleapis.com/auth/userinfo.email",
              "https://www.googleapis.com/auth/gmail.send", "https://mail.google.com/",
              "https://www.googleapis.com/auth/gmail.modify", "https://www.googleapis.com/auth/gmail.compose",
              "https://www.googleapis.com/auth/gmail.readonly"})
            QVERIFY2(scopes.contains(s), s);

        // Ten tiles (NUMEMAIL_READ 10 of 12), tagged by their place in the list, newest first.
        TTileList *tiles = tab()->TileList3;
        QCOMPARE(tiles->count(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(tiles->tile(i).tag(), i);
            QVERIFY(tiles->tile(i).caption().endsWith(QString(" -Sender %1 <sender%1@example.org>").arg(i)));
            QCOMPARE(tiles->tile(i).notes(), tiles->tile(i).caption());
            QCOMPARE(tiles->tile(i).badge(), QString());
        }
        QCOMPARE(tiles->tile(2).detailNotes(), QString("Message 2"));
        QCOMPARE(requests(listPath() + "labelIds=INBOX&maxResults=10"), 1);

        const QString ini = app->path("google.ini");
        const auto tokens = TokenFile::load(ini, "tokens");
        QCOMPARE(tokens.value("refresh_token").left(3), QString("rt-"));
        const auto p = QFile::permissions(ini);
        QVERIFY(!(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)));

        // Second press: no browser, listed again.
        tiles->clear();
        tab()->EMGMailBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(tiles->count(), 10);
        QCOMPARE(requests(listPath()), 2);

        // No token reached a message, an error or the log.
        const QStringList shown = app->dialogs.errors + app->dialogs.messages + g_messages;
        for (const QString &token : {tokens.value("access_token"), tokens.value("refresh_token")})
            for (const QString &s : shown)
                QVERIFY2(!s.contains(token), qPrintable(s));
    }

    // Tokens left from an earlier press of the run: usable ones list at once, an expired access
    // token is renewed from the refresh token, a revoked refresh token means the browser again.
    void storedTokens_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("signIns");
        QTest::newRow("usable") << QByteArray("access_token=at-stored\nrefresh_token=rt-stored\n") << 0;
        QTest::newRow("expired access") << QByteArray("access_token=at-old\nrefresh_token=rt-stored\n") << 0;
        QTest::newRow("revoked refresh") << QByteArray("access_token=at-old\nrefresh_token=rt-gone\n") << 1;
    }
    void storedTokens() {
        QFETCH(QByteArray, stored);
        QFETCH(int, signIns);
        startApp();
        writeText(app->path("google.ini"), "[tokens]\n" + stored);
        tab()->EMGMailBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), signIns);
        QVERIFY(Vantrel1->USEGMAIL_FLG);
        QCOMPARE(tab()->TileList3->count(), 10);
    }

    // An access token the service stops taking during the session is renewed once, and the
    // listing goes on without a sign-in.
    void accessRenewedDuringSession() {
        startApp();
        signedIn();
        services->control(R"({"google_access": []})");
        tab()->TileList3->clear();
        tab()->EMReceive->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(tab()->TileList3->count(), 10);
        QCOMPARE(browser->opened.size(), 0);
        const QString renewed = TokenFile::load(app->path("google.ini"), "tokens").value("access_token");
        QVERIFY(renewed.startsWith("at-") && renewed != "at-stored");

        // Both refused: the listing fails with a message and the tiles stay as they were.
        services->control(R"({"google_access": [], "google_refresh": []})");
        tab()->TileList3->tile(0).setCaption("kept");
        tab()->EMReceive->click();
        QCOMPARE(app->dialogs.errors.size(), 1);
        QVERIFY2(app->dialogs.errors.first().contains("Gmail"), qPrintable(app->dialogs.errors.first()));
        QVERIFY(!app->dialogs.errors.first().contains(renewed));
        QCOMPARE(tab()->TileList3->count(), 10);
        QCOMPARE(tab()->TileList3->tile(0).caption(), QString("kept"));
        QCOMPARE(gmail()->mails().size(), 10);
    }

    // At most NUMEMAIL_READ tiles; an empty inbox lists none.
    // The service may answer in pages smaller than asked for ("page cap"): the listing follows the
    // next-page tokens across them.
    void numberListed_data() {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("inbox");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("pageCap");
        QTest::newRow("fewer than the inbox") << 3 << 12 << 3 << 0;
        QTest::newRow("more than the inbox") << 20 << 12 << 12 << 0;
        QTest::newRow("empty inbox") << 10 << 0 << 0 << 0;
        QTest::newRow("pages of four") << 10 << 12 << 10 << 4;
        QTest::newRow("pages of four, whole inbox") << 20 << 12 << 12 << 4;
    }
    void numberListed() {
        QFETCH(int, wanted);
        QFETCH(int, inbox);
        QFETCH(int, tiles);
        QFETCH(int, pageCap);
        startApp();
        services->control(QString(R"({"gmail_count": %1, "page_cap": %2})").arg(inbox).arg(pageCap).toUtf8());
        Vantrel1->NUMEMAIL_READ = wanted;
        signedIn();
        QCOMPARE(tab()->TileList3->count(), tiles);
        QCOMPARE(gmail()->mails().size(), tiles);
        for (int i = 0; i < tiles; ++i) {
            QCOMPARE(tab()->TileList3->tile(i).tag(), i);
            QVERIFY(tab()->TileList3->tile(i).caption().endsWith(QString(" -Sender %1 <sender%1@example.org>").arg(i)));
        }
    }

    // Large messages go through the resumable media upload of messages.send (raw bytes to the
    // /upload/ address, in pieces), small ones as JSON; the time-out counts only time without progress, so a slow
    // upstream finishes, with its progress on the status line; above 35 MB nothing is sent.
    void largeMessages_data() {
        QTest::addColumn<int>("kilobytes");
        QTest::addColumn<bool>("media");
        QTest::addColumn<QString>("error");
        QTest::newRow("small: JSON") << 500 << false << "";
        QTest::newRow("6 MB over a slow line: resumable upload") << 6000 << true << "";
        QTest::newRow("over the limit") << 27000 << false << "Gmail takes at most 35 MB.";
    }
    void largeMessages() {
        QFETCH(int, kilobytes);
        QFETCH(bool, media);
        QFETCH(QString, error);
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base(), 3));
        app->start();
        browser = std::make_unique<Browser>();
        signedIn();
        const QString file = app->path("film.bin");
        QByteArray bytes(kilobytes * 1024, Qt::Uninitialized);
        QRandomGenerator rng(kilobytes);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        writeText(file, bytes);
        if (media)
            services->control(R"({"slow_read_bps": 1500000})");  // about six seconds for the message
        tab()->EMSendBtn->click();                               // New
        tab()->Edit17->setText("friend@example.net");
        tab()->Edit19->setText("The film");
        tab()->ListBox5->clear();
        tab()->ListBox5->addItem(file);
        QStringList seen;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            const QString text = Vantrel1->Label7->text();
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        sample.start(50);
        tab()->EMSendBtn->click();  // Send
        sample.stop();
        const QJsonArray sent = services->gmailSent();
        if (!error.isEmpty()) {
            QCOMPARE(app->dialogs.errors.size(), 1);
            QVERIFY2(app->dialogs.errors.first().endsWith(error), qPrintable(app->dialogs.errors.first()));
            QCOMPARE(sent.size(), 0);
            return;
        }
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join(" / ")));
        QCOMPARE(Vantrel1->Label7->text(), QString("Email was sent"));
        QCOMPARE(sent.size(), 1);
        const QJsonObject m = sent.first().toObject();
        QCOMPARE(m.value("road").toString(), QString(media ? "resumable" : "json"));
        QCOMPARE(m.value("attachments").toArray().first().toObject().value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        if (media) {
            QVERIFY(m.value("size").toInt() > 8 * 1000 * 1000);  // longer than the time-out at this pace
            int progress = 0;
            for (const QString &t : seen)
                progress += t.startsWith("Sending to Gmail: ") ? 1 : 0;
            QVERIFY2(progress >= 3, qPrintable(seen.join(" / ")));
        }
    }

    // The access token runs out between two pieces of a resumable send: it is renewed once, the
    // service is asked what it holds, and the message goes on from there and arrives whole.
    void sendPieceRenewsToken() {
        startApp();
        signedIn();
        const QString file = app->path("film.bin");
        QByteArray bytes(5000 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(3);
        for (char &c : bytes)
            c = char(rng.bounded(256));
        writeText(file, bytes);
        tab()->EMSendBtn->click();  // New
        tab()->Edit17->setText("friend@example.net");
        tab()->Edit19->setText("The film");
        tab()->ListBox5->clear();
        tab()->ListBox5->addItem(file);
        // The stored token serves the session's start and its first piece, then runs out.
        services->control(R"({"token_uses": {"at-stored": 2}})");
        tab()->EMSendBtn->click();  // Send
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join(" / ")));
        QCOMPARE(Vantrel1->Label7->text(), QString("Email was sent"));
        const QJsonArray sent = services->gmailSent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value("road").toString(), QString("resumable"));
        QCOMPARE(sent.first().toObject().value("attachments").toArray().first().toObject().value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
        int refreshes = 0, queries = 0;
        for (const QJsonValue &v : services->log()) {
            const QJsonObject o = v.toObject();
            refreshes += o.value("path").toString() == "/google/token" ? 1 : 0;
            queries += o.value("headers").toObject().value("Content-Range").toString().startsWith("bytes */") ? 1 : 0;
        }
        QCOMPARE(refreshes, 1);
        QCOMPARE(queries, 1);
    }

    // A tile shows its message: two recipients joined by ";", no copy empties the CC box; the
    // copy list, non-ASCII subject and attachment names, reduced like POP3 ones, of another.
    void showingMessages() {
        startApp();
        signedIn();
        tab()->Edit18->setText("left over");
        clickTile(0);
        QCOMPARE(tab()->Edit16->text(), QString("Sender 0 <sender0@example.org>"));
        QCOMPARE(tab()->Edit17->text(), QString("a@x;b@y"));
        QCOMPARE(tab()->Edit18->text(), QString());
        QCOMPARE(tab()->Edit19->text(), QString("Two recipients"));
        QCOMPARE(tab()->Memo1->toPlainText(), QString("Hello both\nsecond line\n"));
        QVERIFY(!tab()->Label21->text().isEmpty());
        QCOMPARE(tab()->Label21->text(), tab()->Label21->text().trimmed());
        QVERIFY(tab()->TileList3->tile(0).caption().startsWith(tab()->Label21->text() + " -"));
        QCOMPARE(tab()->ListBox5->count(), 0);

        clickTile(1);
        QCOMPARE(tab()->Edit18->text(), QString("Carol <carol@example.org>;dave@example.org"));
        QCOMPARE(tab()->Edit19->text(), QString::fromUtf8("Fotos vom Strand äöü — 日本"));
        QCOMPARE(tab()->Memo1->toPlainText(), QString::fromUtf8("Siehe Anhang äöü\n"));
        QCOMPARE(tab()->ListBox5->count(), 2);
        QCOMPARE(tab()->ListBox5->item(0)->text(), QString("strand.jpg"));
        const QString unsafe = tab()->ListBox5->item(1)->text();
        QCOMPARE(unsafe, TEMailTab::SafeAttachmentName("../../evil.sh"));
        QVERIFY(!unsafe.contains('/') && !unsafe.startsWith('.'));

        // Save does nothing with Gmail: no file lands in the attachment folder.
        tab()->ListBox5->setCurrentRow(0);
        tab()->SaveAttBtnClick();
        QVERIFY(QDir(tab()->attachmentFolder()).entryList(QDir::Files).isEmpty());
    }

    // The Gmail road's ";" rules: the box gets its closing ";", every piece (also an empty one)
    // becomes an entry; the message the service receives parses with its non-ASCII subject,
    // body and both attachments intact.
    void sending_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("toAfter");
        QTest::addColumn<QStringList>("toEntries");
        QTest::addColumn<QString>("ccAfter");
        QTest::addColumn<QStringList>("ccEntries");
        // clang-format off
        QTest::newRow("empty piece")
            << "a@x.example;;b@y.example" << "" << "a@x.example;;b@y.example;"
            << QStringList{"a@x.example", "", "b@y.example"} << "" << QStringList{};
        QTest::newRow("two and a closed copy")
            << "a@x.example;b@y.example" << "c@z.example;" << "a@x.example;b@y.example;"
            << QStringList{"a@x.example", "b@y.example"} << "c@z.example;" << QStringList{"c@z.example"};
        // clang-format on
    }
    void sending() {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, toAfter);
        QFETCH(QStringList, toEntries);
        QFETCH(QString, ccAfter);
        QFETCH(QStringList, ccEntries);
        startApp();
        signedIn();
        const int listed = gmail()->mails().size();
        const QString photo = app->path("Strand Foto.jpg");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(photo, "JPEG"));
        const QString notes = app->path(QString::fromUtf8("notes ü.txt"));
        writeText(notes, "first\nsecond\n");

        tab()->EMSendBtn->click();  // New
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
        tab()->Edit16->setText("me@gmail.example");
        tab()->Edit17->setText(to);
        tab()->Edit18->setText(cc);
        const QString subject = QString::fromUtf8("Grüße aus Köln — 日本");
        tab()->Edit19->setText(subject);
        tab()->Memo1->setPlainText("Line one\nLine two");
        tab()->ListBox5->clear();
        tab()->ListBox5->addItems({photo, notes});
        tab()->EMSendBtn->click();  // Send
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(Vantrel1->Label7->text(), QString("Email was sent"));
        QCOMPARE(textColor(Vantrel1->Label7), QColor(0, 128, 0));
        QCOMPARE(tab()->Edit17->text(), toAfter);
        QCOMPARE(tab()->Edit18->text(), ccAfter);

        QCOMPARE(gmail()->mails().size(), listed + 1);
        const TGMailMessage &item = gmail()->mails().last();
        QCOMPARE(item.to, toEntries);
        QCOMPARE(item.cc, ccEntries);
        QCOMPARE(item.body, QString("Line one\nLine two\n"));
        QCOMPARE(item.fileName, QString());  // two files: the item names none
        QCOMPARE(gmail()->files(), (QStringList{photo, notes}));

        const QJsonArray sent = services->gmailSent();
        QCOMPARE(sent.size(), 1);
        const QJsonObject m = sent.first().toObject();
        QCOMPARE(m.value("defects").toInt(), 0);
        QCOMPARE(m.value("subject").toString(), subject);
        QCOMPARE(m.value("from").toString(), QString("me@gmail.example"));
        for (const QString &address : toEntries)
            QVERIFY(m.value("to").toString().contains(address));
        for (const QString &address : ccEntries)
            QVERIFY(m.value("cc").toString().contains(address));
        QVERIFY2(m.value("body").toString().startsWith("Line one\nLine two"), qPrintable(m.value("body").toString()));
        const QJsonArray atts = m.value("attachments").toArray();
        QCOMPARE(atts.size(), 2);
        const QStringList files{photo, notes};
        for (int i = 0; i < 2; ++i) {
            QFile f(files[i]);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QJsonObject a = atts[i].toObject();
            QCOMPARE(a.value("name").toString(), QFileInfo(files[i]).fileName());
            QCOMPARE(a.value("sha256").toString(),
                     QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()));
        }
    }

    // One listed file also names the mail item; the next message does not carry it again.
    void oneFileNamesTheItem() {
        startApp();
        signedIn();
        const QString notes = app->path("notes.txt");
        writeText(notes, "n");
        for (const QStringList &list : {QStringList{notes}, QStringList{}}) {
            tab()->EMSendBtn->click();  // New (or back to reading, then New)
            if (Vantrel1->EMAIL_MODE != "N")
                tab()->EMSendBtn->click();
            tab()->Edit17->setText("a@x.example");
            tab()->ListBox5->clear();
            tab()->ListBox5->addItems(list);
            tab()->EMSendBtn->click();
            QCOMPARE(app->dialogs.errors, QStringList());
            QCOMPARE(gmail()->mails().last().fileName, list.value(0));
        }
        const QJsonArray sent = services->gmailSent();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].toObject().value("attachments").toArray().size(), 1);
        QCOMPARE(sent[1].toObject().value("attachments").toArray().size(), 0);
    }

    // From and To both empty: nothing handed over, no status text.
    void nothingSentOrRefused() {
        startApp();
        signedIn();
        const int listed = gmail()->mails().size();
        Vantrel1->Label7->setText(">");
        tab()->EMSendBtn->click();
        tab()->Edit16->clear();
        tab()->Edit17->clear();
        tab()->Edit19->setText("nobody");
        tab()->EMSendBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(Vantrel1->Label7->text(), QString(">"));
        QCOMPARE(gmail()->mails().size(), listed);
        QCOMPARE(requests("/gmail/gmail/v1/users/me/messages/send"), 0);
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("S"));
    }

    // A send Google refuses shows Google's own reason and the error text in red; nothing says
    // the message was sent and it does not join the list.
    void refusedSendShowsReason_data() {
        QTest::addColumn<QByteArray>("steer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("403 scope") << QByteArray(R"({"forbid": "scope"})")
                                   << "Gmail refused the request (HTTP 403): Request had insufficient "
                                      "authentication scopes.";
        QTest::newRow("400 bad recipient") << QByteArray(R"({"gmail_refuse_send": true})")
                                           << "Gmail refused the request (HTTP 400): Invalid To header.";
    }
    void refusedSendShowsReason() {
        QFETCH(QByteArray, steer);
        QFETCH(QString, reason);
        startApp();
        signedIn();
        const int listed = gmail()->mails().size();
        tab()->EMSendBtn->click();  // New
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("N"));
        tab()->Edit17->setText("a@x.example");
        tab()->Edit19->setText("refused");
        services->control(steer);
        tab()->EMSendBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList{reason});
        QCOMPARE(Vantrel1->Label7->text(), QString("Error sending email"));
        QCOMPARE(textColor(Vantrel1->Label7), QColor(255, 0, 0));
        QVERIFY2(!tab()->Label21->text().contains("Sent"), qPrintable(tab()->Label21->text()));
        QCOMPARE(gmail()->mails().size(), listed);
        QCOMPARE(services->gmailSent().size(), 0);
    }

    // Reply answers the sender (or the address the message asks replies to go to); Forward
    // reloads the inbox without touching the tiles and sends the read message's attachments.
    void replyAndForward() {
        startApp();
        signedIn();
        POP_ACCOUNT = QStringLiteral("popuser");
        clickTile(1);
        tab()->EMReply->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(tab()->Edit17->text(), QString("replies@example.org"));
        QCOMPARE(tab()->Edit16->text(), QString("popuser"));
        QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString("R"));
        tab()->EMReceive->click();  // back to reading: lists again
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
        clickTile(0);
        tab()->EMReply->click();
        QCOMPARE(tab()->Edit17->text(), QString("Sender 0 <sender0@example.org>"));

        tab()->EMReceive->click();
        clickTile(1);
        const int lists = requests(listPath());
        tab()->TileList3->tile(3).setCaption("kept");
        tab()->EMForwardBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(requests(listPath()), lists + 1);
        QCOMPARE(tab()->TileList3->tile(3).caption(), QString("kept"));  // tiles not refilled
        QCOMPARE(tab()->Edit17->text(), QString());
        QCOMPARE(tab()->Edit16->text(), QString("Sender 1 <sender1@example.org>"));
        QCOMPARE(Vantrel1->REPLYFORWRD_FLG, QString("F"));
        tab()->Edit17->setText("friend@example.net");
        tab()->EMSendBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        const QJsonArray sent = services->gmailSent();
        QCOMPARE(sent.size(), 1);
        const QJsonArray atts = sent[0].toObject().value("attachments").toArray();
        QCOMPARE(atts.size(), 2);
        QCOMPARE(atts[0].toObject().value("name").toString(), QString("strand.jpg"));
        QCOMPARE(atts[0].toObject().value("size").toInt(), 13);
        QCOMPARE(atts[1].toObject().value("name").toString(), TEMailTab::SafeAttachmentName("../../evil.sh"));
    }

    // New after reading a message with attachments starts with an empty list, and the message
    // goes out (the names of the read message's attachments name no file to send).
    void newAfterReadingStartsEmpty() {
        startApp();
        signedIn();
        clickTile(1);
        QCOMPARE(tab()->ListBox5->count(), 2);
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
        tab()->EMSendBtn->click();  // New
        QCOMPARE(tab()->ListBox5->count(), 0);
        tab()->Edit17->setText("friend@example.net");
        tab()->EMSendBtn->click();  // Send
        QCOMPARE(app->dialogs.errors, QStringList());
        const QJsonArray sent = services->gmailSent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].toObject().value("attachments").toArray().size(), 0);
    }

    // Reply with no tile selected is refused and changes no box.
    void replyWithoutSelection() {
        startApp();
        signedIn();
        tab()->TileList3->setSelectedTileIndex(-1);
        tab()->Edit17->setText("unchanged");
        tab()->EMReply->click();
        QCOMPARE(app->dialogs.errors.size(), 1);
        QCOMPARE(tab()->Edit17->text(), QString("unchanged"));
        QCOMPARE(Vantrel1->EMAIL_MODE, QString("R"));
    }

    // The Delete key does nothing with Gmail; "Delete Message" lists again and deletes nothing.
    void deleting() {
        startApp();
        signedIn();
        clickTile(4);
        const int lists = requests(listPath());
        tab()->TileList3KeyDown(Qt::Key_Delete);
        QCOMPARE(requests(listPath()), lists);
        tab()->TileList3->tile(4).setCaption("stale");
        tab()->DelMsgBtn->click();
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(requests(listPath()), lists + 1);
        QCOMPARE(tab()->TileList3->count(), 10);
        QVERIFY(tab()->TileList3->tile(4).caption().endsWith("-Sender 4 <sender4@example.org>"));
        for (const QJsonValue &v : services->log())
            QVERIFY(v.toObject().value("method").toString() != "DELETE" &&
                    !v.toObject().value("path").toString().contains("/trash"));
    }

    // A sign-in the user abandons, or whose redirect carries another state, leaves the flag as
    // it was and trades no code for tokens; the label and colour change anyway.
    void abandonedSignIn_data() {
        QTest::addColumn<bool>("forged");
        QTest::newRow("user gives up") << false;
        QTest::newRow("redirect with another state") << true;
    }
    void abandonedSignIn() {
        QFETCH(bool, forged);
        startApp();
        browser->stayAway = !forged;
        browser->closeWindowAfter = true;
        if (forged)
            services->control(R"({"forge_state": true})");
        tab()->EMGMailBtn->click();
        for (const QJsonValue &v : services->log())
            QVERIFY(v.toObject().value("path").toString() != "/google/token");
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
        QCOMPARE(tab()->TileList3->count(), 0);
        QCOMPARE(Vantrel1->Label1->text(), QString("GMail Account Selected."));
        QCOMPARE(textColor(tab()->EMGMailBtn), QColor(255, 0, 0));
    }

    // Missing keys: a clear message naming the settings, no browser.
    void missingKeys() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base(), 20, false));
        app->start();
        browser = std::make_unique<Browser>();
        tab()->EMGMailBtn->click();
        QCOMPARE(app->dialogs.errors.size(), 1);
        QVERIFY(app->dialogs.errors.first().contains("ClientId"));
        QCOMPARE(browser->opened.size(), 0);
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
    }

    // Choosing an account after a Gmail listing keeps the tiles and sends the next Receive to
    // the account's POP3 server.
    void accountChoiceReturnsToPop3() {
        startApp();
        signedIn();
        QTcpServer pop3;
        QVERIFY(pop3.listen(QHostAddress::LocalHost, 0));
        int connections = 0;
        connect(&pop3, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = pop3.nextPendingConnection()) {
                ++connections;
                s->write("-ERR closed for the test\r\n");
                s->disconnectFromHost();
            }
        });
        {
            const QSignalBlocker quiet(tab()->CMBACCOUNTS);
            tab()->CMBACCOUNTS->addItems({"First", "Second"});
        }
        tab()->CMBACCOUNTS->setCurrentIndex(1);
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
        QCOMPARE(tab()->TileList3->count(), 10);
        POP_SERVER = QStringLiteral("127.0.0.1");
        POP_PORT = pop3.serverPort();
        const int lists = requests(listPath());
        tab()->EMReceive->click();
        QTRY_VERIFY(connections >= 1);
        QCOMPARE(requests(listPath()), lists);
    }
};

QTEST_MAIN(TestGmail)
#include "tst_gmail.moc"
