// Whether the window keeps responding while the 3D window is opened and closed over and over
// under load: start, choose a show, Run, Escape, click a photo tile, View, many rounds, with
// busy threads on the same cores. A 100 ms timer of the main thread records the longest wait
// between two of its ticks; a watchdog thread says at once when the main thread stops.
// Prints figures; asserts nothing. Run under an X server, pinned as wanted:
//   taskset -c 0,1 bench_freeze [rounds=100] [busy threads=2] [ms the show runs=2500]
#include "BenchLoop.h"
#include "PlayerFixture.h"
#include "platform/ui/Handlers.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace player_test;
using bench::spin;

namespace {

std::atomic<qint64> g_lastTick{0};
std::atomic<bool> g_done{false};
std::atomic<bool> g_armed{false};  // the clock runs

qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const int busy = argc > 2 ? std::max(0, atoi(argv[2])) : 2;
    const int showMs = argc > 3 ? std::max(100, atoi(argv[3])) : 2500;

    // Load on the same cores: threads that never rest.
    std::vector<std::thread> burners;
    for (int i = 0; i < busy; ++i)
        burners.emplace_back([] {
            volatile quint64 x = 0;
            while (!g_done.load(std::memory_order_relaxed))
                x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        });

    // Says when the main thread has not ticked for five seconds, and how long it stayed away.
    g_lastTick = nowMs();
    std::thread watchdog([] {
        bool reported = false;
        while (!g_done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (!g_armed)
                continue;
            const qint64 away = nowMs() - g_lastTick.load();
            if (away > 5000 && !reported) {
                std::printf("  main thread silent for %lld ms and counting\n", qint64(away));
                std::fflush(stdout);
                reported = true;
            } else if (away < 1000) {
                reported = false;
            }
        }
    });

    AppFixture app;
    app.start();
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    m->move(0, 0);
    QList<QPair<QString, int>> tiles;
    for (int i = 0; i < 6; ++i) {
        const QString path =
            writePicture(app.path(QStringLiteral("lake%1.jpg").arg(i)), scenicPicture(QSize(1600, 1200), i));
        Row r;
        r.tranTime = 0;  // a new photo every 3 s: the show blends most of the time
        r.effect = i % 2 ? QStringLiteral("WaterTransition") : QStringLiteral("FadeTransition");
        tiles << qMakePair(path, addPhotoRow(QStringLiteral("Lakes"), path, r));
    }
    showTiles(QStringLiteral("Lakes"), tiles);
    // Tiles as the tab makes them: each hands its whole picture on when clicked.
    m->SlideShowsTab->TileList1->clear();
    for (const auto &t : tiles)
        m->SlideShowsTab->AddTileItem1(t.first, t.second);

    QTimer clock;
    QElapsedTimer sinceTick;
    qint64 longest = 0, longestRound = -1;
    int round = 0, overSecond = 0;
    QObject::connect(&clock, &QTimer::timeout, [&] {
        const qint64 gap = sinceTick.restart();
        g_lastTick = nowMs();
        if (gap > longest) {
            longest = gap;
            longestRound = round;
        }
        overSecond += gap > 1000;
    });
    clock.start(100);
    sinceTick.start();
    g_lastTick = nowMs();
    g_armed = true;

    std::printf("%d rounds of Run, Escape, tile click, View; %d busy threads; show runs %d ms a round\n", rounds, busy,
                showMs);
    std::fflush(stdout);
    QElapsedTimer total;
    total.start();
    auto *rng = QRandomGenerator::global();
    for (round = 1; round <= rounds; ++round) {
        m->SlideShowsTab->SLSRunBtnClick();
        spin(showMs / 2 + int(rng->bounded(showMs)));
        QWidget *target = w->view3D() ? static_cast<QWidget *>(w->sceneView()) : w;
        QTest::keyClick(target, Qt::Key_Escape);
        if (w->isVisible())
            w->close();
        spin(100);
        const int tile = int(rng->bounded(tiles.size()));
        m->SlideShowsTab->TileList1->setSelectedTileIndex(tile);
        m->SlideShowsTab->TileList1TileClick(tile);
        QElapsedTimer wait;
        wait.start();
        while (m->SlideShowsTab->tilePictureLoading() && wait.elapsed() < 10000)
            spin(20);
        Handlers::guarded([m] { m->ViewTab->VViewBtnClick(); });
        spin(300 + int(rng->bounded(1200)));
        if (round % 10 == 0) {
            std::printf("  round %3d: longest gap so far %lld ms (round %lld), gaps over 1 s: %d\n", round,
                        qint64(longest), qint64(longestRound), overSecond);
            std::fflush(stdout);
        }
    }
    w->close();
    spin(500);
    std::printf("errors shown: %lld%s\n", qint64(app.dialogs.errors.size()),
                app.dialogs.errors.isEmpty() ? "" : qPrintable(" (first: " + app.dialogs.errors.first() + ")"));
    std::printf("longest gap between two ticks of a 100 ms main-thread timer: %lld ms (round %lld)\n"
                "gaps over 1 s: %d; %d rounds in %.1f s\n",
                qint64(longest), qint64(longestRound), overSecond, rounds, total.elapsed() / 1000.0);
    g_done = true;
    watchdog.join();
    for (std::thread &t : burners)
        t.join();
    return 0;
}
