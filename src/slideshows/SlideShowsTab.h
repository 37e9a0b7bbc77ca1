#pragma once
#include "ui_SlideShowsTab.h"

#include <QWidget>

// The "Slide Shows" tab: the show box, Add, Run, Delete and the photo and music tile lists.
class TSlideShowsTab : public QWidget, public Ui::TSlideShowsTab {
    Q_OBJECT
public:
    explicit TSlideShowsTab(QWidget *parent = nullptr);

    // Rebuilds the four slide-show name lists from the photo table.
    void LoadCMBSLDSHW();
    void LoadTileList1();
    void LoadTileList2();
    // Run: plays the show in the 3D window (defined with the player).
    void SLSRunBtnClick();
    int photoTileCount() const;
};
