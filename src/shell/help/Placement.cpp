#include "shell/help/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace HelpPlacement {
namespace {
// Space between the main window's frame and the placed window (also covers a frame the window
// manager has not drawn yet).
constexpr int kGap = 12;

// Places the window again once the main window is on the screen: until then neither its place
// (the window manager chooses it) nor its frame is known.
class PlaceWhenShown : public QObject {
public:
    PlaceWhenShown(QWidget *window, const QWidget *main, const QPoint &wanted)
        : QObject(main->windowHandle()), m_window(window), m_main(main), m_wanted(wanted) {
        main->windowHandle()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *e) override {
        auto *handle = static_cast<QWindow *>(watched);
        if (e->type() == QEvent::Expose && handle->isExposed()) {
            handle->removeEventFilter(this);
            // Only a guess that turned out wrong is mended: a window the first placement already
            // put beside the main window and inside the screen stays where it is.
            if (m_window && m_window->isVisible() && m_main) {
                const QScreen *screen = m_main->screen();
                const QRect frame = m_window->frameGeometry();
                const bool inside = screen && screen->availableGeometry().contains(frame);
                if (!inside || frame.intersects(m_main->frameGeometry()))
                    placeBeside(m_window, m_main, m_wanted);
            }
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<const QWidget> m_main;
    QPoint m_wanted;
};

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
    if (main && main->windowHandle() && !main->windowHandle()->isExposed())
        new PlaceWhenShown(window, main, wanted);
}
}  // namespace HelpPlacement
