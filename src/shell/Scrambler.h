#pragma once
// Substitution table for stored mail passwords: 92 characters, each paired one-to-one with
// another of the same 92. Characters outside the table are dropped.
#include <QString>

class TScrambler {
public:
    static constexpr int Slots = 93;  // slot 0 unused
    QString ALPHA_ARR[Slots];
    QString ALPHCNV_ARR[Slots];

    void LoadpasswrdArr();
    QString ConvertPassword(const QString &clear) const;
    QString UnConvertPassword(const QString &stored) const;

private:
    static QString map(const QString &in, const QString (&from)[Slots], const QString (&to)[Slots]);
};
