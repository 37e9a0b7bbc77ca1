#pragma once
// The POP3 benchmarks' server: a private Dovecot with its test CA and the given "user:password"
// mailboxes. Says what failed on stderr.
#include "Pop3TestServer.h"
#include "SmtpFixture.h"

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
