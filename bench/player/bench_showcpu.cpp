// CPU and memory of the whole process around the 3D window: the main window alone, the 3D
// window open with nothing moving, after it was closed, and during a running show; resident
// memory at the start of the show and every minute of it. Prints figures; asserts nothing.
// Run under an X server, pinned as wanted:
//   taskset -c 0,1 bench_showcpu [minutes=10] [seconds per figure=20]
#include "BenchLoop.h"
#include "PlayerFixture.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>

#include <cstdio>

using namespace player_test;
using bench::spin;

namespace {

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Share of one core the process used over the next seconds.
double cpuPercent(int seconds) {
    const double before = processCpuMs();
    QElapsedTimer t;
    t.start();
    spin(seconds * 1000);
    return (processCpuMs() - before) / double(t.elapsed()) * 100.0;
}

}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const int minutes = argc > 1 ? std::max(0, atoi(argv[1])) : 10;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    AppFixture app;
    app.start();
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    m->move(0, 0);
    m->TRANS_TIME = 3;
    QList<QPair<QString, int>> tiles;
    for (int i = 0; i < 10; ++i) {
        const QString path =
            writePicture(app.path(QStringLiteral("lake%1.jpg").arg(i)), scenicPicture(QSize(1600, 1200), i));
        Row r;
        r.tranTime = 2;  // 3 s of blend, then 2 s still: 5 s a photo
        r.effect = i % 2 ? QStringLiteral("WaterTransition") : QStringLiteral("FadeTransition");
        tiles << qMakePair(path, addPhotoRow(QStringLiteral("Lakes"), path, r));
    }
    showTiles(QStringLiteral("Lakes"), tiles);

    spin(3000);
    std::printf("process CPU over %d s, %% of one core\n", seconds);
    std::printf("  main window alone:                 %6.2f\n", cpuPercent(seconds));
    std::fflush(stdout);

    w->show();
    w->Cube1DblClick();
    w->LoadPicture(tiles[0].first);
    spin(5000);  // the blend of the first photo is over
    std::printf("  3D window open, nothing moving:    %6.2f\n", cpuPercent(seconds));
    std::fflush(stdout);

    w->close();
    spin(2000);
    std::printf("  after the 3D window was closed:    %6.2f\n", cpuPercent(seconds));
    std::fflush(stdout);

    m->SlideShowsTab->SLSRunBtnClick();
    spin(6000);
    const double startRss = residentMb();
    std::printf("  during a show (rotation, blends):  %6.2f\n", cpuPercent(seconds));
    std::printf("resident memory, MB\n  start of the show: %8.1f\n", startRss);
    std::fflush(stdout);
    for (int i = 1; i <= minutes; ++i) {
        spin(60000);
        std::printf("  after %2d min:      %8.1f (photo %d shown)\n", i, residentMb(), w->CURPATH_CTN);
        std::fflush(stdout);
    }
    return 0;
}
