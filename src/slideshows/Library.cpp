// The photo and music tables: writing rows and keeping the four lists of show names.
#include "sharing/ShareTab.h"
#include "shell/OptionsTab.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/NameLists.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QLocale>

namespace {
// The text after the last "." lower-cased and trimmed; the whole path when it has no ".".
QString extensionOf(const QString &path) {
    const int dot = InStrRev(path, QLatin1Char('.'));
    return (dot > 0 ? path.mid(dot) : path).toLower().trimmed();
}

// The chosen entry's text. A list without a choice never gives an empty setting: it takes its
// usual entry (fallback, else its first) and shows it chosen, so what is stored is what is seen.
QString chosenText(QListWidget *list, const QString &fallback = QString()) {
    const QListWidgetItem *item = list->currentItem();
    if (item && item->isSelected())
        return item->text();
    if (list->count() == 0)
        return QString();
    int row = 0;
    if (!fallback.isEmpty()) {
        const QList<QListWidgetItem *> found = list->findItems(fallback, Qt::MatchExactly);
        if (!found.isEmpty())
            row = list->row(found.first());
    }
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return list->item(row)->text();
}
}  // namespace

void TSlideShowsTab::SaveSlideShowFiles(const QString &path, const QString &mode) {
    TVantrel1 *m = Vantrel1;
    TViewTab *v = m->ViewTab;
    DataSet &t = m->ClientDataSet1;
    const QString ext = extensionOf(path);
    if (mode == QLatin1String("A"))
        t.append();
    else if (mode == QLatin1String("E"))
        t.edit();

    using namespace PhotoField;
    // Colours are kept as unsigned 32-bit ARGB values.
    const qint64 colour = qint64(quint32(v->ColorBox1->color().rgba()));
    QString backLight;
    if (v->RDBACK->isChecked())
        backLight = QStringLiteral("B");
    else if (v->RDLIGHT->isChecked())
        backLight = QStringLiteral("L");

    t.fields(SLSName).setValue(m->CURSLIDESHOW);
    t.fields(FilePath).setValue(path);
    t.fields(TranTime).setValue(v->SpinBox2->value());
    t.fields(TranEffect).setValue(chosenText(v->ListBox4));
    t.fields(Type).setValue(ext);
    t.fields(Object).setValue(v->CMBOBJECTS->currentText());
    t.fields(BackColor).setValue(colour);
    t.fields(LightColor).setValue(colour);
    t.fields(ObjDepth).setValue(v->TrackBar1->fvalue());
    t.fields(ObjHeight).setValue(v->TrackBar2->fvalue());
    t.fields(ObjWidth).setValue(v->TrackBar3->fvalue());
    t.fields(ObjMovemnt).setValue(chosenText(v->ListBox1, QStringLiteral("RotationAngle.Y")));
    t.fields(ObjMovemnt2).setValue(chosenText(v->ListBox2, QStringLiteral("Linear")));
    t.fields(ObjMoveTime).setValue(v->SpinBox1->value());
    t.fields(BackLightClr).setValue(backLight);
    t.fields(LastUpdated).setValue(QDateTime::currentDateTime());
    t.post();
}

void TSlideShowsTab::SaveSlideShowAudFiles(const QString &path, const QString &mode) {
    TVantrel1 *m = Vantrel1;
    DataSet &t = m->ClientDataSet2;
    const QString ext = extensionOf(path);
    if (mode == QLatin1String("A"))
        t.append();
    using namespace MusicField;
    t.fields(SLSName).setValue(m->CURSLIDESHOW);
    t.fields(FilePath).setValue(path);
    t.fields(Type).setValue(ext);
    t.fields(LastUpdated).setValue(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    t.post();
}

void TSlideShowsTab::ClientDataSet1NewRecord(DataSet &ds) {
    ds.fields(PhotoField::DateCreated).setValue(FlopDate(QDateTime::currentDateTime()));
}

bool TSlideShowsTab::ChkDupSLS(const QString &name) const {
    for (int i = 0; i < CMBSLDSHW->count(); ++i) {
        if (CMBSLDSHW->itemText(i) == name)
            return true;
    }
    return false;
}

void TSlideShowsTab::LoadCMBSLDSHW() {
    TVantrel1 *m = Vantrel1;
    NameLists lists({CMBSLDSHW, m->OptionsTab->CMBSTRTSLS, m->ShareTab->CMBSHRSLS, m->ShareTab->CMBSHRSLS2});
    lists.clear();
    DataSet &t = m->ClientDataSet1;
    t.setFilter(QString());
    QString previous;
    for (t.first(); !t.eof(); t.next()) {
        const QString name = t.fields(PhotoField::SLSName).asString();
        if (name != previous) {
            lists.append(name);
            previous = name;
        }
    }
}
