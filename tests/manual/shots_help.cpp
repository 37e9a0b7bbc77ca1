// Pictures of the help window (page 4 and the contents) and of the getting-started window's
// first page, drawn by the windows themselves (not a test):
//   shots_help OUTDIR
#include "AppFixture.h"
#include "ShotTools.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {
void render(QWidget *w, const QString &path) {
    shots::wait(300);
    shots::save(w->grab().toImage(), path);
}
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/help"));

    AppFixture app;
    app.start();
    render(QuikStart1, out + "/quikstart-page1.png");

    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
    Vantrel1->VHelpBtnClick();
    render(HelpWin1, out + "/help-page4.png");

    // The same steps as the help tests take before they open the contents.
    QTest::mouseClick(HelpWin1->PreviousBtn, Qt::LeftButton);
    QTest::mouseClick(HelpWin1->NextBtn, Qt::LeftButton);
    QTest::mouseClick(HelpWin1->PreviousBtn, Qt::LeftButton);
    QTest::mouseClick(HelpWin1->ContentBtn, Qt::LeftButton);
    QListWidget *list = HelpWin1->ListBox1;
    const QListWidgetItem *options = list->item(4);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(options).center());
    render(HelpWin1, out + "/help-contents.png");
    return 0;
}
