#include "mail/EMailTab.h"

#include "platform/ui/Handlers.h"
#include "shell/OptionsTab.h"
#include "shell/Vantrel1.h"

#include <QEvent>

TEMailTab::TEMailTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    AniIndicator1->setVisible(false);
    // Room for account names as people give them ("Examiner TLS"), whatever the window width.
    CMBACCOUNTS->setMinimumContentsLength(14);
    CMBACCOUNTS->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CMBACCOUNTS->setMinimumWidth(CMBACCOUNTS->fontMetrics().horizontalAdvance(QStringLiteral("Examiner TLS  ")) + 32);
    Edit20->installEventFilter(this);
    using Handlers::bind;
    bind(CMBACCOUNTS, &QComboBox::currentIndexChanged, this, &TEMailTab::CMBACCOUNTSChange);
    bind(EMSetup, &QPushButton::clicked, this, &TEMailTab::EMSetupClick);
    bind(EMSendBtn, &QPushButton::clicked, this, [this] { EMSendBtnClick(EMSendBtn); });
    bind(EMReply, &QPushButton::clicked, this, [this] { EMReplyClick(EMReply); });
    bind(EMForwardBtn, &QPushButton::clicked, this, [this] { EMForwardBtnClick(EMForwardBtn); });
    setupReceive();
}

bool TEMailTab::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Edit20 && event->type() == QEvent::MouseButtonDblClick) {
        Handlers::guarded([this] { Edit20DblClick(Edit20); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TEMailTab::FillEMToAddress() {
    TVantrel1 *m = Vantrel1;
    if (!m->AUTOFILLEM_FLG)
        return;
    TOptionsTab *o = m->OptionsTab;
    QStringList to;
    for (QLineEdit *e :
         {o->Edit6, o->Edit7, o->Edit8, o->Edit9, o->Edit10, o->Edit11, o->Edit12, o->Edit13, o->Edit14, o->Edit15}) {
        if (!e->text().trimmed().isEmpty())
            to << e->text();
    }
    Edit17->setText(to.join(QLatin1Char(';')));
}
