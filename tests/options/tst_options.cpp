// The Options tab's Save, backup and restore of the table files, and the help and
// getting-started windows, driven through the windows' own controls.
#include "AppFixture.h"
#include "TestFiles.h"
#include "mail/Accounts.h"
#include "platform/dataset/DataSet.h"
#include "platform/tiles/TileList.h"
#include "sharing/ShareTab.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

namespace {

const QStringList kTableFiles = {"SlideShow.cds", "SlideShowAud.cds", "Options.cds", "EMailCfg.cds"};

TOptionsTab *tab() { return Vantrel1->OptionsTab; }

// A photo table file with one row per (show, photo path), written before the application starts.
void writePhotoTable(const QString &path, const QList<QPair<QString, QString>> &rows) {
    DataSet t;
    t.setFieldDefs(photoTableFields());
    t.setFileName(path);
    t.createDataSet();
    for (const auto &r : rows) {
        t.append();
        t.fields(PhotoField::SLSName).setValue(r.first);
        t.fields(PhotoField::FilePath).setValue(r.second);
        t.post();
    }
    t.saveToFile();
}

int rowsIn(const QString &path) {
    DataSet t(QStringLiteral("check"));
    t.setFileName(path);
    t.open();
    return t.recordCount();
}

qint64 optionIn(const QString &path, int field) {
    DataSet t(QStringLiteral("check"));
    t.setFileName(path);
    t.open();
    t.first();
    return t.fields(field).asInteger();
}

using testfiles::readAll;
using testfiles::writeFile;

QString question(const QString &path) { return "File: " + path + " AlreadyExists. Do you want to Replace the File ?"; }

// Appends one row to each of the four live tables and stores TRANS_TIME, so every table differs
// from what it held before.
void changeEveryTable(int transTime) {
    TVantrel1 *m = Vantrel1;
    m->ClientDataSet1.append();
    m->ClientDataSet1.fields(PhotoField::SLSName).setValue("Added");
    m->ClientDataSet1.fields(PhotoField::FilePath).setValue("/photos/added.jpg");
    m->ClientDataSet1.post();
    m->ClientDataSet2.append();
    m->ClientDataSet2.fields(MusicField::SLSName).setValue("Added");
    m->ClientDataSet2.fields(MusicField::FilePath).setValue("/music/added.mp3");
    m->ClientDataSet2.post();
    m->ClientDataSet10.append();
    m->ClientDataSet10.fields(AcctField::AccountName).setValue(QString("Acct%1").arg(transTime));
    m->ClientDataSet10.post();
    m->TRANS_TIME = transTime;
    m->UpDateOptions();
}

// Shows the "Backup / Restore" sub-tab, selects the operation and presses the button.
// An empty pickedFile cancels the dialog.
void runBackRest(AppFixture &app, bool backup, const QString &pickedFile) {
    TOptionsTab *o = tab();
    o->TabControl2->setCurrentWidget(o->TabItem8);
    (backup ? o->RDBACKREST1 : o->RDBACKREST2)->setChecked(true);
    QCOMPARE(o->OSaveBtn->text(), QString(backup ? "Backup" : "Restore"));
    app.dialogs.files.enqueue(pickedFile.isEmpty() ? QStringList() : QStringList{pickedFile});
    QTest::mouseClick(o->OSaveBtn, Qt::LeftButton);
}

// Every live table is open on its file in the working folder.
void verifyTablesAttached() {
    TVantrel1 *m = Vantrel1;
    const QList<DataSet *> tables = {&m->ClientDataSet1, &m->ClientDataSet2, &m->ClientDataSet3, &m->ClientDataSet10};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(tables[i]->active(), qPrintable(kTableFiles[i]));
        QCOMPARE(tables[i]->fileName(), m->ROOTPATH + "/" + kTableFiles[i]);
    }
}

QString helpLines(int first, int last) {
    QStringList out;
    const QTextDocument *doc = HelpWin1->Memo2->document();
    for (int i = first; i <= last; ++i)
        out << doc->findBlockByNumber(i).text();
    return out.join('\n');
}

// Size of the text at the start of a block of the page.
qreal pointSizeAt(const QTextBlock &b) {
    QTextCursor c(b);
    c.movePosition(QTextCursor::NextCharacter);
    return c.charFormat().fontPointSize();
}

QString quikLines(int first, int last) {
    QStringList out;
    const QTextDocument *doc = QuikStart1->Memo2->document();
    for (int i = first; i <= last; ++i)
        out << doc->findBlockByNumber(i).text();
    return out.join('\n');
}

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

}  // namespace

class TestOptions : public QObject {
    Q_OBJECT
private slots:
    // ---- Save ----

    void saveStoresEveryOption_data() {
        QTest::addColumn<int>("subTab");
        QTest::newRow("from General Options") << 0;
        QTest::newRow("from EMail Options") << 1;
    }
    void saveStoresEveryOption() {
        QFETCH(int, subTab);
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}, {"Beach", "/p/b.jpg"}});
        app.start();
        TVantrel1 *m = Vantrel1;
        TOptionsTab *o = tab();
        m->TabControl1->setCurrentWidget(m->TabItem5);
        QCoreApplication::processEvents();

        // Style: a click on a row of the style list.
        QListWidgetItem *style = o->ListBox3->item(3);
        QVERIFY(style);
        const QString styleName = style->text();
        QTest::mouseClick(o->ListBox3->viewport(), Qt::LeftButton, {}, o->ListBox3->visualItemRect(style).center());
        QCOMPARE(m->STYLE_NAME, styleName);

        o->CMBSTRTSLS->setCurrentIndex(o->CMBSTRTSLS->findText("Beach"));
        app.dialogs.files.enqueue({"/srv/incoming/photos/a.jpg"});
        QTest::mouseDClick(o->Edit2, Qt::LeftButton);
        QCOMPARE(o->Edit2->text(), QString("/srv/incoming/photos/"));
        o->SpinBox3->setValue(17);
        o->Edit21->setText("Studio");
        o->CHKAUTOSLS->setChecked(true);
        o->CHKAUTOSTRTSLS->setChecked(true);
        o->CHKDSPBLD->setChecked(true);
        o->Edit5->setText("me@example.org");
        QLineEdit *to[] = {o->Edit6,  o->Edit7,  o->Edit8,  o->Edit9,  o->Edit10,
                           o->Edit11, o->Edit12, o->Edit13, o->Edit14, o->Edit15};
        for (int i = 0; i < 10; ++i)
            to[i]->setText(QString("friend%1@example.org").arg(i + 1));
        o->CHKTOEMAIL->setChecked(true);
        o->SpinBox4->setValue(250);

        o->TabControl2->setCurrentIndex(subTab);
        QCOMPARE(o->OSaveBtn->text(), QString("Save"));
        QTest::mouseClick(o->OSaveBtn, Qt::LeftButton);
        QVERIFY(app.dialogs.errors.isEmpty());

        app.restart(false);
        m = Vantrel1;
        o = tab();
        QCOMPARE(m->STYLE_NAME, styleName);
        QCOMPARE(m->STYLE_INDEX, 3);
        QCOMPARE(m->STARTSLS, QString("Beach"));
        QCOMPARE(m->CURSLIDESHOW, QString("Beach"));
        QCOMPARE(o->CMBSTRTSLS->currentText(), QString("Beach"));
        QCOMPARE(m->DWNLDPICTPATH, QString("/srv/incoming/photos/"));
        QCOMPARE(o->Edit2->text(), QString("/srv/incoming/photos/"));
        QCOMPARE(m->TRANS_TIME, 17);
        QCOMPARE(o->SpinBox3->value(), 17);
        QCOMPARE(m->IPUSER_NAME, QString("Studio"));
        QCOMPARE(o->Edit21->text(), QString("Studio"));
        QVERIFY(m->AUTORUN_FLG && o->CHKAUTOSLS->isChecked());
        QVERIFY(m->AUTOSTRT_FLG && o->CHKAUTOSTRTSLS->isChecked());
        QVERIFY(m->EMBOLD_FLG && o->CHKDSPBLD->isChecked());
        QCOMPARE(m->FROM_EMAIL, QString("me@example.org"));
        QCOMPARE(o->Edit5->text(), QString("me@example.org"));
        QLineEdit *to2[] = {o->Edit6,  o->Edit7,  o->Edit8,  o->Edit9,  o->Edit10,
                            o->Edit11, o->Edit12, o->Edit13, o->Edit14, o->Edit15};
        for (int i = 0; i < 10; ++i)
            QCOMPARE(to2[i]->text(), QString("friend%1@example.org").arg(i + 1));
        QVERIFY(m->AUTOFILLEM_FLG && o->CHKTOEMAIL->isChecked());
        QCOMPARE(m->NUMEMAIL_READ, 250);
        QCOMPARE(o->SpinBox4->value(), 250);
    }

    void typedStartupShowKeepsTheChosenOne() {
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}, {"Beach", "/p/b.jpg"}});
        app.start();
        TOptionsTab *o = tab();
        o->CMBSTRTSLS->setCurrentIndex(o->CMBSTRTSLS->findText("Alps"));
        QCOMPARE(Vantrel1->STARTSLS, QString("Alps"));
        o->CMBSTRTSLS->lineEdit()->selectAll();
        QTest::keyClicks(o->CMBSTRTSLS->lineEdit(), "Nowhere");
        QCOMPARE(o->CMBSTRTSLS->currentText(), QString("Nowhere"));
        QCOMPARE(Vantrel1->STARTSLS, QString("Alps"));
        QTest::mouseClick(o->OSaveBtn, Qt::LeftButton);
        app.restart(false);
        QCOMPARE(Vantrel1->STARTSLS, QString("Alps"));
        QCOMPARE(tab()->CMBSTRTSLS->currentText(), QString("Alps"));
    }

    // ---- Caption of the Save button ----

    void captionFollowsRadioButtons() {
        AppFixture app;
        app.start();
        TOptionsTab *o = tab();
        QCOMPARE(o->GroupBox1->title(), QString(" Backup or Restore All Files "));
        QCOMPARE(o->RDBACKREST1->text(), QString("Backup All Pellucy Files"));
        QCOMPARE(o->RDBACKREST2->text(), QString("Restore All Pellucy Files"));
        QVERIFY(o->RDBACKREST1->isChecked());
        QCOMPARE(o->OSaveBtn->text(), QString("Save"));

        o->TabControl2->setCurrentWidget(o->TabItem8);
        QCOMPARE(o->OSaveBtn->text(), QString("Backup"));
        QTest::mouseClick(o->RDBACKREST2, Qt::LeftButton);
        QVERIFY(o->RDBACKREST2->isChecked() && !o->RDBACKREST1->isChecked());
        QCOMPARE(o->OSaveBtn->text(), QString("Restore"));
        QTest::mouseClick(o->RDBACKREST1, Qt::LeftButton);
        QCOMPARE(o->OSaveBtn->text(), QString("Backup"));

        o->TabControl2->setCurrentWidget(o->TabItem7);
        QCOMPARE(o->OSaveBtn->text(), QString("Save"));
        // A change away from the sub-tab leaves the button saving.
        o->RDBACKREST2->setChecked(true);
        QCOMPARE(o->OSaveBtn->text(), QString("Save"));
        o->TabControl2->setCurrentWidget(o->TabItem8);
        QCOMPARE(o->OSaveBtn->text(), QString("Restore"));
        o->TabControl2->setCurrentWidget(o->TabItem6);
        QCOMPARE(o->OSaveBtn->text(), QString("Save"));
    }

    // The button runs the operation its caption names; a cancelled dialog ends it untouched.
    void buttonRunsTheNamedOperation_data() {
        QTest::addColumn<bool>("backup");
        QTest::newRow("Backup") << true;
        QTest::newRow("Restore") << false;
    }
    void buttonRunsTheNamedOperation() {
        QFETCH(bool, backup);
        AppFixture app;
        app.start();
        const QByteArray options = readAll(app.path("Options.cds"));
        app.dialogs.fileRequests.clear();
        runBackRest(app, backup, QString());  // cancelled
        QCOMPARE(app.dialogs.fileRequests.size(), 1);
        const FileDialogRequest &r = app.dialogs.fileRequests.first();
        QCOMPARE(r.save, backup);
        QCOMPARE(r.fileName, QString(backup ? "Backup.d" : "Restore.d"));
        if (!backup) {
            QCOMPARE(r.filter, QString("CDS Files|*.CDS"));
            QVERIFY(!r.multiSelect);
        }
        QVERIFY(Vantrel1->WKFOLDER.isEmpty());
        QVERIFY(app.dialogs.questions.isEmpty());
        QVERIFY(app.dialogs.errors.isEmpty());
        QCOMPARE(readAll(app.path("Options.cds")), options);
        verifyTablesAttached();
    }

    // ---- Backup ----

    void backupIntoEmptyThenFullFolder_data() {
        QTest::addColumn<QList<ModalResult>>("answers");
        // clang-format off
        QTest::newRow("all Yes")
            << QList<ModalResult>{ModalResult::Yes, ModalResult::Yes, ModalResult::Yes, ModalResult::Yes};
        QTest::newRow("all No")
            << QList<ModalResult>{ModalResult::No, ModalResult::No, ModalResult::No, ModalResult::No};
        QTest::newRow("mixed")
            << QList<ModalResult>{ModalResult::Yes, ModalResult::No, ModalResult::No, ModalResult::Yes};
        // Only No skips: a closed dialog goes on.
        QTest::newRow("closed")
            << QList<ModalResult>{ModalResult::No, ModalResult::Cancel, ModalResult::Yes, ModalResult::No};
        // clang-format on
    }
    void backupIntoEmptyThenFullFolder() {
        QFETCH(QList<ModalResult>, answers);
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}, {"Alps", "/p/b.jpg"}});
        app.start();
        QTemporaryDir bak;
        const QString folder = bak.path();

        runBackRest(app, true, folder + "/Backup.d");
        QVERIFY2(app.dialogs.questions.isEmpty(), qPrintable(app.dialogs.questions.join('\n')));
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(Vantrel1->WKFOLDER, folder);
        QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        written.sort();
        QStringList expected = kTableFiles;
        expected.sort();
        QCOMPARE(written, expected);  // no Backup.d, no temporary files
        QCOMPARE(rowsIn(folder + "/SlideShow.cds"), 2);
        QCOMPARE(rowsIn(folder + "/SlideShowAud.cds"), 0);
        QCOMPARE(rowsIn(folder + "/EMailCfg.cds"), 0);
        QCOMPARE(optionIn(folder + "/Options.cds", OptField::TranEffSec), 3);
        QCOMPARE(QFile::permissions(folder + "/EMailCfg.cds") & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        verifyTablesAttached();

        changeEveryTable(9);
        app.dialogs.answers = QQueue<ModalResult>{answers};
        runBackRest(app, true, folder + "/Backup.d");
        QStringList asked;
        for (const QString &f : kTableFiles)
            asked << question(folder + "/" + f);
        QCOMPARE(app.dialogs.questions, asked);
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        const bool replaced[4] = {answers[0] != ModalResult::No, answers[1] != ModalResult::No,
                                  answers[2] != ModalResult::No, answers[3] != ModalResult::No};
        QCOMPARE(rowsIn(folder + "/SlideShow.cds"), replaced[0] ? 3 : 2);
        QCOMPARE(rowsIn(folder + "/SlideShowAud.cds"), replaced[1] ? 1 : 0);
        QCOMPARE(optionIn(folder + "/Options.cds", OptField::TranEffSec), replaced[2] ? 9 : 3);
        QCOMPARE(rowsIn(folder + "/EMailCfg.cds"), replaced[3] ? 1 : 0);
        // Whatever was answered, the working tables keep every change.
        verifyTablesAttached();
        Vantrel1->ClientDataSet1.setFilter(QString());
        Vantrel1->ClientDataSet2.setFilter(QString());
        QCOMPARE(Vantrel1->ClientDataSet1.recordCount(), 3);
        QCOMPARE(Vantrel1->ClientDataSet2.recordCount(), 1);
        QCOMPARE(Vantrel1->ClientDataSet10.recordCount(), 1);
        QCOMPARE(Vantrel1->TRANS_TIME, 9);
        app.stop();
        QCOMPARE(rowsIn(app.path("SlideShow.cds")), 3);
        QCOMPARE(rowsIn(app.path("SlideShowAud.cds")), 1);
        QCOMPARE(rowsIn(app.path("EMailCfg.cds")), 1);
    }

    // Backup and restore say on the status line what they did: the folder and the files copied,
    // and those they left as they were.
    void backupAndRestoreSayWhatTheyDid() {
        AppFixture app;
        app.start();
        QTemporaryDir bak;
        const QString folder = QDir::toNativeSeparators(bak.path());
        QLabel *status = Vantrel1->Label7;
        status->setText("Alps has no photos to run.");
        runBackRest(app, true, bak.path() + "/Backup.d");
        QCOMPARE(status->text(),
                 "Backed up to " + folder + ": SlideShow.cds, SlideShowAud.cds, Options.cds and EMailCfg.cds.");

        app.dialogs.answers = QQueue<ModalResult>{
            QList<ModalResult>{ModalResult::Yes, ModalResult::No, ModalResult::No, ModalResult::Yes}};
        runBackRest(app, true, bak.path() + "/Backup.d");
        QCOMPARE(status->text(), "Backed up to " + folder +
                                     ": SlideShow.cds and EMailCfg.cds; kept the older SlideShowAud.cds and "
                                     "Options.cds there.");

        app.dialogs.answers =
            QQueue<ModalResult>{QList<ModalResult>{ModalResult::No, ModalResult::No, ModalResult::No, ModalResult::No}};
        runBackRest(app, true, bak.path() + "/Backup.d");
        QCOMPARE(status->text(), "Nothing backed up to " + folder +
                                     "; kept the older SlideShow.cds, SlideShowAud.cds, Options.cds and EMailCfg.cds "
                                     "there.");

        QFile::remove(bak.filePath("Options.cds"));
        app.dialogs.answers =
            QQueue<ModalResult>{QList<ModalResult>{ModalResult::Yes, ModalResult::No, ModalResult::Yes}};
        runBackRest(app, false, bak.filePath("SlideShow.cds"));
        QCOMPARE(status->text(), "Restored from " + folder +
                                     ": SlideShow.cds and EMailCfg.cds; kept SlideShowAud.cds; Options.cds not "
                                     "restored (not in both folders).");
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
    }

    // A style chosen but not saved gives way to the stored one when a backup reloads the options:
    // the style list then shows the stored style, the one in use.
    void styleListShowsStyleInUseAfterBackup() {
        AppFixture app;
        app.start();
        QListWidget *styles = tab()->ListBox3;
        const int dark = StyleBooks::indexOf("Dark");
        styles->setCurrentRow(dark);  // as the arrow keys choose it
        QCOMPARE(StyleBooks::appliedIndex(Vantrel1), dark);
        QCOMPARE(styles->currentRow(), dark);
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        QCOMPARE(StyleBooks::appliedIndex(Vantrel1), 0);  // "Air", as stored
        QCOMPARE(styles->currentRow(), StyleBooks::appliedIndex(Vantrel1));
        QCOMPARE(styles->currentItem()->text(), QString("Air"));
    }

    // A backup reloads the options from the record: changes that were not saved give way.
    void backupReloadsStoredOptions() {
        AppFixture app;
        app.start();
        tab()->SpinBox3->setValue(44);  // not saved
        QCOMPARE(Vantrel1->TRANS_TIME, 44);
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        QCOMPARE(Vantrel1->TRANS_TIME, 3);
        QCOMPARE(tab()->SpinBox3->value(), 3);
        QCOMPARE(optionIn(bak.path() + "/Options.cds", OptField::TranEffSec), 3);
    }

    // Root ignores permission bits, so the unwritable folder is a path below a regular file, or a
    // folder standing where a backup file should go.
    void backupIntoUnwritableFolder_data() {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QStringList>("writtenBefore");
        QTest::newRow("folder below a file") << "" << QStringList{};
        QTest::newRow("Options.cds is a folder") << "Options.cds" << QStringList{"SlideShow.cds", "SlideShowAud.cds"};
    }
    void backupIntoUnwritableFolder() {
        QFETCH(QString, blocker);
        QFETCH(QStringList, writtenBefore);
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}});
        app.start();
        QTemporaryDir bak;
        QString folder;
        if (blocker.isEmpty()) {
            writeFile(bak.filePath("plainfile"), "not a folder");
            folder = bak.filePath("plainfile");
        } else {
            folder = bak.path();
            QVERIFY(QDir(folder).mkdir(blocker));
        }
        changeEveryTable(12);

        runBackRest(app, true, folder + "/Backup.d");
        QCOMPARE(app.dialogs.errors.size(), 1);
        const QString error = app.dialogs.errors.first();
        QVERIFY2(error.startsWith("Backup stopped"), qPrintable(error));
        QVERIFY2(error.contains(Vantrel1->ROOTPATH), qPrintable(error));
        for (const QString &f : writtenBefore) {
            QVERIFY2(error.contains(f), qPrintable(error));
            QVERIFY(QFile::exists(folder + "/" + f));
        }
        verifyTablesAttached();
        QCOMPARE(Vantrel1->TRANS_TIME, 12);

        // The tables go on saving to the working folder.
        Vantrel1->TRANS_TIME = 21;
        Vantrel1->UpDateOptions();
        QCOMPARE(optionIn(app.path("Options.cds"), OptField::TranEffSec), 21);
        app.stop();
        QCOMPARE(rowsIn(app.path("SlideShow.cds")), 2);
        QCOMPARE(rowsIn(app.path("SlideShowAud.cds")), 1);
        QCOMPARE(rowsIn(app.path("EMailCfg.cds")), 1);
        if (blocker.isEmpty())
            QCOMPARE(QFileInfo(folder).isFile(), true);
    }

    // A later cancelled dialog does not fall back to the folder picked before.
    void cancelledBackupLeavesEarlierBackupAlone() {
        AppFixture app;
        app.start();
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        QMap<QString, QByteArray> before;
        for (const QString &f : kTableFiles)
            before[f] = readAll(bak.filePath(f));
        changeEveryTable(30);
        runBackRest(app, true, QString());
        QVERIFY(app.dialogs.questions.isEmpty());
        for (const QString &f : kTableFiles)
            QCOMPARE(readAll(bak.filePath(f)), before[f]);
    }

    // ---- Restore ----

    void restoreReplacesTablesAndRestartLoadsThem() {
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}});
        app.start();
        changeEveryTable(7);  // state A: 2 photos, 1 music, 1 account, TRANS_TIME 7
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        QVERIFY(app.dialogs.errors.isEmpty());
        changeEveryTable(8);  // state B
        changeEveryTable(9);
        Vantrel1->ClientDataSet1.setFilter(QString());
        QCOMPARE(Vantrel1->ClientDataSet1.recordCount(), 4);

        app.dialogs.questions.clear();
        runBackRest(app, false, bak.filePath("SlideShow.cds"));
        QStringList asked;
        for (const QString &f : kTableFiles)
            asked << question(Vantrel1->ROOTPATH + "/" + f);
        QCOMPARE(app.dialogs.questions, asked);
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        QCOMPARE(Vantrel1->WKFOLDER, bak.path());
        verifyTablesAttached();
        Vantrel1->ClientDataSet1.setFilter(QString());
        Vantrel1->ClientDataSet2.setFilter(QString());
        QCOMPARE(Vantrel1->ClientDataSet1.recordCount(), 2);
        QCOMPARE(Vantrel1->ClientDataSet2.recordCount(), 1);
        QCOMPARE(Vantrel1->ClientDataSet10.recordCount(), 1);
        QCOMPARE(rowsIn(app.path("SlideShow.cds")), 2);
        QCOMPARE(optionIn(app.path("Options.cds"), OptField::TranEffSec), 7);
        // The restored options are in force at once, not only from the next start.
        QCOMPARE(Vantrel1->TRANS_TIME, 7);
        QCOMPARE(tab()->SpinBox3->value(), 7);
        const QStringList leftovers = QDir(app.dir.path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden);
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(' ')));

        app.restart(false);
        QCOMPARE(Vantrel1->TRANS_TIME, 7);
        QCOMPARE(tab()->SpinBox3->value(), 7);
        Vantrel1->ClientDataSet1.setFilter(QString());
        Vantrel1->ClientDataSet2.setFilter(QString());
        QCOMPARE(Vantrel1->ClientDataSet1.recordCount(), 2);
        QCOMPARE(Vantrel1->ClientDataSet2.recordCount(), 1);
        QCOMPARE(Vantrel1->ClientDataSet10.recordCount(), 1);
    }

    // What the screen shows follows the restored tables at once: the four name lists and the
    // tiles of the show named in the show box, also a name typed there before the restore.
    void restoreRefreshesNamesAndTiles_data() {
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QStringList>("tiles");
        QTest::newRow("show kept, more photos") << "Alps" << QStringList{"a.png", "b.png"};
        QTest::newRow("typed name of a restored show") << "Holiday" << QStringList{"h.png"};
    }
    void restoreRefreshesNamesAndTiles() {
        QFETCH(QString, boxText);
        QFETCH(QStringList, tiles);
        AppFixture app;
        for (const QString &f : QStringList{"a.png", "b.png", "h.png"})
            QImage(8, 8, QImage::Format_RGB32).save(app.path(f));
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", app.path("a.png")}});
        app.start();
        QTemporaryDir bak;
        writePhotoTable(bak.filePath("SlideShow.cds"),
                        {{"Alps", app.path("a.png")}, {"Alps", app.path("b.png")}, {"Holiday", app.path("h.png")}});
        TSlideShowsTab *s = Vantrel1->SlideShowsTab;
        s->CMBSLDSHW->setEditText(boxText);
        s->LoadTileList1();
        QCOMPARE(s->TileList1->count(), boxText == "Alps" ? 1 : 0);

        runBackRest(app, false, bak.filePath("SlideShow.cds"));
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        const QList<QComboBox *> lists = {s->CMBSLDSHW, tab()->CMBSTRTSLS, Vantrel1->ShareTab->CMBSHRSLS,
                                          Vantrel1->ShareTab->CMBSHRSLS2};
        for (QComboBox *list : lists) {
            QStringList names;
            for (int i = 0; i < list->count(); ++i)
                names << list->itemText(i);
            QCOMPARE(names, QStringList({"Alps", "Holiday"}));
        }
        QCOMPARE(s->CMBSLDSHW->currentText(), boxText);
        QCOMPARE(Vantrel1->CURSLIDESHOW, boxText);
        QStringList shown;
        for (int i = 0; i < s->TileList1->count(); ++i)
            shown << QFileInfo(s->TileList1->tile(i).dataString()).fileName();
        QCOMPARE(shown, tiles);
    }

    void restoreSkipsMissingFilesSilently_data() {
        QTest::addColumn<QStringList>("inBackup");
        QTest::addColumn<QList<ModalResult>>("answers");
        QTest::addColumn<QStringList>("restored");
        // clang-format off
        QTest::newRow("two of four")
            << QStringList{"SlideShow.cds", "Options.cds"} << QList<ModalResult>{ModalResult::Yes, ModalResult::Yes}
            << QStringList{"SlideShow.cds", "Options.cds"};
        QTest::newRow("No keeps the working file")
            << QStringList{"SlideShowAud.cds", "EMailCfg.cds"} << QList<ModalResult>{ModalResult::No, ModalResult::Yes}
            << QStringList{"EMailCfg.cds"};
        QTest::newRow("empty folder") << QStringList{} << QList<ModalResult>{} << QStringList{};
        // clang-format on
    }
    void restoreSkipsMissingFilesSilently() {
        QFETCH(QStringList, inBackup);
        QFETCH(QList<ModalResult>, answers);
        QFETCH(QStringList, restored);
        AppFixture app;
        app.start();
        changeEveryTable(5);
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        for (const QString &f : kTableFiles) {
            if (!inBackup.contains(f))
                QVERIFY(QFile::remove(bak.filePath(f)));
        }
        writeFile(bak.filePath("pick.txt"), "any file names the folder");
        changeEveryTable(6);
        app.stop();  // every working file now exists and differs from the backup
        app.start();
        QMap<QString, QByteArray> before;
        for (const QString &f : kTableFiles)
            before[f] = readAll(app.path(f));

        app.dialogs.questions.clear();
        app.dialogs.answers = QQueue<ModalResult>{answers};
        runBackRest(app, false, bak.filePath("pick.txt"));
        QStringList asked;
        for (const QString &f : kTableFiles) {
            if (inBackup.contains(f))
                asked << question(Vantrel1->ROOTPATH + "/" + f);
        }
        QCOMPARE(app.dialogs.questions, asked);
        QVERIFY(app.dialogs.errors.isEmpty());
        QVERIFY(app.dialogs.messages.isEmpty());
        for (const QString &f : kTableFiles) {
            if (restored.contains(f))
                QCOMPARE(readAll(app.path(f)), readAll(bak.filePath(f)));
            else
                QCOMPARE(readAll(app.path(f)), before[f]);
        }
        verifyTablesAttached();
    }

    // A working file that does not exist yet is not restored, even when the backup holds it.
    void restoreNeedsTheWorkingFile() {
        AppFixture app;
        app.start();
        QTemporaryDir bak;
        runBackRest(app, true, bak.path() + "/Backup.d");
        app.stop();
        for (const QString &f : QStringList{"SlideShow.cds", "SlideShowAud.cds", "EMailCfg.cds"})
            QVERIFY(QFile::remove(app.path(f)));
        app.start(false);  // tables created empty, their files not written yet
        app.dialogs.questions.clear();
        runBackRest(app, false, bak.filePath("Options.cds"));
        QCOMPARE(app.dialogs.questions, QStringList{question(Vantrel1->ROOTPATH + "/Options.cds")});
    }

    void restoreOfForeignFileLeavesTableAlone_data() {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("not a table file") << QByteArray("junk");
        QTest::newRow("another table") << QByteArray("options");
    }
    void restoreOfForeignFileLeavesTableAlone() {
        QFETCH(QByteArray, kind);
        AppFixture app;
        writePhotoTable(app.path("SlideShow.cds"), {{"Alps", "/p/a.jpg"}});
        app.start();
        QTemporaryDir bak;
        if (kind == "junk")
            writeFile(bak.filePath("SlideShow.cds"), "this is not a table file\n");
        else
            QVERIFY(QFile::copy(app.path("Options.cds"), bak.filePath("SlideShow.cds")));
        const QByteArray working = readAll(app.path("SlideShow.cds"));
        runBackRest(app, false, bak.filePath("SlideShow.cds"));
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors.first().contains("SlideShow.cds"), qPrintable(app.dialogs.errors.first()));
        QCOMPARE(readAll(app.path("SlideShow.cds")), working);
        verifyTablesAttached();
        Vantrel1->ClientDataSet1.setFilter(QString());
        QCOMPARE(Vantrel1->ClientDataSet1.recordCount(), 1);
    }

    // ---- Help window ----

    void helpTextHasTheFixedPages() {
        AppFixture app;
        app.start(false);
        QCOMPARE(HelpWin1->Memo2->document()->blockCount(), 190);
        QCOMPARE(QuikStart1->Memo2->document()->blockCount(), 45);
        const QStringList headings = {"Welcome to Vantrel", "The Slide Shows Tab", "The Share Tab",
                                      "The EMail Tab",      "The Options Tab",     "About Vantrel"};
        const int firsts[] = {0, 54, 76, 115, 145, 181};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(HelpWin1->Memo2->document()->findBlockByNumber(firsts[i]).text(), headings[i]);
        const QStringList quik = {"Welcome to Vantrel", "The View Tab", "The Slide Shows Tab", "The Share Tab",
                                  "The EMail Tab"};
        const int quikFirsts[] = {0, 9, 23, 30, 40};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(QuikStart1->Memo2->document()->findBlockByNumber(quikFirsts[i]).text(), quik[i]);
        QVERIFY(HelpWin1->Memo2->isHidden());
        QVERIFY(QuikStart1->Memo2->isHidden());
    }

    void helpOpensOnTheActiveTabsPage_data() {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("View") << 0 << 0 << 53;
        QTest::newRow("Slide Shows") << 1 << 54 << 75;
        QTest::newRow("Share") << 2 << 76 << 114;
        QTest::newRow("EMail") << 3 << 115 << 144;
        QTest::newRow("Options") << 4 << 145 << 180;
    }
    void helpOpensOnTheActiveTabsPage() {
        QFETCH(int, tab);
        QFETCH(int, first);
        QFETCH(int, last);
        AppFixture app;
        app.start();
        Vantrel1->TabControl1->setCurrentIndex(tab);
        Vantrel1->VHelpBtnClick();
        QVERIFY(HelpWin1->isVisible());
        QCOMPARE(HelpWin1->windowTitle(), QString("Help with Vantrel"));
        QCOMPARE(HelpWin1->page(), tab + 1);
        QCOMPARE(HelpWin1->Memo1->toPlainText(), helpLines(first, last));
        QCOMPARE(HelpWin1->Memo1->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                 Qt::AlignHCenter);
        QCOMPARE(HelpWin1->ListBox1->currentRow(), 0);  // the contents selection is not moved
    }

    // The Help buttons of the tabs all open the help window.
    void helpButtonsOpenHelp() {
        AppFixture app;
        app.start();
        const QStringList buttons = {"VHelpBtn", "SSHelpBtn", "ShrHelpBtn", "OHelpBtn"};
        for (int i = 0; i < buttons.size(); ++i) {
            HelpWin1->hide();
            auto *b = Vantrel1->findChild<QPushButton *>(buttons[i]);
            QVERIFY2(b, qPrintable(buttons[i]));
            Vantrel1->TabControl1->setCurrentIndex(i == 3 ? 4 : i);
            QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY2(HelpWin1->isVisible(), qPrintable(buttons[i]));
            QCOMPARE(HelpWin1->page(), (i == 3 ? 4 : i) + 1);
        }
        // Asked again while open: the window only comes to the front, on its page and style.
        const int style = StyleBooks::appliedIndex(HelpWin1);
        Vantrel1->SetStyle(style == 3 ? 4 : 3);
        Vantrel1->TabControl1->setCurrentIndex(3);
        Vantrel1->VHelpBtnClick();
        QVERIFY(HelpWin1->isVisible());
        QCOMPARE(HelpWin1->page(), 5);
        QCOMPARE(StyleBooks::appliedIndex(HelpWin1), style);
        // Opened again: the page follows the tab and the style the main window's.
        HelpWin1->hide();
        Vantrel1->VHelpBtnClick();
        QCOMPARE(HelpWin1->page(), 4);
        QCOMPARE(StyleBooks::appliedIndex(HelpWin1), style == 3 ? 4 : 3);
        // Only the main window ("M") chooses the page by its tab.
        HelpWin1->hide();
        Vantrel1->FROM_WIN = "X";
        Vantrel1->TabControl1->setCurrentIndex(1);
        Vantrel1->VHelpBtnClick();
        QCOMPARE(HelpWin1->page(), 4);
    }

    void nextAndPreviousFollowTheContentsSelection() {
        AppFixture app;
        app.start();
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
        Vantrel1->VHelpBtnClick();
        QCOMPARE(HelpWin1->page(), 4);

        QTest::mouseClick(HelpWin1->PreviousBtn, Qt::LeftButton);  // row 0: nothing
        QCOMPARE(HelpWin1->page(), 4);
        QTest::mouseClick(HelpWin1->NextBtn, Qt::LeftButton);
        QCOMPARE(HelpWin1->page(), 2);
        QCOMPARE(HelpWin1->ListBox1->currentRow(), 1);
        QCOMPARE(HelpWin1->Memo1->toPlainText(), helpLines(54, 75));
        QTest::mouseClick(HelpWin1->PreviousBtn, Qt::LeftButton);
        QCOMPARE(HelpWin1->page(), 1);

        QTest::mouseClick(HelpWin1->ContentBtn, Qt::LeftButton);
        QListWidget *list = HelpWin1->ListBox1;
        QVERIFY(list->isVisible());
        QListWidgetItem *options = list->item(4);
        QCOMPARE(options->text(), QString("Options"));
        const QPoint at = list->visualItemRect(options).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(HelpWin1->page(), 1);  // a single click shows nothing
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(HelpWin1->page(), 5);
        QTest::mouseClick(HelpWin1->NextBtn, Qt::LeftButton);
        QCOMPARE(HelpWin1->page(), 6);
        QCOMPARE(HelpWin1->Memo1->toPlainText(), helpLines(181, 189));
        QTest::mouseClick(HelpWin1->NextBtn, Qt::LeftButton);
        QCOMPARE(HelpWin1->page(), 6);
        QCOMPARE(list->currentRow(), 5);
    }

    void contentsButtonTogglesTheList() {
        AppFixture app;
        app.start();
        Vantrel1->VHelpBtnClick();
        QVERIFY(HelpWin1->ListBox1->isHidden());
        QCOMPARE(HelpWin1->ContentBtn->text(), QString("Contents"));
        QTest::mouseClick(HelpWin1->ContentBtn, Qt::LeftButton);
        QVERIFY(HelpWin1->ListBox1->isVisible());
        QCOMPARE(HelpWin1->ContentBtn->text(), QString("Contents Off"));
        QTest::mouseClick(HelpWin1->ContentBtn, Qt::LeftButton);
        QVERIFY(HelpWin1->ListBox1->isHidden());
        QCOMPARE(HelpWin1->ContentBtn->text(), QString("Contents"));
    }

    void aboutOpensBothStorePages() {
        AppFixture app;
        app.start();
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        Vantrel1->VHelpBtnClick();
        const QString shown = HelpWin1->Memo1->toPlainText();
        QTest::mouseClick(HelpWin1->ContentBtn, Qt::LeftButton);
        QListWidget *list = HelpWin1->ListBox1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(5)).center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.urls.size(), 2);
        QCOMPARE(catcher.urls[0].host(), QString("play.google.com"));
        QCOMPARE(catcher.urls[1].host(), QString("apps.apple.com"));
        QCOMPARE(HelpWin1->Memo1->toPlainText(), shown);  // a single click shows no page
    }

    void clicksOnTheTextScaleIt() {
        AppFixture app;
        app.start();
        Vantrel1->VHelpBtnClick();
        const QSize before = HelpWin1->size();
        QCOMPARE(before, QSize(407, 562));
        const qreal size = pointSizeAt(HelpWin1->Memo1->document()->firstBlock().next().next());
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(HelpWin1->Memo1->viewport(), Qt::LeftButton);
        QVERIFY(qFuzzyCompare(HelpWin1->TextScale, 1.3));
        QCOMPARE(HelpWin1->size(), before + QSize(75, 75));
        const qreal grown = pointSizeAt(HelpWin1->Memo1->document()->firstBlock().next().next());
        QVERIFY2(qAbs(grown - size * 1.3) < 0.01, qPrintable(QString("%1 -> %2").arg(size).arg(grown)));
        // Kept for the next page and the next showing.
        QTest::mouseClick(HelpWin1->NextBtn, Qt::LeftButton);
        QVERIFY(qAbs(pointSizeAt(HelpWin1->Memo1->document()->firstBlock().next().next()) - grown) < 0.01);
    }

    // Both windows take the style the main window has when they are shown.
    void windowsTakeTheMainWindowsStyle() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        Vantrel1->SetStyle(7);
        QVERIFY(StyleBooks::appliedIndex(HelpWin1) != 7);
        Vantrel1->VHelpBtnClick();
        QuikStart1->show();
        QCOMPARE(StyleBooks::appliedIndex(HelpWin1), 7);
        QCOMPARE(StyleBooks::appliedIndex(QuikStart1), 7);
        QCOMPARE(HelpWin1->styleSheet(), Vantrel1->styleSheet());
    }

    // ---- Getting-started window ----

    void gettingStartedWrapsAround() {
        AppFixture app;
        app.start();
        TQuikStart1 *q = QuikStart1;
        QVERIFY(q->isVisible());
        QCOMPARE(q->windowTitle(), QString("Getting Started"));
        QCOMPARE(q->size(), QSize(620, 443));
        QCOMPARE(q->WkIndex, 1);
        const int ranges[][2] = {{0, 8}, {9, 22}, {23, 29}, {30, 39}, {40, 44}};
        QCOMPARE(q->Memo1->toPlainText(), quikLines(0, 8));
        for (int step = 1; step <= 5; ++step) {
            QTest::mouseClick(q->NextBtn, Qt::LeftButton);
            const int page = step % 5 + 1;
            QCOMPARE(q->WkIndex, page);
            QCOMPARE(q->Memo1->toPlainText(), quikLines(ranges[page - 1][0], ranges[page - 1][1]));
        }
        QTest::mouseClick(q->PrevBtn, Qt::LeftButton);  // page 1 stays
        QCOMPARE(q->WkIndex, 1);
        QTest::mouseClick(q->NextBtn, Qt::LeftButton);
        QTest::mouseClick(q->NextBtn, Qt::LeftButton);
        QTest::mouseClick(q->PrevBtn, Qt::LeftButton);
        QCOMPARE(q->WkIndex, 2);
        QTest::mouseClick(q->CloseBtn, Qt::LeftButton);
        QVERIFY(!q->isVisible());
        q->show();  // every showing starts on page 1
        QCOMPARE(q->WkIndex, 1);
        QCOMPARE(q->Memo1->toPlainText(), quikLines(0, 8));
    }
};

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
