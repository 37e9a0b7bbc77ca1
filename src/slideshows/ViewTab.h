#pragma once
#include "platform/filters/FilterManager.h"
#include "ui_ViewTab.h"

#include <QWidget>
#include <memory>

// The "View" tab of the main window: its controls and handlers.
class TViewTab : public QWidget, public Ui::TViewTab {
    Q_OBJECT
public:
    explicit TViewTab(QWidget *parent = nullptr);

    // Start/Stop of the rotation (defined with the player).
    void VStartBtnClick();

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
    void adjust(TTrackBar *slider, const QString &filterName);
    void commitAdjustment();

    // The preview shows the adjustment filtered at the size it is drawn; the full-size result is
    // made only when it is needed (leaving the slider, Save, View).
    QImage m_previewSource;       // Image2's picture scaled to the preview
    qint64 m_previewSourceKey = 0;
    QSize m_previewSourceSize;
    qint64 m_pendingPreviewKey = 0;  // Image1's picture while its full-size result is pending
};
