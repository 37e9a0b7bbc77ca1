// The photo and music tables: writing rows and keeping the four lists of show names.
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

QString selectedText(const QListWidget *list) {
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}
}  // namespace

PhotoLook viewTabLook(UnchosenList unchosen) {
    const TViewTab *v = Vantrel1->ViewTab;
    PhotoLook look;
    look.object = v->CMBOBJECTS->currentText();
    // Colours are kept as unsigned 32-bit ARGB values.
    look.colour = qint64(quint32(v->ColorBox1->color().rgba()));
    look.depth = v->TrackBar1->fvalue();
    look.height = v->TrackBar2->fvalue();
    look.width = v->TrackBar3->fvalue();
    if (unchosen == UnchosenList::Usual) {
        look.movement = chosenText(v->ListBox1, QStringLiteral("RotationAngle.Y"));
        look.easing = chosenText(v->ListBox2, QStringLiteral("Linear"));
    } else {
        look.movement = selectedText(v->ListBox1);
        look.easing = selectedText(v->ListBox2);
    }
    look.moveTime = v->SpinBox1->value();
    if (v->RDBACK->isChecked())
        look.backLight = QStringLiteral("B");
    else if (v->RDLIGHT->isChecked())
        look.backLight = QStringLiteral("L");
    return look;
}

void setPhotoLook(DataSet &photos, const PhotoLook &look) {
    using namespace PhotoField;
    photos.fields(Object).setValue(look.object);
    photos.fields(BackColor).setValue(look.colour);
    photos.fields(LightColor).setValue(look.colour);
    photos.fields(ObjDepth).setValue(look.depth);
    photos.fields(ObjHeight).setValue(look.height);
    photos.fields(ObjWidth).setValue(look.width);
    photos.fields(ObjMovemnt).setValue(look.movement);
    photos.fields(ObjMovemnt2).setValue(look.easing);
    photos.fields(ObjMoveTime).setValue(look.moveTime);
    photos.fields(BackLightClr).setValue(look.backLight);
}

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
    t.fields(SLSName).setValue(m->CURSLIDESHOW);
    t.fields(FilePath).setValue(path);
    t.fields(TranTime).setValue(v->SpinBox2->value());
    t.fields(TranEffect).setValue(chosenText(v->ListBox4));
    t.fields(Type).setValue(ext);
    setPhotoLook(t, viewTabLook(UnchosenList::Usual));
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
    NameLists lists({CMBSLDSHW, m->OptionsTab->CMBSTRTSLS, m->shareShowList(), m->shareSendList()});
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
