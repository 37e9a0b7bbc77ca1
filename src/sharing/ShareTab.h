#pragma once
#include "ui_ShareTab.h"

#include <QWidget>

// The "Share" tab: peers, photo exchange, slide-show packages and the online photo services.
class TShareTab : public QWidget, public Ui::TShareTab {
    Q_OBJECT
public:
    explicit TShareTab(QWidget *parent = nullptr);

    // Empties the Google photo component's album list.
    void ClearGoogleAlbums();
    void setCloudListHeights(int h);
};
