// Whole applications as peers: separate processes, each in its own working folder on its own
// loopback address, find each other, exchange photos both ways and keep a third copy with
// another password out.
#include "DriverProcess.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QtTest>

using namespace peerfixture;

namespace {
const QList<int> Hosts = {31, 32, 33};

QImage testPhoto(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgba((x * 7 + seed) & 0xff, (y * 5 + seed * 3) & 0xff, (x ^ y) & 0xff, 0xff));
    return img;
}

bool samePixels(const QImage &a, const QImage &b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

class TestPeerApps : public QObject {
    Q_OBJECT
    quint16 port = 0;

private slots:
    void initTestCase() {
        port = freeUdpPort(Hosts);
        QVERIFY(port != 0);
    }

    void twoCopiesExchangePhotosAndAThirdStaysOut() {
        DriverProcess a, b, c;
        QVERIFY(a.start(31, port, Hosts));
        QVERIFY(b.start(32, port, Hosts));
        QVERIFY(c.start(33, port, Hosts, QStringLiteral("0417")));

        // Each finds the other; the one with another password is found but never paired.
        for (DriverProcess *p : {&a, &b}) {
            QCOMPARE(p->command("find"), QString("ok"));
            QVERIFY(p->waitForPeers(1));
        }
        const DriverProcess::State sa = a.state(), sb = b.state();
        QCOMPARE(sa.peers, QStringList{b.profileText});
        QCOMPARE(sb.peers, QStringList{a.profileText});
        QVERIFY(QRegularExpression("^OmbrixApp1:\\d+$").match(b.profileText).hasMatch());
        QVERIFY(sa.connected && sa.send && sa.send2 && sa.selected == 0);

        QCOMPARE(c.command("find"), QString("ok"));
        QTest::qWait(2500);  // its discovery and failed pairings are over
        const DriverProcess::State sc = c.state();
        QVERIFY(sc.peers.isEmpty());
        QVERIFY(!sc.send);  // managers found, then the rebuild found no peer

        // a -> b: the received picture is the sent one, pixel for pixel.
        const QImage photoA = testPhoto(301, 203, 1);
        const QString pathA = a.dir.filePath("Pictures/sunrise.png");
        QVERIFY(photoA.save(pathA));
        QCOMPARE(a.command("label7\tstatus from a"), QString("ok"));
        QCOMPARE(a.command("open\t" + pathA), QString("ok"));
        QCOMPARE(a.command("send"), QString("ok"));
        QCOMPARE(b.waitFor("received\t"), "received\tPicture" + b.profileText + "|status from a");
        const QString gotB = b.dir.filePath("got.png");
        QCOMPARE(b.command("saveimage4\t" + gotB), QString("ok"));
        QVERIFY(samePixels(QImage(gotB), photoA));

        // b -> a with AutoRunSent on a: the photo joins a's running show as a saved JPEG.
        QCOMPARE(a.command("autorun\t1"), QString("ok"));
        const QImage photoB = testPhoto(160, 90, 9);
        const QString pathB = b.dir.filePath("Pictures/dusk.png");
        QVERIFY(photoB.save(pathB));
        QCOMPARE(b.command("open\t" + pathB), QString("ok"));
        QCOMPARE(b.command("send"), QString("ok"));
        QVERIFY(!a.waitFor("received\tPicture" + a.profileText + "|").isEmpty());
        const QString gotA = a.dir.filePath("got.png");
        QCOMPARE(a.command("saveimage4\t" + gotA), QString("ok"));
        QVERIFY(samePixels(QImage(gotA), photoB));
        const QStringList running = a.command("running", "running\t").split('\t');
        QCOMPARE(running.value(1), QString("1"));
        QVERIFY2(QRegularExpression("/Pictures/Picture\\d{1,3}\\.jpg$").match(running.value(2)).hasMatch(),
                 qPrintable(running.value(2)));
        QVERIFY(QFile::exists(running.value(2)));

        // The third copy knows where a listens but cannot deliver anything.
        const QString junk = c.dir.filePath("Pictures/intrusion.png");
        QVERIFY(testPhoto(8, 8, 3).save(junk));
        const QString refused =
            c.command("sendfile\t" + a.managerId + "\t" + a.profileId + "\t" + junk + "\tPicture", "failed\t");
        QVERIFY2(!refused.isEmpty(), "the third copy delivered");
        QCOMPARE(a.count("received\t"), 1);
        for (DriverProcess *p : {&a, &b, &c})
            QCOMPARE(p->count("error\t"), 0);
    }

    void peerShutdownAndRepeatedFind() {
        DriverProcess a;
        auto b = std::make_unique<DriverProcess>();
        QVERIFY(a.start(31, port, Hosts));
        QVERIFY(b->start(32, port, Hosts));
        // Two presses of Find: the first pairing is undone, the list ends with the peer once.
        QCOMPARE(a.command("find"), QString("ok"));
        QVERIFY(a.waitForPeers(1));
        QVERIFY(a.state().connected);
        QCOMPARE(a.command("find"), QString("ok"));
        const DriverProcess::State during = a.state();
        QVERIFY(during.peers.isEmpty() && !during.send && during.connected);  // WKCONNECTED kept
        QCOMPARE(a.command("find"), QString("ok"));
        QVERIFY(a.waitForPeers(1));
        QTest::qWait(1500);  // every discovery started has ended
        QCOMPARE(a.state().peers, QStringList{b->profileText});

        // The only peer shuts down: the list empties and both Send buttons go off.
        b.reset();
        QVERIFY(a.waitForPeers(0));
        const DriverProcess::State after = a.state();
        QVERIFY(!after.send && !after.send2);
        QCOMPARE(a.count("error\t"), 0);
    }
};

QTEST_MAIN(TestPeerApps)
#include "tst_peerapps.moc"
