// The Google, flickr and Facebook pages against local stand-ins of the services: stored, expired
// and missing tokens, the whole sign-in through the loopback listener with the test as the
// browser, refused redirects, upload, download, flickr's row texts and signatures, and the
// messages for answers that cannot be used.
#include "CloudFixture.h"
#include "mail/EMailTab.h"
#include "platform/cloud/CloudError.h"
#include "platform/cloud/OAuth1.h"
#include "platform/cloud/TokenFile.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/PictureBox.h"

#include <QLabel>
#include <QLineEdit>
#include <QOAuth1Signature>
#include <QPushButton>
#include <QRandomGenerator>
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

// A loopback port free at the moment.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Settings whose Facebook sign-in listens on port.
QByteArray facebookOnPort(QByteArray ini, quint16 port) {
    return ini.replace("/facebook/\nCallbackPort=0\n", "/facebook/\nCallbackPort=" + QByteArray::number(port) + "\n");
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
        // clang-format off
        QTest::newRow("usable tokens")
            << QByteArray("access_token=at-stored\nrefresh_token=rt-stored\n") << 0 << "DisConnect";
        QTest::newRow("expired access token")
            << QByteArray("access_token=at-old\nrefresh_token=rt-stored\n") << 0 << "DisConnect";
        QTest::newRow("no token file") << QByteArray() << 1 << "DisConnect";
        QTest::newRow("revoked refresh token")
            << QByteArray("access_token=at-old\nrefresh_token=rt-gone\n") << 1 << "DisConnect";
        // clang-format on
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
            probe.connectToHost(QHostAddress::LocalHost,
                                QUrl(q.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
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
        // clang-format off
        QTest::newRow("answer is not JSON")
            << "nonjson" << "Google Photos sent an answer that is not JSON but text/html (HTTP 200).";
        QTest::newRow("answer is a JSON array")
            << "array" << "Google Photos sent JSON that is not the object expected (HTTP 200).";
        QTest::newRow("token refused")
            << "refused"
            << "Google Photos refused the request (HTTP 401): Request had invalid authentication credentials.";
        QTest::newRow("keys missing") << "nokeys" << "The Google Photos application key and secret are missing.";
        QTest::newRow("no answer in time") << "timeout" << "Google Photos did not answer within 1 seconds.";
        // clang-format on
    }
    void googleClearMessages() {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        QByteArray ini = settingsFor(services->base(), situation == "timeout" ? 1 : 20, situation != "nokeys");
        if (situation == "timeout")  // a server that takes the connection and never answers
            ini.replace(QByteArray(services->base().toUtf8() + "/google/\n"),
                        "http://127.0.0.1:" + QByteArray::number(m_silentPort) + "/\n");
        writeText(app->path("Vantrel.ini"), ini);
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        app->start();
        browser = std::make_unique<Browser>();
        if (situation == "nonjson")
            services->control(R"({"nonjson": true})");
        if (situation == "array")
            services->control(R"({"nonjson": "array"})");
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        if (situation == "refused") {
            click(share()->GConnectBtn);
            pages()->TMSFMXCloudPicasa1->setTokens("at-revoked-secret", "rt-revoked");  // nothing left to renew it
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
        QCOMPARE(base,
                 QByteArray("GET&https%3A%2F%2Fwww.flickr.com%2Fservices%2Foauth%2Frequest_token&oauth_callback%3Dhttp%"
                            "253A%252F%252Fwww.example.com%26oauth_consumer_key%3D653e7a6ecc1d528c516cc8f92cf98611%"
                            "26oauth_nonce%3D95613465%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%"
                            "3D1305586162%26oauth_version%3D1.0"));
        QMultiMap<QString, QVariant> qtParams;
        for (const auto &p : params)
            qtParams.insert(p.first, p.second);
        QOAuth1Signature qt(url, "fbd3be8e2a1f36c2", "token secret", QOAuth1Signature::HttpRequestMethod::Get,
                            qtParams);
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
            writeText(app->path("flickr.ini"),
                      "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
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
                 (QStringList{"beach|Our beach|" + loc.toString(43.296482, 'g', 15) + " " +
                                  loc.toString(5.36978, 'g', 15) + "|sea;sand",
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
        // clang-format off
        QTest::newRow("no position, no tags") << 0.0 << 0.0 << QStringList() << "0 0" << "";
        QTest::newRow("negative, many digits")
            << -33.8567844 << 151.213108 << QStringList{"sea", "sand"} << "-33.8567844 151.213108" << "sea;sand";
        QTest::newRow("one tag") << 1.5 << -0.25 << QStringList{"beach"} << "1.5 -0.25" << "beach";
        // clang-format on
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
        QCOMPARE(app->dialogs.errors.first(),
                 QString("The picture from flickr cannot be shown: it is not a picture we can read."));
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
        QCOMPARE(rowTexts(share()->CloudListView3),
                 (QStringList{"Trip|" + loc.toString(QDate(2026, 5, 1), QLocale::ShortFormat)}));
        QCOMPARE(rowTexts(share()->CloudListView4),
                 (QStringList{"No Description|" + loc.toString(QDate(2026, 5, 2), QLocale::ShortFormat)}));
        QCOMPARE(rowTexts(share()->CloudListView1, 4),
                 (QStringList{"3|Test User|Test User added a photo.|03/05/2026 09:30"}));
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

    // ---- sign-in windows and their requests ---------------------------------------------------

    // The user closes "Authorize" while the code is being traded for tokens at an endpoint that
    // does not answer, or the endpoint stays silent past the time-out. The request dies with the
    // window: the program lives on when the service answers later, says what happened, and the
    // next Connect signs in. Every service with a browser sign-in.
    void signInWindowOwnsTokenRequest_data() {
        QTest::addColumn<QString>("service");
        QTest::addColumn<bool>("closeEarly");
        for (const char *service : {"google", "gmail", "flickr", "facebook"}) {
            QTest::newRow(qPrintable(QString("%1, Close pressed").arg(service))) << QString(service) << true;
            QTest::newRow(qPrintable(QString("%1, time-out").arg(service))) << QString(service) << false;
        }
    }
    void signInWindowOwnsTokenRequest() {
        QFETCH(QString, service);
        QFETCH(bool, closeEarly);
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        const quint16 fbPort = freePort();
        writeText(app->path("Vantrel.ini"), facebookOnPort(settingsFor(services->base(), closeEarly ? 30 : 1), fbPort));
        app->start();
        browser = std::make_unique<Browser>();
        services->control(
            QString("{\"token_hang\": true, \"fb_registered\": \"http://localhost:%1/\"}").arg(fbPort).toUtf8());
        const QString tokenPath = service == "facebook" ? "/facebook/token"
                                  : service == "flickr" ? "/flickr/services/oauth/access_token"
                                                        : "/google/token";
        QPushButton *button = service == "google"   ? share()->GConnectBtn
                              : service == "flickr" ? share()->flickrConnectBtn
                              : service == "gmail"  ? Vantrel1->EMailTab->EMGMailBtn
                                                    : share()->FBConnectBtn;
        auto press = [&] {
            if (service == "facebook")
                Handlers::guarded([&] { pages()->FBConnectBtnClick(); });
            else
                button->click();
        };
        QString status;  // what the window said when it was closed
        bool closed = false;
        QTimer watch;
        watch.setInterval(100);
        connect(&watch, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (closed || !w || services->requests(tokenPath) == 0)
                return;
            if (auto *label = w->findChild<QLabel *>("StatusText"))
                status = label->text();
            if (closeEarly || status.contains("did not answer")) {
                closed = true;
                w->close();
            }
        });
        QTimer::singleShot(30000, [&] {  // never wait for ever
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        watch.start();
        press();
        watch.stop();
        QVERIFY(closed);
        QCOMPARE(app->dialogs.errors, QStringList());
        if (!closeEarly) {
            const QString expected = QString("did not answer within 1 seconds.");
            QVERIFY2(status.startsWith("Vantrel could not finish the sign-in: ") && status.endsWith(expected),
                     qPrintable(status));
            // The browser reads the page on its own; under load it may still be on its way.
            QTRY_VERIFY_WITH_TIMEOUT(!browser->pages.isEmpty() && browser->pages.last().contains(expected), 10000);
        }
        // The service answers now; nothing of the closed sign-in is left to hear it.
        services->control(R"({"token_hang": false})");
        QTest::qWait(1500);
        QCOMPARE(app->dialogs.errors, QStringList());
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
        if (service != "gmail") {
            QCOMPARE(button->text(), QString("DisConnect"));
            press();  // disconnects
            QCOMPARE(button->text(), QString("Connect"));
        }
        // The next Connect signs in.
        press();
        QCOMPARE(app->dialogs.errors, QStringList());
        if (service == "google")
            QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 2);
        else if (service == "flickr")
            QCOMPARE(share()->ListVewSets->topLevelItemCount(), 2);
        else if (service == "facebook")
            QCOMPARE(share()->CloudListView3->topLevelItemCount(), 1);
        else
            QVERIFY(Vantrel1->USEGMAIL_FLG);
        QTRY_VERIFY2(browser->pages.last().startsWith("<!DOCTYPE html>") &&
                         browser->pages.last().contains("Vantrel is signed in to "),
                     qPrintable(browser->pages.last()));
    }

    // The page the browser ends on says what happened to the sign-in.
    void browserPageSaysWhatHappened_data() {
        QTest::addColumn<QByteArray>("steer");
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("unsavable");  // the token file cannot be written
        // clang-format off
        QTest::newRow("signed in")
            << QByteArray("{}") << "Vantrel is signed in to Google Photos. You can close this page." << true << false;
        QTest::newRow("another state")
            << QByteArray(R"({"forge_state": true})") << "This answer does not belong to the sign-in Vantrel started"
            << false << false;
        QTest::newRow("access refused")
            << QByteArray(R"({"deny": true})") << "Google Photos did not give Vantrel access (access_denied)."
            << false << false;
        QTest::newRow("tokens cannot be kept")
            << QByteArray("{}") << "Vantrel could not finish the sign-in: Cannot save " << false << true;
        // clang-format on
    }
    void browserPageSaysWhatHappened() {
        QFETCH(QByteArray, steer);
        QFETCH(QString, page);
        QFETCH(bool, signedIn);
        QFETCH(bool, unsavable);
        startApp({});
        if (unsavable)
            QVERIFY(QDir().mkpath(app->path("picasa.ini")));
        services->control(steer);
        browser->closeWindowAfter = true;
        click(share()->GConnectBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QTRY_COMPARE(browser->pages.size(), 1);
        QVERIFY2(browser->pages.first().contains(page), qPrintable(browser->pages.first()));
        QCOMPARE(browser->pages.first().contains("Vantrel is signed in"), signedIn);
        QCOMPARE(share()->GUploadBtn->isEnabled(), signedIn);
    }

    // ---- Google: what the service lets an application see --------------------------------------

    // Albums and photos come in pages (at most 50 albums, 100 items a page, fewer when the service
    // says so) while the access token runs out and is renewed in the middle of the listing.
    void googlePagesAndExpiringToken() {
        startApp({});
        QJsonArray albums;
        for (int i = 0; i < 57; ++i) {
            QJsonArray items;
            for (int k = 0; k < (i == 0 ? 130 : 0); ++k)
                items.append(QJsonObject{{"id", QString("p%1").arg(k)},
                                         {"filename", QString("IMG_%1.JPG").arg(k, 4, 10, QChar('0'))},
                                         {"description", ""},
                                         {"picture", "beach.jpg"}});
            albums.append(QJsonObject{
                {"id", QString("a%1").arg(i)}, {"title", QString("Album %1").arg(i)}, {"app", true}, {"items", items}});
        }
        albums.append(
            QJsonObject{{"id", "other"}, {"title", "Made elsewhere"}, {"app", false}, {"items", QJsonArray()}});
        services->control(QJsonDocument(QJsonObject{{"albums", albums}, {"token_life", 2}, {"page_cap", 40}}).toJson());
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        click(share()->GConnectBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 57);  // the other application's album is not listed
        QCOMPARE(share()->ListVewAlbs->topLevelItem(56)->text(0), QString("Album 56"));
        services->control(R"({"google_access": []})");  // every token so far has run out
        selectRow(share()->ListVewAlbs, 0);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(share()->ListVewPhots->topLevelItemCount(), 130);
        QCOMPARE(share()->ListVewPhots->topLevelItem(129)->text(0), QString("IMG_0129.JPG"));
        QCOMPARE(browser->opened.size(), 0);
        QVERIFY(services->requests("/google/token") >= 2);
    }

    // The service's own reason for a 403 (API not enabled, scope missing) or a used-up quota is
    // shown, instead of a browser sign-in that cannot help.
    void googleRefusalReasonShown_data() {
        QTest::addColumn<QString>("forbid");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("API not enabled") << "disabled" << "(HTTP 403): %1 has not been used in project";
        QTest::newRow("scope missing") << "scope" << "(HTTP 403): Request had insufficient authentication scopes.";
        QTest::newRow("quota") << "quota" << "(HTTP 429): Quota exceeded for quota metric";
        // clang-format on
    }
    void googleRefusalReasonShown() {
        QFETCH(QString, forbid);
        QFETCH(QString, reason);
        for (const QString &where : {QString("Google Photos"), QString("Gmail")}) {
            startApp({});
            services->control(QString(R"({"forbid": "%1"})").arg(forbid).toUtf8());
            const QByteArray tokens = "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n";
            if (where == "Gmail") {
                writeText(app->path("google.ini"), tokens);
                Vantrel1->EMailTab->EMGMailBtn->click();
            } else {
                writeText(app->path("picasa.ini"), tokens);
                click(share()->GConnectBtn);
            }
            QCOMPARE(app->dialogs.errors.size(), 1);
            const QString shown = app->dialogs.errors.first();
            const QString api = where == "Gmail" ? "Gmail API" : "Photos Library API";
            QVERIFY2(shown.startsWith(where + " refused the request " + QString(reason).replace("%1", api)),
                     qPrintable(shown));
            QVERIFY2(!shown.endsWith(".."), qPrintable(shown));
            QCOMPARE(browser->opened.size(), 0);
            QVERIFY(TokenFile::load(app->path(where == "Gmail" ? "google.ini" : "picasa.ini"), "tokens")
                        .value("refresh_token") == "rt-stored");  // nothing wiped
            cleanup();
        }
    }

    // An account whose albums were all made elsewhere, or that holds none: Upload makes an album
    // named after the current show ("Vantrel" without one), puts the photo into it and lists it.
    void googleUploadMakesAlbum_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("show");
        QTest::addColumn<QString>("title");
        // clang-format off
        QTest::newRow("albums made elsewhere, no show") << "elsewhere" << "" << "Vantrel";
        QTest::newRow("no albums, a show") << "empty" << "Beach days" << "Beach days";
        // clang-format on
    }
    void googleUploadMakesAlbum() {
        QFETCH(QString, account);
        QFETCH(QString, show);
        QFETCH(QString, title);
        startApp({});
        services->control(
            account == "empty"
                ? QByteArray(R"({"albums": []})")
                : QByteArray(R"({"albums": [{"id": "x1", "title": "Camera roll", "app": false, "items": []}]})"));
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        click(share()->GConnectBtn);
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 0);
        Vantrel1->CURSLIDESHOW = show;
        QImage send(200, 100, QImage::Format_RGB32);
        send.fill(Qt::yellow);
        PictureBox::setBitmap(share()->Image3, send);
        share()->Label23->setText("sunflower.jpg");
        pages()->edit3()->setText("A sunflower");
        click(share()->GUploadBtn);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(app->dialogs.questions.last(), QString("sunflower.jpg successfully uploaded to Google Plus Photos."));
        QCOMPARE(rowTexts(share()->ListVewAlbs), QStringList{title + "|1 photo"});
        QCOMPARE(share()->ListVewAlbs->currentItem(), share()->ListVewAlbs->topLevelItem(0));
        QCOMPARE(rowTexts(share()->ListVewPhots).size(), 1);
        QVERIFY(rowTexts(share()->ListVewPhots).first().endsWith("|A sunflower"));
        // The photo comes back down.
        selectRow(share()->ListVewPhots, 0);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(PictureBox::bitmap(share()->Image4).size(), QSize(320, 200));
        // A second upload goes into the album now listed, without making another.
        click(share()->GUploadBtn);
        QCOMPARE(services->requests("/google/v1/albums") - services->requests("/google/v1/albums?"), 1);
        share()->ListVewAlbs->clearSelection();
        selectRow(share()->ListVewAlbs, 0);
        QCOMPARE(share()->ListVewPhots->topLevelItemCount(), 2);
    }

    // The create step refuses the uploaded photo: its reason is shown and no success is claimed.
    void googleCreateStepErrorShown() {
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        click(share()->GConnectBtn);
        selectRow(share()->ListVewAlbs, 0);
        services->control(R"({"batch_fail": true})");
        QImage sky(64, 64, QImage::Format_RGB32);
        sky.fill(Qt::blue);
        PictureBox::setBitmap(share()->Image3, sky);
        share()->Label23->setText("sky.jpg");
        const int notices = app->dialogs.questions.size();
        click(share()->GUploadBtn);
        QCOMPARE(app->dialogs.errors,
                 QStringList{"Google Photos received the photo but did not add it to the album: Failed: There was an "
                             "error while trying to create this media item."});
        QCOMPARE(app->dialogs.questions.size(), notices);
    }

    // An upload to a server that reads slowly goes on as long as bytes move, whatever the
    // time-out, and shows how far it is while it runs.
    void googleSlowUploadProgress() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base(), 2));
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        app->start();
        browser = std::make_unique<Browser>();
        click(share()->GConnectBtn);
        selectRow(share()->ListVewAlbs, 0);
        // A picture of noise: several MB as JPEG.
        QImage noise(2400, 1800, QImage::Format_RGB32);
        QRandomGenerator rng(7);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        PictureBox::setBitmap(share()->Image3, noise);
        share()->Label23->setText("noise.jpg");
        services->control(R"({"slow_read_bps": 1000000})");
        QStringList seen;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            const QString text = Vantrel1->Label7->text();
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        sample.start(50);
        click(share()->GUploadBtn);
        sample.stop();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join(" / ")));
        QCOMPARE(app->dialogs.questions.last(), QString("noise.jpg successfully uploaded to Google Plus Photos."));
        const QJsonArray log = services->log();
        int bytes = 0, pieces = 0;
        for (const QJsonValue &v : log)
            if (v.toObject().value("path").toString().startsWith("/google/v1/uploads?upload_id=")) {
                bytes += v.toObject().value("body_length").toInt();
                ++pieces;
            }
        QVERIFY2(bytes > 3 * 1000 * 1000, qPrintable(QString::number(bytes)));  // longer than the time-out at this pace
        QVERIFY(pieces >= 3);
        // Progress was shown while the bytes went out, rising.
        QList<int> percents;
        static const QRegularExpression re("^Sending to Google Photos: (\\d+)% of [0-9.]+ MB$");
        for (const QString &t : seen)
            if (const auto m = re.match(t); m.hasMatch())
                percents << m.captured(1).toInt();
        QVERIFY2(percents.size() >= 3, qPrintable(seen.join(" / ")));
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        QVERIFY(percents.first() < 50);
    }

    // ---- Google: listings that do not end, uploads that move slowly or outlive their token ----

    // A service that keeps offering a further, empty page: the listing ends by itself after a
    // bounded number of pages and says that the list is not complete. A watchdog makes the old
    // endless walk end in a refusal instead of hanging the test.
    void endlessEmptyPagesEnd_data() {
        QTest::addColumn<bool>("photos");
        QTest::addColumn<QString>("message");
        QTest::newRow("albums") << false
                                << "Google Photos kept offering further pages of albums; Vantrel stopped after 200 "
                                   "pages, so the list shows only part of them.";
        QTest::newRow("photos of an album")
            << true
            << "Google Photos kept offering further pages of the album \"Holiday 2026\"; Vantrel stopped after 200 "
               "pages, so the list shows only part of them.";
    }
    void endlessEmptyPagesEnd() {
        QFETCH(bool, photos);
        QFETCH(QString, message);
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        if (photos) {
            click(share()->GConnectBtn);
            QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 2);
        }
        services->control(R"({"endless_pages": true})");
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] { services->control(R"({"forbid": "quota"})"); });
        watchdog.start(30000);
        if (photos)
            selectRow(share()->ListVewAlbs, 0);
        else
            click(share()->GConnectBtn);
        QVERIFY2(watchdog.isActive(), "the listing ran until the watchdog stopped it");
        watchdog.stop();
        QCOMPARE(app->dialogs.errors, QStringList{message});
        const int asked = services->requests(photos ? "/google/v1/mediaItems:search" : "/google/v1/albums?pageSize=50");
        QVERIFY2(asked <= 200, qPrintable(QString::number(asked)));
        QCOMPARE((photos ? share()->ListVewPhots : share()->ListVewAlbs)->topLevelItemCount(), 0);
        // The page is usable again.
        QVERIFY(share()->ListVewAlbs->isEnabled());
        QVERIFY(share()->GUploadBtn->isEnabled());
    }

    // While a listing runs the window takes input: a click on "DisConnect" ends it at once,
    // with nothing to report.
    void disconnectEndsListing() {
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        services->control(R"({"endless_pages": true, "delay_ms": 50})");
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] { services->control(R"({"forbid": "quota"})"); });
        watchdog.start(30000);
        QString captionWhileListing;
        QTimer user;
        user.setSingleShot(true);
        connect(&user, &QTimer::timeout, [&] {
            captionWhileListing = share()->GConnectBtn->text();
            Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem3);
            QTest::mouseClick(share()->GConnectBtn, Qt::LeftButton);
        });
        user.start(1500);
        Vantrel1->show();
        click(share()->GConnectBtn);
        QVERIFY2(watchdog.isActive(), "the listing ran until the watchdog stopped it");
        watchdog.stop();
        QCOMPARE(captionWhileListing, QString("DisConnect"));
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(share()->GConnectBtn->text(), QString("Connect"));
        QVERIFY(services->requests("/google/v1/albums?pageSize=50") < 100);
        QCOMPARE(share()->ListVewAlbs->topLevelItemCount(), 0);
        QCOMPARE(TokenFile::load(app->path("picasa.ini"), "tokens").value("access_token"), QString());
    }

    // Closing the program (which ends every event loop) while a listing runs ends the listing:
    // the handler unwinds quietly, and the windows are still there for the program to free.
    void quitEndsListing() {
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        services->control(R"({"endless_pages": true, "delay_ms": 50})");
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [&] { services->control(R"({"forbid": "quota"})"); });
        watchdog.start(30000);
        QTimer quit;
        quit.setSingleShot(true);
        connect(&quit, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        quit.start(1000);
        click(share()->GConnectBtn);
        const bool ended = watchdog.isActive();
        watchdog.stop();
        // The application's own loop would end now; start and end one so that later loops run.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QVERIFY2(ended, "the listing ran until the watchdog stopped it");
        QCOMPARE(app->dialogs.errors, QStringList());
        QVERIFY(services->requests("/google/v1/albums?pageSize=50") < 100);
        QVERIFY(share()->ListVewAlbs->isEnabled());
    }

    // A picture over the resumable size sent to a server that reads 40 KB a second, with a time-out
    // of 5 s: each 256 KiB piece takes longer than the time-out to drain, yet keeps moving, so the
    // upload completes, showing its progress as it goes.
    void slowDrainingUploadCompletes() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base(), 5));
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        app->start();
        browser = std::make_unique<Browser>();
        click(share()->GConnectBtn);
        selectRow(share()->ListVewAlbs, 0);
        QImage noise(900, 700, QImage::Format_RGB32);
        QRandomGenerator rng(11);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        PictureBox::setBitmap(share()->Image3, noise);
        share()->Label23->setText("noise.jpg");
        services->control(R"({"slow_read_bps": 40000})");
        // An earlier step's error on the status line.
        Vantrel1->Label7->setText("Error sending email");
        StyleBooks::setTextColor(Vantrel1->Label7, QColor(255, 0, 0));
        QStringList seen;
        QTimer sample;
        connect(&sample, &QTimer::timeout, [&] {
            QString text = Vantrel1->Label7->text();
            Vantrel1->Label7->ensurePolished();
            if (Vantrel1->Label7->palette().color(QPalette::WindowText) == QColor(255, 0, 0))
                text += " (red)";
            if (seen.isEmpty() || seen.last() != text)
                seen << text;
        });
        sample.start(100);
        click(share()->GUploadBtn);
        sample.stop();
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join(" / ")));
        QCOMPARE(app->dialogs.questions.last(), QString("noise.jpg successfully uploaded to Google Plus Photos."));
        int bytes = 0;
        for (const QJsonValue &v : services->log())
            if (v.toObject().value("path").toString().startsWith("/google/v1/uploads?upload_id="))
                bytes += v.toObject().value("body_length").toInt();
        QVERIFY2(bytes > 512 * 1024, qPrintable(QString::number(bytes)));  // resumable, in pieces of 256 KiB
        int moving = 0;
        for (const QString &t : seen) {
            moving += t.startsWith("Sending to Google Photos: ") ? 1 : 0;
            QVERIFY2(!t.startsWith("Sending") || !t.endsWith("(red)"), qPrintable(seen.join(" / ")));
        }
        QVERIFY2(moving >= 2, qPrintable(seen.join(" / ")));
        // The progress is gone from the status line once the upload is over.
        QCOMPARE(Vantrel1->Label7->text(), QString());
    }

    // The access token runs out between two pieces of a resumable upload: it is renewed once and
    // the upload goes on from what the service says it holds; the photo arrives whole.
    void uploadPieceRenewsToken() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        writeText(app->path("Vantrel.ini"), settingsFor(services->base(), 20));
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        app->start();
        browser = std::make_unique<Browser>();
        click(share()->GConnectBtn);
        selectRow(share()->ListVewAlbs, 0);
        QImage noise(1200, 900, QImage::Format_RGB32);
        QRandomGenerator rng(5);
        for (int y = 0; y < noise.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
        }
        PictureBox::setBitmap(share()->Image3, noise);
        share()->Label23->setText("noise.jpg");
        // The stored token serves the session's start and its first piece, then runs out.
        services->control(R"({"token_uses": {"at-stored": 2}})");
        click(share()->GUploadBtn);
        QVERIFY2(app->dialogs.errors.isEmpty(), qPrintable(app->dialogs.errors.join(" / ")));
        QCOMPARE(app->dialogs.questions.last(), QString("noise.jpg successfully uploaded to Google Plus Photos."));
        int refused = 0, queries = 0, refreshes = 0;
        for (const QJsonValue &v : services->log()) {
            const QJsonObject o = v.toObject();
            if (o.value("path").toString() == "/google/token")
                ++refreshes;
            if (o.value("headers").toObject().value("X-Goog-Upload-Command").toString() == "query")
                ++queries;
            if (o.value("authorization").toString() == "Bearer at-stored" &&
                o.value("path").toString().startsWith("/google/v1/uploads?upload_id="))
                ++refused;
        }
        QCOMPARE(refreshes, 1);
        QCOMPARE(queries, 1);
        QCOMPARE(refused, 2);  // the first piece went through, the second was refused
        // The album holds the photo with all its bytes.
        share()->ListVewAlbs->clearSelection();
        selectRow(share()->ListVewAlbs, 0);
        QCOMPARE(share()->ListVewPhots->topLevelItemCount(), 3);
    }

    // A listing that fails leaves no rows of an earlier one, and Upload says why it cannot go on
    // instead of doing nothing (or making an album next to the ones it could not list).
    void failedListingLeavesNoStaleRows_data() {
        QTest::addColumn<bool>("flickr");
        QTest::addColumn<bool>("tokensKept");  // Connect finds usable tokens, its first request is refused
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("upload");
        const QString quota = "Google Photos refused the request (HTTP 429): Quota exceeded for quota metric 'All "
                              "requests' and limit 'All requests per day' of service 'photoslibrary.googleapis.com'";
        QTest::newRow("Google, token test refused")
            << false << true << quota + "."
            << "The photo was not uploaded: the albums could not be listed, so Vantrel does not know which album to "
               "put it in (" +
                   quota + "). Connect again to list them.";
        QTest::newRow("Google, listing after sign-in refused")
            << false << false
            << "Google Photos refused the request (HTTP 429): Quota exceeded for quota metric "
               "'All requests' and limit 'All requests per day' of service "
               "'photoslibrary.googleapis.com'."
            << "The photo was not uploaded: the albums could not be listed, so Vantrel does not "
               "know which album to put it in (Google Photos refused the request (HTTP 429): Quota "
               "exceeded for quota metric 'All requests' and limit 'All requests per day' of "
               "service 'photoslibrary.googleapis.com'). Connect again to list them.";
        QTest::newRow("flickr") << true << true
                                << "flickr could not list the photo sets: Invalid auth token (error 98)."
                                << "The photo was not uploaded: the sets could not be listed (flickr could not list "
                                   "the photo sets: Invalid auth token (error 98)). Connect again to list them.";
    }
    void failedListingLeavesNoStaleRows() {
        QFETCH(bool, flickr);
        QFETCH(bool, tokensKept);
        QFETCH(QString, refusal);
        QFETCH(QString, upload);
        startApp({});
        writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
        writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        QPushButton *connectBtn = flickr ? share()->flickrConnectBtn : share()->GConnectBtn;
        QPushButton *uploadBtn = flickr ? share()->flUploadBtn : share()->GUploadBtn;
        QTreeWidget *list = flickr ? share()->ListVewSets : share()->ListVewAlbs;
        click(connectBtn);
        QCOMPARE(list->topLevelItemCount(), 2);
        QImage send(80, 60, QImage::Format_RGB32);
        send.fill(Qt::red);
        PictureBox::setBitmap(share()->Image3, send);
        share()->Label23->setText("rose.jpg");
        click(connectBtn);  // Disconnect
        if (flickr) {
            // The token still passes the test, and the listing that follows is refused.
            services->control(R"({"flickr_tokens": {}})");
            pages()->TMSFMXCloudFlickr1->LoadTokens();
            writeText(app->path("flickr.ini"),
                      "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
            Handlers::guarded([&] { pages()->GetSets(); });
        } else {
            if (tokensKept)
                writeText(app->path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
            services->control(R"({"forbid": "quota"})");
            click(connectBtn);
        }
        QCOMPARE(app->dialogs.errors, QStringList{refusal});
        QCOMPARE(list->topLevelItemCount(), 0);
        app->dialogs.errors.clear();
        const int made = services->requests("/google/v1/albums");
        click(uploadBtn);
        QCOMPARE(app->dialogs.errors, QStringList{upload});
        QCOMPARE(services->requests("/google/v1/albums"), made);
        QVERIFY(!app->dialogs.questions.contains("rose.jpg successfully uploaded to Google Plus Photos."));
        QVERIFY(!app->dialogs.questions.contains("rose.jpg successfully uploaded to flickr."));

        // Listed again, with no row chosen: Upload says so.
        app->dialogs.errors.clear();
        services->control(R"({"forbid": null, "flickr_tokens": {"fl-stored": "fl-stored-secret"}})");
        if (flickr) {
            pages()->TMSFMXCloudFlickr1->LoadTokens();
            Handlers::guarded([&] { pages()->GetSets(); });
        } else {
            if (connectBtn->text() != "Connect")
                click(connectBtn);  // Disconnect
            click(connectBtn);
        }
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(list->topLevelItemCount(), 2);
        click(uploadBtn);
        QCOMPARE(app->dialogs.errors, QStringList{flickr ? QString("Choose the set to upload the photo into.")
                                                         : QString("Choose the album to upload the photo into.")});
    }

    // ---- flickr: pages, videos and refusals ----------------------------------------------------

    // A set of 600 items comes in two pages; its six videos are left out, every photo is listed.
    void flickrLargeSetPaged() {
        startApp({});
        services->control(R"({"big_set": 600})");
        writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        click(share()->flickrConnectBtn);
        QCOMPARE(share()->ListVewSets->topLevelItemCount(), 3);
        selectRow(share()->ListVewSets, 2);
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(share()->ListVewPhots2->topLevelItemCount(), 594);
        QCOMPARE(share()->ListVewPhots2->topLevelItem(0)->text(0), QString("photo 000"));
        QCOMPARE(share()->ListVewPhots2->topLevelItem(593)->text(0), QString("photo 599"));
        QCOMPARE(share()->ListVewPhots2->topLevelItem(593)->text(1), QString("number 599"));
        for (int i = 0; i < 594; ++i)
            QVERIFY(!share()->ListVewPhots2->topLevelItem(i)->text(0).endsWith("50"));
        int pagesAsked = 0;
        for (const QJsonValue &v : services->log())
            pagesAsked +=
                v.toObject().value("query").toObject().value("method").toString() == "flickr.photosets.getPhotos" &&
                v.toObject().value("query").toObject().value("photoset_id").toString() == "72160";
        QCOMPARE(pagesAsked, 2);
        // The listing brought what the rows show: no request was made for any one photo.
        for (const QJsonValue &v : services->log()) {
            const QString method = v.toObject().value("query").toObject().value("method").toString();
            QVERIFY2(!method.startsWith("flickr.photos.") && !method.startsWith("flickr.tags."), qPrintable(method));
        }
        // The thumbnails follow while the window takes input: the handler has returned before
        // they are all there, and every row gets one.
        QVERIFY(share()->ListVewPhots2->topLevelItem(593)->icon(0).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(!share()->ListVewPhots2->topLevelItem(593)->icon(0).isNull(), 20000);
        for (int i = 0; i < 594; ++i)
            QVERIFY(!share()->ListVewPhots2->topLevelItem(i)->icon(0).isNull());
        QCOMPARE(services->requests("/img/thumb-beach.jpg"), 594);
    }

    // Every step flickr refuses shows the service's own reason.
    void flickrRefusalsShown_data() {
        QTest::addColumn<QByteArray>("steer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("upload refused")
            << QByteArray(R"({"flickr_upload_fail": {"code": 5, "msg": "Filetype was not recognised"}})")
            << "flickr could not upload the photo: Filetype was not recognised (error 5)." << 2;
        QTest::newRow("not added to the set")
            << QByteArray(R"({"flickr_addphoto_fail": true})")
            << "flickr could not add the uploaded photo to the set \"Summer\" (it stays in "
               "your photostream, outside the set): Photo already in set (error 3)."
            << 2;
    }
    void flickrRefusalsShown() {
        QFETCH(QByteArray, steer);
        QFETCH(QString, message);
        QFETCH(int, rowsAfter);
        startApp({});
        writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        click(share()->flickrConnectBtn);
        selectRow(share()->ListVewSets, 0);
        QCOMPARE(share()->ListVewPhots2->topLevelItemCount(), 2);
        services->control(steer);
        QImage send(80, 60, QImage::Format_RGB32);
        send.fill(Qt::red);
        PictureBox::setBitmap(share()->Image3, send);
        share()->Label23->setText("rose.jpg");
        const int notices = app->dialogs.questions.size();
        click(share()->flUploadBtn);
        QCOMPARE(app->dialogs.errors, QStringList{message});
        QCOMPARE(app->dialogs.questions.size(), notices);
        QCOMPARE(share()->ListVewPhots2->topLevelItemCount(), rowsAfter);
    }

    // A video's sizes list films after its still pictures; the last still picture is shown.
    void flickrVideoShowsStill() {
        startApp({});
        writeText(app->path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
        click(share()->flickrConnectBtn);
        TFlickr *c = pages()->TMSFMXCloudFlickr1;
        TFlickrPhoto video;
        video.id = "5003";
        QVERIFY(c->GetSizes(video));
        QCOMPARE(video.sizes.size(), 2);
        QVERIFY(video.sizes.last().endsWith("/img/beach.jpg"));
        TFlickrSet missing;
        missing.id = "999";
        missing.title = "Gone";
        try {
            c->GetPhotos(missing);
            QFAIL("a set the service does not know was listed");
        } catch (const ECloudError &e) {
            QCOMPARE(e.message(),
                     QString("flickr could not list the photos of the set \"Gone\": Photoset not found (error 1)."));
        }
    }

    // ---- Facebook: sign-in at the registered address -----------------------------------------

    // The redirect is exactly the registered loopback address (a fixed port from the settings),
    // the addresses name a Graph API version still served, and refusals end in one full stop.
    // Facebook's refusal comes form-encoded ("Permissions+error"): the page and the window read
    // it with blanks.
    void facebookRefusalDecoded() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        const quint16 port = freePort();
        writeText(app->path("Vantrel.ini"), facebookOnPort(settingsFor(services->base()), port));
        app->start();
        browser = std::make_unique<Browser>();
        browser->closeWindowAfter = true;
        services->control(QString("{\"fb_registered\": \"http://localhost:%1/\", \"deny\": true}").arg(port).toUtf8());
        Handlers::guarded([&] { pages()->FBConnectBtnClick(); });
        QCOMPARE(app->dialogs.errors, QStringList());
        QTRY_COMPARE(browser->pages.size(), 1);
        QCOMPARE(browser->pages.first().contains("Facebook did not give Vantrel access (Permissions error)."), true);
        QVERIFY2(!browser->pages.first().contains("+"), qPrintable(browser->pages.first()));
    }

    void facebookSignInAtRegisteredAddress() {
        app = std::make_unique<AppFixture>();
        services = std::make_unique<Services>(writePictures(app->path("served")));
        const quint16 port = freePort();
        writeText(app->path("Vantrel.ini"), facebookOnPort(settingsFor(services->base()), port));
        app->start();
        browser = std::make_unique<Browser>();
        const QString registered = QString("http://localhost:%1/").arg(port);
        services->control(QString("{\"fb_registered\": \"%1\"}").arg(registered).toUtf8());
        Handlers::guarded([&] { pages()->FBConnectBtnClick(); });
        QCOMPARE(app->dialogs.errors, QStringList());
        QCOMPARE(browser->opened.size(), 1);
        QCOMPARE(QUrlQuery(browser->opened.first()).queryItemValue("redirect_uri", QUrl::FullyDecoded), registered);
        const QStringList scopes =
            QUrlQuery(browser->opened.first()).queryItemValue("scope", QUrl::FullyDecoded).split(',');
        for (const char *gone : {"publish_actions", "manage_pages", "read_stream", "user_about_me"})
            QVERIFY2(!scopes.contains(gone), gone);
        QCOMPARE(TokenFile::load(app->path("facebook.ini"), "tokens").value("access_token"), QString("fb-new"));
        QCOMPARE(share()->CloudListView3->topLevelItemCount(), 1);

        // A token the service no longer takes.
        services->control(R"({"facebook_access": []})");
        Handlers::guarded([&] { pages()->LoadAlbums(); });
        QCOMPARE(app->dialogs.errors,
                 QStringList{"Facebook refused the request (HTTP 400): Invalid OAuth access token."});

        // Without settings: a Graph API version that is still served, and the fixed port.
        writeText(app->path("Vantrel.ini"), "[Cloud]\nTimeoutSeconds=20\n");
        TFacebook defaults;
        QVERIFY(defaults.graphUrl().toString().startsWith("https://graph.facebook.com/v"));
        const int version = defaults.graphUrl().path().section('/', 1, 1).mid(1).section('.', 0, 0).toInt();
        QVERIFY2(version >= 21, qPrintable(defaults.graphUrl().toString()));  // v20.0 and older are retired by 2026
        QCOMPARE(defaults.authorizationUrl().path().section('/', 1, 1), defaults.graphUrl().path().section('/', 1, 1));
        QCOMPARE(defaults.redirectUri(defaults.callbackPort()), QString("http://localhost:8890/"));
    }
};

QTEST_MAIN(TestCloud)
#include "tst_cloud.moc"
