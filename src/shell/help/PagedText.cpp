#include "shell/help/PagedText.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

// The texts live in a static library: register them before the first read.
static void initHelpTexts() { Q_INIT_RESOURCE(help); }

namespace PagedText {

double basePointSize(const QWidget *w) {
    const QFont f = w->font();
    if (f.pointSizeF() > 0)
        return f.pointSizeF();
    // A style sheet may size the font in pixels.
    return f.pixelSize() * 72.0 / qMax(1, w->logicalDpiY());
}

void load(QPlainTextEdit *source, const QString &resource) {
    initHelpTexts();
    QFile f(resource);
    QString text;
    if (f.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(f.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    source->setPlainText(text);
}

void show(QTextEdit *target, QPlainTextEdit *source, const LineRange *range, double pointSize) {
    target->clear();
    if (!range)
        return;
    QStringList lines;
    const QTextDocument *doc = source->document();
    for (int i = range->first; i <= range->last; ++i) {
        const QTextBlock b = doc->findBlockByNumber(i);
        if (!b.isValid())
            break;
        lines << b.text();
    }
    target->setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor c(target->document());
    c.select(QTextCursor::Document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.mergeBlockFormat(centred);
    resize(target, pointSize);
}

void resize(QTextEdit *target, double pointSize) {
    QTextDocument *doc = target->document();
    if (doc->isEmpty())
        return;
    // Sizes go on the characters: a style sheet resets the box's own font whenever it is polished.
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    QTextCharFormat size;
    size.setFontPointSize(pointSize > 0 ? pointSize : basePointSize(target));
    all.mergeCharFormat(size);
    // Headings: a line standing alone between blank lines, the page's first line included.
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        const QTextBlock before = b.previous();
        const QTextBlock after = b.next();
        if (b.text().trimmed().isEmpty() || !after.isValid() || !after.text().trimmed().isEmpty())
            continue;
        if (before.isValid() && !before.text().trimmed().isEmpty())
            continue;
        QTextCursor heading(b);
        heading.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        heading.mergeCharFormat(bold);
    }
}

}  // namespace PagedText
