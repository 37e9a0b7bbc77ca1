// The options record: loading it into the option variables, storing them, and the window
// geometry kept at each close request.
#include "mail/EMailTab.h"
#include "platform/ui/Handlers.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QFile>

namespace {
QLineEdit *toBox(TOptionsTab *t, int i) {
    QLineEdit *boxes[] = {t->Edit6, t->Edit7, t->Edit8, t->Edit9, t->Edit10,
                          t->Edit11, t->Edit12, t->Edit13, t->Edit14, t->Edit15};
    return boxes[i];
}
}  // namespace

void TVantrel1::GetOptions() {
    DataSet &t = ClientDataSet3;
    auto taken = [&t](int f) { return !t.fields(f).isNull(); };
    auto takenText = [&t](int f) { return !t.fields(f).isNull() && !t.fields(f).asString().isEmpty(); };
    TOptionsTab *o = OptionsTab;

    if (taken(OptField::StyleName)) {
        STYLE_NAME = t.fields(OptField::StyleName).asString();
        for (int i = 0; i < o->ListBox3->count(); ++i) {
            if (o->ListBox3->item(i)->text() == STYLE_NAME)
                STYLE_INDEX = i;
        }
    }
    if (taken(OptField::StartSLS))
        STARTSLS = t.fields(OptField::StartSLS).asString();
    CURSLIDESHOW = STARTSLS;
    if (taken(OptField::Dwnldfldrloc))
        DWNLDPICTPATH = t.fields(OptField::Dwnldfldrloc).asString();
    if (taken(OptField::TranEffSec))
        TRANS_TIME = int(t.fields(OptField::TranEffSec).asInteger());
    if (taken(OptField::IPUserName))
        IPUSER_NAME = t.fields(OptField::IPUserName).asString();
    if (taken(OptField::AutoRunSent))
        AUTORUN_FLG = t.fields(OptField::AutoRunSent).asBoolean();
    if (takenText(OptField::FrmEMailAddr)) {
        o->Edit5->setText(t.fields(OptField::FrmEMailAddr).asString());
        FROM_EMAIL = t.fields(OptField::FrmEMailAddr).asString();
    }
    if (taken(OptField::FillEMailTo))
        AUTOFILLEM_FLG = t.fields(OptField::FillEMailTo).asBoolean();
    for (int i = 0; i < 10; ++i) {
        if (takenText(OptField::ToEMailAddr1 + i))
            toBox(o, i)->setText(t.fields(OptField::ToEMailAddr1 + i).asString());
    }
    if (taken(OptField::WinLeft))
        WINLEFT = int(t.fields(OptField::WinLeft).asInteger());
    if (taken(OptField::WinTop))
        WINTOP = int(t.fields(OptField::WinTop).asInteger());
    if (taken(OptField::WinHeight))
        WINHEIGHT = int(t.fields(OptField::WinHeight).asInteger());
    if (taken(OptField::WinWidth))
        WINWIDTH = int(t.fields(OptField::WinWidth).asInteger());
    Handlers::ignoringErrors([this] {
        move(WINLEFT, WINTOP);
        resize(WINWIDTH, WINHEIGHT);
    });
    if (taken(OptField::BoldType))
        EMBOLD_FLG = t.fields(OptField::BoldType).asBoolean();
    if (taken(OptField::AutoStart))
        AUTOSTRT_FLG = t.fields(OptField::AutoStart).asBoolean();
    if (taken(OptField::NumEMails))
        NUMEMAIL_READ = int(t.fields(OptField::NumEMails).asInteger());

    o->SpinBox4->setValue(NUMEMAIL_READ);
    SetStyle(STYLE_INDEX);
    o->CMBSTRTSLS->setEditText(STARTSLS);
    SlideShowsTab->CMBSLDSHW->setEditText(STARTSLS);
    CURSLIDESHOW = SlideShowsTab->CMBSLDSHW->currentText();
    SlideShowsTab->LoadTileList1();
    SlideShowsTab->LoadTileList2();
    o->Edit2->setText(DWNLDPICTPATH);
    o->SpinBox3->setValue(TRANS_TIME);
    o->Edit21->setText(IPUSER_NAME);
    o->CHKAUTOSLS->setChecked(AUTORUN_FLG);
    o->CHKAUTOSTRTSLS->setChecked(AUTOSTRT_FLG);
    o->CHKDSPBLD->setChecked(EMBOLD_FLG);
    o->CHKTOEMAIL->setChecked(AUTOFILLEM_FLG);
    if (AUTOFILLEM_FLG)
        EMailTab->FillEMToAddress();
}

void TVantrel1::UpDateOptions() {
    DataSet &t = ClientDataSet3;
    t.setIndexFieldNames(QStringLiteral("ID"));
    if (t.recordCount() > 0) {
        t.first();
        t.edit();
    } else {
        t.append();
    }
    t.fields(OptField::StyleName).setValue(STYLE_NAME);
    t.fields(OptField::StartSLS).setValue(STARTSLS);
    t.fields(OptField::Dwnldfldrloc).setValue(DWNLDPICTPATH);
    t.fields(OptField::TranEffSec).setValue(TRANS_TIME);
    t.fields(OptField::IPUserName).setValue(IPUSER_NAME);
    t.fields(OptField::AutoRunSent).setValue(AUTORUN_FLG);
    t.fields(OptField::FrmEMailAddr).setValue(FROM_EMAIL);
    for (int i = 0; i < 10; ++i)
        t.fields(OptField::ToEMailAddr1 + i).setValue(toBox(OptionsTab, i)->text());
    t.fields(OptField::FillEMailTo).setValue(AUTOFILLEM_FLG);
    t.fields(OptField::BoldType).setValue(EMBOLD_FLG);
    t.fields(OptField::AutoStart).setValue(AUTOSTRT_FLG);
    t.fields(OptField::NumEMails).setValue(NUMEMAIL_READ);
    t.post();
    t.saveToFile(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"));
}

void TVantrel1::UpDatePositions() {
    DataSet &t = ClientDataSet3;
    t.setFileName(ROOTPATH + FILE_DELIM + QStringLiteral("Options.cds"));
    if (t.recordCount() > 0) {
        t.first();
        t.edit();
        t.fields(OptField::WinLeft).setValue(WINLEFT);
        t.fields(OptField::WinTop).setValue(WINTOP);
        t.fields(OptField::WinHeight).setValue(WINHEIGHT);
        t.fields(OptField::WinWidth).setValue(WINWIDTH);
        t.post();
    }
}

void TVantrel1::ClientDataSet3NewRecord(DataSet &ds) {
    ds.fields(OptField::DateCreated).setValue(FlopDate(QDateTime::currentDateTime()));
}
