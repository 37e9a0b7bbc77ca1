// The Google, flickr and Facebook pages against local stand-ins of the services: stored, expired
// and missing tokens, the whole sign-in through the loopback listener with the test as the
// browser, refused redirects, upload, download, flickr's row texts and signatures, and the
// messages for answers that cannot be used.
#include "CloudFixture.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/OAuth1.h"
#include "platform/cloud/TokenFile.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "slideshows/PictureBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QOAuth1Signature>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QtTest>

using namespace cloudtest;

namespace {
QStringList rowTexts(QTreeWidget *list, int columns = 2) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << list->topLevelItem(i)->text(c);
        out << cells.join('|');
    }
    return out;
}

bool ownerOnly(const QString &path) {
    const auto p = QFile::permissions(path);
    return QFile::exists(path) && !(p & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));
}

// Every message the program writes, to check that no token reaches the log.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext &, const QString &text) { g_messages << text; }
}  // namespace

class TestCloud : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> app;
    std::unique_ptr<Services> services;
    std::unique_ptr<Browser> browser;
    quint16 m_silentPort = 0;
    QTcpServer m_silent;  // takes connections and never answers
    TShareTab *share() { return Vantrel1->ShareTab; }
    TCloudPages *pages() { return Vantrel1->CloudPages; }

    void startApp(const QByteArray &ini) {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), ini.isEmpty() ? settingsFor(services->base()) : ini);
        app->start();
        browser = std::make_unique<Browser>();
    }
    void click(QPushButton *b) {
        QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        b->click();
    }
    void selectRow(QTreeWidget *list, int row) { list->setCurrentItem(list->topLevelItem(row)); }
    void noTokensShown(const QStringList &tokens) {
        const QStringList shown = app->dialogs.errors + app->dialogs.questions + app->dialogs.messages + g_messages;
        for (const QString &token : tokens)
            for (const QString &s : shown)
                QVERIFY2(!s.contains(token), qPrintable(s));
    }

private slots:
    void initTestCase() {
        QVERIFY(m_silent.listen(QHostAddress::LocalHost, 0));
        m_silentPort = m_silent.serverPort();
    }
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

    // ---- Google ---------------------------------------------------------------------------

    // Connect with each kind of stored tokens: usable ones list the albums without a sign-in,
    // an expired access token is refreshed, none at all runs the sign-in through the browser.
    void googleConnect_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("signIns");
        QTest::addColumn<QString>("caption");
        QTest::newRow("usable tokens") << QByteArray("access_token=at-stored\nrefresh_token=rt-stored\n") << 0
                                       << "DisConnect";
        QTest::newRow("expired access token") << QByteArray("access_token=at-old\nrefresh_token=rt-stored\n") << 0
                                              << "DisConnect";
        QTest::newRow("no token file") << QByteArray() << 1 << "DisConnect";
        QTest::newRow("revoked refresh token") << QByteArray("access_token=at-old\nrefresh_token=rt-gone\n") << 1
                                               << "DisConnect";
    }
    void googleConnect() {
        QFETCH(QByteArray, stored);
        QFETCH(int, signIns);
        QFETCH(QString, caption);
        startApp({});
        const QString ini = app->path("picasa.ini");
        if (!stored.isEmpty())
            writeText(ini, "[tokens]\n" + stored);
        QVERIFY(!share()->GUploadBtn->isEnabled());
        click(share()->GConnectBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), signIns);
        QCOMPARE(share()->GConnectBtn->text(), caption);
        QVERIFY(share()->GUploadBtn->isEnabled());
        QVERIFY(share()->GDownloadBtn->isEnabled());
        QCOMPARE(rowTexts(share()->ListVewAlbs), (QStringList{"Holiday 2026|2 photos", "Garden|0 photos"}));
        QVERIFY(ownerOnly(ini) || stored.startsWith("access_token=at-stored"));
        const auto tokens = TokenFile::load(ini, "tokens");
        QVERIFY(!tokens.value("access_token").isEmpty());
        if (signIns) {
            // The browser went to the service with PKCE and our state, and came back to 127.0.0.1.
            const QUrlQuery q(browser->opened.first());
            QCOMPARE(q.queryItemValue("code_challenge_method"), QString("S256"));
            QVERIFY(!q.queryItemValue("code_challenge").isEmpty());
            QVERIFY(!q.queryItemValue("state").isEmpty());
            QVERIFY(q.queryItemValue("scope").contains("photoslibrary.appendonly"));
            QCOMPARE(QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).host(), QString("127.0.0.1"));
            QCOMPARE(tokens.value("refresh_token").left(3), QString("rt-"));
            QVERIFY(ownerOnly(ini));
            QVERIFY(!QApplication::activeModalWidget());  // the "Authorize" window closed itself
            // The listener is gone once the sign-in is over.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
            QVERIFY(!probe.waitForConnected(3000));
        }
        noTokensShown({"at-stored", "rt-stored", tokens.value("access_token"), tokens.value("refresh_token")});
    }

    // A redirect whose state is not ours is refused: no tokens, no albums, and after the user
    // closes the window the caption still reads "DisConnect" and the next click disconnects.
    void googleWrongStateRefused() {
        startApp({});
        services->control(R"({"forge_state": true})");
        browser->closeWindowAfter = true;
        click(share()->GConnectBtn);
        QCOMPARE(browser->opened.size(), 1);
        QVERIFY(browser->visited.size() >= 2);  // the redirect reached the listener
        QCOMPARE(share()->GConnectBtn->text(), QString("DisConnect"));
        QVERIFY(!share()->GUploadBtn->isEnabled());
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 0);
        QVERIFY(TokenFile::load(app->path("picasa.ini"), "tokens").value("access_token").isEmpty());
        for (const QJsonValue &v : services->log())  // no code was ever traded for tokens
            QVERIFY(v.toObject().value("path").toString() != "/google/token");
        click(share()->GConnectBtn);
        QCOMPARE(share()->GConnectBtn->text(), QString("Connect"));
    }

    // Disconnect empties the stored tokens, so the next Connect signs in again.
    void googleDisconnectThenConnect() {
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        click(share()->GConnectBtn);
        QCOMPARE(browser->opened.size(), 0);
        click(share()->GConnectBtn);
        QCOMPARE(share()->GConnectBtn->text(), QString("Connect"));
        const auto cleared = TokenFile::load(app->path("picasa.ini"), "tokens");
        QVERIFY(cleared.contains("access_token") && cleared.value("access_token").isEmpty());
        QVERIFY(ownerOnly(app->path("picasa.ini")));
        QVERIFY(share()->GUploadBtn->isEnabled());  // the buttons stay as they were
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 2);
        click(share()->GConnectBtn);
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 2);
    }

    // The album's photos, a photo shown as the received photo, its download with AutoRunSent,
    // and the upload of the photo to send.
    void googlePhotosUploadAndDownload() {
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        click(share()->GConnectBtn);
        selectRow(share()->ListVewAlbs, 0);
        QCOMPARE(rowTexts(share()->ListVewPhots), (QStringList{"IMG_0001.JPG|Beach at noon", "IMG_0002.JPG|"}));
        selectRow(share()->ListVewPhots, 0);
        QCOMPARE(app->dialogs.errors, QStringList());
        const QImage shown = PictureBox::bitmap(share()->Image4);
        QCOMPARE(shown.size(), QSize(320, 200));
        QVERIFY(PictureBox::stretch(share()->Image4));
        QCOMPARE(pages()->label24()->text(), QString("IMG_0001.JPG"));
        QCOMPARE(pages()->edit4()->text(), QString("Beach at noon"));

        // Download: the photo's name is proposed; a name without an extension gets ".jpg".
        Vantrel1->AUTORUN_FLG = true;
        const int before = Ombrix1->PICTURE_CTN;
        app->dialogs.files.enqueue({app->path("beach")});
        click(share()->GDownloadBtn);
        const FileDialogRequest asked = app->dialogs.fileRequests.last();
        QCOMPARE(asked.title, QString("Save Photo from Social Network"));
        QCOMPARE(asked.fileName, QString("IMG_0001.JPG"));
        QCOMPARE(asked.filterIndex, 3);
        QCOMPARE(pages()->label24()->text(), app->path("beach.jpg"));
        QCOMPARE(QImage(app->path("beach.jpg")).size(), QSize(320, 200));
        QCOMPARE(Ombrix1->PICTURE_CTN, before + 1);
        QCOMPARE(Vantrel1->PICTURE_ARR[before], app->path("beach.jpg"));

        // Upload into the chosen album.
        QImage send(200, 100, QImage::Format_RGB32);
        send.fill(Qt::yellow);
        PictureBox::setBitmap(share()->Image3, send);
        share()->Label23->setText("sunflower.jpg");
        pages()->edit3()->setText("A sunflower");
        click(share()->GUploadBtn);
        QCOMPARE(app->dialogs.questions.last(), QString("sunflower.jpg successfully uploaded to Google Plus Photos."));
        const QStringList sent = QDir(Vantrel1->DWNLDPICTPATH).entryList({"SndtoGooglePls*.jpg"});
        QCOMPARE(sent.size(), 1);
        QVERIFY(QRegularExpression("^SndtoGooglePls([0-9]|[1-9][0-9]{1,2})\\.jpg$").match(sent.first()).hasMatch());
        bool uploaded = false, created = false;
        for (const QJsonValue &v : services->log()) {
            const QJsonObject o = v.toObject();
            uploaded |= o.value("path").toString() == "/google/v1/uploads" && o.value("body_length").toInt() > 100;
            created |= o.value("path").toString() == "/google/v1/mediaItems:batchCreate";
        }
        QVERIFY(uploaded && created);
        selectRow(share()->ListVewAlbs, 1);
        selectRow(share()->ListVewAlbs, 0);
        QCOMPARE(share()->ListVewPhots->topLevelItemCount(), 3);
        QCOMPARE(share()->ListVewPhots->topLevelItem(2)->text(1), QString("A sunflower"));
    }

    // Answers the program cannot use give clear messages, with no token in them.
    void googleClearMessages_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("answer is not JSON") << "nonjson" << "Google Photos sent an answer that is not JSON but text/html (HTTP 200).";
        QTest::newRow("token refused") << "refused"
                                       << "Google Photos refused the request (HTTP 401): Request had invalid authentication credentials.";
        QTest::newRow("keys missing") << "nokeys" << "The Google Photos application key and secret are missing.";
        QTest::newRow("no answer in time") << "timeout" << "Google Photos did not answer within 1 seconds.";
    }
    void googleClearMessages() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        QByteArray ini = settingsFor(services->base(), situation == "timeout" ? 1 : 20, situation != "nokeys");
        if (situation == "timeout")  // a server that takes the connection and never answers
            ini.replace(QByteArray(services->base().toUtf8() + "/google/\n"), "http://127.0.0.1:" + QByteArray::number(m_silentPort) + "/\n");
        writeText(app->path("Vantrel.ini"), ini);
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        app->start();
        browser = std::make_unique<Browser>();
        if (situation == "nonjson")
            services->control(R"({"nonjson": true})");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        if (situation == "refused") {
            click(share()->GConnectBtn);
            pages()->TMSFMXCloudPicasa1->AccessToken = "at-revoked-secret";
            Handlers::guarded([&] { pages()->GetGoogleAlbums(); });
        } else {
            click(share()->GConnectBtn);
        }
        QCOMPARE(app->dialogs.errors.size(), 1);
        QVERIFY2(app->dialogs.errors.first().startsWith(message), qPrintable(app->dialogs.errors.first()));
        if (situation == "nokeys")
            QVERIFY(app->dialogs.errors.first().contains(app->path("Vantrel.ini")));
        if (situation == "timeout")
            QVERIFY(ticks > 0);  // the window kept running its events while it waited
        QCOMPARE(browser->opened.size(), 0);
        noTokensShown({"at-stored", "rt-stored", "at-revoked-secret"});
    }

    // ---- flickr ---------------------------------------------------------------------------

    // The signature base string of the example in flickr's documentation, and the signature
    // against Qt's own OAuth 1 implementation.
    void flickrSignature() {
        const QUrl url("https://www.flickr.com/services/oauth/request_token");
        const OAuth1::Params params{{"oauth_nonce", "95613465"},
                                    {"oauth_timestamp", "1305586162"},
                                    {"oauth_consumer_key", "653e7a6ecc1d528c516cc8f92cf98611"},
                                    {"oauth_signature_method", "HMAC-SHA1"},
                                    {"oauth_version", "1.0"},
                                    {"oauth_callback", "http://www.example.com"}};
        const QByteArray base = OAuth1::baseString("GET", url, params);
        QCOMPARE(base, QByteArray("GET&https%3A%2F%2Fwww.flickr.com%2Fservices%2Foauth%2Frequest_token&oauth_callback%3Dhttp%"
                                  "253A%252F%252Fwww.example.com%26oauth_consumer_key%3D653e7a6ecc1d528c516cc8f92cf98611%"
                                  "26oauth_nonce%3D95613465%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%"
                                  "3D1305586162%26oauth_version%3D1.0"));
        QMultiMap<QString, QVariant> qtParams;
        for (const auto &p : params)
            qtParams.insert(p.first, p.second);
        QOAuth1Signature qt(url, "fbd3be8e2a1f36c2", "token secret", QOAuth1Signature::HttpRequestMethod::Get, qtParams);
        const QByteArray ours = OAuth1::signature(base, "fbd3be8e2a1f36c2", "token secret");
        QVERIFY(ours == qt.hmacSha1() || ours == qt.hmacSha1().toBase64());
    }

    // Connect with stored tokens, then with none (the sign-in through the browser); the sets,
    // and each photo row's four texts: title, description, position and tags.
    void flickrConnectAndRows_data() {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored tokens") << true;
        QTest::newRow("sign-in") << false;
    }
    void flickrConnectAndRows() {
        QFETCH(bool, stored);
        startApp({});
        if (stored)
            writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        click(share()->flickrConnectBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), stored ? 0 : 1);
        QCOMPARE(share()->flickrConnectBtn->text(), QString("DisConnect"));
        QVERIFY(share()->flUploadBtn->isEnabled() && share()->flDownloadBtn->isEnabled());
        QCOMPARE(rowTexts(share()->ListVewSets), (QStringList{"Summer|Sea and sand", "Winter|"}));
        if (!stored) {
            const auto t = TokenFile::load(app->path("flickr.ini"), "tokens");
            QCOMPARE(t.value("access_token"), QString("fl-new"));
            QCOMPARE(t.value("user_nsid"), QString("12345@N01"));
            QVERIFY(ownerOnly(app->path("flickr.ini")));
        }
        selectRow(share()->ListVewSets, 0);
        const QLocale loc;
        QCOMPARE(rowTexts(share()->ListVewPhots2, 4),
                 (QStringList{"beach|Our beach|" + loc.toString(43.296482, 'g', 15) + " " + loc.toString(5.36978, 'g', 15) +
                                  "|sea;sand",
                              "hills||0 0|"}));
        selectRow(share()->ListVewPhots2, 0);
        QCOMPARE(PictureBox::bitmap(share()->Image4).size(), QSize(320, 200));  // the last size: the original
        QCOMPARE(pages()->label24()->text(), QString("beach"));
        QCOMPARE(pages()->edit4()->text(), QString("Our beach"));
        noTokensShown({"fl-stored", "fl-stored-secret", "fl-new-secret"});
    }

    void flickrPositionAndTagsTexts_data() {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("tagsText");
        QTest::newRow("no position, no tags") << 0.0 << 0.0 << QStringList() << "0 0" << "";
        QTest::newRow("negative, many digits") << -33.8567844 << 151.213108 << QStringList{"sea", "sand"}
                                               << "-33.8567844 151.213108" << "sea;sand";
        QTest::newRow("one tag") << 1.5 << -0.25 << QStringList{"beach"} << "1.5 -0.25" << "beach";
    }
    void flickrPositionAndTagsTexts() {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QStringList, tags);
        QFETCH(QString, position);
        QFETCH(QString, tagsText);
        QLocale::setDefault(QLocale::c());
        QCOMPARE(TCloudPages::positionText(lat, lon), position);
        QCOMPARE(TCloudPages::tagsText(tags), tagsText);
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(TCloudPages::positionText(1.5, -0.25), QString("1,5 -0,25"));  // the locale's separator
        QLocale::setDefault(QLocale::system());
    }

    // Upload into the chosen set adds its row; a photo whose picture is not a picture is an
    // error that says so; download proposes the title as a plain name.
    void flickrUploadDownloadAndBadPicture() {
        startApp({});
        writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        click(share()->flickrConnectBtn);
        selectRow(share()->ListVewSets, 0);
        QImage send(160, 120, QImage::Format_RGB32);
        send.fill(Qt::red);
        PictureBox::setBitmap(share()->Image3, send);
        share()->Label23->setText("rose.jpg");
        pages()->edit3()->setText("A rose");
        click(share()->flUploadBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(app->dialogs.questions.last(), QString("rose.jpg successfully uploaded to flickr."));
        QCOMPARE(rowTexts(share()->ListVewPhots2, 4).last(), QString("rose.jpg|A rose|0 0|"));
        QCOMPARE(QDir(Vantrel1->DWNLDPICTPATH).entryList({"Sndtoflickr*.jpg"}).size(), 1);

        selectRow(share()->ListVewPhots2, 1);  // "hills": its picture is an HTML page
        QCOMPARE(app->dialogs.errors.size(), 1);
        QCOMPARE(app->dialogs.errors.first(), QString("The picture from flickr cannot be shown: it is not a picture we can read."));
        QVERIFY(PictureBox::bitmap(share()->Image4).isNull());

        pages()->label24()->setText("../../etc/evil\x01name");
        app->dialogs.files.enqueue({});
        click(share()->flDownloadBtn);
        QCOMPARE(app->dialogs.fileRequests.last().fileName, QString("evilname"));
        QCOMPARE(pages()->label24()->text(), QString("../../etc/evil\x01name"));  // cancelled: unchanged
    }

    // ---- Facebook -------------------------------------------------------------------------

    // The page is built hidden and disabled; its handlers still work against the Graph API.
    void facebookHiddenPageHandlers() {
        startApp({});
        QVERIFY(!share()->TabItem11->isEnabled());
        QVERIFY(!share()->TabControl3->isTabVisible(share()->TabControl3->indexOf(share()->TabItem11)));
        writeText(app->path("facebook.ini"), "[tokens]\naccess_token=fb-stored\n");
        pages()->FBConnectBtnClick();
        QCOMPARE(share()->FBConnectBtn->text(), QString("DisConnect"));
        QVERIFY(share()->FBFeedBtn->isEnabledTo(share()->TabItem11));  // the page itself stays disabled
        const QLocale loc;
        QCOMPARE(rowTexts(share()->CloudListView3), (QStringList{"Trip|" + loc.toString(QDate(2026, 5, 1), QLocale::ShortFormat)}));
        QCOMPARE(rowTexts(share()->CloudListView4),
                 (QStringList{"No Description|" + loc.toString(QDate(2026, 5, 2), QLocale::ShortFormat)}));
        QCOMPARE(rowTexts(share()->CloudListView1, 4), (QStringList{"3|Test User|Test User added a photo.|03/05/2026 09:30"}));
        selectRow(share()->CloudListView4, 0);
        QCOMPARE(PictureBox::bitmap(share()->Image4).size(), QSize(320, 200));
        pages()->FBFeedBtnClick();
        QCOMPARE(share()->FBFeedBtn->text(), QString("Albums"));
        pages()->FBFeedBtnClick();
        QCOMPARE(share()->FBFeedBtn->text(), QString("Load Feed"));
        pages()->FBConnectBtnClick();
        QCOMPARE(share()->FBConnectBtn->text(), QString("Connect"));
        QVERIFY(ownerOnly(app->path("facebook.ini")));
        noTokensShown({"fb-stored"});
    }

};

QTEST_MAIN(TestCloud)
#include "tst_cloud.moc"
