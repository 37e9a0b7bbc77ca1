#pragma once
#include "platform/filters/FilterManager.h"
#include "ui_ViewTab.h"

#include <QColor>
#include <QWidget>
#include <memory>

class QListWidgetItem;

// The "View" tab of the main window: its controls and handlers.
class TViewTab : public QWidget, public Ui::TViewTab {
    Q_OBJECT
public:
    explicit TViewTab(QWidget *parent = nullptr);

    // Live control of the 3D window (ViewControl.cpp): each setting acts on the window at once.
    // Start/Stop of the rotation.
    void VStartBtnClick();
    void ListBox1DblClick();
    void ListBox2ItemClick(QListWidgetItem *item);
    void ListBox2Click();
    void SpinBox1Change();
    void SpinBox2Change();
    void ListBox4ItemClick(QListWidgetItem *item);
    void CMBOBJECTSChangeTracking();
    void Edit1KeyDown(int key);
    // Shared by the three size sliders TrackBar1..TrackBar3.
    void TrackBar2Change();
    void ROTATEUPClick();
    void ROTATEDOWNClick();
    void ROTATELEFTClick();
    void ROTATERIGHTClick();
    void SBUpClick();
    void SBDownClick();
    void SBLeftClick();
    void SBRightClick();
    void ColorPicker1Click();
    void ColorQuad1Click();
    void RDBACKChange();
    // Puts colour on the 3D window's fill or on its lights, as the Background/Lights choice says.
    void SetLights(const QColor &colour);

    // The toolbar (UnsavedShow.cpp): New, Open and Save of shows that are not in the tables yet,
    // and Save of a photo's settings picked on the Slide Shows tab.
    void TVNewBtnClick();
    void TVOpnBtnClick();
    void TVSaveBtnClick();

    // Photo adjustment: brightness, hue and sharpness of the preview Image1, starting each time
    // from the working copy Image2.
    void TrackBar4Change();
    void TrackBar5Change();
    void TrackBar6Change();
    void TrackBar4Exit();
    void TrackBar5Exit();
    void TrackBar6Exit();
    void Image1DblClick();
    void VSaveBtnClick();
    void VViewBtnClick();
    // The preview's picture at full size, with the adjustment being made applied.
    QImage adjustedPicture();

    std::unique_ptr<ImageFilter> Filter;  // made by the last slider change
    FilterInfo Rec;                       // its kind's description

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupPhotoAdjust();
    void setupViewControl();
    void adjust(TTrackBar *slider, const QString &filterName);
    void commitAdjustment();

    // The preview shows the adjustment filtered at the size it is drawn; the full-size result is
    // made only when it is needed (leaving the slider, Save, View).
    QImage m_previewSource;  // Image2's picture scaled to the preview
    qint64 m_previewSourceKey = 0;
    QSize m_previewSourceSize;
    qint64 m_pendingPreviewKey = 0;  // Image1's picture while its full-size result is pending
};
