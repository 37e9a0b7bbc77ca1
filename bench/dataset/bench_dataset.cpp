// Times the photo table's file work at 10,000 rows: building, saving, opening, indexing,
// filtering and locating. Prints the median of several runs; asserts nothing.
#include "platform/dataset/DataSet.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QList<FieldDef> photoDefs() {
    return {{"ID", FieldType::AutoInc, 0},           {"SLSName", FieldType::String, 50},
            {"FilePath", FieldType::String, 200},    {"TranTime", FieldType::Integer, 0},
            {"TranEffect", FieldType::String, 25},   {"Type", FieldType::String, 10},
            {"Object", FieldType::String, 20},       {"BackColor", FieldType::LargeInt, 0},
            {"LightColor", FieldType::LargeInt, 0},  {"ObjDepth", FieldType::Float, 0},
            {"ObjHeight", FieldType::Float, 0},      {"ObjWidth", FieldType::Float, 0},
            {"ObjMovemnt", FieldType::String, 20},   {"ObjMovemnt2", FieldType::String, 20},
            {"ObjMoveTime", FieldType::Integer, 0},  {"BackLightClr", FieldType::String, 1},
            {"LastUpdated", FieldType::DateTime, 0}, {"DateCreated", FieldType::String, 27}};
}

constexpr int kRows = 10000;
constexpr int kShows = 100;
constexpr int kRuns = 7;

void fill(DataSet &ds) {
    static const char *objects[] = {"Cube", "Sphere", "Rounded Cube", "Cone", "Plane", "Cylinder", "Text"};
    QRandomGenerator gen(42);
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < kRows; ++i) {
        const int show = int(gen.bounded(kShows));  // shows interleaved, as photos get added
        const QDateTime when = base.addMSecs(qint64(i) * 61001);
        ds.append();
        ds.setValue(1, QStringLiteral("Slide Show %1").arg(show));
        ds.setValue(2, QStringLiteral("/home/someone/Pictures/Holiday %1/IMG_%2.jpg")
                           .arg(show)
                           .arg(gen.bounded(100000), 5, 10, QChar('0')));
        ds.setValue(3, 3);
        ds.setValue(4, "WaterTransition");
        ds.setValue(5, "jpg");
        ds.setValue(6, objects[i % 7]);
        ds.setValue(7, quint32(0xFF000000u | gen.bounded(0x1000000)));
        ds.setValue(8, ds.value(7));
        ds.setValue(9, 0.25);
        ds.setValue(10, 2.5);
        ds.setValue(11, 3.75);
        ds.setValue(12, "RotationAngle.Y");
        ds.setValue(13, "Quadratic");
        ds.setValue(14, 5);
        ds.setValue(15, "B");
        ds.setValue(16, when);
        ds.setValue(17, when.toString("yyyyMMddhhmmsszzz"));
        ds.post();
    }
}

double medianMs(const std::function<void()> &work, const std::function<void()> &prepare = {}) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare)
            prepare();
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    QTemporaryDir dir;
    const QString file = dir.filePath("SlideShow.cds");

    DataSet table("ClientDataSet1");
    table.setFieldDefs(photoDefs());
    table.setFileName(file);
    const double buildMs = medianMs([&] { fill(table); },
                                    [&] {
                                        if (table.active())
                                            table.close();
                                        QFile::remove(file);
                                        table.createDataSet();
                                    });
    const double saveMs = medianMs([&] { table.saveToFile(); });
    const qint64 bytes = QFileInfo(file).size();

    DataSet reader("ClientDataSet1");
    reader.setFileName(file);
    const double openMs = medianMs([&] { reader.open(); },
                                   [&] {
                                       reader.close();
                                       reader.setIndexFieldNames(QString());
                                       reader.setFilter(QString());
                                   });
    const double indexMs =
        medianMs([&] { reader.setIndexFieldNames("SLSName;FilePath"); }, [&] { reader.setIndexFieldNames(QString()); });
    int visible = 0;
    const double filterMs = medianMs([&] {
        reader.setFilter("[SLSName] = 'Slide Show 42'");
        visible = reader.recordCount();
    });
    reader.setFilter(QString());
    reader.last();
    const int lastId = int(reader.fields(0).asInteger());
    const double locateMs = medianMs([&] { reader.locate("ID", lastId); });
    const double appendMs = medianMs([&] {
        reader.append();
        reader.setValue(1, "Slide Show 0");
        reader.setValue(2, "/new/IMG_00000.jpg");
        reader.post();
    });
    reader.close();  // changed: written again
    DataSet check;
    check.setFileName(file);
    check.open();

    std::printf("photo table, %d rows, %d fields, %d shows, median of %d runs\n", kRows, int(photoDefs().size()),
                kShows, kRuns);
    std::printf("  file size                         %8.1f KiB\n", bytes / 1024.0);
    std::printf("  build (append+post x %d)       %8.1f ms\n", kRows, buildMs);
    std::printf("  saveToFile                        %8.1f ms\n", saveMs);
    std::printf("  open                              %8.1f ms\n", openMs);
    std::printf("  index \"SLSName;FilePath\"          %8.1f ms\n", indexMs);
    std::printf("  filter one show (%3d rows)         %8.2f ms\n", visible, filterMs);
    std::printf("  locate last ID                    %8.3f ms\n", locateMs);
    std::printf("  append+post into the index        %8.3f ms\n", appendMs);
    std::printf("  rows after close and reopen       %8d\n", check.recordCount());
    return 0;
}
