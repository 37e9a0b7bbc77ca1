#pragma once
// Shared by the screenshot tools: let the windows run for a while, then save what the screen
// shows (window frames included), so a person can look at it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace shots {
// The folder the pictures go to: the first argument, else fallback; made absolute before the
// tool moves into a working folder of its own, and created.
inline QString outputFolder(int argc, char **argv, const QString &fallback) {
    const QString out = QDir().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1]) : fallback);
    QDir().mkpath(out);
    return out;
}

inline void wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline void save(const QImage &img, const QString &path) {
    img.save(path);
    qInfo("saved %s", qPrintable(path));
}

// The screen's pixels inside area, after settleMs of running.
inline void shootArea(const QRect &area, const QString &path, int settleMs = 400) {
    wait(settleMs);
    save(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage(),
         path);
}

// The window with its frame, as the screen shows it; drawn by the widget itself where the
// screen gives nothing back.
inline void shoot(QWidget *w, const QString &path, int settleMs = 400) {
    wait(settleMs);
    const QRect r = w->frameGeometry();
    QImage img = QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
    if (img.isNull() || img.width() < 10)
        img = w->grab().toImage();
    save(img, path);
}

// The whole screen.
inline void shootScreen(const QString &path, int settleMs = 0) {
    wait(settleMs);
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), path);
}
}  // namespace shots
