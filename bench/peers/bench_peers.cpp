// Peers on loopback, measured: two application processes (peer_driver) each on its own
// 127.0.0.x, a stream of N MB from one to the other (TLS, written to the receiver's disk), and
// nc moving the same file between the same addresses into a file in the same run.
#include "DriverProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

using namespace peerfixture;

namespace {
// Peak resident memory of a process so far, in kB (VmHWM).
qint64 peakKb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

quint16 freeTcpPort(const QHostAddress &a) {
    QTcpServer s;
    return s.listen(a, 0) ? s.serverPort() : 0;
}

double mbps(qint64 bytes, qint64 ms) { return ms > 0 ? bytes / 1048576.0 / (ms / 1000.0) : 0; }
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 300;
    const qint64 bytes = megabytes * 1024 * 1024;
    const QList<int> hosts = {51, 52};
    const quint16 port = freeUdpPort(hosts);

    QTemporaryDir scratch;
    const QString payload = scratch.filePath(QStringLiteral("payload.bin"));
    {
        QFile f(payload);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1024 * 1024, Qt::Uninitialized);
        for (qint64 i = 0; i < megabytes; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }

    // nc: the same bytes from 127.0.0.51 to a file written by a listener on 127.0.0.52.
    const auto ncRun = [&]() -> qint64 {
        const quint16 tcp = freeTcpPort(QHostAddress(hostOf(52)));
        QProcess listener;
        listener.setStandardOutputFile(scratch.filePath(QStringLiteral("nc.out")));
        listener.start(QStringLiteral("nc"), {QStringLiteral("-l"), hostOf(52), QString::number(tcp)});
        listener.waitForStarted();
        QThread::msleep(300);
        QElapsedTimer t;
        t.start();
        QProcess sender;
        sender.setStandardInputFile(payload);
        sender.start(QStringLiteral("nc"),
                     {QStringLiteral("-N"), QStringLiteral("-s"), hostOf(51), hostOf(52), QString::number(tcp)});
        sender.waitForFinished(600000);
        listener.waitForFinished(600000);
        const qint64 ms = t.elapsed();
        if (QFileInfo(scratch.filePath(QStringLiteral("nc.out"))).size() != bytes)
            std::printf("nc: the listener did not get every byte\n");
        QFile::remove(scratch.filePath(QStringLiteral("nc.out")));
        return ms;
    };

    DriverProcess a, b;
    a.program = b.program = QStringLiteral(PEER_DRIVER);
    // Both keep the application's default discovery time-out.
    if (!a.start(51, port, hosts, QString(), bytes + 1, 0) || !b.start(52, port, hosts, QString(), bytes + 1, 0)) {
        std::printf("the peers did not start\n");
        return 1;
    }
    const QStringList found = a.command(QStringLiteral("findwait"), QStringLiteral("found\t")).split('\t');
    b.command(QStringLiteral("find"));
    b.waitForPeers(1);
    // Three rounds, nc and the peers one after the other in each, so both see the same machine.
    const int rounds = argc > 2 ? QByteArray(argv[2]).toInt() : 3;
    QList<double> ratios;
    qint64 growthMax = 0, gapAMax = 0, gapBMax = 0;
    for (int round = 0; round < rounds; ++round) {
        const qint64 ncMs = ncRun();
        a.command(QStringLiteral("gap"), QStringLiteral("gap\t"));
        b.command(QStringLiteral("gap"), QStringLiteral("gap\t"));
        const qint64 before = peakKb(b.proc.processId());
        // "Media": the receiver takes the whole stream to disk and then leaves it alone.
        const QStringList sent =
            a.command(QStringLiteral("sendfile\t%1\t%2\t%3\tMedia bench").arg(b.managerId, b.profileId, payload),
                      QStringLiteral("ok\t"), 600000)
                .split('\t');
        const qint64 after = peakKb(b.proc.processId());
        const qint64 gapA = a.command(QStringLiteral("gap"), QStringLiteral("gap\t")).section('\t', 1).toLongLong();
        const qint64 gapB = b.command(QStringLiteral("gap"), QStringLiteral("gap\t")).section('\t', 1).toLongLong();
        const qint64 peerMs = sent.value(1).toLongLong();
        const double ratio = ncMs > 0 && peerMs > 0 ? 100.0 * ncMs / peerMs : 0.0;
        ratios << ratio;
        growthMax = qMax(growthMax, after - before);
        gapAMax = qMax(gapAMax, gapA);
        gapBMax = qMax(gapBMax, gapB);
        std::printf("round %d: stream of %lld MB on loopback\n", round + 1, megabytes);
        std::printf("  nc (plain TCP, to a file):       %7lld ms  %8.1f MB/s\n", ncMs, mbps(bytes, ncMs));
        std::printf("  peers (TLS 1.3, to a file):      %7lld ms  %8.1f MB/s  (%.0f%% of nc)\n", peerMs,
                    mbps(bytes, peerMs), ratio);
        std::printf("  receiver peak memory:            %7lld kB before, %lld kB after: growth %lld kB\n", before,
                    after, after - before);
        std::printf("  longest event-loop stall:        sender %lld ms, receiver %lld ms\n", gapA, gapB);
        std::fflush(stdout);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("peers/nc over %d rounds: min %.0f%%, median %.0f%%; receiver memory growth at most %lld kB; "
                "longest stall sender %lld ms, receiver %lld ms\n",
                rounds, ratios.first(), ratios.at(ratios.size() / 2), growthMax, gapAMax, gapBMax);
    std::printf("Find to a filled peer list:        %7s ms (%s peer; default discovery time-out %d ms)\n",
                qPrintable(found.value(1)), qPrintable(found.value(2)), TTetheringConfig().discoveryTimeout);
    return 0;
}
