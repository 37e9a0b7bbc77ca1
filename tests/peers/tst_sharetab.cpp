// The Share tab's upper half in the running application, against peers of the layer itself on
// other loopback addresses: which managers are paired, which profiles are listed, the Send
// buttons, the receipt dispatch, AutoRunSent and Add To.
#include "AppFixture.h"
#include "PackageFixture.h"
#include "PeerFixture.h"
#include "PeerTestCase.h"
#include "TestFiles.h"
#include "platform/Errors.h"
#include "platform/dataset/DataSet.h"
#include "platform/images/DecodeBudget.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <sys/file.h>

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

QStringList items(const QComboBox *c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

QStringList entries(const QComboBox *c) {
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

// The application's own profile as a peer sees it.
TTetheringProfileInfo appProfile() {
    return {Vantrel1->TethMangr1->Identifier(),   Vantrel1->TetheringAppProfile1->Identifier(),
            Vantrel1->TetheringAppProfile1->Text, {},
            QStringLiteral("Application"),        1};
}

// Resident memory of this process, from the kernel's own count.
qint64 residentBytes() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// A package as the sender builds it: a full transfer table with one photo row, and the photo.
QByteArray packageOf(const QString &folder, const QString &show, const QString &photoName, QColor colour) {
    return testfiles::readAll(
        packagefixture::writeOnePhotoPackage(folder, show, photoName, colour, QSize(60, 40), show + ".zip"));
}

// Answers Yes, records texts and details, and lets a test act while a question is open.
struct HoldingDialogs : ScriptedDialogs {
    std::function<void(const QString &)> whileOpen;
    QStringList details;
    ModalResult messageDlg(const QString &text, MsgDlgType t, MsgDlgButtons b) override {
        const ModalResult r = ScriptedDialogs::messageDlg(text, t, b);
        if (whileOpen) {
            auto f = std::exchange(whileOpen, nullptr);
            f(text);
        }
        return r;
    }
    ModalResult messageDlgDetailed(const QString &text, const QString &d, MsgDlgType t, MsgDlgButtons b) override {
        details << d;
        return messageDlg(text, t, b);
    }
};

void sendTo(Peer &from, const QString &description, const QByteArray &bytes) {
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    from.profile.SendStream(appProfile(), description, &b);
}
}  // namespace

class TestShareTab : public PeerTestCase {
    Q_OBJECT
public:
    TestShareTab() : PeerTestCase(Hosts) {}

private:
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
    void peerListHoldsOnlyTheFamily() {
        AppFixture app;
        startApp(app);
        Peer exact(42, port, Hosts, "Ombrix", "OmbrixApp1"), shortText(43, port, Hosts, "Ombrix", "OmbrixApp"),
            prefixed(44, port, Hosts, "Ombrix", "XOmbrixApp1:9"), lower(45, port, Hosts, "ombrix", "OmbrixApp1:case"),
            longer(46, port, Hosts, "Ombrixx", "OmbrixApp1:more"),
            second(47, port, Hosts, "Ombrix", "OmbrixApp1:second");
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
            paired << m.managerIdentifier;
        QCOMPARE(paired, QSet<QString>({exact.manager.Identifier(), shortText.manager.Identifier(),
                                        prefixed.manager.Identifier(), second.manager.Identifier()}));
        const TTetheringProfileInfo item = s->CMBUSERS->itemData(0).value<TTetheringProfileInfo>();
        QCOMPARE(item.profileText, s->CMBUSERS->itemText(0));

        // The second listed peer gets the photo, under its own profile's text.
        const int secondIndex = entries(s->CMBUSERS).indexOf("OmbrixApp1:second");
        s->CMBUSERS->setCurrentIndex(secondIndex);
        QSignalSpy gotSecond(&second.profile, &TTetheringAppProfile::ResourceReceived);
        QSignalSpy gotExact(&exact.profile, &TTetheringAppProfile::ResourceReceived);
        PictureBox::setBitmap(s->Image3, photo(40, 30, 1));
        Vantrel1->Label7->setText("> done");
        s->ShrSendBtn->click();
        QVERIFY(gotSecond.wait(5000) || gotSecond.size() == 1);
        QCOMPARE(gotSecond.first().first().value<TRemoteResource>().hint, QString("PictureOmbrixApp1:second|> done"));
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

    // A hostile picture from a peer goes through the checked loader, off the main thread: the
    // receipt returns before the picture is read, memory stays where it was, the error names
    // the failure, and nothing is shown or saved.
    void hostilePictureFromPeer() {
        AppFixture app;
        startApp(app);
        Peer peer(42, port, Hosts);
        find(1);
        TVantrel1 *m = Vantrel1;
        m->AUTORUN_FLG = true;
        const QByteArray bmp =
            QByteArray::fromHex("424d3a00000000000000360000002800000001000000010000fc0100180000000000"
                                "04000000610f0000610f00000000000000000000ffffff00");
        QCOMPARE(bmp.size(), 58);
        // Runs right after the application's own receipt handler has returned.
        int errorsWhenReturned = -1;
        connect(m->TetheringAppProfile1, &TTetheringAppProfile::ResourceReceived, this,
                [&] { errorsWhenReturned = int(app.dialogs.errors.size()); });
        const qint64 before = residentBytes();
        const int shows = Ombrix1->PICTURE_CTN;
        sendTo(peer, "PictureOmbrixApp1:1|>", bmp);
        QTRY_COMPARE(app.dialogs.errors.size(), 1);
        QCOMPARE(errorsWhenReturned, 0);
        QVERIFY2(app.dialogs.errors.first().contains("cannot be read"), qPrintable(app.dialogs.errors.first()));
        QVERIFY(PictureBox::bitmap(m->ShareTab->Image4).isNull());
        QCOMPARE(Ombrix1->PICTURE_CTN, shows);
        const qint64 growth = residentBytes() - before;
        QVERIFY2(growth < 64 * 1024 * 1024, qPrintable(QString::number(growth)));

        // A good photo after it still arrives.
        sendTo(peer, "PictureOmbrixApp1:1|>", png(photo(32, 24, 3)));
        QTRY_VERIFY(!PictureBox::bitmap(m->ShareTab->Image4).isNull());
        QCOMPARE(PictureBox::bitmap(m->ShareTab->Image4).size(), QSize(32, 24));
    }

    // With the option that shows received photos in the running show, a large photo is decoded,
    // scaled and written for the show off the main thread: the window never stands still, and
    // the photo is kept at the size the 3D window draws it.
    void aLargeReceivedPhotoJoinsTheShowWithoutAStall() {
        AppFixture app;
        startApp(app, 64 * 1024 * 1024);
        Peer peer(42, port, Hosts);
        find(1);
        TVantrel1 *m = Vantrel1;
        m->AUTORUN_FLG = true;
        QImage large(8000, 8000, QImage::Format_RGB32);
        large.fill(QColor(30, 140, 90));
        {
            QPainter painter(&large);
            painter.fillRect(0, 0, 4000, 4000, QColor(200, 40, 40));
        }
        QByteArray jpeg;
        {
            QBuffer b(&jpeg);
            b.open(QIODevice::WriteOnly);
            QVERIFY(large.save(&b, "JPEG", 90));
        }
        large = QImage();
        const int before = Ombrix1->PICTURE_CTN;

        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(5);
        connect(&beat, &QTimer::timeout, this, [&] {
            longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        sendTo(peer, "PictureOmbrixApp1:1|>", jpeg);
        clock.start();
        beat.start();
        QTRY_COMPARE_WITH_TIMEOUT(Ombrix1->PICTURE_CTN, before + 1, 60000);
        QTest::qWait(50);
        beat.stop();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('|')));
        QVERIFY2(longest < 100, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
        const QImage shown = PictureBox::bitmap(m->ShareTab->Image4);
        QCOMPARE(shown.size(), QSize(TOmbrix1::PictureSide, TOmbrix1::PictureSide));
        QVERIFY(Picture::Budget::held() >= shown.sizeInBytes());
        const QString added = m->PICTURE_ARR[before];
        QCOMPARE(QImageReader(added).size(), shown.size());
        const QColor corner = QImage(added).pixelColor(10, 10);
        QVERIFY2(corner.red() > 150 && corner.green() < 100, qPrintable(corner.name()));
    }

    // Ten photos that cannot be read, one after the other: one notice tells them all, each by
    // its arrival, never by the file the peers' layer kept it in; a good photo still shows.
    void unreadablePhotosShareOneNotice() {
        AppFixture app;
        startApp(app);
        Peer peer(42, port, Hosts);
        find(1);
        TVantrel1 *m = Vantrel1;
        for (int i = 0; i < 10; ++i)
            sendTo(peer, "PictureOmbrixApp1:1|>", QByteArray("not a picture ") + QByteArray::number(i));
        sendTo(peer, "PictureOmbrixApp1:1|>", png(photo(16, 12, 5)));
        QTRY_COMPARE(app.dialogs.errors.size(), 1);
        QTRY_VERIFY(!PictureBox::bitmap(m->ShareTab->Image4).isNull());
        QTest::qWait(1500);  // a second notice would come within the gathering time
        QCOMPARE(app.dialogs.errors.size(), 1);
        const QString notice = app.dialogs.errors.first();
        QVERIFY2(notice.startsWith("10 photos received from peers cannot be read:"), qPrintable(notice));
        QCOMPARE(notice.count("photo received at "), 10);
        QVERIFY2(!notice.contains(".peer-") && !notice.contains(".part"), qPrintable(notice));
        QVERIFY(app.dialogs.messages.isEmpty());
    }

    // A stop while a package question is open and while an unpack and a transfer run: the next
    // start removes what was half done, says so, and asks about the packages still waiting in
    // the order they came, with the question they had on arrival; Yes imports, No imports nothing.
    void startAfterAStopMidUnpackAndTransfer() {
        QTemporaryDir leftAtStop;
        {
            AppFixture app;
            startApp(app);
            HoldingDialogs dialogs;
            Dialogs::setProvider(&dialogs);
            dialogs.answers << ModalResult::No << ModalResult::No << ModalResult::No;
            Peer peer(42, port, Hosts);
            find(1);
            const QString pictures = Vantrel1->ROOTPATH + "/Pictures/";
            QSignalSpy arrived(Vantrel1->TetheringAppProfile1, &TTetheringAppProfile::ResourceReceived);
            dialogs.whileOpen = [&](const QString &) {
                sendTo(peer, "FileSecond show^|^me", packageOf(app.path("src2"), "Second show", "two.jpg", Qt::blue));
                sendTo(peer, "FileThird show^|^me", packageOf(app.path("src3"), "Third show", "three.jpg", Qt::green));
                QTRY_COMPARE(arrived.size(), 3);
                QCoreApplication::processEvents();
                // The download folder as a stop now would leave it.
                QDir().mkpath(leftAtStop.filePath("Pictures"));
                for (const QFileInfo &fi : QDir(pictures).entryInfoList(QDir::Files | QDir::Hidden))
                    QVERIFY(QFile::copy(fi.filePath(), leftAtStop.filePath("Pictures/" + fi.fileName())));
            };
            sendTo(peer, "FileFirst show^|^me", packageOf(app.path("src1"), "First show", "one.jpg", Qt::red));
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.questions.size(), 3, 20000);
            Dialogs::setProvider(&app.dialogs);
        }
        QCOMPARE(QDir(leftAtStop.filePath("Pictures")).entryList({"Transfer-*.zip"}).size(), 3);

        AppFixture app;
        // What the stop left, beside the waiting packages: an unpack cut off in its staging
        // folder, a stream cut off in the download folder, an attachment unpack cut off.
        const auto lay = [&](const QString &name, const QByteArray &bytes) {
            QDir().mkpath(QFileInfo(app.path(name)).path());
            testfiles::writeFile(app.path(name), bytes);
        };
        QDir().mkpath(app.path("Pictures"));
        for (const QFileInfo &fi : QDir(leftAtStop.filePath("Pictures")).entryInfoList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::copy(fi.filePath(), app.path("Pictures/" + fi.fileName())));
        lay(".Pictures-staging-x1Y2z3/.unpack-00000000deadbeef.part", QByteArray(300000, 'u'));
        lay(".Pictures-staging-x1Y2z3/Transfer3.cds", "half a table");
        lay(".Pictures-staging-x1Y2z3/.replaced/0", "an older photo");
        lay("Pictures/.peer-a1B2c3.part", QByteArray(200000, 'p'));
        lay("EMailAttm/.unpack-0123456789abcdef.part", "half an attachment");
        lay("Pictures/.Transfer-00000000000000aa.zip.about", "{\"description\":\"gone\"}");
        lay("Pictures/kept.jpg", "the user's own");
        // A package another running program keeps waiting in the same download folder (it holds
        // it locked) is left to that program.
        const QString othersPackage = app.path("Pictures/Transfer-00000000000000bb.zip");
        lay("Pictures/Transfer-00000000000000bb.zip", "another program's package");
        QFile others(othersPackage);
        QVERIFY(others.open(QIODevice::ReadOnly) && ::flock(others.handle(), LOCK_SH | LOCK_NB) == 0);
        app.dialogs.answers << ModalResult::Yes << ModalResult::No << ModalResult::Yes;
        startApp(app);
        QTRY_COMPARE_WITH_TIMEOUT(app.dialogs.questions.size(), 3, 20000);
        QTRY_VERIFY(items(Vantrel1->ShareTab->CMBSHRSLS).contains("Third show"));
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(app.dialogs.questions,
                 (QStringList{"Do You want to Add this Photo Album or Slide Show First show^|^me just Sent ?",
                              "Do You want to Add this Photo Album or Slide Show Second show^|^me just Sent ?",
                              "Do You want to Add this Photo Album or Slide Show Third show^|^me just Sent ?"}));
        const QStringList shows = items(Vantrel1->ShareTab->CMBSHRSLS);
        QVERIFY(shows.contains("First show") && !shows.contains("Second show"));
        const QString pictures = Vantrel1->ROOTPATH + "/Pictures/";
        QVERIFY(QImage(pictures + "one.jpg").pixelColor(5, 5).red() > 240);
        QVERIFY(QImage(pictures + "three.jpg").pixelColor(5, 5).green() > 100);
        QVERIFY(!QFile::exists(pictures + "two.jpg"));
        QTRY_VERIFY2(Vantrel1->Label7->text().contains("Removed 4 items left by a stopped unpack or transfer"),
                     qPrintable(Vantrel1->Label7->text()));
        // Nothing half done is left, and of the packages only the last answered one stays.
        QStringList hidden;
        QDirIterator it(app.dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(app.dir.path()).relativeFilePath(it.next());
            if (rel.contains("staging") || rel.contains(".part") || rel.contains(".about") || rel.contains("Transfer-"))
                hidden << rel;
        }
        QCOMPARE(hidden, QStringList{"Pictures/Transfer-00000000000000bb.zip"});
        QCOMPARE(app.dialogs.questions.size(), 3);
        QCOMPARE(QDir(pictures).entryList({"Transfer*.zip"}),
                 (QStringList{"Transfer-00000000000000bb.zip", "Transfer.zip"}));
        QCOMPARE(testfiles::readAll(pictures + "kept.jpg"), QByteArray("the user's own"));
    }

    // Two packages arrive before the first question is answered: each is kept under its own
    // name, the questions come one at a time in arrival order, and each Yes imports its own show.
    void packagesWaitForTheirQuestions() {
        AppFixture app;
        startApp(app);
        HoldingDialogs dialogs;
        Dialogs::setProvider(&dialogs);
        // Two senders: the second sends while the first one's send is still under way.
        Peer peer(42, port, Hosts), other(43, port, Hosts, "Ombrix", "OmbrixApp1:other");
        find(2);
        TVantrel1 *m = Vantrel1;
        const QString pictures = m->ROOTPATH + "/Pictures/";
        const QByteArray first = packageOf(app.path("src1"), "First show", "one.jpg", Qt::red);
        const QByteArray second = packageOf(app.path("src2"), "Second show", "two.jpg", Qt::blue);
        QSignalSpy arrived(m->TetheringAppProfile1, &TTetheringAppProfile::ResourceReceived);
        QStringList storedMeanwhile;
        int questionsMeanwhile = -1;
        dialogs.whileOpen = [&](const QString &) {
            sendTo(other, "FileSecond show^|^me", second);
            QTRY_COMPARE(arrived.size(), 2);
            QCoreApplication::processEvents();
            questionsMeanwhile = int(dialogs.questions.size());
            storedMeanwhile = QDir(pictures).entryList({"Transfer*.zip"});
        };
        sendTo(peer, "FileFirst show^|^me", first);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.questions.size(), 2, 20000);
        QTRY_VERIFY(items(m->ShareTab->CMBSHRSLS).contains("Second show"));
        QVERIFY2(dialogs.errors.isEmpty(), qPrintable(dialogs.errors.join('\n')));
        QCOMPARE(questionsMeanwhile, 1);
        QCOMPARE(storedMeanwhile.size(), 2);  // both packages, each under a name of its own
        QVERIFY(dialogs.questions[0].contains("First show^|^me"));
        QVERIFY(dialogs.questions[1].contains("Second show^|^me"));
        QCOMPARE(m->CURSLIDESHOW, QString("Second show"));
        QVERIFY(items(m->ShareTab->CMBSHRSLS).contains("First show"));
        QVERIFY(QImage(pictures + "one.jpg").pixelColor(5, 5).red() > 240);
        QVERIFY(QImage(pictures + "two.jpg").pixelColor(5, 5).blue() > 240);
        DataSet &photos = m->ClientDataSet1;
        photos.setFiltered(false);
        QStringList rows;
        for (photos.first(); !photos.eof(); photos.next())
            rows << photos.fields(PhotoField::SLSName).asString() + "|" +
                        photos.fields(PhotoField::FilePath).asString();
        rows.sort();
        QCOMPARE(rows, (QStringList{"First show|" + pictures + "one.jpg", "Second show|" + pictures + "two.jpg"}));
        // The last answered package is the download folder's "Transfer.zip"; no other copy stays.
        QCOMPARE(testfiles::readAll(pictures + "Transfer.zip"), second);
        QCOMPARE(QDir(pictures).entryList({"Transfer*.zip"}), QStringList{"Transfer.zip"});
        Dialogs::setProvider(&app.dialogs);
    }

    // A huge description is shown short, whole in the details; a refusal notice on the status
    // line never travels in the description of a photo sent afterwards.
    void longDescriptionAndRefusalNotice() {
        AppFixture app;
        startApp(app, 1024 * 1024);
        HoldingDialogs dialogs;
        Dialogs::setProvider(&dialogs);
        dialogs.answers.enqueue(ModalResult::No);
        Peer peer(42, port, Hosts);
        find(1);
        TVantrel1 *m = Vantrel1;
        QString name;
        while (name.size() < 55 * 1024)
            name += "A very long show name\nwith lines ";
        sendTo(peer, "File" + name + "^|^me", packageOf(app.path("src"), "Show", "p.jpg", Qt::green));
        QTRY_COMPARE(dialogs.questions.size(), 1);
        const QString q = dialogs.questions.first();
        QVERIFY2(q.size() < 200, qPrintable(QString::number(q.size())));
        QVERIFY(!q.contains('\n'));
        QVERIFY(q.startsWith("Do You want to Add this Photo Album or Slide Show A very long show name"));
        QVERIFY(q.endsWith(" just Sent ?"));
        QCOMPARE(dialogs.details.size(), 1);
        QVERIFY(dialogs.details.first().contains(name + "^|^me"));

        m->Label7->setText("> ready");
        QVERIFY_THROWS_EXCEPTION(EAppError, sendTo(peer, "PictureBig", QByteArray(1024 * 1024 + 1, 'x')));
        QTRY_VERIFY(m->Label7->text().startsWith("Refused a stream from a peer"));
        QSignalSpy got(&peer.profile, &TTetheringAppProfile::ResourceReceived);
        PictureBox::setBitmap(m->ShareTab->Image3, photo(20, 20, 4));
        m->ShareTab->ShrSendBtn->click();
        QVERIFY(got.wait(5000) || got.size() == 1);
        QCOMPARE(got.first().first().value<TRemoteResource>().hint,
                 "Picture" + m->ShareTab->CMBUSERS->currentText() + "|> ready");
        Dialogs::setProvider(&app.dialogs);
    }

    // A name longer than the photo table's path field leaves nothing: no file, no row, and the
    // message names the field (a cut path would point at no file).
    void addToRefusesAPathBeyondItsField() {
        AppFixture app;
        startApp(app);
        TVantrel1 *m = Vantrel1;
        TShareTab *s = m->ShareTab;
        m->CURSLIDESHOW = "Trip";
        m->SlideShowsTab->SaveSlideShowFiles(app.path("first.png"), "A");
        m->SlideShowsTab->LoadCMBSLDSHW();
        const int rows = m->ClientDataSet1.recordCount();
        PictureBox::setBitmap(s->Image4, photo(30, 20, 7));
        const QString name = QString(190, 'n') + ".jpg";
        s->Label24->setText(name);
        s->CMBSHRSLS->setCurrentIndex(0);
        s->ShrAddBtn->click();
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors.first().contains("FilePath field holds 200"),
                 qPrintable(app.dialogs.errors.first()));
        QVERIFY(!QFile::exists(m->DWNLDPICTPATH + name));
        QCOMPARE(m->ClientDataSet1.recordCount(), rows);
    }

    void addTo_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("initial text") << "Receive Photo" << "Receive Photo.jpg";
        QTest::newRow("no extension") << "beach" << "beach.jpg";
        QTest::newRow("full path") << "/some/where/ sunset.png " << "sunset.png";
        // clang-format on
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
