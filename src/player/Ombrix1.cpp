#include "player/Ombrix1.h"

#include "platform/ui/Handlers.h"
#include "shell/Vantrel1.h"

#include <QCloseEvent>

TOmbrix1 *Ombrix1 = nullptr;

TOmbrix1::TOmbrix1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TOmbrix1"));
    setWindowTitle(QStringLiteral("Vantrel"));
    resize(982, 663);
}

void TOmbrix1::Form3DCreate() {
    Vantrel1->MAC_FLG = true;
    SKIP_FLG = false;
    CURPATH_CTN = 0;
    MUSIC_CTN = 0;
    MPLAY_CTN = 0;
    PICTURE_CTN = 0;
    HLDDEPTH = 10.0f;
    HLDHEIGHT = 10.0f;
    HLDWIDTH = 10.0f;
    HLDPATH.clear();
    WKEFFECT = QStringLiteral("WaterTransition");
}

void TOmbrix1::Form3DShow() {
    TVantrel1 *m = Vantrel1;
    move(500, 100);
    if (m->x() < 400)
        move(m->x() + m->width() + 12, y());
    m->OMBRIX_FLG = true;
}

void TOmbrix1::Form3DCloseQuery(bool &) {}

void TOmbrix1::Form3DClose() { Vantrel1->OMBRIX_FLG = false; }

void TOmbrix1::showEvent(QShowEvent *e) {
    QWidget::showEvent(e);
    if (!e->spontaneous())
        Handlers::guarded([this] { Form3DShow(); });
}

void TOmbrix1::closeEvent(QCloseEvent *e) {
    bool canClose = true;
    Handlers::guarded([&] { Form3DCloseQuery(canClose); });
    if (!canClose) {
        e->ignore();
        return;
    }
    Handlers::guarded([this] { Form3DClose(); });
    e->accept();
}
