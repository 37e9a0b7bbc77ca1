// What the 3D window shows on the screen while a transition runs, sampled from the X server
// during the blend: the carrier is there in every sample and turns from the first photo into
// the second. Also after View and a one-picture Open on a window that was shown and closed.
#include "PlayerFixture.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QLabel>
#include <QScreen>
#include <QtTest>

using namespace player_test;

namespace {

const QColor Red(220, 40, 40);
const QColor Blue(40, 60, 220);

// Mean colour of a small square of the screen around a point of the widget.
QColor screenMean(QWidget *view, QPoint at, int r = 3) {
    const QPoint g = view->mapToGlobal(at);
    const QImage img =
        QGuiApplication::primaryScreen()->grabWindow(0, g.x() - r, g.y() - r, 2 * r + 1, 2 * r + 1).toImage();
    if (img.isNull())
        return QColor();
    qint64 sr = 0, sg = 0, sb = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            sr += qRed(p);
            sg += qGreen(p);
            sb += qBlue(p);
        }
    const qint64 n = qint64(img.width()) * img.height();
    return QColor(int(sr / n), int(sg / n), int(sb / n));
}

// How far a colour is from red towards blue: positive on red, negative on blue.
int redness(const QColor &c) { return c.red() - c.blue(); }

// The carrier holds a red or blue photo or a mix of both, lit more or less as it turns; the
// window's fill is dark grey.
bool onCarrier(const QColor &c) {
    const QColor fill = Ombrix1->Fill();
    const int apart =
        std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue());
    return apart > 45 && std::max(c.red(), c.blue()) > c.green() + 20;
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Screen {
    AppFixture app;
    TOmbrix1 *w = nullptr;
    TVantrel1 *m = nullptr;

    Screen() {
        app.start();
        m = Vantrel1;
        w = Ombrix1;
        m->move(0, 0);
        w->Timer1->stop();
        w->Timer2->stop();
        m->TRANS_TIME = 3;
    }
    QString picture(const QString &name, const QColor &c, QSize size, const char *format = "PNG") {
        return writePicture(app.path(name), plainPicture(c, size), format);
    }
    QPoint centre() const { return QPoint(w->sceneView()->width() / 2, w->sceneView()->height() / 2); }
    bool showWindow() {
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            return false;
        w->Cube1DblClick();
        return true;
    }
    // Waits for the running blend to end and for the screen to show the colour.
    bool settlesOn(const QColor &c) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            spin(100);
            if ((!w->TransitionAni || !w->TransitionAni->Running()) &&
                std::abs(redness(screenMean(w->sceneView(), centre())) - redness(c)) < 80)
                return true;
        }
        return false;
    }
    // The colour over the carrier while the transition runs, sampled every 100 ms or so.
    QList<QColor> samplesDuringBlend() {
        QList<QColor> samples;
        QElapsedTimer t;
        t.start();
        while (w->TransitionAni && w->TransitionAni->Running() && t.elapsed() < 30000) {
            spin(100);
            if (w->TransitionAni->Running())
                samples << screenMean(w->sceneView(), centre());
        }
        return samples;
    }
};

QString describe(const QList<QColor> &samples) {
    QStringList s;
    for (const QColor &c : samples)
        s << c.name();
    return s.join(' ');
}

// Every sample shows the carrier; the samples go from red to blue, passing through mixes.
void checkBlend(const QList<QColor> &samples) {
    QVERIFY2(samples.size() >= 10, qPrintable(describe(samples)));
    for (const QColor &c : samples)
        QVERIFY2(onCarrier(c), qPrintable("background in " + describe(samples)));
    QVERIFY2(redness(samples.first()) > redness(samples.last()) + 100, qPrintable(describe(samples)));
    int mixes = 0;
    for (const QColor &c : samples)
        mixes += redness(c) < redness(samples.first()) - 40 && redness(c) > redness(samples.last()) + 40;
    QVERIFY2(mixes >= 2, qPrintable(describe(samples)));
    // No step back towards red beyond the noise of lighting and rounding.
    for (qsizetype i = 1; i < samples.size(); ++i)
        QVERIFY2(redness(samples[i]) <= redness(samples[i - 1]) + 30, qPrintable(describe(samples)));
}

}  // namespace

class TestTransitionScreen : public QObject {
    Q_OBJECT
private slots:
    void blendOnScreen_data();
    void blendOnScreen();
    void viewAfterWindowClosed();
    void openAfterWindowClosed();
    void loadBeforeFirstShowReachesCarrier();
    void unknownTransitionShowsItsPhoto();
    void runShowsNothingOfThePreviousShow();
};

void TestTransitionScreen::blendOnScreen_data() {
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QSize>("size");
    QTest::newRow("Fade 64x48") << "FadeTransition" << QSize(64, 48);
    QTest::newRow("Fade 1600x1200") << "FadeTransition" << QSize(1600, 1200);
    QTest::newRow("Water 64x48") << "WaterTransition" << QSize(64, 48);
    QTest::newRow("Water 1600x1200") << "WaterTransition" << QSize(1600, 1200);
}

void TestTransitionScreen::blendOnScreen() {
    QFETCH(QString, effect);
    QFETCH(QSize, size);
    Screen s;
    QVERIFY(s.showWindow());
    s.w->WKEFFECT = effect;
    s.w->LoadPicture(s.picture("a.png", Red, size));
    QVERIFY(s.settlesOn(Red));
    s.w->LoadPicture(s.picture("b.png", Blue, size));
    QVERIFY(s.w->TransitionAni->Running());
    checkBlend(s.samplesDuringBlend());
    QVERIFY(s.settlesOn(Blue));
}

// View puts the adjusted photo on the carrier through a full blend, and the preview the user
// adjusted ends on that photo, not on the one shown before.
void TestTransitionScreen::viewAfterWindowClosed() {
    Screen s;
    QVERIFY(s.showWindow());
    s.w->LoadPicture(s.picture("a.png", Red, QSize(320, 240)));
    QVERIFY(s.settlesOn(Red));
    s.w->close();
    QTRY_VERIFY(!s.w->isVisible());

    TViewTab *v = s.m->ViewTab;
    PictureBox::setBitmap(v->Image1, plainPicture(Blue, QSize(320, 240)));
    PictureBox::setBitmap(v->Image2, plainPicture(Blue, QSize(320, 240)));
    v->VViewBtnClick();
    QVERIFY(QTest::qWaitForWindowExposed(s.w));
    s.w->Cube1DblClick();
    QVERIFY(s.w->TransitionAni && s.w->TransitionAni->Running());
    checkBlend(s.samplesDuringBlend());
    QVERIFY(s.settlesOn(Blue));
    const QImage preview = PictureBox::bitmap(v->Image1);
    const QColor mid = preview.pixelColor(preview.width() / 2, preview.height() / 2);
    QVERIFY2(redness(mid) < -100, qPrintable(mid.name()));
}

void TestTransitionScreen::openAfterWindowClosed() {
    Screen s;
    QVERIFY(s.showWindow());
    s.w->LoadPicture(s.picture("a.png", Red, QSize(1600, 1200)));
    QVERIFY(s.settlesOn(Red));
    s.w->close();
    QTRY_VERIFY(!s.w->isVisible());

    const QString b = s.picture("b.jpg", Blue, QSize(1600, 1200), "JPG");
    s.app.dialogs.files.enqueue({b});
    s.m->ViewTab->TVOpnBtnClick();
    QVERIFY(QTest::qWaitForWindowExposed(s.w));
    // Open turns the cube; its faces all carry the photo, so the centre stays on the carrier.
    QVERIFY(s.w->TransitionAni && s.w->TransitionAni->Running());
    checkBlend(s.samplesDuringBlend());
    QVERIFY(s.settlesOn(Blue));
    QCOMPARE(s.w->HLDPATH, b);
}

// A picture loaded before the window was ever shown is on the carrier when it shows.
void TestTransitionScreen::loadBeforeFirstShowReachesCarrier() {
    Screen s;
    s.w->Cube1DblClick();
    s.w->LoadPicture(s.picture("a.png", Red, QSize(320, 240)));
    s.w->LoadPicture(s.picture("b.png", Blue, QSize(320, 240)));
    s.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.w));
    QVERIFY(s.settlesOn(Blue));
}

// A row whose transition no filter answers to: the screen turns to its photo, without a blend,
// and so does the next photo of the same kind.
void TestTransitionScreen::unknownTransitionShowsItsPhoto() {
    Screen s;
    QVERIFY(s.showWindow());
    s.w->WKEFFECT = QStringLiteral("FadeTransition");
    s.w->LoadPicture(s.picture("a.png", Red, QSize(320, 240)));
    QVERIFY(s.settlesOn(Red));
    s.w->WKEFFECT = QStringLiteral("NoSuchTransition");
    s.w->LoadPicture(s.picture("b.png", Blue, QSize(320, 240)));
    QVERIFY(s.settlesOn(Blue));
    QImage preview = PictureBox::bitmap(s.m->ViewTab->Image1);
    QVERIFY(!preview.isNull());
    QVERIFY2(redness(preview.pixelColor(preview.width() / 2, preview.height() / 2)) < -100, "preview");
    s.w->LoadPicture(s.picture("c.png", Red, QSize(320, 240)));
    QVERIFY(s.settlesOn(Red));
    preview = PictureBox::bitmap(s.m->ViewTab->Image1);
    QVERIFY2(redness(preview.pixelColor(preview.width() / 2, preview.height() / 2)) > 100, "preview");
}

// Run shows nothing of the show that ran before: sampled from the press of Run until the new
// show's first photo is on the screen, no sample shows the old photo and the caption never names
// it; the status line names the show that now plays.
void TestTransitionScreen::runShowsNothingOfThePreviousShow() {
    Screen s;
    s.w->Timer1->start();  // the shows run on their own timers
    s.w->Timer2->start();
    TSlideShowsTab *tab = s.m->SlideShowsTab;
    auto addShow = [&](const QString &name, const QString &photo) {
        tab->CMBSLDSHW->setEditText(name);
        s.app.dialogs.files.enqueue({photo});
        tab->SSOpenBtn->click();
        QCOMPARE(tab->TileList1->count(), 1);
    };
    const QString old = s.picture("old.png", Red, QSize(320, 240));
    addShow("Before", old);
    tab->SLSRunBtnClick();
    QVERIFY(QTest::qWaitForWindowExposed(s.w));
    QVERIFY(s.settlesOn(Red));
    QVERIFY(s.w->windowTitle().contains("old.png"));

    addShow("After", s.picture("new.png", Blue, QSize(320, 240)));
    tab->SLSRunBtnClick();
    QCOMPARE(s.m->Label7->text(), QString("Playing After: 1 photo."));
    QList<QColor> samples;
    QStringList titles;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20000) {
        spin(50);
        const QColor c = screenMean(s.w->sceneView(), s.centre());
        samples << c;
        titles << s.w->windowTitle();
        if (redness(c) < -100)
            break;  // the new show's photo is there
    }
    QVERIFY2(redness(samples.last()) < -100, qPrintable(describe(samples)));
    for (const QColor &c : samples)
        QVERIFY2(redness(c) < 60, qPrintable("the old photo in " + describe(samples)));
    for (const QString &title : titles)
        QVERIFY2(!title.contains("old.png"), qPrintable(title));
    s.w->close();
}

QTEST_MAIN(TestTransitionScreen)
#include "tst_transitionscreen.moc"
