#pragma once
// The picture boxes Image1, Image2 (View tab) and Image3 (Share tab) are labels that keep the
// picture they were given as their bitmap and show it scaled to fit, so a 12-megapixel photo
// neither stretches the layout nor loses detail for the code that reads it back. Photos are
// given at most at the size the 3D window draws them (TOmbrix1::PictureSide); what a box keeps
// counts against the decode budget.
#include <QImage>

class QLabel;

namespace PictureBox {
// Stores the picture (a null image clears the box) and shows it scaled to the box's size.
void setBitmap(QLabel *box, const QImage &picture);
// The full picture last stored; null when none.
QImage bitmap(const QLabel *box);
// Stretch fills the box, ignoring the picture's shape; otherwise the picture fits (the default).
void setStretch(QLabel *box, bool on);
bool stretch(const QLabel *box);
}  // namespace PictureBox
