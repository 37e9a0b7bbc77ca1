// Pictures of the sample window in every style, with its pop-ups, and a contact sheet of them
// all, for a person to look at (not a test). Under an X server (scripts/xvfb.sh):
//   shots_stylebooks [OUTDIR]   (default: shots/styles)
#include "SampleWindow.h"
#include "shell/styles/StyleBooks.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {
QString slug(const QString &name) { return name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }

bool save(const QImage &img, const QString &path) {
    if (!img.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    qInfo("saved %s", qPrintable(path));
    return true;
}
}  // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QString dir =
        QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots/styles")).absolutePath();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(dir));
        return 1;
    }
    const QStringList names = StyleBooks::names();
    const int cols = 5, cellW = 430, labelH = 22;
    QImage contact;
    int cellH = 0;
    for (int i = 0; i < StyleBooks::count(); ++i) {
        std::unique_ptr<QMainWindow> w(makeSampleWindow());
        StyleBooks::apply(w.get(), i);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("the window for %s was not shown", qPrintable(names.value(i)));
        const QImage shot = w->grab().toImage();
        const QString stem = QStringLiteral("%1-%2").arg(i, 2, 10, QLatin1Char('0')).arg(slug(names.value(i)));
        if (!save(shot, QDir(dir).filePath(stem + QStringLiteral(".png"))) ||
            !save(samplePopups(w.get()), QDir(dir).filePath(stem + QStringLiteral("-popups.png"))))
            return 1;
        const QImage small = shot.scaledToWidth(cellW, Qt::SmoothTransformation);
        if (contact.isNull()) {
            cellH = small.height() + labelH;
            contact = QImage(cols * cellW, 5 * cellH, QImage::Format_RGB32);
            contact.fill(QColor(60, 60, 60));
        }
        QPainter p(&contact);
        const QPoint at((i % cols) * cellW, (i / cols) * cellH);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(14);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(at, QSize(cellW, labelH)), Qt::AlignCenter,
                   QStringLiteral("%1  %2").arg(i).arg(names.value(i)));
        p.drawImage(at + QPoint(0, labelH), small);
    }
    return save(contact, QDir(dir).filePath(QStringLiteral("contact.png"))) ? 0 : 1;
}
