// Screenshots of the EMail tab: composing a message with two attachments, and the same message
// while its send waits on a server that does not answer (busy cursor and indicator showing).
// Run under an X server (scripts/xvfb.sh):  shots_emailtab OUTDIR
#include "AppFixture.h"
#include "ShotTools.h"
#include "SmtpFixture.h"
#include "TestFiles.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "shell/help/QuikStart1.h"

#include <QApplication>
#include <QTimer>

namespace {
using shots::wait;
void shoot(const QString &path) { shots::shoot(Vantrel1, path, 0); }
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QDir::currentPath());
    AppFixture app;
    writeMailSettings(QString(), 4);
    app.start(true);
    wait(500);
    QuikStart1->hide();
    TEMailTab *tab = Vantrel1->EMailTab;
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
    Vantrel1->FROM_EMAIL = QString::fromUtf8("Ann Åberg <ann@example.org>");
    for (const char *name : {"Harbour at dusk.jpg", "Transfer2.Zip"})
        testfiles::writeFile(app.path(name), randomBytes(2000));
    tab->EMSendBtn->click();
    tab->Edit17->setText("bob@example.org; carl@example.org");
    tab->Edit18->setText("dora@example.org");
    tab->Edit19->setText(QString::fromUtf8("Send Slide Show - Sommer in Köln"));
    tab->Memo1->setPlainText("Here is the slide show of our summer.\nDouble-click it to import.");
    tab->ListBox5->addItems({app.path("Harbour at dusk.jpg"), app.path("Transfer2.Zip")});
    wait(600);
    shoot(out + "/emailtab_compose.png");

    SilentServer silent;
    SMTP_SERVER = "127.0.0.1";
    SMTP_PORT = silent.port();
    SMTP_AUTHTYPE = 0;
    QTimer::singleShot(1500, [&] { shoot(out + "/emailtab_sending.png"); });
    tab->EMSendBtn->click();
    wait(400);
    shoot(out + "/emailtab_after_timeout.png");
    qInfo("errors shown: %s", qPrintable(app.dialogs.errors.join(" | ")));
    return 0;
}
