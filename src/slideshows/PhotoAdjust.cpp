// The View tab's adjustment panel: brightness, hue and sharpness of the preview, Save Photo and
// View on the 3D window.
#include "platform/images/Picture.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/ViewTab.h"

#include <QDir>
#include <QEvent>

void TViewTab::setupPhotoAdjust() {
    using Handlers::bind;
    bind(TrackBar4, &TTrackBar::fvalueChanged, this, [this] {
        // Brightness errors leave the preview as it stands.
        Handlers::ignoringErrors([this] { TrackBar4Change(); });
    });
    bind(TrackBar5, &TTrackBar::fvalueChanged, this, &TViewTab::TrackBar5Change);
    bind(TrackBar6, &TTrackBar::fvalueChanged, this, &TViewTab::TrackBar6Change);
    bind(VSaveBtn, &QPushButton::clicked, this, &TViewTab::VSaveBtnClick);
    bind(VViewBtn, &QPushButton::clicked, this, &TViewTab::VViewBtnClick);
    for (QWidget *w : {static_cast<QWidget *>(TrackBar4), static_cast<QWidget *>(TrackBar5),
                       static_cast<QWidget *>(TrackBar6), static_cast<QWidget *>(Image1)})
        w->installEventFilter(this);
}

bool TViewTab::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == TrackBar4)
            Handlers::guarded([this] { TrackBar4Exit(); });
        else if (watched == TrackBar5)
            Handlers::guarded([this] { TrackBar5Exit(); });
        else if (watched == TrackBar6)
            Handlers::guarded([this] { TrackBar6Exit(); });
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == Image1) {
        Handlers::guarded([this] { Image1DblClick(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TViewTab::adjust(TTrackBar *slider, const QString &filterName) {
    const QImage base = PictureBox::bitmap(Image2);
    // A fresh start from the working copy, so one slider never compounds its own effect.
    PictureBox::setBitmap(Image1, base);
    m_pendingPreviewKey = 0;
    Filter = FilterManager::create(filterName);
    Rec = FilterManager::info(filterName);
    if (!Filter || Rec.parameters.isEmpty())
        throw EAppError(QStringLiteral("Image filter %1 is not available").arg(filterName));
    Filter->setValue(Rec.parameters.first().name, slider->fvalue());
    if (base.isNull())
        return;
    // The preview is filtered at the size it is drawn: dragging stays smooth on large photos.
    const QSize room = Image1->contentsRect().size() * Image1->devicePixelRatioF();
    QSize size = base.size().scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    if (size.width() > base.width() || size.height() > base.height())
        size = base.size();
    if (base.cacheKey() != m_previewSourceKey || size != m_previewSourceSize) {
        m_previewSource = size == base.size() ? base : base.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_previewSourceKey = base.cacheKey();
        m_previewSourceSize = size;
    }
    Filter->setValue(QStringLiteral("Input"), m_previewSource);
    const QImage preview = Filter->output();
    PictureBox::setBitmap(Image1, preview);
    m_pendingPreviewKey = preview.cacheKey();
}

QImage TViewTab::adjustedPicture() {
    const QImage shown = PictureBox::bitmap(Image1);
    // Anything else that wrote the preview since (a tile click, a transition frame) wins.
    if (!m_pendingPreviewKey || shown.cacheKey() != m_pendingPreviewKey || !Filter)
        return shown;
    Filter->setValue(QStringLiteral("Input"), PictureBox::bitmap(Image2));
    const QImage full = Filter->output();
    PictureBox::setBitmap(Image1, full);
    m_pendingPreviewKey = 0;
    return full;
}

void TViewTab::commitAdjustment() { PictureBox::setBitmap(Image2, adjustedPicture()); }

void TViewTab::TrackBar4Change() { adjust(TrackBar4, QStringLiteral("Contrast")); }
void TViewTab::TrackBar5Change() { adjust(TrackBar5, QStringLiteral("HueAdjust")); }
void TViewTab::TrackBar6Change() { adjust(TrackBar6, QStringLiteral("Sharpen")); }
void TViewTab::TrackBar4Exit() { commitAdjustment(); }
void TViewTab::TrackBar5Exit() { commitAdjustment(); }
void TViewTab::TrackBar6Exit() { commitAdjustment(); }

void TViewTab::Image1DblClick() { PictureBox::setStretch(Image1, !PictureBox::stretch(Image1)); }

namespace {

// Nothing was decoded: the photo is at fault, not the file it would be written to.
EInOutError noPicture(const QString &photo, const QString &what) {
    return EInOutError(photo.isEmpty() ? QStringLiteral("There is no photo to %1.").arg(what)
                                       : QStringLiteral("Cannot read the picture \"%1\": it is missing, damaged "
                                                        "or not a picture in a known format.")
                                             .arg(QDir::toNativeSeparators(photo)));
}

}  // namespace

void TViewTab::VSaveBtnClick() {
    TVantrel1 *m = Vantrel1;
    // Said before a file name is asked for: there would be nothing to write into it.
    const QImage picture = adjustedPicture();
    if (picture.isNull())
        throw noPicture(Label3->property("TagString").toString(), QStringLiteral("save"));
    TSaveDialog &d = m->SaveDialog1;
    d.title = QStringLiteral("Save Photo");
    d.filter = m->WKFILTER + QStringLiteral(";|") + m->WKFILTER2;
    d.filterIndex = 3;
    m->WKINCRM += 1;
    d.fileName = QStringLiteral("SavePhoto%1.jpg").arg(m->WKINCRM);
    if (!d.execute())
        return;
    QString path = d.fileName;
    if (InStrRev(path, QLatin1Char('.')) < 0)
        path += QStringLiteral(".jpg");
    QString error;
    if (!Picture::save(picture, path, &error))
        throw EInOutError(error);
}

void TViewTab::VViewBtnClick() {
    TVantrel1 *m = Vantrel1;
    const QString path = m->ROOTPATH + m->FILE_DELIM + QStringLiteral("a.jpg");
    const QImage picture = adjustedPicture();
    if (picture.isNull())
        throw noPicture(Label3->property("TagString").toString(), QStringLiteral("view"));
    QString error;
    if (!Picture::save(picture, path, &error))
        throw EInOutError(error);
    // The window opens with the photo once it is decoded.
    Ombrix1->OpenPicture(path, [] { Ombrix1->show(); });
}
