// What the EMail tab does with a mailbox, timed beside curl fetching the same bytes in the same
// run, from a private Dovecot over STLS:
//   - Receive of 25 messages of 1 MB (their headers, and each message whole for its badge);
//   - reading a message with a 25 MB attachment: Receive (its one download) and the tile click.
// Each figure is the best and the median of 3 rounds; the peak memory growth of the process
// during each step is printed beside it. Asserts nothing.
#include "AppFixture.h"
#include "BenchDovecot.h"
#include "MailSamples.h"
#include "SmtpFixture.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/tiles/TileList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kRounds = 3;
constexpr int kListed = 25;

QByteArray oneMegabyte(int n) {
    return samples::withFiles({{"photo" + QByteArray::number(n) + ".jpg", randomBytes(1 << 20)}},
                              "One megabyte " + QByteArray::number(n));
}

// Kilobytes of the process's resident set: "VmRSS" now or "VmHWM" at its peak.
qint64 statusKb(const char *field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts a new peak: the kernel resets the high-water mark to the current resident set.
void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Figures {
    QList<double> ms;
    QList<double> growthMb;
    void add(double t, double g) {
        ms << t;
        growthMb << g;
    }
    static double median(QList<double> v) {
        std::sort(v.begin(), v.end());
        return v.isEmpty() ? 0 : v.at(v.size() / 2);
    }
    static double best(const QList<double> &v) { return v.isEmpty() ? 0 : *std::min_element(v.begin(), v.end()); }
    void print(const char *what, bool ownMemory = true) const {
        if (!ownMemory) {
            std::printf("  %-44s %8.1f / %8.1f ms\n", what, best(ms), median(ms));
            return;
        }
        std::printf("  %-44s %8.1f / %8.1f ms   peak growth %6.1f / %6.1f MB\n", what, best(ms), median(ms),
                    best(growthMb), median(growthMb));
    }
};

// Times `step`, with the growth of the resident set's peak over its level before the step.
template <typename F>
void measure(Figures &into, F &&step) {
    resetPeak();
    const qint64 before = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    step();
    const double ms = t.nsecsElapsed() / 1e6;
    into.add(ms, (statusKb("VmHWM:") - before) / 1024.0);
}

// curl fetching messages 1..count over one connection, with the bytes received. With `piped`, curl
// writes the messages to its standard output and this process reads them through QProcess's pipe,
// as this benchmark once did: that figure times the pipe and QProcess's buffering as much as curl.
qint64 curlRetrieve(int port, const QString &user, const QString &password, int count, const QString &caFile,
                    bool piped = false) {
    QTemporaryFile config;
    config.open();
    const QByteArray url = "pop3://127.0.0.1:" + QByteArray::number(port) + "/";
    for (int n = 1; n <= count; ++n) {
        if (n > 1)
            config.write("next\n");
        config.write("url = \"" + url + QByteArray::number(n) + "\"\nuser = \"" + user.toUtf8() + ":" +
                     password.toUtf8() + "\"\nssl-reqd\ncacert = \"" + caFile.toUtf8() + "\"\nsilent\n" +
                     (piped ? QByteArray() : "output = \"/dev/null\"\nwrite-out = \"%{size_download}\\n\"\n"));
    }
    config.flush();
    QProcess p;
    p.start(QStringLiteral("curl"), {QStringLiteral("-K"), config.fileName()});
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
    if (piped)
        return p.readAllStandardOutput().size();
    qint64 bytes = 0;
    for (const QByteArray &n : p.readAllStandardOutput().split('\n'))
        bytes += n.trimmed().toLongLong();
    return bytes;
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    TestCA ca;
    Pop3TestServer dovecot;
    if (!startBenchDovecot(ca, dovecot, {QStringLiteral("list:list-pw"), QStringLiteral("big:big-pw")}))
        return 1;
    for (int n = 1; n <= kListed; ++n)
        dovecot.deliver(QStringLiteral("list"), oneMegabyte(n));
    const QByteArray bigMessage = samples::withFiles({{"film.mp4", randomBytes(25 << 20)}}, "Big");
    dovecot.deliver(QStringLiteral("big"), bigMessage);
    QTemporaryDir scratch;
    {
        QFile f(scratch.filePath(QStringLiteral("big.eml")));
        f.open(QIODevice::WriteOnly);
        f.write(bigMessage);
    }
    const QString caFile = ca.file(QStringLiteral("ca.pem"));

    Figures listing, listingCurl, bigReceive, bigClick, bigCurl, bigParse, listingPiped, bigPiped;
    qint64 listBytes = 0, bigBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A fresh application per round: nothing read in an earlier round is at hand.
        AppFixture app;
        {
            QSettings s(app.path(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
            s.setValue(QStringLiteral("Mail/CAFile"), caFile);
        }
        app.start(false);
        TEMailTab *tab = Vantrel1->EMailTab;
        POP_SERVER = QStringLiteral("127.0.0.1");
        POP_PORT = dovecot.pop3Port;
        Vantrel1->NUMEMAIL_READ = kListed;

        POP_ACCOUNT = QStringLiteral("list");
        POP_PASSWORD = QStringLiteral("list-pw");
        measure(listing, [&] { tab->EMReceive->click(); });
        if (tab->TileList3->count() != kListed || !app.dialogs.errors.isEmpty())
            std::fprintf(stderr, "listing: %d tiles %s\n", tab->TileList3->count(),
                         qPrintable(app.dialogs.errors.join('\n')));
        measure(listingCurl, [&] {
            listBytes =
                curlRetrieve(dovecot.pop3Port, QStringLiteral("list"), QStringLiteral("list-pw"), kListed, caFile);
        });
        measure(listingPiped, [&] {
            curlRetrieve(dovecot.pop3Port, QStringLiteral("list"), QStringLiteral("list-pw"), kListed, caFile, true);
        });

        POP_ACCOUNT = QStringLiteral("big");
        POP_PASSWORD = QStringLiteral("big-pw");
        measure(bigReceive, [&] { tab->EMReceive->click(); });
        measure(bigClick, [&] {
            tab->TileList3->setSelectedTileIndex(0);
            emit tab->TileList3->tileClick(0);
        });
        if (tab->ListBox5->count() != 1)
            std::fprintf(stderr, "the big message lists %d attachments\n", tab->ListBox5->count());
        measure(bigParse, [&] {
            parseReceivedFile(scratch.filePath(QStringLiteral("big.eml")),
                              scratch.filePath(QStringLiteral("parts%1").arg(round)));
        });
        measure(bigCurl, [&] {
            bigBytes = curlRetrieve(dovecot.pop3Port, QStringLiteral("big"), QStringLiteral("big-pw"), 1, caFile);
        });
        measure(bigPiped, [&] {
            curlRetrieve(dovecot.pop3Port, QStringLiteral("big"), QStringLiteral("big-pw"), 1, caFile, true);
        });
    }
    std::printf("EMail tab against Dovecot over STLS, %d rounds (best / median):\n", kRounds);
    listing.print("Receive, 25 messages of 1 MB");
    listingCurl.print("curl RETR of the same 25, one connection", false);
    std::printf("    (%lld bytes)\n", listBytes);
    listingPiped.print("curl of the same 25 read through a pipe", false);
    bigReceive.print("Receive, one message of 25 MB");
    bigClick.print("tile click on it");
    bigParse.print("of which reading the file (structure, parse)");
    bigCurl.print("curl RETR of it", false);
    std::printf("    (%lld bytes)\n", bigBytes);
    bigPiped.print("curl of it read through a pipe", false);
    auto ratio = [](const Figures &ours, const Figures &curl) {
        return std::printf("%.2f / %.2f", Figures::best(ours.ms) / Figures::best(curl.ms),
                           Figures::median(ours.ms) / Figures::median(curl.ms));
    };
    std::printf("Receive against curl (best / median): 25 of 1 MB ");
    ratio(listing, listingCurl);
    std::printf("; one of 25 MB ");
    ratio(bigReceive, bigCurl);
    double load[3] = {0, 0, 0};
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = loadavg.readAll().split(' ');
        for (int i = 0; i < 3 && i < f.size(); ++i)
            load[i] = f[i].toDouble();
    }
    std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
