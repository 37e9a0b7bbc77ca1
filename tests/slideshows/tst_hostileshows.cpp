// What reaches the Slide Shows and View tabs from outside: table files of another kind, photos
// that cannot be read or that would cost too much, a working folder that cannot take changes.
#include "SlidesFixture.h"

#include "JpegFixtures.h"
#include "platform/Errors.h"
#include "platform/images/DecodeBudget.h"
#include "shell/OptionsTab.h"
#include "slideshows/PictureBox.h"
#include "slideshows/ViewTab.h"

#include <QTest>
#include <QtConcurrent>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace slides;

namespace {

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void waitFor(const std::function<bool()> &cond) {
    while (!cond())
        QTest::qWait(5);
}

// Makes folder read-only for everyone, root included: a read-only bind mount of itself in a mount
// namespace of this process (as root), else plain permissions. False when neither can be had.
bool makeReadOnly(const QString &folder, bool *mounted) {
    *mounted = false;
    const QByteArray f = QFile::encodeName(folder);
    if (::geteuid() != 0)
        return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    if (::mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    *mounted = true;
    return ::mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

}  // namespace

class TestHostileShows : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Picture::Budget::setTotal(0); }

    // A table file of another kind under a table's name is refused at start with a message
    // naming the file, and the file is left exactly as it was.
    void anotherKindOfTableIsRefusedAtStart_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        // clang-format off
        QTest::newRow("photo table over Options.cds") << "SlideShow.cds" << "Options.cds";
        QTest::newRow("music table as SlideShow.cds") << "SlideShowAud.cds" << "SlideShow.cds";
        QTest::newRow("options record as SlideShowAud.cds") << "Options.cds" << "SlideShowAud.cds";
        // clang-format on
    }
    void anotherKindOfTableIsRefusedAtStart() {
        QFETCH(QString, source);
        QFETCH(QString, target);
        AppFixture app;
        app.start();
        chooseShow("Trip");
        add(app, {writePhoto(app.path("a.jpg")), writeSound(app.path("b.mp3"))});
        app.stop();
        QFile::remove(app.path(target));
        QVERIFY(QFile::copy(app.path(source), app.path(target)));
        const QByteArray before = bytesOf(app.path(target));

        QString error;
        try {
            app.start();
        } catch (const EAppError &e) {
            error = e.message();
        }
        QVERIFY2(error.contains(QDir::toNativeSeparators(app.path(target))), qPrintable(error));
        QVERIFY2(error.contains("another kind of table"), qPrintable(error));
        app.stop();
        QCOMPARE(bytesOf(app.path(target)), before);
    }

    // View on a tile whose photo cannot be read names the photo, not the scratch file.
    void viewOfAnUnreadablePhotoNamesIt() {
        AppFixture app;
        app.start();
        const QString bad = app.path("broken.jpg");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8\xFF this is no picture at all");
        }
        chooseShow("Broken");
        add(app, {bad});
        QVERIFY(showTilesAndWait());
        tab()->TileList1TileClick(0);
        waitFor([] { return !tab()->tilePictureLoading(); });
        app.dialogs.errors.clear();
        Vantrel1->ViewTab->VViewBtn->click();
        QCOMPARE(app.dialogs.errors.size(), 1);
        const QString text = app.dialogs.errors.first();
        QVERIFY2(text.contains(QDir::toNativeSeparators(bad)) && text.contains("Cannot read the picture"),
                 qPrintable(text));
        QVERIFY2(!text.contains("a.jpg"), qPrintable(text));
        QVERIFY(!QFile::exists(app.path("a.jpg")));
    }

    // A later tile click cancels the load of the earlier one: its decode never runs.
    void aSupersededTileClickIsCancelled() {
        AppFixture app;
        app.start();
        const QString heavy = app.path("heavy.jpg");
        {
            QFile f(heavy);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixtures::progressiveEobBomb(6000, 6000));  // 216 MB of coefficients, 144 MB of picture
        }
        const QString light = writePhoto(app.path("light.jpg"), QSize(300, 200));
        chooseShow("Two");
        add(app, {heavy, light});
        QVERIFY(showTilesAndWait());
        const int heavyTile = tab()->TileList1->tile(0).picturePath() == heavy ? 0 : 1;

        // The budget is full while both clicks happen, so the first load is still waiting.
        Picture::Budget::setTotal(64 * 1024 * 1024);
        auto held = std::make_unique<Picture::Budget::Reservation>(60 * 1024 * 1024, false, nullptr);
        Picture::Budget::resetPeaks();
        tab()->TileList1TileClick(heavyTile);
        waitFor([] { return Picture::Budget::waiting() == 1; });
        tab()->TileList1TileClick(1 - heavyTile);
        held.reset();
        waitFor([] { return !tab()->tilePictureLoading(); });
        QVERIFY2(Picture::Budget::peakInUse() < 100 * 1024 * 1024,
                 qPrintable(QString::number(Picture::Budget::peakInUse())));
        QCOMPARE(PictureBox::bitmap(Vantrel1->ViewTab->Image1).size(), QSize(300, 200));
        // What is left is the picture the boxes keep.
        QCOMPARE(Picture::Budget::inUse(), Picture::Budget::held());
    }

    // A working folder that cannot take changes says so at start, and why.
    void aReadOnlyFolderSaysSoAtStart() {
        AppFixture app;
        // A folder used before: its four folders and its tables are there.
        app.start();
        chooseShow("Kept");
        add(app, {writePhoto(app.path("Pictures/a.jpg"))});
        app.stop();
        for (const char *folder : {"SlideShow", "EMailAttm", "Temp", "Pictures"})
            QVERIFY(QFileInfo(app.path(folder)).isDir());
        bool mounted = false;
        if (!makeReadOnly(app.dir.path(), &mounted)) {
            if (mounted)
                ::umount(QFile::encodeName(app.dir.path()).constData());
            QSKIP("no way to make a folder read-only here");
        }
        app.start();
        const QString folder = QDir::toNativeSeparators(app.dir.path());
        const QStringList said = app.dialogs.messages.filter("Changes cannot be saved");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(folder), qPrintable(said.first()));
        QVERIFY2(said.first().contains(mounted ? "read-only file system" : "no permission"), qPrintable(said.first()));
        app.dialogs.answers.enqueue(ModalResult::No);
        app.stop();
        if (mounted)
            QCOMPARE(::umount(QFile::encodeName(app.dir.path()).constData()), 0);
        else
            QFile::setPermissions(app.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A folder that takes files starts without a word about it.
    void aWritableFolderStartsQuietly() {
        AppFixture app;
        app.start();
        QVERIFY(app.dialogs.messages.filter("Changes cannot be saved").isEmpty());
        QVERIFY(WorkingFolderWarning(app.dir.path()).isEmpty());
    }
};

QTEST_MAIN(TestHostileShows)
#include "tst_hostileshows.moc"
