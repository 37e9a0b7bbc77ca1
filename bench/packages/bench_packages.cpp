// Building the package of a show of 100 camera photos of 12 megapixels and 5 MP3s, against the
// real zip tool storing (-0) and deflating (-6) the same files in the same run; then importing
// that package into a second working folder. Peak memory is measured around the build alone.
//
//   bench_packages [photos] [rounds]
//
// Photos: /tmp/vantrel-bench-images-v1/camera (shared with the other benchmarks). Run under
// `taskset -c 0,1` for two cores.
#include "BenchPhotos.h"
#include "ScriptedDialogs.h"

#include "platform/zip/Zip.h"
#include "sharing/Packages.h"
#include "sharing/ShareTab.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
using namespace benchphotos;

qint64 totalBytes(const QStringList &files) {
    qint64 sum = 0;
    for (const QString &f : files) {
        QFile file(f);
        if (file.open(QIODevice::ReadOnly))
            sum += file.readAll().size();  // also warms the page cache, the same for every method
    }
    return sum;
}

// Peak resident memory since the last reset, in MiB.
double peakMiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}
void resetPeak() {
    QFile f("/proc/self/clear_refs");
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double best(QList<double> v) { return *std::min_element(v.begin(), v.end()); }

void report(const char *what, double seconds, qint64 bytes, qint64 out) {
    std::printf("%-28s %8.3f s %9.1f MB/s   archive %8.1f MB\n", what, seconds, bytes / seconds / 1e6, out / 1e6);
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int count = argc > 1 ? atoi(argv[1]) : 100;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    makePhotos(count);

    QTemporaryDir work;
    const QString music = work.filePath("music");
    QDir().mkpath(music);
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << photoPath("camera", i);
    QStringList songs;
    for (int i = 0; i < 5; ++i) {
        const QString path = QString("%1/song%2.mp3").arg(music).arg(i);
        // About three minutes of sound each, as an album track.
        QProcess::execute(QStandardPaths::findExecutable("gst-launch-1.0"),
                          {"-q", "audiotestsrc", "wave=pink-noise", "num-buffers=7700", "!", "audioconvert", "!",
                           "lamemp3enc", "bitrate=128", "!", "filesink", "location=" + path});
        songs << path;
    }
    const qint64 bytes = totalBytes(files + songs);
    std::printf("show: %d photos + %d MP3s, %.1f MB\n", count, int(songs.size()), bytes / 1e6);

    // The real zip tool on the same files.
    auto zipTool = [&](const QString &level) {
        const QString out = work.filePath("tool" + level + ".zip");
        QList<double> t;
        for (int r = 0; r < rounds; ++r) {
            QFile::remove(out);
            QElapsedTimer timer;
            timer.start();
            QProcess::execute("zip", QStringList{"-q", "-j", "-" + level, out} + files + songs);
            t << timer.nsecsElapsed() / 1e9;
        }
        report(qPrintable("zip -" + level), best(t), bytes, QFileInfo(out).size());
        QFile::remove(out);
        return best(t);
    };
    const double zip0 = zipTool("0");
    zipTool("6");

    // The package, built the way the Share tab builds it.
    ScriptedDialogs dialogs;
    const QString sender = work.filePath("sender");
    QDir().mkpath(sender);
    QDir::setCurrent(sender);
    CreateForms();
    TVantrel1 *m = Vantrel1;
    m->CURSLIDESHOW = "Bench";
    for (const QString &f : files)
        m->SlideShowsTab->SaveSlideShowFiles(f, "A");
    for (const QString &s : songs)
        m->SlideShowsTab->SaveSlideShowAudFiles(s, "A");
    m->SlideShowsTab->LoadCMBSLDSHW();
    m->ShareTab->CMBSHRSLS2->setCurrentIndex(0);
    QList<double> t;
    double peak = 0, base = 0;
    for (int r = 0; r < rounds; ++r) {
        resetPeak();
        base = peakMiB();
        QElapsedTimer timer;
        timer.start();
        m->ShareTab->PrepareZipFile2();
        t << timer.nsecsElapsed() / 1e9;
        peak = std::max(peak, peakMiB() - base);
    }
    const QString package = sender + "/Transfer2.Zip";
    const qint64 packageSize = QFileInfo(package).size();
    report("package (Send)", best(t), bytes, packageSize);
    std::printf("package / zip -0 throughput: %.2f\n", zip0 / best(t));
    std::printf("memory growth during a build: %.1f MiB for a %.0f MB package\n", peak, packageSize / 1e6);
    const QString kept = work.filePath("Transfer.zip");
    QFile::copy(package, kept);
    DestroyForms();

    // Import into a second working folder.
    QList<double> ti;
    for (int r = 0; r < rounds; ++r) {
        const QString receiver = work.filePath(QString("receiver%1").arg(r));
        QDir().mkpath(receiver);
        QDir::setCurrent(receiver);
        CreateForms();
        QElapsedTimer timer;
        timer.start();
        UnpackAndImportPackage(kept);
        ti << timer.nsecsElapsed() / 1e9;
        DestroyForms();
        QDir(receiver).removeRecursively();
    }
    report("import (unpack + tables)", best(ti), bytes, packageSize);
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
