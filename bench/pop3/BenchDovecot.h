#pragma once
// The POP3 benchmarks' server: a private Dovecot with its test CA and the given "user:password"
// mailboxes. Says what failed on stderr.
#include "Pop3TestServer.h"
#include "SmtpFixture.h"
#include "platform/mail/MailSession.h"

#include <QSettings>
#include <QStringList>

#include <cstdio>

inline bool startBenchDovecot(const TestCA &ca, Pop3TestServer &dovecot, const QStringList &users) {
    if (!ca.ok) {
        std::fprintf(stderr, "no test CA\n");
        return false;
    }
    if (!dovecot.start(ca.file(QStringLiteral("server.pem")), ca.file(QStringLiteral("server.key")), users)) {
        std::fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
        return false;
    }
    return true;
}

// The server as the client sees it, logging in over STLS; the working folder's "Vantrel.ini"
// trusts the test CA.
inline MailServer benchPop3Server(const TestCA &ca, const Pop3TestServer &dovecot) {
    QSettings(QStringLiteral("Vantrel.ini"), QSettings::IniFormat)
        .setValue(QStringLiteral("Mail/CAFile"), ca.file(QStringLiteral("ca.pem")));
    MailServer server;
    server.host = QStringLiteral("127.0.0.1");
    server.port = dovecot.pop3Port;
    server.login = true;
    return server;
}
