// Whole messages from a private Dovecot over STLS into files: Pop3Client::retrieveToFile beside curl
// fetching the same messages over one connection. Two loads: one message with a 25 MB attachment,
// and 25 messages of 1 MB. Each timed run of our client is a child process of this one, so its peak
// memory growth (VmHWM at the end less VmRSS before connecting) is its own. Prints figures; asserts
// nothing.
#include "BenchDovecot.h"
#include "SmtpFixture.h"
#include "platform/mail/Pop3Client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kRounds = 3;

qint64 statusKb(const char *key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// A message whose attachment of `bytes` random bytes travels in base64, 76 characters a line.
QByteArray messageWithAttachment(int n, int bytes) {
    QByteArray m = "From: Sender <sender@example.org>\r\nTo: reader@example.org\r\nSubject: attachment " +
                   QByteArray::number(n) +
                   "\r\nDate: Sat, 07 Mar 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/mixed; boundary=\"b0undary\"\r\n\r\n"
                   "--b0undary\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the attachment.\r\n"
                   "--b0undary\r\nContent-Type: application/octet-stream\r\n"
                   "Content-Disposition: attachment; filename=\"photos.zip\"\r\n"
                   "Content-Transfer-Encoding: base64\r\n\r\n";
    const QByteArray b64 = randomBytes(bytes).toBase64();
    m.reserve(m.size() + b64.size() + b64.size() / 76 * 2 + 64);
    for (qsizetype i = 0; i < b64.size(); i += 76)
        m += b64.mid(i, 76) + "\r\n";
    m += "--b0undary--\r\n";
    return m;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}
double best(const QList<double> &v) { return *std::min_element(v.begin(), v.end()); }

// Child mode: retr HOST PORT USER PASSWORD FIRST LAST DIR. Prints "ms growthKb bytes".
int childRetr(const QStringList &a) {
    MailServer server;
    server.host = a[0];
    server.port = a[1].toInt();
    server.user = a[2];
    server.password = a[3];
    server.login = true;
    const int first = a[4].toInt(), last = a[5].toInt();
    const qint64 before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    qint64 bytes = 0;
    Pop3Client pop;
    pop.connect(server);
    for (int n = first; n <= last; ++n)
        bytes += pop.retrieveToFile(n, a[6] + QStringLiteral("/m%1.eml").arg(n));
    pop.disconnect();
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("%.1f %lld %lld\n", ms, statusKb("VmHWM:") - before, bytes);
    return 0;
}

struct Figures {
    QList<double> ours, curl;
    QList<qint64> growthKb;
    qint64 ourBytes = 0, curlBytes = 0;
};

void measure(Figures &f, const QString &self, const MailServer &server, const QString &caFile, int first, int last) {
    QTemporaryDir out;
    for (int round = 0; round < kRounds; ++round) {
        {
            QProcess p;
            p.start(self, {QStringLiteral("retr"), server.host, QString::number(server.port), server.user,
                           server.password, QString::number(first), QString::number(last), out.path()});
            p.waitForFinished(-1);
            const QList<QByteArray> w = p.readAllStandardOutput().trimmed().split(' ');
            if (p.exitCode() != 0 || w.size() != 3) {
                std::fprintf(stderr, "our client failed: %s\n", p.readAllStandardError().constData());
                continue;
            }
            f.ours << w[0].toDouble();
            f.growthKb << w[1].toLongLong();
            f.ourBytes = w[2].toLongLong();
        }
        {
            // One curl process, one connection: each "next" reuses it for the next RETR.
            QTemporaryFile config;
            config.open();
            const QByteArray url = "pop3://127.0.0.1:" + QByteArray::number(server.port) + "/";
            for (int n = first; n <= last; ++n) {
                if (n > first)
                    config.write("next\n");
                config.write("url = \"" + url + QByteArray::number(n) + "\"\nuser = \"" + server.user.toUtf8() + ':' +
                             server.password.toUtf8() + "\"\nssl-reqd\ncacert = \"" + caFile.toUtf8() +
                             "\"\nsilent\noutput = \"" + out.path().toUtf8() + "/c" + QByteArray::number(n) +
                             ".eml\"\n");
            }
            config.flush();
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start(QStringLiteral("curl"), {QStringLiteral("-K"), config.fileName()});
            p.waitForFinished(-1);
            f.curl << t.nsecsElapsed() / 1e6;
            if (p.exitCode() != 0)
                std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
            f.curlBytes = 0;
            for (int n = first; n <= last; ++n)
                f.curlBytes += QFileInfo(out.path() + QStringLiteral("/c%1.eml").arg(n)).size();
        }
    }
}

void report(const char *what, const Figures &f) {
    if (f.ours.isEmpty() || f.curl.isEmpty())
        return;
    const qint64 maxGrowth = *std::max_element(f.growthKb.begin(), f.growthKb.end());
    std::printf("%s (%d rounds; median / best ms):\n", what, kRounds);
    std::printf("  Pop3Client::retrieveToFile %8.1f / %8.1f   (%lld bytes; peak growth %lld kB at most)\n",
                median(f.ours), best(f.ours), f.ourBytes, maxGrowth);
    std::printf("  curl, one connection       %8.1f / %8.1f   (%lld bytes)\n", median(f.curl), best(f.curl),
                f.curlBytes);
    std::printf("  ratio ours / curl: median %.2f, best %.2f\n", median(f.ours) / median(f.curl),
                best(f.ours) / best(f.curl));
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 8 && args[0] == QLatin1String("retr")) {
        return childRetr(args.mid(1));
    }
    TestCA ca;
    Pop3TestServer dovecot;
    if (!startBenchDovecot(ca, dovecot, {QStringLiteral("big:big-pw"), QStringLiteral("many:many-pw")}))
        return 1;
    const QByteArray big = messageWithAttachment(0, 25 * 1000 * 1000);
    dovecot.deliver(QStringLiteral("big"), big);
    for (int n = 1; n <= 25; ++n)
        dovecot.deliver(QStringLiteral("many"), messageWithAttachment(n, 1000 * 1000));

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    MailServer server = benchPop3Server(ca, dovecot);
    // A first session per mailbox lets Dovecot build its index, so every timed round sees the same.
    for (const auto &[user, pw] : {std::pair{"big", "big-pw"}, std::pair{"many", "many-pw"}}) {
        server.user = QString::fromLatin1(user);
        server.password = QString::fromLatin1(pw);
        Pop3Client warm;
        warm.connect(server);
        warm.stat();
    }
    const QString self = app.applicationFilePath();
    Figures one, many;
    server.user = QStringLiteral("big");
    server.password = QStringLiteral("big-pw");
    measure(one, self, server, ca.file(QStringLiteral("ca.pem")), 1, 1);
    server.user = QStringLiteral("many");
    server.password = QStringLiteral("many-pw");
    measure(many, self, server, ca.file(QStringLiteral("ca.pem")), 1, 25);
    std::printf("largest attachment 25 MB (%lld bytes on the wire)\n", qint64(big.size()));
    report("one message, 25 MB attachment, over STLS", one);
    report("25 messages of 1 MB, over STLS", many);
    return 0;
}
