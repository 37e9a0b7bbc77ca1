#include "mail/EMailTab.h"

#include "platform/ui/Handlers.h"
#include "shell/OptionsTab.h"
#include "shell/Vantrel1.h"

TEMailTab::TEMailTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    Handlers::bind(CMBACCOUNTS, &QComboBox::currentIndexChanged, this, &TEMailTab::CMBACCOUNTSChange);
    Handlers::bind(EMSetup, &QPushButton::clicked, this, &TEMailTab::EMSetupClick);
    setupReceive();
}

void TEMailTab::FillEMToAddress() {
    TVantrel1 *m = Vantrel1;
    if (!m->AUTOFILLEM_FLG)
        return;
    TOptionsTab *o = m->OptionsTab;
    QStringList to;
    for (QLineEdit *e : {o->Edit6, o->Edit7, o->Edit8, o->Edit9, o->Edit10, o->Edit11, o->Edit12, o->Edit13,
                         o->Edit14, o->Edit15}) {
        if (!e->text().trimmed().isEmpty())
            to << e->text();
    }
    Edit17->setText(to.join(QLatin1Char(';')));
}
