#include "slideshows/PictureBox.h"

#include "platform/images/DecodeBudget.h"

#include <QEvent>
#include <QLabel>
#include <QPixmap>

namespace {
constexpr char BitmapProperty[] = "bitmap";
constexpr char StretchProperty[] = "stretchPicture";

void showScaled(QLabel *box) {
    const QImage picture = box->property(BitmapProperty).value<QImage>();
    const QSize room = box->contentsRect().size();
    if (picture.isNull() || room.isEmpty() || !box->isVisible()) {
        box->clear();  // a hidden box is drawn when it is shown
        return;
    }
    const qreal dpr = box->devicePixelRatioF();
    const bool stretched = box->property(StretchProperty).toBool();
    QSize fit = stretched ? room * dpr : picture.size().scaled(room * dpr, Qt::KeepAspectRatio);
    if (!stretched && (fit.width() > picture.width() || fit.height() > picture.height()))
        fit = picture.size();  // small pictures are not blown up
    QImage source = picture;
    if (source.width() > 4 * fit.width() && source.height() > 4 * fit.height())  // halves the cost on big photos
        source =
            source.scaled(fit * 2, stretched ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, Qt::FastTransformation);
    QPixmap pm = QPixmap::fromImage(
        source.scaled(fit, stretched ? Qt::IgnoreAspectRatio : Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pm.setDevicePixelRatio(dpr);
    box->setPixmap(pm);
}

// The box's picture counts against the decode budget for as long as the box keeps it.
class HeldPicture : public QObject {
public:
    using QObject::QObject;
    Picture::Budget::Held held;
};

// Rescales the shown picture when the box changes size or is shown.
class Rescaler : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            showScaled(static_cast<QLabel *>(watched));
        return false;
    }
};
}  // namespace

void PictureBox::setBitmap(QLabel *box, const QImage &picture) {
    // The shown pixmap is never larger than the box, so it cannot make the box grow.
    if (!box->findChild<Rescaler *>(QString(), Qt::FindDirectChildrenOnly))
        box->installEventFilter(new Rescaler(box));
    auto *holder = box->findChild<HeldPicture *>(QString(), Qt::FindDirectChildrenOnly);
    if (!holder)
        holder = new HeldPicture(box);
    holder->held = Picture::Budget::Held(picture);
    box->setProperty(BitmapProperty, picture.isNull() ? QVariant() : QVariant::fromValue(picture));
    showScaled(box);
}

QImage PictureBox::bitmap(const QLabel *box) { return box->property(BitmapProperty).value<QImage>(); }

void PictureBox::setStretch(QLabel *box, bool on) {
    box->setProperty(StretchProperty, on);
    showScaled(box);
}

bool PictureBox::stretch(const QLabel *box) { return box->property(StretchProperty).toBool(); }
