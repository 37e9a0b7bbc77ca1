#pragma once
// Account table files written before the application starts, and the setup window driven
// through its own boxes and buttons.
#include "AppFixture.h"
#include "mail/Accounts.h"
#include "mail/EMailSet1.h"
#include "shell/Scrambler.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

struct AccountRow {
    QString name, popServer;
    QVariant popPort;
    QString popAccount, popPassword, email, smtpServer;
    QVariant smtpPort;
    QString smtpType, smtpAccount, smtpPassword;
};
Q_DECLARE_METATYPE(AccountRow)

// Writes "EMailCfg.cds" with the rows in this order; passwords are given in clear text and
// stored scrambled. An empty text is stored as no value.
inline void writeAccounts(const QString &path, const QList<AccountRow> &rows) {
    TScrambler s;
    s.LoadpasswrdArr();
    DataSet t;
    t.setFieldDefs(accountTableFields());
    t.setOwnerOnly(true);
    t.setFileName(path);
    t.createDataSet();
    auto text = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
    for (const AccountRow &r : rows) {
        using namespace AcctField;
        t.append();
        t.fields(AccountName).setValue(text(r.name));
        t.fields(POPServer).setValue(text(r.popServer));
        t.fields(POPPort).setValue(r.popPort);
        t.fields(POPAccount).setValue(text(r.popAccount));
        t.fields(POPPassword).setValue(text(s.ConvertPassword(r.popPassword)));
        t.fields(EMailAddress).setValue(text(r.email));
        t.fields(SMTPServer).setValue(text(r.smtpServer));
        t.fields(SMTPPort).setValue(r.smtpPort);
        t.fields(SMTPType).setValue(text(r.smtpType));
        t.fields(SMTPAccount).setValue(text(r.smtpAccount));
        t.fields(SMTPPassword).setValue(text(s.ConvertPassword(r.smtpPassword)));
        t.post();
    }
    t.saveToFile();
}

// The rows of an account table file, each as its twelve field texts.
inline QList<QStringList> accountsIn(const QString &path) {
    DataSet t(QStringLiteral("check"));
    t.setFileName(path);
    t.open();
    QList<QStringList> rows;
    for (t.first(); !t.eof(); t.next()) {
        QStringList r;
        for (int i = 0; i < t.fieldCount(); ++i)
            r << (t.fields(i).isNull() ? QString() : t.fields(i).asString());
        rows << r;
    }
    return rows;
}

inline AccountRow homeAccount() {
    return {"Home", "pop.home.example", 995,        "ann",    "s3cret", "ann@home.example", "smtp.home.example",
            465,    "Simple Login",     "ann.smtp", "out-Pw9"};
}
inline AccountRow workAccount() {
    return {"Work", "mail.work.example", 110,     "bob", "Work-1", "bob@work.example", "out.work.example", 587,
            "None", "bob.smtp",          "Smtp#2"};
}

// Shows the setup window as the "Setup" button does and makes it the active window.
inline TEMailSet1 *openSetup() {
    EMailSet1->show();
    EMailSet1->activateWindow();
    if (!QTest::qWaitForWindowActive(EMailSet1))
        qWarning("setup window not active");
    return EMailSet1;
}

// Types text into a box as a user does and leaves it with Tab.
inline void enter(QLineEdit *box, const QString &text) {
    box->setFocus();
    box->selectAll();
    if (text.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
}

inline void click(QAbstractButton *b) { QTest::mouseClick(b, Qt::LeftButton); }
