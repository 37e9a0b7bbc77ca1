#include "sharing/ShareTab.h"

TShareTab::TShareTab(QWidget *parent) : QWidget(parent) {
    setupUi(this);
    TabItem11->setEnabled(false);
    TabControl3->setTabVisible(TabControl3->indexOf(TabItem11), false);
    setupPackages();
}

void TShareTab::ClearGoogleAlbums() { ListVewAlbs->clear(); }

void TShareTab::setCloudListHeights(int h) {
    for (QWidget *w : {static_cast<QWidget *>(ListVewPhots), static_cast<QWidget *>(ListVewPhots2),
                       static_cast<QWidget *>(CloudListView4)})
        w->setMaximumHeight(qMax(40, h));  // a fixed height would hold the window open
}
