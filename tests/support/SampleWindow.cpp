#include "SampleWindow.h"

#include "shell/styles/StyleBooks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleOption>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

TTileList::TTileList(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, true); }

void TTileList::paintEvent(QPaintEvent *) {
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    p.setRenderHint(QPainter::Antialiasing);
    const int cols = 3, rows = 2, gap = 6;
    const int tw = (width() - gap * (cols + 1)) / cols;
    const int th = (height() - gap * (rows + 1)) / rows;
    const char *captions[] = {"Beach", "Harbour", "Garden", "Bridge", "Snow", "Market"};
    for (int i = 0; i < cols * rows; ++i) {
        const QRectF r(gap + (i % cols) * (tw + gap), gap + (i / cols) * (th + gap), tw, th);
        p.setPen(QPen(i == 0 ? m_accent : m_tileBorder, i == 0 ? 2 : 1));
        p.setBrush(m_tile);
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        const QRectF pic = r.adjusted(5, 5, -5, -20);
        QLinearGradient g(pic.topLeft(), pic.bottomRight());
        g.setColorAt(0, QColor::fromHsv((i * 57) % 360, 90, 230));
        g.setColorAt(1, QColor::fromHsv((i * 57 + 40) % 360, 160, 150));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(pic);
        p.setPen(m_caption);
        p.drawText(QRectF(r.left() + 4, r.bottom() - 19, r.width() - 8, 18), Qt::AlignCenter,
                   QString::fromLatin1(captions[i]));
        if (i % 2 == 0) {
            const QRectF b(r.right() - 20, r.top() + 3, 17, 17);
            p.setBrush(m_badge);
            p.drawEllipse(b);
            p.setPen(m_badgeText);
            QFont f = font();
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.drawText(b, Qt::AlignCenter, QString::number(i + 1));
            p.setFont(font());
        }
    }
}

namespace {

// The rotate pad draws its arrows through the sheet (arrow type), the move pad with arrow
// characters, as the View tab's form does.
QToolButton *circleButton(Qt::ArrowType arrow, const char *name) {
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    if (QByteArray(name).startsWith("SB")) {
        const char *glyphs[] = {"", "\u25B2", "\u25BC", "\u25C0", "\u25B6"};
        b->setText(QString::fromUtf8(glyphs[arrow]));
    } else {
        b->setArrowType(arrow);
    }
    b->setAutoRepeat(true);
    StyleBooks::setLookup(b, QStringLiteral("transparentcirclebuttonstyle"));
    return b;
}

QWidget *pad(const std::array<const char *, 4> &names) {
    auto *w = new QWidget;
    auto *g = new QGridLayout(w);
    g->setContentsMargins(2, 2, 2, 2);
    g->setSpacing(0);
    g->addWidget(circleButton(Qt::UpArrow, names[0]), 0, 1);
    g->addWidget(circleButton(Qt::LeftArrow, names[2]), 1, 0);
    QToolButton *right = circleButton(Qt::RightArrow, names[3]);
    if (qstrcmp(names[3], "SBRight") == 0)
        right->setAttribute(Qt::WA_UnderMouse, true);  // shows the hover glow in pictures
    g->addWidget(right, 1, 2);
    g->addWidget(circleButton(Qt::DownArrow, names[1]), 2, 1);
    return w;
}

QWidget *viewPage() {
    auto *page = new QWidget;
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);

    auto *bar = new QToolBar;
    bar->setObjectName(QStringLiteral("ToolBar1"));
    for (const char *t : {"New", "Open", "Save", "Help", "Quit"})
        bar->addWidget(new QPushButton(QLatin1String(t)));
    bar->addSeparator();
    auto *tb = new QToolButton;
    tb->setText(QStringLiteral("Tool"));
    bar->addWidget(tb);
    outer->addWidget(bar);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 2, 6, 6);
    row->setSpacing(8);
    outer->addLayout(row, 1);

    // first column: pads on the 3D ground, lists, boxes, choices
    auto *c1 = new QVBoxLayout;
    auto *ground = new QWidget;
    StyleBooks::setLookup(ground, QStringLiteral("backgroundstyle"));
    auto *pads = new QHBoxLayout(ground);
    pads->setContentsMargins(4, 2, 4, 2);
    pads->addWidget(pad({"ROTATEUP", "ROTATEDOWN", "ROTATELEFT", "ROTATERIGHT"}));
    pads->addWidget(pad({"SBUp", "SBDown", "SBLeft", "SBRight"}));
    c1->addWidget(ground);

    auto *lists = new QHBoxLayout;
    auto *l1 = new QListWidget;
    l1->setObjectName(QStringLiteral("ListBox1"));
    l1->addItems(
        {"Height", "Position.X", "Position.Y", "RotationAngle.X", "RotationAngle.Y", "Scale.X", "Scale.Y", "Width"});
    l1->setCurrentRow(4);
    auto *l2 = new QListWidget;
    l2->setObjectName(QStringLiteral("ListBox2"));
    l2->addItems({"Linear", "Cubic", "Back", "Bounce", "Circular", "Elastic", "Exponential", "Quadratic", "Quartic",
                  "Quintic", "Sinusoidal"});
    l2->setCurrentRow(0);
    lists->addWidget(l1);
    lists->addWidget(l2);
    c1->addLayout(lists, 1);

    auto *spins = new QHBoxLayout;
    auto *sb = new QSpinBox;
    sb->setRange(1, 60);
    sb->setValue(5);
    auto *dsb = new QDoubleSpinBox;
    dsb->setValue(2.5);
    auto *sbOff = new QSpinBox;
    sbOff->setEnabled(false);
    spins->addWidget(sb);
    spins->addWidget(dsb);
    spins->addWidget(sbOff);
    c1->addLayout(spins);

    auto *combos = new QHBoxLayout;
    auto *cmb = new QComboBox;
    cmb->setObjectName(QStringLiteral("CMBOBJECTS"));
    cmb->setEditable(true);
    cmb->addItems({"Cube", "Sphere", "Rounded Cube", "Cone", "Plane", "Cylinder", "Text"});
    auto *cmb2 = new QComboBox;
    cmb2->addItems({"Slide Show 1", "Holiday"});
    combos->addWidget(cmb);
    combos->addWidget(cmb2);
    c1->addLayout(combos);

    auto *edits = new QHBoxLayout;
    auto *e1 = new QLineEdit(QStringLiteral("Slide Show 1"));
    e1->setToolTip(QStringLiteral("Enter Name to Display on Network"));
    auto *e2 = new QLineEdit(QStringLiteral("read only"));
    e2->setReadOnly(true);
    auto *e3 = new QLineEdit(QStringLiteral("disabled"));
    e3->setEnabled(false);
    edits->addWidget(e1);
    edits->addWidget(e2);
    edits->addWidget(e3);
    c1->addLayout(edits);

    auto *grp = new QGroupBox(QStringLiteral(" Set Color"));
    grp->setObjectName(QStringLiteral("GRPCOLOR"));
    auto *gl = new QHBoxLayout(grp);
    auto *rb1 = new QRadioButton(QStringLiteral("Background"));
    rb1->setChecked(true);
    gl->addWidget(rb1);
    gl->addWidget(new QRadioButton(QStringLiteral("Lights")));
    auto *rbOff = new QRadioButton(QStringLiteral("Off"));
    rbOff->setEnabled(false);
    gl->addWidget(rbOff);
    c1->addWidget(grp);

    auto *ch1 = new QCheckBox(QStringLiteral("Display Bold Text on Tile Tables."));
    ch1->setChecked(true);
    auto *ch2 = new QCheckBox(QStringLiteral("Automatically play slide show on startup."));
    auto *ch3 = new QCheckBox(QStringLiteral("Disabled and checked"));
    ch3->setChecked(true);
    ch3->setEnabled(false);
    c1->addWidget(ch1);
    c1->addWidget(ch2);
    c1->addWidget(ch3);
    row->addLayout(c1, 5);

    // second column: sliders, progress, the adjustment panel, buttons
    auto *c2 = new QVBoxLayout;
    auto *sl = new QHBoxLayout;
    auto *hs = new QVBoxLayout;
    for (int v : {60, 25}) {
        auto *s = new QSlider(Qt::Horizontal);
        s->setValue(v);
        hs->addWidget(s);
    }
    auto *sOff = new QSlider(Qt::Horizontal);
    sOff->setValue(40);
    sOff->setEnabled(false);
    hs->addWidget(sOff);
    sl->addLayout(hs, 1);
    auto *vs = new QSlider(Qt::Vertical);
    vs->setValue(35);
    vs->setFixedHeight(84);
    sl->addWidget(vs);
    c2->addLayout(sl);
    auto *prog = new QProgressBar;
    prog->setValue(60);
    c2->addWidget(prog);

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel4"));
    panel->setFixedSize(175, 153);
    StyleBooks::setLookup(panel, QStringLiteral("panelstyle"));
    const char *captions[] = {"Brightness", "Hue", "Sharpness"};
    for (int i = 0; i < 3; ++i) {
        auto *lab = new QLabel(QLatin1String(captions[i]), panel);
        lab->setAlignment(Qt::AlignCenter);
        lab->setGeometry(8, 2 + 40 * i, 157, 17);
        auto *t = new QSlider(Qt::Horizontal, panel);
        t->setRange(-100, 100);
        t->setValue(i == 1 ? 30 : 0);
        t->setGeometry(8, 20 + 40 * i, 160, 19);
    }
    auto *vsave = new QPushButton(QStringLiteral("Save"), panel);
    vsave->setObjectName(QStringLiteral("VSaveBtn"));
    StyleBooks::setLookup(vsave, QStringLiteral("cornerbuttonstyle"));
    vsave->setGeometry(10, 125, 60, 22);
    auto *vview = new QPushButton(QStringLiteral("View"), panel);
    vview->setObjectName(QStringLiteral("VViewBtn"));
    StyleBooks::setLookup(vview, QStringLiteral("cornerbuttonstyle"));
    vview->setGeometry(105, 125, 60, 22);
    c2->addWidget(panel, 0, Qt::AlignHCenter);

    auto *push = new QFrame;
    StyleBooks::setLookup(push, QStringLiteral("pushpanel"));
    auto *pl = new QVBoxLayout(push);
    pl->setContentsMargins(8, 4, 8, 4);
    auto *heading = new QLabel(QStringLiteral("Select Startup Slide Show"));
    StyleBooks::setLookup(heading, QStringLiteral("labelstyle"));
    pl->addWidget(heading);
    pl->addWidget(new QLabel(QStringLiteral("A push panel with a label")));
    c2->addWidget(push);

    auto *btns = new QGridLayout;
    auto *normal = new QPushButton(QStringLiteral("Help"));
    auto *hover = new QPushButton(QStringLiteral("Hover"));
    hover->setAttribute(Qt::WA_UnderMouse, true);
    auto *def = new QPushButton(QStringLiteral("Send"));
    def->setDefault(true);
    auto *off = new QPushButton(QStringLiteral("Disabled"));
    off->setEnabled(false);
    auto *corner = new QPushButton(QStringLiteral("Find"));
    StyleBooks::setLookup(corner, QStringLiteral("cornerbuttonstyle"));
    auto *cornerOff = new QPushButton(QStringLiteral("Add"));
    StyleBooks::setLookup(cornerOff, QStringLiteral("cornerbuttonstyle"));
    cornerOff->setEnabled(false);
    btns->addWidget(normal, 0, 0);
    btns->addWidget(hover, 0, 1);
    btns->addWidget(def, 1, 0);
    btns->addWidget(off, 1, 1);
    btns->addWidget(corner, 2, 0);
    btns->addWidget(cornerOff, 2, 1);
    c2->addLayout(btns);
    c2->addStretch(1);
    row->addLayout(c2, 4);

    // third column: tiles, nested tabs, tree and table in a splitter
    auto *c3 = new QVBoxLayout;
    auto *tiles = new TTileList;
    tiles->setObjectName(QStringLiteral("TileList1"));
    c3->addWidget(tiles);
    auto *inner = new QTabWidget;
    inner->setObjectName(QStringLiteral("TabControl2"));
    auto *memo = new QTextEdit;
    memo->setPlainText(QStringLiteral("Dear friend,\nthe photos of the trip are attached.\n\nRegards"));
    inner->addTab(memo, QStringLiteral("General Options"));
    inner->addTab(new QWidget, QStringLiteral("EMail Options"));
    inner->addTab(new QWidget, QStringLiteral("Backup / Restore"));
    inner->setTabEnabled(2, false);
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(inner);
    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({"Name", "Size"});
    auto *album = new QTreeWidgetItem(tree, {"Album", ""});
    new QTreeWidgetItem(album, {"beach.jpg", "2.1 MB"});
    auto *sel = new QTreeWidgetItem(album, {"harbour.jpg", "1.7 MB"});
    new QTreeWidgetItem(tree, {"Songs", ""});
    tree->expandAll();
    tree->setCurrentItem(sel);
    split->addWidget(tree);
    auto *table = new QTableWidget(6, 3);
    table->setHorizontalHeaderLabels({"From", "Subject", "Date"});
    table->setAlternatingRowColors(true);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 3; ++c)
            table->setItem(r, c, new QTableWidgetItem(QStringLiteral("cell %1.%2").arg(r).arg(c)));
    table->selectRow(1);
    split->addWidget(table);
    c3->addWidget(split, 1);
    row->addLayout(c3, 5);
    return page;
}

}  // namespace

QMainWindow *makeSampleWindow() {
    auto *w = new QMainWindow;
    w->setWindowTitle(QStringLiteral("Vantrel"));
    QMenu *file = w->menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Quit"));
    w->menuBar()->addMenu(QStringLiteral("Edit"));
    w->menuBar()->addMenu(QStringLiteral("Help"));

    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("TabControl1"));
    tabs->setTabPosition(QTabWidget::South);
    tabs->addTab(viewPage(), QStringLiteral("View"));
    for (const char *t : {"Slide Shows", "Share", "EMail", "Options"})
        tabs->addTab(new QWidget, QLatin1String(t));
    w->setCentralWidget(tabs);

    auto *status = new QLabel(QStringLiteral(">Photo saved"));
    status->setObjectName(QStringLiteral("Label7"));
    status->setFixedWidth(343);
    auto *clock = new QLabel(QStringLiteral("14/03/2025 10:42:07"));
    clock->setObjectName(QStringLiteral("Label1"));
    clock->setFixedWidth(126);
    clock->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    w->statusBar()->addWidget(status);
    w->statusBar()->addPermanentWidget(clock);
    w->resize(860, 680);
    return w;
}

// The pop-ups a window grab does not show: a menu, a combo box's list and a tool tip.
QImage samplePopups(QMainWindow *w) {
    QMenu *menu = w->menuBar()->actions().first()->menu();
    menu->addAction(QStringLiteral("Save Options"));
    menu->addAction(QStringLiteral("Disabled item"))->setEnabled(false);
    menu->addSeparator();
    QAction *check = menu->addAction(QStringLiteral("Checked item"));
    check->setCheckable(true);
    check->setChecked(true);
    menu->adjustSize();
    QComboBox *combo = w->findChild<QComboBox *>(QStringLiteral("CMBOBJECTS"));
    QWidget *list = combo->view()->parentWidget();
    combo->view()->setCurrentIndex(combo->model()->index(2, 0));
    list->resize(160, 150);
    // a real tool tip: it takes its sheet from the widget it explains
    QWidget *anchor = w->findChild<QWidget *>(QStringLiteral("TileList1"));
    QToolTip::showText(anchor->mapToGlobal(QPoint(10, 10)), QStringLiteral("Select Slide Show to automatically start"),
                       anchor);
    QWidget *tip = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible())
            tip = top;
    const QImage a = menu->grab().toImage(), b = list->grab().toImage();
    const QImage c = tip ? tip->grab().toImage() : QImage(1, 1, QImage::Format_RGB32);
    QToolTip::hideText();
    QImage out(a.width() + b.width() + c.width() + 40, std::max({a.height(), b.height(), c.height()}) + 20,
               QImage::Format_RGB32);
    out.fill(w->palette().color(QPalette::Window));
    QPainter p(&out);
    p.drawImage(10, 10, a);
    p.drawImage(20 + a.width(), 10, b);
    p.drawImage(30 + a.width() + b.width(), 10, c);
    return out;
}
