#pragma once
// Helpers for the View tab's tests: real picture and sound files in the test's folder, a saved
// show made through the Slide Shows tab's Add, tile clicks, and the rows as the table files hold
// them.
#include "AppFixture.h"
#include "SlidesFixture.h"
#include "TestFiles.h"
#include "platform/dataset/DataSet.h"
#include "platform/images/Picture.h"
#include "platform/tiles/TileList.h"
#include "player/Ombrix1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QtMath>

namespace view_test {

using testfiles::writeWav;

inline TViewTab *view() { return Vantrel1->ViewTab; }
inline TSlideShowsTab *shows() { return Vantrel1->SlideShowsTab; }

inline QString writePhoto(const QString &path, QColor colour = QColor(40, 120, 200), QSize size = {160, 120}) {
    return slides::writePhoto(path, size, colour);
}

// Makes a saved show through the Slide Shows tab's Add, the picker answering with files.
inline void addShow(AppFixture &app, const QString &name, const QStringList &files) {
    shows()->CMBSLDSHW->setEditText(name);
    app.dialogs.files.enqueue(files);
    shows()->SSOpenBtn->click();
}

// A user's click on a photo tile of the Slide Shows tab.
inline void clickTile(int index) {
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
    QCoreApplication::processEvents();
    TTileList *list = shows()->TileList1;
    list->setPageIndex(list->pageOfTile(index));
    const QRect r = list->tileRect(index);
    QVERIFY(r.isValid());
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, r.center());
}

// One row as the table file holds it: field name = value, for the fields a test looks at.
struct PhotoRow {
    QString show, path, effect, type, object, movement, easing, backLight;
    int tranTime = 0, moveTime = 0;
    double depth = 0, height = 0, width = 0;
    quint32 backColor = 0, lightColor = 0;
    // Sizes come from sliders in steps of 0.01: equal within a step's rounding.
    bool operator==(const PhotoRow &o) const {
        auto same = [](double a, double b) { return qAbs(a - b) < 1e-6; };
        return show == o.show && path == o.path && effect == o.effect && type == o.type && object == o.object &&
               movement == o.movement && easing == o.easing && backLight == o.backLight && tranTime == o.tranTime &&
               moveTime == o.moveTime && same(depth, o.depth) && same(height, o.height) && same(width, o.width) &&
               backColor == o.backColor && lightColor == o.lightColor;
    }
};

// Rows of a table file; none while the file has not been written yet.
inline QList<PhotoRow> photoRowsInFile(const QString &file) {
    if (!QFile::exists(file))
        return {};
    DataSet t;
    t.setFileName(file);
    t.open();
    QList<PhotoRow> rows;
    using namespace PhotoField;
    for (t.first(); !t.eof(); t.next()) {
        PhotoRow r;
        r.show = t.fields(SLSName).asString();
        r.path = t.fields(FilePath).asString();
        r.tranTime = int(t.fields(TranTime).asInteger());
        r.effect = t.fields(TranEffect).asString();
        r.type = t.fields(Type).asString();
        r.object = t.fields(Object).asString();
        r.backColor = quint32(t.fields(BackColor).asInteger());
        r.lightColor = quint32(t.fields(LightColor).asInteger());
        r.depth = t.fields(ObjDepth).asFloat();
        r.height = t.fields(ObjHeight).asFloat();
        r.width = t.fields(ObjWidth).asFloat();
        r.movement = t.fields(ObjMovemnt).asString();
        r.easing = t.fields(ObjMovemnt2).asString();
        r.moveTime = int(t.fields(ObjMoveTime).asInteger());
        r.backLight = t.fields(BackLightClr).asString();
        rows << r;
    }
    t.close();
    return rows;
}

// Music rows of the file as "show|path|type".
inline QStringList musicRowsInFile(const QString &file) {
    if (!QFile::exists(file))
        return {};
    DataSet t;
    t.setFileName(file);
    t.open();
    QStringList rows;
    for (t.first(); !t.eof(); t.next())
        rows << QStringLiteral("%1|%2|%3")
                    .arg(t.fields(MusicField::SLSName).asString(), t.fields(MusicField::FilePath).asString(),
                         t.fields(MusicField::Type).asString());
    t.close();
    return rows;
}

inline QStringList items(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

inline void selectRow(QListWidget *list, const QString &text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == text)
            list->setCurrentRow(i);
}

}  // namespace view_test

namespace QTest {
template <>
inline char *toString(const view_test::PhotoRow &r) {
    return qstrdup(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|%14|%15")
                       .arg(r.show, r.path, r.effect, r.type, r.object, r.movement, r.easing, r.backLight)
                       .arg(r.tranTime)
                       .arg(r.moveTime)
                       .arg(r.depth)
                       .arg(r.height)
                       .arg(r.width)
                       .arg(r.backColor, 8, 16)
                       .arg(r.lightColor, 8, 16)
                       .toUtf8()
                       .constData());
}
}  // namespace QTest
