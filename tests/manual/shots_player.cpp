// Screenshots of the 3D show window: a photo on the cube, the sphere and the 3D text, and a
// frame in the middle of "WaterTransition". Run under an X server (scripts/xvfb.sh):
//   shots_player OUTDIR
#include "PlayerFixture.h"
#include "ShotTools.h"
#include "platform/ui/Controls.h"
#include "player/Ombrix1.h"
#include "player/Scene3D.h"
#include "shell/Vantrel1.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTimer>

using namespace player_test;

namespace {

using shots::wait;

// After a few frames, so the last texture has reached the card.
void shoot(const QString &path) { shots::shoot(Ombrix1, path, 700); }

}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/player"));

    AppFixture app;
    app.start();
    Vantrel1->move(0, 0);
    Vantrel1->TRANS_TIME = 1;
    Ombrix1->Timer1->stop();
    Ombrix1->Timer2->stop();

    const QString p1 = writePicture(app.path("lake1.jpg"), scenicPicture(QSize(1600, 1067), 0));
    const QString p2 = writePicture(app.path("lake2.jpg"), scenicPicture(QSize(1600, 1067), 1));
    const QString p3 = writePicture(app.path("lake3.jpg"), scenicPicture(QSize(1600, 1067), 2));

    Ombrix1->show();
    Ombrix1->move(0, 0);
    wait(500);

    if (argc > 2 && QByteArray(argv[2]) == "sheet") {
        // Six moments of one running WaterTransition on the cube and on the sphere, taken from
        // the screen while the blend runs, in a contact sheet per shape.
        Vantrel1->TRANS_TIME = 3;
        Ombrix1->Layer3D3->setRotationAngle(QVector3D(10, -20, 0));
        for (auto sel : {&TOmbrix1::Cube1DblClick, &TOmbrix1::Sphere1DblClick}) {
            (Ombrix1->*sel)();
            Ombrix1->WKEFFECT = QStringLiteral("WaterTransition");
            Ombrix1->LoadPicture(p1);
            wait(4000);
            Ombrix1->LoadPicture(p2);
            QList<QPair<QImage, double>> moments;
            const QWidget *view = Ombrix1->sceneView();
            for (double at : {0.0, 20.0, 40.0, 60.0, 80.0, 100.0}) {
                while (Ombrix1->TrackBar1->fvalue() < at && Ombrix1->TransitionAni->Running())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (at >= 100.0)
                    wait(300);
                const double progress = Ombrix1->TrackBar1->fvalue();
                const QPoint g = view->mapToGlobal(QPoint(0, 0));
                const QImage shot = QGuiApplication::primaryScreen()
                                        ->grabWindow(0, g.x(), g.y(), view->width(), view->height())
                                        .toImage();
                moments << qMakePair(shot.scaledToWidth(480, Qt::SmoothTransformation), progress);
            }
            const QSize cell = moments[0].first.size();
            QImage sheet(cell.width() * 3 + 40, (cell.height() + 30) * 2 + 30, QImage::Format_RGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
            for (int i = 0; i < moments.size(); ++i) {
                const QPoint at(10 + (i % 3) * (cell.width() + 10), 10 + (i / 3) * (cell.height() + 30));
                painter.drawImage(at, moments[i].first);
                painter.drawText(at + QPoint(4, cell.height() + 18),
                                 QStringLiteral("progress %1").arg(moments[i].second, 0, 'f', 0));
            }
            painter.end();
            const QString name = Ombrix1->SHAPE_FLG == 0 ? QStringLiteral("cube") : QStringLiteral("sphere");
            sheet.save(out + QStringLiteral("/sheet-%1.png").arg(name));
            qInfo("saved %s", qPrintable(out + QStringLiteral("/sheet-%1.png").arg(name)));
        }
        app.stop();
        return 0;
    }

    if (argc > 2 && QByteArray(argv[2]) == "scale") {
        // A saved show whose first photo animates Scale.X: shots while it runs, then of the next
        // two photos, which turn about Y and Z.
        Ombrix1->close();
        Vantrel1->TRANS_TIME = 1;
        Row scaled;
        scaled.movement = QStringLiteral("Scale.X");
        scaled.moveTime = 2;
        Row turnY = scaled, turnZ = scaled;
        turnY.movement = QStringLiteral("RotationAngle.Y");
        turnZ.movement = QStringLiteral("RotationAngle.Z");
        turnZ.object = QStringLiteral("Plane");
        showTiles(QStringLiteral("S"), {{p1, addPhotoRow(QStringLiteral("S"), p1, scaled)},
                                        {p2, addPhotoRow(QStringLiteral("S"), p2, turnY)},
                                        {p3, addPhotoRow(QStringLiteral("S"), p3, turnZ)}});
        Vantrel1->SlideShowsTab->SLSRunBtnClick();
        Ombrix1->Timer1->stop();
        Ombrix1->move(0, 0);
        auto next = [] {
            Ombrix1->Timer1Timer();
            while (Ombrix1->loadPending())
                wait(20);
        };
        next();
        for (int i = 0; i < 4; ++i) {
            shoot(out + QStringLiteral("/scale-%1.png").arg(i));
            wait(200);
        }
        next();
        wait(1500);
        shoot(out + QStringLiteral("/after-scale-y.png"));
        next();
        wait(1500);
        shoot(out + QStringLiteral("/after-scale-z.png"));
        app.stop();
        return 0;
    }

    if (argc > 2 && QByteArray(argv[2]) == "shapes") {
        // Every carrier facing the viewer with a lettered picture: the letters must read.
        QImage letters(1200, 800, QImage::Format_RGB32);
        letters.fill(QColor(250, 240, 200));
        QPainter p(&letters);
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(260);
        f.setBold(true);
        p.setFont(f);
        p.setPen(QColor(180, 30, 30));
        p.drawText(letters.rect(), Qt::AlignCenter, QStringLiteral("AB12"));
        p.end();
        const QString lp = writePicture(app.path("letters.png"), letters, "PNG");
        Vantrel1->TRANS_TIME = 0;
        if (argc > 3)
            Ombrix1->Layer3D3->setRotationAngle(QVector3D(QByteArray(argv[3]).toFloat(), 0, 0));
        for (auto sel : {&TOmbrix1::Sphere1DblClick, &TOmbrix1::cylinder1DblClick, &TOmbrix1::Cone1DblClick,
                         &TOmbrix1::RoundCube1DblClick, &TOmbrix1::Plane1DblClick, &TOmbrix1::Cube1DblClick}) {
            (Ombrix1->*sel)();
            Ombrix1->LoadPicture(lp);
            shoot(out + QStringLiteral("/shape-%1.png").arg(Ombrix1->SHAPE_FLG));
        }
        app.stop();
        return 0;
    }

    // A turned view so the shapes show their depth.
    Ombrix1->Layer3D3->setRotationAngle(QVector3D(14, -32, 0));

    Ombrix1->Cube1DblClick();
    Ombrix1->LoadPicture(p1);
    wait(1500);
    shoot(out + "/cube.png");

    Ombrix1->Sphere1DblClick();
    Ombrix1->LoadPicture(p2);
    wait(1500);
    shoot(out + "/sphere.png");

    Ombrix1->Layer3D3->setRotationAngle(QVector3D(8, -22, 0));
    Ombrix1->HLDWIDTH = 16;
    Ombrix1->HLDHEIGHT = 8;
    Ombrix1->HLDDEPTH = 3;
    Ombrix1->Text3D1DblClick();
    Ombrix1->LoadPicture(p3);
    wait(1500);
    shoot(out + "/text.png");

    Ombrix1->HLDWIDTH = Ombrix1->HLDHEIGHT = Ombrix1->HLDDEPTH = 10;
    Ombrix1->Layer3D3->setRotationAngle(QVector3D(10, -20, 0));
    Ombrix1->Cube1DblClick();
    Ombrix1->WKEFFECT = QStringLiteral("WaterTransition");
    Ombrix1->LoadPicture(p1);
    Ombrix1->TransitionAni->stop();
    Ombrix1->TrackBar1->setFValue(50);
    shoot(out + "/water-50.png");

    // The whole screen: the main window's preview follows the 3D window's frames.
    if (QWidget *quick = QApplication::activeWindow(); quick && quick != Vantrel1 && quick != Ombrix1)
        quick->hide();
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != Vantrel1 && top != Ombrix1 && top->isVisible() && top->isWindow())
            top->hide();
    Ombrix1->move(Vantrel1->frameGeometry().right() + 12, 0);
    wait(800);
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().save(out + "/screen.png");
    qInfo("saved %s", qPrintable(out + "/screen.png"));
    app.stop();
    return 0;
}
