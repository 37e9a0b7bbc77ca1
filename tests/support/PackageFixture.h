#pragma once
// A slide-show package as the sender builds it: a full transfer table with one photo row and the
// photo, zipped flat into FOLDER/ZIPNAME. Returns the package's path.
#include "platform/dataset/DataSet.h"
#include "platform/zip/Zip.h"
#include "sharing/TransferTables.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

namespace packagefixture {

// The settings of an ordinary photo row of a full transfer table (a cube, five seconds, Fade).
inline void setUsualPhotoLook(DataSet &t) {
    t.fields(FullField::TranTime).setValue(5);
    t.fields(FullField::TranEffect).setValue("FadeTransition");
    t.fields(FullField::Type).setValue("jpg");
    t.fields(FullField::Object).setValue("Cube");
    t.fields(FullField::BackColor).setValue(4294967295LL);
    t.fields(FullField::LightColor).setValue(4294967295LL);
    for (int f : {FullField::ObjDepth, FullField::ObjHeight, FullField::ObjWidth})
        t.fields(f).setValue(10.0);
    t.fields(FullField::ObjMovemnt).setValue("RotationAngle.Y");
    t.fields(FullField::ObjMovemnt2).setValue("Linear");
    t.fields(FullField::ObjMoveTime).setValue(5);
    t.fields(FullField::BackLightClr).setValue("B");
}

inline QString writeOnePhotoPackage(const QString &folder, const QString &show, const QString &photoName, QColor colour,
                                    QSize photoSize, const QString &zipName) {
    QDir().mkpath(folder);
    const QString table = folder + "/Transfer3.cds";
    QFile::remove(table);
    DataSet t;
    t.setFileName(table);
    t.setFieldDefs(fullTransferFields());
    t.createDataSet();
    t.append();
    t.fields(FullField::Name).setValue(show);
    t.fields(FullField::Path).setValue(photoName);
    setUsualPhotoLook(t);
    t.post();
    t.saveToFile();
    QImage img(photoSize, QImage::Format_RGB32);
    img.fill(colour);
    img.save(folder + "/" + photoName);
    const QString zip = folder + "/" + zipName;
    ZipWriter w(zip);
    w.addFile("Transfer3.cds", table);
    w.addFile(photoName, folder + "/" + photoName);
    w.finish();
    return zip;
}

}  // namespace packagefixture
