#pragma once
// Where the help and getting-started windows open: beside the main window when the screen has
// room there, and always inside the screen's free area.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace HelpPlacement {
// Top-left corner of a window whose frame is `frame` big: to the right of `mainFrame`, else to
// its left, when it fits there inside `area`; otherwise `wanted` moved as far as needed to lie
// inside `area` (its top-left corner inside when the window is larger than the area).
QPoint place(const QSize &frame, const QRect &mainFrame, const QRect &area, const QPoint &wanted);

// Moves `window` (not yet shown) to place() for the main window `main`, on main's screen.
void placeBeside(QWidget *window, const QWidget *main, const QPoint &wanted);
}  // namespace HelpPlacement
