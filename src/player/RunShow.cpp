// Running a show: Run, Start/Stop and additions to the running show.
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

void TSlideShowsTab::SLSRunBtnClick() {}

void TViewTab::VStartBtnClick() {}

void TVantrel1::AddToRunngSLS(const QString &path) { Q_UNUSED(path); }
