// Mail accounts: the account list and the current account on the EMail tab, and the "EMail Setup"
// window driven through its boxes and buttons over real account files.
#include "AccountsFixture.h"
#include "TestFiles.h"
#include "mail/EMailTab.h"
#include "shell/styles/StyleBooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>

namespace {

TEMailTab *mailTab() { return Vantrel1->EMailTab; }

struct Current {
    QString popServer;
    int popPort;
    QString popAccount, popPassword, smtpServer;
    int smtpPort;
    QString smtpAccount, smtpPassword;
    int authType;
    bool operator==(const Current &) const = default;
};

Current current() {
    return {POP_SERVER, POP_PORT,     POP_ACCOUNT,   POP_PASSWORD, SMTP_SERVER,
            SMTP_PORT,  SMTP_ACCOUNT, SMTP_PASSWORD, SMTP_AUTHTYPE};
}

char *toString(const Current &c) {
    return qstrdup(QStringLiteral("{%1:%2 %3 %4 | %5:%6 %7 %8 auth %9}")
                       .arg(c.popServer)
                       .arg(c.popPort)
                       .arg(c.popAccount, c.popPassword.isEmpty() ? "" : "<pw>", c.smtpServer)
                       .arg(c.smtpPort)
                       .arg(c.smtpAccount, c.smtpPassword.isEmpty() ? "" : "<pw>")
                       .arg(c.authType)
                       .toUtf8());
}

}  // namespace
Q_DECLARE_METATYPE(Current)
namespace {

QString accountFile(const AppFixture &app) { return app.path("EMailCfg.cds"); }

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

}  // namespace

class TestAccounts : public QObject {
    Q_OBJECT
private slots:
    // ---- The account list and the current account ----

    void startupListsAccountsAndLoadsTheFirst() {
        AppFixture app;
        AccountRow zed = workAccount();
        zed.name = "Zed";
        writeAccounts(accountFile(app), {zed, homeAccount(), workAccount()});
        app.start();
        QComboBox *list = mailTab()->CMBACCOUNTS;
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QString("Home"));  // index order, not file order
        QCOMPARE(list->itemText(2), QString("Zed"));
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(current(), (Current{"pop.home.example", 995, "ann", "s3cret", "smtp.home.example", 465, "ann.smtp",
                                     "out-Pw9", 1}));
        QCOMPARE(Vantrel1->FROM_EMAIL, QString("ann@home.example"));
        QCOMPARE(mailTab()->Edit16->text(), QString("ann@home.example"));
        QVERIFY(!Vantrel1->SKIP_FLG);
    }

    // Filling the list is no choice of account: a first name that is never found (leading blank)
    // neither cuts the list short nor loads another account; reopening after a backup makes the
    // first account current again.
    void reopeningRebuildsTheListAndLoadsTheFirst() {
        AppFixture app;
        AccountRow lead = workAccount();
        lead.name = " Lead";
        writeAccounts(accountFile(app), {homeAccount(), lead, workAccount()});
        app.start();
        QComboBox *list = mailTab()->CMBACCOUNTS;
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(0), QString(" Lead"));
        QCOMPARE(current(), (Current{"", 0, "", "", "", 0, "", "", 1}));

        list->setCurrentIndex(1);  // Home
        QCOMPARE(POP_SERVER, QString("pop.home.example"));
        mailTab()->Memo1->setPlainText("draft");
        list->setCurrentIndex(2);  // Work
        QCOMPARE(POP_SERVER, QString("mail.work.example"));
        mailTab()->Memo1->setPlainText("draft");
        Vantrel1->ClientDataSet10.close();
        Vantrel1->OpenDataFile10();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(POP_SERVER, QString("mail.work.example"));  // " Lead" is not found: nothing changes
        QCOMPARE(mailTab()->Memo1->toPlainText(), QString("draft"));

        Vantrel1->ClientDataSet10.close();
        writeAccounts(accountFile(app), {workAccount(), homeAccount()});
        Vantrel1->OpenDataFile10();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentText(), QString("Home"));
        QCOMPARE(POP_SERVER, QString("pop.home.example"));
    }

    void choosingAnAccount_data() {
        QTest::addColumn<QList<AccountRow>>("rows");
        QTest::addColumn<int>("choose");
        QTest::addColumn<Current>("expected");
        QTest::addColumn<QString>("from");

        const Current home{"pop.home.example", 995,       "ann", "s3cret", "smtp.home.example", 465,
                           "ann.smtp",         "out-Pw9", 1};
        const Current work{"mail.work.example", 110, "bob", "Work-1", "out.work.example", 587, "bob.smtp", "Smtp#2", 0};
        // clang-format off
        QTest::newRow("another account")
            << QList<AccountRow>{homeAccount(), workAccount()} << 1 << work << "bob@work.example";

        AccountRow twin = workAccount();
        twin.name = "Home";
        QTest::newRow("same name loads the first")
            << QList<AccountRow>{homeAccount(), twin, workAccount()} << 1 << home << "ann@home.example";

        AccountRow alpha = workAccount();
        alpha.name = "Alpha";
        AccountRow blanks = homeAccount();
        blanks.name = "Zed ";
        Current onlyAuth = work;
        onlyAuth.authType = 1;
        QTest::newRow("stored name with blanks is never found")
            << QList<AccountRow>{alpha, blanks} << 1 << onlyAuth << "bob@work.example";
        // clang-format on

        for (const char *type : {"", "none", "Simple login", "Other"}) {
            AccountRow r = workAccount();
            r.smtpType = type;
            Current c = work;
            c.authType = 1;
            QTest::newRow(qPrintable(QString("type '%1' asks for a login").arg(type)))
                << QList<AccountRow>{homeAccount(), r} << 1 << c << "bob@work.example";
        }

        AccountRow noPasswords = workAccount();
        noPasswords.popPassword.clear();
        noPasswords.smtpPassword = "\t ";  // nothing of it is stored
        Current kept = work;
        kept.popPassword = "s3cret";
        kept.smtpPassword = "out-Pw9";
        QTest::newRow("empty stored passwords keep the previous ones")
            << QList<AccountRow>{homeAccount(), noPasswords} << 1 << kept << "bob@work.example";

        AccountRow noPorts = workAccount();
        noPorts.popPort = QVariant();
        noPorts.smtpPort = QVariant();
        Current zeros = work;
        zeros.popPort = 0;
        zeros.smtpPort = 0;
        QTest::newRow("no ports give zero")
            << QList<AccountRow>{homeAccount(), noPorts} << 1 << zeros << "bob@work.example";
    }
    void choosingAnAccount() {
        QFETCH(QList<AccountRow>, rows);
        QFETCH(int, choose);
        QFETCH(Current, expected);
        QFETCH(QString, from);
        AppFixture app;
        writeAccounts(accountFile(app), rows);
        app.start();
        Vantrel1->USEGMAIL_FLG = true;
        mailTab()->Memo1->setPlainText("draft");
        mailTab()->CMBACCOUNTS->setCurrentIndex(-1);
        mailTab()->CMBACCOUNTS->setCurrentIndex(choose);
        QCOMPARE(current(), expected);
        QCOMPARE(Vantrel1->FROM_EMAIL, from);
        QCOMPARE(mailTab()->Edit16->text(), from);
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
        QVERIFY(mailTab()->Memo1->toPlainText().isEmpty());
        QVERIFY(!Vantrel1->SKIP_FLG);
    }

    void choosingDoesNothingWhileSkipFlagIsSet() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount(), workAccount()});
        app.start();
        const Current before = current();
        Vantrel1->SKIP_FLG = true;  // a photo tile was clicked
        Vantrel1->USEGMAIL_FLG = true;
        mailTab()->Memo1->setPlainText("draft");
        mailTab()->CMBACCOUNTS->setCurrentIndex(1);
        QCOMPARE(current(), before);
        QVERIFY(Vantrel1->USEGMAIL_FLG);
        QCOMPARE(mailTab()->Memo1->toPlainText(), QString("draft"));
        QVERIFY(Vantrel1->SKIP_FLG);
    }

    void emptyOrMissingTableLeavesNoAccount() {
        AppFixture app;
        app.start();
        QCOMPARE(mailTab()->CMBACCOUNTS->count(), 0);
        QCOMPARE(current(), (Current{"", 0, "", "", "", 0, "", "", 0}));
        app.stop();
        // the empty table is written at exit, readable by its owner only
        QVERIFY(QFile::exists(accountFile(app)));
        QCOMPARE(QFile::permissions(accountFile(app)) &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
    }

    void damagedFileIsNamedAndLeftUntouched() {
        AppFixture app;
        const QByteArray junk("not a table file at all\n");
        testfiles::writeFile(accountFile(app), junk);
        bool started = true;
        try {
            app.start();
        } catch (const EAppError &e) {
            started = false;
            QVERIFY2(e.message().contains("EMailCfg.cds"), qPrintable(e.message()));
        }
        QVERIFY(!started);
        app.stop();
        QCOMPARE(testfiles::readAll(accountFile(app)), junk);
    }

    void setupButtonShowsTheWindowAndLeavesGmail() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        Vantrel1->USEGMAIL_FLG = true;
        click(mailTab()->EMSetup);
        QVERIFY(EMailSet1->isVisible());
        QVERIFY(!EMailSet1->isModal());
        QVERIFY(!Vantrel1->USEGMAIL_FLG);
        QCOMPARE(EMailSet1->windowTitle(), QString("EMail Setup"));
        QCOMPARE(EMailSet1->size(), QSize(527, 370));
        QCOMPARE(mailTab()->EMSetup->toolTip(), QString("Setup and Maintain EMail Accounts"));
    }

    // ---- Setup window: opening and browsing ----

    void opensOnTheFirstAccountUnchanged() {
        AppFixture app;
        writeAccounts(accountFile(app), {workAccount(), homeAccount()});
        app.start();
        mailTab()->CMBACCOUNTS->setCurrentIndex(1);  // Work is current
        const QByteArray before = testfiles::readAll(accountFile(app));
        TEMailSet1 *w = openSetup();
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Browse);
        QCOMPARE(w->TabControl1->currentWidget(), w->TabItem1);
        QCOMPARE(w->AccountName->text(), QString("Home"));
        QCOMPARE(w->Email->text(), QString("ann@home.example"));
        QCOMPARE(w->POPPort->text(), QString("995"));
        QVERIFY(w->CHKSECURE->isChecked());
        QCOMPARE(w->cboAuthType->currentText(), QString("Simple Login"));
        // user names and passwords are the current account's, whichever record is shown
        QCOMPARE(w->POPAccount->text(), QString("bob"));
        QCOMPARE(w->SMTPAccount->text(), QString("bob.smtp"));
        QCOMPARE(w->POPPassword->text(), QString("Work-1"));
        QCOMPARE(w->SMTPPassword->text(), QString("Smtp#2"));
        QCOMPARE(w->POPPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(w->SMTPPassword->echoMode(), QLineEdit::Password);
        click(w->CancelBtn);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->ClientDataSet10.active());
        QCOMPARE(testfiles::readAll(accountFile(app)), before);  // nothing changed, nothing written
    }

    void nextAndPriorStopAtTheEndsAndRefillTheBoxes() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount(), workAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        click(w->NextBtn);
        QCOMPARE(w->AccountName->text(), QString("Work"));
        QCOMPARE(w->POPPassword->text(), QString("Work-1"));  // the record's own, unscrambled
        QVERIFY(!w->CHKSECURE->isChecked());
        w->POPAccount->setText("typed");
        w->SMTPPassword->setText("typed");
        click(w->NextBtn);  // past the end: stays, boxes filled from the record again
        QCOMPARE(w->AccountName->text(), QString("Work"));
        QCOMPARE(w->POPAccount->text(), QString("bob"));
        QCOMPARE(w->SMTPPassword->text(), QString("Smtp#2"));
        click(w->PriorBtn);
        click(w->PriorBtn);
        QCOMPARE(w->AccountName->text(), QString("Home"));
        QCOMPARE(w->SMTPAccount->text(), QString("ann.smtp"));
        QVERIFY(w->CHKSECURE->isChecked());
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Browse);
    }

    // Showing an account only reflects its POP port in the box: the SMTP port 587 of an account
    // with POP port 110, shown after one with 995, stays 587.
    void browsingNeverRewritesPorts() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount(), workAccount()});
        app.start();
        const auto before = accountsIn(accountFile(app));
        TEMailSet1 *w = openSetup();
        click(w->NextBtn);
        QCOMPARE(w->SMTPPort->text(), QString("587"));
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Browse);
        click(w->PriorBtn);
        click(w->NextBtn);
        click(w->OKBtn);  // the POP tab is complete: OK closes
        QVERIFY(!w->isVisible());
        QCOMPARE(accountsIn(accountFile(app)), before);
    }

    // ---- Setup window: derived values ----

    void secureBoxSetsBothPorts() {
        AppFixture app;
        writeAccounts(accountFile(app), {workAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        w->CHKSECURE->click();
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Edit);
        QCOMPARE(w->POPPort->text(), QString("995"));
        QCOMPARE(w->SMTPPort->text(), QString("465"));
        w->CHKSECURE->click();
        QCOMPARE(w->POPPort->text(), QString("110"));
        QCOMPARE(w->SMTPPort->text(), QString("25"));

        // only "110" and "995" as typed move the box
        for (const char *text : {"0995", "995 ", "110.0", ""}) {
            for (bool was : {false, true}) {
                w->CHKSECURE->setChecked(was);
                w->POPPort->setText(text);
                w->SetCHKSecure();
                QCOMPARE(w->CHKSECURE->isChecked(), was);
            }
        }
        w->POPPort->setText("995");
        w->SetCHKSecure();
        QVERIFY(w->CHKSECURE->isChecked());
    }

    void smtpServerFromPopServer_data() {
        QTest::addColumn<QString>("pop");
        QTest::addColumn<QString>("smtpBefore");
        QTest::addColumn<QString>("smtpAfter");
        // clang-format off
        QTest::newRow("pop. prefix") << "pop.mail.example" << "" << "smtp.mail.example";
        QTest::newRow("pop3 inside") << "mail.pop3.example" << "" << "mail.smtp3.example";
        QTest::newRow("only the first pop") << "pop.pop.example" << "" << "smtp.pop.example";
        QTest::newRow("inside a word") << "apop.example" << "" << "asmtp.example";
        QTest::newRow("capitals only") << "POP.mail.example" << "" << "";
        QTest::newRow("no pop") << "mail.example" << "" << "";
        QTest::newRow("filled smtp is kept") << "pop.mail.example" << "out.example" << "out.example";
        // clang-format on
    }
    void smtpServerFromPopServer() {
        QFETCH(QString, pop);
        QFETCH(QString, smtpBefore);
        QFETCH(QString, smtpAfter);
        AppFixture app;
        AccountRow r = workAccount();
        r.smtpServer = smtpBefore;
        writeAccounts(accountFile(app), {r});
        app.start();
        TEMailSet1 *w = openSetup();
        enter(w->POPServer, pop);
        QCOMPARE(w->SMTPServer->text(), smtpAfter);
        QCOMPARE(w->ClientDataSet10.fields(AcctField::SMTPServer).asString(), smtpAfter);
        QCOMPARE(w->ClientDataSet10.fields(AcctField::POPServer).asString(), pop);
    }

    void boxHelpers() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        // the POP password fills an empty SMTP password only
        w->SMTPPassword->clear();
        enter(w->POPPassword, "pw-one");
        QCOMPARE(w->SMTPPassword->text(), QString("pw-one"));
        enter(w->POPPassword, "pw-two");
        QCOMPARE(w->SMTPPassword->text(), QString("pw-one"));
        // EMail copies the address into both user names, not when it is blank
        click(w->EMailBtn);
        QCOMPARE(w->POPAccount->text(), QString("ann@home.example"));
        QCOMPARE(w->SMTPAccount->text(), QString("ann@home.example"));
        w->POPAccount->setText("kept");
        w->Email->setText("   ");
        click(w->EMailBtn);
        QCOMPARE(w->POPAccount->text(), QString("kept"));
        // the mask buttons are the only way to show a password
        click(w->PasswordBtn);
        QCOMPARE(w->POPPassword->echoMode(), QLineEdit::Normal);
        QCOMPARE(w->SMTPPassword->echoMode(), QLineEdit::Password);
        click(w->PasswordBtn);
        QCOMPARE(w->POPPassword->echoMode(), QLineEdit::Password);
        click(w->PasswordBtn2);
        QCOMPARE(w->SMTPPassword->echoMode(), QLineEdit::Normal);
    }

    // ---- Setup window: Add, Edit, Save, Delete ----

    void addAndSaveWritesTheAccount() {
        AppFixture app;
        writeAccounts(accountFile(app), {workAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        click(w->AddBtn);
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Insert);
        QCOMPARE(w->focusWidget(), w->Email);
        QCOMPARE(w->POPPort->text(), QString("110"));
        QCOMPARE(w->SMTPPort->text(), QString("25"));
        QCOMPARE(w->cboAuthType->currentText(), QString("Simple Login"));
        QVERIFY(!w->CHKSECURE->isChecked());
        enter(w->Email, "cy@new.example");
        QCOMPARE(w->POPAccount->text(), QString("bob"));  // the current account's user names
        enter(w->AccountName, "New");
        enter(w->POPServer, "pop.new.example");
        w->CHKSECURE->click();
        enter(w->POPAccount, "cy");
        enter(w->POPPassword, "New+pw1");
        w->TabControl1->setCurrentWidget(w->TabItem2);
        w->cboAuthType->setCurrentIndex(0);
        enter(w->SMTPAccount, "cy.out");
        click(w->SaveBtn);
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Browse);
        // the current account's passwords become the boxes'; the rest of it stays
        QCOMPARE(POP_PASSWORD, QString("New+pw1"));
        QCOMPARE(SMTP_PASSWORD, QString("Smtp#2"));  // the box was not empty, so it kept its password
        QCOMPARE(POP_SERVER, QString("mail.work.example"));

        const auto rows = accountsIn(accountFile(app));  // written at once
        QCOMPARE(rows.size(), 2);
        QStringList saved = rows[1];  // the file keeps the order of posting
        QCOMPARE(saved.mid(0, 4), (QStringList{"New", "pop.new.example", "995", "cy"}));
        QVERIFY(saved[4] != "New+pw1");
        QCOMPARE(Vantrel1->UnConvertPassword(saved[4]), QString("New+pw1"));
        QCOMPARE(saved.mid(5, 5), (QStringList{"cy@new.example", "smtp.new.example", "465", "None", "cy.out"}));
        QCOMPARE(Vantrel1->UnConvertPassword(saved[10]), QString("Smtp#2"));
        QVERIFY(!saved[11].isEmpty());
        QCOMPARE(QFile::permissions(accountFile(app)) &
                     (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(!testfiles::readAll(accountFile(app)).contains("New+pw1"));

        // listed only after a restart
        QCOMPARE(mailTab()->CMBACCOUNTS->count(), 1);
        app.restart();
        QCOMPARE(mailTab()->CMBACCOUNTS->itemText(0), QString("New"));
        QCOMPARE(POP_PASSWORD, QString("New+pw1"));
        QCOMPARE(SMTP_AUTHTYPE, 0);
    }

    // Posted but unsaved changes reach the file when the program ends with the window open.
    void exitWritesPostedChanges() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        click(w->EditBtn);
        enter(w->AccountName, "Renamed");
        click(w->NextBtn);  // posts
        click(w->AddBtn);
        enter(w->AccountName, "Unposted");
        app.stop();
        const auto rows = accountsIn(accountFile(app));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QString("Renamed"));
    }

    void saveAndDeleteOutsideEditingSayWhy_data() {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        // clang-format off
        QTest::newRow("save, not editing") << false << "SaveBtn" << "The account is not being edited";
        QTest::newRow("save, empty table") << true << "SaveBtn" << "There is no account to save";
        QTest::newRow("delete, empty table") << true << "DeleteBtn" << "There is no account to delete";
        // clang-format on
    }
    void saveAndDeleteOutsideEditingSayWhy() {
        QFETCH(bool, empty);
        QFETCH(QString, button);
        QFETCH(QString, message);
        AppFixture app;
        writeAccounts(accountFile(app), empty ? QList<AccountRow>{} : QList<AccountRow>{homeAccount()});
        app.start();
        const QByteArray before = testfiles::readAll(accountFile(app));
        const Current was = current();
        TEMailSet1 *w = openSetup();
        w->POPPassword->setText("not saved");
        click(w->findChild<QPushButton *>(button));
        QCOMPARE(app.dialogs.messages.size(), 1);
        QVERIFY2(app.dialogs.messages[0].startsWith(message), qPrintable(app.dialogs.messages[0]));
        QVERIFY(app.dialogs.errors.isEmpty());
        QCOMPARE(current(), was);
        click(w->CancelBtn);
        QCOMPARE(testfiles::readAll(accountFile(app)), before);
    }

    void deleteRemovesTheShownAccountOrTheNewOne() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount(), workAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        click(w->AddBtn);
        enter(w->AccountName, "Gone");
        click(w->DeleteBtn);  // gives up the new record
        QCOMPARE(w->ClientDataSet10.recordCount(), 2);
        QCOMPARE(w->AccountName->text(), QString("Home"));
        click(w->DeleteBtn);  // no question
        QVERIFY(app.dialogs.questions.isEmpty());
        QCOMPARE(w->AccountName->text(), QString("Work"));
        QCOMPARE(accountsIn(accountFile(app)).size(), 2);  // reaches the file when the window closes
        w->close();
        const auto rows = accountsIn(accountFile(app));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QString("Work"));
    }

    void movingOnPostsWithTheCurrentPasswords() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount(), workAccount()});
        app.start();  // Home is current
        TEMailSet1 *w = openSetup();
        click(w->NextBtn);
        click(w->EditBtn);
        QCOMPARE(w->focusWidget(), w->POPServer);
        enter(w->POPServer, "mail2.work.example");
        click(w->PriorBtn);  // posts the changed Work record
        w->close();
        const auto rows = accountsIn(accountFile(app));
        QCOMPARE(rows[1][1], QString("mail2.work.example"));
        // an edit posted by a move stores the current account's passwords
        QCOMPARE(Vantrel1->UnConvertPassword(rows[1][4]), QString("s3cret"));
        QCOMPARE(Vantrel1->UnConvertPassword(rows[1][10]), QString("out-Pw9"));
    }

    void portBoxes() {
        AppFixture app;
        writeAccounts(accountFile(app), {workAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        enter(w->SMTPPort, "70000");  // refused, the field keeps its port
        QCOMPARE(app.dialogs.messages.size(), 1);
        QVERIFY(app.dialogs.messages[0].contains("0 to 65535"));
        QCOMPARE(w->SMTPPort->text(), QString("587"));
        QCOMPARE(w->ClientDataSet10.state(), DataSet::State::Browse);
        enter(w->SMTPPort, "2525");
        QCOMPARE(w->ClientDataSet10.fields(AcctField::SMTPPort).asInteger(), 2525);
        enter(w->POPPort, "abc");  // no number: no port
        QVERIFY(w->ClientDataSet10.fields(AcctField::POPPort).isNull());
    }

    // ---- Setup window: OK ----

    void okMakesTheShownBoxesCurrent_data() {
        QTest::addColumn<QString>("popPort");
        QTest::addColumn<QString>("smtpPort");
        QTest::addColumn<int>("auth");
        QTest::addColumn<int>("expectPop");
        QTest::addColumn<int>("expectSmtp");
        // clang-format off
        QTest::newRow("numbers") << "995" << "465" << 0 << 995 << 465;
        QTest::newRow("not numbers") << "x1" << "" << 1 << 110 << 25;
        QTest::newRow("no type chosen") << "110" << "2525" << -1 << 110 << 2525;
        // clang-format on
    }
    void okMakesTheShownBoxesCurrent() {
        QFETCH(QString, popPort);
        QFETCH(QString, smtpPort);
        QFETCH(int, auth);
        QFETCH(int, expectPop);
        QFETCH(int, expectSmtp);
        AppFixture app;
        app.start();  // no account file: an account current that is in no table
        TEMailSet1 *w = openSetup();
        QCOMPARE(w->ClientDataSet10.recordCount(), 0);
        QVERIFY(w->AccountName->text().isEmpty());
        enter(w->Email, "nia@nowhere.example");
        enter(w->AccountName, "Nowhere");
        enter(w->POPServer, "pop.nowhere.example");
        enter(w->POPPort, popPort);
        enter(w->POPAccount, "nia");
        enter(w->POPPassword, "Pw-1 x");
        w->TabControl1->setCurrentWidget(w->TabItem2);
        QCOMPARE(w->SMTPServer->text(), QString("smtp.nowhere.example"));
        enter(w->SMTPPort, smtpPort);
        enter(w->SMTPAccount, "nia.out");
        enter(w->SMTPPassword, "Pw-2");
        w->cboAuthType->setCurrentIndex(auth);
        w->TabControl1->setCurrentWidget(w->TabItem1);
        click(w->OKBtn);
        QVERIFY(!w->isVisible());
        QCOMPARE(current(), (Current{"pop.nowhere.example", expectPop, "nia", "Pw-1 x", "smtp.nowhere.example",
                                     expectSmtp, "nia.out", "Pw-2", auth}));
        QCOMPARE(Vantrel1->FROM_EMAIL, QString("nia@nowhere.example"));
        QVERIFY(mailTab()->Edit16->text().isEmpty());  // the From box is not touched
        QCOMPARE(mailTab()->CMBACCOUNTS->count(), 0);
        QCOMPARE(accountsIn(accountFile(app)).size(), 0);  // the missing file is written empty
    }

    void okRefusesAPortBeyondSixteenBits() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        const Current was = current();
        TEMailSet1 *w = openSetup();
        w->POPPort->setText("65536");
        click(w->OKBtn);
        QVERIFY(w->isVisible());
        QCOMPARE(current(), was);
        QCOMPARE(app.dialogs.messages.size(), 1);
        QCOMPARE(w->focusWidget(), w->POPPort);
    }

    void okValidatesOnlyTheActiveTab_data() {
        QTest::addColumn<bool>("smtpTab");
        QTest::addColumn<QString>("emptied");
        for (const char *box : {"AccountName", "POPServer", "POPAccount", "POPPassword", "Email"})
            QTest::newRow(box) << false << box;
        for (const char *box : {"SMTPServer", "SMTPAccount", "SMTPPassword"})
            QTest::newRow(box) << true << box;
    }
    void okValidatesOnlyTheActiveTab() {
        QFETCH(bool, smtpTab);
        QFETCH(QString, emptied);
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        const Current was = current();
        TEMailSet1 *w = openSetup();
        QLineEdit *box = w->findChild<QLineEdit *>(emptied);
        box->setText("  ");
        // a blank box on the other tab does not count
        (smtpTab ? w->AccountName : w->SMTPServer)->clear();
        w->TabControl1->setCurrentWidget(smtpTab ? w->TabItem2 : w->TabItem1);
        click(w->OKBtn);
        QVERIFY(w->isVisible());
        QCOMPARE(w->focusWidget(), box);
        QCOMPARE(current(), was);
        QVERIFY(app.dialogs.messages.isEmpty());
        box->setText("filled");
        click(w->OKBtn);
        QVERIFY(!w->isVisible());
    }

    // ---- Setup window: Go, Help, style ----

    void goOpensTheServerListPage() {
        AppFixture app;
        app.start();
        TEMailSet1 *w = openSetup();
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        click(w->GoBtn);
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(catcher.urls, QList<QUrl>{QUrl(TEMailSet1::MailServerListPage)});
        QCOMPARE(w->Label12->text(), QString(TEMailSet1::MailServerListPage));
        QCOMPARE(w->Label13->text(), QString(TEMailSet1::MailServerListPage));
    }

    void takesTheMainWindowsStyleEachTimeItIsShown() {
        AppFixture app;
        app.start();
        Vantrel1->SetStyle(StyleBooks::indexOf("Dark"));
        TEMailSet1 *w = openSetup();
        QCOMPARE(StyleBooks::appliedIndex(w), StyleBooks::indexOf("Dark"));
        w->close();
        Vantrel1->SetStyle(StyleBooks::indexOf("Light"));
        openSetup();
        QCOMPARE(StyleBooks::appliedIndex(w), StyleBooks::indexOf("Light"));
    }

    void damagedFileWhenTheWindowOpens() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        const QByteArray junk("\x00\x01garbage", 9);
        testfiles::writeFile(accountFile(app), junk);
        TEMailSet1 *w = openSetup();
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors[0].contains("EMailCfg.cds"), qPrintable(app.dialogs.errors[0]));
        app.stop();
        QCOMPARE(testfiles::readAll(accountFile(app)), junk);
    }

    // ---- Account payload ----

    void payloadBytes_data() {
        QTest::addColumn<AccountRow>("row");
        QTest::addColumn<QByteArray>("lines");
        TScrambler s;
        s.LoadpasswrdArr();
        const QByteArray pw1 = s.ConvertPassword("s3cret").toUtf8();
        const QByteArray pw2 = s.ConvertPassword("out-Pw9").toUtf8();
        QTest::newRow("with ports") << homeAccount()
                                    << "|##|\nHome\npop.home.example\n995\nann\n" + pw1 +
                                           "\nann@home.example\nsmtp.home.example\n465\nSimple Login\nann.smtp\n" + pw2;
        AccountRow bare{"Bare", "", {}, "", "", "b\xc3\xa9@x.example", "", {}, "", "", ""};
        bare.email = QString::fromUtf8("b\xc3\xa9@x.example");
        QTest::newRow("without ports or values")
            << bare << QByteArray("|##|\nBare\n\n\n\n\nb\xc3\xa9@x.example\n\n\n\n\n");
    }
    void payloadBytes() {
        QFETCH(AccountRow, row);
        QFETCH(QByteArray, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath("EMailCfg.cds");
        writeAccounts(path, {row});
        DataSet t;
        t.setFileName(path);
        t.open();
        t.first();
        const QByteArray payload = AccountPayload(t);
        QCOMPARE(payload, QByteArray("\xEF\xBB\xBF") + lines);
        QCOMPARE(payload.count('\n'), 11);
        t.edit();  // a record being edited sends what the edit holds
        t.fields(AcctField::AccountName).setValue("Edited");
        QVERIFY(AccountPayload(t).startsWith("\xEF\xBB\xBF|##|\nEdited\n"));
    }

    void sendWithNoPeerDoesNothing() {
        AppFixture app;
        writeAccounts(accountFile(app), {homeAccount()});
        app.start();
        TEMailSet1 *w = openSetup();
        click(w->SendBtn);
        QVERIFY(app.dialogs.questions.isEmpty());
        QVERIFY(app.dialogs.errors.isEmpty());
        QVERIFY(w->Memo1->toPlainText().isEmpty());
        QVERIFY(!w->Memo1->isVisible());
    }

    // ---- Port texts ----

    void portTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("port");
        QTest::newRow("plain") << "110" << int(PortText::Number) << 110;
        QTest::newRow("leading zero") << "0995" << int(PortText::Number) << 995;
        QTest::newRow("blanks") << " 25 " << int(PortText::Number) << 25;
        QTest::newRow("highest") << "65535" << int(PortText::Number) << 65535;
        QTest::newRow("beyond 16 bits") << "65536" << int(PortText::OutOfRange) << 0;
        QTest::newRow("wraps to 995 in 16 bits") << "66531" << int(PortText::OutOfRange) << 0;
        QTest::newRow("negative") << "-1" << int(PortText::OutOfRange) << 0;
        QTest::newRow("too long for any integer") << "99999999999999999999999" << int(PortText::OutOfRange) << 0;
        QTest::newRow("empty") << "" << int(PortText::NotNumber) << 0;
        QTest::newRow("letters") << "pop" << int(PortText::NotNumber) << 0;
        QTest::newRow("decimal") << "110.0" << int(PortText::NotNumber) << 0;
        QTest::newRow("sign only") << "-" << int(PortText::NotNumber) << 0;
        QTest::newRow("other digits") << QString::fromUtf8("\xd9\xa1\xd9\xa1\xd9\xa0") << int(PortText::NotNumber) << 0;
    }
    void portTexts() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, port);
        int got = 0;
        QCOMPARE(int(parsePortText(text, &got)), kind);
        QCOMPARE(got, port);
    }
};

QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
