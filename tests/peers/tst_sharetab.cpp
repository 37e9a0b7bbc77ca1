// The Share tab's upper half in the running application, against peers of the layer itself on
// other loopback addresses: which managers are paired, which profiles are listed, the Send
// buttons, the receipt dispatch, AutoRunSent and Add To.
#include "AppFixture.h"
#include "PeerFixture.h"
#include "TestFiles.h"
#include "platform/Errors.h"
#include "platform/dataset/DataSet.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace peerfixture;

namespace {
const QList<int> Hosts = {41, 42, 43, 44, 45, 46, 47};

QImage photo(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed) & 0xff, (y * 11) & 0xff, (x + y + seed) & 0xff));
    return img;
}

QByteArray png(const QImage &img) {
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return b.data();
}

QStringList entries(const QComboBox *c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// The application's own profile as a peer sees it.
TTetheringProfileInfo appProfile() {
    return {Vantrel1->TethMangr1->Identifier(), Vantrel1->TetheringAppProfile1->Identifier(),
            Vantrel1->TetheringAppProfile1->Text, {}, QStringLiteral("Application"), 1};
}

void sendTo(Peer &from, const QString &description, const QByteArray &bytes) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    from.profile.SendStream(appProfile(), description, &b);
}
}  // namespace

class TestShareTab : public QObject {
    Q_OBJECT
    quint16 port = 0;

    void startApp(AppFixture &app, qint64 maxStream = 0) {
        writePeerSettings(app.dir.path(), 41, port, Hosts, QString(), maxStream);
        app.start();
    }
    // Presses Find and waits for the end of the discovery and of every pairing it started.
    void find(int expectedPeers) {
        QSignalSpy end(Vantrel1->TethMangr1, &TTetheringManager::EndManagersDiscovery);
        Vantrel1->ShareTab->ShrFindBtn->click();
        QVERIFY(end.wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(Vantrel1->ShareTab->CMBUSERS->count(), expectedPeers, 15000);
    }

private slots:
    void initTestCase() {
        port = freeUdpPort(Hosts);
        QVERIFY(port != 0);
    }

    void peerListHoldsOnlyTheFamily() {
        AppFixture app;
        startApp(app);
        Peer exact(42, port, Hosts, "Ombrix", "OmbrixApp1"), shortText(43, port, Hosts, "Ombrix", "OmbrixApp"),
            prefixed(44, port, Hosts, "Ombrix", "XOmbrixApp1:9"), lower(45, port, Hosts, "ombrix", "OmbrixApp1:case"),
            longer(46, port, Hosts, "Ombrixx", "OmbrixApp1:more"), second(47, port, Hosts, "Ombrix", "OmbrixApp1:second");
        TTetheringAppProfile other(&exact.manager);  // another application on a peer's manager
        other.Text = "OtherApp:1";
        other.setEnabled(true);

        find(2);
        TShareTab *s = Vantrel1->ShareTab;
        const QStringList listed = entries(s->CMBUSERS);
        QCOMPARE(QSet<QString>(listed.begin(), listed.end()), QSet<QString>({"OmbrixApp1", "OmbrixApp1:second"}));
        QCOMPARE(s->CMBUSERS->currentIndex(), 0);
        QVERIFY(Vantrel1->WKCONNECTED);
        QVERIFY(s->ShrSendBtn->isEnabled() && s->ShrSend2Btn->isEnabled());
        // Every "Ombrix" manager is paired, peers or not; "ombrix" and "Ombrixx" are not.
        QSet<QString> paired;
        for (const TTetheringManagerInfo &m : Vantrel1->TethMangr1->PairedManagers())
            paired << m.ManagerIdentifier;
        QCOMPARE(paired, QSet<QString>({exact.manager.Identifier(), shortText.manager.Identifier(),
                                        prefixed.manager.Identifier(), second.manager.Identifier()}));
        const TTetheringProfileInfo item = s->CMBUSERS->itemData(0).value<TTetheringProfileInfo>();
        QCOMPARE(item.ProfileText, s->CMBUSERS->itemText(0));

        // The second listed peer gets the photo, under its own profile's text.
        const int secondIndex = entries(s->CMBUSERS).indexOf("OmbrixApp1:second");
        s->CMBUSERS->setCurrentIndex(secondIndex);
        QSignalSpy gotSecond(&second.profile, &TTetheringAppProfile::ResourceReceived);
        QSignalSpy gotExact(&exact.profile, &TTetheringAppProfile::ResourceReceived);
        PictureBox::setBitmap(s->Image3, photo(40, 30, 1));
        Vantrel1->Label7->setText("> done");
        s->ShrSendBtn->click();
        QVERIFY(gotSecond.wait(5000) || gotSecond.size() == 1);
        QCOMPARE(gotSecond.first().first().value<TRemoteResource>().Hint, QString("PictureOmbrixApp1:second|> done"));
        QCOMPARE(gotExact.size(), 0);
        QVERIFY(app.dialogs.errors.isEmpty());

        // A manager that shuts down rebuilds the list, and the first entry is selected again.
        shortText.manager.setEnabled(false);
        QTRY_COMPARE(s->CMBUSERS->currentIndex(), 0);
        QCOMPARE(s->CMBUSERS->count(), 2);
        second.manager.setEnabled(false);
        QTRY_COMPARE(s->CMBUSERS->count(), 1);
        QCOMPARE(s->CMBUSERS->itemText(0), QString("OmbrixApp1"));
        QCOMPARE(s->CMBUSERS->currentIndex(), 0);
        QVERIFY(s->ShrSendBtn->isEnabled());
    }

    void foreignManagerOnly() {
        AppFixture app;
        startApp(app);
        Peer korvane(42, port, Hosts, "Korvane", "OmbrixApp1:looks like one");
        TShareTab *s = Vantrel1->ShareTab;
        QVERIFY(!s->ShrSendBtn->isEnabled());  // disabled at start
        s->ShrSendBtn->setEnabled(true);
        s->ShrSendBtn->click();  // no photo yet
        QCOMPARE(app.dialogs.messages, QStringList{"Please, Select a Photo before Sending"});

        find(0);
        QTRY_VERIFY(s->ShrSendBtn->isEnabled() && s->ShrSend2Btn->isEnabled());
        QVERIFY(Vantrel1->TethMangr1->PairedManagers().isEmpty());
        // Send with no peer selected: nothing at all.
        QSignalSpy got(&korvane.profile, &TTetheringAppProfile::ResourceReceived);
        PictureBox::setBitmap(s->Image3, photo(10, 10, 2));
        s->ShrSendBtn->click();
        QTest::qWait(300);
        QCOMPARE(got.size(), 0);
        QCOMPARE(app.dialogs.messages.size(), 1);
        QVERIFY(app.dialogs.errors.isEmpty());
    }

    void receiptDispatch() {
        AppFixture app;
        startApp(app, 1024 * 1024);
        Peer peer(42, port, Hosts);
        find(1);
        TVantrel1 *m = Vantrel1;
        TShareTab *s = m->ShareTab;
        const QString pictures = m->ROOTPATH + "/Pictures/";

        // "Media": not read at all.
        sendTo(peer, "Media and more", png(photo(5, 5, 0)));
        QTest::qWait(200);
        QVERIFY(PictureBox::bitmap(s->Image4).isNull());
        QVERIFY(app.dialogs.errors.isEmpty() && app.dialogs.questions.isEmpty());

        // "EMail" is taken as a photo, and is none: the error, Image4 unchanged, nothing saved.
        m->AUTORUN_FLG = true;
        sendTo(peer, "EMail", "smtp.example.org\r\n25\r\n");
        QTRY_COMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors.first().contains("cannot be read"), qPrintable(app.dialogs.errors.first()));
        QVERIFY(PictureBox::bitmap(s->Image4).isNull());
        QVERIFY(QDir(pictures).entryList({"Picture*.jpg"}).isEmpty());

        // A photo: shown, labels untouched; with AutoRunSent saved and added to the running show.
        const QImage sent = photo(64, 48, 5);
        const int before = Ombrix1->PICTURE_CTN;
        sendTo(peer, "PictureOmbrixApp1:1|>", png(sent));
        QTRY_VERIFY(!PictureBox::bitmap(s->Image4).isNull());
        QCOMPARE(PictureBox::bitmap(s->Image4).convertToFormat(QImage::Format_RGB32), sent);
        QCOMPARE(s->Label24->text(), QString("Receive Photo"));
        QCOMPARE(Ombrix1->PICTURE_CTN, before + 1);
        const QString added = m->PICTURE_ARR[before];
        QVERIFY2(QRegularExpression("/Pictures/Picture\\d{1,3}\\.jpg$").match(added).hasMatch(), qPrintable(added));
        QCOMPARE(QImage(added).size(), sent.size());

        // "File": stored as Transfer.zip, stale transfer tables gone, the question asked; No ends it.
        testfiles::writeFile(m->ROOTPATH + "/Transfer.zip", "old");
        testfiles::writeFile(pictures + "Transfer2.cds", "stale");
        testfiles::writeFile(pictures + "Transfer3.cds", "stale");
        app.dialogs.answers.enqueue(ModalResult::No);
        const QByteArray package = "PK\x03\x04 not really a zip";
        sendTo(peer, "FileMy Show^|^" + m->TetheringAppProfile1->Text, package);
        QTRY_COMPARE(app.dialogs.questions.size(), 1);
        QCOMPARE(app.dialogs.questions.first(), "Do You want to Add this Photo Album or Slide Show My Show^|^" +
                                                    m->TetheringAppProfile1->Text + " just Sent ?");
        QCOMPARE(testfiles::readAll(pictures + "Transfer.zip"), package);
        QVERIFY(!QFile::exists(m->ROOTPATH + "/Transfer.zip"));
        QVERIFY(!QFile::exists(pictures + "Transfer2.cds") && !QFile::exists(pictures + "Transfer3.cds"));
        QCOMPARE(app.dialogs.errors.size(), 1);

        // Over the cap: refused, the user told, nothing written.
        const QStringList filesBefore = QDir(pictures).entryList(QDir::Files | QDir::Hidden);
        QVERIFY_THROWS_EXCEPTION(EAppError, sendTo(peer, "PictureBig", QByteArray(1024 * 1024 + 1, 'x')));
        QTRY_VERIFY(m->Label7->text().startsWith("Refused a stream from a peer"));
        QCOMPARE(QDir(pictures).entryList(QDir::Files | QDir::Hidden), filesBefore);
    }

    void addTo_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("initial text") << "Receive Photo" << "Receive Photo.jpg";
        QTest::newRow("no extension") << "beach" << "beach.jpg";
        QTest::newRow("full path") << "/some/where/ sunset.png " << "sunset.png";
    }
    void addTo() {
        QFETCH(QString, label);
        QFETCH(QString, name);
        AppFixture app;
        startApp(app);
        TVantrel1 *m = Vantrel1;
        TShareTab *s = m->ShareTab;
        s->ShrAddBtn->click();  // no show to add to: nothing
        QVERIFY(app.dialogs.errors.isEmpty());

        const QString first = app.path("first.png");
        QVERIFY(photo(20, 20, 1).save(first));
        m->CURSLIDESHOW = "Trip";
        m->SlideShowsTab->SaveSlideShowFiles(first, "A");
        m->SlideShowsTab->LoadCMBSLDSHW();
        m->SlideShowsTab->CMBSLDSHW->setCurrentIndex(0);
        m->CURSLIDESHOW = "Elsewhere";
        const int rows = m->ClientDataSet1.recordCount();
        const int tiles = m->SlideShowsTab->photoTileCount();

        PictureBox::setBitmap(s->Image4, photo(30, 20, 7));
        s->Label24->setText(label);
        s->CMBSHRSLS->setCurrentIndex(0);
        s->ShrAddBtn->click();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(s->Label24->text(), name);
        const QString saved = m->DWNLDPICTPATH + name;
        QCOMPARE(QImage(saved).size(), QSize(30, 20));
        QCOMPARE(m->CURSLIDESHOW, QString("Elsewhere"));
        m->ClientDataSet1.setFilter(QString());
        QCOMPARE(m->ClientDataSet1.recordCount(), rows + 1);
        QCOMPARE(m->SlideShowsTab->photoTileCount(), tiles + 1);  // the same show is on view
        DataSet t;
        t.setFileName(app.path("SlideShow.cds"));
        t.open();
        bool found = false;
        for (t.first(); !t.eof(); t.next())
            found = found || (t.fields(PhotoField::FilePath).asString() == saved &&
                              t.fields(PhotoField::SLSName).asString() == "Trip");
        QVERIFY(found);
    }
};

QTEST_MAIN(TestShareTab)
#include "tst_sharetab.moc"
