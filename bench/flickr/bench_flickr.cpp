// Opening a flickr set of 600 photos (six of them videos) on the Share tab's flickr page: from the
// choice of the set until every row of the photo list shows its thumbnail. Beside it, curl makes
// the same requests the same way: the listing pages one after another, then the thumbnails four
// at a time. The stand-in waits 20 ms before every answer, as a distant server does. Prints each
// round, the best and the median of 3, and how many requests each way made; asserts nothing.
#include "AppFixture.h"
#include "CloudFixture.h"
#include "platform/ui/Handlers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {
constexpr int kRounds = 3;
constexpr int kDelayMs = 20;

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char *what, const QList<double> &ms) {
    std::printf("%-58s best %8.1f ms, median %8.1f ms\n", what, *std::min_element(ms.begin(), ms.end()), median(ms));
}

// curl fetching urls, at most parallel at once, over kept-alive connections.
bool curlFetch(const QStringList &urls, int parallel) {
    QTemporaryFile config;
    if (!config.open())
        return false;
    for (const QString &u : urls)
        config.write("url = \"" + u.toUtf8() + "\"\noutput = \"/dev/null\"\n");
    config.flush();
    QStringList args{QStringLiteral("-s"), QStringLiteral("-K"), config.fileName()};
    if (parallel > 1)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QString::number(parallel);
    QProcess p;
    p.start(QStringLiteral("curl"), args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

int rowsWithThumbnails(QTreeWidget *list) {
    int n = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        n += list->topLevelItem(i)->icon(0).isNull() ? 0 : 1;
    return n;
}
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    AppFixture app;
    cloudtest::Services services(cloudtest::writePictures(app.path(QStringLiteral("served"))));
    cloudtest::writeText(app.path(QStringLiteral("Vantrel.ini")), cloudtest::settingsFor(services.base(), 60));
    cloudtest::writeText(app.path(QStringLiteral("flickr.ini")),
                         "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
    services.control(R"({"big_set": 600})");
    app.start(false);
    TShareTab *share = Vantrel1->ShareTab;
    Handlers::guarded([&] { Vantrel1->CloudPages->flickrConnectBtnClick(); });
    if (!app.dialogs.errors.isEmpty() || share->ListVewSets->topLevelItemCount() != 3) {
        std::fprintf(stderr, "connecting failed: %s\n", qPrintable(app.dialogs.errors.join('\n')));
        return 1;
    }
    services.control("{\"delay_ms\": " + QByteArray::number(kDelayMs) + "}");

    QList<double> listed, whole, curlMs;
    for (int round = 1; round <= kRounds; ++round) {
        const int logFrom = services.log().size();
        share->ListVewSets->clearSelection();
        QElapsedTimer t;
        t.start();
        share->ListVewSets->setCurrentItem(share->ListVewSets->topLevelItem(2));
        const double listMs = t.nsecsElapsed() / 1e6;
        const int rows = share->ListVewPhots2->topLevelItemCount();
        while (rowsWithThumbnails(share->ListVewPhots2) < rows && t.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double wholeMs = t.nsecsElapsed() / 1e6;
        if (!app.dialogs.errors.isEmpty() || rows != 594) {
            std::fprintf(stderr, "listing failed (%d rows): %s\n", rows, qPrintable(app.dialogs.errors.join('\n')));
            return 1;
        }
        // The same requests for curl: the listing pages, then the thumbnails.
        QStringList pages, thumbnails;
        int perPhoto = 0;
        const QJsonArray log = services.log();
        for (int i = logFrom; i < log.size(); ++i) {
            const QJsonObject o = log[i].toObject();
            const QString path = o.value(QStringLiteral("path")).toString();
            const QString method =
                o.value(QStringLiteral("query")).toObject().value(QStringLiteral("method")).toString();
            if (method == QLatin1String("flickr.photosets.getPhotos"))
                pages << services.base() + path;
            else if (path.startsWith(QLatin1String("/img/")))
                thumbnails << services.base() + path;
            else
                ++perPhoto;
        }
        QElapsedTimer c;
        c.start();
        if (!curlFetch(pages, 1) || !curlFetch(thumbnails, 4))
            return 1;
        const double curlRound = c.nsecsElapsed() / 1e6;
        listed << listMs;
        whole << wholeMs;
        curlMs << curlRound;
        std::printf("round %d: list filled %8.1f ms, every thumbnail %8.1f ms; curl %8.1f ms "
                    "(%lld listing pages, %lld thumbnails, %d other requests)\n",
                    round, listMs, wholeMs, curlRound, static_cast<long long>(pages.size()),
                    static_cast<long long>(thumbnails.size()), perPhoto);
    }
    std::printf("set of 600 (594 photos), %d ms added to every answer:\n", kDelayMs);
    print("list filled (window takes input from here on)", listed);
    print("list with every thumbnail", whole);
    print("curl: the same pages, then thumbnails 4 at a time", curlMs);
    std::printf("ratio (median, whole / curl): %.2f\n", median(whole) / median(curlMs));
    app.stop();
    return 0;
}
