// Time per 1920x1080 frame of every transition at a few progress values, and of the photo
// adjustments, on a fixed number of threads. Prints a table; asserts nothing.
//
//   bench_filters [threads=2] [frames=20] [only filters whose name contains this]
#include "platform/filters/FilterManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QImage photo(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int((quint32(x * 7919 + y * 104729 + seed * 1299709) * 2654435761u) >> 27);
            line[x] = qRgb((x * 255 / w + seed * 40 + n) & 0xFF, (y * 255 / h + n) & 0xFF,
                           ((x / 8 ^ y / 8) * 5 + seed * 90) & 0xFF);
        }
    }
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((seed * 70) % 360, 200, 230));
    p.drawEllipse(QRectF(w * 0.2, h * 0.25, w * 0.4, h * 0.5));
    return img;
}

struct Timing {
    double median = 0;  // over every frame
    double cpu = 0;     // median processor time of all threads per frame
    double best = 0;    // fastest frame
    double worst = 0;   // slowest progress value's median
};

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one output() with only the given input changed per frame, per value.
Timing timeFrames(ImageFilter &f, const QString &input, const std::vector<double> &values, int frames) {
    std::vector<double> all, cpu;
    Timing t;
    for (double v : values) {
        std::vector<double> ms;
        for (int i = -2; i < frames; ++i) {  // two warm-up frames
            // Step off and back so every frame is computed afresh.
            f.setValue(input, v - 0.001);
            f.setValue(input, v);
            const double c0 = processCpuMs();
            QElapsedTimer timer;
            timer.start();
            const QImage frame = f.output();
            const double e = timer.nsecsElapsed() / 1e6;
            const double c1 = processCpuMs();
            if (i >= 0) {
                ms.push_back(e);
                cpu.push_back(c1 - c0);
            }
        }
        all.insert(all.end(), ms.begin(), ms.end());
        t.worst = std::max(t.worst, medianOf(ms));
    }
    t.median = medianOf(all);
    t.cpu = medianOf(cpu);
    t.best = *std::min_element(all.begin(), all.end());
    return t;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int threads = argc > 1 ? std::max(1, atoi(argv[1])) : 2;
    const int frames = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    FilterManager::setThreadCount(threads);

    const int W = 1920, H = 1080;
    const QImage a = photo(W, H, 1), b = photo(W, H, 2);
    const std::vector<double> progress{10, 25, 50, 75, 90};

    std::printf("%dx%d, %d thread(s), %d frames at each of %zu progress values (10,25,50,75,90)\n\n", W, H, threads,
                frames, progress.size());
    // median: wall time per frame over all frames; best: fastest frame; worst: the slowest
    // progress value's median; cpu: processor time of all threads per frame (less disturbed
    // by other load on the machine); x Fade: median against Fade's median.
    std::printf("%-24s %8s %8s %8s %8s %8s\n", "filter", "median", "best", "worst", "cpu", "x Fade");
    std::printf("%-24s %8s %8s %8s %8s %8s\n", "", "ms", "ms", "ms", "ms", "");

    auto fade = FilterManager::create(QStringLiteral("FadeTransition"));
    fade->setValue(QStringLiteral("Input"), a);
    fade->setValue(QStringLiteral("Target"), b);
    const Timing fadeTime = timeFrames(*fade, QStringLiteral("Progress"), progress, frames);

    double worstRatio = 0;
    QString worstName;
    auto row = [&](const QString &name, const Timing &t) {
        const double ratio = t.median / fadeTime.median;
        std::printf("%-24s %8.2f %8.2f %8.2f %8.2f %8.2f\n", qPrintable(name), t.median, t.best, t.worst, t.cpu, ratio);
        return ratio;
    };
    for (const QString &name : FilterManager::filterNames(QStringLiteral("Transition"))) {
        if (!name.contains(only, Qt::CaseInsensitive))
            continue;
        auto f = FilterManager::create(name);
        f->setValue(QStringLiteral("Input"), a);
        f->setValue(QStringLiteral("Target"), b);
        const double ratio =
            row(name, name == fade->name() ? fadeTime : timeFrames(*f, QStringLiteral("Progress"), progress, frames));
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worstName = name;
        }
    }

    struct Adjust {
        const char *name, *input;
        std::vector<double> values;
    };
    const Adjust adjustments[] = {{"Contrast", "Brightness", {-0.5, 0.0, 0.5}},
                                  {"HueAdjust", "Hue", {-0.5, 0.3, 0.9}},
                                  {"Sharpen", "Amount", {0.5, 1.0, 2.0}}};
    std::printf("\n");
    for (const Adjust &adj : adjustments) {
        if (!QString::fromLatin1(adj.name).contains(only, Qt::CaseInsensitive))
            continue;
        auto f = FilterManager::create(QString::fromLatin1(adj.name));
        f->setValue(QStringLiteral("Input"), a);
        row(QString::fromLatin1(adj.name), timeFrames(*f, QString::fromLatin1(adj.input), adj.values, frames));
    }
    std::printf("\nFade %.2f ms (median); costliest transition %s at %.2fx Fade\n", fadeTime.median,
                qPrintable(worstName), worstRatio);
    return 0;
}
