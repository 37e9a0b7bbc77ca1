#pragma once
// The application's 25 visual styles ("style books"): Qt style sheets on the Fusion style,
// compiled in as resources under :/styles. Row i of the style list is style index i.
#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace StyleBooks {

// Number of styles; valid indexes are 0 .. count() - 1.
int count();

// The style names in list order ("Air" .. "Vapor").
QStringList names();

// The style sheet of a style; empty for an index out of range.
QString sheet(int index);

// Row of the style called exactly `name` (case-sensitive); the last one when several match,
// -1 when none does.
int indexOf(const QString &name);

// Text colour of the Share tab's cloud lists while row `selectedRow` of the style list is
// selected; white when no row (or no valid row) is selected.
QColor cloudListTextColor(int selectedRow);

// True for the styles whose ground is darker than their text.
bool isDark(int index);

// Gives `window` (a top-level window, not the application) the style `index` and makes sure
// the application runs on the Fusion style. An index out of range changes nothing.
void apply(QWidget *window, int index);

// The index last applied to `window` by apply(), -1 when none was.
int appliedIndex(const QWidget *window);

// Sets the widget's named look ("panelstyle", "pushpanel", "cornerbuttonstyle", ...) and
// restyles it so the new look shows at once.
void setLookup(QWidget *widget, const QString &lookup);

// Gives a widget a text colour that the window's style sheet does not override (a palette
// colour would be replaced at the next polish). An invalid colour drops the override.
void setTextColor(QWidget *widget, const QColor &color);

}  // namespace StyleBooks
