// Not a test: pictures of the package routes for looking at them. Run under an X server.
//   shots_packages SENDER RECEIVER OUTDIR
// SENDER is a working folder with shows (make_slides_demo makes one). Saves OUTDIR/share.png
// (the Share tab), OUTDIR/email.png (the EMail tab after "EMail" packed "City weekend") and
// OUTDIR/received.png (the Slide Shows tab of RECEIVER after importing that package).
#include "ScriptedDialogs.h"
#include "ShotTools.h"
#include "sharing/Packages.h"
#include "sharing/ShareTab.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <cstdio>

namespace {
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms || Vantrel1->SlideShowsTab->TileList1->thumbnailsPending()) {
        QuikStart1->hide();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

void grab(const QString &path) {
    Vantrel1->raise();
    Vantrel1->activateWindow();
    settle(600);
    shots::shootArea(Vantrel1->frameGeometry(), path, 0);
}
}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: shots_packages SENDER RECEIVER OUTDIR\n");
        return 2;
    }
    const QString sender = QDir(argv[1]).absolutePath(), receiver = QDir(argv[2]).absolutePath(),
                  out = QDir(argv[3]).absolutePath();
    QDir().mkpath(receiver);
    QDir().mkpath(out);
    ScriptedDialogs dialogs;
    QDir::setCurrent(sender);
    CreateForms();
    Vantrel1->show();
    settle(1500);
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem3);
    TShareTab *share = Vantrel1->ShareTab;
    share->CMBSHRSLS->setCurrentIndex(share->CMBSHRSLS->findText("City weekend"));
    grab(out + "/share.png");
    share->ShrEMailBtn->click();
    grab(out + "/email.png");
    const QString package = sender + "/Transfer2.Zip";
    DestroyForms();

    QDir::setCurrent(receiver);
    CreateForms();
    Vantrel1->show();
    settle(1500);
    UnpackAndImportPackage(package);
    Vantrel1->SlideShowsTab->CMBSLDSHW->setCurrentIndex(Vantrel1->SlideShowsTab->CMBSLDSHW->findText("City weekend"));
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
    settle(1500);
    grab(out + "/received.png");
    if (!dialogs.errors.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(dialogs.errors.join('\n')));
    DestroyForms();
    return 0;
}
