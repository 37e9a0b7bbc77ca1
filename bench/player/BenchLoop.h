#pragma once
// Waiting in the benchmarks: the event loop runs and sleeps while nothing happens, so the
// process's time is the application's own, never a polling loop's.
#include <QEventLoop>
#include <QTimer>

namespace bench {

inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace bench
