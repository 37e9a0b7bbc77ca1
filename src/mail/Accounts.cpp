#include "mail/Accounts.h"

#include "mail/EMailTab.h"
#include "shell/Vantrel1.h"

QString POP_SERVER;
int POP_PORT = 0;
QString POP_ACCOUNT;
QString POP_PASSWORD;
QString SMTP_SERVER;
int SMTP_PORT = 0;
QString SMTP_ACCOUNT;
QString SMTP_PASSWORD;
int SMTP_AUTHTYPE = 0;

void GetConfigRecord(const QString &accountName) {
    TVantrel1 *m = Vantrel1;
    m->SKIP_FLG = true;
    SMTP_AUTHTYPE = 1;
    DataSet &t = m->ClientDataSet10;
    bool found = false;
    for (t.first(); !t.eof(); t.next()) {
        if (t.fields(AcctField::AccountName).asString() == accountName) {
            found = true;
            break;
        }
    }
    if (found) {
        POP_SERVER = t.fields(AcctField::POPServer).asString();
        POP_PORT = int(t.fields(AcctField::POPPort).asInteger());
        POP_ACCOUNT = t.fields(AcctField::POPAccount).asString();
        if (!t.fields(AcctField::POPPassword).asString().isEmpty())
            POP_PASSWORD = m->UnConvertPassword(t.fields(AcctField::POPPassword).asString());
        SMTP_SERVER = t.fields(AcctField::SMTPServer).asString();
        SMTP_PORT = int(t.fields(AcctField::SMTPPort).asInteger());
        SMTP_ACCOUNT = t.fields(AcctField::SMTPAccount).asString();
        if (!t.fields(AcctField::SMTPPassword).asString().isEmpty())
            SMTP_PASSWORD = m->UnConvertPassword(t.fields(AcctField::SMTPPassword).asString());
        const QString type = t.fields(AcctField::SMTPType).asString();
        if (type == QLatin1String("None"))
            SMTP_AUTHTYPE = 0;
        else if (type == QLatin1String("Simple Login"))
            SMTP_AUTHTYPE = 1;
        m->FROM_EMAIL = t.fields(AcctField::EMailAddress).asString();
        m->EMailTab->Edit16->setText(m->FROM_EMAIL);
    }
    m->SKIP_FLG = false;
}
