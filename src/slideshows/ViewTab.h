#pragma once
#include "ui_ViewTab.h"

#include <QWidget>

// The "View" tab of the main window: its controls and handlers.
class TViewTab : public QWidget, public Ui::TViewTab {
    Q_OBJECT
public:
    explicit TViewTab(QWidget *parent = nullptr);

    // Start/Stop of the rotation (defined with the player).
    void VStartBtnClick();
};
