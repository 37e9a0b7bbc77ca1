// Calls the lower folders make into the tabs above them. The 3D window, the Slide Shows tab and
// the Share tab reach the View, Share and EMail tabs' controls only through these, so that no
// folder includes a tab of a folder above it.
#include "mail/EMailTab.h"
#include "platform/ui/Controls.h"
#include "sharing/ShareTab.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/ViewTab.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

QComboBox *TVantrel1::shareShowList() const { return ShareTab->CMBSHRSLS; }
QComboBox *TVantrel1::shareSendList() const { return ShareTab->CMBSHRSLS2; }
QLabel *TVantrel1::sharePicture() const { return ShareTab->Image3; }
QLabel *TVantrel1::sharePictureName() const { return ShareTab->Label23; }

void TVantrel1::setViewColour(const QColor &colour) { ViewTab->ColorBox1->setColor(colour); }

bool TVantrel1::showRotating() const { return ViewTab->VStartBtn->text() == QLatin1String("Stop"); }

void TVantrel1::showStopped() { ViewTab->VStartBtn->setText(QStringLiteral("Start")); }

void TVantrel1::showShapeSize(double depth, double height, double width, bool textShape) {
    ViewTab->TrackBar1->setFValue(depth);
    ViewTab->TrackBar2->setFValue(height);
    ViewTab->TrackBar3->setFValue(width);
    if (textShape)
        ViewTab->Edit1->setVisible(true);
}

void TVantrel1::showRunningPicture(const QImage &frame, const QString &path) {
    PictureBox::setBitmap(ViewTab->Image1, frame);
    PictureBox::setBitmap(ViewTab->Image2, frame);
    PictureBox::setBitmap(ShareTab->Image3, PictureBox::bitmap(ViewTab->Image1));
    ViewTab->Label3->setText(path);
    const int pos = InStrRev(path, FILE_DELIM2);
    ShareTab->Label23->setText(pos > 0 ? path.mid(pos).trimmed() : path);
}

void TVantrel1::attachToMail(const QString &subject, const QString &file) {
    EMailTab->Edit19->setText(subject);
    EMailTab->Memo1->appendPlainText(subject);
    EMailTab->ListBox5->addItem(file);
}

void TVantrel1::sendMail() { EMailTab->EMSendBtnClick(); }
