#pragma once
// The base of a test whose peers live on loopback hosts of its own: before the first test
// function it picks one discovery port that is free on every one of those hosts.
#include <QList>
#include <QObject>

class PeerTestCase : public QObject {
    Q_OBJECT
protected:
    explicit PeerTestCase(QList<int> hosts);
    quint16 port = 0;  // the peers' shared discovery port

private slots:
    void initTestCase();

private:
    QList<int> m_hosts;
};
