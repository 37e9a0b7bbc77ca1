#pragma once
// The account table ("EMailCfg.cds") and the current account.
#include "platform/dataset/DataSet.h"

namespace AcctField {
enum {
    AccountName,
    POPServer,
    POPPort,
    POPAccount,
    POPPassword,
    EMailAddress,
    SMTPServer,
    SMTPPort,
    SMTPType,
    SMTPAccount,
    SMTPPassword,
    LastUpdated
};
}

inline QList<FieldDef> accountTableFields() {
    return {
        {QStringLiteral("AccountName"), FieldType::String, 20},
        {QStringLiteral("POPServer"), FieldType::String, 50},
        {QStringLiteral("POPPort"), FieldType::Integer, 0},
        {QStringLiteral("POPAccount"), FieldType::String, 50},
        {QStringLiteral("POPPassword"), FieldType::String, 20},
        {QStringLiteral("EMailAddress"), FieldType::String, 50},
        {QStringLiteral("SMTPServer"), FieldType::String, 50},
        {QStringLiteral("SMTPPort"), FieldType::Integer, 0},
        {QStringLiteral("SMTPType"), FieldType::String, 12},
        {QStringLiteral("SMTPAccount"), FieldType::String, 50},
        {QStringLiteral("SMTPPassword"), FieldType::String, 20},
        {QStringLiteral("LastUpdated"), FieldType::String, 24},
    };
}

// Current-account variables, shared by the main window and the setup window. Passwords are
// held in clear text in memory only.
extern QString POP_SERVER;
extern int POP_PORT;
extern QString POP_ACCOUNT;
extern QString POP_PASSWORD;
extern QString SMTP_SERVER;
extern int SMTP_PORT;
extern QString SMTP_ACCOUNT;
extern QString SMTP_PASSWORD;
extern int SMTP_AUTHTYPE;  // 0 none, 1 user name and password

// Empties the current account (empty texts and zeros), as before the first account is loaded.
void InitCurrentAccount();
// Makes the account of that name (exact match, first in index order) current.
void GetConfigRecord(const QString &accountName);

// The shown account as sent to a peer: UTF-8 with a byte-order mark, twelve lines joined by LF
// (marker, the eleven fields before LastUpdated; passwords as stored, ports in decimal, a field
// without a value gives an empty line).
QByteArray AccountPayload(DataSet &accounts);
// Description of the account payload's stream.
inline const QString kAccountPayloadDescription = QStringLiteral("EMail");

// A port box's text. Not a number (blank included): NotNumber. A whole number outside 0..65535
// does not fit a port and is refused rather than cut down.
enum class PortText { Number, NotNumber, OutOfRange };
PortText parsePortText(const QString &text, int *port);
