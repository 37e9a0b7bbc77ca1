#include "shell/OptionsTab.h"

#include "platform/ui/Handlers.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"

#include <QEvent>

TOptionsTab::TOptionsTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    using Handlers::bind;
    bind(OSaveBtn, &QPushButton::clicked, this, &TOptionsTab::OSaveBtnClick);
    bind(TabControl2, &QTabWidget::currentChanged, this, &TOptionsTab::TabControl2Change);
    bind(CMBSTRTSLS, &QComboBox::editTextChanged, this, &TOptionsTab::CMBSTRTSLSChangeTracking);
    bind(Edit5, &QLineEdit::textChanged, this, &TOptionsTab::Edit5ChangeTracking);
    bind(Edit5, &QLineEdit::editingFinished, this, &TOptionsTab::Edit5Exit);
    bind(Edit21, &QLineEdit::textChanged, this, &TOptionsTab::Edit21Change);
    bind(SpinBox3, &QSpinBox::valueChanged, this, &TOptionsTab::SpinBox3Change);
    bind(SpinBox4, &QSpinBox::valueChanged, this, &TOptionsTab::SpinBox4Change);
    bind(CHKAUTOSLS, &QCheckBox::toggled, this, &TOptionsTab::CHKAUTOSLSChange);
    bind(CHKAUTOSTRTSLS, &QCheckBox::toggled, this, &TOptionsTab::CHKAUTOSTRTSLSChange);
    bind(CHKDSPBLD, &QCheckBox::toggled, this, &TOptionsTab::CHKDSPBLDChange);
    bind(CHKTOEMAIL, &QCheckBox::toggled, this, &TOptionsTab::CHKTOEMAILChange);
    bind(RDBACKREST1, &QRadioButton::toggled, this, &TOptionsTab::RDBACKREST1Change);
    bind(RDBACKREST2, &QRadioButton::toggled, this, &TOptionsTab::RDBACKREST2Change);
    Edit2->installEventFilter(this);
}

bool TOptionsTab::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Edit2 && event->type() == QEvent::MouseButtonDblClick) {
        Handlers::guarded([this] { Edit2DblClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TOptionsTab::OSaveBtnClick() {
    if (OSaveBtn->text() == QLatin1String("Save"))
        Vantrel1->UpDateOptions();
    else if (RDBACKREST1->isChecked())
        Vantrel1->BackupFiles();
    else if (RDBACKREST2->isChecked())
        Vantrel1->RestoreFiles();
}

void TOptionsTab::TabControl2Change() {
    if (TabControl2->currentWidget() == TabItem8)
        SetBackRestCaption();
    else
        OSaveBtn->setText(QStringLiteral("Save"));
}

void TOptionsTab::SetBackRestCaption() {
    // Only while the sub-tab is shown: elsewhere the button always saves the options.
    if (TabControl2->currentWidget() != TabItem8)
        return;
    if (RDBACKREST1->isChecked())
        OSaveBtn->setText(QStringLiteral("Backup"));
    else if (RDBACKREST2->isChecked())
        OSaveBtn->setText(QStringLiteral("Restore"));
}

void TOptionsTab::RDBACKREST1Change() { SetBackRestCaption(); }
void TOptionsTab::RDBACKREST2Change() { SetBackRestCaption(); }

void TOptionsTab::CMBSTRTSLSChangeTracking() {
    const int i = CMBSTRTSLS->currentIndex();
    if (CMBSTRTSLS->count() > 0 && i >= 0 && CMBSTRTSLS->itemText(i) == CMBSTRTSLS->currentText())
        Vantrel1->STARTSLS = CMBSTRTSLS->currentText();
}

void TOptionsTab::Edit2DblClick() {
    TOpenDialog &d = Vantrel1->OpenDialog1;
    d.title = QStringLiteral("Select Folder to Save Incoming Photos.");
    d.filter = Vantrel1->WKFILTER;
    d.defaultExt = QStringLiteral("jpg");
    d.initialDir = Vantrel1->FILE_DELIM;
    d.fileName = QStringLiteral("a");
    d.multiSelect = false;
    if (!d.execute())
        return;
    const QString name = d.fileName;
    const int pos = InStrRev(name, Vantrel1->FILE_DELIM2);
    const QString folder = pos > 0 ? name.left(pos).trimmed() : name;
    Vantrel1->DWNLDPICTPATH = folder;
    Edit2->setText(folder);
}

void TOptionsTab::Edit5ChangeTracking() { Vantrel1->FROM_EMAIL = Edit5->text(); }
void TOptionsTab::Edit5Exit() { Vantrel1->FROM_EMAIL = Edit5->text(); }
void TOptionsTab::Edit21Change() { Vantrel1->IPUSER_NAME = Edit21->text(); }
void TOptionsTab::SpinBox3Change() { Vantrel1->TRANS_TIME = SpinBox3->value(); }
void TOptionsTab::SpinBox4Change() { Vantrel1->NUMEMAIL_READ = SpinBox4->value(); }
void TOptionsTab::CHKAUTOSLSChange() { Vantrel1->AUTORUN_FLG = CHKAUTOSLS->isChecked(); }
void TOptionsTab::CHKAUTOSTRTSLSChange() { Vantrel1->AUTOSTRT_FLG = CHKAUTOSTRTSLS->isChecked(); }
void TOptionsTab::CHKDSPBLDChange() { Vantrel1->EMBOLD_FLG = CHKDSPBLD->isChecked(); }
void TOptionsTab::CHKTOEMAILChange() { Vantrel1->AUTOFILLEM_FLG = CHKTOEMAIL->isChecked(); }
