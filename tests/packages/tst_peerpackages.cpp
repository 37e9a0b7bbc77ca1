// A slide show sent from one running application to another over the peers layer: Send on
// one, Yes on the other, and the show is in the receiver's lists with its files.
#include "DriverProcess.h"
#include "platform/dataset/DataSet.h"
#include "platform/zip/Zip.h"
#include "sharing/TransferTables.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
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

// A package of one show with many rows, so that its import takes a while, and the photo one.jpg.
QString writeLargeShowPackage(const QString &folder, QColor colour) {
    QDir().mkpath(folder);
    DataSet t;
    t.setFileName(folder + "/Transfer3.cds");
    t.setFieldDefs(fullTransferFields());
    t.createDataSet();
    for (int i = 0; i < 20000; ++i) {
        t.append();
        t.fields(FullField::Name).setValue(QString("Big show"));
        t.fields(FullField::Path).setValue(i == 0 ? QString("one.jpg") : QString("p%1.jpg").arg(i, 5, 10, QChar('0')));
        t.fields(FullField::TranTime).setValue(5);
        t.fields(FullField::TranEffect).setValue(QString("FadeTransition"));
        t.fields(FullField::Type).setValue(QString("jpg"));
        t.fields(FullField::Object).setValue(QString("Cube"));
        t.fields(FullField::BackColor).setValue(4294967295LL);
        t.fields(FullField::LightColor).setValue(4294967295LL);
        t.fields(FullField::ObjDepth).setValue(10.0);
        t.fields(FullField::ObjHeight).setValue(10.0);
        t.fields(FullField::ObjWidth).setValue(10.0);
        t.fields(FullField::ObjMovemnt).setValue(QString("RotationAngle.Y"));
        t.fields(FullField::ObjMovemnt2).setValue(QString("Linear"));
        t.fields(FullField::ObjMoveTime).setValue(10);
        t.fields(FullField::BackLightClr).setValue(QString("B"));
        t.fields(FullField::DateCreated).setValue(QString("20261214"));
        t.post();
    }
    t.saveToFile();
    writePhoto(folder + "/one.jpg", colour);
    ZipWriter w(folder + "/big.zip");
    w.addFile("Transfer3.cds", folder + "/Transfer3.cds");
    w.addFile("one.jpg", folder + "/one.jpg");
    w.finish();
    return folder + "/big.zip";
}

// Hidden things in a working folder that only a half-done unpack or transfer leaves.
QStringList halfDone(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (rel.contains("staging") || rel.endsWith(".part") || rel.contains("Transfer-"))
            out << rel;
    }
    return out;
}

// Waits until process pid holds a file open inside folder with at least bytes in it (a stream
// being received is written to a file that has no name until it is complete).
bool waitForOpenFile(qint64 pid, const QString &folder, qint64 bytes, int ms) {
    QDeadlineTimer deadline(ms);
    const QString fds = QString("/proc/%1/fd").arg(pid);
    while (!deadline.hasExpired()) {
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            if (fd.symLinkTarget().startsWith(folder + "/") && QFileInfo(fd.filePath()).size() >= bytes)
                return true;
        }
        QTest::qWait(1);
    }
    return false;
}

// The copy of a stopped program's folder as the next start finds it.
bool copyFolder(const QString &from, const QString &to) {
    return QProcess::execute("cp", {"-a", from + "/.", to}) == 0;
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

    // A real program killed while a stream comes in, and killed again while the package it
    // accepted is being imported over a photo of the same name: the next starts find nothing
    // half done and nothing in the way; the one after the import also puts the replaced photo
    // back, and the show that was cut off is not in the library.
    void startAfterAKillMidTransferAndMidImport() {
        const quint16 port = freeUdpPort(Hosts);
        QVERIFY(port != 0);
        DriverProcess a, b;
        for (DriverProcess *p : {&a, &b})
            p->program = QCoreApplication::applicationDirPath() + "/../peers/peer_driver";
        QVERIFY(a.start(41, port, Hosts));
        QVERIFY(b.start(42, port, Hosts));
        const auto pairAndSend = [&](DriverProcess &to, const QString &file, const QString &description) {
            QCOMPARE(a.command("find"), QString("ok"));
            QVERIFY(a.waitForPeers(1));
            a.proc.write(
                QString("sendfile\t%1\t%2\t%3\t%4\n").arg(to.managerId, to.profileId, file, description).toUtf8());
            QVERIFY(a.proc.waitForBytesWritten(5000));
        };

        // A stream of 128 MiB, cut off by the kill.
        const QString huge = a.dir.filePath("huge.bin");
        {
            QFile f(huge);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(128) << 20));
        }
        pairAndSend(b, huge, "FileHuge");
        QVERIFY(waitForOpenFile(b.proc.processId(), QFileInfo(b.dir.filePath("Pictures")).canonicalFilePath(), 1 << 20,
                                60000));
        b.proc.kill();
        QVERIFY(b.proc.waitForFinished(10000));

        DriverProcess c;
        c.program = b.program;
        QVERIFY(copyFolder(b.dir.path(), c.dir.path()));
        QVERIFY(c.launch());
        QTRY_COMPARE(halfDone(c.dir.path()), QStringList());
        QCOMPARE(c.count("error\t"), 0);

        // The user's own one.jpg, then a package that replaces it, cut off in its import.
        const QString own = writePhoto(c.dir.filePath("Pictures/one.jpg"), Qt::blue);
        QVERIFY(!own.isEmpty());
        const QByteArray ownBytes = [&] {
            QFile f(own);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QString package = writeLargeShowPackage(a.dir.filePath("big"), Qt::red);
        pairAndSend(c, package, "FileBig show^|^c");
        // Stopped once the package's one.jpg has taken the place of the user's, while its rows
        // are still being added.
        QDeadlineTimer deadline(60000);
        const auto replaced = [&] {
            QFile f(own);
            return f.open(QIODevice::ReadOnly) && f.readAll() != ownBytes;
        };
        while (!replaced() && !deadline.hasExpired())
            QTest::qWait(1);
        QVERIFY(replaced());
        c.proc.kill();
        QVERIFY(c.proc.waitForFinished(10000));
        QVERIFY2(!halfDone(c.dir.path()).isEmpty(), "the import was complete before the stop");

        DriverProcess d;
        d.program = b.program;
        QVERIFY(copyFolder(c.dir.path(), d.dir.path()));
        QVERIFY(d.launch());
        QTRY_COMPARE(halfDone(d.dir.path()), QStringList());
        QFile back(d.dir.filePath("Pictures/one.jpg"));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QCOMPARE(back.readAll(), ownBytes);
        QVERIFY(!d.command("shows", "shows\t").split('\t').value(2).split('|').contains("Big show"));
        QCOMPARE(d.count("error\t"), 0);
    }
};

QTEST_GUILESS_MAIN(TestPeerPackages)
#include "tst_peerpackages.moc"
