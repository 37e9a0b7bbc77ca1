// The setup window's Send between two copies of the application, each a separate process in its
// own working folder on its own loopback address: the account leaves only after the sender
// answered Yes to a question that names the receiving peer, and arrives byte for byte.
#include "AccountsFixture.h"
#include "DriverProcess.h"
#include "PeerTestCase.h"

#include <QtTest>

using namespace peerfixture;

namespace {
const QList<int> Hosts = {41, 42};
}

class TestAccountSend : public PeerTestCase {
    Q_OBJECT
public:
    TestAccountSend() : PeerTestCase(Hosts) {}

private slots:
    void sentOnlyAfterYes() {
        DriverProcess a, b;
        // The sender's first account, in AccountName order, is the one the window shows.
        writeAccounts(a.dir.filePath("EMailCfg.cds"), {workAccount(), homeAccount()});
        QVERIFY(a.start(41, port, Hosts));
        QVERIFY(b.start(42, port, Hosts));
        QCOMPARE(a.command("find"), QString("ok"));
        QVERIFY(a.waitForPeers(1));

        // No: nothing leaves.
        QCOMPARE(a.command("answer\tno"), QString("ok"));
        qsizetype from = a.lines.size();
        QCOMPARE(a.command("sendaccount"), QString("ok"));
        const QString asked = a.waitFor("question\t", 1000, &from);
        QVERIFY2(asked.contains("\"Home\"") && asked.contains(b.profileText), qPrintable(asked));
        // Yes: the account follows over the paired channel.
        from = a.lines.size();
        QCOMPARE(a.command("sendaccount"), QString("ok"));
        QVERIFY(!a.waitFor("question\t", 1000, &from).isEmpty());
        const QString got = b.waitFor("account\t");
        QCOMPARE(b.count("received\tEMail"), 1);  // the first send delivered nothing

        TScrambler s;
        s.LoadpasswrdArr();
        const QByteArray expected = "\xEF\xBB\xBF|##|\nHome\npop.home.example\n995\nann\n" +
                                    s.ConvertPassword("s3cret").toUtf8() +
                                    "\nann@home.example\nsmtp.home.example\n465\nSimple Login\nann.smtp\n" +
                                    s.ConvertPassword("out-Pw9").toUtf8();
        QCOMPARE(QByteArray::fromHex(got.section('\t', 1).toLatin1()), expected);
        QCOMPARE(a.count("error\t"), 0);
    }
};

QTEST_MAIN(TestAccountSend)
#include "tst_accountsend.moc"
