#include "platform/ui/Controls.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <cmath>

TTrackBar::TTrackBar(QWidget *parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 10000);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit fvalueChanged(fvalue()); });
}

void TTrackBar::setMin(double v) {
    const double keep = fvalue();
    m_min = v;
    setRange(0, int(std::lround((m_max - m_min) / Step)));
    setFValue(keep);
}

void TTrackBar::setMax(double v) {
    const double keep = fvalue();
    m_max = v;
    setRange(0, int(std::lround((m_max - m_min) / Step)));
    setFValue(keep);
}

double TTrackBar::fvalue() const { return m_min + value() * Step; }

void TTrackBar::setFValue(double v) { setValue(int(std::lround((qBound(m_min, v, m_max) - m_min) / Step))); }

TColorPicker::TColorPicker(QWidget *parent) : QWidget(parent) { setMinimumSize(16, 60); }

void TColorPicker::setHue(double h) {
    h = qBound(0.0, h, 1.0);
    if (qFuzzyCompare(h + 1, m_hue + 1))
        return;
    m_hue = h;
    update();
    emit hueChanged(m_hue);
}

QColor TColorPicker::color() const { return QColor::fromHslF(float(qMin(m_hue, 0.9999)), 1.0f, 0.5f); }

void TColorPicker::setColor(const QColor &c) {
    const float h = c.hslHueF();
    setHue(h < 0 ? 0.0 : h);
}

namespace {
// Room kept around the strip and the square so that their handles show whole at the ends.
constexpr int PickerInsetX = 2, PickerInsetY = 5;
constexpr int QuadInset = 8;
}  // namespace

void TColorPicker::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(PickerInsetX, PickerInsetY, -PickerInsetX, -PickerInsetY);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    for (int i = 0; i <= 6; ++i)
        g.setColorAt(i / 6.0, QColor::fromHslF(float(qMin(i / 6.0, 0.9999)), 1.0f, 0.5f));
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 4, 4);
    const double y = r.top() + m_hue * r.height();
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(r.left() - 1, y - 3, r.width() + 2, 6), 2, 2);
}

void TColorPicker::pickAt(int y) { setHue(double(y - PickerInsetY) / qMax(1, height() - 2 * PickerInsetY)); }

void TColorPicker::mousePressEvent(QMouseEvent *e) {
    pickAt(int(e->position().y()));
    emit clicked();
}

void TColorPicker::mouseMoveEvent(QMouseEvent *e) {
    if (e->buttons() & Qt::LeftButton)
        pickAt(int(e->position().y()));
}

void TColorPicker::mouseDoubleClickEvent(QMouseEvent *) { emit doubleClicked(); }

TColorQuad::TColorQuad(QWidget *parent) : QWidget(parent) { setMinimumSize(60, 60); }

void TColorQuad::setHue(double h) {
    m_hue = qBound(0.0, h, 1.0);
    update();
    emit changed(color());
}
void TColorQuad::setSaturation(double s) {
    m_sat = qBound(0.0, s, 1.0);
    update();
    emit changed(color());
}
void TColorQuad::setLuminance(double l) {
    m_lum = qBound(0.0, l, 1.0);
    update();
    emit changed(color());
}
void TColorQuad::setAlpha(double a) {
    m_alpha = qBound(0.0, a, 1.0);
    emit changed(color());
}

// Luminance 1 at the top is the brightest colour of that hue and saturation (HSV value).
QColor TColorQuad::color() const {
    return QColor::fromHsvF(float(qMin(m_hue, 0.9999)), float(m_sat), float(m_lum), float(m_alpha));
}

void TColorQuad::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(QuadInset, QuadInset, -QuadInset, -QuadInset);
    QLinearGradient sat(r.topLeft(), r.topRight());
    sat.setColorAt(0, Qt::white);
    sat.setColorAt(1, QColor::fromHsvF(float(qMin(m_hue, 0.9999)), 1.0f, 1.0f));
    p.setPen(Qt::NoPen);
    p.setBrush(sat);
    p.drawRoundedRect(r, 4, 4);
    QLinearGradient val(r.topLeft(), r.bottomLeft());
    val.setColorAt(0, QColor(0, 0, 0, 0));
    val.setColorAt(1, QColor(0, 0, 0, 255));
    p.setBrush(val);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    const QPointF c(r.left() + m_sat * r.width(), r.top() + (1.0 - m_lum) * r.height());
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(c, 5, 5);
    p.setPen(QPen(Qt::black, 1));
    p.drawEllipse(c, 6.5, 6.5);
}

void TColorQuad::pickAt(const QPoint &pt) {
    const double w = qMax(1, width() - 2 * QuadInset), h = qMax(1, height() - 2 * QuadInset);
    m_sat = qBound(0.0, (pt.x() - QuadInset) / w, 1.0);
    m_lum = qBound(0.0, 1.0 - (pt.y() - QuadInset) / h, 1.0);
    update();
    emit changed(color());
}

void TColorQuad::mousePressEvent(QMouseEvent *e) {
    pickAt(e->position().toPoint());
    emit clicked();
}

void TColorQuad::mouseMoveEvent(QMouseEvent *e) {
    if (e->buttons() & Qt::LeftButton)
        pickAt(e->position().toPoint());
}

TColorBox::TColorBox(QWidget *parent) : QWidget(parent) { setMinimumSize(16, 16); }

void TColorBox::setColor(const QColor &c) {
    if (c == m_color)
        return;
    m_color = c;
    update();
    emit colorChanged(c);
}

void TColorBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void TColorBox::mousePressEvent(QMouseEvent *) { emit clicked(); }

namespace {
// Paints a label's text elided when it does not fit on one line; otherwise QLabel paints. The
// tooltip of a cut text is the whole text.
class ElidePainter : public QObject {
public:
    ElidePainter(QLabel *label, Qt::TextElideMode mode) : QObject(label), m_mode(mode) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint && event->type() != QEvent::ToolTip)
            return false;
        auto *label = static_cast<QLabel *>(watched);
        const int m = label->margin();
        const QRect area = label->contentsRect().adjusted(m, m, -m, -m);
        QString text = label->text();
        const QFontMetrics fm = label->fontMetrics();
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= area.width())
            return false;
        if (event->type() == QEvent::ToolTip) {
            if (!label->toolTip().isEmpty())
                return false;
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, label);
            return true;
        }
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        QPainter p(label);
        const int align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        label->style()->drawItemText(&p, area, align, label->palette(), label->isEnabled(),
                                     fm.elidedText(text, m_mode, area.width()), label->foregroundRole());
        return true;
    }

private:
    Qt::TextElideMode m_mode;
};
}  // namespace

void UiText::plainElided(QLabel *label, Qt::TextElideMode mode) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFrameShape(QFrame::NoFrame);
    // An explicit minimum width is what layouts take as the label's minimum, whatever the text's
    // length (an "Ignored" policy would also drop that minimum and let neighbours overlap it).
    if (label->minimumWidth() < 1)
        label->setMinimumWidth(1);
    label->installEventFilter(new ElidePainter(label, mode));
}
