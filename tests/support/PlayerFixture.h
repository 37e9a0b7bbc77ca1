#pragma once
// Pictures, music files and saved shows for the 3D window's tests, made in the test's folder.
#include "AppFixture.h"
#include "TestFiles.h"
#include "platform/tiles/TileList.h"
#include "player/Ombrix1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QColor>
#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

namespace player_test {

using testfiles::writeWav;

inline QImage plainPicture(const QColor &c, QSize size = QSize(64, 48)) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A landscape with an unmistakable up, down, left and right: sky, sun on the left, hills,
// a lake, and a caption at the bottom right.
inline QImage scenicPicture(QSize size = QSize(1600, 1067), int variant = 0) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    static const QColor skies[][2] = {{QColor(0x1D, 0x4E, 0x89), QColor(0xF6, 0xB1, 0x6B)},
                                      {QColor(0x12, 0x6E, 0x82), QColor(0xC6, 0xE8, 0xF0)},
                                      {QColor(0x3B, 0x1F, 0x5C), QColor(0xF2, 0x7C, 0x6E)}};
    const auto &sky = skies[variant % 3];
    QLinearGradient g(0, 0, 0, h * 0.62);
    g.setColorAt(0, sky[0]);
    g.setColorAt(1, sky[1]);
    p.fillRect(QRectF(0, 0, w, h * 0.62), g);
    QRadialGradient sun(QPointF(w * 0.24, h * 0.40), h * 0.16);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.45, QColor(255, 226, 140));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(QRectF(0, 0, w, h * 0.62), sun);
    auto ridge = [&](qreal base, qreal amp, qreal freq, qreal phase, const QColor &c) {
        QPainterPath path(QPointF(0, h));
        for (int x = 0; x <= 64; ++x) {
            const qreal fx = w * x / 64.0;
            path.lineTo(fx, h * base - h * amp *
                                           (0.6 * qSin(freq * x / 64.0 * 6.28 + phase) +
                                            0.4 * qSin(2.7 * freq * x / 64.0 * 6.28 + 2 * phase)));
        }
        path.lineTo(w, h);
        path.closeSubpath();
        p.fillPath(path, c);
    };
    ridge(0.55, 0.10, 1.3, 0.4 + variant, QColor(0x5B, 0x6E, 0x8C));
    ridge(0.60, 0.07, 2.1, 1.7 + variant, QColor(0x3E, 0x5A, 0x4A));
    QLinearGradient lake(0, h * 0.62, 0, h);
    lake.setColorAt(0, sky[1].darker(115));
    lake.setColorAt(1, sky[0].darker(140));
    p.fillRect(QRectF(0, h * 0.64, w, h * 0.36), lake);
    ridge(0.80, 0.05, 0.8, 0.2, QColor(0x2C, 0x40, 0x2E));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(int(h * 0.09));
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRectF(0, 0, w * 0.96, h * 0.96), Qt::AlignRight | Qt::AlignBottom,
               QStringLiteral("Lake %1").arg(variant + 1));
    p.end();
    return img;
}

inline QString writePicture(const QString &path, const QImage &img, const char *format = "JPG") {
    img.save(path, format, 92);
    return path;
}

// Settings of one photo row.
struct Row {
    QString object = QStringLiteral("Cube");
    int tranTime = 5;
    QString effect = QStringLiteral("FadeTransition");
    QString movement = QStringLiteral("RotationAngle.Y");
    QString easing = QStringLiteral("Linear");
    QVariant moveTime = 5;
    double depth = 10, height = 10, width = 10;
    QString backLight = QStringLiteral("B");
    quint32 backColor = 0xFF223344;
    quint32 lightColor = 0xFFFFFFFF;
};

// Appends a photo row for show and returns its ID.
inline int addPhotoRow(const QString &show, const QString &path, const Row &r = Row()) {
    DataSet &t = Vantrel1->ClientDataSet1;
    t.setFilter(QString());  // the new row stays current after posting only while it is visible
    t.append();
    t.fields(PhotoField::SLSName).setValue(show);
    t.fields(PhotoField::FilePath).setValue(path);
    t.fields(PhotoField::TranTime).setValue(r.tranTime);
    t.fields(PhotoField::TranEffect).setValue(r.effect);
    t.fields(PhotoField::Type).setValue(QStringLiteral("jpg"));
    t.fields(PhotoField::Object).setValue(r.object);
    t.fields(PhotoField::BackColor).setValue(qint64(r.backColor));
    t.fields(PhotoField::LightColor).setValue(qint64(r.lightColor));
    t.fields(PhotoField::ObjDepth).setValue(r.depth);
    t.fields(PhotoField::ObjHeight).setValue(r.height);
    t.fields(PhotoField::ObjWidth).setValue(r.width);
    t.fields(PhotoField::ObjMovemnt).setValue(r.movement);
    t.fields(PhotoField::ObjMovemnt2).setValue(r.easing);
    if (r.moveTime.isValid())
        t.fields(PhotoField::ObjMoveTime).setValue(r.moveTime);
    t.fields(PhotoField::BackLightClr).setValue(r.backLight);
    t.post();
    return int(t.fields(PhotoField::ID).asInteger());
}

// Puts the show's photos and music on the Slide Shows tab's tiles, as the tab shows a chosen
// show, and filters the photo table on it.
inline void showTiles(const QString &show, const QList<QPair<QString, int>> &photos, const QStringList &music = {}) {
    Vantrel1->ClientDataSet1.setFilter(QStringLiteral("[SLSName] = '%1'").arg(QString(show).replace("'", "''")));
    TTileList *t1 = Vantrel1->SlideShowsTab->TileList1;
    TTileList *t2 = Vantrel1->SlideShowsTab->TileList2;
    t1->clear();
    t2->clear();
    for (const auto &p : photos) {
        TTile &tile = t1->addTile();
        tile.setDataString(p.first);
        tile.setTag(p.second);
    }
    for (const QString &m : music) {
        TTile &tile = t2->addTile();
        tile.setDataString(m);
        tile.setTag(-1);
    }
}

}  // namespace player_test
