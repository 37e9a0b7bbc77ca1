// The peers layer on loopback: discovery, pairing with the password proof, streams, caps,
// vanished peers and garbage on both ports. Several managers run in this one process, each on
// its own 127.0.0.x address.
#include "PeerFixture.h"
#include "PeerTestCase.h"
#include "platform/Errors.h"
#include "platform/tethering/PeerIdentity.h"
#include "platform/tethering/PeerProtocol.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace peerfixture;

namespace {
const QList<int> Hosts = {11, 12, 13, 14};

TTetheringManagerInfoList discover(Peer &p) {
    QSignalSpy end(&p.manager, &TTetheringManager::EndManagersDiscovery);
    p.manager.DiscoverManagers();
    if (!end.wait(10000))
        return {};
    return end.first().first().value<TTetheringManagerInfoList>();
}

const TTetheringManagerInfo *byId(const TTetheringManagerInfoList &list, const QString &id) {
    for (const TTetheringManagerInfo &m : list)
        if (m.managerIdentifier == id)
            return &m;
    return nullptr;
}

// Pairs a with b (discovering first) and waits for the end of the profile discovery.
TTetheringProfileInfoList pair(Peer &a, Peer &b) {
    const TTetheringManagerInfoList found = discover(a);
    const TTetheringManagerInfo *m = byId(found, b.manager.Identifier());
    if (!m)
        return {};
    QSignalSpy end(&a.manager, &TTetheringManager::EndProfilesDiscovery);
    a.manager.PairManager(*m);
    if (!end.wait(15000))
        return {};
    return end.first().first().value<TTetheringProfileInfoList>();
}

TTetheringProfileInfo profileOf(const TTetheringProfileInfoList &list, const QString &managerId) {
    for (const TTetheringProfileInfo &p : list)
        if (p.managerIdentifier == managerId)
            return p;
    return {};
}

// Files in a peer's folder besides its identity (received streams are unnamed until complete).
QStringList partFiles(const QString &folder) {
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral("PeerIdentity.pem"));
    return files;
}

// Shuts down, at the socket level, this process's TCP connections from local to remote:port.
bool cutConnection(const QHostAddress &local, const QHostAddress &remote, quint16 port) {
    bool cut = false;
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in l{}, r{};
        socklen_t ll = sizeof l, rl = sizeof r;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&l), &ll) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr *>(&r), &rl) != 0 || l.sin_family != AF_INET ||
            r.sin_family != AF_INET)
            continue;
        if (QHostAddress(ntohl(l.sin_addr.s_addr)) == local && QHostAddress(ntohl(r.sin_addr.s_addr)) == remote &&
            ntohs(r.sin_port) == port) {
            ::shutdown(fd, SHUT_RDWR);
            cut = true;
        }
    }
    return cut;
}

// Bytes in the files this process holds open in folder (a stream being received has no name
// there until it is complete, but its descriptor is open).
qint64 bytesBeingReceived(const QString &folder) {
    qint64 total = 0;
    for (int fd = 3; fd < 4096; ++fd) {
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        struct stat st {};
        if (target.startsWith(folder + QLatin1Char('/')) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
            total += st.st_size;
    }
    return total;
}

QByteArray pattern(qint64 n) {
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        b[i] = char((i * 131 + i / 977) & 0xff);
    return b;
}
}  // namespace

class TestTethering : public PeerTestCase {
    Q_OBJECT
public:
    TestTethering() : PeerTestCase(Hosts) {}

private slots:
    void discoveryFindsEveryManagerAndPairsWithProof() {
        Peer a(11, port, Hosts), b(12, port, Hosts, "Ombrix", "OmbrixApp1:B 5"),
            c(13, port, Hosts, "ombrix", "OtherApp");
        const TTetheringManagerInfoList found = discover(a);
        QCOMPARE(found.size(), 2);
        const TTetheringManagerInfo *mb = byId(found, b.manager.Identifier());
        const TTetheringManagerInfo *mc = byId(found, c.manager.Identifier());
        QVERIFY(mb && mc);
        QCOMPARE(mb->managerText, QString("Ombrix"));
        QCOMPARE(mc->managerText, QString("ombrix"));
        QCOMPARE(mb->connectionString, hostOf(12) + ":" + QString::number(b.manager.streamPort()));

        QSignalSpy end(&a.manager, &TTetheringManager::EndProfilesDiscovery);
        a.manager.PairManager(*mb);
        a.manager.PairManager(*mc);
        // A report as each pairing brings its profiles (two at once go out as one); the last
        // holds both.
        const auto reported = [&end](qsizetype i) { return end.at(i).first().value<TTetheringProfileInfoList>(); };
        QTRY_VERIFY_WITH_TIMEOUT(!end.isEmpty() && reported(end.size() - 1).size() == 2, 15000);
        QTest::qWait(300);
        QVERIFY(end.size() <= 2);
        QCOMPARE(reported(0).size(), end.size() == 1 ? 2 : 1);
        const auto profiles = reported(end.size() - 1);
        QCOMPARE(profiles.size(), 2);
        const TTetheringProfileInfo pb = profileOf(profiles, b.manager.Identifier());
        QCOMPARE(pb.profileText, QString("OmbrixApp1:B 5"));
        QCOMPARE(pb.profileIdentifier, b.profile.Identifier());
        QCOMPARE(pb.profileType, QString("Application"));
        QCOMPARE(a.manager.PairedManagers().size(), 2);
        QVERIFY(a.profile.Connect(pb));

        // The identity is owner-only and the same at the next start.
        const QString pem = a.dir.filePath("PeerIdentity.pem");
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QVERIFY(QFile::permissions(pem) & QFile::ReadOwner);
        QCOMPARE(QFile::permissions(pem) & others, QFile::Permissions());
    }

    void wrongPasswordIsNeverPairedNorDelivers() {
        Peer a(11, port, Hosts), d(14, port, Hosts, "Ombrix", "OmbrixApp1:D", "0000");
        QSignalSpy failedA(&a.manager, &TTetheringManager::PairingFailed);
        QSignalSpy receivedA(&a.profile, &TTetheringAppProfile::ResourceReceived);
        QVERIFY(pair(a, d).isEmpty());
        QVERIFY(!failedA.isEmpty());
        QVERIFY(a.manager.PairedManagers().isEmpty());
        QVERIFY(pair(d, a).isEmpty());
        QVERIFY(d.manager.RemoteProfiles().isEmpty());

        // The profile it would send to is known only by guessing: it still cannot deliver.
        TTetheringProfileInfo guess{a.manager.Identifier(), a.profile.Identifier(), "OmbrixApp1:A", "", "", 1};
        QVERIFY(!d.profile.Connect(guess));
        QBuffer data;
        data.setData("not from a peer");
        data.open(QIODevice::ReadOnly);
        QVERIFY_THROWS_EXCEPTION(EAppError, d.profile.SendStream(guess, "Picture", &data));
        QTest::qWait(200);
        QCOMPARE(receivedA.size(), 0);
        QVERIFY(partFiles(a.dir.path()).isEmpty());
    }

    void streamsArriveWhole_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<QString>("description");
        QTest::newRow("empty") << qint64(0) << qint64(0) << "Picture";
        QTest::newRow("one byte") << qint64(1) << qint64(0) << "";
        QTest::newRow("several frames, from an offset")
            << qint64(3 * 1024 * 1024 + 7) << qint64(1000) << "FileShow ^|^OmbrixApp1:B";
        QTest::newRow("odd description") << qint64(4096) << qint64(0)
                                         << QString::fromUtf8("Picture\xe2\x80\x8f|\t\"{}\\ \xf0\x9f\x93\xb7") +
                                                QString(QChar(0)) + QString(QChar(0xd800));
        QTest::newRow("long description") << qint64(10) << qint64(0) << QString(20000, QChar('x'));
    }
    void streamsArriveWhole() {
        QFETCH(qint64, size);
        QFETCH(qint64, from);
        QFETCH(QString, description);
        Peer a(11, port, Hosts), b(12, port, Hosts);
        const TTetheringProfileInfo to = profileOf(pair(a, b), b.manager.Identifier());
        QVERIFY(!to.profileIdentifier.isEmpty());
        QSignalSpy received(&b.profile, &TTetheringAppProfile::ResourceReceived);

        const QByteArray bytes = pattern(from + size);
        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        stream.seek(from);
        a.profile.SendStream(to, description, &stream);
        QVERIFY(received.wait(5000) || received.size() == 1);
        const auto r = received.first().first().value<TRemoteResource>();
        QCOMPARE(r.hint, description);
        QCOMPARE(r.size, size);
        QVERIFY(r.fileName().startsWith(b.dir.path()));
        QCOMPARE(r.openStream()->readAll(), bytes.mid(from));
    }

    void filesArriveWholeFromTheirPosition() {
        // A named file is read again by its name, a temporary one in place: both from where the
        // caller left it, and both left at their end.
        Peer a(11, port, Hosts), b(12, port, Hosts);
        const TTetheringProfileInfo to = profileOf(pair(a, b), b.manager.Identifier());
        QVERIFY(!to.profileIdentifier.isEmpty());
        QSignalSpy received(&b.profile, &TTetheringAppProfile::ResourceReceived);
        const QByteArray bytes = pattern(300001);
        QFile file(a.dir.filePath("send.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(1234));
        QTemporaryFile temp(a.dir.filePath("send-XXXXXX"));
        QVERIFY(temp.open() && temp.write(bytes) == bytes.size() && temp.seek(77));
        const QList<std::pair<QIODevice *, qint64>> sources = {{&file, 1234}, {&temp, 77}};
        for (const auto &[device, from] : sources) {
            a.profile.SendStream(to, "FileShow", device);
            QCOMPARE(device->pos(), qint64(bytes.size()));
            QTRY_COMPARE(received.size(), sources.indexOf({device, from}) + 1);
            QCOMPARE(received.last().first().value<TRemoteResource>().openStream()->readAll(), bytes.mid(from));
        }
    }

    void oversizedDescriptionIsRefusedBySender() {
        Peer a(11, port, Hosts), b(12, port, Hosts);
        const TTetheringProfileInfo to = profileOf(pair(a, b), b.manager.Identifier());
        QBuffer stream;
        stream.setData("x");
        stream.open(QIODevice::ReadOnly);
        QVERIFY_THROWS_EXCEPTION(EAppError, a.profile.SendStream(to, QString(200000, QChar('d')), &stream));
        // The connection still serves the next stream.
        stream.seek(0);
        a.profile.SendStream(to, "Picture", &stream);
    }

    void streamOverTheCapIsRefusedAndNothingWritten() {
        Peer a(11, port, Hosts), b(12, port, Hosts, "Ombrix", "OmbrixApp1:B", "7391", 1000);
        const TTetheringProfileInfo to = profileOf(pair(a, b), b.manager.Identifier());
        QSignalSpy refused(&b.profile, &TTetheringAppProfile::ResourceRefused);
        QSignalSpy received(&b.profile, &TTetheringAppProfile::ResourceReceived);
        for (qint64 size : {qint64(1001), qint64(1000)}) {
            QBuffer stream;
            stream.setData(pattern(size));
            stream.open(QIODevice::ReadOnly);
            if (size > 1000) {
                try {
                    a.profile.SendStream(to, "FileBig", &stream);
                    QFAIL("an oversized stream was accepted");
                } catch (const EAppError &e) {
                    QVERIFY2(e.message().contains("larger than"), qPrintable(e.message()));
                }
                QCOMPARE(refused.size(), 1);
                QCOMPARE(refused.first().first().toString(), QString("FileBig"));
                QVERIFY(partFiles(b.dir.path()).isEmpty());
            } else {
                a.profile.SendStream(to, "Picture", &stream);  // exactly the cap passes
                QTRY_COMPARE(received.size(), 1);
            }
        }
    }

    void peerVanishingMidStreamLeavesNothing() {
        Peer b(12, port, Hosts);
        auto a = std::make_unique<Peer>(11, port, Hosts);
        const TTetheringProfileInfo to = profileOf(pair(*a, b), b.manager.Identifier());
        QSignalSpy shutdown(&b.manager, &TTetheringManager::RemoteManagerShutdown);
        QSignalSpy received(&b.profile, &TTetheringAppProfile::ResourceReceived);
        QByteArray big = pattern(64 * 1024 * 1024);
        QBuffer stream(&big);
        stream.open(QIODevice::ReadOnly);
        QString error;
        // Once several megabytes arrived, a's connection dies without a goodbye.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (bytesBeingReceived(b.dir.path()) > 8 * 1024 * 1024 &&
                cutConnection(QHostAddress(hostOf(11)), QHostAddress(hostOf(12)), b.manager.streamPort()))
                watch.stop();
        });
        watch.start(5);
        try {
            a->profile.SendStream(to, "Picture", &stream);
        } catch (const EAppError &e) {
            error = e.message();
        }
        QVERIFY2(!error.isEmpty(), "the send did not fail");
        QVERIFY(shutdown.wait(5000) || shutdown.size() == 1);
        QCOMPARE(shutdown.first().first().toString(), a->manager.Identifier());
        QTest::qWait(100);
        QVERIFY(partFiles(b.dir.path()).isEmpty());
        QCOMPARE(received.size(), 0);
        QVERIFY(b.manager.RemoteProfiles().isEmpty());
    }

    void shutdownAndUnpairAreTold() {
        Peer a(11, port, Hosts), b(12, port, Hosts);
        auto c = std::make_unique<Peer>(13, port, Hosts);
        QVERIFY(!pair(a, b).isEmpty());
        QVERIFY(!pair(c.operator*(), a).isEmpty());
        QSignalSpy shutdownA(&a.manager, &TTetheringManager::RemoteManagerShutdown);
        QSignalSpy shutdownB(&b.manager, &TTetheringManager::RemoteManagerShutdown);
        QTRY_COMPARE(a.manager.RemoteProfiles().size(), 2);  // b (paired by a) and c (paired with a)

        // An unpair ends the pairing quietly on both sides.
        a.manager.UnPairManager(a.manager.PairedManagers().first());
        QTRY_VERIFY(b.manager.RemoteProfiles().isEmpty());
        QCOMPARE(shutdownB.size(), 0);

        // A manager that shuts down says so.
        c->manager.setEnabled(false);
        QVERIFY(shutdownA.wait(5000));
        QVERIFY(a.manager.RemoteProfiles().isEmpty());
    }

    void garbageOnBothPortsIsDropped() {
        Peer a(11, port, Hosts), b(12, port, Hosts);
        // Datagrams: random bytes, cut and oversized announcements, a replayed answer of an old round.
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress(hostOf(13)), 0));
        PeerProtocol::Datagram answer{PeerProtocol::DatagramKind::Answer, "intruder", "Ombrix", "x", 1, 12345};
        const QByteArray good = PeerProtocol::encodeDatagram(answer);
        const QList<QByteArray> junk = {QByteArray(),
                                        QByteArray(1, '\0'),
                                        pattern(700),
                                        good.left(good.size() / 2),
                                        good + QByteArray(3000, ' '),
                                        "{\"proto\":\"vantrel-peers\"}",
                                        good};
        const TTetheringManagerInfoList before = [&] {
            QSignalSpy end(&a.manager, &TTetheringManager::EndManagersDiscovery);
            a.manager.DiscoverManagers();
            for (const QByteArray &j : junk)
                udp.writeDatagram(j, QHostAddress(hostOf(11)), port);
            end.wait(5000);
            return end.isEmpty() ? TTetheringManagerInfoList() : end.first().first().value<TTetheringManagerInfoList>();
        }();
        QCOMPARE(before.size(), 1);  // b only: the stale answer is not counted
        QCOMPARE(before.first().managerIdentifier, b.manager.Identifier());

        // Stream port: plain bytes instead of TLS, and a client that never speaks.
        QTcpSocket raw, silent;
        raw.connectToHost(QHostAddress(hostOf(12)), b.manager.streamPort());
        silent.connectToHost(QHostAddress(hostOf(12)), b.manager.streamPort());
        QVERIFY(raw.waitForConnected(3000) && silent.waitForConnected(3000));
        raw.write(pattern(100000));
        QTRY_VERIFY_WITH_TIMEOUT(raw.state() == QAbstractSocket::UnconnectedState, 10000);

        // Still at work for real peers.
        QVERIFY(!pair(a, b).isEmpty());
    }

    void outgoingPairingComesFromTheConfiguredAddress() {
        // Whatever a manager pairs with sees it coming from its own configured address.
        Peer a(11, port, Hosts), b(12, port, Hosts);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(hostOf(13)), 0));
        TTetheringManagerInfo fake{"fake-manager", "host", "Ombrix",
                                   hostOf(13) + ":" + QString::number(listener.serverPort())};
        a.manager.PairManager(fake);
        QVERIFY(listener.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> in(listener.nextPendingConnection());
        QCOMPARE(in->peerAddress().toString(), hostOf(11));
        // A real pairing still works from there.
        QVERIFY(!pair(a, b).isEmpty());
    }

    void framesOutOfOrderDropTheConnection() {
        Peer b(12, port, Hosts);
        // A TLS client with a certificate that skips the proof and starts a stream straight away.
        QSslSocket s;
        const PeerIdentity id = PeerIdentity::generate();
        QSslConfiguration c = s.sslConfiguration();
        c.setLocalCertificate(id.certificate);
        c.setPrivateKey(id.key);
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        s.setSslConfiguration(c);
        s.connectToHostEncrypted(hostOf(12), b.manager.streamPort());
        QSignalSpy encrypted(&s, &QSslSocket::encrypted);
        QVERIFY(encrypted.wait(5000));
        PeerProtocol::Begin begin{1, 10, b.profile.Identifier(), "Picture"};
        s.write(PeerProtocol::encodeFrame(PeerProtocol::FrameType::Begin, PeerProtocol::encodeBegin(begin)));
        s.write(PeerProtocol::encodeFrame(PeerProtocol::FrameType::Data, "0123456789"));
        QTRY_VERIFY_WITH_TIMEOUT(s.state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(partFiles(b.dir.path()).isEmpty());
    }
};

QTEST_MAIN(TestTethering)
#include "tst_tethering.moc"
