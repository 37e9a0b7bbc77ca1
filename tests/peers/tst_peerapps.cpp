// Whole applications as peers: separate processes, each in its own working folder on its own
// loopback address, find each other, exchange photos both ways and keep a third copy with
// another password out.
#include "DriverProcess.h"
#include "PeerTestCase.h"

#include "platform/tethering/PeerProtocol.h"

#include <QDir>
#include <QImage>
#include <QNetworkDatagram>
#include <QPainter>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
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
    return a.size() == b.size() && a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

// Plain TCP connections to a pairing port that never say a word, each opened again from the
// same address as soon as it is dropped.
class IdleConnections : public QObject {
public:
    IdleConnections(const QHostAddress &target, quint16 port, const QList<QHostAddress> &from)
        : m_target(target), m_port(port) {
        for (const QHostAddress &a : from)
            open(a);
    }
    ~IdleConnections() override {
        m_closing = true;
        qDeleteAll(m_sockets);
    }
    int connected() const {
        int n = 0;
        for (QTcpSocket *s : m_sockets)
            n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
        return n;
    }
    int renewed = 0;

private:
    void open(const QHostAddress &from) {
        auto *s = new QTcpSocket(this);
        m_sockets.append(s);
        connect(s, &QTcpSocket::disconnected, this, [this, s, from] {
            if (m_closing)
                return;
            m_sockets.removeAll(s);
            s->deleteLater();
            ++renewed;
            open(from);
        });
        s->bind(from, 0);
        s->connectToHost(m_target, m_port);
    }
    QHostAddress m_target;
    quint16 m_port;
    bool m_closing = false;
    QList<QTcpSocket *> m_sockets;
};
// A manager that answers every discovery as an "Ombrix" manager would, and whose pairing port
// accepts connections and then never says a word.
class SilentPeer : public QObject {
public:
    const QString id = QStringLiteral("silent-manager");

    bool start(int host, quint16 discoveryPort) {
        if (!m_tcp.listen(QHostAddress(hostOf(host)), 0) || !m_udp.bind(QHostAddress(hostOf(host)), discoveryPort))
            return false;
        connect(&m_tcp, &QTcpServer::newConnection, this, [this] {
            while (m_tcp.hasPendingConnections()) {
                m_tcp.nextPendingConnection();  // kept open by the server, never written to
                ++accepted;
            }
        });
        connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
            while (m_udp.hasPendingDatagrams()) {
                const QNetworkDatagram dg = m_udp.receiveDatagram();
                const auto d = PeerProtocol::parseDatagram(dg.data());
                if (!d || d->kind != PeerProtocol::DatagramKind::Announce)
                    continue;
                m_udp.writeDatagram(
                    PeerProtocol::encodeDatagram({PeerProtocol::DatagramKind::Answer, id, QStringLiteral("Ombrix"),
                                                  QStringLiteral("silent"), m_tcp.serverPort(), d->round}),
                    dg.senderAddress(), quint16(dg.senderPort()));
            }
        });
        return true;
    }
    int accepted = 0;

private:
    QTcpServer m_tcp;
    QUdpSocket m_udp;
};
}  // namespace

class TestPeerApps : public PeerTestCase {
    Q_OBJECT
public:
    TestPeerApps() : PeerTestCase(Hosts) {}

private slots:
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

    void threeCopiesOnOneHostFindEachOtherEveryTime() {
        // The default discovery: one shared port on one address, announcements by broadcast.
        const quint16 shared = freeSharedUdpPort();
        QVERIFY(shared != 0);
        DriverProcess a, b, c;
        QList<DriverProcess *> all{&a, &b, &c};
        for (DriverProcess *p : all)
            QVERIFY(p->startOnSharedHost(shared));
        for (int round = 0; round < 3; ++round)
            for (DriverProcess *p : all) {
                QStringList others;
                for (DriverProcess *o : all)
                    if (o != p)
                        others << o->profileText;
                QCOMPARE(p->command("find"), QString("ok"));
                QVERIFY2(
                    p->waitForPeers(2),
                    qPrintable(
                        QString("round %1: %2 found %3").arg(round).arg(p->profileText, p->state().peers.join(", "))));
                QCOMPARE(sorted(p->state().peers), sorted(others));
            }
        for (DriverProcess *p : all)
            QCOMPARE(p->count("error\t"), 0);
    }

    void idleConnectionsDoNotStarvePairing() {
        DriverProcess a, b;
        QVERIFY(a.start(31, port, Hosts));
        QVERIFY(b.start(32, port, Hosts));
        // Sixteen silent connections on each copy's pairing port, renewed whenever dropped: four
        // from the other copy's own address, the rest from six others.
        QList<QHostAddress> from;
        for (int i = 0; i < 12; ++i)
            from << QHostAddress(hostOf(40 + i % 6));
        std::vector<std::unique_ptr<IdleConnections>> idle;
        for (auto [target, other] : {std::pair{&a, 32}, std::pair{&b, 31}}) {
            QList<QHostAddress> mine = from;
            for (int i = 0; i < 4; ++i)
                mine << QHostAddress(hostOf(other));
            idle.push_back(std::make_unique<IdleConnections>(QHostAddress(hostOf(target == &a ? 31 : 32)),
                                                             target->streamPort(), mine));
        }
        for (const auto &i : idle)
            QTRY_COMPARE(i->connected(), 16);

        for (DriverProcess *p : {&a, &b}) {
            QCOMPARE(p->command("find"), QString("ok"));
            QVERIFY(p->waitForPeers(1));
        }
        QVERIFY(a.state().connected);
        // Still held while the photo goes over.
        for (const auto &i : idle)
            QVERIFY(i->connected() >= 12);
        const QImage photo = testPhoto(120, 80, 4);
        const QString path = a.dir.filePath("Pictures/held.png");
        QVERIFY(photo.save(path));
        QCOMPARE(a.command("open\t" + path), QString("ok"));
        QCOMPARE(a.command("label7\tunder siege"), QString("ok"));
        QCOMPARE(a.command("send"), QString("ok"));
        QCOMPARE(b.waitFor("received\t"), "received\tPicture" + b.profileText + "|under siege");
        const QString got = b.dir.filePath("got.png");
        QCOMPARE(b.command("saveimage4\t" + got), QString("ok"));
        QVERIFY(samePixels(QImage(got), photo));
        for (const auto &i : idle)
            QVERIFY(i->connected() >= 12);
        for (DriverProcess *p : {&a, &b})
            QCOMPARE(p->count("error\t"), 0);
    }

    void wrongPasswordCopyDoesNotLockOutACopyOnTheSameHost() {
        const quint16 shared = freeSharedUdpPort();
        QVERIFY(shared != 0);
        DriverProcess a, b, wrong;
        QVERIFY(a.startOnSharedHost(shared));
        QVERIFY(b.startOnSharedHost(shared));
        QVERIFY(wrong.startOnSharedHost(shared, QStringLiteral("0417")));
        // The wrong copy fails its proofs at a and b, Find after Find, from the same address.
        for (int i = 0; i < 7; ++i) {
            const int failed = wrong.count("pairfail\t");
            QCOMPARE(wrong.command("find", "profiles\t"), QString("profiles\t0"));
            QCOMPARE(wrong.count("pairfail\t"), failed + 2);
        }
        QVERIFY(wrong.state().peers.isEmpty());
        // The right copies on that address still pair, both ways.
        for (DriverProcess *p : {&b, &a}) {
            QCOMPARE(p->command("find"), QString("ok"));
            QVERIFY(p->waitForPeers(1));
        }
        QCOMPARE(a.state().peers, QStringList{b.profileText});
        QCOMPARE(b.state().peers, QStringList{a.profileText});
    }

    void silentPeerDoesNotHoldUpTheList() {
        DriverProcess a, b;
        SilentPeer silent;
        QVERIFY(silent.start(33, port));
        QVERIFY(a.start(31, port, Hosts));
        QVERIFY(b.start(32, port, Hosts));
        qsizetype from = a.lines.size();
        QCOMPARE(a.command("find"), QString("ok"));
        // The real copy is listed while the silent one's pairing is still waiting for a word.
        QCOMPARE(a.waitFor("profiles\t", 20000, &from), QString("profiles\t1"));
        QCOMPARE(a.count("pairfail\t" + silent.id), 0);
        QVERIFY(silent.accepted >= 1);  // its pairing is under way
        DriverProcess::State listed = a.state();
        QCOMPARE(listed.peers, QStringList{b.profileText});
        QVERIFY(listed.connected && listed.send && listed.send2 && listed.selected == 0);
        // The silent pairing ends by its time-out in the end, and the list stays as it was.
        QVERIFY(!a.waitFor("pairfail\t" + silent.id, 20000, &from).isEmpty());
        QCOMPARE(a.waitFor("profiles\t", 5000, &from), QString("profiles\t1"));
        QCOMPARE(a.state().peers, QStringList{b.profileText});
        QCOMPARE(a.count("error\t"), 0);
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
