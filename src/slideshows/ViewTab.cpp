#include "slideshows/ViewTab.h"

TViewTab::TViewTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    Edit1->setVisible(false);
    ListBox1->setCurrentRow(5);  // "RotationAngle.Y"
    ListBox2->setCurrentRow(0);  // "Linear"
    // The Start button sits beyond the visible column until the show controls place it.
    VStartBtn->setVisible(false);
}
