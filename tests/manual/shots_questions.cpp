// Not a test: pictures of the package questions, for looking at them. Run under an X server.
//   shots_questions OUTDIR
// A package whose description is 55 KB long arrives, and a second one arrives while its
// question is open. Saves OUTDIR/question-long.png (the first question), OUTDIR/question-details.png
// (the same with its details open) and OUTDIR/question-second.png (the next question, asked
// after the first was answered).
#include "PackageFixture.h"
#include "ShotTools.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Dialogs.h"
#include "sharing/ShareTab.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "shell/help/QuikStart1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <cstdio>

namespace {
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (QuikStart1)
            QuikStart1->hide();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

using shots::shootScreen;

QString package(const QString &folder, const QString &show, const QString &photo, QColor colour) {
    return packagefixture::writeOnePhotoPackage(folder, show, photo, colour, QSize(640, 480), "package.zip");
}

// A received resource as the tethering layer hands it over.
TRemoteResource resourceOf(const QString &hint, const QString &zip) {
    TRemoteResource r;
    r.hint = hint;
    r.file.reset(new QTemporaryFile);
    r.file->open();
    QFile in(zip);
    in.open(QIODevice::ReadOnly);
    r.file->write(in.readAll());
    r.file->flush();
    r.size = r.file->size();
    return r;
}

void press(QMessageBox *box, QMessageBox::StandardButton which) {
    if (box && box->button(which))
        box->button(which)->click();
}
}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QDir::currentPath());
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    CreateForms();
    Vantrel1->show();
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem3);
    settle(1500);

    QString longName;
    while (longName.size() < 55 * 1024)
        longName += QStringLiteral("Summer by the lake, day %1; ").arg(longName.size() / 28);
    const QString first = package(work.filePath("src1"), "Lake", "lake.jpg", QColor(40, 120, 200));
    const QString second = package(work.filePath("src2"), "Harbour", "harbour.jpg", QColor(200, 120, 40));
    const QString peer = QStringLiteral("OmbrixApp1:Anna 42");

    int step = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (step == 0) {
            settle(500);
            shootScreen(out + "/question-long.png");
            // The second package arrives while the first question is open.
            Vantrel1->ShareTab->TetheringAppProfile1ResourceReceived(resourceOf("FileHarbour^|^" + peer, second));
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::ActionRole)
                    b->click();  // "Show Details..."
            settle(500);
            shootScreen(out + "/question-details.png");
            ++step;
            press(box, QMessageBox::Yes);
        } else if (step == 1) {
            settle(500);
            shootScreen(out + "/question-second.png");
            ++step;
            press(box, QMessageBox::Yes);
        }
    });
    driver.start(200);
    Vantrel1->ShareTab->TetheringAppProfile1ResourceReceived(resourceOf("File" + longName + "^|^" + peer, first));
    settle(1500);
    std::printf("questions answered: %d; current show: %s\n", step, qPrintable(Vantrel1->CURSLIDESHOW));
    DestroyForms();
    return 0;
}
