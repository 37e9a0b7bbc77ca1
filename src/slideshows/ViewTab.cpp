#include "slideshows/ViewTab.h"

TViewTab::TViewTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    Edit1->setVisible(false);
    ListBox1->setCurrentRow(5);      // "RotationAngle.Y"
    ListBox2->setCurrentRow(0);      // "Linear"
    CMBOBJECTS->setCurrentIndex(0);  // "Cube"
    // A typed shape is stored as typed; it never becomes an entry (entries are chosen by position).
    CMBOBJECTS->setInsertPolicy(QComboBox::NoInsert);
    // No completion: "T" would become "Text" at once, open the 3D-text box and send the rest of
    // what is typed there.
    CMBOBJECTS->setCompleter(nullptr);
    // Picking a hue moves the colour quad, whose colour goes into the colour box.
    connect(ColorPicker1, &TColorPicker::hueChanged, ColorQuad1, &TColorQuad::setHue);
    connect(ColorQuad1, &TColorQuad::changed, ColorBox1, &TColorBox::setColor);
    setupPhotoAdjust();
    setupViewControl();
}
