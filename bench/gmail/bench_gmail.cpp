// How long the window waits on Gmail: listing the inbox (one messages.list, then one
// messages.get per message) for 10 and 100 messages, and sending a message with a 5 MB
// attachment (base64 inside the message, base64url around it), against the local stand-in of the
// Gmail API. Prints each run and the medians; asserts nothing.
#include "platform/cloud/GMail.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

void control(int port, const QByteArray &json) {
    QNetworkAccessManager nam;
    QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1/_control").arg(port)));
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply *reply = nam.post(r, json);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    reply->deleteLater();
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRuns = 5;

    QTemporaryDir work;
    QDir::setCurrent(work.path());
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FAKE_SERVICES), work.path()});
    if (!server.waitForStarted(20000) || !server.waitForReadyRead(20000)) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    const int port = server.readLine().trimmed().mid(5).toInt();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    {
        QSettings s(QDir::current().filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("GMail/ApiUrl"), base + QStringLiteral("/gmail/"));
        s.setValue(QStringLiteral("Cloud/TimeoutSeconds"), 120);
    }

    TGMail gmail;
    gmail.setTokens(QStringLiteral("at-stored"));
    if (!gmail.TestTokens()) {
        std::fprintf(stderr, "the stand-in refused the token\n");
        return 1;
    }

    for (int count : {10, 100}) {
        control(port, QStringLiteral(R"({"gmail_count": %1})").arg(count).toUtf8());
        std::vector<double> ms;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            t.start();
            gmail.getMailList(QStringLiteral("INBOX"), count);
            ms.push_back(t.nsecsElapsed() / 1e6);
            std::printf("list %3d messages, run %d: %8.1f ms (%lld listed)\n", count, run + 1, ms.back(),
                        static_cast<long long>(gmail.mails().size()));
        }
        std::printf("list %3d messages: median %.1f ms, %.2f ms per message\n", count, median(ms), median(ms) / count);
    }

    const QString file = work.filePath(QStringLiteral("photos-5MB.bin"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(5 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block);
    }
    gmail.setFiles({file});
    TGMailMessage mail;
    mail.subject = QStringLiteral("Five megabytes");
    mail.body = QStringLiteral("Photos attached\n");
    mail.to = {QStringLiteral("friend@example.net")};
    std::vector<double> build, send;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const QByteArray raw = gmail.buildRaw(mail);
        build.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const bool ok = gmail.sendMail(mail);
        send.push_back(t.nsecsElapsed() / 1e6);
        std::printf("send 5 MB, run %d: build %.1f ms (%lld bytes), build and send %.1f ms, %s\n", run + 1,
                    build.back(), static_cast<long long>(raw.size()), send.back(), ok ? "sent" : "refused");
    }
    std::printf("send 5 MB: build median %.1f ms, build and send median %.1f ms\n", median(build), median(send));
    server.kill();
    server.waitForFinished(5000);
    return 0;
}
