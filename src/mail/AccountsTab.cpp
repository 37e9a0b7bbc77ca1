// The EMail tab's account list and its "Setup" button.
#include "mail/Accounts.h"
#include "mail/EMailSet1.h"
#include "mail/EMailTab.h"
#include "shell/Vantrel1.h"

void TEMailTab::CMBACCOUNTSChange() {
    TVantrel1 *m = Vantrel1;
    if (CMBACCOUNTS->count() == 0 || m->SKIP_FLG)
        return;
    const QString name = CMBACCOUNTS->currentText().trimmed();
    if (name.isEmpty())
        return;
    GetConfigRecord(name);
    Memo1->clear();
    TileList3->setPageIndex(0);  // the tiles stay
    m->USEGMAIL_FLG = false;
}

void TEMailTab::EMSetupClick() {
    EMailSet1->show();
    EMailSet1->raise();
    EMailSet1->activateWindow();
    Vantrel1->USEGMAIL_FLG = false;
}
