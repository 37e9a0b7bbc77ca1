#pragma once
// Pages of a help text: fixed line ranges of a hidden text box shown in a visible one.
#include <QString>

class QPlainTextEdit;
class QTextEdit;
class QWidget;

struct LineRange {
    int first;
    int last;
};

namespace PagedText {
// Loads a text resource into the hidden box, one line per block.
void load(QPlainTextEdit *source, const QString &resource);
// Empties target, then copies lines first..last of source into it, centred, at pointSize (the
// text box's own size when 0). No range: target stays empty.
void show(QTextEdit *target, QPlainTextEdit *source, const LineRange *range, double pointSize);
// The widget's font size in points, also when a style sheet gave it in pixels.
double basePointSize(const QWidget *w);
// Sets every character of target to pointSize; lines standing alone between blank lines are
// headings, set bold.
void resize(QTextEdit *target, double pointSize);
}  // namespace PagedText
