#pragma once
// One application process run by peer_driver in its own working folder, scripted line by line.
#include "PeerFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class DriverProcess {
public:
    QTemporaryDir dir;
    QProcess proc;
    QStringList lines;  // every line the driver wrote, in order
    QString managerId, profileId, profileText;
    QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_driver");

    // Writes the peer settings, starts the driver and waits for it to be ready.
    bool start(int host, quint16 port, const QList<int> &all, const QString &password = QString(), qint64 maxStream = 0,
               int discoveryTimeoutMs = 800) {
        peerfixture::writePeerSettings(dir.path(), host, port, all, password, maxStream, discoveryTimeoutMs);
        return launch();
    }
    // Starts a copy on 127.0.0.1 with the default discovery on the shared port.
    bool startOnSharedHost(quint16 port, const QString &password = QString()) {
        peerfixture::writeSharedHostSettings(dir.path(), port, password);
        return launch();
    }
    bool launch() {
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, &proc, [this] {
            while (proc.canReadLine())
                lines << QString::fromUtf8(proc.readLine()).chopped(1);
        });
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(program, {dir.path()});
        const QString ready = waitFor(QStringLiteral("ready\t"), 60000);
        const QStringList f = ready.split(QLatin1Char('\t'));
        if (f.size() < 4)
            return false;
        managerId = f[1];
        profileId = f[2];
        profileText = f[3];
        return true;
    }
    ~DriverProcess() {
        if (proc.state() != QProcess::NotRunning) {
            proc.write("quit\n");
            if (!proc.waitForFinished(10000))
                proc.kill();
            proc.waitForFinished(5000);
        }
    }

    // The first line from index from on that begins with prefix; empty after the time-out.
    QString waitFor(const QString &prefix, int ms = 20000, qsizetype *from = nullptr) {
        QDeadlineTimer deadline(ms);
        qsizetype start = from ? *from : 0;
        while (true) {
            for (qsizetype i = start; i < lines.size(); ++i)
                if (lines[i].startsWith(prefix)) {
                    if (from)
                        *from = i + 1;
                    return lines[i];
                }
            if (deadline.hasExpired() || proc.state() == QProcess::NotRunning)
                return {};
            QTest::qWait(20);
        }
    }
    // Sends one command and returns its reply (the first line after it that begins with reply).
    QString command(const QString &line, const QString &reply = QStringLiteral("ok"), int ms = 60000) {
        qsizetype from = lines.size();
        proc.write((line + QLatin1Char('\n')).toUtf8());
        const QString r = waitFor(reply, ms, &from);
        return r;
    }
    // The peer list: "connected, send, send2, selected, entries".
    struct State {
        bool connected = false, send = false, send2 = false;
        int selected = -1;
        QStringList peers;
    };
    State state() {
        const QStringList f = command(QStringLiteral("state"), QStringLiteral("state\t")).split(QLatin1Char('\t'));
        State s;
        if (f.size() < 6)
            return s;
        s.connected = f[1] == QLatin1String("1");
        s.send = f[2] == QLatin1String("1");
        s.send2 = f[3] == QLatin1String("1");
        s.selected = f[4].toInt();
        s.peers = f[5].isEmpty() ? QStringList() : f[5].split(QLatin1Char('|'));
        return s;
    }
    // Waits until the peer list holds n entries.
    bool waitForPeers(int n, int ms = 20000) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (state().peers.size() == n)
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    // The pairing (TCP) port the copy listens on.
    quint16 streamPort() {
        return quint16(command(QStringLiteral("ports"), QStringLiteral("ports\t")).section('\t', 1, 1).toUInt());
    }
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines)
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
};
