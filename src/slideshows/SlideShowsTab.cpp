#include "slideshows/SlideShowsTab.h"

#include "sharing/ShareTab.h"
#include "shell/OptionsTab.h"
#include "shell/Vantrel1.h"
#include "slideshows/Tables.h"

TSlideShowsTab::TSlideShowsTab(QWidget *parent) : QWidget(parent) { setupUi(this); }

void TSlideShowsTab::LoadCMBSLDSHW() {
    TVantrel1 *m = Vantrel1;
    QComboBox *lists[] = {CMBSLDSHW, m->OptionsTab->CMBSTRTSLS, m->ShareTab->CMBSHRSLS, m->ShareTab->CMBSHRSLS2};
    for (QComboBox *c : lists)
        c->clear();
    DataSet &t = m->ClientDataSet1;
    t.setFilter(QString());
    QString previous;
    for (t.first(); !t.eof(); t.next()) {
        const QString name = t.fields(PhotoField::SLSName).asString();
        if (name != previous) {
            for (QComboBox *c : lists)
                c->addItem(name);
            previous = name;
        }
    }
}

void TSlideShowsTab::LoadTileList1() {}

void TSlideShowsTab::LoadTileList2() {}

int TSlideShowsTab::photoTileCount() const { return 0; }
