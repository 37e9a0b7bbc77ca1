// Peak memory of the program and its WMP decoding helpers while a hostile show is on the
// "Slide Shows" tab:
//
//   bench_memory bombs [count]   count copies (default 8) of a progressive JPEG of a few hundred
//                                bytes declaring 11580 x 11580: the tiles' thumbnails, then four
//                                quick clicks on tiles (each starts a full load)
//   bench_memory wmp [count]     count WMP pictures whose helper takes 1.2 GB for 3 s (a stand-in
//                                helper beside this program; VANTREL_STANDIN_MB/_MS change it)
//
// Memory is sampled every 5 ms from /proc: the resident memory of this process plus that of
// every child process, summed; the program's own peak (VmHWM) is printed too.
#include "JpegFixtures.h"

#include "platform/images/Picture.h"
#include "platform/tiles/TileList.h"
#include "platform/ui/Dialogs.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

TSlideShowsTab *tab() { return Vantrel1->SlideShowsTab; }

// A /proc/<pid>/status field in KiB.
qint64 statusKiB(const QString &pid, const char *field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resident memory of this process and its children, in KiB.
qint64 treeKiB(int *children) {
    const QString self = QString::number(::getpid());
    qint64 sum = statusKiB(self, "VmRSS:");
    *children = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : f.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            sum += statusKiB(QString::fromLatin1(pid.trimmed()), "VmRSS:");
            ++*children;
        }
    }
    return sum;
}

struct Sampler {
    std::atomic<bool> stop{false};
    std::atomic<qint64> peak{0};
    std::atomic<int> mostChildren{0};
    std::thread thread{[this] {
        while (!stop) {
            int children = 0;
            const qint64 kib = treeKiB(&children);
            if (kib > peak)
                peak = kib;
            if (children > mostChildren)
                mostChildren = children;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }};
    ~Sampler() {
        stop = true;
        thread.join();
    }
    void reset() {
        peak = 0;
        mostChildren = 0;
    }
};

void waitUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void report(const char *what, Sampler &s, const QElapsedTimer &t) {
    std::printf("  %-34s peak program + helpers %7.0f MB, at most %d helpers at once, %.1f s\n", what, s.peak / 1024.0,
                int(s.mostChildren), t.elapsed() / 1000.0);
    std::fflush(stdout);
}

// Messages (a picture that cannot be read) are counted, not shown: nobody is there to close them.
struct QuietDialogs : DialogProvider {
    int shown = 0;
    ModalResult messageDlg(const QString &, MsgDlgType, MsgDlgButtons) override {
        ++shown;
        return ModalResult::No;
    }
    void showMessage(const QString &) override { ++shown; }
    QStringList pickFiles(FileDialogRequest &) override { return {}; }
    QString pickFolder(const QString &, const QString &) override { return {}; }
    void showError(const QString &) override { ++shown; }
};

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("bombs");
    const int count = argc > 2 ? qMax(1, atoi(argv[2])) : 8;

    QuietDialogs quiet;
    Dialogs::setProvider(&quiet);
    QTemporaryDir work;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));
    const QString old = QDir::currentPath();
    QDir::setCurrent(work.path());
    CreateForms();
    TVantrel1 *m = Vantrel1;
    m->show();
    m->resize(489, 721);
    m->TabControl1->setCurrentWidget(m->TabItem2);
    QCoreApplication::processEvents();

    m->CURSLIDESHOW = QStringLiteral("Hostile");
    QByteArray bytes;
    QString suffix;
    if (mode == "wmp") {
        QImage small(320, 240, QImage::Format_RGB32);
        small.fill(Qt::darkCyan);
        const QString one = work.filePath(QStringLiteral("one.wmp"));
        Picture::save(small, one);
        QFile f(one);
        f.open(QIODevice::ReadOnly);
        bytes = f.readAll();
        suffix = QStringLiteral("wmp");
    } else {
        bytes = fixtures::progressiveEobBomb(11580, 11580);
        suffix = QStringLiteral("jpg");
    }
    for (int i = 0; i < count; ++i) {
        const QString path = work.filePath(QStringLiteral("picture%1.%2").arg(i).arg(suffix));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        tab()->SaveSlideShowFiles(path, QStringLiteral("A"));
    }
    std::printf("%s show: %d pictures of %lld bytes; program alone %.0f MB\n", mode.constData(), count,
                static_cast<long long>(bytes.size()), statusKiB(QString::number(::getpid()), "VmRSS:") / 1024.0);

    Sampler sampler;
    QElapsedTimer timer;
    timer.start();
    tab()->CMBSLDSHW->setEditText(QStringLiteral("Hostile"));
    waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
    report("tile thumbnails:", sampler, timer);

    sampler.reset();
    timer.restart();
    for (int i = 0; i < qMin(4, count); ++i) {
        tab()->TileList1TileClick(i);
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        QCoreApplication::processEvents();
    }
    waitUntil([] { return !tab()->tilePictureLoading(); });
    report("four quick tile clicks:", sampler, timer);
    std::printf("  program's own peak (VmHWM) %.0f MB\n", statusKiB(QString::number(::getpid()), "VmHWM:") / 1024.0);

    DestroyForms();
    Dialogs::setProvider(nullptr);
    QDir::setCurrent(old);
    return 0;
}
