// Makes a working folder with a slide show of 20 landscape photos and four music files, built
// through the Slide Shows tab's Add, for looking at the tab (screenshots).
//   make_slides_demo FOLDER [WIDTHxHEIGHT] [OUT.png]
// The window size is kept in the options (489x721 by default). With OUT.png the application is
// then started in FOLDER as at program start, the getting-started window closed, and the main
// window saved as a picture once its tiles have their pictures (run it under an X server).
// DEMO_CLICK_TILE=n clicks the n-th photo tile first, so the picture shows the View tab.
#include "ScriptedDialogs.h"
#include "ShotTools.h"
#include "platform/images/Picture.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdio>

namespace {
struct Palette {
    QColor skyTop, skyBottom, sun, far, near, ground;
};

QImage landscape(int seed, const Palette &c, QSize size = {1600, 1200}) {
    QRandomGenerator rng{quint32(seed)};
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.7);
    sky.setColorAt(0, c.skyTop);
    sky.setColorAt(1, c.skyBottom);
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(w * (0.2 + 0.6 * rng.generateDouble()), h * (0.2 + 0.25 * rng.generateDouble()), h * 0.35);
    glow.setColorAt(0, c.sun);
    glow.setColorAt(0.12, c.sun);
    glow.setColorAt(0.14, QColor(c.sun.red(), c.sun.green(), c.sun.blue(), 90));
    glow.setColorAt(1, QColor(c.sun.red(), c.sun.green(), c.sun.blue(), 0));
    p.fillRect(image.rect(), glow);
    // Ridges from far to near, each darker and lower.
    for (int layer = 0; layer < 4; ++layer) {
        const qreal t = layer / 3.0;
        QColor col =
            QColor::fromRgbF(c.far.redF() * (1 - t) + c.near.redF() * t, c.far.greenF() * (1 - t) + c.near.greenF() * t,
                             c.far.blueF() * (1 - t) + c.near.blueF() * t);
        QPainterPath ridge;
        const qreal base = h * (0.45 + 0.12 * layer);
        ridge.moveTo(0, h);
        qreal y = base - rng.bounded(h / 8);
        ridge.lineTo(0, y);
        for (int x = 0; x <= w; x += w / 16) {
            y = qBound<qreal>(h * 0.25, y + (rng.generateDouble() - 0.5) * h * (0.16 - 0.03 * layer), h * 0.95);
            ridge.lineTo(x, y);
        }
        ridge.lineTo(w, h);
        ridge.closeSubpath();
        p.fillPath(ridge, col);
    }
    QLinearGradient ground(0, h * 0.85, 0, h);
    ground.setColorAt(0, c.ground);
    ground.setColorAt(1, c.ground.darker(160));
    p.fillRect(QRect(0, int(h * 0.88), w, h), ground);
    return image;
}
}  // namespace

int main(int argc, char **argv) {
    const QString shot = argc > 3 ? QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath() : QString();
    if (shot.isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_slides_demo FOLDER\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder + "/Photos/Provence");
    QDir().mkpath(folder + "/Music");

    const Palette palettes[] = {
        {QColor(40, 90, 170), QColor(250, 190, 120), QColor(255, 240, 200), QColor(120, 110, 160), QColor(40, 40, 70),
         QColor(60, 50, 70)},
        {QColor(90, 160, 230), QColor(210, 235, 250), QColor(255, 255, 230), QColor(120, 160, 120), QColor(40, 90, 50),
         QColor(150, 110, 200)},
        {QColor(20, 20, 60), QColor(200, 80, 90), QColor(255, 200, 120), QColor(110, 50, 90), QColor(30, 15, 40),
         QColor(40, 20, 30)},
        {QColor(120, 180, 220), QColor(240, 240, 220), QColor(255, 255, 255), QColor(170, 180, 190),
         QColor(80, 100, 90), QColor(200, 180, 120)},
        {QColor(60, 120, 200), QColor(180, 220, 240), QColor(255, 250, 220), QColor(90, 140, 170), QColor(20, 70, 100),
         QColor(30, 100, 140)},
    };
    const char *names[] = {
        "Lavender field at dusk", "Gordes",          "Sunset over Luberon", "Morning mist",   "Calanques",
        "Roussillon ochre",       "Mont Ventoux",    "Valensole",           "Harbour lights", "Olive grove",
        "Sénanque abbey",         "Pont du Gard",    "Market day",          "Vineyard rows",  "Coastal path",
        "Evening in Arles",       "Sainte-Victoire", "Camargue horses",     "Night sky",      "Last light"};
    QStringList files;
    for (int i = 0; i < 20; ++i) {
        const QString ext = i % 7 == 3 ? "png" : "jpg";
        const QString path = QString("%1/Photos/Provence/%2.%3").arg(folder, QString::fromUtf8(names[i]), ext);
        Picture::save(landscape(100 + i, palettes[i % 5]), path);
        files << path;
    }
    if (qEnvironmentVariableIsSet("DEMO_DAMAGED_WMP")) {  // a WMP that crashes jxrlib, second in the show
        const QString path = folder + "/Photos/Provence/Damaged.wmp";
        Picture::save(landscape(99, palettes[0], {64, 48}), path);
        QFile f(path);
        if (f.open(QIODevice::ReadWrite) && f.seek(0x36))
            f.write("\x08", 1);
        files.insert(1, path);
    }
    for (const char *song : {"Summer breeze.mp3", "Cicadas.wav", "Guitar in Aix.mp3", "Night waltz.mid"}) {
        QFile f(folder + "/Music/" + QString::fromUtf8(song));
        f.open(QIODevice::WriteOnly);
        f.write("not really music");
        files << f.fileName();
    }

    const QString old = QDir::currentPath();
    QDir::setCurrent(folder);
    // Tile thumbnails are cached inside the demo folder, not in the user's cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder + "/.cache"));
    {
        ScriptedDialogs dialogs;
        CreateForms();
        TVantrel1 *m = Vantrel1;
        TSlideShowsTab *tab = m->SlideShowsTab;
        tab->CMBSLDSHW->setEditText("Provence 2024");
        dialogs.files.enqueue(files);
        tab->SSOpenBtn->click();
        tab->CMBSLDSHW->setEditText("City weekend");
        dialogs.files.enqueue({files[1], files[8]});
        tab->SSOpenBtn->click();
        if (!dialogs.errors.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(dialogs.errors.join('\n')));
        m->STARTSLS = "Provence 2024";
        m->WINLEFT = 40;
        m->WINTOP = 30;
        const QStringList wh = argc > 2 ? QString::fromLocal8Bit(argv[2]).split('x') : QStringList();
        m->WINWIDTH = wh.size() == 2 ? wh[0].toInt() : 489;
        m->WINHEIGHT = wh.size() == 2 ? wh[1].toInt() : 721;
        m->UpDateOptions();
        m->UpDatePositions();
        DestroyForms();
    }
    std::printf("made %s\n", qPrintable(folder));
    if (!shot.isEmpty()) {
        ScriptedDialogs dialogs;
        CreateForms();
        Vantrel1->show();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1500 || Vantrel1->SlideShowsTab->TileList1->thumbnailsPending()) {
            QuikStart1->hide();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        Vantrel1->raise();
        Vantrel1->activateWindow();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (qEnvironmentVariableIsSet("DEMO_CLICK_TILE")) {  // then shows the View tab as a click leaves it
            TTileList *list = Vantrel1->SlideShowsTab->TileList1;
            list->setSelectedTileIndex(qEnvironmentVariableIntValue("DEMO_CLICK_TILE"));
            emit list->tileClick(list->selectedTileIndex());
            QElapsedTimer shown;
            shown.start();
            while (shown.elapsed() < 500)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        shots::shootArea(Vantrel1->frameGeometry(), shot, 0);
        DestroyForms();
    }
    QDir::setCurrent(old);
    return 0;
}
