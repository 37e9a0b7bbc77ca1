// Peak memory of the program and its WMP decoding helpers while a hostile show is on the
// "Slide Shows" tab:
//
//   bench_memory bombs [count]   count copies (default 8) of a progressive JPEG of a few hundred
//                                bytes declaring 11580 x 11580: the tiles' thumbnails, then four
//                                quick clicks on tiles (each starts a full load)
//   bench_memory wmp [count]     count WMP pictures whose helper takes 1.2 GB for 3 s (a stand-in
//                                helper beside this program; VANTREL_STANDIN_MB/_MS change it)
//   bench_memory png16 [count]   count 16-bit RGBA PNGs of 16384 x 8192 (about 1 MB each): the
//                                tiles' thumbnails, four quick clicks, then Run
//   bench_memory adjust [count]  count bombs as above: a click on one, a brightness change, Run
//   bench_memory received        a bomb received from a peer, shown with the option that adds
//                                received photos to the running show, while the show runs
//
// Memory is sampled every 5 ms from /proc: the resident memory of this process plus that of
// every child process, summed; the program's own peak (VmHWM) is printed too.
#include "JpegFixtures.h"

#include "platform/images/DecodeBudget.h"
#include "platform/tethering/Tethering.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "slideshows/ViewTab.h"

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
#include <QTemporaryFile>
#include <QtEndian>
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <zlib.h>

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

// A 16-bit RGBA PNG of width x height in one colour, written row by row: a picture of
// gigabytes in a file of about a megabyte, without holding it anywhere.
QByteArray png16(int width, int height) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    auto chunk = [&out](const char *type, const QByteArray &data) {
        char length[4];
        qToBigEndian(quint32(data.size()), length);
        out.append(length, 4);
        const QByteArray body = QByteArray(type, 4) + data;
        out.append(body);
        char crc[4];
        qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
        out.append(crc, 4);
    };
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 16;  // bits per channel
    header[9] = 6;   // RGBA
    chunk("IHDR", header);
    QByteArray row(1 + qsizetype(width) * 8, '\0');
    for (qsizetype x = 0; x < width; ++x) {
        row[1 + x * 8] = char(0x30);
        row[1 + x * 8 + 2] = char(0x90);
        row[1 + x * 8 + 4] = char(0xC0);
        row[1 + x * 8 + 6] = char(0xFF);
        row[1 + x * 8 + 7] = char(0xFF);
    }
    z_stream z{};
    deflateInit(&z, 9);
    QByteArray compressed;
    QByteArray buffer(1 << 20, '\0');
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = last ? nullptr : reinterpret_cast<Bytef *>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer.data());
            z.avail_out = uInt(buffer.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (last && z.avail_in > 0));
    }
    deflateEnd(&z);
    chunk("IDAT", compressed);
    chunk("IEND", QByteArray());
    return out;
}

// Runs the show on the "Slide Shows" tab until its first photo is on the 3D window, then lets
// it play for a while.
void runShow(int seconds) {
    tab()->SLSRunBtnClick();
    waitUntil([] { return !Ombrix1->HLDPATH.isEmpty() && !Ombrix1->loadPending(); });
    QElapsedTimer t;
    t.start();
    waitUntil([&t, seconds] { return t.elapsed() > seconds * 1000; });
}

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
    } else if (mode == "png16") {
        bytes = png16(16384, 8192);
        suffix = QStringLiteral("png");
    } else {
        bytes = fixtures::progressiveEobBomb(11580, 11580);
        suffix = QStringLiteral("jpg");
    }
    if (mode == "received") {
        Sampler sampler;
        QElapsedTimer timer;
        timer.start();
        // A show of one ordinary photo runs; the bomb arrives and joins it.
        QImage ordinary(640, 480, QImage::Format_RGB32);
        ordinary.fill(Qt::darkGreen);
        const QString photo = work.filePath(QStringLiteral("ordinary.jpg"));
        Picture::save(ordinary, photo);
        tab()->SaveSlideShowFiles(photo, QStringLiteral("A"));
        tab()->CMBSLDSHW->setEditText(QStringLiteral("Hostile"));
        waitUntil([] { return !tab()->TileList1->thumbnailsPending(); });
        runShow(1);
        m->AUTORUN_FLG = true;
        TRemoteResource received;
        received.hint = QStringLiteral("PictureBench|");
        received.file = QSharedPointer<QTemporaryFile>::create(work.filePath(QStringLiteral("received-XXXXXX")));
        received.file->open();
        received.file->write(bytes);
        received.file->flush();
        received.size = bytes.size();
        const int before = Ombrix1->PICTURE_CTN;
        sampler.reset();
        m->ShareTab->TetheringAppProfile1ResourceReceived(received);
        waitUntil([before] { return Ombrix1->PICTURE_CTN > before; });
        QElapsedTimer t;
        t.start();
        waitUntil([&t] { return t.elapsed() > 8000; });  // the show reaches it
        report("received bomb shown in the show:", sampler, timer);
        std::printf("  program's own peak (VmHWM) %.0f MB; pictures held %.0f MB\n",
                    statusKiB(QString::number(::getpid()), "VmHWM:") / 1024.0, Picture::Budget::held() / 1048576.0);
        DestroyForms();
        Dialogs::setProvider(nullptr);
        QDir::setCurrent(old);
        return 0;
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

    if (mode == "adjust") {
        // The last photo clicked, brightened and kept, then the show run.
        sampler.reset();
        timer.restart();
        m->TabControl1->setCurrentWidget(m->TabItem1);
        m->ViewTab->TrackBar4->setFValue(0.3);
        m->ViewTab->TrackBar4Exit();
        report("brightness changed:", sampler, timer);
    }
    if (mode == "adjust" || mode == "png16") {
        sampler.reset();
        timer.restart();
        m->TabControl1->setCurrentWidget(m->TabItem2);
        runShow(5);
        report("Run:", sampler, timer);
    }
    std::printf("  pictures held %.0f MB\n", Picture::Budget::held() / 1048576.0);
    std::printf("  program's own peak (VmHWM) %.0f MB\n", statusKiB(QString::number(::getpid()), "VmHWM:") / 1024.0);

    DestroyForms();
    Dialogs::setProvider(nullptr);
    QDir::setCurrent(old);
    return 0;
}
