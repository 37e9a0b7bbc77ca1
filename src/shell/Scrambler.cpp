#include "shell/Scrambler.h"

namespace {
// The pairing is part of the account file format: changing it makes stored passwords unreadable.
const char kPlain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!\"#$%&'()*+,-./:;<=>?@[]^_{|}~";
const char kScrambled[] =
    ".Gs-NBz]^UL@'mtv4kIF<Xdh{~E:ycM*x?K>2#_VD,Ri8aYp5bng=P!0|O(Zqu9&JTjQ[36W7$)S;H1wA/el}rC%o+f\"";
static_assert(sizeof(kPlain) == 93 && sizeof(kScrambled) == 93);
}  // namespace

void TScrambler::LoadpasswrdArr() {
    for (int i = 1; i < Slots; ++i)
        ALPHA_ARR[i] = QString(QLatin1Char(kPlain[i - 1]));
    for (int i = 1; i < Slots; ++i)
        ALPHCNV_ARR[i] = QString(QLatin1Char(kScrambled[i - 1]));
}

QString TScrambler::map(const QString &in, const QString (&from)[Slots], const QString (&to)[Slots]) {
    QString out;
    for (const QChar c : in) {
        for (int i = 1; i < Slots; ++i) {
            if (from[i].size() == 1 && from[i].at(0) == c) {
                out += to[i];
                break;
            }
        }
    }
    return out;
}

QString TScrambler::ConvertPassword(const QString &clear) const { return map(clear, ALPHA_ARR, ALPHCNV_ARR); }

QString TScrambler::UnConvertPassword(const QString &stored) const { return map(stored, ALPHCNV_ARR, ALPHA_ARR); }
