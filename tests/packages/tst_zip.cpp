// The package writer and the safe unpacker, checked against a real unzip and hostile archives.
#include "RealTools.h"
#include "TestFiles.h"
#include "ZipCraft.h"
#include "platform/zip/Zip.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using testfiles::readAll;
using testfiles::writeFile;
using namespace realtools;

namespace {
QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Mounts a tmpfs of the given size on folder, in a mount namespace of this process, so that a
// test can fill a real disk. False, with the reason, where this process may not mount.
bool mountSmallDisk(const QString &folder, qint64 bytes, QString *why) {
    if (::geteuid() != 0) {
        *why = QStringLiteral("mounting a small disk needs root");
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        *why = QStringLiteral("cannot mount a tmpfs: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

}  // namespace

class TstZip : public QObject {
    Q_OBJECT
    QTemporaryDir m_work;  // current folder: "Vantrel.ini" lives here
    QString m_old;

private slots:
    void initTestCase() {
        QVERIFY(m_work.isValid());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_work.path());
    }
    void cleanupTestCase() { QDir::setCurrent(m_old); }
    void cleanup() { QFile::remove(m_work.filePath(QStringLiteral("Vantrel.ini"))); }

    void writtenArchivePassesRealUnzip() {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        QDir().mkpath(src);
        struct Item {
            QString name;
            QByteArray data;
        };
        QByteArray text;
        for (int i = 0; i < 20000; ++i)
            text += "line " + QByteArray::number(i % 97) + " of a compressible text\n";
        const QList<Item> items = {
            {QStringLiteral("Transfer2.cds"), text.left(5000)},
            {QStringLiteral("noise.jpg"), randomBytes(3 << 20)},
            {QStringLiteral("text.txt"), text},
            {QStringLiteral("empty.mp3"), {}},
            {QStringLiteral("Zoë's song.wma"), randomBytes(70000)},
        };
        const QString zip = dir.filePath(QStringLiteral("out.zip"));
        {
            ZipWriter w(zip);
            for (const Item &it : items) {
                writeFile(src + QLatin1Char('/') + it.name, it.data);
                w.addFile(it.name, src + QLatin1Char('/') + it.name);
            }
            QVERIFY2(!QFile::exists(zip), "the archive appears only when complete");
            w.finish();
        }
        int rc = -1;
        const QString test = run(QStringLiteral("unzip"), {QStringLiteral("-t"), zip}, &rc);
        QVERIFY2(rc == 0, qPrintable(test));
        QStringList names;
        for (const Item &it : items)
            names << it.name;
        QCOMPARE(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).trimmed().split(QLatin1Char('\n')), names);
        QCOMPARE(methodsByZipinfo(zip), QStringList(items.size(), QStringLiteral("deflated")));
        // The incompressible entry costs no more than its size plus block framing.
        QVERIFY(QFileInfo(zip).size() < (3 << 20) + 70000 + 5000 + text.size() / 4 + 4096);

        const QString real = dir.filePath(QStringLiteral("real"));
        run(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), real}, &rc);
        QCOMPARE(rc, 0);
        const QString ours = dir.filePath(QStringLiteral("ours"));
        QDir().mkpath(ours);
        QCOMPARE(SafeUnzip(zip, ours), names);
        for (const Item &it : items) {
            QCOMPARE(readAll(real + QLatin1Char('/') + it.name), it.data);
            QCOMPARE(readAll(ours + QLatin1Char('/') + it.name), it.data);
        }
        QCOMPARE(filesBelow(ours).size(), items.size());
    }

    void unreadableSourceLeavesOldArchive() {
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("Transfer2.Zip"));
        writeFile(zip, "the earlier package");
        writeFile(dir.filePath(QStringLiteral("a.jpg")), "photo");
        const QString locked = dir.filePath(QStringLiteral("locked.jpg"));
        writeFile(locked, "no access");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        for (const QString &bad : {dir.filePath(QStringLiteral("missing.jpg")), locked}) {
            if (bad == locked && QFile(locked).open(QIODevice::ReadOnly))
                continue;  // running as root: permissions do not stop reading
            try {
                ZipWriter w(zip);
                w.addFile(QStringLiteral("a.jpg"), dir.filePath(QStringLiteral("a.jpg")));
                w.addFile(QStringLiteral("b.jpg"), bad);
                w.finish();
                QFAIL("an unreadable file must stop the archive");
            } catch (const EAppError &e) {
                QVERIFY2(e.message().contains(bad), qPrintable(e.message()));
            }
            QCOMPARE(readAll(zip), QByteArray("the earlier package"));
        }
        QCOMPARE(filesBelow(dir.path()),
                 (QStringList{QStringLiteral("Transfer2.Zip"), QStringLiteral("a.jpg"), QStringLiteral("locked.jpg")}));
    }

    void hostileArchivesAreRefusedWhole_data() {
        QTest::addColumn<QList<zipcraft::Entry>>("entries");
        QTest::addColumn<QString>("entryNamed");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("limitSetting");

        using zipcraft::Entry;
        const Entry good{"good.jpg", "a harmless photo"};
        auto named = [](const QByteArray &name) { return Entry{name, "payload"}; };
        // The absolute name points into this test's own folder: were it written, it would be seen.
        const QByteArray absolute = m_work.filePath(QStringLiteral("outside/abs.txt")).toUtf8();

        // clang-format off
        QTest::newRow("dot-dot") << QList<Entry>{good, named("../evil.txt")} << "../evil.txt" << ".." << QString();
        QTest::newRow("dot-dot inside")
            << QList<Entry>{good, named("sub/../../evil.txt")} << "sub/../../evil.txt" << ".." << QString();
        QTest::newRow("absolute")
            << QList<Entry>{good, named(absolute)} << QString::fromUtf8(absolute) << "absolute" << QString();
        QTest::newRow("backslash")
            << QList<Entry>{good, named("..\\..\\evil.txt")} << "..\\..\\evil.txt" << "backslash" << QString();
        QTest::newRow("drive letter")
            << QList<Entry>{good, named("C:/evil.txt")} << "C:/evil.txt" << "drive letter" << QString();
        Entry link{"photo.jpg", "../../outside/target"};
        link.unixMode = 0120777;
        QTest::newRow("symbolic link") << QList<Entry>{good, link} << "photo.jpg" << "symbolic link" << QString();
        Entry device{"disk.jpg", ""};
        device.unixMode = 0060660;
        QTest::newRow("block device") << QList<Entry>{good, device} << "disk.jpg" << "device" << QString();
        Entry fifo{"pipe.jpg", ""};
        fifo.unixMode = 0010644;
        QTest::newRow("fifo") << QList<Entry>{good, fifo} << "pipe.jpg" << "special file" << QString();

        // Claims 4 KB, inflates to 6 GiB of zeros.
        Entry bomb{"bomb.jpg", ""};
        bomb.declaredSize = 4096;
        bomb.payload = zipcraft::zeroBomb(384);
        QTest::newRow("few KB claimed, 6 GiB inflated")
            << QList<Entry>{good, bomb} << "bomb.jpg" << "declared 4096" << QString();
        // clang-format on
        // 80 directory records over one 64 MiB payload: 5 GiB together, beyond the default limit.
        Entry base{"part0.jpg", ""};
        base.payload = zipcraft::zeroBomb(4);
        base.declaredSize = 64 << 20;
        base.declaredCrc = 0;
        QList<Entry> overlap{good, base};
        for (int i = 1; i < 80; ++i) {
            Entry e = base;
            e.name = "part" + QByteArray::number(i) + ".jpg";
            e.sharePayloadOf = 1;
            e.payload = base.payload;
            overlap << e;
        }
        // clang-format off
        QTest::newRow("overlapping entries beyond the default limit")
            << overlap << "part63.jpg" << "beyond the limit" << QString();
        QTest::newRow("honest entry beyond the set limit")
            << QList<Entry>{good, Entry{"big.jpg", QByteArray(2000, 'x')}} << "big.jpg" << "limit of 1000 bytes"
            << QStringLiteral("1000");
        Entry crypt{"secret.jpg", "x"};
        crypt.method = 99;
        QTest::newRow("unknown method") << QList<Entry>{good, crypt} << "secret.jpg" << "method 99" << QString();
        Entry liar{"liar.jpg", "checksum differs"};
        liar.declaredCrc = 1234;
        QTest::newRow("wrong checksum") << QList<Entry>{good, liar} << "liar.jpg" << "checksum" << QString();
        // clang-format on
    }

    void hostileArchivesAreRefusedWhole() {
        QFETCH(QList<zipcraft::Entry>, entries);
        QFETCH(QString, entryNamed);
        QFETCH(QString, reason);
        QFETCH(QString, limitSetting);
        if (!limitSetting.isEmpty()) {
            QSettings s(m_work.filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QString::fromLatin1(UnpackLimitKey), limitSetting);
        }
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("Transfer.zip"));
        writeFile(zip, zipcraft::build(entries));
        const QString target = dir.filePath(QStringLiteral("Pictures"));
        QDir().mkpath(target);
        try {
            SafeUnzip(zip, target);
            QFAIL("the archive must be refused");
        } catch (const EZipError &e) {
            QVERIFY2(e.message().contains(QLatin1Char('"') + entryNamed + QLatin1Char('"')), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QCOMPARE(filesBelow(target), QStringList());
        QCOMPARE(filesBelow(dir.path()), (QStringList{QStringLiteral("Pictures"), QStringLiteral("Transfer.zip")}));
        QVERIFY(!QFileInfo::exists(m_work.filePath(QStringLiteral("outside"))));
    }

    // Archives made by the real zip tool: plain folders unpack, a stored link is refused.
    void realZipToolArchives() {
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("show"));
        QDir().mkpath(src + QStringLiteral("/sub"));
        writeFile(src + QStringLiteral("/a.jpg"), randomBytes(5000));
        writeFile(src + QStringLiteral("/sub/b.mp3"), "music");
        QProcess zip;
        zip.setWorkingDirectory(src);
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-qr"), dir.filePath(QStringLiteral("plain.zip")), QStringLiteral(".")});
        QVERIFY(zip.waitForFinished(-1) && zip.exitCode() == 0);
        const QString target = dir.filePath(QStringLiteral("plain"));
        QDir().mkpath(target);
        SafeUnzip(dir.filePath(QStringLiteral("plain.zip")), target);
        QCOMPARE(filesBelow(target),
                 (QStringList{QStringLiteral("a.jpg"), QStringLiteral("sub"), QStringLiteral("sub/b.mp3")}));
        QCOMPARE(readAll(target + QStringLiteral("/sub/b.mp3")), QByteArray("music"));

        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), src + QStringLiteral("/c.jpg")));
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-qry"), dir.filePath(QStringLiteral("link.zip")), QStringLiteral(".")});
        QVERIFY(zip.waitForFinished(-1) && zip.exitCode() == 0);
        const QString target2 = dir.filePath(QStringLiteral("link"));
        QDir().mkpath(target2);
        QVERIFY_THROWS_EXCEPTION(EZipError, SafeUnzip(dir.filePath(QStringLiteral("link.zip")), target2));
        QCOMPARE(filesBelow(target2), QStringList());
    }

    // Links already in the target folder are never followed.
    void linksInTargetAreNotFollowed() {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        writeFile(outside + QStringLiteral("/victim.txt"), "untouched");
        const QString target = dir.filePath(QStringLiteral("Pictures"));
        QDir().mkpath(target);
        QVERIFY(QFile::link(outside + QStringLiteral("/victim.txt"), target + QStringLiteral("/a.jpg")));
        QVERIFY(QFile::link(outside, target + QStringLiteral("/sub")));

        const QString zip1 = dir.filePath(QStringLiteral("one.zip"));
        writeFile(zip1, zipcraft::build({{"a.jpg", "new photo"}}));
        SafeUnzip(zip1, target);
        QVERIFY(!QFileInfo(target + QStringLiteral("/a.jpg")).isSymLink());
        QCOMPARE(readAll(target + QStringLiteral("/a.jpg")), QByteArray("new photo"));
        QCOMPARE(readAll(outside + QStringLiteral("/victim.txt")), QByteArray("untouched"));

        const QString zip2 = dir.filePath(QStringLiteral("two.zip"));
        writeFile(zip2, zipcraft::build({{"b.jpg", "x"}, {"sub/victim.txt", "overwritten"}}));
        QVERIFY_THROWS_EXCEPTION(EZipError, SafeUnzip(zip2, target));
        QCOMPARE(readAll(outside + QStringLiteral("/victim.txt")), QByteArray("untouched"));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/b.jpg")));
    }

    void sameNameTwiceKeepsTheLast() {
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("dup.zip"));
        zipcraft::Entry stored{"song.mp3", "second"};
        stored.method = 0;
        writeFile(zip, zipcraft::build({{"song.mp3", "first"}, stored}));
        QCOMPARE(SafeUnzip(zip, dir.path()), (QStringList{QStringLiteral("song.mp3"), QStringLiteral("song.mp3")}));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("song.mp3"))), QByteArray("second"));
    }

    void damagedArchivesNameThePackage_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = zipcraft::build({{"a.jpg", randomBytes(4000)}});
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a zip") << QByteArray("GIF89a this is a picture, not a package");
        QTest::newRow("cut short") << good.left(good.size() / 2);
        QByteArray broken = good;
        broken[40] = char(broken[40] ^ 0x55);  // inside the deflate data
        QTest::newRow("flipped byte") << broken;
    }
    void damagedArchivesNameThePackage() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("Transfer.zip"));
        writeFile(zip, bytes);
        const QString target = dir.filePath(QStringLiteral("t"));
        QDir().mkpath(target);
        try {
            SafeUnzip(zip, target);
            QFAIL("a damaged archive must be refused");
        } catch (const EZipError &e) {
            QVERIFY2(e.message().contains(zip), qPrintable(e.message()));
        }
        QCOMPARE(filesBelow(target), QStringList());
    }

    // Whole-archive rules decided before the first byte is written: no progress is reported,
    // nothing appears in the target. An honest archive within the rules still unpacks.
    void wholeArchiveRules_data() {
        QTest::addColumn<QList<zipcraft::Entry>>("entries");
        QTest::addColumn<qint64>("keepFree");
        QTest::addColumn<QString>("reason");
        zipcraft::Entry bomb{"Transfer2.cds", ""};
        bomb.payload = zipcraft::zeroBomb(8);  // 128 MiB from about 130 KB
        bomb.declaredSize = qint64(8) << 24;
        bomb.declaredCrc = 0;
        QTest::newRow("128 MiB from 130 KB") << QList<zipcraft::Entry>{bomb} << qint64(0) << "times its size";
        const qint64 free = QStorageInfo(QDir::tempPath()).bytesAvailable();
        QTest::newRow("beyond the free space")
            << QList<zipcraft::Entry>{{"a.jpg", randomBytes(1 << 20)}} << free + (1 << 30) << "free";
        QTest::newRow("within the rules")
            << QList<zipcraft::Entry>{{"a.jpg", randomBytes(1 << 20)}, {"t.cds", QByteArray(60000, 'x')}} << qint64(0)
            << QString();
    }
    void wholeArchiveRules() {
        QFETCH(QList<zipcraft::Entry>, entries);
        QFETCH(qint64, keepFree);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("Transfer.zip"));
        writeFile(zip, zipcraft::build(entries));
        const QString target = dir.filePath(QStringLiteral("Pictures"));
        QDir().mkpath(target);
        UnpackOptions options;
        options.keepFree = keepFree;
        qint64 reported = 0;
        options.progress = [&](qint64 done, qint64) { reported = done; };
        if (reason.isEmpty()) {
            SafeUnzip(zip, target, options);
            QCOMPARE(reported, qint64((1 << 20) + 60000));
            QCOMPARE(filesBelow(target), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("t.cds")}));
            return;
        }
        try {
            SafeUnzip(zip, target, options);
            QFAIL("the archive must be refused");
        } catch (const EZipError &e) {
            QVERIFY2(e.message().contains(reason) && e.message().contains(zip), qPrintable(e.message()));
        }
        QCOMPARE(reported, qint64(0));
        QCOMPARE(filesBelow(target), QStringList());
    }

    // The disk fills while the package unpacks (another program takes the room after the
    // free-space check): the message says the disk is full and what the package needs, and names
    // the package, never a temporary file or the folder it unpacks into; nothing stays.
    void diskFullDuringUnpack() {
        QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QDir().mkpath(disk);
        QString why;
        if (!mountSmallDisk(disk, 6 << 20, &why))
            QSKIP(qPrintable(why));
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        const QString zip = dir.filePath(QStringLiteral("Transfer.zip"));
        QList<zipcraft::Entry> entries;
        for (int i = 0; i < 4; ++i)
            entries << zipcraft::Entry{QStringLiteral("photo%1.jpg").arg(i).toUtf8(), randomBytes(1 << 20)};
        writeFile(zip, zipcraft::build(entries));
        const QString target = disk + QStringLiteral("/.Pictures-staging-Ab12Cd");
        QDir().mkpath(target);
        UnpackOptions options;
        options.keepFree = 0;
        bool filled = false;
        options.progress = [&](qint64 done, qint64) {
            if (filled || done < (1 << 20))
                return;
            filled = true;
            QFile filler(disk + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(64 * 1024, 'f');
            while (filler.write(block) == block.size()) {}
        };
        try {
            SafeUnzip(zip, target, options);
            QFAIL("the unpack cannot succeed on a full disk");
        } catch (const EZipError &e) {
            const QString m = e.message();
            QVERIFY2(m.contains(QStringLiteral("disk is full")), qPrintable(m));
            QVERIFY2(m.contains(zip) && m.contains(QStringLiteral("4194304 bytes")), qPrintable(m));
            QVERIFY2(!m.contains(QStringLiteral(".unpack-")) && !m.contains(QStringLiteral("staging")), qPrintable(m));
        }
        QVERIFY(filled);
        QCOMPARE(filesBelow(target), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstZip)
#include "tst_zip.moc"
