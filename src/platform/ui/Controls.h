#pragma once
// Controls the tabs use beyond Qt's own: a slider with a fractional range, and the hue picker,
// colour quad and colour box that pick a colour together.
#include <QColor>
#include <QSlider>
#include <QWidget>

// Horizontal slider over a fractional range (steps of 0.01).
class TTrackBar : public QSlider {
    Q_OBJECT
    Q_PROPERTY(double min READ min WRITE setMin)
    Q_PROPERTY(double max READ max WRITE setMax)
    Q_PROPERTY(double fvalue READ fvalue WRITE setFValue NOTIFY fvalueChanged)
public:
    explicit TTrackBar(QWidget *parent = nullptr);
    double min() const { return m_min; }
    double max() const { return m_max; }
    void setMin(double v);
    void setMax(double v);
    double fvalue() const;
    // Clamped to the range; emits fvalueChanged when the value changes.
    void setFValue(double v);

signals:
    void fvalueChanged(double v);

private:
    static constexpr double Step = 0.01;
    double m_min = 0.0;
    double m_max = 100.0;
};

// Hue strip: picking a hue (0..1) sets the hue of the colour quad it is bound to.
class TColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit TColorPicker(QWidget *parent = nullptr);
    double hue() const { return m_hue; }
    void setHue(double h);
    // The colour under the chosen hue, fully saturated.
    QColor color() const;
    void setColor(const QColor &c);
    QSize sizeHint() const override { return {24, 120}; }

signals:
    void hueChanged(double hue);
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void pickAt(int y);
    double m_hue = 0.0;
};

// Saturation (x) and luminance (y) square for one hue; its colour goes to the bound colour box.
class TColorQuad : public QWidget {
    Q_OBJECT
public:
    explicit TColorQuad(QWidget *parent = nullptr);
    double hue() const { return m_hue; }
    double saturation() const { return m_sat; }
    double luminance() const { return m_lum; }
    double alpha() const { return m_alpha; }
    void setHue(double h);
    void setSaturation(double s);
    void setLuminance(double l);
    void setAlpha(double a);
    QColor color() const;
    QSize sizeHint() const override { return {120, 120}; }

signals:
    void changed(const QColor &c);
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void pickAt(const QPoint &p);
    double m_hue = 0.0, m_sat = 0.517, m_lum = 1.0, m_alpha = 1.0;
};

// Shows one colour.
class TColorBox : public QWidget {
    Q_OBJECT
public:
    explicit TColorBox(QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &c);
    QSize sizeHint() const override { return {24, 24}; }

signals:
    void colorChanged(const QColor &c);
    void clicked();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    QColor m_color = Qt::white;
};

class QLabel;
namespace UiText {
// For labels that show the user's own text (show names, file paths, result texts): the text is
// shown as plain text on one line, elided (at the right, or where `mode` says) when it does not
// fit, with the whole text as its tooltip; the label's minimum width stays what it was (at
// least 1), so a long name cannot widen the window. text() keeps the whole text.
void plainElided(QLabel *label, Qt::TextElideMode mode = Qt::ElideRight);
}  // namespace UiText
