// Quit during a send ends the program: a server that drips its answer to the message keeps the
// send waiting, and the process must neither outlive the window nor keep the folder's lock.
#include "SmtpFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QtTest>

class TestSendQuit : public QObject {
    Q_OBJECT
private slots:
    void quitDuringADrippingSend() {
        FakeSmtp fake;
        fake.dripData = true;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess program;
        program.setWorkingDirectory(folder.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray said;
        connect(&program, &QProcess::readyReadStandardOutput, this, [&] { said += program.readAllStandardOutput(); });
        program.start(MAIL_QUIT_DRIVER, {QString::number(fake.port())});
        QVERIFY2(program.waitForStarted(30000), qPrintable(program.errorString()));

        // The message has gone out and the server is dripping its answer.
        QTRY_VERIFY_WITH_TIMEOUT(fake.dripped >= 2 || program.state() == QProcess::NotRunning, 120000);
        QVERIFY2(program.state() == QProcess::Running, said.constData());
        QVERIFY(said.contains("sending"));
        QVERIFY(fake.received("DATA"));
        QVERIFY(!said.contains("send returned"));

        program.write("quit\n");
        QElapsedTimer clock;
        clock.start();
        // The drip goes on meanwhile: the event loop of this process keeps turning.
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 3000);
        const qint64 ms = clock.elapsed();
        QVERIFY2(said.contains("quitting"), said.constData());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // No time-out or other error was shown on the way out.
        QVERIFY2(!said.contains("error:"), said.constData());
        QLockFile lock(folder.filePath(".Vantrel.lock"));
        QVERIFY(lock.tryLock(0));
        qInfo("the program ended %lld ms after Quit", ms);
    }
};

QTEST_MAIN(TestSendQuit)
#include "tst_sendquit.moc"
