#pragma once
// Shared by the screenshot tools: let the windows run for a while before a picture is taken.
#include <QCoreApplication>
#include <QElapsedTimer>

namespace shots {
inline void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
}  // namespace shots
