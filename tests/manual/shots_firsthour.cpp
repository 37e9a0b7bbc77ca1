// Screenshots of every tab at the smallest size the main window allows, at its first-run size
// and maximised, in a light and a dark style, with the getting-started and help windows where
// they open. Run under an X server with a window manager (openbox):
//   shots_firsthour [OUTDIR]   (default: shots/firsthour)
#include "SlidesFixture.h"
#include "shell/OptionsTab.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include "ShotTools.h"

#include <QApplication>
#include <QLabel>

namespace {
using shots::wait;
void shootScreen(const QString &path) {
    shots::shootScreen(path);
    const QRect g = Vantrel1->frameGeometry();
    qInfo("  main window %dx%d at %d,%d", g.width(), g.height(), g.x(), g.y());
}
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/firsthour"));
    AppFixture app;
    const QString folder = app.path("Pictures from the family archive/2024/Summer holidays in the mountains");
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < 5; ++i)
        files << slides::writePhoto(QStringLiteral("%1/Lake at dawn %2.jpg").arg(folder).arg(i + 1), {640, 480},
                                    QColor(40 + 30 * i, 120, 200 - 30 * i));
    app.start();
    wait(800);
    const QSize firstRun = Vantrel1->size();
    // The getting-started window where it opens at the first start.
    shootScreen(out + "/start-getting-started.png");
    QuikStart1->hide();
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);  // the empty show box
    wait(400);
    shootScreen(out + "/start-slideshows.png");
    slides::chooseShow("Summer holidays in the mountains with the whole family, 2024");
    slides::add(app, files);
    Vantrel1->SlideShowsTab->CMBSLDSHWChange();
    slides::showTilesAndWait();
    Vantrel1->SlideShowsTab->TileList1TileClick(0);  // the View tab shows the photo and its path
    wait(500);
    Vantrel1->VHelpBtnClick();
    wait(800);
    shootScreen(out + "/start-help.png");
    HelpWin1->hide();

    const struct {
        const char *name;
        int index;
    } styles[] = {{"air", 0}, {"dark", 7}};
    const char *tabs[] = {"view", "slideshows", "share", "email", "options"};
    for (const auto &style : styles) {
        Vantrel1->SetStyle(style.index);
        for (const char *size : {"smallest", "default", "maximised"}) {
            if (QLatin1String(size) == QLatin1String("maximised")) {
                Vantrel1->showMaximized();
            } else {
                Vantrel1->showNormal();
                wait(300);
                Vantrel1->move(0, 0);
                Vantrel1->resize(QLatin1String(size) == QLatin1String("smallest") ? QSize(1, 1) : firstRun);
            }
            wait(800);
            for (int t = 0; t < 5; ++t) {
                Vantrel1->TabControl1->setCurrentIndex(t);
                wait(400);
                shootScreen(QStringLiteral("%1/%2-%3-%4.png").arg(out, style.name, size, tabs[t]));
            }
        }
        Vantrel1->showNormal();
        wait(300);
    }
    qInfo("pictures in %s", qPrintable(out));
    return 0;
}
