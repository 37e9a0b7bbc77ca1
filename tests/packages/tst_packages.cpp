// Slide-show packages end to end: a show built on one working folder, packed, checked with the
// real unzip, and imported on another working folder by its full and by its short table.
#include "RealTools.h"
#include "SlidesFixture.h"
#include "TestFiles.h"
#include "ZipCraft.h"
#include "mail/EMailTab.h"
#include "platform/zip/Zip.h"
#include "sharing/Packages.h"
#include "sharing/ShareTab.h"
#include "sharing/TransferTables.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <zlib.h>

using namespace slides;
using testfiles::readAll;
using testfiles::writeFile;
using namespace realtools;

namespace {
// Half a second of tone in the given container, made by GStreamer's own encoders.
QString encodeTone(const QString &path, const QStringList &encoder) {
    const QString launch = QStandardPaths::findExecutable("gst-launch-1.0");
    QStringList args = {"-q", "audiotestsrc", "num-buffers=25", "!", "audioconvert", "!", "audioresample", "!"};
    args += encoder;
    args += {"!", "filesink", "location=" + path};
    QDir().mkpath(QFileInfo(path).path());
    if (launch.isEmpty() || QProcess::execute(launch, args) != 0 || QFileInfo(path).size() == 0)
        qFatal("cannot make %s", qPrintable(path));
    return path;
}

// Every row of a table file, by position, in file order.
QList<QVariantList> rowsInFile(const QString &file) {
    DataSet t;
    t.setFileName(file);
    t.open();
    QList<QVariantList> rows;
    for (t.first(); !t.eof(); t.next()) {
        QVariantList r;
        for (int i = 0; i < t.fieldCount(); ++i)
            r << t.value(i);
        rows << r;
    }
    return rows;
}

// The rows of one show in a library table, whatever the table's filter.
QList<QVariantList> showRows(DataSet &t, const QString &show) {
    const QString filter = t.filter();
    const bool filtered = t.filtered();
    t.setFiltered(false);
    QList<QVariantList> rows;
    for (t.first(); !t.eof(); t.next()) {
        if (t.value(1).toString() != show)
            continue;
        QVariantList r;
        for (int i = 0; i < t.fieldCount(); ++i)
            r << t.value(i);
        rows << r;
    }
    t.setFiltered(filtered);
    t.setFilter(filter);
    return rows;
}

int allRows(DataSet &t) {
    const bool filtered = t.filtered();
    t.setFiltered(false);
    const int n = t.recordCount();
    t.setFiltered(filtered);
    return n;
}

void selectShareShow(QComboBox *box, const QString &show) {
    const int at = box->findText(show);
    QVERIFY2(at >= 0, qPrintable(show));
    box->setCurrentIndex(at);
}

// The peer list with one peer chosen.
QComboBox *choosePeer(const QString &text) {
    QComboBox *users = Vantrel1->ShareTab->CMBUSERS;
    users->clear();
    users->addItem(text);
    users->setCurrentIndex(0);
    return users;
}

// One photo row of a full transfer table with the settings the View tab allows; a test
// changes the fields it is about.
QVariantList goodFullRow(const QString &show, const QString &file) {
    QVariantList r(18);
    r[FullField::Name] = show;
    r[FullField::Path] = file;
    r[FullField::TranTime] = 5;
    r[FullField::TranEffect] = "FadeTransition";
    r[FullField::Type] = "jpg";
    r[FullField::Object] = "Cube";
    r[FullField::BackColor] = 4294967295LL;
    r[FullField::LightColor] = 4294967295LL;
    r[FullField::ObjDepth] = 10.0;
    r[FullField::ObjHeight] = 0.01;
    r[FullField::ObjWidth] = 50.0;
    r[FullField::ObjMovemnt] = "RotationAngle.Y";
    r[FullField::ObjMovemnt2] = "Linear";
    r[FullField::ObjMoveTime] = 60;
    r[FullField::BackLightClr] = "B";
    r[FullField::DateCreated] = "2026121412345";
    return r;
}

// A transfer table file with these rows (position 0, the ID, is given by the table).
void writeTable(const QString &file, const QList<FieldDef> &defs, const QList<QVariantList> &rows) {
    QFile::remove(file);
    DataSet t;
    t.setFileName(file);
    t.setFieldDefs(defs);
    t.createDataSet();
    for (const QVariantList &r : rows) {
        t.append();
        for (int f = 1; f < defs.size(); ++f)
            if (f < r.size() && r[f].isValid())
                t.fields(f).setValue(r[f]);
        t.post();
    }
    t.saveToFile();
}

// A photo table file of rows photos in 120 shows.
void writeLibrary(const QString &file, int rows) {
    QList<QVariantList> library;
    library.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        QVariantList r(18);
        r[PhotoField::SLSName] = QString("Holiday %1").arg(i % 120);
        r[PhotoField::FilePath] = QString("/photos/holiday%1/IMG_%2.jpg").arg(i % 120).arg(i);
        r[PhotoField::TranTime] = 5;
        r[PhotoField::Type] = "jpg";
        library << r;
    }
    writeTable(file, photoTableFields(), library);
}

// The longest gap of a 2 ms timer of the GUI thread while work runs; whileSeen counts the ticks
// at which seen() held.
qint64 longestStall(const std::function<void()> &work, const std::function<bool()> &seen = {},
                    int *whileSeen = nullptr) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        if (seen && whileSeen && seen())
            ++*whileSeen;
    });
    tick.start(2);
    clock.start();
    try {
        work();
    } catch (...) {
        tick.stop();
        throw;
    }
    longest = qMax(longest, clock.elapsed() - last);
    return longest;
}

// Every file and folder below the working folder except those the application keeps there.
QStringList leftovers(const QString &root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        if (rel.startsWith(".Pictures-staging") || rel.startsWith("Pictures/"))
            out << rel;
    }
    out.sort();
    return out;
}
}  // namespace

class TestPackages : public QObject {
    Q_OBJECT
    QTemporaryDir m_keep;  // packages carried from one working folder to the next

private slots:
    void roundTripThroughFullAndShortTables() {
        const QString show = "Anne's trip";
        const QString package = m_keep.filePath("full.zip");
        QMap<QString, QByteArray> sent;
        QList<QVariantList> senderPhotoRows;
        {
            AppFixture app;
            app.start();
            TVantrel1 *m = Vantrel1;
            const QString pics = app.path("pics");
            m->ViewTab->SpinBox2->setValue(5);
            m->ViewTab->CMBOBJECTS->setCurrentIndex(1);
            chooseShow(show);
            add(app, {writePhoto(pics + "/beach.png"), writePhoto(pics + "/b/cliff.jpg", {640, 480}),
                      encodeTone(pics + "/m/song.wma", {"avenc_wmav2", "!", "asfmux"}),
                      encodeTone(pics + "/tune.mp3", {"lamemp3enc"})});
            chooseShow("Other");
            add(app, {writePhoto(pics + "/other.jpg")});
            QVERIFY(app.dialogs.errors.isEmpty());
            for (const QString &f : QStringList{"beach.png", "b/cliff.jpg", "m/song.wma", "tune.mp3"})
                sent[QFileInfo(f).fileName()] = readAll(pics + "/" + f);

            selectShareShow(m->ShareTab->CMBSHRSLS2, show);
            m->ShareTab->ShrSend2Btn->setEnabled(true);
            m->ShareTab->ShrSend2Btn->click();
            QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
            QCOMPARE(app.dialogs.questions.last(),
                     QString("Do you want to Send this Slide Show - Anne's trip to selected PC or Device ?"));

            const QString zip = app.path("Transfer2.Zip");
            int rc = -1;
            const QString test = run("unzip", {"-t", zip}, &rc);
            QVERIFY2(rc == 0, qPrintable(test));
            const QStringList entries = {"Transfer2.cds", "Transfer3.cds", "beach.png",
                                         "cliff.jpg",     "song.wma",      "tune.mp3"};
            QCOMPARE(entriesByUnzip(zip), entries);
            QCOMPARE(methodsByZipinfo(zip), QStringList(entries.size(), "deflated"));

            // Both tables: photos first, then music, in the library's order.
            const QList<QVariantList> shortRows = rowsInFile(app.path("Transfer2.cds"));
            const QList<QVariantList> fullRows = rowsInFile(app.path("Transfer3.cds"));
            QCOMPARE(shortRows.size(), 4);
            QCOMPARE(fullRows.size(), 4);
            senderPhotoRows = showRows(m->ClientDataSet1, show);
            QCOMPARE(senderPhotoRows.size(), 2);
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(shortRows[i][ShortField::Name].toString(), show);
                QCOMPARE(fullRows[i][FullField::Name].toString(), show);
                QCOMPARE(shortRows[i][ShortField::Path].toString(), entries[i + 2]);
                QCOMPARE(fullRows[i][FullField::Path].toString(), entries[i + 2]);
                QCOMPARE(shortRows[i][ShortField::LastUpdated].toString(),
                         shortRows[0][ShortField::LastUpdated].toString());
            }
            QCOMPARE(shortRows[0][ShortField::TranTime].toString(), QString("5"));
            QCOMPARE(shortRows[0][ShortField::Type].toString(), senderPhotoRows[0][PhotoField::Type].toString());
            for (int f = PhotoField::TranTime; f <= PhotoField::DateCreated; ++f)
                QCOMPARE(fullRows[1][f], senderPhotoRows[1][f]);
            for (int i : {2, 3}) {
                QCOMPARE(shortRows[i][ShortField::Type].toString(), QString("MP3"));
                QVERIFY(shortRows[i][ShortField::TranTime].toString().isEmpty());
                QCOMPARE(fullRows[i][FullField::Type].toString(), QString("MP3"));
                QCOMPARE(fullRows[i][FullField::DateCreated].toString(),
                         shortRows[i][ShortField::LastUpdated].toString());
                QVERIFY(fullRows[i][FullField::Object].isNull());
            }
            // After a build the photo table stays on the sent show; music is unfiltered.
            QCOMPARE(m->ClientDataSet1.filter(), QString("[SLSName] = 'Anne''s trip'"));
            QVERIFY(m->ClientDataSet2.filter().isEmpty());
            QVERIFY(!m->ClientDataSet8.active() && !m->ClientDataSet9.active());
            QVERIFY(QFile::copy(zip, package));
        }

        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        m->ViewTab->CMBOBJECTS->setCurrentIndex(3);
        m->ViewTab->SpinBox1->setValue(7);
        m->ViewTab->ColorBox1->setColor(QColor(200, 30, 40));
        const QString pictures = app.path("Pictures") + "/";

        UnpackAndImportPackage(package);
        for (auto it = sent.cbegin(); it != sent.cend(); ++it)
            QCOMPARE(readAll(pictures + it.key()), it.value());
        QCOMPARE(m->CURSLIDESHOW, show);
        QVERIFY(items(m->ShareTab->CMBSHRSLS).contains(show));
        QVERIFY(items(tab()->CMBSLDSHW).contains(show));
        // A PNG is not among the receiver's photo extensions: it arrives as a music row.
        QList<QVariantList> photos = showRows(m->ClientDataSet1, show);
        QList<QVariantList> music = showRows(m->ClientDataSet2, show);
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos[0][PhotoField::FilePath].toString(), pictures + "cliff.jpg");
        for (int f = PhotoField::TranTime; f <= PhotoField::BackLightClr; ++f)
            QCOMPARE(photos[0][f], senderPhotoRows[1][f]);
        QStringList musicPaths;
        for (const QVariantList &r : music)
            musicPaths << r[MusicField::FilePath].toString();
        musicPaths.sort();
        QCOMPARE(musicPaths, (QStringList{pictures + "beach.png", pictures + "song.wma", pictures + "tune.mp3"}));
        for (const QVariantList &r : music) {
            const bool png = r[MusicField::FilePath].toString().endsWith(".png");
            QCOMPARE(r[MusicField::Type].toString(),
                     png ? senderPhotoRows[0][PhotoField::Type].toString() : QString("MP3"));
        }
        // Written to the files.
        QCOMPARE(rowsInFile(app.path("SlideShow.cds")).size(), 1);
        QCOMPARE(rowsInFile(app.path("SlideShowAud.cds")).size(), 3);

        // The same package again: rows are rewritten, not added.
        const int photoId = photos[0][PhotoField::ID].toInt();
        UnpackAndImportPackage(package);
        photos = showRows(m->ClientDataSet1, show);
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos[0][PhotoField::ID].toInt(), photoId);
        QCOMPARE(showRows(m->ClientDataSet2, show).size(), 3);

        // A package that carries only the short table: the receiver's View tab settings and "B".
        const QString shortPackage = m_keep.filePath("short.zip");
        {
            ZipWriter w(shortPackage);
            for (const QString &f : QStringList{"Transfer2.cds", "cliff.jpg", "beach.png", "song.wma", "tune.mp3"})
                w.addFile(f, pictures + f);
            w.finish();
        }
        UnpackAndImportPackage(shortPackage);
        QVERIFY(app.dialogs.errors.isEmpty());
        photos = showRows(m->ClientDataSet1, show);
        QCOMPARE(photos.size(), 1);
        QCOMPARE(photos[0][PhotoField::ID].toInt(), photoId);
        QCOMPARE(photos[0][PhotoField::TranTime].toInt(), 5);
        QCOMPARE(photos[0][PhotoField::Object].toString(), m->ViewTab->CMBOBJECTS->currentText());
        QVERIFY(photos[0][PhotoField::Object].toString() != senderPhotoRows[1][PhotoField::Object].toString());
        QCOMPARE(photos[0][PhotoField::BackColor].toLongLong(), qint64(QColor(200, 30, 40).rgba()));
        QCOMPARE(photos[0][PhotoField::LightColor].toLongLong(), qint64(QColor(200, 30, 40).rgba()));
        QCOMPARE(photos[0][PhotoField::ObjMoveTime].toInt(), 7);
        QCOMPARE(photos[0][PhotoField::BackLightClr].toString(), QString("B"));
        QCOMPARE(showRows(m->ClientDataSet2, show).size(), 3);

        // The received show on the Slide Shows tab.
        tab()->CMBSLDSHW->setCurrentIndex(tab()->CMBSLDSHW->findText(show));
        QCOMPARE(tab()->TileList1->count(), 1);
        QCOMPARE(tab()->TileList2->count(), 3);
    }

    // E-mail route: the package is built, the EMail tab gets subject, body line and attachment;
    // with a "Mobile" peer chosen, photos travel as "PA" + show + name.jpg, bytes unchanged.
    void emailRouteWithMobilePeer() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        const QString pics = app.path("pics");
        chooseShow("Trip");
        add(app, {writePhoto(pics + "/a/beach.png"), writePhoto(pics + "/x.gif"), writeSound(pics + "/song.mp3")});
        choosePeer("OmbrixApp1:Pixel Mobile");
        m->EMailTab->Memo1->setPlainText("Hello");
        selectShareShow(m->ShareTab->CMBSHRSLS, "Trip");
        m->ShareTab->ShrEMailBtn->click();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(m->ShareTab->CMBSHRSLS2->currentText(), QString("Trip"));
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem4);
        QCOMPARE(m->EMailTab->Edit19->text(), QString("Send Slide Show - Trip"));
        // The tab was reading, so the route opened a new message first: the old body is gone.
        QCOMPARE(m->EMAIL_MODE, QString("N"));
        QCOMPARE(m->EMailTab->Memo1->toPlainText(), QString("Send Slide Show - Trip"));
        QCOMPARE(m->EMailTab->ListBox5->item(m->EMailTab->ListBox5->count() - 1)->text(), app.path("Transfer2.Zip"));

        const QString zip = app.path("Transfer2.Zip");
        QCOMPARE(entriesByUnzip(zip),
                 (QStringList{"Transfer2.cds", "Transfer3.cds", "PATripbeach.jpg", "PATripx.jpg", "song.mp3"}));
        const QString out = app.path("out");
        run("unzip", {"-q", zip, "-d", out});
        QCOMPARE(readAll(out + "/PATripbeach.jpg"), readAll(pics + "/a/beach.png"));
        QCOMPARE(rowsInFile(out + "/Transfer3.cds")[0][FullField::Path].toString(), QString("beach.png"));
        QCOMPARE(rowsInFile(out + "/Transfer2.cds")[0][ShortField::Path].toString(), QString("beach.png"));
    }

    // No: nothing is built or sent; the e-mail route still fills the EMail tab.
    void answerNo_data() {
        QTest::addColumn<bool>("email");
        QTest::newRow("send") << false;
        QTest::newRow("email") << true;
    }
    void answerNo() {
        QFETCH(bool, email);
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Kept");
        add(app, {writePhoto(app.path("p/one.jpg"))});
        app.dialogs.answers.enqueue(ModalResult::No);
        if (email) {
            selectShareShow(m->ShareTab->CMBSHRSLS, "Kept");
            m->ShareTab->ShrEMailBtn->click();
            QCOMPARE(m->EMailTab->Edit19->text(), QString("Send Slide Show - Kept"));
            QCOMPARE(m->EMailTab->ListBox5->count(), 1);
        } else {
            selectShareShow(m->ShareTab->CMBSHRSLS2, "Kept");
            m->ShareTab->ShrSend2Btn->setEnabled(true);
            m->ShareTab->ShrSend2Btn->click();
        }
        QCOMPARE(app.dialogs.questions.size(), 1);
        QVERIFY(app.dialogs.errors.isEmpty());
        for (const char *f : {"Transfer2.cds", "Transfer3.cds", "Transfer2.Zip"})
            QVERIFY(!QFile::exists(app.path(f)));
    }

    // A photo that cannot be read stops the build naming it; the earlier package stays whole.
    void unreadablePhotoStopsTheBuild() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Gone");
        add(app,
            {writePhoto(app.path("p/one.jpg")), writePhoto(app.path("p/two.jpg")), writeSound(app.path("p/s.mp3"))});
        writeFile(app.path("Transfer2.Zip"), "earlier package");
        QVERIFY(QFile::remove(app.path("p/two.jpg")));
        selectShareShow(m->ShareTab->CMBSHRSLS2, "Gone");
        m->ShareTab->ShrSend2Btn->setEnabled(true);
        m->ShareTab->ShrSend2Btn->click();
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors[0].contains(app.path("p/two.jpg")), qPrintable(app.dialogs.errors[0]));
        QCOMPARE(readAll(app.path("Transfer2.Zip")), QByteArray("earlier package"));
        QVERIFY(m->ClientDataSet2.filter().isEmpty());
        QStringList stray = filesBelow(app.path(""));
        QVERIFY2(stray.filter(QRegularExpression("Transfer2\\.Zip.+")).isEmpty(), qPrintable(stray.join(' ')));
    }

    // A show with music only; two photos with one name in different folders share one entry.
    void musicOnlyAndSameNames() {
        const QString package = m_keep.filePath("same.zip");
        {
            AppFixture app;
            app.start();
            TVantrel1 *m = Vantrel1;
            chooseShow("Tunes");
            add(app, {writeSound(app.path("m/a.mp3")), writeSound(app.path("m/b.wma"))});
            chooseShow("Twins");
            add(app, {writePhoto(app.path("one/x.jpg"), {100, 100}, Qt::red),
                      writePhoto(app.path("two/x.jpg"), {100, 100}, Qt::blue)});
            for (const QString &show : QStringList{"Tunes", "Twins"}) {
                selectShareShow(m->ShareTab->CMBSHRSLS2, show);
                m->ShareTab->ShrSend2Btn->setEnabled(true);
                m->ShareTab->ShrSend2Btn->click();
                QVERIFY(app.dialogs.errors.isEmpty());
                if (show == "Tunes") {
                    QCOMPARE(entriesByUnzip(app.path("Transfer2.Zip")),
                             (QStringList{"Transfer2.cds", "Transfer3.cds", "a.mp3", "b.wma"}));
                    QCOMPARE(rowsInFile(app.path("Transfer3.cds")).size(), 2);
                }
            }
            QCOMPARE(entriesByUnzip(app.path("Transfer2.Zip")),
                     (QStringList{"Transfer2.cds", "Transfer3.cds", "x.jpg", "x.jpg"}));
            QVERIFY(QFile::copy(app.path("Transfer2.Zip"), package));
            writeFile(m_keep.filePath("second-x.jpg"), readAll(app.path("two/x.jpg")));
        }
        // The receiver gets one file, the last one packed, and one photo row for both.
        AppFixture app;
        app.start();
        UnpackAndImportPackage(package);
        QCOMPARE(readAll(app.path("Pictures/x.jpg")), readAll(m_keep.filePath("second-x.jpg")));
        QCOMPARE(showRows(Vantrel1->ClientDataSet1, "Twins").size(), 1);
    }

    // Packages that must not reach the library: the tables and "Pictures" stay as they were.
    void refusedPackagesLeaveTheLibrary_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("named");
        QByteArray garbage("this is not a table file at all");
        QTest::newRow("damaged full table")
            << zipcraft::build({{"Transfer3.cds", garbage}, {"a.jpg", "x"}}) << "Transfer3.cds";
        QTest::newRow("damaged short table") << zipcraft::build({{"Transfer2.cds", garbage}}) << "Transfer2.cds";
        QTest::newRow("no table") << zipcraft::build({{"a.jpg", "x"}}) << "neither";
        QTest::newRow("entry climbing out")
            << zipcraft::build({{"Transfer3.cds", "x"}, {"../../evil.jpg", "x"}}) << "../../evil.jpg";
    }
    void refusedPackagesLeaveTheLibrary() {
        QFETCH(QByteArray, zip);
        QFETCH(QString, named);
        AppFixture app;
        app.start();
        chooseShow("Mine");
        add(app, {writePhoto(app.path("p/one.jpg"))});
        const QByteArray library = readAll(app.path("SlideShow.cds"));
        const QString path = app.path("Temp/Transfer.zip");
        writeFile(path, zip);
        try {
            UnpackAndImportPackage(path);
            QFAIL("the package must be refused");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        }
        QCOMPARE(readAll(app.path("SlideShow.cds")), library);
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), 1);
        QCOMPARE(allRows(Vantrel1->ClientDataSet2), 0);
        if (named.contains(".."))
            QCOMPARE(filesBelow(app.path("Pictures")), QStringList());
        QVERIFY(!QFile::exists(app.path("../evil.jpg")));
    }

    // Transfer tables that are table files but not a package's: refused by name, nothing imported.
    void foreignTransferTables_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("why");
        // clang-format off
        QTest::newRow("photo table as full table") << "Transfer3.cds" << "damaged";
        QTest::newRow("bad display time") << "Transfer2.cds" << "whole number";
        QTest::newRow("path with a folder") << "Transfer3.cds" << "plain file name";
        // clang-format on
    }
    void foreignTransferTables() {
        QFETCH(QString, table);
        QFETCH(QString, why);
        AppFixture app;
        app.start();
        const QString src = app.path("Temp/" + table);
        DataSet t;
        t.setFileName(src);
        t.setFieldDefs(why == "damaged"           ? photoTableFields()
                       : table == "Transfer2.cds" ? shortTransferFields()
                                                  : fullTransferFields());
        t.createDataSet();
        t.append();
        t.fields(1).setValue("Show");
        t.fields(2).setValue(why == "plain file name" ? "../../../etc/x.jpg" : "a.jpg");
        if (why == "whole number")
            t.fields(ShortField::TranTime).setValue("five");
        t.post();
        t.saveToFile();
        const QString zip = app.path("Temp/t.zip");
        {
            ZipWriter w(zip);
            w.addFile(table, src);
            w.finish();
        }
        try {
            UnpackAndImportPackage(zip);
            QFAIL("the table must be refused");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(app.path("Pictures/" + table)) && e.message().contains(why),
                     qPrintable(e.message()));
        }
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), 0);
        QCOMPARE(allRows(Vantrel1->ClientDataSet2), 0);
        QVERIFY(!QFile::exists(app.path("SlideShow.cds")) || rowsInFile(app.path("SlideShow.cds")).isEmpty());
    }

    // Rows that do not fit their fields refuse the package, naming row and field; nothing of
    // the package stays and the library is as it was.
    void rowsOutsideTheirFields_data() {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("why");
        // clang-format off
        QTest::newRow("empty file name") << true << int(FullField::Path) << QVariant("") << "empty";
        QTest::newRow("show name of 3000")
            << true << int(FullField::Name) << QVariant(QString(3000, 'n')) << "3000 characters";
        QTest::newRow("display -5") << true << int(FullField::TranTime) << QVariant(-5) << "outside 1 to 360";
        QTest::newRow("display 0") << true << int(FullField::TranTime) << QVariant(0) << "outside 1 to 360";
        QTest::newRow("display 2147483647")
            << true << int(FullField::TranTime) << QVariant(2147483647) << "outside 1 to 360";
        QTest::newRow("rotation 61") << true << int(FullField::ObjMoveTime) << QVariant(61) << "outside 1 to 60";
        QTest::newRow("width 0") << true << int(FullField::ObjWidth) << QVariant(0.0) << "outside";
        QTest::newRow("colour -1") << true << int(FullField::BackColor) << QVariant(-1LL) << "outside";
        QTest::newRow("effect of 26")
            << true << int(FullField::TranEffect) << QVariant(QString(26, 'e')) << "26 characters";
        QTest::newRow("short: display -5")
            << false << int(ShortField::TranTime) << QVariant("-5") << "outside 1 to 360";
        QTest::newRow("short: display 2147483647")
            << false << int(ShortField::TranTime) << QVariant("2147483647") << "outside 1 to 360";
        QTest::newRow("short: empty file name") << false << int(ShortField::Path) << QVariant("") << "empty";
        QTest::newRow("empty show name") << true << int(FullField::Name) << QVariant("") << "show name is empty";
        QTest::newRow("blank show name") << true << int(FullField::Name) << QVariant(" \t ") << "show name is empty";
        QTest::newRow("show name of direction marks only")
            << true << int(FullField::Name) << QVariant(QString::fromUtf8("\u202e\u2066 ")) << "show name is empty";
        QTest::newRow("short: blank show name")
            << false << int(ShortField::Name) << QVariant("  ") << "show name is empty";
        // Fits the transfer table's 200 characters, not the library's once "Pictures" is before it.
        QTest::newRow("photo path beyond the library's field")
            << true << int(FullField::Path) << QVariant(QString(190, 'p') + ".jpg") << "FilePath field holds 200";
        QTest::newRow("short: music path beyond the library's field")
            << false << int(ShortField::Path) << QVariant(QString(190, 'm') + ".mp3") << "FilePath field holds 200";
        QTest::newRow("file name turned round")
            << true << int(FullField::Path) << QVariant(QString::fromUtf8("b\u202egpj.exe")) << "text-direction";
        // clang-format on
    }
    void rowsOutsideTheirFields() {
        QFETCH(bool, full);
        QFETCH(int, field);
        QFETCH(QVariant, value);
        QFETCH(QString, why);
        AppFixture app;
        app.start();
        chooseShow("Mine");
        add(app, {writePhoto(app.path("p/one.jpg"))});
        const QByteArray library = readAll(app.path("SlideShow.cds"));
        writeFile(app.path("Pictures/b.jpg"), "kept as it was");
        const QString src = app.path("src");
        QDir().mkpath(src);
        const QString table = full ? "Transfer3.cds" : "Transfer2.cds";
        QVariantList good = goodFullRow("Show", "a.jpg"), bad = goodFullRow("Show", "b.jpg");
        if (!full) {
            good = QVariantList{{}, "Show", "a.jpg", "5", "FadeTransition", "jpg", "20261214"};
            bad = QVariantList{{}, "Show", "b.jpg", "5", "FadeTransition", "jpg", "20261214"};
        }
        bad[field] = value;
        writeTable(src + "/" + table, full ? fullTransferFields() : shortTransferFields(), {good, good, bad});
        writeFile(src + "/a.jpg", "photo a");
        writeFile(src + "/b.jpg", "photo b");
        const QString zip = app.path("Temp/t.zip");
        {
            ZipWriter w(zip);
            for (const QString &f : {table, QString("a.jpg"), QString("b.jpg")})
                w.addFile(f, src + "/" + f);
            w.finish();
        }
        try {
            UnpackAndImportPackage(zip);
            QFAIL("the row must be refused");
        } catch (const EAppError &e) {
            const QString fieldName = (full ? fullTransferFields() : shortTransferFields())[field].name;
            QVERIFY2(e.message().contains("row 3, field " + fieldName) && e.message().contains(why),
                     qPrintable(e.message()));
        }
        QCOMPARE(readAll(app.path("SlideShow.cds")), library);
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), 1);
        QCOMPARE(allRows(Vantrel1->ClientDataSet2), 0);
        QCOMPARE(leftovers(app.path("")), QStringList{"Pictures/b.jpg"});
        QCOMPARE(readAll(app.path("Pictures/b.jpg")), QByteArray("kept as it was"));
    }

    // Names from a peer reach the lists and tiles with their control and text-direction
    // characters as blanks, so a name cannot show itself reversed or hide a part of it.
    void controlCharactersInShowNamesAreNeutralised() {
        AppFixture app;
        app.start();
        const QString src = app.path("src");
        QDir().mkpath(src);
        const QString sent = QString::fromUtf8("Trip\u202eevil\tnight\u2067x\u0085");
        writeTable(src + "/Transfer3.cds", fullTransferFields(),
                   {goodFullRow(sent, "a.jpg"), goodFullRow(sent, "b.mp3")});
        writeFile(src + "/a.jpg", "photo a");
        writeFile(src + "/b.mp3", "music b");
        const QString zip = app.path("Temp/t.zip");
        {
            ZipWriter w(zip);
            for (const QString &f : {QString("Transfer3.cds"), QString("a.jpg"), QString("b.mp3")})
                w.addFile(f, src + "/" + f);
            w.finish();
        }
        UnpackAndImportPackage(zip);
        const QString shown = "Trip evil night x ";
        QCOMPARE(Vantrel1->CURSLIDESHOW, shown);
        QCOMPARE(showRows(Vantrel1->ClientDataSet1, shown).size(), 1);
        QCOMPARE(showRows(Vantrel1->ClientDataSet2, shown).size(), 1);
        QComboBox *shows = Vantrel1->SlideShowsTab->CMBSLDSHW;
        QVERIFY(shows->findText(shown) >= 0);
        for (int i = 0; i < shows->count(); ++i)
            for (QChar c : shows->itemText(i))
                QVERIFY2(c.category() != QChar::Other_Control && c.category() != QChar::Other_Format,
                         qPrintable(QString::number(c.unicode(), 16)));
    }

    // Packages that would fill the disk are refused before a byte is unpacked: an honest bomb
    // under the 4 GiB limit, and an honest package larger than the free space.
    void bombsRefusedBeforeWriting_data() {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<bool>("tightDisk");
        QTest::addColumn<QString>("why");
        // 120 times 16 MiB of zeros: 2,013,265,920 bytes from about 2 MB, its checksum true.
        zipcraft::Entry bomb{"Transfer2.cds", ""};
        bomb.payload = zipcraft::zeroBomb(120);
        bomb.declaredSize = qint64(120) << 24;
        const QByteArray zeros(16 << 20, '\0');
        uLong crc = crc32(0, nullptr, 0);
        for (int i = 0; i < 120; ++i)
            crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));
        bomb.declaredCrc = qint64(crc);
        QTest::newRow("2 GB from 2 MB") << zipcraft::build({bomb, {"a.jpg", "x"}}) << false << "times its size";
        // 512 MiB that truly unpack to 512 MiB, on a disk where less than that may be used.
        zipcraft::Entry big{"big.jpg", ""};
        big.payload = zipcraft::zeroBomb(32);
        big.declaredSize = qint64(32) << 24;
        crc = crc32(0, nullptr, 0);
        for (int i = 0; i < 32; ++i)
            crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(zeros.size()));
        big.declaredCrc = qint64(crc);
        QTest::newRow("larger than the free space") << zipcraft::build({{"Transfer2.cds", "x"}, big}) << true << "free";
    }
    void bombsRefusedBeforeWriting() {
        QFETCH(QByteArray, zip);
        QFETCH(bool, tightDisk);
        QFETCH(QString, why);
        AppFixture app;
        app.start();
        const QString path = app.path("Temp/Transfer.zip");
        writeFile(path, zip);
        if (tightDisk) {
            // All but 256 MiB of the disk's free space must stay free: 512 MiB cannot fit, even
            // while other programs change the free space a little.
            const qint64 free = QStorageInfo(app.path("")).bytesAvailable();
            QSettings s(app.path("Vantrel.ini"), QSettings::IniFormat);
            s.setValue(QString::fromLatin1(KeepFreeKey), free - (qint64(256) << 20));
        }
        // Sampled while the import runs: nothing may appear in "Pictures" or beside it.
        QStringList seen;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { seen << leftovers(app.path("")); });
        sampler.start(0);
        try {
            UnpackAndImportPackage(path);
            QFAIL("the package must be refused");
        } catch (const EAppError &e) {
            QVERIFY2(e.message().contains(why) && e.message().contains(path), qPrintable(e.message()));
        }
        sampler.stop();
        seen.removeAll(QString());
        for (const QString &s : seen)
            QVERIFY2(!s.startsWith(".Pictures-staging-") || !s.contains('/'), qPrintable(s));
        QCOMPARE(leftovers(app.path("")), QStringList());
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), 0);
    }

    // A table of 20,000 rows: every row arrives, and a second import rewrites them all.
    void twentyThousandRows() {
        AppFixture app;
        app.start();
        const QString src = app.path("src");
        QDir().mkpath(src);
        QList<QVariantList> rows;
        for (int i = 0; i < 20000; ++i) {
            if (i % 10 == 9) {
                QVariantList music(18);
                music[FullField::Name] = "Big";
                music[FullField::Path] = QString("song%1.mp3").arg(i, 5, 10, QChar('0'));
                music[FullField::Type] = "MP3";
                music[FullField::DateCreated] = "20261214";
                rows << music;
            } else {
                QVariantList r = goodFullRow("Big", QString("p%1.jpg").arg(i, 5, 10, QChar('0')));
                r[FullField::TranTime] = 1 + i % 360;
                rows << r;
            }
        }
        writeTable(src + "/Transfer3.cds", fullTransferFields(), rows);
        const QString zip = app.path("Temp/big.zip");
        {
            ZipWriter w(zip);
            w.addFile("Transfer3.cds", src + "/Transfer3.cds");
            w.finish();
        }
        for (int round = 0; round < 2; ++round) {
            UnpackAndImportPackage(zip);
            QCOMPARE(allRows(Vantrel1->ClientDataSet1), 18000);
            QCOMPARE(allRows(Vantrel1->ClientDataSet2), 2000);
        }
        const QString pictures = app.path("Pictures") + "/";
        const QList<QVariantList> photos = showRows(Vantrel1->ClientDataSet1, "Big");
        QSet<QString> paths;
        for (const QVariantList &r : photos) {
            paths << r[PhotoField::FilePath].toString();
            const int i = r[PhotoField::FilePath].toString().mid(pictures.size() + 1, 5).toInt();
            QCOMPARE(r[PhotoField::TranTime].toInt(), 1 + i % 360);
        }
        QCOMPARE(paths.size(), 18000);
        QVERIFY(paths.contains(pictures + "p19998.jpg"));
        QCOMPARE(rowsInFile(app.path("SlideShow.cds")).size(), 18000);
        QCOMPARE(rowsInFile(app.path("SlideShowAud.cds")).size(), 2000);
        QCOMPARE(Vantrel1->CURSLIDESHOW, QString("Big"));
    }

    // While a large package unpacks, the window's event loop keeps turning (sampled during
    // the import), and the show arrives whole.
    void largePackageKeepsTheWindowTurning() {
        AppFixture app;
        app.start();
        const QString src = app.path("src");
        QDir().mkpath(src);
        writeTable(src + "/Transfer3.cds", fullTransferFields(), {goodFullRow("Large", "big.jpg")});
        QByteArray noise(96 << 20, Qt::Uninitialized);
        QRandomGenerator gen(11);
        for (qsizetype i = 0; i + 4 <= noise.size(); i += 4) {
            const quint32 v = gen.generate();
            memcpy(noise.data() + i, &v, 4);
        }
        writeFile(src + "/big.jpg", noise);
        const QString zip = app.path("Temp/large.zip");
        {
            ZipWriter w(zip);
            w.addFile("Transfer3.cds", src + "/Transfer3.cds");
            w.addFile("big.jpg", src + "/big.jpg");
            w.finish();
        }
        int turnsDuring = 0;
        bool importing = false;
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&] { turnsDuring += importing ? 1 : 0; });
        sampler.start(0);
        importing = true;
        UnpackAndImportPackage(zip);
        importing = false;
        QVERIFY(turnsDuring > 0);
        QCOMPARE(readAll(app.path("Pictures/big.jpg")), noise);
        QCOMPARE(showRows(Vantrel1->ClientDataSet1, "Large").size(), 1);
        QCOMPARE(leftovers(app.path("")), (QStringList{"Pictures/Transfer3.cds", "Pictures/big.jpg"}));
    }

    // Ten rows into a library of 120,000: the library's tables are written while the window's
    // event loop turns (a timer of the GUI thread sees a table's hidden temporary file), the
    // files are whole, and no stall comes near the length of a whole-table save.
    void smallImportIntoLargeLibraryKeepsTheWindowTurning() {
        AppFixture app;
        constexpr int LibraryRows = 120000;
        writeLibrary(app.path("SlideShow.cds"), LibraryRows);
        app.start();
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), LibraryRows);

        const QString src = app.path("src");
        QDir().mkpath(src);
        QList<QVariantList> rows;
        for (int i = 0; i < 9; ++i)
            rows << goodFullRow("Arrived", QString("a%1.jpg").arg(i));
        QVariantList music(18);
        music[FullField::Name] = "Arrived";
        music[FullField::Path] = "tune.mp3";
        music[FullField::Type] = "MP3";
        rows << music;
        writeTable(src + "/Transfer3.cds", fullTransferFields(), rows);
        const QString zip = app.path("Temp/ten.zip");
        {
            ZipWriter w(zip);
            w.addFile("Transfer3.cds", src + "/Transfer3.cds");
            w.finish();
        }

        const QStringList saving = {".SlideShow.cds.*.tmp", ".SlideShowAud.cds.*.tmp"};
        int ticksWhileSaving = 0;
        const qint64 longest =
            longestStall([&] { UnpackAndImportPackage(zip); },
                         [&] { return !QDir(app.path("")).entryList(saving, QDir::Files | QDir::Hidden).isEmpty(); },
                         &ticksWhileSaving);

        QVERIFY(ticksWhileSaving > 0);
        // A generous bound: the window's goal is far below it, a whole-table save far above.
        QVERIFY2(longest < 500, qPrintable(QString("longest stall %1 ms").arg(longest)));
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), LibraryRows + 9);
        QCOMPARE(rowsInFile(app.path("SlideShow.cds")).size(), LibraryRows + 9);
        QCOMPARE(rowsInFile(app.path("SlideShowAud.cds")).size(), 1);
        QCOMPARE(showRows(Vantrel1->ClientDataSet1, "Arrived").size(), 9);
        QVERIFY(!Vantrel1->ClientDataSet1.needsWrite());
        QCOMPARE(QDir(app.path("")).entryList(saving, QDir::Files | QDir::Hidden), QStringList());
    }

    // The music table cannot be written (a folder holds its file's name) after the photo table
    // was: the import fails, the photo file goes back to what it held, so the two files never
    // disagree, the library is read back while the window turns, and the received photo goes.
    void failedImportIntoLargeLibraryLeavesItsFilesAsTheyWere() {
        AppFixture app;
        constexpr int LibraryRows = 120000;
        writeLibrary(app.path("SlideShow.cds"), LibraryRows);
        app.start();
        QVERIFY(QDir().mkdir(app.path("SlideShowAud.cds")));
        const QString src = app.path("src");
        QDir().mkpath(src);
        writeTable(src + "/Transfer3.cds", fullTransferFields(),
                   {goodFullRow("Arrived", "a0.jpg"), goodFullRow("Arrived", "a1.jpg")});
        writeFile(src + "/a0.jpg", "not looked at");
        const QString zip = app.path("Temp/two.zip");
        {
            ZipWriter w(zip);
            w.addFile("Transfer3.cds", src + "/Transfer3.cds");
            w.addFile("a0.jpg", src + "/a0.jpg");
            w.finish();
        }
        QString error;
        const qint64 longest = longestStall([&] {
            try {
                UnpackAndImportPackage(zip);
            } catch (const EAppError &e) {
                error = e.message();
            }
        });
        QVERIFY2(error.contains("SlideShowAud.cds"), qPrintable(error));
        QCOMPARE(rowsInFile(app.path("SlideShow.cds")).size(), LibraryRows);
        QCOMPARE(allRows(Vantrel1->ClientDataSet1), LibraryRows);
        QVERIFY(showRows(Vantrel1->ClientDataSet1, "Arrived").isEmpty());
        QVERIFY(!QFile::exists(app.path("Pictures/a0.jpg")));
        QVERIFY2(longest < 500, qPrintable(QString("longest stall %1 ms").arg(longest)));
        QDir(app.path("SlideShowAud.cds")).removeRecursively();
    }

    // Quit while a large package unpacks: the unpack stops at its next step instead of running
    // to its end, and nothing of the package is left or imported.
    void quitStopsAnUnpack() {
        AppFixture app;
        app.start();
        const QString src = app.path("src");
        QDir().mkpath(src);
        writeTable(src + "/Transfer3.cds", fullTransferFields(), {goodFullRow("Large", "big.jpg")});
        QByteArray noise(160 << 20, Qt::Uninitialized);
        QRandomGenerator gen(12);
        for (qsizetype i = 0; i + 4 <= noise.size(); i += 4) {
            const quint32 v = gen.generate();
            memcpy(noise.data() + i, &v, 4);
        }
        writeFile(src + "/big.jpg", noise);
        noise.clear();
        const QString zip = app.path("Temp/large.zip");
        {
            ZipWriter w(zip);
            w.addFile("Transfer3.cds", src + "/Transfer3.cds");
            w.addFile("big.jpg", src + "/big.jpg");
            w.finish();
        }
        QTimer::singleShot(20, [] { QCoreApplication::exit(0); });
        QString error;
        try {
            UnpackAndImportPackage(zip);
        } catch (const EAppError &e) {
            error = e.message();
        }
        // A later event loop runs again, as after any quit that a new exec() follows.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        QVERIFY2(error.contains("stopped"), qPrintable(error));
        QVERIFY(showRows(Vantrel1->ClientDataSet1, "Large").isEmpty());
        QCOMPARE(leftovers(app.path("")), QStringList());
    }
};

QTEST_MAIN(TestPackages)
#include "tst_packages.moc"
