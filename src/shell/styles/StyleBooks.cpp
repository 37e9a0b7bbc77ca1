#include "shell/styles/StyleBooks.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <array>

// Resources in a static library are dropped unless something refers to them.
static void initStyleResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(styles);
        return true;
    }();
    Q_UNUSED(done);
}

namespace StyleBooks {

namespace {

struct Book {
    const char *name;
    const char *file;
    QRgb cloudText;
};

constexpr std::array<Book, 25> kBooks{{
    {"Air", "air", 0xFFFFFFFF},
    {"Amakrits", "amakrits", 0xFFFFFFFF},
    {"AquaGraphite", "aquagraphite", 0xFF0000FF},
    {"Blend", "blend", 0xFF000000},
    {"Copper", "copper", 0xFF000000},
    {"Coral Crystal", "coral-crystal", 0xFF000000},
    {"Coral Dark", "coral-dark", 0xFF000000},
    {"Dark", "dark", 0xFF000000},
    {"Diamond", "diamond", 0xFF000000},
    {"Emerald Crystal", "emerald-crystal", 0xFF000000},
    {"Emerald Dark", "emerald-dark", 0xFF000000},
    {"Blue", "blue", 0xFF0000FF},
    {"Modern", "modern", 0xFF0000FF},
    {"Modern Dark", "modern-dark", 0xFFF0F8FF},
    {"GoldenGraphite", "goldengraphite", 0xFFFFFF00},
    {"iOS", "ios", 0xFF8A2BE2},
    {"iOSNative", "iosnative", 0xFF0000FF},
    {"Jet", "jet", 0xFFF0F8FF},
    {"Light", "light", 0xFFA0A0A0},
    {"Mac", "mac", 0xFFC0C0C0},
    {"MacBlue", "macblue", 0xFF0000FF},
    {"Radiant", "radiant", 0xFF008000},
    {"RubyGraphite", "rubygraphite", 0xFFFF0000},
    {"Sterling", "sterling", 0xFF808080},
    {"Vapor", "vapor", 0xFFF0FBFF},
}};

constexpr const char *kAppliedProperty = "styleBookIndex";

bool inRange(int index) { return index >= 0 && index < int(kBooks.size()); }

// Sheets are read once; a style change is frequent enough (every main tab change until the
// Options tab was seen) that re-reading 25 resources would be waste.
const QStringList &sheets() {
    static const QStringList all = [] {
        initStyleResources();
        QStringList list;
        for (const Book &b : kBooks) {
            QFile f(QStringLiteral(":/styles/%1.qss").arg(QLatin1String(b.file)));
            list << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        }
        return list;
    }();
    return all;
}

}  // namespace

int count() { return int(kBooks.size()); }

QStringList names() {
    initStyleResources();
    QStringList list;
    for (const Book &b : kBooks)
        list << QString::fromLatin1(b.name);
    return list;
}

QString sheet(int index) { return inRange(index) ? sheets().at(index) : QString(); }

int indexOf(const QString &name) {
    for (int i = int(kBooks.size()) - 1; i >= 0; --i) {
        if (name == QLatin1String(kBooks[i].name))
            return i;
    }
    return -1;
}

QColor cloudListTextColor(int selectedRow) {
    if (!inRange(selectedRow))
        return QColor::fromRgba(0xFFFFFFFF);
    return QColor::fromRgba(kBooks[selectedRow].cloudText);
}

bool isDark(int index) {
    // Each sheet states its kind in its opening comment ("dark: yes;").
    static const QRegularExpression re(QStringLiteral("dark:\\s*(yes|no)\\s*;"));
    const QString text = sheet(index);
    const QRegularExpressionMatch m = re.match(text.left(400));
    return m.hasMatch() && m.captured(1) == QLatin1String("yes");
}

void apply(QWidget *window, int index) {
    if (!window || !inRange(index))
        return;
    static bool fusionSet = false;
    if (!fusionSet) {
        fusionSet = true;
        if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
            if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
                QApplication::setStyle(fusion);
        }
    }
    window->setProperty(kAppliedProperty, index);
    window->setStyleSheet(sheet(index));
}

int appliedIndex(const QWidget *window) {
    if (!window)
        return -1;
    const QVariant v = window->property(kAppliedProperty);
    return v.isValid() ? v.toInt() : -1;
}

void setLookup(QWidget *widget, const QString &lookup) {
    if (!widget)
        return;
    widget->setProperty("styleLookup", lookup);
    // A bare QWidget paints no sheet background unless asked to.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    QStyle *style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    widget->update();
}

void setTextColor(QWidget *widget, const QColor &color) {
    if (!widget)
        return;
    if (!color.isValid()) {
        widget->setStyleSheet(QString());
        return;
    }
    // A widget's own sheet wins over its window's, whatever the selectors; the item rule
    // covers item views, whose rows are drawn with their own rule.
    const QString rgba =
        QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
    widget->setStyleSheet(
        QStringLiteral("* { color: %1; } QAbstractItemView::item:!selected { color: %1; }").arg(rgba));
}

}  // namespace StyleBooks
