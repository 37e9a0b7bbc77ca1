// Screenshots of the View tab beside the 3D window: a photo opened into the preview, then a
// colour put on the background and one put on the lights. Run under an X server
// (scripts/xvfb.sh):  shots_view OUTDIR
#include "AppFixture.h"
#include "ShotTools.h"
#include "player/Ombrix1.h"
#include "slideshows/ViewTab.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

namespace {

using shots::wait;

// A harbour at dusk: sky, sun, water and a pier, so the preview clearly shows a photo.
QImage photo(int variant) {
    const QSize size(1600, 1067);
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    QLinearGradient sky(0, 0, 0, h * 0.6);
    sky.setColorAt(0, variant ? QColor(0x4A, 0x2B, 0x6E) : QColor(0x23, 0x3A, 0x6E));
    sky.setColorAt(1, QColor(0xF4, 0xA2, 0x61));
    p.fillRect(QRectF(0, 0, w, h * 0.6), sky);
    QRadialGradient sun(QPointF(w * 0.7, h * 0.52), h * 0.18);
    sun.setColorAt(0, QColor(255, 245, 210));
    sun.setColorAt(0.5, QColor(255, 210, 130));
    sun.setColorAt(1, QColor(255, 190, 110, 0));
    p.fillRect(QRectF(0, 0, w, h * 0.6), sun);
    QLinearGradient sea(0, h * 0.6, 0, h);
    sea.setColorAt(0, QColor(0xC8, 0x7B, 0x55));
    sea.setColorAt(1, QColor(0x16, 0x2A, 0x4A));
    p.fillRect(QRectF(0, h * 0.6, w, h * 0.4), sea);
    p.fillRect(QRectF(w * 0.08, h * 0.56, w * 0.42, h * 0.05), QColor(0x3B, 0x2A, 0x22));
    for (int i = 0; i < 7; ++i)
        p.fillRect(QRectF(w * (0.1 + i * 0.06), h * 0.58, w * 0.012, h * 0.16), QColor(0x2A, 0x1E, 0x18));
    p.end();
    return img;
}

// Both windows, after a few frames so the last colours have reached the card.
void shootScreen(const QString &path) {
    shots::shootArea(Vantrel1->frameGeometry().united(Ombrix1->frameGeometry()), path, 900);
}

}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/view"));

    AppFixture app;
    app.start();
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != Vantrel1 && top->isVisible() && top->isWindow())
            top->hide();
    Vantrel1->move(0, 0);
    Vantrel1->TRANS_TIME = 1;
    TViewTab *v = Vantrel1->ViewTab;
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem1);

    // Two pictures: the picture timer loads the first, and its transition fills the preview.
    const QString first = app.path("harbour.jpg");
    const QString second = app.path("harbour-night.jpg");
    photo(0).save(first, "JPG", 92);
    photo(1).save(second, "JPG", 92);
    app.dialogs.files.enqueue({first, second});
    v->TVOpnBtnClick();
    Ombrix1->Layer3D3->setRotationAngle(QVector3D(12, -28, 0));
    Ombrix1->FloatAnimation1->setEnabled(false);  // a still shape for the pictures
    wait(2500);

    v->RDBACK->setChecked(true);
    v->ColorPicker1->setHue(0.58);  // a deep blue behind the scene
    v->ColorQuad1->setSaturation(0.8);
    v->ColorQuad1->setLuminance(0.45);
    shootScreen(out + "/background.png");

    v->RDLIGHT->setChecked(true);
    v->ColorPicker1->setHue(0.08);  // warm orange light
    v->ColorQuad1->setSaturation(0.75);
    v->ColorQuad1->setLuminance(1.0);
    shootScreen(out + "/lights.png");

    // The 3D text box beside the pads, and the text as carrier.
    v->CMBOBJECTS->setEditText(QStringLiteral("Text"));
    v->Edit1->setText(QStringLiteral("Harbour"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(v->Edit1, &enter);
    shootScreen(out + "/text.png");
    qInfo("main window minimum width %d", Vantrel1->minimumSizeHint().width());

    Ombrix1->close();
    app.stop();
    return 0;
}
