// The main window's place and size from one start to the next, under a real window manager
// (openbox) in the test's X server: the frame it draws is what makes saved and restored geometry
// differ.
#include "AppFixture.h"
#include "shell/OptionsRecord.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>

namespace {

// Waits until the window manager has framed the window and it stands still.
bool settled(QWidget *w, int patience = 10000) {
    if (!QTest::qWaitForWindowExposed(w, patience))
        return false;
    QElapsedTimer t;
    t.start();
    QRect last;
    int still = 0;
    while (t.elapsed() < patience) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(50);
        const QRect now = w->frameGeometry();
        const bool framed = now != w->geometry();
        still = framed && now == last ? still + 1 : 0;
        last = now;
        if (still >= 6)
            return true;
    }
    return false;
}

QString rectText(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Closes the main window as the user does (its close request stores the geometry), then ends
// the program's windows (the tables write themselves).
void closeAndEnd(AppFixture &app) {
    QVERIFY(Vantrel1->close());
    app.stop();
}

}  // namespace

class TestGeometry : public QObject {
    Q_OBJECT

    QProcess m_wm;

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Window placement is checked in an X server (xcb platform).");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty())
            QSKIP("openbox is not installed (scripts/install-deps.sh installs it): window placement is "
                  "checked under a window manager.");
        m_wm.setProgram(openbox);
        m_wm.setArguments({QStringLiteral("--sm-disable")});
        m_wm.setStandardInputFile(QProcess::nullDevice());
        m_wm.setStandardOutputFile(QProcess::nullDevice());
        m_wm.setStandardErrorFile(QProcess::nullDevice());
        m_wm.start();
        QVERIFY2(m_wm.waitForStarted(10000), qPrintable(m_wm.errorString()));
        // The window manager is at work once it has announced itself on the root window and
        // frames a window.
        bool announced = false;
        for (int i = 0; i < 200 && !announced && m_wm.state() == QProcess::Running; ++i) {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            announced = xprop.readAllStandardOutput().contains("window id");
            if (!announced)
                QTest::qWait(50);
        }
        QVERIFY2(announced, "openbox did not start managing windows");
        // A window mapped while the manager still starts up may stay unframed: a new one is tried.
        bool framed = false;
        for (int attempt = 0; attempt < 10 && !framed; ++attempt) {
            QWidget probe;
            probe.resize(200, 100);
            probe.show();
            framed = settled(&probe, 2000);
        }
        QVERIFY2(framed, "openbox framed no window");
    }

    void cleanupTestCase() {
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            if (!m_wm.waitForFinished(5000)) {
                m_wm.kill();
                m_wm.waitForFinished(5000);
            }
        }
    }

    // Five restarts put the window exactly where the user left it, frame and client area alike.
    void sameGeometryOverFiveRestarts_data() {
        QTest::addColumn<QPoint>("moveTo");
        QTest::newRow("placed by the window manager") << QPoint(-1, -1);
        QTest::newRow("moved by the user") << QPoint(300, 200);
        QTest::newRow("at the top left corner") << QPoint(0, 0);
    }
    void sameGeometryOverFiveRestarts() {
        QFETCH(QPoint, moveTo);
        AppFixture app;
        app.start();
        QVERIFY(settled(Vantrel1));
        if (moveTo.x() >= 0) {
            // As a drag by its title bar does: the frame goes there.
            Vantrel1->move(moveTo);
            QVERIFY(settled(Vantrel1));
            QTRY_COMPARE(Vantrel1->frameGeometry().topLeft(), moveTo);
        }
        const QRect frame = Vantrel1->frameGeometry();
        const QRect client = Vantrel1->geometry();
        closeAndEnd(app);

        for (int start = 1; start <= 5; ++start) {
            app.start();
            QVERIFY(settled(Vantrel1));
            QVERIFY2(Vantrel1->frameGeometry() == frame,
                     qPrintable(QStringLiteral("start %1: frame %2, left at %3")
                                    .arg(start)
                                    .arg(rectText(Vantrel1->frameGeometry()), rectText(frame))));
            QVERIFY2(Vantrel1->geometry() == client,
                     qPrintable(QStringLiteral("start %1: client %2, left at %3")
                                    .arg(start)
                                    .arg(rectText(Vantrel1->geometry()), rectText(client))));
            closeAndEnd(app);
        }
    }

    // A stored place outside the screens (the result of an earlier fault, another screen that is
    // gone, a hand-edited file) brings the window back onto the screen whole, title bar included,
    // and it stays there from then on.
    void storedPlaceOffTheScreenComesBack_data() {
        QTest::addColumn<QRect>("stored");
        QTest::newRow("title bar above the screen") << QRect(100, -40, 489, 721);
        QTest::newRow("far above") << QRect(100, -5000, 489, 721);
        QTest::newRow("left of the screen") << QRect(-3000, 100, 489, 721);
        QTest::newRow("beyond the bottom right") << QRect(5000, 5000, 489, 721);
        QTest::newRow("taller and wider than the screen") << QRect(0, 0, 4000, 3000);
        QTest::newRow("client at the very top") << QRect(200, 0, 489, 600);
    }
    void storedPlaceOffTheScreenComesBack() {
        QFETCH(QRect, stored);
        AppFixture app;
        app.start(false);
        // The record as an earlier run left it.
        TVantrel1 *m = Vantrel1;
        m->WINLEFT = stored.x();
        m->WINTOP = stored.y();
        m->WINWIDTH = stored.width();
        m->WINHEIGHT = stored.height();
        m->UpDatePositions();
        app.stop();

        app.start();
        QVERIFY(settled(Vantrel1));
        const QRect frame = Vantrel1->frameGeometry();
        const QRect avail = Vantrel1->screen()->availableGeometry();
        QVERIFY2(avail.contains(frame),
                 qPrintable(QStringLiteral("frame %1 on a screen of %2").arg(rectText(frame), rectText(avail))));
        const QRect client = Vantrel1->geometry();
        closeAndEnd(app);

        // Once back, it stays.
        app.start();
        QVERIFY(settled(Vantrel1));
        QCOMPARE(Vantrel1->frameGeometry(), frame);
        QCOMPARE(Vantrel1->geometry(), client);
        closeAndEnd(app);
    }
};

QTEST_MAIN(TestGeometry)
#include "tst_geometry.moc"
