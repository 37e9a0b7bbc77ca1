// Reading a received message file (structure and parse, attachments decoded into files), the step
// a tile click and a Receive wait for, on messages of three shapes. Prints the best and the median
// of 3 rounds with the throughput over the file's size, and the load average; asserts nothing.
#include "MailSamples.h"
#include "platform/mail/Msg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kRounds = 3;

QByteArray randomBytes(qsizetype n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(11);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}

QByteArray loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("?");
}

// A long text in quoted-printable, as mail programs write accented prose.
QByteArray quotedPrintableText(qsizetype size) {
    QByteArray m =
        "From: Writer <w@example.org>\r\nTo: reader@example.org\r\nSubject: Long text\r\nDate: " + samples::date(1) +
        "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    const QByteArray line = "Caf=C3=A9 au lait, cr=C3=A8me br=C3=BBl=C3=A9e and a walk along the river in the =\r\n"
                            "evening light.\r\n";
    while (m.size() < size)
        m += line;
    return m;
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    struct Shape {
        const char *what;
        QByteArray raw;
    };
    QList<QPair<QByteArray, QByteArray>> tiny;
    for (int i = 0; i < 50000; ++i)
        tiny.append({i % 2 ? QByteArray("photo.jpg") : "f" + QByteArray::number(i) + ".txt", QByteArray::number(i)});
    const std::vector<Shape> shapes{
        {"one 25 MB attachment (base64)", samples::withFiles({{"film.mp4", randomBytes(25 << 20)}}, "Big")},
        {"50,000 tiny attachments", samples::withFiles(tiny, "Many")},
        {"10 MB quoted-printable text", quotedPrintableText(10 << 20)},
    };
    std::printf("Reading a message file, %d rounds (best / median), load average before: %s\n", kRounds,
                loadAverage().constData());
    int n = 0;
    for (const Shape &shape : shapes) {
        const QString path = work.filePath(QStringLiteral("m%1.eml").arg(++n));
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(shape.raw);
        }
        std::vector<double> ms;
        for (int round = 0; round < kRounds; ++round) {
            const QString parts = work.filePath(QStringLiteral("parts-%1-%2").arg(n).arg(round));
            QElapsedTimer t;
            t.start();
            const Msg m = parseReceivedFile(path, parts);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (round == 0 && m.attachments.isEmpty() && m.body.isEmpty())
                std::fprintf(stderr, "%s: nothing read\n", shape.what);
            QDir(parts).removeRecursively();
        }
        std::sort(ms.begin(), ms.end());
        const double mb = shape.raw.size() / 1e6;
        std::printf("  %-32s %6.1f MB  %8.1f / %8.1f ms  %7.1f / %7.1f MB/s\n", shape.what, mb, ms.front(),
                    ms[ms.size() / 2], mb / (ms.front() / 1000), mb / (ms[ms.size() / 2] / 1000));
    }
    std::printf("load average after: %s\n", loadAverage().constData());
    return 0;
}
