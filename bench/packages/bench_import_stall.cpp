// How long the window stands still while a small package is imported into a large library:
// a library of 120,000 photo rows (120 shows) and 1,200 music rows, and a package of 10 rows
// (9 photos and one music file). A timer ticks every 2 ms on the GUI thread during the import;
// its longest gap is the longest stall. Each round imports the package twice into a fresh copy
// of the library (the second time over its own rows). Prints min and median of the rounds and
// the load average before and after.
//
//   bench_import_stall [library rows] [rounds]
#include "PackageFixture.h"
#include "ScriptedDialogs.h"

#include "platform/dataset/DataSet.h"
#include "platform/zip/Zip.h"
#include "sharing/Packages.h"
#include "sharing/TransferTables.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/Tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
constexpr int kShows = 120;

QString loadAverage() {
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

void writeLibrary(const QString &folder, int rows) {
    DataSet photos;
    photos.setFileName(folder + "/SlideShow.cds");
    photos.setFieldDefs(photoTableFields());
    photos.createDataSet();
    const QDateTime when(QDate(2026, 1, 1), QTime(8, 0));
    for (int i = 0; i < rows; ++i) {
        using namespace PhotoField;
        const int show = i % kShows;  // shows interleaved, as photos get added over time
        photos.append();
        photos.fields(SLSName).setValue(QString("Holiday %1").arg(show));
        photos.fields(FilePath).setValue(QString("/home/someone/Pictures/Holiday %1/IMG_%2.jpg").arg(show).arg(i));
        photos.fields(TranTime).setValue(5);
        photos.fields(TranEffect).setValue("FadeTransition");
        photos.fields(Type).setValue("jpg");
        photos.fields(Object).setValue("Cube");
        photos.fields(BackColor).setValue(4294967295LL);
        photos.fields(LightColor).setValue(4294967295LL);
        photos.fields(ObjDepth).setValue(10.0);
        photos.fields(ObjHeight).setValue(10.0);
        photos.fields(ObjWidth).setValue(10.0);
        photos.fields(ObjMovemnt).setValue("RotationAngle.Y");
        photos.fields(ObjMovemnt2).setValue("Linear");
        photos.fields(ObjMoveTime).setValue(5);
        photos.fields(BackLightClr).setValue("B");
        photos.fields(LastUpdated).setValue(when.addSecs(i));
        photos.fields(DateCreated).setValue("20260101080000000");
        photos.post();
    }
    photos.saveToFile();
    DataSet music;
    music.setFileName(folder + "/SlideShowAud.cds");
    music.setFieldDefs(musicTableFields());
    music.createDataSet();
    for (int i = 0; i < rows / 100; ++i) {
        music.append();
        music.fields(MusicField::SLSName).setValue(QString("Holiday %1").arg(i % kShows));
        music.fields(MusicField::FilePath).setValue(QString("/home/someone/Music/song%1.mp3").arg(i));
        music.fields(MusicField::Type).setValue(".mp3");
        music.fields(MusicField::LastUpdated).setValue("2026-01-01");
        music.post();
    }
    music.saveToFile();
}

QString writePackage(const QString &folder) {
    QDir().mkpath(folder);
    DataSet t;
    t.setFileName(folder + "/Transfer3.cds");
    t.setFieldDefs(fullTransferFields());
    t.createDataSet();
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ZipWriter zip(folder + "/package.zip");
    for (int i = 0; i < 10; ++i) {
        t.append();
        t.fields(FullField::Name).setValue("Received");
        if (i == 9) {
            t.fields(FullField::Path).setValue("song.mp3");
            t.fields(FullField::Type).setValue("MP3");
            QFile f(folder + "/song.mp3");
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray(4096, 'm'));
            f.close();
            zip.addFile("song.mp3", folder + "/song.mp3");
        } else {
            const QString name = QString("photo%1.jpg").arg(i);
            t.fields(FullField::Path).setValue(name);
            packagefixture::setUsualPhotoLook(t);
            photo.save(folder + "/" + name);
            zip.addFile(name, folder + "/" + name);
        }
        t.fields(FullField::DateCreated).setValue("20261214");
        t.post();
    }
    t.saveToFile();
    zip.addFile("Transfer3.cds", folder + "/Transfer3.cds");
    zip.finish();
    return folder + "/package.zip";
}

struct Figures {
    double seconds = 0;
    double longestStallMs = 0;
};

// Imports the package from inside the event loop while a timer ticks; its longest gap is the
// longest stretch in which the window could not have painted or answered.
Figures importWatched(const QString &package) {
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    Figures out;
    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        tick.start();
        try {
            UnpackAndImportPackage(package);
        } catch (const EAppError &e) {
            std::printf("import failed: %s\n", qPrintable(e.message()));
        }
        out.seconds = clock.nsecsElapsed() / 1e9;
        longest = std::max(longest, clock.nsecsElapsed() - last);
        tick.stop();
        loop.quit();
    });
    loop.exec();
    out.longestStallMs = longest / 1e6;
    return out;
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char *what, QList<double> v, const char *unit) {
    std::printf("  %-34s min %8.1f %s   median %8.1f %s\n", what, *std::min_element(v.begin(), v.end()), unit,
                median(v), unit);
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 120000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    QTemporaryDir work;
    const QString library = work.filePath("library");
    QDir().mkpath(library);
    writeLibrary(library, rows);
    const QString package = writePackage(work.filePath("package"));
    std::printf("library: %d photo rows in %d shows, %d music rows; package: 10 rows\n", rows, kShows, rows / 100);
    const QString loadBefore = loadAverage();

    ScriptedDialogs dialogs;
    QList<double> firstSeconds, firstStall, againSeconds, againStall;
    for (int r = 0; r < rounds; ++r) {
        const QString receiver = work.filePath(QString("receiver%1").arg(r));
        QDir().mkpath(receiver);
        for (const char *name : {"SlideShow.cds", "SlideShowAud.cds"})
            QFile::copy(library + "/" + name, receiver + "/" + name);
        QDir::setCurrent(receiver);
        CreateForms();
        const Figures first = importWatched(package);
        const Figures again = importWatched(package);
        firstSeconds << first.seconds * 1000;
        firstStall << first.longestStallMs;
        againSeconds << again.seconds * 1000;
        againStall << again.longestStallMs;
        DestroyForms();
        QDir::setCurrent(work.path());
        QDir(receiver).removeRecursively();
    }
    std::printf("%d rounds:\n", rounds);
    print("first import, longest stall", firstStall, "ms");
    print("first import, whole import", firstSeconds, "ms");
    print("import over its rows, longest stall", againStall, "ms");
    print("import over its rows, whole import", againSeconds, "ms");
    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
    return 0;
}
