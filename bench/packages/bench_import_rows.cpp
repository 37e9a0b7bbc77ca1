// Importing a package whose full transfer table holds many rows (20,000 by default: 18,000
// photo rows and 2,000 music rows of one show), into an empty library and again over the rows
// of the first import. Prints min and median of the rounds and the peak memory.
//
//   bench_import_rows [rows] [rounds]
#include "ScriptedDialogs.h"

#include "platform/dataset/DataSet.h"
#include "platform/zip/Zip.h"
#include "sharing/Packages.h"
#include "sharing/TransferTables.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {
double peakMiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void writeTable(const QString &file, int rows) {
    DataSet t;
    t.setFileName(file);
    t.setFieldDefs(fullTransferFields());
    t.createDataSet();
    for (int i = 0; i < rows; ++i) {
        t.append();
        t.fields(FullField::Name).setValue("Bench");
        if (i % 10 == 9) {
            t.fields(FullField::Path).setValue(QString("song%1.mp3").arg(i));
            t.fields(FullField::Type).setValue("MP3");
            t.fields(FullField::DateCreated).setValue("20261214");
        } else {
            t.fields(FullField::Path).setValue(QString("photo%1.jpg").arg(i));
            t.fields(FullField::TranTime).setValue(1 + i % 360);
            t.fields(FullField::TranEffect).setValue("FadeTransition");
            t.fields(FullField::Type).setValue("jpg");
            t.fields(FullField::Object).setValue("Cube");
            t.fields(FullField::BackColor).setValue(4294967295LL);
            t.fields(FullField::LightColor).setValue(4294967295LL);
            t.fields(FullField::ObjDepth).setValue(10.0);
            t.fields(FullField::ObjHeight).setValue(10.0);
            t.fields(FullField::ObjWidth).setValue(10.0);
            t.fields(FullField::ObjMovemnt).setValue("RotationAngle.Y");
            t.fields(FullField::ObjMovemnt2).setValue("Linear");
            t.fields(FullField::ObjMoveTime).setValue(5);
            t.fields(FullField::BackLightClr).setValue("B");
            t.fields(FullField::DateCreated).setValue("20261214");
        }
        t.post();
    }
    t.saveToFile();
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int rows = argc > 1 ? atoi(argv[1]) : 20000;
    const int rounds = argc > 2 ? atoi(argv[2]) : 3;
    QTemporaryDir work;
    const QString table = work.filePath("Transfer3.cds");
    writeTable(table, rows);
    const QString package = work.filePath("rows.zip");
    {
        ZipWriter w(package);
        w.addFile("Transfer3.cds", table);
        w.finish();
    }
    std::printf("package: %d rows, %.0f KB\n", rows, QFileInfo(package).size() / 1024.0);
    ScriptedDialogs dialogs;
    QList<double> fresh, again;
    for (int r = 0; r < rounds; ++r) {
        const QString receiver = work.filePath(QString("receiver%1").arg(r));
        QDir().mkpath(receiver);
        QDir::setCurrent(receiver);
        CreateForms();
        QElapsedTimer timer;
        timer.start();
        UnpackAndImportPackage(package);
        fresh << timer.nsecsElapsed() / 1e9;
        timer.restart();
        UnpackAndImportPackage(package);
        again << timer.nsecsElapsed() / 1e9;
        DestroyForms();
        QDir::setCurrent(work.path());
        QDir(receiver).removeRecursively();
    }
    std::printf("import into an empty library: min %.3f s, median %.3f s\n",
                *std::min_element(fresh.begin(), fresh.end()), median(fresh));
    std::printf("import over its own rows:      min %.3f s, median %.3f s\n",
                *std::min_element(again.begin(), again.end()), median(again));
    std::printf("peak memory: %.1f MiB\n", peakMiB());
    return 0;
}
