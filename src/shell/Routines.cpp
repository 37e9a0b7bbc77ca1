#include "shell/Routines.h"

int InStrRev(const QString &text, QChar ch) {
    for (qsizetype i = text.size(); i >= 1; --i) {
        if (text.at(i - 1) == ch)
            return int(i);
    }
    return -1;
}

QString FlopDate(const QDateTime &moment) {
    const QDate d = moment.date();
    const QTime t = moment.time();
    return QString::number(d.year()) + QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')) + QString::number(t.hour()) +
           QString::number(t.minute()) + QString::number(t.second());
}
