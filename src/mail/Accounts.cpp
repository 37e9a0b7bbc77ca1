#include "mail/Accounts.h"

#include "mail/EMailTab.h"
#include "shell/Vantrel1.h"

#include <QStringList>

QString POP_SERVER;
int POP_PORT = 0;
QString POP_ACCOUNT;
QString POP_PASSWORD;
QString SMTP_SERVER;
int SMTP_PORT = 0;
QString SMTP_ACCOUNT;
QString SMTP_PASSWORD;
int SMTP_AUTHTYPE = 0;

void InitCurrentAccount() {
    POP_SERVER.clear();
    POP_PORT = 0;
    POP_ACCOUNT.clear();
    POP_PASSWORD.clear();
    SMTP_SERVER.clear();
    SMTP_PORT = 0;
    SMTP_ACCOUNT.clear();
    SMTP_PASSWORD.clear();
    SMTP_AUTHTYPE = 0;
}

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

QByteArray AccountPayload(DataSet &t) {
    using namespace AcctField;
    QStringList lines{QStringLiteral("|##|")};
    for (int f : {AccountName, POPServer, POPPort, POPAccount, POPPassword, EMailAddress, SMTPServer, SMTPPort,
                  SMTPType, SMTPAccount, SMTPPassword}) {
        const FieldRef field = t.fields(f);
        lines << (field.isNull() ? QString() : field.asString());
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + lines.join(QLatin1Char('\n')).toUtf8();
}

PortText parsePortText(const QString &text, int *port) {
    const QString t = text.trimmed();
    const qsizetype start = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (t.size() == start)
        return PortText::NotNumber;
    for (qsizetype i = start; i < t.size(); ++i) {
        if (t[i] < QLatin1Char('0') || t[i] > QLatin1Char('9'))
            return PortText::NotNumber;
    }
    // Digits only: a number, though maybe too long for any integer.
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    if (!ok || n < 0 || n > 65535)
        return PortText::OutOfRange;
    if (port)
        *port = int(n);
    return PortText::Number;
}
