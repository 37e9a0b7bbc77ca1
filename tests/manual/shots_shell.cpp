// Screenshots of what the shell shows with awkward user text and a failing save at close: a
// 300-character show name, a show name written as markup, and the question asked when the tables
// cannot be written at close (the real message box). Run under an X server:
//   shots_shell [OUTDIR]   (default: shots/shell)
#include "SlidesFixture.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/SlideShowsTab.h"

#include "ShotTools.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace {
using shots::wait;
void shootScreen(const QString &path) {
    shots::shootScreen(path);
    qInfo("  window %d px wide", Vantrel1 ? Vantrel1->frameGeometry().width() : 0);
}
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/shell"));
    const QStringList names = {QString("Summer at the sea ").repeated(17).left(300),
                               "<img src=\"red.png\" width=300><b>Bold</b>"};
    for (int i = 0; i < names.size(); ++i) {
        AppFixture app;
        QImage red(300, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(app.path("red.png"));
        app.start();
        QuikStart1->hide();
        Vantrel1->move(0, 0);
        slides::chooseShow(names[i]);
        slides::add(app, {slides::writePhoto(app.path("photo.jpg"), {640, 480})});
        Vantrel1->SlideShowsTab->CMBSLDSHWChange();
        slides::showTilesAndWait();
        Vantrel1->SlideShowsTab->TileList1TileClick(0);
        wait(500);
        shootScreen(QStringLiteral("%1/name-%2.png").arg(out).arg(i + 1));
    }
    {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        Vantrel1->move(0, 0);
        DataSet &photos = Vantrel1->ClientDataSet1;
        photos.append();
        photos.setValue(1, QStringLiteral("Holiday"));
        photos.setValue(2, QStringLiteral("/photos/a.jpg"));
        photos.post();
        QDir().mkdir(app.path("SlideShow.cds"));  // the table file's place is taken
        Dialogs::setProvider(nullptr);            // the real message box
        QTimer::singleShot(1000, [&] {
            shootScreen(out + "/close-failed.png");
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::No)->click();
        });
        Vantrel1->close();
        Dialogs::setProvider(&app.dialogs);
    }
    return 0;
}
