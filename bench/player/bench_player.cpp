// Time per 1920x1080 transition frame of every transition on a fixed number of threads,
// including the texture upload data made from the frame, and the frame rate the 3D window
// holds while it blends two 1920x1080 photos. Prints figures; asserts nothing.
//
//   bench_player [threads=2] [frames=24]
// The window part runs only under an X server (QT_QPA_PLATFORM=xcb, scripts/xvfb.sh).
#include "platform/filters/FilterManager.h"
#include "platform/ui/Controls.h"
#include "player/Ombrix1.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/ViewTab.h"

#include "BenchLoop.h"
#include "player/View3D.h"
#include <Qt3DCore/QEntity>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A photo-like picture: gradients, shapes and fine texture, so no effect gets an easy case.
QImage photo(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor::fromHsv((seed * 97) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 97 + 150) % 360, 200, 90));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv((seed * 31 + i * 37) % 360, 180, 200, 160));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF((i * 7919 % w), (i * 104729 % h)), w / 14.0, h / 10.0);
    }
    p.end();
    for (int y = 0; y < h; y += 2) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; x += 3)
            line[x] ^= 0x00070503u;
    }
    return img;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Frames presented so far, from Mesa's dump of frames per second every half second.
int presentedFrames(const QString &dump) {
    QFile f(dump);
    if (dump.isEmpty() || !f.open(QIODevice::ReadOnly))
        return 0;
    double frames = 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            frames += line.toDouble() * 0.5;
    return int(std::lround(frames));
}

double threadCpuMs() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

}  // namespace

using bench::spin;

int main(int argc, char **argv) {
    // Mesa counts the frames it presents and writes the count to a file every half second.
    QTemporaryDir hudDir;
    QString hud;
    if (!qEnvironmentVariableIsSet("GALLIUM_HUD")) {
        qputenv("GALLIUM_HUD", "fps");
        qputenv("GALLIUM_HUD_VISIBLE", "false");
        qputenv("GALLIUM_HUD_PERIOD", "0.5");
        qputenv("GALLIUM_HUD_DUMP_DIR", QFile::encodeName(hudDir.path()));
        hud = hudDir.filePath(QStringLiteral("fps"));
    }
    QApplication app(argc, argv);
    const int threads = argc > 1 ? atoi(argv[1]) : 2;
    const int frames = argc > 2 ? std::max(4, atoi(argv[2])) : 24;
    FilterManager::setThreadCount(threads);

    const QImage a = photo(1920, 1080, 1);
    const QImage b = photo(1920, 1080, 2);
    const QStringList names = FilterManager::filterNames(QStringLiteral("Transition"));

    std::printf("Transition frame at 1920x1080, %d threads, median of %d frames (ms)\n", threads, frames);
    std::printf("  upload: the frame made into the texture data the card takes (the 3D window's default size\n"
                "  hands it on at full size; a photo twice the view's need goes halved)\n");
    std::printf("%-24s %8s %8s %8s %8s\n", "transition", "filter", "upload", "total", "x fade");
    double fadeTotal = 0;
    struct Row {
        QString name;
        double filter, upload;
    };
    std::vector<Row> rows;
    {
        // Warm-up: the first frames of a process pay for fresh memory.
        auto f = FilterManager::create(names.value(0));
        f->setValue(QStringLiteral("Input"), a);
        f->setValue(QStringLiteral("Target"), b);
        for (int i = 0; i < frames; ++i) {
            f->setValue(QStringLiteral("Progress"), 10 + i);
            int w = 0, h = 0;
            (void)PictureUpload::bytes(f->output(), &w, &h);
        }
    }
    for (const QString &name : names) {
        auto f = FilterManager::create(name);
        f->setValue(QStringLiteral("Input"), a);
        f->setValue(QStringLiteral("Target"), b);
        f->setValue(QStringLiteral("Progress"), 50);
        (void)f->output();  // per-pair preparation happens once per photo, not per frame
        std::vector<double> tf, tu;
        for (int i = 0; i < frames; ++i) {
            f->setValue(QStringLiteral("Progress"), 1 + (i * 97) % 99);
            QElapsedTimer t;
            t.start();
            const QImage out = f->output();
            tf.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            int w = 0, h = 0;
            const QByteArray bytes = PictureUpload::bytes(out, &w, &h);
            tu.push_back(t.nsecsElapsed() / 1e6);
            if (bytes.size() != qsizetype(w) * h * 4)
                return 1;
        }
        rows.push_back({name, median(tf), median(tu)});
        if (name == QLatin1String("FadeTransition"))
            fadeTotal = rows.back().filter + rows.back().upload;
    }
    QString costliest;
    double worst = 0;
    for (const Row &r : rows) {
        const double total = r.filter + r.upload;
        if (total > worst) {
            worst = total;
            costliest = r.name;
        }
        std::printf("%-24s %8.2f %8.2f %8.2f %8.2f\n", qPrintable(r.name), r.filter, r.upload, total,
                    fadeTotal > 0 ? total / fadeTotal : 0.0);
    }
    std::printf("costliest: %s %.2f ms (%.2f x fade)\n\n", qPrintable(costliest), worst,
                fadeTotal > 0 ? worst / fadeTotal : 0.0);

    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("window part skipped: needs the xcb platform under an X server\n");
        return 0;
    }

    // The window blending two 1920x1080 photos on the cube.
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    CreateForms();
    TOmbrix1 *w = Ombrix1;
    w->Timer1->stop();
    w->Timer2->stop();
    const QString pa = dir.filePath(QStringLiteral("a.png")), pb = dir.filePath(QStringLiteral("b.png"));
    a.save(pa);
    b.save(pb);
    Vantrel1->show();
    w->show();
    spin(1500);
    w->Cube1DblClick();
    w->FloatAnimation1->setEnabled(true);
    w->FloatAnimation1->Start();  // rotating while it blends, as in a show (enabled may be on already)

    int steps = 0;
    QObject::connect(w, &TOmbrix1::frameShown, [&] { ++steps; });
    // The main window's timers during the blend: the longest wait between two ticks of 100 ms.
    QTimer clock;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QObject::connect(&clock, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    clock.start(100);
    sinceTick.start();

    struct Size {
        const char *label;
        QSize size;
    } sizes[] = {{"982x663", QSize(982, 663)}, {"1920x1080", QSize(1920, 1080)}};
    std::printf("3D window blending two 1920x1080 photos over 3 s on the turning cube, %d filter threads\n"
                "  presented/s: frames the X server received (Mesa's own count, %s)\n"
                "  steps/s: transition frames handed to the carrier (100 progress steps in 3 s at most)\n"
                "  carrier: samples of the window's centre during the blend that show the carrier\n"
                "  main ms/step: CPU time of the main thread during the blend per step\n"
                "  gap ms: longest wait between two ticks of a 100 ms timer of the main window\n"
                "  frame ms: longest time the main thread spent in one frame of the 3D view\n",
                threads, hud.isEmpty() ? "unavailable: not Mesa" : "GALLIUM_HUD");
    std::printf("%-10s %-20s %12s %8s %9s %13s %7s %9s\n", "window", "transition", "presented/s", "steps/s", "carrier",
                "main ms/step", "gap ms", "frame ms");
    QWidget *view = w->sceneView();
    for (const Size &s : sizes) {
        w->resize(s.size);
        w->move(0, 0);
        spin(1200);
        for (const QString &name : {QStringLiteral("FadeTransition"), QStringLiteral("WaterTransition"), costliest}) {
            w->WKEFFECT = name;
            Vantrel1->TRANS_TIME = 3;
            const int presentedBefore = presentedFrames(hud);
            const double threadBefore = threadCpuMs();
            w->LoadPicture(steps % 2 ? pa : pb);
            steps = 0;
            longestGap = 0;
            w->view3D()->resetLongestFrame();
            sinceTick.restart();
            int samples = 0, onCarrier = 0;
            QElapsedTimer t;
            t.start();
            while (w->TransitionAni->Running()) {
                spin(150);
                const QPoint g = view->mapToGlobal(QPoint(view->width() / 2, view->height() / 2));
                const QImage px = QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), 1, 1).toImage();
                ++samples;
                onCarrier += !px.isNull() && px.pixel(0, 0) != w->Fill().rgb();
            }
            const double secs = t.elapsed() / 1000.0;
            const double mainMs = threadCpuMs() - threadBefore;
            spin(600);  // the dump file has the last period
            const int presented = presentedFrames(hud) - presentedBefore;
            std::printf("%-10s %-20s %12.1f %8.1f %5d/%-3d %13.2f %7lld %9lld\n", s.label,
                        qPrintable(QString(name).remove(QStringLiteral("Transition"))),
                        hud.isEmpty() ? 0.0 : presented / (secs + 0.6), steps / secs, onCarrier, samples,
                        steps ? mainMs / steps : 0.0, qint64(longestGap), qint64(w->view3D()->longestFrameMs()));
            spin(300);
        }
        // The same turning cube with no blend: what the window draws when no texture changes.
        // A blend on the graphics card (both photos uploaded once) could at best reach this.
        {
            if (!w->FloatAnimation1->Running())
                w->FloatAnimation1->Start();
            const int presentedBefore = presentedFrames(hud);
            const double threadBefore = threadCpuMs();
            const quint64 framesBefore = w->view3D()->frames();
            longestGap = 0;
            w->view3D()->resetLongestFrame();
            sinceTick.restart();
            QElapsedTimer t;
            t.start();
            spin(3000);
            const double secs = t.elapsed() / 1000.0;
            const double mainMs = threadCpuMs() - threadBefore;
            const quint64 drawn = w->view3D()->frames() - framesBefore;
            spin(600);
            const int presented = presentedFrames(hud) - presentedBefore;
            std::printf("%-10s %-20s %12.1f %8s %9s %13.2f %7lld %9lld   (main ms per frame)\n", s.label,
                        "turning, no blend", hud.isEmpty() ? 0.0 : presented / (secs + 0.6), "-", "-",
                        drawn ? mainMs / drawn : 0.0, qint64(longestGap), qint64(w->view3D()->longestFrameMs()));
        }
    }
    DestroyForms();
    QDir::setCurrent(old);
    return 0;
}
