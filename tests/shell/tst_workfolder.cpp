// The working folder belongs to one program at a time, and what it holds is never lost without a
// word: the lock against a second copy (real processes), stale temporary table files, and a save
// that fails when the program closes.
#include "AppFixture.h"
#include "TestFiles.h"
#include "slideshows/Tables.h"

#include <QProcess>
#include <QtTest>

#include <functional>

namespace {
using testfiles::readAll;
using testfiles::writeFile;

// Scripted answers with a step that runs when a question is asked (the user fixing the cause).
class FixingDialogs : public ScriptedDialogs {
public:
    std::function<void()> onQuestion;
    ModalResult messageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons) override {
        if (onQuestion)
            onQuestion();
        return ScriptedDialogs::messageDlg(text, type, buttons);
    }
};

void startProgram(QProcess &p, const QString &folder) {
    p.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(SCRIPTED_VANTREL, {});
    QVERIFY2(p.waitForStarted(30000), qPrintable(p.errorString()));
}

qint64 lockHolder(const QString &folder) {
    return readAll(folder + "/.Vantrel.lock").split('\n').value(0).toLongLong();
}

void addPhotoRow(DataSet &t, const QString &show, const QString &path) {
    t.append();
    t.setValue(1, show);
    t.setValue(2, path);
    t.post();
}
}  // namespace

class TestWorkFolder : public QObject {
    Q_OBJECT
private slots:
    // A second copy on the same folder says so and ends without touching the tables; a lock left
    // by a killed copy is taken over, and stale temporary files go under the new lock.
    void oneProgramPerFolder() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        QProcess first;
        startProgram(first, folder);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "/Options.cds"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(folder), first.processId(), 60000);
        const QByteArray options = readAll(folder + "/Options.cds");

        QProcess second;
        startProgram(second, folder);
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 2);
        const QString said = QString::fromLocal8Bit(second.readAllStandardOutput());
        QVERIFY2(said.contains("notice: Vantrel is already running in the folder " + folder), qPrintable(said));
        QVERIFY2(said.contains(QString::number(first.processId())), qPrintable(said));
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(lockHolder(folder), first.processId());
        QCOMPARE(readAll(folder + "/Options.cds"), options);

        first.kill();  // a crash: the lock file stays behind
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(QFile::exists(folder + "/.Vantrel.lock"));
        const QStringList stale = {".SlideShow.cds.1x9k2mz.tmp", ".Options.cds.abc.tmp", ".EMailCfg.CDS.0.tmp",
                                   "Pictures/.Transfer3.cds.7q.tmp"};
        const QStringList kept = {".notes.tmp", "SlideShow.cds.1x9k2mz.tmp", ".Photo.jpg.abc.tmp", ".SlideShow.cds.tmp",
                                  "Temp/.SlideShow.cds.abc.tmp"};
        for (const QString &name : stale + kept)
            writeFile(folder + "/" + name, "left over");

        QProcess third;
        startProgram(third, folder);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolder(folder), third.processId(), 60000);
        for (const QString &name : stale)
            QTRY_VERIFY2_WITH_TIMEOUT(!QFile::exists(folder + "/" + name), qPrintable(name), 60000);
        for (const QString &name : kept)
            QVERIFY2(QFile::exists(folder + "/" + name), qPrintable(name));
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(30000));
    }

    // A table that cannot be written when the program closes: the user is told, with the file and
    // the reason, and either tries again or quits without those changes.
    void failedSaveAtClose_data() {
        QTest::addColumn<QList<ModalResult>>("answers");
        QTest::addColumn<bool>("fixBeforeRetry");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("saved");
        QTest::newRow("quit without saving") << QList<ModalResult>{ModalResult::No} << false << 1 << false;
        QTest::newRow("retry fails, then quit")
            << QList<ModalResult>{ModalResult::Yes, ModalResult::No} << false << 2 << false;
        QTest::newRow("fixed, then retried") << QList<ModalResult>{ModalResult::Yes} << true << 1 << true;
    }
    void failedSaveAtClose() {
        QFETCH(QList<ModalResult>, answers);
        QFETCH(bool, fixBeforeRetry);
        QFETCH(int, questions);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            FixingDialogs dialogs;
            for (ModalResult a : answers)
                dialogs.answers.enqueue(a);
            const QString table = dir.filePath("SlideShow.cds");
            if (fixBeforeRetry)
                dialogs.onQuestion = [&] { QDir().rmdir(table); };
            CreateForms();
            Vantrel1->show();
            QCoreApplication::processEvents();
            addPhotoRow(Vantrel1->ClientDataSet1, "Holiday", "/photos/a.jpg");
            QVERIFY(QDir().mkdir(table));  // the table file's place is taken: the write must fail

            QVERIFY(Vantrel1->close());
            QCOMPARE(dialogs.questions.size(), questions);
            const QString &asked = dialogs.questions.first();
            QVERIFY2(asked.contains("could not be saved") && asked.contains(table) && asked.contains("No quits"),
                     qPrintable(asked));
            DestroyForms();  // the close at exit: nothing more is asked or written
            QCOMPARE(dialogs.questions.size(), questions);
            QCOMPARE(dialogs.errors, QStringList());
            QCOMPARE(QFileInfo(table).isFile(), saved);
            if (saved) {
                DataSet check;
                check.setFileName(table);
                check.open();
                QCOMPARE(check.recordCount(), 1);
                QCOMPARE(check.fields(1).asString(), QString("Holiday"));
            }
            QVERIFY(QFile::exists(dir.filePath("Options.cds")));  // the other tables were written
        }
        QDir::setCurrent(old);
    }

    // A close after a start in which nothing changed writes no table: in a folder the program
    // may read but not write, it must not say that changes could not be saved.
    void closeWithoutChangesWritesNothing() {
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        {
            ScriptedDialogs dialogs;
            CreateForms();
            Vantrel1->show();
            QCoreApplication::processEvents();
            QVERIFY(Vantrel1->close());
            DestroyForms();
            const QStringList tables = {"SlideShow.cds", "SlideShowAud.cds", "Options.cds", "EMailCfg.cds"};
            QMap<QString, QDateTime> written;
            QMap<QString, QByteArray> bytes;
            for (const QString &t : tables) {
                QVERIFY2(QFile::exists(dir.filePath(t)), qPrintable(t));
                written[t] = QFileInfo(dir.filePath(t)).lastModified();
                bytes[t] = readAll(dir.filePath(t));
            }
            QTest::qWait(1100);  // a later write would show in the time stamp

            CreateForms();
            Vantrel1->show();
            QCoreApplication::processEvents();
            QVERIFY(Vantrel1->close());
            DestroyForms();
            QCOMPARE(dialogs.questions, QStringList());
            QCOMPARE(dialogs.errors, QStringList());
            for (const QString &t : tables) {
                QCOMPARE(QFileInfo(dir.filePath(t)).lastModified(), written[t]);
                QCOMPARE(readAll(dir.filePath(t)), bytes[t]);
            }
        }
        QDir::setCurrent(old);
    }
};

QTEST_MAIN(TestWorkFolder)
#include "tst_workfolder.moc"
