// Writes the main window in every style, the 3D window in two, and a contact sheet. Run under an
// X server (scripts/xvfb.sh):  shots_styles [OUTDIR]   (default: shots/styles)
#include "ShotTools.h"
#include "SlidesFixture.h"
#include "player/Ombrix1.h"
#include "shell/OptionsTab.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest>

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/styles"));
    {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        QStringList files;
        const QColor colours[] = {QColor(40, 120, 200), QColor(200, 90, 60), QColor(60, 160, 90), QColor(150, 80, 170)};
        for (int i = 0; i < 8; ++i)
            files << slides::writePhoto(app.path(QStringLiteral("photos/Photo %1.jpg").arg(i + 1)), {640, 480},
                                        colours[i % 4]);
        files << slides::writeSound(app.path("music/Song.mp3"));
        slides::chooseShow("Holiday");
        slides::add(app, files);
        Vantrel1->move(0, 0);
        Vantrel1->resize(489, 721);
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
        slides::showTilesAndWait();

        const QStringList names = StyleBooks::names();
        QList<QImage> shots;
        for (int i = 0; i < names.size(); ++i) {
            Vantrel1->SetStyle(i);
            QTest::qWait(150);
            const QImage shot = Vantrel1->grab().toImage();
            shot.save(QStringLiteral("%1/main-%2.png").arg(out).arg(i, 2, 10, QLatin1Char('0')));
            shots << shot;
        }
        // Contact sheet: five by five, each shot at half size with its name.
        const QSize cell = shots.first().size() / 2;
        QImage sheet(cell.width() * 5, (cell.height() + 20) * 5, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < shots.size(); ++i) {
            const QPoint at((i % 5) * cell.width(), (i / 5) * (cell.height() + 20));
            p.drawImage(QRect(at + QPoint(0, 20), cell), shots[i]);
            p.drawText(QRect(at, QSize(cell.width(), 20)), Qt::AlignCenter, names[i]);
        }
        p.end();
        sheet.save(out + "/main-contact.png");

        for (int i : {0, 7}) {  // Air and Dark
            Vantrel1->SetStyle(i);
            Ombrix1->Cube1DblClick();
            Ombrix1->LoadPicture(files.first());
            Ombrix1->show();
            Ombrix1->move(500, 0);
            QTest::qWait(1500);
            const QRect g = Ombrix1->frameGeometry();
            QGuiApplication::primaryScreen()
                ->grabWindow(0, g.x(), g.y(), g.width(), g.height())
                .save(QStringLiteral("%1/show-%2.png").arg(out, names[i]));
            Ombrix1->close();
        }
    }
    qInfo("pictures in %s", qPrintable(out));
    return 0;
}
