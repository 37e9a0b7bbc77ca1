#include "shell/help/QuikStart1.h"

#include "platform/ui/Handlers.h"
#include "shell/Vantrel1.h"
#include "shell/help/PagedText.h"
#include "shell/help/Placement.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QVBoxLayout>

TQuikStart1 *QuikStart1 = nullptr;

namespace {
// Lines of the getting-started text, counted from 0, for pages 1 to 5.
constexpr LineRange kPages[] = {{0, 8}, {9, 22}, {23, 29}, {30, 39}, {40, 44}};
constexpr int kPageCount = int(std::size(kPages));
// The page text's size: 16 device-independent pixels.
constexpr double kTextPixels = 16.0;
enum class Glyph { Back, Next, Close };

// The buttons' pictures: a white sign on a coloured disc, readable in light and dark styles.
QIcon buttonPicture(Glyph glyph) {
    const qreal dpr = 2.0;
    QPixmap pm(QSize(25, 25) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(glyph == Glyph::Close ? QColor(0xc0, 0x45, 0x3a) : QColor(0x3f, 0x8f, 0x4a));
    p.drawEllipse(QRectF(1, 1, 23, 23));
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Back:
        p.drawLine(QPointF(18, 12.5), QPointF(7.5, 12.5));
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(7.5, 12.5), QPointF(12, 17)}));
        break;
    case Glyph::Next:
        p.drawLine(QPointF(7, 12.5), QPointF(17.5, 12.5));
        p.drawPolyline(QPolygonF({QPointF(13, 8), QPointF(17.5, 12.5), QPointF(13, 17)}));
        break;
    case Glyph::Close:
        p.drawLine(QPointF(8.5, 8.5), QPointF(16.5, 16.5));
        p.drawLine(QPointF(16.5, 8.5), QPointF(8.5, 16.5));
        break;
    }
    return QIcon(pm);
}
}  // namespace

TQuikStart1::TQuikStart1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TQuikStart1"));
    setWindowTitle(QStringLiteral("Getting Started"));
    setProperty("styleLookup", QStringLiteral("backgroundstyle"));
    setAttribute(Qt::WA_StyledBackground, true);

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(4, 4, 4, 4);
    bar->setSpacing(4);
    auto button = [this](const char *name, const QString &caption, Glyph glyph) {
        auto *b = new QPushButton(buttonPicture(glyph), caption, ToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setIconSize(QSize(25, 25));
        return b;
    };
    PrevBtn = button("PrevBtn", QStringLiteral("Back"), Glyph::Back);
    NextBtn = button("NextBtn", QStringLiteral("Next"), Glyph::Next);
    CloseBtn = button("CloseBtn", QStringLiteral("Close"), Glyph::Close);
    bar->addWidget(PrevBtn);
    bar->addWidget(NextBtn);
    bar->addStretch(1);
    bar->addWidget(CloseBtn);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setVisible(false);
    PagedText::load(Memo2, QStringLiteral(":/help/QuikStartText.txt"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Memo1, 1);

    using Handlers::bind;
    bind(PrevBtn, &QPushButton::clicked, this, &TQuikStart1::PrevBtnClick);
    bind(NextBtn, &QPushButton::clicked, this, &TQuikStart1::NextBtnClick);
    bind(CloseBtn, &QPushButton::clicked, this, &TQuikStart1::CloseBtnClick);

    resize(620, 443);
}

void TQuikStart1::FormShow() {
    if (Vantrel1)
        Vantrel1->applyCurrentStyle(this);
    WkIndex = 1;
    SetHelp(1);
}

void TQuikStart1::SetHelp(int page) {
    const bool known = page >= 1 && page <= kPageCount;
    const double points = kTextPixels * 72.0 / qMax(1, Memo1->logicalDpiY());
    PagedText::show(Memo1, Memo2, known ? &kPages[page - 1] : nullptr, points);
}

void TQuikStart1::NextBtnClick() {
    WkIndex = WkIndex < kPageCount ? WkIndex + 1 : 1;
    SetHelp(WkIndex);
}

void TQuikStart1::PrevBtnClick() {
    if (WkIndex > 1)
        --WkIndex;
    SetHelp(WkIndex);
}

void TQuikStart1::CloseBtnClick() { close(); }

void TQuikStart1::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CloseBtnClick();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TQuikStart1::showEvent(QShowEvent *e) {
    if (!m_placed && !e->spontaneous()) {
        // Beside the main window when there is room, else over its middle; inside the screen.
        m_placed = true;
        QPoint wanted = pos();
        if (Vantrel1)
            wanted = Vantrel1->frameGeometry().center() - QPoint(width() / 2, height() / 2);
        HelpPlacement::placeBeside(this, Vantrel1, wanted);
    }
    QWidget::showEvent(e);
    if (!e->spontaneous())
        Handlers::guarded([this] { FormShow(); });
}
