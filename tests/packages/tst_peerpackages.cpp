// A slide show sent from one running application to another over the peers layer: Send on
// one, Yes on the other, and the show is in the receiver's lists with its files.
#include "DriverProcess.h"

#include <QDir>
#include <QImage>
#include <QtTest>

using namespace peerfixture;

namespace {
const QList<int> Hosts = {41, 42};

QString writePhoto(const QString &path, QColor colour) {
    QImage img(320, 200, QImage::Format_RGB32);
    img.fill(colour);
    QDir().mkpath(QFileInfo(path).path());
    return img.save(path) ? path : QString();
}
}  // namespace

class TestPeerPackages : public QObject {
    Q_OBJECT
private slots:
    void showTravelsToAPeer() {
        const quint16 port = freeUdpPort(Hosts);
        QVERIFY(port != 0);
        DriverProcess a, b;
        for (DriverProcess *p : {&a, &b})
            p->program = QCoreApplication::applicationDirPath() + "/../peers/peer_driver";
        QVERIFY(a.start(41, port, Hosts));
        QVERIFY(b.start(42, port, Hosts));
        for (DriverProcess *p : {&a, &b}) {
            QCOMPARE(p->command("find"), QString("ok"));
            QVERIFY(p->waitForPeers(1));
        }
        const QString pics = a.dir.filePath("pics");
        const QString one = writePhoto(pics + "/one.jpg", Qt::red), two = writePhoto(pics + "/sub/two.bmp", Qt::blue);
        QFile song(pics + "/song.mp3");
        QVERIFY(song.open(QIODevice::WriteOnly));
        song.write(QByteArray(50000, 'm'));
        song.close();
        const QString show = "Bob's weekend";
        QCOMPARE(a.command("addshow\t" + show + "\t" + one + "|" + two + "|" + song.fileName()), QString("ok"));
        QCOMPARE(a.command("sendshow\t" + show), QString("ok"));
        QCOMPARE(b.waitFor("received\t", 60000), "received\tFile" + show + "^|^" + b.profileText);
        QVERIFY(!b.waitFor("question\tDo You want to Add this Photo Album or Slide Show ").isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(b.command("shows", "shows\t").startsWith("shows\t" + show + "\t"), 20000);
        QVERIFY(b.command("shows", "shows\t").split('\t').value(2).split('|').contains(show));
        for (const QString &f : {one, two, song.fileName()}) {
            QFile sent(f), got(b.dir.filePath("Pictures/" + QFileInfo(f).fileName()));
            QVERIFY(sent.open(QIODevice::ReadOnly) && got.open(QIODevice::ReadOnly));
            QCOMPARE(got.readAll(), sent.readAll());
        }
        for (DriverProcess *p : {&a, &b})
            QCOMPARE(p->count("error\t"), 0);
    }
};

QTEST_GUILESS_MAIN(TestPeerPackages)
#include "tst_peerpackages.moc"
