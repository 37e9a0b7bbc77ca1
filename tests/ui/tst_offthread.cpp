// Work run off the GUI thread while the event loop turns: its result and errors come back,
// timers keep firing, and a quit ends the wait only after the work is done.
#include "platform/ui/OffThread.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <stdexcept>

class TestOffThread : public QObject {
    Q_OBJECT
private slots:
    void resultAndErrorComeBack() {
        QCOMPARE(OffThread::run([] { return 42; }), 42);
        const QThread *gui = QThread::currentThread();
        const QThread *ran = nullptr;
        OffThread::run([&] { ran = QThread::currentThread(); });
        QVERIFY(ran && ran != gui);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 OffThread::run([]() -> int { throw std::runtime_error("refused"); }));
    }

    void timersFireWhileItRuns() {
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(10);
        OffThread::run([] { QThread::msleep(300); });
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }

    // Last: after a quit every later wait is cancelled at once, as in the program.
    void quitCancelsAndWaitsForTheWork() {
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        bool cancelled = false;
        QTimer::singleShot(50, [] { QCoreApplication::exit(0); });
        OffThread::run(
            [&] {
                while (!stop)
                    QThread::msleep(5);
                QThread::msleep(50);
                returned = true;
            },
            {OffThread::Input::Passes, nullptr, [&] {
                 cancelled = true;
                 stop = true;
             }});
        QVERIFY(cancelled);
        QVERIFY(returned);
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "tst_offthread.moc"
