// The 3D show window and running a show, under an X server (3D needs xcb).
#include "PlayerFixture.h"
#include "platform/Errors.h"
#include "platform/filters/FilterManager.h"
#include "platform/ui/Handlers.h"
#include "player/Meshes.h"
#include "sharing/ShareTab.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/ViewTab.h"

#include <QAudioOutput>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

#include "player/BlendWorker.h"
#include "player/View3D.h"
#include <Qt3DCore/QEntity>
#include <Qt3DRender/QCullFace>
#include <Qt3DRender/QEffect>
#include <Qt3DRender/QMaterial>
#include <Qt3DRender/QRenderPass>
#include <Qt3DRender/QTechnique>

using namespace player_test;

namespace {

QImage argb(const QImage &img) { return img.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

bool samePixels(const QImage &a, const QImage &b) { return !a.isNull() && !b.isNull() && argb(a) == argb(b); }

// Runs the app with the 3D window's timers still, so a test ticks them itself.
struct Player {
    AppFixture app;
    TOmbrix1 *w = nullptr;
    TVantrel1 *m = nullptr;

    explicit Player(bool quietTimers = true) {
        app.start();
        // The getting-started window opens beside the main window, where the 3D window opens too;
        // the screen samples below read the 3D window.
        QuikStart1->hide();
        m = Vantrel1;
        w = Ombrix1;
        m->move(0, 0);
        if (quietTimers) {
            w->Timer1->stop();
            w->Timer2->stop();
        }
    }
    QString png(const QString &name, const QColor &c, QSize size = QSize(64, 48)) {
        return writePicture(app.path(name), plainPicture(c, size), "PNG");
    }
    // A loaded photo's frames, with the transition held where the test puts it.
    void holdTransition() {
        if (w->TransitionAni)
            w->TransitionAni->stop();
    }
    QImage frame() const { return PictureBox::bitmap(m->ViewTab->Image1); }
};

QColor screenPixel(QWidget *view, QPoint at) {
    const QPoint g = view->mapToGlobal(at);
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), 1, 1).toImage();
    return img.isNull() ? QColor() : img.pixelColor(0, 0);
}

// The shape's selection handler.
void select(TOmbrix1 *w, TShape3D *s) {
    if (s == w->Cube1)
        w->Cube1DblClick();
    else if (s == w->Sphere1)
        w->Sphere1DblClick();
    else if (s == w->Cone1)
        w->Cone1DblClick();
    else if (s == w->RoundCube1)
        w->RoundCube1DblClick();
    else if (s == w->Cylinder1)
        w->cylinder1DblClick();
    else if (s == w->Text3D1)
        w->Text3D1DblClick();
    else
        w->Plane1DblClick();
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One tick of the picture timer, and the load it starts once its photo is decoded.
void tick(TOmbrix1 *w) {
    w->Timer1Timer();
    QElapsedTimer t;
    t.start();
    while (w->loadPending() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void creationState();
    void placement_data();
    void placement();
    void loadBeforeShowStartsNoTransition();
    void firstPhotoBlendsFromItself();
    void carrierMaterialFirstReceives_data();
    void carrierMaterialFirstReceives();
    void blendEndsOnNewPictureAndReachesMainWindow();
    void transitionStep_data();
    void transitionStep();
    void rowShapeTakesOverAfterLoading();
    void savedShowCyclesSlots();
    void savedShowAppliesRowSettings();
    void rowNamingTextShowsEdit1();
    void rowNamingNoShapeLeavesNoCarrier_data();
    void rowNamingNoShapeLeavesNoCarrier();
    void easingNames_data();
    void easingNames();
    void moveTimeNotANumberKeepsDuration();
    void stopKeepsCurrentSettings();
    void runButtonsAndRotation();
    void addToRunningShowTakesNextSlot();
    void addToRunningShowTextCarrierSharesMaterials();
    void addWhileClosedOnlyAppends();
    void runningShowLimit();
    void missingPhotoIsSkipped();
    void undecodablePhotoSkippedWithNote();
    void fifoInRunningShow();
    void tickWaitsForDecode();
    void unreadableFirstPhoto();
    void unknownTransitionNameShowsPhoto();
    void largePhotoIsScaledForTexture();
    void musicPlaysInOrderThenStops();
    void closeRestsShowUntilShownAgain();
    void scaleAnimationKeepsTheShowOnScreen();
    void emptyShowOpensNothing();
    void displayTimeHeldToSaneRange_data();
    void displayTimeHeldToSaneRange();
    void escapeClosesWindow();
    void pixelsOnScreen();
    void doubleClickChoosesCarrier();
    void uploadBytesBottomUpAndHalved();
    void ownGeometry();
    void trianglesFaceOutwards_data();
    void trianglesFaceOutwards();
    void cullingPerShape();
    void blendWorkerMakesTheFilterFrame_data();
    void blendWorkerMakesTheFilterFrame();
    void blendWorkerCancelAndNewestRequest();
    void blendFramesArriveInOrder();
    void framesFollowChanges();
};

void TestPlayer::creationState() {
    Player p;
    TOmbrix1 *w = p.w;
    QCOMPARE(w->windowTitle(), QString("Vantrel"));
    QCOMPARE(w->size(), QSize(982, 663));
    QVERIFY(p.m->MAC_FLG);
    QCOMPARE(w->WKEFFECT, QString("WaterTransition"));
    QVERIFY(w->HLDPATH.isEmpty());
    QCOMPARE(w->HLDDEPTH, 10.0f);
    QCOMPARE(w->SHAPE_FLG, 0);
    QVERIFY(!w->TranFilter);
    QVERIFY(!w->TransitionAni);
    QCOMPARE(p.m->ViewTab->ColorBox1->color(), QColor(Qt::white));

    // Rotation: still until a show starts it.
    TFloatAnimation *a = w->FloatAnimation1;
    QCOMPARE(a->PropertyName(), QString("RotationAngle.Y"));
    QCOMPARE(a->StartValue(), 0.0);
    QCOMPARE(a->StopValue(), 360.0);
    QCOMPARE(a->Duration(), 5.0);
    QCOMPARE(a->easingCurve().type(), QEasingCurve::OutCirc);
    QVERIFY(a->Inverse());
    QCOMPARE(a->loopCount(), -1);
    QVERIFY(!a->Enabled());
    QVERIFY(!a->Running());

    // Shapes at their design places, no carrier, text made 1 deep.
    QVERIFY(!w->carrier());
    QCOMPARE(w->Cube1->Position(), QVector3D(-9.89f, 8.33f, 0));
    QCOMPARE(w->Cylinder1->Position(), QVector3D(4.92f, 8.45f, 0));
    QCOMPARE(w->Text3D1->Depth(), 1.0f);
    QCOMPARE(w->Text3D1->Text(), QString("ABC"));
    QCOMPARE(w->Text3D1->RotationAngle(), QVector3D(0, 352.69f, 4.41f));
    QCOMPARE(w->Plane1->Depth(), 0.001f);
    QCOMPARE(w->Text3D1->MaterialBackSource(), w->LightMaterialSource3);
    QCOMPARE(w->Text3D1->MaterialShaftSource(), w->LightMaterialSource2);
    QCOMPARE(w->Cylinder1->MaterialSource(), w->LightMaterialSource6);
    QCOMPARE(w->Plane1->MaterialSource(), w->LightMaterialSource5);
    QVERIFY(w->Cube1->TwoSide());
    QVERIFY(!w->Cylinder1->TwoSide());

    // Material sources: built-in pictures on 1..7, ambient dim only on 6, 8, 9.
    const QList<TLightMaterialSource *> src = {
        w->LightMaterialSource1, w->LightMaterialSource2, w->LightMaterialSource3,
        w->LightMaterialSource4, w->LightMaterialSource5, w->LightMaterialSource6,
        w->LightMaterialSource7, w->LightMaterialSource8, w->LightMaterialSource9};
    for (int i = 0; i < 9; ++i) {
        QCOMPARE(src[i]->Texture().isNull(), i >= 7);
        QCOMPARE(src[i]->Ambient().rgba(), (i == 5 || i >= 7) ? 0xFF202020u : 0xFF000000u);
        QCOMPARE(src[i]->Specular().rgba(), 0xFF606060u);
        QCOMPARE(src[i]->Shininess(), 30.0f);
    }
    QCOMPARE(w->ColorMaterialSource1->Color().rgba(), 0xFF708090u);
    QCOMPARE(w->Light4->RotationAngle(), QVector3D(181.55f, 0, 0));
    // Light 4 faces the scene from the viewer's side: it lights what faces the viewer.
    QVERIFY(w->Light4->direction().z() > 0.99f);

    QCOMPARE(w->TrackBar1->min(), 0.0);
    QCOMPARE(w->TrackBar1->max(), 100.0);
    QCOMPARE(w->Timer1->interval(), 1000);
    QCOMPARE(w->Timer2->interval(), 3000);
}

void TestPlayer::placement_data() {
    QTest::addColumn<QPoint>("mainPos");
    QTest::addColumn<QPoint>("expected");  // (-1, -1): left = main's right edge + 12
    QTest::newRow("left 300 top 200") << QPoint(300, 200) << QPoint(-1, 250);
    QTest::newRow("left 600 top 400") << QPoint(600, 400) << QPoint(500, 100);
    QTest::newRow("left 399 top 299") << QPoint(399, 299) << QPoint(-1, 349);
    QTest::newRow("left 400 top 300") << QPoint(400, 300) << QPoint(500, 100);
}

void TestPlayer::placement() {
    QFETCH(QPoint, mainPos);
    QFETCH(QPoint, expected);
    Player p;
    p.m->resize(489, p.m->height());
    p.m->move(mainPos);
    QTRY_COMPARE(p.m->pos(), mainPos);
    p.w->show();
    const int left = expected.x() < 0 ? p.m->x() + p.m->width() + 12 : expected.x();
    QCOMPARE(p.w->pos(), QPoint(left, expected.y()));
    if (mainPos == QPoint(300, 200) && p.m->width() == 489)
        QCOMPARE(p.w->pos(), QPoint(801, 250));
    QVERIFY(p.m->OMBRIX_FLG);
    QVERIFY(p.w->TransitionAni);
    QCOMPARE(p.w->TransitionAni->Duration(), 3.0);
    QVERIFY(!p.w->TransitionAni->Loop());
    QVERIFY(p.w->TranFilter);
    QCOMPARE(p.w->TranFilter->name(), QString("WaterTransition"));
}

void TestPlayer::loadBeforeShowStartsNoTransition() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    p.w->Sphere1DblClick();
    p.w->LoadPicture(a);
    QVERIFY(!p.w->TransitionAni);
    QCOMPARE(p.w->carrier(), p.w->Sphere1);
    QVERIFY(samePixels(p.w->LightMaterialSource2->Texture(), plainPicture(Qt::red)));
    QCOMPARE(p.w->windowTitle(), "Vantrel - " + a);
    QCOMPARE(p.w->HLDPATH, a);
    QCOMPARE(p.w->Timer1->interval(), 8000);
}

void TestPlayer::firstPhotoBlendsFromItself() {
    Player p;
    p.w->show();
    p.w->Cube1DblClick();
    const QString a = p.png("a.png", QColor(30, 160, 90));
    p.m->TRANS_TIME = 5;
    QVERIFY(p.w->HLDPATH.isEmpty());
    p.w->LoadPicture(a);
    p.holdTransition();
    QVERIFY(samePixels(p.w->LightMaterialSource8->Texture(), p.w->LightMaterialSource9->Texture()));
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), plainPicture(QColor(30, 160, 90))));
    p.w->TrackBar1->setFValue(50);
    QVERIFY(samePixels(p.frame(), plainPicture(QColor(30, 160, 90))));
    QCOMPARE(p.w->HLDPATH, a);
}

void TestPlayer::carrierMaterialFirstReceives_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("previous");
    QTest::newRow("cube") << "Cube" << true;
    QTest::newRow("sphere") << "Sphere" << false;
    QTest::newRow("cone") << "Cone" << false;
    QTest::newRow("rounded cube") << "Rounded Cube" << false;
    QTest::newRow("cylinder") << "Cylinder" << false;
    QTest::newRow("text") << "Text" << false;
    QTest::newRow("plane") << "Plane" << false;
}

// Before the window is shown no transition runs, so the material keeps what loading put there.
void TestPlayer::carrierMaterialFirstReceives() {
    QFETCH(QString, shape);
    QFETCH(bool, previous);
    Player p;
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::blue);
    TShape3D *s = p.w->shapeNamed(shape);
    QVERIFY(s);
    select(p.w, s);
    QCOMPARE(p.w->carrier(), s);
    QCOMPARE(TOmbrix1::shapeNumber(s), p.w->SHAPE_FLG);
    p.w->LoadPicture(a);
    p.w->LoadPicture(b);
    QVERIFY(samePixels(s->MaterialSource()->Texture(), plainPicture(previous ? Qt::red : Qt::blue)));
    QVERIFY(samePixels(p.w->LightMaterialSource8->Texture(), plainPicture(Qt::blue)));
    QVERIFY(samePixels(p.w->LightMaterialSource9->Texture(), plainPicture(Qt::red)));
}

void TestPlayer::blendEndsOnNewPictureAndReachesMainWindow() {
    Player p;
    p.m->TRANS_TIME = 1;
    p.w->show();
    p.w->Cube1DblClick();
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::blue);
    p.w->LoadPicture(a);
    QSignalSpy frames(p.w, &TOmbrix1::frameShown);
    p.w->LoadPicture(b);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), plainPicture(Qt::red)));
    QTRY_VERIFY_WITH_TIMEOUT(!p.w->TransitionAni->Running(), 5000);
    // More than the end frame: the blend went frame by frame (a loaded machine may draw few).
    QVERIFY2(frames.count() >= 2, qPrintable(QString::number(frames.count())));
    QCOMPARE(p.w->TrackBar1->fvalue(), 100.0);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), plainPicture(Qt::blue)));
    QVERIFY(samePixels(p.frame(), plainPicture(Qt::blue)));
    QVERIFY(samePixels(PictureBox::bitmap(p.m->ViewTab->Image2), plainPicture(Qt::blue)));
    QVERIFY(samePixels(PictureBox::bitmap(p.m->ShareTab->Image3), plainPicture(Qt::blue)));
    QCOMPARE(p.m->ViewTab->Label3->text(), b);
    QCOMPARE(p.m->ShareTab->Label23->text(), QString("b.png"));
}

void TestPlayer::transitionStep_data() {
    QTest::addColumn<QString>("effect");
    for (const QString &name : FilterManager::filterNames("Transition"))
        QTest::newRow(qPrintable(name)) << name;
}

// Every transition through the window's own step: 0 is the previous photo and 100 the new one,
// exactly; 50 is a frame that is neither.
void TestPlayer::transitionStep() {
    QFETCH(QString, effect);
    Player p;
    p.w->show();
    p.w->Cube1DblClick();
    const QImage red = plainPicture(QColor(200, 40, 40), QSize(96, 64));
    const QImage blue = plainPicture(QColor(30, 60, 210), QSize(96, 64));
    const QString a = writePicture(p.app.path("a.png"), red, "PNG");
    const QString b = writePicture(p.app.path("b.png"), blue, "PNG");
    p.w->LoadPicture(a);
    p.w->WKEFFECT = effect;
    p.m->TRANS_TIME = 60;
    p.w->LoadPicture(b);
    p.holdTransition();
    QCOMPARE(p.w->TranFilter->name(), effect);
    p.w->TrackBar1->setFValue(0);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), red));
    p.w->TrackBar1->setFValue(50);
    const QImage mid = p.w->LightMaterialSource1->Texture();
    QCOMPARE(mid.size(), red.size());
    QVERIFY(!samePixels(mid, red));
    QVERIFY(!samePixels(mid, blue));
    QVERIFY(samePixels(p.frame(), mid));
    p.w->TrackBar1->setFValue(100);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), blue));
}

// The material loaded while the photo loads is the old carrier's; the row's shape then takes
// the blended frames.
void TestPlayer::rowShapeTakesOverAfterLoading() {
    Player p;
    p.w->show();
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::blue);
    Row cube;
    Row sphere;
    sphere.object = "Sphere";
    const int idA = addPhotoRow("S", a, cube);
    const int idB = addPhotoRow("S", b, sphere);
    showTiles("S", {{a, idA}, {b, idB}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    p.m->TRANS_TIME = 60;
    tick(p.w);
    QCOMPARE(p.w->carrier(), p.w->Cube1);
    const QImage sphereBefore = p.w->LightMaterialSource2->Texture();
    tick(p.w);
    p.holdTransition();
    QCOMPARE(p.w->carrier(), p.w->Sphere1);
    QCOMPARE(p.w->SHAPE_FLG, 1);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), plainPicture(Qt::red)));
    QCOMPARE(p.w->LightMaterialSource2->Texture().cacheKey(), sphereBefore.cacheKey());
    p.w->TrackBar1->setFValue(1);  // the next step goes to the new carrier
    QVERIFY(samePixels(p.w->LightMaterialSource2->Texture(), p.frame()));
    p.w->TrackBar1->setFValue(100);
    QVERIFY(samePixels(p.w->LightMaterialSource2->Texture(), plainPicture(Qt::blue)));
}

void TestPlayer::savedShowCyclesSlots() {
    Player p;
    QStringList paths;
    QList<QPair<QString, int>> tiles;
    for (int i = 0; i < 3; ++i) {
        paths << p.png(QString("p%1.png").arg(i), QColor(40 + 80 * i, 90, 200 - 60 * i));
        tiles << qMakePair(paths.last(), addPhotoRow("Three", paths.last()));
    }
    showTiles("Three", tiles);
    p.m->SlideShowsTab->SLSRunBtnClick();
    QCOMPARE(p.w->PICTURE_CTN, 3);
    QCOMPARE(p.w->CURPATH_CTN, 0);
    QVERIFY(p.w->isVisible());
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Stop"));
    QStringList shown;
    for (int n = 0; n < 7; ++n) {
        tick(p.w);
        shown << p.w->HLDPATH;
        QVERIFY(!p.w->SKIP_FLG);
    }
    QCOMPARE(shown, QStringList({paths[0], paths[1], paths[2], paths[0], paths[1], paths[2], paths[0]}));
    QCOMPARE(p.m->PICTRECNO_ARR[1], tiles[1].second);
    // The picture timer ticks on its own, too: photo after photo with no empty tick.
    p.w->Timer1->start(50);
    QSignalSpy titles(p.w, &QWidget::windowTitleChanged);
    QTRY_VERIFY_WITH_TIMEOUT(titles.count() >= 1, 15000);
}

void TestPlayer::savedShowAppliesRowSettings() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.object = "Cylinder";
    r.tranTime = 7;
    r.effect = "SlideTransition";
    r.movement = "RotationAngle.X";
    r.easing = "Bounce";
    r.moveTime = 9;
    r.depth = 4;
    r.height = 6;
    r.width = 12;
    r.backLight = "B";
    r.backColor = 0xFF336699;
    const int id = addPhotoRow("S", a, r);
    showTiles("S", {{a, id}});
    p.w->Light2->setColor(Qt::red);
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);

    QCOMPARE(p.w->FloatAnimation1->PropertyName(), QString("RotationAngle.X"));
    QVERIFY(p.w->FloatAnimation1->Enabled());
    QVERIFY(p.w->FloatAnimation1->Running());
    QCOMPARE(p.w->FloatAnimation1->easingCurve().type(), QEasingCurve::OutBounce);
    QCOMPARE(p.w->FloatAnimation1->Duration(), 9.0);
    QCOMPARE(p.w->WKEFFECT, QString("SlideTransition"));
    QCOMPARE(p.w->TranFilter->name(), QString("SlideTransition"));
    QCOMPARE(p.w->carrier(), p.w->Cylinder1);
    QCOMPARE(p.w->SHAPE_FLG, 4);
    QCOMPARE(p.w->Cylinder1->Depth(), 4.0f);
    QCOMPARE(p.w->Cylinder1->Height(), 6.0f);
    QCOMPARE(p.w->Cylinder1->Width(), 12.0f);
    QCOMPARE(p.w->Cylinder1->Position(), QVector3D(0, 0, 2.5f));
    QCOMPARE(p.m->ViewTab->TrackBar1->fvalue(), 4.0);
    QCOMPARE(p.m->ViewTab->TrackBar2->fvalue(), 6.0);
    QCOMPARE(p.m->ViewTab->TrackBar3->fvalue(), 12.0);
    QCOMPARE(p.w->Fill().rgba(), 0xFF336699u);
    QCOMPARE(p.w->Light2->Color(), QColor(Qt::white));
    QCOMPARE(p.w->Timer1->interval(), 7 * 1000 + 3000);
    // Rotation on X turns the layer, and only the layer.
    QTRY_VERIFY(p.w->Layer3D3->RotationAngle().x() != 0.0f);

    // "L" recolours the lights and keeps the background.
    r.backLight = "L";
    r.lightColor = 0xFFFFAA00;
    const int id2 = addPhotoRow("S", a, r);
    p.m->PICTRECNO_ARR[0] = id2;
    tick(p.w);
    QCOMPARE(p.w->Light1->Color().rgba(), 0xFFFFAA00u);
    QCOMPARE(p.w->Fill().rgba(), 0xFF336699u);
}

void TestPlayer::rowNamingTextShowsEdit1() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.object = "Text";
    const int id = addPhotoRow("S", a, r);
    showTiles("S", {{a, id}});
    QVERIFY(p.m->ViewTab->Edit1->isHidden());
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(p.w->carrier(), p.w->Text3D1);
    QCOMPARE(p.w->SHAPE_FLG, 5);
    QVERIFY(!p.m->ViewTab->Edit1->isHidden());
    QCOMPARE(p.w->Text3D1->Tag, 1);
}

void TestPlayer::rowNamingNoShapeLeavesNoCarrier_data() {
    QTest::addColumn<QString>("object");
    QTest::newRow("empty") << "";
    QTest::newRow("unknown") << "Pyramid";
    QTest::newRow("case differs") << "cube";
}

void TestPlayer::rowNamingNoShapeLeavesNoCarrier() {
    QFETCH(QString, object);
    Player p;
    p.w->Cube1DblClick();
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.object = object;
    const int id = addPhotoRow("S", a, r);
    showTiles("S", {{a, id}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QVERIFY(!p.w->carrier());
    QVERIFY(p.w->Layer3D3->Children().isEmpty());
    for (TShape3D *s : p.w->shapes()) {
        QCOMPARE(s->Tag, 0);
        QCOMPARE(s->Position().y(), 8.33f);
        QCOMPARE(s->Width(), 1.0f);
    }
    QCOMPARE(p.w->Cube1->Position().x(), -9.8f);
    QCOMPARE(p.w->Plane1->Position().x(), 3.0f);
    QCOMPARE(p.w->Text3D1->Position().x(), 9.0f);
    // The photo still loaded; only the carrier is missing.
    QCOMPARE(p.w->HLDPATH, a);
}

void TestPlayer::easingNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("Linear") << "Linear" << int(QEasingCurve::Linear);
    QTest::newRow("Cubic") << "Cubic" << int(QEasingCurve::OutCubic);
    QTest::newRow("Back") << "Back" << int(QEasingCurve::OutBack);
    QTest::newRow("Bounce") << "Bounce" << int(QEasingCurve::OutBounce);
    QTest::newRow("Circular") << "Circular" << int(QEasingCurve::OutCirc);
    QTest::newRow("Elastic") << "Elastic" << int(QEasingCurve::OutElastic);
    QTest::newRow("Exponential") << "Exponential" << int(QEasingCurve::OutExpo);
    QTest::newRow("Quadratic") << "Quadratic" << int(QEasingCurve::OutQuad);
    QTest::newRow("Quartic") << "Quartic" << int(QEasingCurve::OutQuart);
    QTest::newRow("Quintic") << "Quintic" << int(QEasingCurve::OutQuint);
    QTest::newRow("Sinusoidal") << "Sinusoidal" << int(QEasingCurve::OutSine);
    QTest::newRow("unknown keeps") << "Wobbly" << int(QEasingCurve::OutCirc);
    QTest::newRow("case keeps") << "bounce" << int(QEasingCurve::OutCirc);
}

void TestPlayer::easingNames() {
    QFETCH(QString, name);
    QFETCH(int, type);
    Player p;
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.easing = name;
    const int id = addPhotoRow("S", a, r);
    showTiles("S", {{a, id}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(int(p.w->FloatAnimation1->easingCurve().type()), type);
}

void TestPlayer::moveTimeNotANumberKeepsDuration() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.moveTime = QVariant();  // empty field
    const int id = addPhotoRow("S", a, r);
    showTiles("S", {{a, id}});
    p.w->FloatAnimation1->setDuration(7);
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(p.w->FloatAnimation1->Duration(), 7.0);
    QCOMPARE(p.w->HLDPATH, a);
}

void TestPlayer::stopKeepsCurrentSettings() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::green);
    Row ra;
    ra.object = "Sphere";
    ra.effect = "BlindTransition";
    ra.tranTime = 4;
    Row rb;
    rb.object = "Cone";
    rb.effect = "CircleTransition";
    rb.tranTime = 6;
    showTiles("S", {{a, addPhotoRow("S", a, ra)}, {b, addPhotoRow("S", b, rb)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(p.w->Timer1->interval(), 7000);
    QCOMPARE(p.w->carrier(), p.w->Sphere1);

    QTest::mouseClick(p.m->ViewTab->VStartBtn, Qt::LeftButton);  // Stop
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Start"));
    QVERIFY(!p.w->FloatAnimation1->Running());
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, b);
    QCOMPARE(p.w->Timer1->interval(), 8000);
    QCOMPARE(p.w->carrier(), p.w->Sphere1);
    QCOMPARE(p.w->WKEFFECT, QString("BlindTransition"));
    tick(p.w);
    QCOMPARE(p.w->Timer1->interval(), 8000);

    QTest::mouseClick(p.m->ViewTab->VStartBtn, Qt::LeftButton);  // Start
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Stop"));
    QVERIFY(p.w->FloatAnimation1->Running());
    tick(p.w);  // slot 1 again: its row applies
    QCOMPARE(p.w->carrier(), p.w->Cone1);
    QCOMPARE(p.w->Timer1->interval(), 9000);
    QCOMPARE(p.w->WKEFFECT, QString("CircleTransition"));
}

void TestPlayer::runButtonsAndRotation() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    showTiles("S", {{a, addPhotoRow("S", a)}});
    p.m->ViewTab->ListBox1->setCurrentRow(6);  // "RotationAngle.Z"
    QTest::mouseClick(p.m->SlideShowsTab->SLSRunBtn, Qt::LeftButton);
    QVERIFY(p.m->FRMSLSRUN_FLG);
    QVERIFY(p.w->isVisible());
    QCOMPARE(p.w->FloatAnimation1->PropertyName(), QString("RotationAngle.Z"));
    QVERIFY(p.w->FloatAnimation1->Running());
    QTRY_VERIFY(p.w->Layer3D3->RotationAngle().z() != 0.0f);
    // Run loads no photo itself: the first comes with the picture timer's next tick.
    QVERIFY(p.w->HLDPATH.isEmpty());

    // Without a selected property the rotation stays off; the run goes on.
    p.m->ViewTab->ListBox1->clearSelection();
    p.m->ViewTab->ListBox1->setCurrentRow(-1);
    p.m->SlideShowsTab->SLSRunBtnClick();
    QVERIFY(!p.w->FloatAnimation1->Enabled());
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Stop"));
    QCOMPARE(p.w->PICTURE_CTN, 1);
    QVERIFY(p.app.dialogs.errors.isEmpty());
}

void TestPlayer::addToRunningShowTakesNextSlot() {
    Player p;
    p.m->TRANS_TIME = 0;
    QStringList paths;
    QList<QPair<QString, int>> tiles;
    for (int i = 0; i < 3; ++i) {
        paths << p.png(QString("p%1.png").arg(i), QColor(60 * i, 100, 100));
        tiles << qMakePair(paths.last(), addPhotoRow("S", paths.last()));
    }
    showTiles("S", tiles);
    p.m->SlideShowsTab->SLSRunBtnClick();
    for (int i = 0; i < 3; ++i)
        tick(p.w);
    QCOMPARE(p.w->carrier(), p.w->Cube1);

    const QImage received = plainPicture(QColor(250, 200, 0), QSize(80, 60));
    PictureBox::setBitmap(p.m->ShareTab->Image4, received);
    const QString added = writePicture(p.app.path("Picture7.jpg"), received);
    p.m->AddToRunngSLS(added);
    QCOMPARE(p.w->PICTURE_CTN, 4);
    QCOMPARE(p.m->PICTURE_ARR[3], added);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(p.m->PICTURE_ARR[i], paths[i]);
    QVERIFY(samePixels(p.w->LightMaterialSource1->Texture(), received));  // at once, on the carrier

    QStringList shown;
    for (int n = 0; n < 5; ++n) {
        tick(p.w);
        shown << p.w->HLDPATH;
    }
    QCOMPARE(shown, QStringList({added, paths[0], paths[1], paths[2], added}));
}

void TestPlayer::addToRunningShowTextCarrierSharesMaterials() {
    Player p;
    p.w->show();
    p.w->Text3D1DblClick();
    const QImage received = plainPicture(QColor(10, 200, 220), QSize(40, 30));
    PictureBox::setBitmap(p.m->ShareTab->Image4, received);
    p.m->AddToRunngSLS(p.app.path("Picture1.jpg"));
    for (TLightMaterialSource *s : {p.w->LightMaterialSource7, p.w->LightMaterialSource2, p.w->LightMaterialSource3})
        QVERIFY2(samePixels(s->Texture(), received), qPrintable(s->objectName()));
    // The resting sphere and cone show the same materials.
    QCOMPARE(p.w->Sphere1->MaterialSource(), p.w->LightMaterialSource2);
    QCOMPARE(p.w->Cone1->MaterialSource(), p.w->LightMaterialSource3);
}

void TestPlayer::addWhileClosedOnlyAppends() {
    Player p;
    p.w->Cube1DblClick();
    const QImage before = p.w->LightMaterialSource1->Texture();
    PictureBox::setBitmap(p.m->ShareTab->Image4, plainPicture(Qt::yellow));
    QVERIFY(!p.m->OMBRIX_FLG);
    p.m->AddToRunngSLS(p.app.path("Picture2.jpg"));
    QCOMPARE(p.w->PICTURE_CTN, 1);
    QCOMPARE(p.m->PICTURE_ARR[0], p.app.path("Picture2.jpg"));
    QCOMPARE(p.w->LightMaterialSource1->Texture().cacheKey(), before.cacheKey());
}

// The running show holds 293 photos and 293 music files: nothing beyond is written or read,
// and the status line tells the user.
void TestPlayer::runningShowLimit() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    QList<QPair<QString, int>> tiles;
    QStringList music;
    for (int i = 0; i < 300; ++i) {
        tiles << qMakePair(QString("%1/photo%2.jpg").arg(p.app.dir.path()).arg(i), i + 1);
        music << QString("%1/song%2.wav").arg(p.app.dir.path()).arg(i);
    }
    showTiles("Big", tiles, music);
    p.m->SlideShowsTab->SLSRunBtnClick();
    QCOMPARE(p.w->PICTURE_CTN, RUNNING_SHOW_MAX);
    QCOMPARE(p.w->MUSIC_CTN, RUNNING_SHOW_MAX);
    QCOMPARE(p.m->PICTURE_ARR[292], tiles[292].first);
    QCOMPARE(p.m->MUSIC_ARR[292], music[292]);
    QCOMPARE(p.m->Label7->text(),
             QString("Show too long: playing the first 293 of its 300 photos and 293 of its 300 music files."));

    p.m->AddToRunngSLS(a);
    QCOMPARE(p.w->PICTURE_CTN, RUNNING_SHOW_MAX);
    QCOMPARE(p.m->Label7->text(), QString("The running show is full (293 photos): a.png is not added."));

    // The picture timer wraps at the last slot.
    p.w->CURPATH_CTN = RUNNING_SHOW_MAX - 1;
    tick(p.w);
    QCOMPARE(p.w->CURRENT_PATH, tiles[292].first);
    tick(p.w);
    QCOMPARE(p.w->CURRENT_PATH, tiles[0].first);
}

void TestPlayer::missingPhotoIsSkipped() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    const QString gone = p.app.path("gone.png");
    const QString c = p.png("c.png", Qt::blue);
    showTiles("S", {{a, addPhotoRow("S", a)}, {gone, addPhotoRow("S", gone)}, {c, addPhotoRow("S", c)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    tick(p.w);
    QCOMPARE(p.w->CURRENT_PATH, gone);
    QCOMPARE(p.w->HLDPATH, a);
    QCOMPARE(p.w->CURPATH_CTN, 2);
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, c);
    QVERIFY(p.app.dialogs.errors.isEmpty());
}

// An unattended show goes past a photo it cannot read: no dialog waits for a click, the status
// line names the photo, and the cycle keeps its order.
void TestPlayer::undecodablePhotoSkippedWithNote() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    const QString bad = p.app.path("bad.jpg");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a picture");
    }
    const QString c = p.png("c.png", Qt::blue);
    showTiles("S", {{a, addPhotoRow("S", a)}, {bad, addPhotoRow("S", bad)}, {c, addPhotoRow("S", c)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    QStringList shown;
    for (int n = 0; n < 6; ++n) {
        tick(p.w);
        shown << p.w->HLDPATH;
        QVERIFY(!p.w->SKIP_FLG);
        if (n == 1)
            QVERIFY2(p.m->Label7->text().contains("bad.jpg"), qPrintable(p.m->Label7->text()));
    }
    QCOMPARE(shown, QStringList({a, a, c, a, a, c}));
    QVERIFY2(p.app.dialogs.errors.isEmpty(), qPrintable(p.app.dialogs.errors.join('|')));
    QCOMPARE(p.w->windowTitle(), "Vantrel - " + c);

    // Where the user asks for that photo, the error is shown once its decode ends.
    p.app.dialogs.files.enqueue({bad});
    Handlers::guarded([&] { p.m->ViewTab->TVOpnBtnClick(); });
    QTRY_COMPARE(p.app.dialogs.errors.size(), 1);
    QVERIFY(p.app.dialogs.errors[0].contains("bad.jpg"));
}

// A pipe named like a photo in a running show is refused before it is opened: the window keeps
// ticking, the show moves on, and the status line names it.
void TestPlayer::fifoInRunningShow() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    const QString fifo = p.app.path("photo.jpg");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString c = p.png("c.png", Qt::blue);
    showTiles("S", {{a, addPhotoRow("S", a)}, {fifo, addPhotoRow("S", fifo)}, {c, addPhotoRow("S", c)}});
    p.m->SlideShowsTab->SLSRunBtnClick();

    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(20);
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, a);
    tick(p.w);  // the pipe
    QTRY_VERIFY_WITH_TIMEOUT(p.m->Label7->text().contains("photo.jpg"), 10000);
    const int before = ticks;
    QTRY_VERIFY(ticks > before + 5);  // the event loop runs on
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, c);
    QVERIFY(!p.w->loadPending());

    // Opened on its own, it is refused with an error too.
    p.app.dialogs.files.enqueue({fifo});
    Handlers::guarded([&] { p.m->ViewTab->TVOpnBtnClick(); });
    QTRY_COMPARE(p.app.dialogs.errors.size(), 1);
    QVERIFY(p.app.dialogs.errors[0].contains("photo.jpg"));
}

// The picture timer decodes in the background: while a photo decodes, the tick returns and the
// next tick does not start another load.
void TestPlayer::tickWaitsForDecode() {
    Player p;
    const QString a = writePicture(p.app.path("a.jpg"), scenicPicture(QSize(3000, 2000), 0));
    const QString b = writePicture(p.app.path("b.jpg"), scenicPicture(QSize(3000, 2000), 1));
    showTiles("S", {{a, addPhotoRow("S", a)}, {b, addPhotoRow("S", b)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    p.w->Timer1Timer();
    QVERIFY(p.w->loadPending());
    QCOMPARE(p.w->CURPATH_CTN, 0);
    p.w->Timer1Timer();  // still decoding: waits
    QCOMPARE(p.w->CURPATH_CTN, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!p.w->loadPending(), 20000);
    QCOMPARE(p.w->HLDPATH, a);
    QCOMPARE(p.w->CURPATH_CTN, 1);
    // The next photo was decoded while the first one showed: its tick loads at once.
    QTRY_VERIFY_WITH_TIMEOUT(p.w->pictureReady(b), 20000);
    p.w->Timer1Timer();
    QVERIFY(!p.w->loadPending());
    QCOMPARE(p.w->HLDPATH, b);
}

// A first photo that cannot be read does not become the next one's "previous".
void TestPlayer::unreadableFirstPhoto() {
    Player p;
    const QString bad = p.app.path("bad.png");
    {
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG broken");
    }
    const QString c = p.png("c.png", Qt::blue);
    QVERIFY_THROWS_EXCEPTION(EInOutError, p.w->LoadPicture(bad));
    QVERIFY(p.w->HLDPATH.isEmpty());
    QCOMPARE(p.w->windowTitle(), QString("Vantrel"));
    p.w->LoadPicture(c);
    QVERIFY(samePixels(p.w->LightMaterialSource9->Texture(), plainPicture(Qt::blue)));
}

// A transition name no filter answers to shows the row's photo as it is, on the carrier and in
// the main window, and the name stays as the row has it.
void TestPlayer::unknownTransitionNameShowsPhoto() {
    Player p;
    p.w->show();
    p.w->Cube1DblClick();
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::blue);
    p.m->TRANS_TIME = 0;
    p.w->LoadPicture(a);
    QTRY_VERIFY(!p.w->TransitionAni->Running());
    PictureBox::setBitmap(p.m->ViewTab->Image1, QImage());
    p.w->WKEFFECT = "NoSuchTransition";
    p.w->LoadPicture(b);
    QVERIFY(!p.w->TranFilter);
    QCOMPARE(p.w->WKEFFECT, QString("NoSuchTransition"));
    QVERIFY(samePixels(p.w->Cube1->MaterialSource()->Texture(), plainPicture(Qt::blue)));
    QVERIFY(samePixels(p.frame(), plainPicture(Qt::blue)));
    QCOMPARE(p.m->ViewTab->Label3->text(), b);
    QTRY_VERIFY(!p.w->TransitionAni->Running());
    QVERIFY(samePixels(p.w->Cube1->MaterialSource()->Texture(), plainPicture(Qt::blue)));
}

// A 24-megapixel photo is decoded once to a texture size and blends at that size.
void TestPlayer::largePhotoIsScaledForTexture() {
    Player p;
    p.w->show();
    p.w->Cube1DblClick();
    QImage big(6000, 4000, QImage::Format_RGB32);
    big.fill(QColor(120, 80, 40));
    const QString path = writePicture(p.app.path("big.jpg"), big);
    const QString small = p.png("small.png", Qt::blue, QSize(300, 200));
    p.m->TRANS_TIME = 60;
    p.w->LoadPicture(small);
    p.w->LoadPicture(path);
    p.holdTransition();
    const QImage t = p.w->LightMaterialSource8->Texture();
    QCOMPARE(qMax(t.width(), t.height()), TOmbrix1::PictureSide);
    QCOMPARE(t.size(), QSize(2048, 1365));
    p.w->TrackBar1->setFValue(50);
    QCOMPARE(p.w->LightMaterialSource1->Texture().size(), QSize(300, 200));  // blends at the previous photo's size
    // Loading it again decodes nothing: the picture is the same one.
    const qint64 key = p.w->picture(path).cacheKey();
    QCOMPARE(p.w->picture(path).cacheKey(), key);
    QCOMPARE(p.w->LightMaterialSource8->Texture().cacheKey(), key);
}

void TestPlayer::musicPlaysInOrderThenStops() {
    Player p;
    const QStringList songs = {writeWav(p.app.path("one.wav"), 300, 330), writeWav(p.app.path("two.wav"), 300, 440),
                               writeWav(p.app.path("three.wav"), 300, 550)};
    const QString a = p.png("a.png", Qt::red);
    // A file that is not music is skipped without a message.
    QFile::copy(a, p.app.path("broken.wav"));
    QStringList music = songs;
    music.insert(1, p.app.path("broken.wav"));
    showTiles("S", {{a, addPhotoRow("S", a)}}, music);
    QStringList started;
    connect(p.w->MediaPlayer1, &QMediaPlayer::playbackStateChanged, p.w, [&](QMediaPlayer::PlaybackState s) {
        if (s == QMediaPlayer::PlayingState)
            started << p.w->MediaPlayer1->source().toLocalFile();
    });
    p.m->SlideShowsTab->SLSRunBtnClick();
    QCOMPARE(p.w->MUSIC_CTN, 4);
    p.w->Timer2->start(150);  // the music timer's 3 s, shortened for the test
    QTRY_VERIFY_WITH_TIMEOUT(p.w->MPLAY_CTN == 4, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(p.w->MediaPlayer1->playbackState() == QMediaPlayer::StoppedState, 10000);
    spin(800);
    QCOMPARE(p.w->MPLAY_CTN, 4);
    QCOMPARE(p.w->MediaPlayer1->playbackState(), QMediaPlayer::StoppedState);
    started.removeAll(p.app.path("broken.wav"));
    QCOMPARE(started, songs);
    QCOMPARE(p.w->AudioOutput1->volume(), 1.0f);
    QVERIFY(p.app.dialogs.errors.isEmpty());

    // A second Run starts the list again from its first file.
    started.clear();
    p.m->SlideShowsTab->SLSRunBtnClick();
    QCOMPARE(p.w->MPLAY_CTN, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), 10000);
    QCOMPARE(started.first(), songs.first());
}

// Closing the 3D window rests the show: nothing more loads into the hidden window and no frame
// overwrites the photo the user opens on the View tab meanwhile; the music still plays its list.
// Shown again, the show goes on.
void TestPlayer::closeRestsShowUntilShownAgain() {
    Player p;
    p.m->TRANS_TIME = 0;
    const QStringList songs = {writeWav(p.app.path("long.wav"), 8000, 330),
                               writeWav(p.app.path("next.wav"), 2000, 440)};
    const QString a = p.png("a.png", Qt::red);
    const QString b = p.png("b.png", Qt::blue);
    const QString gone = p.app.path("gone.png");  // no file: its slot is passed over
    Row quick;
    quick.tranTime = 1;
    showTiles("S",
              {{a, addPhotoRow("S", a, quick)}, {gone, addPhotoRow("S", gone, quick)}, {b, addPhotoRow("S", b, quick)}},
              songs);
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    p.w->Timer2Timer();
    QTRY_COMPARE(p.w->MediaPlayer1->playbackState(), QMediaPlayer::PlayingState);
    QVERIFY(p.w->FloatAnimation1->Running());
    QVERIFY(p.m->OMBRIX_FLG);

    p.w->close();
    QVERIFY(!p.w->isVisible());
    QVERIFY(!p.m->OMBRIX_FLG);
    QVERIFY(!p.w->FloatAnimation1->Running());
    QVERIFY(!p.w->FloatAnimation1->Enabled());
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Start"));
    QTRY_COMPARE(p.w->MediaPlayer1->playbackState(), QMediaPlayer::StoppedState);

    // The user opens a photo on the View tab to adjust it, as a photo tile click does.
    const QImage own = plainPicture(QColor(230, 200, 20), QSize(90, 70));
    PictureBox::setBitmap(p.m->ViewTab->Image1, own);
    PictureBox::setBitmap(p.m->ViewTab->Image2, own);
    const QString status = p.m->Label7->text();
    const QString title = p.w->windowTitle();
    const int slot = p.w->CURPATH_CTN;
    // The picture timer goes on ticking, here every 100 ms: many photo periods pass while the
    // preview is watched.
    p.w->Timer1->start(100);
    QElapsedTimer watch;
    watch.start();
    int looks = 0;
    while (watch.elapsed() < 3000) {
        spin(40);
        QVERIFY2(samePixels(p.frame(), own), qPrintable(QString("after %1 ms").arg(watch.elapsed())));
        QCOMPARE(p.w->HLDPATH, a);
        QCOMPARE(p.w->CURPATH_CTN, slot);
        ++looks;
    }
    QVERIFY(looks > 20);
    QCOMPARE(p.w->windowTitle(), title);
    QCOMPARE(p.m->Label7->text(), status);
    QVERIFY(p.app.dialogs.errors.isEmpty());
    p.w->Timer1->stop();

    // The music list goes on.
    p.w->Timer2Timer();
    QCOMPARE(p.w->MPLAY_CTN, 2);
    QCOMPARE(p.w->MediaPlayer1->source().toLocalFile(), songs[1]);
    QTRY_COMPARE(p.w->MediaPlayer1->playbackState(), QMediaPlayer::PlayingState);

    // Shown again, the show goes on where it rested and its frames reach the main window.
    p.w->show();
    QVERIFY(p.m->OMBRIX_FLG);
    tick(p.w);  // the missing photo's slot
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, b);
    QTRY_VERIFY(samePixels(p.frame(), plainPicture(Qt::blue)));
}

// A photo whose rotation animates a scale keeps the photo on screen at a sensible size while it
// runs, and the photos after it show as usual: the scale returns to rest when the next photo's
// animation takes over. The screen is sampled while the animations run, on two loops of the show.
void TestPlayer::scaleAnimationKeepsTheShowOnScreen() {
    Player p;
    p.m->TRANS_TIME = 1;  // the blend's frames reach the plane once it carries the photo
    Row scaled;
    scaled.object = "Plane";
    scaled.movement = "Scale.X";
    scaled.moveTime = 1;
    scaled.backColor = 0xFF101010;
    Row turning = scaled;
    turning.movement = "RotationAngle.Z";
    const QString red = writePicture(p.app.path("red.png"), plainPicture(QColor(230, 30, 30), QSize(256, 256)), "PNG");
    const QString blue =
        writePicture(p.app.path("blue.png"), plainPicture(QColor(30, 40, 230), QSize(256, 256)), "PNG");
    const QString green =
        writePicture(p.app.path("green.png"), plainPicture(QColor(30, 220, 40), QSize(256, 256)), "PNG");
    showTiles("S", {{red, addPhotoRow("S", red, scaled)},
                    {blue, addPhotoRow("S", blue, turning)},
                    {green, addPhotoRow("S", green, turning)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    p.w->raise();
    QWidget *view = p.w->sceneView();
    const QPoint centre(view->width() / 2, view->height() / 2);
    const QColor fill(0x10, 0x10, 0x10);
    auto leads = [](const QColor &c, int channel) {
        const int v[] = {c.red(), c.green(), c.blue()};
        return v[channel] > 120 && v[channel] > v[(channel + 1) % 3] + 60 && v[channel] > v[(channel + 2) % 3] + 60;
    };
    auto scaleX = [&] { return *p.w->Layer3D3->floatProperty("Scale.X"); };
    // Samples the screen for ms: the photo of that colour at the centre every time, and, on the
    // scaled photo, the window's fill at both ends of the centre row (the photo is not blown up
    // past the window).
    auto watch = [&](int channel, bool scaling, int ms, const char *what) {
        QElapsedTimer t;
        t.start();
        QSet<int> scales;
        int looks = 0;
        while (t.elapsed() < ms) {
            spin(60);
            const QColor c = screenPixel(view, centre);
            QVERIFY2(leads(c, channel), qPrintable(QString("%1 at %2 ms: centre %3, Scale.X %4")
                                                       .arg(what)
                                                       .arg(t.elapsed())
                                                       .arg(c.name())
                                                       .arg(scaleX())));
            if (scaling) {
                const double s = scaleX();
                QVERIFY2(s >= 0.49 && s <= 1.01, qPrintable(QString("%1: Scale.X %2").arg(what).arg(s)));
                scales.insert(int(s * 100));
                for (int x : {4, view->width() - 5})
                    QVERIFY2(screenPixel(view, QPoint(x, centre.y())).rgb() == fill.rgb(),
                             qPrintable(QString("%1 at %2 ms: the photo reaches x %3 (Scale.X %4)")
                                            .arg(what)
                                            .arg(t.elapsed())
                                            .arg(x)
                                            .arg(s)));
            } else {
                QCOMPARE(scaleX(), 1.0);
            }
            ++looks;
        }
        QVERIFY(looks >= 8);
        QVERIFY2(p.w->FloatAnimation1->Running(), "the animation stopped looping");
        if (scaling)
            QVERIFY2(scales.size() >= 3, "the scale did not move while it was watched");
    };

    for (int loop = 1; loop <= 2; ++loop) {
        tick(p.w);
        QCOMPARE(p.w->HLDPATH, red);
        QCOMPARE(p.w->FloatAnimation1->PropertyName(), QString("Scale.X"));
        QVERIFY(p.w->FloatAnimation1->Running());
        spin(1500);  // the blend into the new photo ends
        watch(0, true, 2200, "scaled photo");
        tick(p.w);
        QCOMPARE(p.w->HLDPATH, blue);
        QCOMPARE(p.w->FloatAnimation1->PropertyName(), QString("RotationAngle.Z"));
        spin(1500);
        watch(2, false, 1200, "photo after the scaled one");
        tick(p.w);
        QCOMPARE(p.w->HLDPATH, green);
        spin(1500);
        watch(1, false, 800, "third photo");
    }
}

// Run on a show without photos says so and opens nothing: not the photo of an earlier show.
void TestPlayer::emptyShowOpensNothing() {
    Player p;
    const QString a = p.png("a.png", Qt::red);
    showTiles("Before", {{a, addPhotoRow("Before", a)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, a);
    p.w->close();
    const QString title = p.w->windowTitle();

    p.m->SlideShowsTab->CMBSLDSHW->setEditText("Garden");
    showTiles("Garden", {});
    p.m->SlideShowsTab->SLSRunBtnClick();
    QCOMPARE(p.m->Label7->text(), QString("Garden has no photos to run."));
    QVERIFY(!p.w->isVisible());
    QVERIFY(!p.m->OMBRIX_FLG);
    QCOMPARE(p.m->ViewTab->VStartBtn->text(), QString("Start"));
    p.w->Timer1Timer();
    spin(200);
    QVERIFY(!p.w->isVisible());
    QCOMPARE(p.w->windowTitle(), title);
    QVERIFY(p.app.dialogs.errors.isEmpty());
}

// Whatever the photo row holds, the picture timer waits a sane time: the View tab's 1 to 360
// seconds plus the transition's 3.
void TestPlayer::displayTimeHeldToSaneRange_data() {
    QTest::addColumn<int>("tranTime");
    QTest::addColumn<int>("interval");
    QTest::newRow("negative") << -3 << 4000;
    QTest::newRow("zero") << 0 << 4000;
    QTest::newRow("least") << 1 << 4000;
    QTest::newRow("usual") << 5 << 8000;
    QTest::newRow("most") << 360 << 363000;
    QTest::newRow("beyond the most") << 361 << 363000;
    QTest::newRow("largest integer") << 2147483647 << 363000;
    QTest::newRow("smallest integer") << int(-2147483647 - 1) << 4000;
}
void TestPlayer::displayTimeHeldToSaneRange() {
    QFETCH(int, tranTime);
    QFETCH(int, interval);
    Player p;
    p.m->TRANS_TIME = 0;
    const QString a = p.png("a.png", Qt::red);
    Row r;
    r.tranTime = tranTime;
    showTiles("S", {{a, addPhotoRow("S", a, r)}});
    p.m->SlideShowsTab->SLSRunBtnClick();
    tick(p.w);
    QCOMPARE(p.w->HLDPATH, a);
    QCOMPARE(p.w->Timer1->interval(), interval);
}

void TestPlayer::escapeClosesWindow() {
    Player p;
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    QTest::keyClick(p.w, Qt::Key_A);
    QVERIFY(p.w->isVisible());
    QTest::keyClick(p.w, Qt::Key_Escape);
    QVERIFY(!p.w->isVisible());
    QVERIFY(!p.m->OMBRIX_FLG);
    // The main window's close request closes the 3D window first and stays open.
    p.w->show();
    QVERIFY(!p.m->close());
    QVERIFY(!p.w->isVisible());
}

// What the screen shows: the photo on the lit carrier in front of the window's fill.
void TestPlayer::pixelsOnScreen() {
    Player p;
    p.m->TRANS_TIME = 0;
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    QVERIFY(p.w->view3D());
    p.w->Cube1DblClick();
    p.w->LoadPicture(p.png("a.png", QColor(230, 40, 40), QSize(256, 256)));
    QWidget *view = p.w->sceneView();
    const QPoint centre(view->width() / 2, view->height() / 2);
    QTRY_VERIFY_WITH_TIMEOUT(screenPixel(view, centre).red() > 150, 15000);
    // Lit, with the highlight of the light behind the viewer on top: red still leads by far.
    QColor c = screenPixel(view, centre);
    QVERIFY2(c.red() > c.green() + 100 && c.red() > c.blue() + 100, qPrintable(c.name()));
    const QColor corner = screenPixel(view, QPoint(5, 5));
    QCOMPARE(corner.rgb(), p.w->Fill().rgb());

    p.w->LoadPicture(p.png("b.png", QColor(40, 60, 230), QSize(256, 256)));
    QTRY_VERIFY_WITH_TIMEOUT(screenPixel(view, centre).blue() > 150, 15000);
    c = screenPixel(view, centre);
    QVERIFY2(c.blue() > c.red() + 100 && c.blue() > c.green() + 100, qPrintable(c.name()));

    // The resting row is drawn along the bottom: something other than the fill there.
    const int y = int(view->height() * 0.945);
    int drawn = 0;
    for (int x = 0; x < view->width(); x += 8)
        drawn += screenPixel(view, QPoint(x, y)).rgb() != p.w->Fill().rgb();
    QVERIFY2(drawn > 10, qPrintable(QString::number(drawn)));

    p.w->setFill(QColor(0, 120, 0));
    QTRY_COMPARE(screenPixel(view, QPoint(5, 5)).rgb(), QColor(0, 120, 0).rgb());

    // The plane is two-sided: turned away it still covers the middle of the view.
    p.w->Plane1DblClick();
    p.w->Layer3D3->setRotationAngle(QVector3D(0, 180, 0));
    spin(1000);  // a few frames drawn
    QVERIFY(screenPixel(view, centre).rgb() != QColor(0, 120, 0).rgb());
}

// A double click on a resting shape makes it the carrier.
void TestPlayer::doubleClickChoosesCarrier() {
    Player p;
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    TView3D *view = p.w->view3D();
    QVERIFY(view);
    spin(500);
    // Where the resting sphere stands on the screen: the camera looks from 20 in front with a
    // vertical field of 50 degrees.
    const QVector3D sphere = p.w->Sphere1->Position();
    const double half = 20.0 * std::tan(qDegreesToRadians(25.0));
    const double aspect = double(view->width()) / view->height();
    const QPoint at(int((sphere.x() / (half * aspect) + 1) / 2 * view->width()),
                    int((sphere.y() / half + 1) / 2 * view->height()));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE_WITH_TIMEOUT(p.w->carrier(), p.w->Sphere1, 5000);
    QCOMPARE(p.w->SHAPE_FLG, 1);
    // Escape while the view has the focus closes the window too.
    QTest::keyClick(view, Qt::Key_Escape);
    QTRY_VERIFY(!p.w->isVisible());
}

void TestPlayer::uploadBytesBottomUpAndHalved() {
    QImage img(8, 4, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            img.setPixel(x, y, qRgb(x * 30, y * 60, 10));
    const int saved = PictureUpload::side();
    PictureUpload::setSide(4096);
    int w = 0, h = 0;
    QByteArray bytes = PictureUpload::bytes(img, &w, &h);
    QCOMPARE(QSize(w, h), QSize(8, 4));
    // The first row handed on is the picture's bottom row, in BGRA byte order.
    const auto *px = reinterpret_cast<const quint32 *>(bytes.constData());
    QCOMPARE(px[0], img.pixel(0, 3));
    QCOMPARE(px[3 * 8 + 7], img.pixel(7, 0));
    QCOMPARE(quint8(bytes[2]), quint8(0));    // red of (0, 3)
    QCOMPARE(quint8(bytes[1]), quint8(180));  // green of (0, 3)

    PictureUpload::setSide(256);  // the smallest side: a 2048 photo goes at 256
    QCOMPARE(PictureUpload::size(QSize(2048, 1366)), QSize(256, 170));
    QCOMPARE(PictureUpload::size(QSize(300, 200)), QSize(300, 200));
    PictureUpload::setSide(1024);
    QCOMPARE(PictureUpload::size(QSize(1920, 1080)), QSize(960, 540));
    QCOMPARE(PictureUpload::size(QSize(1200, 800)), QSize(1200, 800));
    QImage big(2048, 2, QImage::Format_RGB32);
    big.fill(qRgb(100, 0, 0));
    for (int x = 0; x < 2048; x += 2)
        big.setPixel(x, 0, qRgb(200, 40, 0));
    bytes = PictureUpload::bytes(big, &w, &h);
    QCOMPARE(QSize(w, h), QSize(1024, 1));
    px = reinterpret_cast<const quint32 *>(bytes.constData());
    QCOMPARE(qRed(px[5]), 125);  // (200 + 100 + 100 + 100) / 4
    QCOMPARE(qGreen(px[5]), 10);
    PictureUpload::setSide(saved);
}

void TestPlayer::trianglesFaceOutwards_data() {
    QTest::addColumn<int>("mesh");
    QTest::newRow("rounded cube") << 0;
    QTest::newRow("sphere") << 1;
    QTest::newRow("cylinder") << 2;
    QTest::newRow("cone") << 3;
    QTest::newRow("text front") << 4;
    QTest::newRow("text back") << 5;
    QTest::newRow("text shaft") << 6;
}

// Shapes drawn from the front only lose every triangle wound the wrong way: each triangle turns
// its front (counter-clockwise) side the way its normals point.
void TestPlayer::trianglesFaceOutwards() {
    QFETCH(int, mesh);
    const Meshes::TextParts text = Meshes::text3D(QStringLiteral("ABC"));
    const MeshData meshes[] = {Meshes::roundCube(), Meshes::sphere(), Meshes::cylinder(), Meshes::cone(),
                               text.front,          text.back,        text.shaft};
    const MeshData &m = meshes[mesh];
    QVERIFY(!m.isEmpty());
    int wrong = 0, counted = 0;
    for (qsizetype i = 0; i + 2 < m.indices.size(); i += 3) {
        const quint32 a = m.indices[i], b = m.indices[i + 1], c = m.indices[i + 2];
        const QVector3D face =
            QVector3D::crossProduct(m.positions[b] - m.positions[a], m.positions[c] - m.positions[a]);
        if (face.length() < 1e-7f)
            continue;  // a degenerate triangle at a pole draws nothing either way
        const QVector3D n = m.normals[a] + m.normals[b] + m.normals[c];
        ++counted;
        wrong += QVector3D::dotProduct(face, n) <= 0;
    }
    QVERIFY(counted > 0);
    QCOMPARE(wrong, 0);
}

// The cylinder and the text are drawn from the front only; the other shapes on both sides. The
// text shares its back and shaft pictures with the cone and the sphere, each drawn its own way.
void TestPlayer::cullingPerShape() {
    Player p;
    for (TShape3D *s : p.w->shapes()) {
        QList<Qt3DRender::QCullFace::CullingMode> modes;
        for (Qt3DCore::QEntity *part : s->entity()->findChildren<Qt3DCore::QEntity *>())
            for (Qt3DCore::QComponent *c : part->components())
                if (auto *mat = qobject_cast<Qt3DRender::QMaterial *>(c))
                    for (Qt3DRender::QTechnique *t : mat->effect()->techniques())
                        for (Qt3DRender::QRenderPass *pass : t->renderPasses())
                            for (Qt3DRender::QRenderState *state : pass->renderStates())
                                if (auto *cull = qobject_cast<Qt3DRender::QCullFace *>(state))
                                    modes << cull->mode();
        QVERIFY2(!modes.isEmpty(), qPrintable(s->objectName()));
        const auto expected = s->TwoSide() ? Qt3DRender::QCullFace::NoCulling : Qt3DRender::QCullFace::Back;
        for (auto mode : modes)
            QVERIFY2(mode == expected, qPrintable(s->objectName()));
    }
    QVERIFY(p.w->Text3D1->materialSources().contains(p.w->LightMaterialSource3));
}

void TestPlayer::ownGeometry() {
    const MeshData cube = Meshes::roundCube();
    QVERIFY(!cube.isEmpty());
    float lo = 1, hi = -1;
    for (int i = 0; i < cube.positions.size(); ++i) {
        const QVector3D &v = cube.positions[i];
        lo = std::min({lo, v.x(), v.y(), v.z()});
        hi = std::max({hi, v.x(), v.y(), v.z()});
        QVERIFY(std::abs(cube.normals[i].length() - 1.0f) < 1e-4f);
        // Normals point outwards.
        QVERIFY(QVector3D::dotProduct(cube.normals[i], v) > 0);
    }
    QVERIFY(std::abs(lo + 0.5f) < 1e-5f && std::abs(hi - 0.5f) < 1e-5f);
    for (quint32 i : cube.indices)
        QVERIFY(i < quint32(cube.positions.size()));

    // Round shapes: unit size, normals out, the middle of the picture facing the viewer and
    // growing to the right, upright.
    for (const MeshData &m : {Meshes::sphere(), Meshes::cylinder(), Meshes::cone(16, 12)}) {
        QVERIFY(!m.isEmpty());
        bool front = false;
        for (int i = 0; i < m.positions.size(); ++i) {
            const QVector3D &v = m.positions[i];
            QVERIFY(std::abs(v.x()) <= 0.5f + 1e-5f && std::abs(v.y()) <= 0.5f + 1e-5f &&
                    std::abs(v.z()) <= 0.5f + 1e-5f);
            QVERIFY(std::abs(m.normals[i].length() - 1.0f) < 1e-4f);
            if (std::abs(m.normals[i].y()) < 0.999f && std::abs(v.y()) < 0.49f)
                QVERIFY(QVector3D::dotProduct(QVector3D(m.normals[i].x(), 0, m.normals[i].z()),
                                              QVector3D(v.x(), 0, v.z())) >= 0);
            if (std::abs(m.texCoords[i].x() - 0.5f) < 1e-6f && std::abs(v.x()) < 1e-6f && v.z() > 0.05f)
                front = true;
        }
        QVERIFY(front);
    }
    const MeshData ball = Meshes::sphere(4, 8);
    // Row 2 is the equator: u 0.5 faces +Z, u 0.625 lies to the right of it.
    QCOMPARE(ball.positions[2 * 9 + 4], QVector3D(0, 0, 0.5f));
    QVERIFY(ball.positions[2 * 9 + 5].x() > 0.3f);
    QVERIFY(ball.positions[3 * 9 + 4].y() > 0.3f);

    const Meshes::TextParts text = Meshes::text3D("ABC");
    QVERIFY(!text.front.isEmpty() && !text.back.isEmpty() && !text.shaft.isEmpty());
    for (const QVector3D &n : text.front.normals)
        QVERIFY(n.z() > 0.99f);
    for (const QVector3D &n : text.back.normals)
        QVERIFY(n.z() < -0.99f);
    QVERIFY(Meshes::text3D("   ").front.isEmpty());

    Player p;
    p.w->Text3D1->setText("Hello");
    QCOMPARE(p.w->Text3D1->Text(), QString("Hello"));
}

QTEST_MAIN(TestPlayer)
#include "tst_player.moc"

void TestPlayer::blendWorkerMakesTheFilterFrame_data() {
    QTest::addColumn<QString>("effect");
    QTest::newRow("fade") << "FadeTransition";
    QTest::newRow("water") << "WaterTransition";
    QTest::newRow("blur") << "BlurTransition";
}

// A frame made on the blend thread is the filter's own frame at that progress, with the bytes
// the card takes made from it; the pair's preparation is kept from one frame to the next.
void TestPlayer::blendWorkerMakesTheFilterFrame() {
    QFETCH(QString, effect);
    const QImage a = argb(scenicPicture(QSize(320, 200), 0));
    const QImage b = argb(scenicPicture(QSize(320, 200), 1));
    auto reference = FilterManager::create(effect);
    QVERIFY(reference);
    reference->setValue("Input", a);
    reference->setValue("Target", b);
    TBlendWorker worker;
    QSignalSpy frames(&worker, &TBlendWorker::frameReady);
    for (int progress : {0, 37, 64, 100}) {
        frames.clear();
        worker.request(effect, a, b, progress);
        QVERIFY(frames.wait(10000));
        reference->setValue("Progress", progress);
        const QImage expected = reference->output();
        const QImage frame = frames.last().at(0).value<QImage>();
        QVERIFY2(samePixels(frame, expected), qPrintable(QString::number(progress)));
        QCOMPARE(frames.last().at(2).toInt(), progress);
        const auto upload = frames.last().at(1).value<Qt3DRender::QTextureImageDataPtr>();
        QVERIFY(upload);
        int w = 0, h = 0;
        QCOMPARE(upload->data(), PictureUpload::bytes(expected, &w, &h));
        QCOMPARE(QSize(upload->width(), upload->height()), QSize(w, h));
    }
    QTRY_VERIFY(!worker.busy());
}

// Cancelled frames never arrive; of requests made faster than frames, the newest is made last.
void TestPlayer::blendWorkerCancelAndNewestRequest() {
    const QImage a = argb(plainPicture(QColor(200, 40, 40), QSize(1600, 1200)));
    const QImage b = argb(plainPicture(QColor(30, 60, 210), QSize(1600, 1200)));
    TBlendWorker worker;
    QSignalSpy frames(&worker, &TBlendWorker::frameReady);
    worker.request("WaterTransition", a, b, 40);
    worker.cancel();
    QTRY_VERIFY(!worker.busy());
    spin(200);  // a frame in the event queue would arrive now
    QCOMPARE(frames.count(), 0);

    for (int progress = 1; progress <= 50; ++progress)
        worker.request("FadeTransition", a, b, progress);
    QTRY_VERIFY_WITH_TIMEOUT(!worker.busy(), 10000);
    spin(100);
    QVERIFY(frames.count() >= 1);
    QVERIFY2(frames.count() < 50, qPrintable(QString::number(frames.count())));
    QCOMPARE(frames.last().at(2).toInt(), 50);
    int last = 0;
    for (const QList<QVariant> &f : frames) {
        QVERIFY(f.at(2).toInt() > last);
        last = f.at(2).toInt();
    }
}

// During a running blend each frame the carrier takes is the transition's frame at some
// progress, the progress never goes back, and the blend ends on the new photo.
void TestPlayer::blendFramesArriveInOrder() {
    Player p;
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    p.w->Cube1DblClick();
    const QImage red = plainPicture(QColor(200, 40, 40), QSize(96, 64));
    const QImage blue = plainPicture(QColor(30, 60, 210), QSize(96, 64));
    const QString a = writePicture(p.app.path("a.png"), red, "PNG");
    const QString b = writePicture(p.app.path("b.png"), blue, "PNG");
    p.m->TRANS_TIME = 0;
    p.w->WKEFFECT = "FadeTransition";
    p.w->LoadPicture(a);
    QTRY_VERIFY(!p.w->TransitionAni->Running());
    QList<QImage> table;
    auto fade = FilterManager::create("FadeTransition");
    fade->setValue("Input", argb(red));
    fade->setValue("Target", argb(blue));
    for (int k = 0; k <= 100; ++k) {
        fade->setValue("Progress", k);
        table << fade->output();
    }
    QList<int> seen;
    connect(p.w, &TOmbrix1::frameShown, p.w, [&] {
        const QImage t = p.w->Cube1->MaterialSource()->Texture();
        int k = 0;
        while (k <= 100 && !samePixels(t, table[k]))
            ++k;
        seen << k;
    });
    p.m->TRANS_TIME = 2;
    p.w->LoadPicture(b);
    QTRY_VERIFY_WITH_TIMEOUT(!p.w->TransitionAni->Running(), 10000);
    spin(200);
    QString list;
    for (int k : seen)
        list += QString::number(k) + ' ';
    QVERIFY2(seen.size() >= 5, qPrintable(list));
    for (int i = 0; i < seen.size(); ++i) {
        QVERIFY2(seen[i] <= 100, qPrintable(list));  // a frame of this transition
        if (i > 0)
            QVERIFY2(seen[i] >= seen[i - 1], qPrintable(list));
    }
    QCOMPARE(seen.last(), 100);
    QVERIFY(samePixels(p.frame(), blue));
}

// The view draws when the scene changes and only then: a still scene draws nothing, a turning
// one draws on, a closed window draws nothing whatever changes.
void TestPlayer::framesFollowChanges() {
    Player p;
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    TView3D *view = p.w->view3D();
    QVERIFY(view);
    p.w->Cube1DblClick();
    QTRY_VERIFY_WITH_TIMEOUT(view->idle(), 5000);
    const quint64 still = view->frames();
    QVERIFY(still > 0);
    spin(1000);
    QCOMPARE(view->frames(), still);

    // One change: a few frames, then still again, and the screen shows it.
    p.w->setFill(QColor(0, 90, 0));
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(p.w->sceneView(), QPoint(5, 5)).rgb(), QColor(0, 90, 0).rgb(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(view->idle(), 5000);
    QVERIFY2(view->frames() - still <= quint64(TView3D::SettleFrames + 1),
             qPrintable(QString::number(view->frames() - still)));

    // Turning: frames for as long as it turns, and the screen moves with them.
    const QPoint side(p.w->sceneView()->width() / 2 + p.w->sceneView()->width() / 6, p.w->sceneView()->height() / 2);
    p.w->FloatAnimation1->setEnabled(true);
    const quint64 before = view->frames();
    QSet<QRgb> colours;
    for (int i = 0; i < 8; ++i) {
        spin(150);
        colours << screenPixel(p.w->sceneView(), side).rgb();
    }
    QVERIFY2(view->frames() >= before + 5, qPrintable(QString::number(view->frames() - before)));
    QVERIFY(colours.size() >= 3);
    p.w->FloatAnimation1->setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(view->idle(), 5000);

    // Closed: nothing drawn while the scene changes.
    p.w->close();
    const quint64 closed = view->frames();
    p.w->Layer3D3->setRotationAngle(QVector3D(0, 45, 0));
    p.w->setFill(QColor(90, 0, 0));
    spin(500);
    QCOMPARE(view->frames(), closed);
    // Shown again: the change is drawn.
    p.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.w));
    QTRY_COMPARE_WITH_TIMEOUT(screenPixel(p.w->sceneView(), QPoint(5, 5)).rgb(), QColor(90, 0, 0).rgb(), 5000);
}
