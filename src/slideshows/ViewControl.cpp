// The View tab as the 3D window's live control panel: rotation property, easing and seconds,
// display seconds, transition effect, shape sizes, 3D text, the rotate and move pads, and the
// background or light colour.
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"
#include "slideshows/ViewTab.h"

#include <QEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// Hands every key pressed in a control to a key-down handler; the key then goes on as usual.
class KeyDownWatcher : public QObject {
public:
    KeyDownWatcher(QObject *parent, std::function<void(int)> onKey) : QObject(parent), m_onKey(std::move(onKey)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            Handlers::guarded([&] { m_onKey(key); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int)> m_onKey;
};

// A setting list keeps its choice when a click hits no entry (the blank area below the last
// one): such a click would otherwise take the choice away and a row could store an empty setting.
class ChoiceKeeper : public QObject {
public:
    explicit ChoiceKeeper(QListWidget *list) : QObject(list), m_list(list) {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)
                break;
            if (!m_list->itemAt(mouse->position().toPoint()))
                return true;
            break;
        }
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListWidget *m_list;
};

constexpr float PadTurn = 2.0f;  // degrees per click of the rotate pad
constexpr float PadStep = 1.0f;  // scene units per click of the move pad

void turnLayer(const QVector3D &by) {
    if (Ombrix1)
        Ombrix1->Layer3D3->setRotationAngle(Ombrix1->Layer3D3->RotationAngle() + by);
}

void shiftLayer(const QVector3D &by) {
    if (Ombrix1)
        Ombrix1->Layer3D3->setPosition(Ombrix1->Layer3D3->Position() + by);
}

}  // namespace

void TViewTab::setupViewControl() {
    for (QListWidget *list : {ListBox1, ListBox2, ListBox4})
        new ChoiceKeeper(list);

    using Handlers::bind;
    bind(VStartBtn, &QPushButton::clicked, this, &TViewTab::VStartBtnClick);
    bind(ListBox1, &QListWidget::itemDoubleClicked, this, &TViewTab::ListBox1DblClick);
    bind(ListBox2, &QListWidget::itemClicked, this, &TViewTab::ListBox2ItemClick);
    bind(ListBox2, &QAbstractItemView::clicked, this, &TViewTab::ListBox2Click);
    bind(SpinBox1, &QSpinBox::valueChanged, this, &TViewTab::SpinBox1Change);
    bind(SpinBox2, &QSpinBox::valueChanged, this, &TViewTab::SpinBox2Change);
    bind(ListBox4, &QListWidget::itemClicked, this, &TViewTab::ListBox4ItemClick);
    bind(CMBOBJECTS, &QComboBox::editTextChanged, this, &TViewTab::CMBOBJECTSChangeTracking);
    Edit1->installEventFilter(new KeyDownWatcher(Edit1, [this](int key) { Edit1KeyDown(key); }));
    for (TTrackBar *size : {TrackBar1, TrackBar2, TrackBar3})
        bind(size, &TTrackBar::fvalueChanged, this, &TViewTab::TrackBar2Change);

    bind(ROTATEUP, &QToolButton::clicked, this, &TViewTab::ROTATEUPClick);
    bind(ROTATEDOWN, &QToolButton::clicked, this, &TViewTab::ROTATEDOWNClick);
    bind(ROTATELEFT, &QToolButton::clicked, this, &TViewTab::ROTATELEFTClick);
    bind(ROTATERIGHT, &QToolButton::clicked, this, &TViewTab::ROTATERIGHTClick);
    bind(SBUp, &QToolButton::clicked, this, &TViewTab::SBUpClick);
    bind(SBDown, &QToolButton::clicked, this, &TViewTab::SBDownClick);
    bind(SBLeft, &QToolButton::clicked, this, &TViewTab::SBLeftClick);
    bind(SBRight, &QToolButton::clicked, this, &TViewTab::SBRightClick);

    // The quad passes its colour on to the box before these run (bound in the constructor).
    bind(ColorPicker1, &TColorPicker::clicked, this, &TViewTab::ColorPicker1Click);
    bind(ColorPicker1, &TColorPicker::doubleClicked, this, &TViewTab::ColorQuad1Click);
    bind(ColorQuad1, &TColorQuad::changed, this, &TViewTab::ColorQuad1Click);
    bind(ColorQuad1, &TColorQuad::clicked, this, &TViewTab::ColorQuad1Click);
    bind(ColorBox1, &TColorBox::clicked, this, &TViewTab::ColorQuad1Click);
    bind(RDBACK, &QRadioButton::toggled, this, &TViewTab::RDBACKChange);

    bind(TVNewBtn, &QPushButton::clicked, this, &TViewTab::TVNewBtnClick);
    bind(TVOpnBtn, &QPushButton::clicked, this, &TViewTab::TVOpnBtnClick);
    bind(TVSaveBtn, &QPushButton::clicked, this, &TViewTab::TVSaveBtnClick);
}

void TViewTab::VStartBtnClick() {
    TOmbrix1 *w = Ombrix1;
    if (VStartBtn->text() == QLatin1String("Start")) {
        VStartBtn->setText(QStringLiteral("Stop"));
        if (w)
            w->FloatAnimation1->setEnabled(true);
    } else {
        VStartBtn->setText(QStringLiteral("Start"));
        if (w)
            w->FloatAnimation1->setEnabled(false);
    }
}

void TViewTab::ListBox1DblClick() {
    Handlers::ignoringErrors([this] {
        if (!Ombrix1)
            return;
        TFloatAnimation *rotation = Ombrix1->FloatAnimation1;
        rotation->setEnabled(false);
        const QListWidgetItem *item = ListBox1->currentItem();
        if (!item || !item->isSelected())
            throw EAppError(QStringLiteral("No animated property is selected."));
        rotation->setPropertyName(item->text());
        rotation->setEnabled(true);
    });
}

void TViewTab::ListBox2ItemClick(QListWidgetItem *item) {
    if (Ombrix1 && item)
        Ombrix1->FloatAnimation1->setInterpolation(item->text());
}

void TViewTab::ListBox2Click() {}

void TViewTab::SpinBox1Change() {
    if (Ombrix1)
        Ombrix1->FloatAnimation1->setDuration(SpinBox1->value());
}

void TViewTab::SpinBox2Change() {
    if (Ombrix1)
        Ombrix1->Timer1->setInterval(int(std::lround(SpinBox2->value() * 1000.0)));
}

void TViewTab::ListBox4ItemClick(QListWidgetItem *item) {
    if (Ombrix1 && item)
        Ombrix1->WKEFFECT = item->text();
}

void TViewTab::CMBOBJECTSChangeTracking() {
    Edit1->setVisible(false);
    if (CMBOBJECTS->currentText() == QLatin1String("Text")) {
        Edit1->setVisible(true);
        Edit1->setFocus();
        // What is typed next replaces the text shown before.
        Edit1->selectAll();
    }
}

void TViewTab::Edit1KeyDown(int key) {
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !Ombrix1)
        return;
    TText3D *text = Ombrix1->Text3D1;
    text->setText(Edit1->text());
    if (text->Tag != 1) {
        text->setHeight(1);
        text->setWidth(1);
        Ombrix1->Text3D1DblClick();
    }
}

void TViewTab::TrackBar2Change() {
    TVantrel1 *m = Vantrel1;
    TOmbrix1 *w = Ombrix1;
    if (!m || !w)
        return;
    if (w->SKIP_FLG)
        m->SKIP_FLG = true;
    if (m->SKIP_FLG) {
        // After a photo tile click the sliders only set what Save writes into that photo's row.
        if (!m->FRMEDIT_FLG)
            m->SKIP_FLG = false;
        return;
    }
    TShape3D *carrier = w->carrier();
    if (carrier && w->shapes().contains(carrier)) {
        carrier->setDepth(float(TrackBar1->fvalue()));
        carrier->setHeight(float(TrackBar2->fvalue()));
        carrier->setWidth(float(TrackBar3->fvalue()));
    }
    w->HLDDEPTH = float(TrackBar1->fvalue());
    w->HLDHEIGHT = float(TrackBar2->fvalue());
    w->HLDWIDTH = float(TrackBar3->fvalue());
}

void TViewTab::ROTATEUPClick() { turnLayer({-PadTurn, 0, 0}); }
void TViewTab::ROTATEDOWNClick() { turnLayer({PadTurn, 0, 0}); }
void TViewTab::ROTATELEFTClick() { turnLayer({0, PadTurn, 0}); }
void TViewTab::ROTATERIGHTClick() { turnLayer({0, -PadTurn, 0}); }
void TViewTab::SBUpClick() { shiftLayer({0, -PadStep, 0}); }
void TViewTab::SBDownClick() { shiftLayer({0, PadStep, 0}); }
void TViewTab::SBLeftClick() { shiftLayer({-PadStep, 0, 0}); }
void TViewTab::SBRightClick() { shiftLayer({PadStep, 0, 0}); }

void TViewTab::ColorPicker1Click() { SetLights(ColorBox1->color()); }

void TViewTab::ColorQuad1Click() { SetLights(ColorBox1->color()); }

void TViewTab::RDBACKChange() {
    if (RDBACK->isChecked())
        SetLights(ColorBox1->color());
}

void TViewTab::SetLights(const QColor &colour) {
    TOmbrix1 *w = Ombrix1;
    if (!w || !w->isVisible())
        return;
    const QList<TLight3D *> lights = {w->Light1, w->Light2, w->Light3, w->Light4};
    if (RDBACK->isChecked()) {
        w->setFill(colour);
        w->ColorMaterialSource1->setColor(w->Fill());
        for (TLight3D *light : lights)
            light->setColor(QColor::fromRgba(0xFFFFFFFF));
    } else if (RDLIGHT->isChecked()) {
        for (TLight3D *light : lights)
            light->setColor(colour);
    }
}
