// A running show that cannot read a photo says so in the status line with the photo's file name
// first, so the name shows at the window's default width; the whole text is the tooltip.
#include "PlayerFixture.h"
#include "player/Ombrix1.h"
#include "shell/help/QuikStart1.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QtTest>

using namespace player_test;

class TestSkipNote : public QObject {
    Q_OBJECT
private slots:
    void fileNameLeadsTheSkipNote_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("short folder") << QString("p");
        QTest::newRow("deep folder") << QString("Pictures/2024/Holidays in the mountains/Day three/Evening");
    }
    void fileNameLeadsTheSkipNote() {
        QFETCH(QString, folder);
        AppFixture app;
        app.start();
        QuikStart1->hide();
        TOmbrix1 *w = Ombrix1;
        w->Timer1->stop();
        w->Timer2->stop();
        QVERIFY(QDir().mkpath(app.path(folder)));
        const QString good = writePicture(app.path(folder + "/good.png"), plainPicture(Qt::red), "PNG");
        const QString bad = app.path(folder + "/Winter sunset.jpg");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a picture");
        }
        showTiles("S", {{good, addPhotoRow("S", good)}, {bad, addPhotoRow("S", bad)}});
        Vantrel1->SlideShowsTab->SLSRunBtnClick();
        QLabel *status = Vantrel1->Label7;
        for (int n = 0; n < 2; ++n) {
            w->Timer1Timer();
            QElapsedTimer t;
            t.start();
            while (w->loadPending() && t.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const QString text = status->text();
        QVERIFY2(text.startsWith("Winter sunset.jpg: photo skipped"), qPrintable(text));
        // What the status line shows at the default width begins with the whole file name.
        Vantrel1->resize(489, 721);
        QCoreApplication::processEvents();
        const QFontMetrics fm = status->fontMetrics();
        QVERIFY(fm.horizontalAdvance("Winter sunset.jpg: ") < status->contentsRect().width());
        if (fm.horizontalAdvance(text) > status->contentsRect().width()) {
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), status->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(status, &help);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), text);
            QToolTip::hideText();
        }
        w->StopSlideShow();
    }
};

QTEST_MAIN(TestSkipNote)
#include "tst_skipnote.moc"
