#include "SampleWindow.h"

#include "shell/styles/StyleBooks.h"

#include "PixelCompare.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <QtTest>

#include <memory>

namespace {

const QStringList kNames = {"Air",           "Amakrits",   "AquaGraphite", "Blend",       "Copper",
                            "Coral Crystal", "Coral Dark", "Dark",         "Diamond",     "Emerald Crystal",
                            "Emerald Dark",  "Blue",       "Modern",       "Modern Dark", "GoldenGraphite",
                            "iOS",           "iOSNative",  "Jet",          "Light",       "Mac",
                            "MacBlue",       "Radiant",    "RubyGraphite", "Sterling",    "Vapor"};

const char *kLookups[] = {
    "panelstyle", "pushpanel", "cornerbuttonstyle", "labelstyle", "transparentcirclebuttonstyle", "backgroundstyle"};

QString slug(const QString &name) { return name.toLower().replace(QLatin1Char(' '), QLatin1Char('-')); }

double luminance(const QColor &c) {
    auto ch = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
}

double contrast(const QColor &a, const QColor &b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb)
        std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

// The colours a sheet declares in its opening comment, e.g. "bg: #112233;".
QColor declared(const QString &sheet, const QString &key) {
    const QRegularExpression re(QStringLiteral("\\b%1:\\s*(#[0-9a-fA-F]{6})\\s*;").arg(key));
    const QRegularExpressionMatch m = re.match(sheet.left(400));
    return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

void polishAll(QWidget *w) {
    w->ensurePolished();
    const auto children = w->findChildren<QWidget *>();
    for (QWidget *c : children)
        c->ensurePolished();
}

// Collects every warning Qt prints while a sheet is parsed, applied and painted.
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
    // the offscreen platform's notices ("This plugin does not support raise()") say nothing about the sheet
    if ((type == QtWarningMsg || type == QtCriticalMsg) &&
        !msg.startsWith(QLatin1String("This plugin does not support")))
        g_warnings << msg;
    if (g_previous)
        g_previous(type, ctx, msg);
}

struct WarningCatcher {
    WarningCatcher() {
        g_warnings.clear();
        g_previous = qInstallMessageHandler(collect);
    }
    ~WarningCatcher() { qInstallMessageHandler(g_previous); }
};

void addStyleRows() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < kNames.size(); ++i)
        QTest::newRow(qPrintable(kNames.at(i))) << i;
}

}  // namespace

class TestStyles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void namesInListOrder();
    void sheetLoadsFromResource_data() { addStyleRows(); }
    void sheetLoadsFromResource();
    void outOfRangeSheetIsEmpty();
    void sheetParsesOnEveryControl_data() { addStyleRows(); }
    void sheetParsesOnEveryControl();
    void sheetImagesExist_data() { addStyleRows(); }
    void sheetImagesExist();
    void sheetHasEveryLookup_data() { addStyleRows(); }
    void sheetHasEveryLookup();
    void panelLookupChangesTheLook_data() { addStyleRows(); }
    void panelLookupChangesTheLook();
    void textIsReadable_data() { addStyleRows(); }
    void textIsReadable();
    void cloudListKeepsItsTextLegible_data() { addStyleRows(); }
    void cloudListKeepsItsTextLegible();
    void tileListTakesItsColours_data() { addStyleRows(); }
    void tileListTakesItsColours();
    void indexOf_data();
    void indexOf();
    void cloudListTextColor_data();
    void cloudListTextColor();
    void applyOutOfRangeDoesNothing_data();
    void applyOutOfRangeDoesNothing();
    void applyStylesOnlyThatWindow();
    void textColourOutlivesStyleChange();
    void everyFocusableControlShowsFocus_data() { addStyleRows(); }
    void everyFocusableControlShowsFocus();
    void checkBoxesAreBoxes_data() { addStyleRows(); }
    void checkBoxesAreBoxes();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestStyles::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir::setCurrent(m_dir->path());
}

void TestStyles::namesInListOrder() {
    QCOMPARE(StyleBooks::names(), kNames);
    QCOMPARE(StyleBooks::count(), 25);
}

void TestStyles::sheetLoadsFromResource() {
    QFETCH(int, index);
    QFile f(QStringLiteral(":/styles/%1.qss").arg(slug(kNames.at(index))));
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY(text.size() > 1000);
    QCOMPARE(StyleBooks::sheet(index), text);
    QVERIFY(text.contains(QStringLiteral("\"%1\"").arg(kNames.at(index))));
}

void TestStyles::outOfRangeSheetIsEmpty() {
    QVERIFY(StyleBooks::sheet(-1).isEmpty());
    QVERIFY(StyleBooks::sheet(25).isEmpty());
    QVERIFY(!StyleBooks::isDark(-1));
}

void TestStyles::sheetParsesOnEveryControl() {
    QFETCH(int, index);
    std::unique_ptr<QMainWindow> w(makeSampleWindow());
    {
        WarningCatcher catcher;
        StyleBooks::apply(w.get(), index);
        polishAll(w.get());
        // paint everything, the closed pop-ups included
        QVERIFY(!w->grab().isNull());
        for (QMenu *m : w->menuBar()->findChildren<QMenu *>()) {
            if (m->actions().isEmpty())
                continue;
            m->adjustSize();
            QVERIFY(!m->grab().isNull());
        }
        for (QComboBox *c : w->findChildren<QComboBox *>()) {
            QWidget *popup = c->view()->parentWidget();
            popup->resize(150, 120);
            QVERIFY(!popup->grab().isNull());
        }
        QVERIFY(!samplePopups(w.get()).isNull());
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    }
    QCOMPARE(w->styleSheet(), StyleBooks::sheet(index));
}

void TestStyles::sheetImagesExist() {
    QFETCH(int, index);
    const QString sheet = StyleBooks::sheet(index);
    static const QRegularExpression re(QStringLiteral("url\\(([^)]+)\\)"));
    auto it = re.globalMatch(sheet);
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next().captured(1).trimmed();
        QVERIFY2(path.startsWith(QLatin1String(":/styles/")), qPrintable(path));
        QImage img(path);
        QVERIFY2(!img.isNull(), qPrintable(path));
        ++count;
    }
    QVERIFY(count > 0);
}

void TestStyles::sheetHasEveryLookup() {
    QFETCH(int, index);
    const QString sheet = StyleBooks::sheet(index);
    for (const char *l : kLookups)
        QVERIFY2(sheet.contains(QStringLiteral("[styleLookup=\"%1\"]").arg(QLatin1String(l))), l);
}

void TestStyles::panelLookupChangesTheLook() {
    QFETCH(int, index);
    QMainWindow w;
    auto *central = new QWidget;
    auto *lay = new QVBoxLayout(central);
    auto *panel = new QFrame;
    panel->setFixedSize(120, 80);
    lay->addWidget(panel);
    w.setCentralWidget(central);
    w.resize(200, 140);
    StyleBooks::apply(&w, index);
    polishAll(&w);
    const QPoint mid = panel->geometry().center();
    const QColor before = w.grab().toImage().pixelColor(mid);
    StyleBooks::setLookup(panel, QStringLiteral("panelstyle"));
    const QColor after = w.grab().toImage().pixelColor(mid);
    QVERIFY2(before != after, qPrintable(before.name() + QLatin1String(" ") + after.name()));
    QCOMPARE(panel->property("styleLookup").toString(), QStringLiteral("panelstyle"));
}

void TestStyles::textIsReadable() {
    QFETCH(int, index);
    const QString sheet = StyleBooks::sheet(index);
    const QColor bg = declared(sheet, QStringLiteral("bg"));
    const QColor fg = declared(sheet, QStringLiteral("fg"));
    QVERIFY(bg.isValid());
    QVERIFY(fg.isValid());

    // the declared pair is the one a window really gets
    QMainWindow w;
    auto *central = new QWidget;
    auto *lay = new QVBoxLayout(central);
    auto *label = new QLabel(QStringLiteral("text"));
    auto *edit = new QLineEdit(QStringLiteral("text"));
    auto *heading = new QLabel(QStringLiteral("heading"));
    StyleBooks::setLookup(heading, QStringLiteral("labelstyle"));
    lay->addWidget(label);
    lay->addWidget(edit);
    lay->addWidget(heading);
    w.setCentralWidget(central);
    StyleBooks::apply(&w, index);
    polishAll(&w);
    QCOMPARE(w.palette().color(QPalette::Window), bg);
    QCOMPARE(label->palette().color(QPalette::WindowText), fg);

    const bool dark = luminance(bg) < luminance(fg);
    QCOMPARE(StyleBooks::isDark(index), dark);
    QVERIFY2(contrast(bg, fg) >= 4.5, qPrintable(QString::number(contrast(bg, fg))));
    const QColor base = edit->palette().color(QPalette::Base);
    const QColor text = edit->palette().color(QPalette::Text);
    QVERIFY2(contrast(base, text) >= 4.5, qPrintable(base.name() + QLatin1String(" / ") + text.name()));
    const QColor accentText = heading->palette().color(QPalette::WindowText);
    QVERIFY(accentText != fg);
    QVERIFY2(contrast(bg, accentText) >= 4.5, qPrintable(accentText.name()));
}

// Once its row is clicked, a style's cloud lists get that row's text colour over the
// ground the sheet gives them.
void TestStyles::cloudListKeepsItsTextLegible() {
    QFETCH(int, index);
    QMainWindow w;
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("ListVewAlbs"));
    list->addItem(QStringLiteral("Holiday album"));
    w.setCentralWidget(list);
    StyleBooks::apply(&w, index);
    StyleBooks::setTextColor(list, StyleBooks::cloudListTextColor(index));
    polishAll(&w);
    const QColor ground = list->palette().color(QPalette::Base);
    const QColor text = list->palette().color(QPalette::Text);
    QCOMPARE(text.rgba(), StyleBooks::cloudListTextColor(index).rgba());
    QVERIFY2(contrast(ground, text) >= 4.5, qPrintable(ground.name() + QLatin1String(" / ") + text.name()));
}

void TestStyles::tileListTakesItsColours() {
    QFETCH(int, index);
    QMainWindow w;
    auto *tiles = new TTileList;
    w.setCentralWidget(tiles);
    StyleBooks::apply(&w, index);
    polishAll(&w);
    for (const char *p :
         {"accentColor", "badgeColor", "badgeTextColor", "tileColor", "tileBorderColor", "captionColor"}) {
        const QVariant v = tiles->property(p);
        QVERIFY2(v.value<QColor>().isValid(), p);
    }
    const QColor tile = tiles->property("tileColor").value<QColor>();
    const QColor caption = tiles->property("captionColor").value<QColor>();
    const QColor badge = tiles->property("badgeColor").value<QColor>();
    const QColor badgeText = tiles->property("badgeTextColor").value<QColor>();
    QVERIFY(contrast(tile, caption) >= 4.5);
    QVERIFY(contrast(badge, badgeText) >= 3.0);
}

void TestStyles::indexOf_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected");
    QTest::newRow("first") << "Air" << 0;
    QTest::newRow("last") << "Vapor" << 24;
    QTest::newRow("with blank") << "Coral Dark" << 6;
    QTest::newRow("lower case") << "air" << -1;
    QTest::newRow("mixed case kept") << "iOSNative" << 16;
    QTest::newRow("case differs") << "IOSNATIVE" << -1;
    QTest::newRow("leading blank") << " Air" << -1;
    QTest::newRow("trailing blank") << "Dark " << -1;
    QTest::newRow("prefix only") << "Coral" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("unknown") << "Aqua" << -1;
}

void TestStyles::indexOf() {
    QFETCH(QString, name);
    QFETCH(int, expected);
    QCOMPARE(StyleBooks::indexOf(name), expected);
    if (expected >= 0)
        QCOMPARE(StyleBooks::names().lastIndexOf(name), expected);
}

void TestStyles::cloudListTextColor_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<uint>("argb");
    QTest::newRow("no row") << -1 << 0xFFFFFFFFu;
    QTest::newRow("past the end") << 25 << 0xFFFFFFFFu;
    QTest::newRow("Air") << 0 << 0xFFFFFFFFu;
    QTest::newRow("AquaGraphite") << 2 << 0xFF0000FFu;
    QTest::newRow("Dark") << 7 << 0xFF000000u;
    QTest::newRow("Modern Dark") << 13 << 0xFFF0F8FFu;
    QTest::newRow("GoldenGraphite") << 14 << 0xFFFFFF00u;
    QTest::newRow("iOS") << 15 << 0xFF8A2BE2u;
    QTest::newRow("Jet") << 17 << 0xFFF0F8FFu;
    QTest::newRow("Light") << 18 << 0xFFA0A0A0u;
    QTest::newRow("Radiant") << 21 << 0xFF008000u;
    QTest::newRow("Sterling") << 23 << 0xFF808080u;
    QTest::newRow("Vapor") << 24 << 0xFFF0FBFFu;
}

void TestStyles::cloudListTextColor() {
    QFETCH(int, row);
    QFETCH(uint, argb);
    QCOMPARE(StyleBooks::cloudListTextColor(row).rgba(), QRgb(argb));
}

void TestStyles::applyOutOfRangeDoesNothing_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("-1") << -1;
    QTest::newRow("25") << 25;
    QTest::newRow("large") << 1000;
}

void TestStyles::applyOutOfRangeDoesNothing() {
    QFETCH(int, index);
    QMainWindow w;
    StyleBooks::apply(&w, 7);
    const QString before = w.styleSheet();
    StyleBooks::apply(&w, index);
    QCOMPARE(w.styleSheet(), before);
    QCOMPARE(StyleBooks::appliedIndex(&w), 7);

    QMainWindow fresh;
    StyleBooks::apply(&fresh, index);
    QVERIFY(fresh.styleSheet().isEmpty());
    QCOMPARE(StyleBooks::appliedIndex(&fresh), -1);
}

void TestStyles::applyStylesOnlyThatWindow() {
    QMainWindow main;
    QMainWindow other;
    auto *dialog = new QDialog(&main);
    StyleBooks::apply(&main, 24);
    polishAll(&main);
    polishAll(&other);
    dialog->ensurePolished();
    QVERIFY(qApp->styleSheet().isEmpty());
    QVERIFY(other.styleSheet().isEmpty());
    QCOMPARE(StyleBooks::appliedIndex(&main), 24);
    QCOMPARE(StyleBooks::appliedIndex(&other), -1);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // a dialog owned by the window is shown in the window's style
    const QColor bg = declared(StyleBooks::sheet(24), QStringLiteral("bg"));
    QCOMPARE(dialog->palette().color(QPalette::Window), bg);
    QVERIFY(other.palette().color(QPalette::Window) != bg);

    // another window takes the same style from it
    StyleBooks::apply(&other, StyleBooks::appliedIndex(&main));
    QCOMPARE(other.styleSheet(), main.styleSheet());
}

void TestStyles::textColourOutlivesStyleChange() {
    QMainWindow w;
    auto *central = new QWidget;
    auto *lay = new QVBoxLayout(central);
    auto *status = new QLabel(QStringLiteral("Email was sent"));
    auto *list = new QListWidget;
    list->addItem(QStringLiteral("Album"));
    lay->addWidget(status);
    lay->addWidget(list);
    w.setCentralWidget(central);
    StyleBooks::apply(&w, 3);
    StyleBooks::setTextColor(status, QColor(0, 128, 0));
    StyleBooks::setTextColor(list, StyleBooks::cloudListTextColor(24));
    polishAll(&w);
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(list->palette().color(QPalette::Text), QColor(0xF0, 0xFB, 0xFF));

    StyleBooks::apply(&w, 12);
    polishAll(&w);
    QCOMPARE(status->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    QCOMPARE(list->palette().color(QPalette::Text), QColor(0xF0, 0xFB, 0xFF));

    // dropping the override gives the style's own text colour back
    StyleBooks::setTextColor(status, QColor());
    polishAll(&w);
    QCOMPARE(status->palette().color(QPalette::WindowText), declared(StyleBooks::sheet(12), QStringLiteral("fg")));
}

// Keyboard users see where they are: every control that takes the focus looks different with
// it, in every style (the rotate pads' arrow buttons and the sliders among them).
void TestStyles::everyFocusableControlShowsFocus() {
    QFETCH(int, index);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *anchor = new QLineEdit(&window);  // holds the focus while the others are drawn without it
    layout->addWidget(anchor);
    auto *arrow = new QToolButton(&window);
    arrow->setArrowType(Qt::UpArrow);
    arrow->setObjectName("arrow pad button");
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setObjectName("slider");
    slider->setValue(40);
    auto *button = new QPushButton(QStringLiteral("Save"), &window);
    button->setObjectName("button");
    auto *check = new QCheckBox(QStringLiteral("Bold"), &window);
    check->setObjectName("check box");
    auto *radio = new QRadioButton(QStringLiteral("Back"), &window);
    radio->setObjectName("radio button");
    auto *edit = new QLineEdit(QStringLiteral("text"), &window);
    edit->setObjectName("line edit");
    auto *combo = new QComboBox(&window);
    combo->addItems({QStringLiteral("Cube"), QStringLiteral("Sphere")});
    combo->setObjectName("combo box");
    auto *spin = new QSpinBox(&window);
    spin->setObjectName("spin box");
    auto *list = new QListWidget(&window);
    list->addItems({QStringLiteral("Air"), QStringLiteral("Dark")});
    list->setObjectName("list");
    const QList<QWidget *> controls = {arrow, slider, button, check, radio, edit, combo, spin, list};
    for (QWidget *c : controls) {
        c->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(c);
    }
    StyleBooks::apply(&window, index);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    for (QWidget *c : controls) {
        anchor->setFocus();
        QTRY_VERIFY(anchor->hasFocus());
        const QImage without = c->grab().toImage();
        c->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(c->hasFocus());
        const QImage with = c->grab().toImage();
        QVERIFY2(differingPixels(without, with) >= 8,
                 qPrintable(QStringLiteral("%1 shows no focus mark").arg(c->objectName())));
    }
}

// A check box is a box in every style: its indicator's corners are drawn, where a circle would
// leave the ground showing.
void TestStyles::checkBoxesAreBoxes() {
    QFETCH(int, index);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *check = new QCheckBox(QStringLiteral("Bold"), &window);
    check->setChecked(true);
    layout->addWidget(check);
    StyleBooks::apply(&window, index);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    polishAll(&window);
    QStyleOptionButton opt;
    opt.initFrom(check);
    opt.state |= QStyle::State_On;
    const QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, check);
    QVERIFY(box.width() >= 10 && box.height() >= 10);
    const QRect at = box.translated(check->pos());
    const QImage withBox = window.grab().toImage();
    check->hide();  // the same ground without the check box
    const QImage bare = window.grab().toImage();
    // Pixels of the indicator's square that the check box covers: a box covers nearly all of
    // them (small rounded corners), a circle leaves its four corners bare (about a fifth).
    int covered = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x) {
            const QColor a = withBox.pixelColor(x, y), b = bare.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24)
                ++covered;
        }
    const double share = double(covered) / (box.width() * box.height());
    QVERIFY2(share > 0.88,
             qPrintable(
                 QStringLiteral("%1: %2 of the indicator's square drawn").arg(kNames.at(index)).arg(share, 0, 'f', 2)));
}

QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
