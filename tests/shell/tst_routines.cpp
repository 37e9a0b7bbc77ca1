#include "shell/Routines.h"
#include "shell/Scrambler.h"

#include <QSet>
#include <QtTest>

class TestRoutines : public QObject {
    Q_OBJECT
private slots:
    void inStrRev_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("ch");
        QTest::addColumn<int>("pos");
        QTest::newRow("last slash") << "/Users/me/pic.jpg" << QChar('/') << 10;
        QTest::newRow("last dot") << "/Users/me/pic.jpg" << QChar('.') << 14;
        QTest::newRow("absent") << "pic.jpg" << QChar('/') << -1;
        QTest::newRow("empty") << "" << QChar('/') << -1;
        QTest::newRow("only the char") << "/" << QChar('/') << 1;
        QTest::newRow("dot in folder only") << "/a.b/file" << QChar('.') << 3;
        QTest::newRow("no case folding") << "ABC" << QChar('b') << -1;
    }
    void inStrRev() {
        QFETCH(QString, text);
        QFETCH(QChar, ch);
        QFETCH(int, pos);
        QCOMPARE(InStrRev(text, ch), pos);
    }

    void flopDate_data() {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("7 Mar 2015 09:05:03") << QDateTime(QDate(2015, 3, 7), QTime(9, 5, 3)) << "20150307953";
        QTest::newRow("25 Nov 2024 14:30:00") << QDateTime(QDate(2024, 11, 25), QTime(14, 30, 0)) << "2024112514300";
        QTest::newRow("midnight") << QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0)) << "20200101000";
        QTest::newRow("ambiguous a") << QDateTime(QDate(2015, 3, 7), QTime(1, 22, 45)) << "2015030712245";
        QTest::newRow("ambiguous b") << QDateTime(QDate(2015, 3, 7), QTime(12, 2, 45)) << "2015030712245";
        QTest::newRow("two-digit month and day")
            << QDateTime(QDate(2015, 12, 31), QTime(23, 59, 59, 999)) << "20151231235959";
    }
    void flopDate() {
        QFETCH(QDateTime, moment);
        QFETCH(QString, stamp);
        QCOMPARE(FlopDate(moment), stamp);
    }

    void scramblerTableIsAPermutation() {
        TScrambler s;
        s.LoadpasswrdArr();
        QSet<QString> plain, scrambled;
        for (int i = 1; i < TScrambler::Slots; ++i) {
            QCOMPARE(s.ALPHA_ARR[i].size(), 1);
            plain.insert(s.ALPHA_ARR[i]);
            scrambled.insert(s.ALPHCNV_ARR[i]);
        }
        QVERIFY(s.ALPHA_ARR[0].isEmpty());
        QCOMPARE(plain.size(), 92);
        QCOMPARE(scrambled, plain);
        QVERIFY(!plain.contains(" "));
    }

    void scramblerRoundTrip_data() {
        QTest::addColumn<QString>("clear");
        QTest::addColumn<QString>("kept");
        // clang-format off
        QTest::newRow("empty") << "" << "";
        QTest::newRow("letters digits punctuation") << "Secr3t!#Pw" << "Secr3t!#Pw";
        QTest::newRow("blank dropped") << "two words" << "twowords";
        QTest::newRow("non-ascii dropped") << QString::fromUtf8("pässwörd") << "psswrd";
        QTest::newRow("left-out punctuation dropped") << "a\\b`c" << "abc";
        // clang-format on
    }
    void scramblerRoundTrip() {
        QFETCH(QString, clear);
        QFETCH(QString, kept);
        TScrambler s;
        s.LoadpasswrdArr();
        const QString stored = s.ConvertPassword(clear);
        QCOMPARE(stored.size(), kept.size());
        QCOMPARE(s.UnConvertPassword(stored), kept);
        if (!kept.isEmpty())
            QVERIFY(stored != kept);
    }

    void scramblerCharacterwise() {
        TScrambler s;
        s.LoadpasswrdArr();
        const QString aa = s.ConvertPassword("aa");
        QCOMPARE(aa[0], aa[1]);
        QVERIFY(s.ConvertPassword("a") != s.ConvertPassword("A"));
        QCOMPARE(s.UnConvertPassword(QString::fromUtf8("é ") + s.ConvertPassword("x")), QString("x"));
    }
};

QTEST_APPLESS_MAIN(TestRoutines)
#include "tst_routines.moc"
