#include "PeerTestCase.h"

#include "PeerFixture.h"

#include <QTest>
#include <utility>

PeerTestCase::PeerTestCase(QList<int> hosts) : m_hosts(std::move(hosts)) {}

void PeerTestCase::initTestCase() {
    port = peerfixture::freeUdpPort(m_hosts);
    QVERIFY2(port != 0, "no UDP port is free on every loopback host of the test");
}
