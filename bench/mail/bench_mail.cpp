// Sends one message with a 25 MB attachment to a local aiosmtpd through the application's SMTP
// client, and the same file with curl (which builds its own MIME message, base64 like ours), in the
// same run, alternating. Prints each run and the medians, and apart from them how long building
// the whole message in memory takes on its own (what the send overlaps with the transfer);
// asserts nothing.
#include "platform/mail/SmtpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    constexpr int kRuns = 5;
    constexpr qint64 kSize = 25 * 1024 * 1024;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QSettings(QDir::current().filePath("Vantrel.ini"), QSettings::IniFormat).setValue("Mail/TimeoutSeconds", 120);

    const QString file = work.filePath("photos-25MB.bin");
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QRandomGenerator gen(7);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 done = 0; done < kSize; done += block.size()) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }

    QTemporaryDir maildir;
    QProcess server;
    server.start("/usr/bin/python3", {VANTREL_SOURCE_DIR "/scripts/test-servers/smtp_server.py", "--maildir",
                                      maildir.path(), "--port", "0"});
    int port = 0;
    while (port == 0 && server.waitForReadyRead(30000))
        while (server.canReadLine()) {
            const QByteArray line = server.readLine().trimmed();
            if (line.startsWith("PORT "))
                port = line.mid(5).toInt();
        }
    if (port == 0) {
        std::fprintf(stderr, "smtp server did not start\n");
        return 1;
    }

    MailServer ms;
    ms.host = "127.0.0.1";
    ms.port = port;
    std::vector<double> ours, curl, build;
    for (int run = 0; run < kRuns; ++run) {
        Msg m;
        m.setFrom("bench@example.org");
        m.setTo("peer@example.org");
        m.subject = "bench";
        m.body = QStringList{"25 MB attachment"};
        m.attachFile(file);
        QElapsedTimer t;
        t.start();
        const std::string wire = m.toRaw().toStdString();
        build.push_back(t.nsecsElapsed() / 1e9);
        if (wire.size() < size_t(kSize))
            std::fprintf(stderr, "the message is too short: %zu bytes\n", wire.size());
        t.restart();
        SmtpClient(ms).send(m);
        ours.push_back(t.nsecsElapsed() / 1e9);

        QProcess c;
        t.restart();
        c.start("curl", {"-sS", QString("smtp://127.0.0.1:%1").arg(port), "--mail-from", "bench@example.org",
                         "--mail-rcpt", "peer@example.org", "-H", "Subject: bench", "-F", "=25 MB attachment", "-F",
                         "=@" + file + ";encoder=base64"});
        c.waitForFinished(300000);
        curl.push_back(t.nsecsElapsed() / 1e9);
        if (c.exitCode() != 0)
            std::fprintf(stderr, "curl failed: %s\n", c.readAllStandardError().constData());
        std::printf("run %d: vantrel %.3f s, curl %.3f s (building the message alone %.3f s)\n", run + 1, ours.back(),
                    curl.back(), build.back());
    }
    std::printf("25 MB attachment, median of %d: vantrel SmtpClient %.3f s, curl --mail-rcpt %.3f s (ratio %.2f)\n",
                kRuns, median(ours), median(curl), median(ours) / median(curl));
    std::printf("building the 25 MB message alone, median: %.3f s\n", median(build));
    server.terminate();
    server.waitForFinished(10000);
    return 0;
}
