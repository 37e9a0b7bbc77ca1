#pragma once
// Helpers for driving the "Slide Shows" tab the way a user does: name a show in the show box,
// press Add with the file picker answering, read back tiles and rows.
#include "AppFixture.h"
#include "platform/images/Picture.h"
#include "platform/tiles/TileList.h"
#include "slideshows/SlideShowsTab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStringList>

namespace slides {

inline TSlideShowsTab *tab() { return Vantrel1->SlideShowsTab; }

// A small picture with something on it; the format follows the extension.
inline QString writePhoto(const QString &path, QSize size = {320, 240}, QColor colour = QColor(40, 120, 200)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setBrush(colour.lighter(160));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(QPoint(size.width() / 4, size.height() / 4), size / 2));
    p.end();
    QString error;
    if (!Picture::save(image, path, &error))
        qFatal("%s", qPrintable(error));
    return path;
}

// Any file that is not a picture, for music rows.
inline QString writeSound(const QString &path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write("RIFF not really sound");
    return path;
}

// Types a show name into the show box (every keystroke is a change; the last one counts).
inline void chooseShow(const QString &name) { tab()->CMBSLDSHW->setEditText(name); }

// Presses Add; the file picker answers with files (empty: the user cancels).
inline void add(AppFixture &app, const QStringList &files) {
    app.dialogs.files.enqueue(files);
    tab()->SSOpenBtn->click();
}

inline QStringList items(const QComboBox *box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Everything a tile shows or carries, one line per tile.
inline QStringList tileLines(const TTileList *list, bool withPicture = true) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        const TTile &t = list->tile(i);
        QString line = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                           .arg(t.caption(), t.notes(), t.badge(), t.detailCaption(), t.detailNotes(), t.dataString())
                           .arg(t.tag());
        if (withPicture)
            line += t.hasPicture() ? QStringLiteral("|picture") : QStringLiteral("|none");
        out << line;
    }
    return out;
}

// Shows the "Slide Shows" tab and waits until the photo tiles have their pictures or none.
inline bool showTilesAndWait(int msecs = 20000) {
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    while (tab()->TileList1->thumbnailsPending()) {
        if (timer.elapsed() > msecs)
            return false;
        TTileList::waitForThumbnailJobs(50);
        QCoreApplication::processEvents();
    }
    return true;
}

}  // namespace slides
