#include "shell/help/HelpWin1.h"

#include "player/Ombrix1.h"

THelpWin1 *HelpWin1 = nullptr;

THelpWin1::THelpWin1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("THelpWin1"));
    setWindowTitle(QStringLiteral("Help with Vantrel"));
    resize(407, 562);
}

void THelpWin1::FormCreate() { move(Ombrix1->x() + 50, Ombrix1->y() + 50); }
