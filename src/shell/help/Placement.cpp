#include "shell/help/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace HelpPlacement {
namespace {
// Space between the main window's frame and the placed window (also covers a frame the window
// manager has not drawn yet).
constexpr int kGap = 12;

int inside(int pos, int length, int start, int span) {
    if (length >= span)
        return start;
    return qBound(start, pos, start + span - length);
}
}  // namespace

QPoint place(const QSize &frame, const QRect &mainFrame, const QRect &area, const QPoint &wanted) {
    const int y = inside(mainFrame.top(), frame.height(), area.top(), area.height());
    const int right = mainFrame.right() + 1 + kGap;
    if (right + frame.width() <= area.right() + 1)
        return {right, y};
    const int left = mainFrame.left() - kGap - frame.width();
    if (left >= area.left())
        return {left, y};
    return {inside(wanted.x(), frame.width(), area.left(), area.width()),
            inside(wanted.y(), frame.height(), area.top(), area.height())};
}

void placeBeside(QWidget *window, const QWidget *main, const QPoint &wanted) {
    QScreen *screen = main ? main->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect mainFrame;
    QSize margins;
    if (main) {
        mainFrame = main->frameGeometry();
        margins = mainFrame.size() - main->size();  // the window manager's frame, when it has one
    }
    const QRect area = screen->availableGeometry();
    if (!main)
        mainFrame = area;  // no room beside it: only kept inside the screen
    window->move(place(window->size() + margins, mainFrame, area, wanted));
}
}  // namespace HelpPlacement
