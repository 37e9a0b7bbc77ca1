#pragma once
// Small routines every subsystem uses.
#include <QChar>
#include <QDateTime>
#include <QString>

// 1-based position of the last occurrence of ch in text (exact match), or -1.
int InStrRev(const QString &text, QChar ch);

// Date stamp: year, two-digit month and day, then hour, minute and second without leading
// zeros, run together ("20150307953" for 7 March 2015 09:05:03).
QString FlopDate(const QDateTime &moment);
