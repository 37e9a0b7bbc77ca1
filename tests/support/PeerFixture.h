#pragma once
// Peers on loopback for tests: every manager gets its own 127.0.0.x address, one shared
// discovery port that is free on all of them, and announces to the others' addresses only.
#include "platform/tethering/Tethering.h"

#include <QHostAddress>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <memory>

namespace peerfixture {

inline QString hostOf(int n) { return QStringLiteral("127.0.0.%1").arg(n); }

// A UDP port that can be bound on every one of the given loopback hosts (bound, then freed).
inline quint16 freeUdpPort(const QList<int> &hosts) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QUdpSocket first;
        if (!first.bind(QHostAddress(hostOf(hosts.first())), 0))
            continue;
        const quint16 port = first.localPort();
        bool all = true;
        std::vector<std::unique_ptr<QUdpSocket>> others;
        for (int h : hosts.mid(1)) {
            auto s = std::make_unique<QUdpSocket>();
            all = all && s->bind(QHostAddress(hostOf(h)), port);
            others.push_back(std::move(s));
        }
        if (all)
            return port;
    }
    return 0;
}

inline QStringList targets(const QList<int> &hosts, quint16 port) {
    QStringList list;
    for (int h : hosts)
        list << hostOf(h) + QLatin1Char(':') + QString::number(port);
    return list;
}

// Writes the "Peers" group of a working folder's "Vantrel.ini".
inline void writePeerSettings(const QString &folder, int host, quint16 port, const QList<int> &all,
                              const QString &password = QString(), qint64 maxStream = 0, int timeoutMs = 800) {
    // timeoutMs 0 keeps the application's own discovery time-out.
    QSettings s(folder + QStringLiteral("/Vantrel.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("Peers/Address"), hostOf(host));
    s.setValue(QStringLiteral("Peers/Port"), port);
    s.setValue(QStringLiteral("Peers/Targets"), targets(all, port).join(QLatin1Char(',')));
    if (timeoutMs > 0)
        s.setValue(QStringLiteral("Peers/DiscoveryTimeout"), timeoutMs);
    if (!password.isEmpty())
        s.setValue(QStringLiteral("Peers/Password"), password);
    if (maxStream > 0)
        s.setValue(QStringLiteral("Peers/MaxStreamBytes"), maxStream);
}

// A UDP port free on every address of this host (bound to any address, then freed).
inline quint16 freeSharedUdpPort() {
    QUdpSocket s;
    return s.bind(QHostAddress::AnyIPv4, 0) ? s.localPort() : 0;
}

// Copies on one host with the default discovery: all on 127.0.0.1, one shared discovery port,
// announcements to the loopback network's broadcast address (no targets).
inline void writeSharedHostSettings(const QString &folder, quint16 port, const QString &password = QString(),
                                    int timeoutMs = 800) {
    QSettings s(folder + QStringLiteral("/Vantrel.ini"), QSettings::IniFormat);
    s.setValue(QStringLiteral("Peers/Address"), hostOf(1));
    s.setValue(QStringLiteral("Peers/Port"), port);
    s.setValue(QStringLiteral("Peers/DiscoveryTimeout"), timeoutMs);
    if (!password.isEmpty())
        s.setValue(QStringLiteral("Peers/Password"), password);
}

// One manager with one profile, as a remote application would run it.
struct Peer {
    QTemporaryDir dir;
    TTetheringManager manager;
    TTetheringAppProfile profile{&manager};
    QString password;

    Peer(int host, quint16 port, const QList<int> &all, const QString &managerText = QStringLiteral("Ombrix"),
         const QString &profileText = QStringLiteral("OmbrixApp1:peer"), const QString &pw = QStringLiteral("7391"),
         qint64 maxStream = qint64(2) << 30)
        : password(pw) {
        TTetheringConfig c;
        c.address = hostOf(host);
        c.port = port;
        c.targets = targets(all, port);
        c.discoveryTimeout = 600;
        c.maxStreamBytes = maxStream;
        c.identityFile = dir.filePath(QStringLiteral("PeerIdentity.pem"));
        manager.setConfig(c);
        manager.Text = managerText;
        profile.Text = profileText;
        profile.setReceiveFolder(dir.path());
        QObject::connect(
            &manager, &TTetheringManager::RequestManagerPassword, &manager,
            [this](const QString &, QString &p) { p = password; }, Qt::DirectConnection);
        manager.setEnabled(true);
        profile.setEnabled(true);
    }
};

}  // namespace peerfixture
