// Screenshots of the "EMail Setup" window: both tabs in a light and a dark style, with a stored
// account shown and its passwords masked. Run under an X server (scripts/xvfb.sh):
//   shots_accounts OUTDIR
#include "AccountsFixture.h"
#include "ShotTools.h"
#include "mail/EMailTab.h"
#include "shell/styles/StyleBooks.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/accounts"));

    AppFixture app;
    writeAccounts(app.path("EMailCfg.cds"), {homeAccount(), workAccount()});
    app.start();
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != Vantrel1 && top->isVisible() && top->isWindow())
            top->hide();
    Vantrel1->move(0, 0);
    for (const char *style : {"Light", "Dark"}) {
        Vantrel1->SetStyle(StyleBooks::indexOf(QString::fromLatin1(style)));
        Vantrel1->EMailTab->EMSetup->click();
        TEMailSet1 *w = EMailSet1;
        w->move(40, 40);
        shots::shoot(w, QStringLiteral("%1/setup-%2-pop.png").arg(out, QString::fromLatin1(style).toLower()));
        w->TabControl1->setCurrentWidget(w->TabItem2);
        shots::shoot(w, QStringLiteral("%1/setup-%2-smtp.png").arg(out, QString::fromLatin1(style).toLower()));
        w->CancelBtn->click();
    }
    return 0;
}
