// Headers of 500 messages from a private Dovecot over STLS: our POP3 client (TOP n 0 for each,
// then parsed into messages) beside curl sending the same 500 "TOP n 0" over one connection.
// Prints figures; asserts nothing.
#include "BenchDovecot.h"
#include "SmtpFixture.h"
#include "platform/mail/Msg.h"
#include "platform/mail/Pop3Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kMessages = 500;
constexpr int kRounds = 3;

QByteArray sample(int n) {
    QByteArray m = "From: \"Sender " + QByteArray::number(n) + "\" <sender" + QByteArray::number(n) +
                   "@example.org>\r\nTo: reader@example.org\r\nCc: copy@example.org\r\nSubject: Photos of day " +
                   QByteArray::number(n) + "\r\nDate: Sat, 07 Mar 2026 09:00:00 +0000\r\nMessage-ID: <b" +
                   QByteArray::number(n) +
                   "@example.org>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Received: from relay.example.org by mx.example.org; Sat, 07 Mar 2026 09:00:00 +0000\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        m += "A body line that TOP n 0 never sends, so header listing stays cheap.\r\n";
    return m;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    TestCA ca;
    Pop3TestServer dovecot;
    if (!startBenchDovecot(ca, dovecot, {QStringLiteral("bench:bench-pw")}))
        return 1;
    for (int n = 1; n <= kMessages; ++n)
        dovecot.deliver(QStringLiteral("bench"), sample(n));

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    MailServer server = benchPop3Server(ca, dovecot);
    server.user = QStringLiteral("bench");
    server.password = QStringLiteral("bench-pw");

    // A first session lets Dovecot build its index, so every timed round sees the same server.
    {
        Pop3Client warm;
        warm.connect(server);
        warm.stat();
    }

    QList<double> ours, oursParsed, curl;
    qint64 ourBytes = 0, curlBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            QElapsedTimer t;
            t.start();
            Pop3Client pop;
            pop.connect(server);
            const int count = pop.stat();
            qint64 bytes = 0;
            for (int n = 1; n <= count; ++n)
                bytes += pop.top(n, 0).size();
            pop.disconnect();
            ours << t.nsecsElapsed() / 1e6;
            ourBytes = bytes;
        }
        {
            QElapsedTimer t;
            t.start();
            Pop3Client pop;
            pop.connect(server);
            const int count = pop.stat();
            int subjects = 0;
            for (int n = 1; n <= count; ++n)
                subjects += Msg::fromRaw(pop.top(n, 0)).subject.isEmpty() ? 0 : 1;
            pop.disconnect();
            oursParsed << t.nsecsElapsed() / 1e6;
            if (subjects != kMessages)
                std::fprintf(stderr, "only %d subjects parsed\n", subjects);
        }
        {
            // One curl process, one connection: each --next reuses it for the next TOP.
            QTemporaryFile config;
            config.open();
            const QByteArray url = "pop3://127.0.0.1:" + QByteArray::number(dovecot.pop3Port) + "/";
            for (int n = 1; n <= kMessages; ++n) {
                if (n > 1)
                    config.write("next\n");
                config.write("url = \"" + url + "\"\nrequest = \"TOP " + QByteArray::number(n) +
                             " 0\"\nuser = \"bench:bench-pw\"\nssl-reqd\ncacert = \"" +
                             ca.file(QStringLiteral("ca.pem")).toUtf8() + "\"\nsilent\n");
            }
            config.flush();
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start(QStringLiteral("curl"), {QStringLiteral("-K"), config.fileName()});
            p.waitForFinished(-1);
            curl << t.nsecsElapsed() / 1e6;
            curlBytes = p.readAllStandardOutput().size();
            if (p.exitCode() != 0)
                std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        }
    }
    std::printf("headers of %d messages from Dovecot over STLS, %d rounds (median / best ms):\n", kMessages, kRounds);
    std::printf("  Pop3Client TOP n 0            %8.1f / %8.1f   (%lld bytes)\n", median(ours),
                *std::min_element(ours.begin(), ours.end()), ourBytes);
    std::printf("  Pop3Client TOP n 0 + Msg parse %7.1f / %8.1f\n", median(oursParsed),
                *std::min_element(oursParsed.begin(), oursParsed.end()));
    std::printf("  curl, one connection          %8.1f / %8.1f   (%lld bytes)\n", median(curl),
                *std::min_element(curl.begin(), curl.end()), curlBytes);
    return 0;
}
