// Table files: in-memory behaviour (index, filter, locate, editing, navigation) and the file
// (round trip, writing rule, atomic replacement, refusal of foreign or damaged files, kills).
#include "platform/dataset/DataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QList<FieldDef> showDefs() {
    return {{"ID", FieldType::AutoInc, 0},
            {"SLSName", FieldType::String, 50},
            {"FilePath", FieldType::String, 200},
            {"Num", FieldType::Integer, 0}};
}

QList<FieldDef> everyTypeDefs() {
    return {{"ID", FieldType::AutoInc, 0}, {"I", FieldType::Integer, 0}, {"L", FieldType::LargeInt, 0},
            {"F", FieldType::Float, 0},    {"B", FieldType::Boolean, 0}, {"S", FieldType::String, 5},
            {"D", FieldType::DateTime, 0}};
}

void addShowRow(DataSet &ds, const QVariant &name, const QString &path, const QVariant &num = QVariant()) {
    ds.append();
    ds.setValue(1, name);
    ds.setValue(2, path);
    ds.setValue(3, num);
    ds.post();
}

// IDs of the visible rows in view order; leaves the table after its last row.
QList<int> visibleIds(DataSet &ds) {
    QList<int> ids;
    for (ds.first(); !ds.eof(); ds.next())
        ids.append(int(ds.fields(0).asInteger()));
    return ids;
}

QByteArray bytesOf(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Lowers SQLite's length limit on every connection opened while it lives, so that a value of a
// few kilobytes is refused the way a value over the built-in limit (about 1 GB) would be.
int lowLengthLimit(sqlite3 *db, const char **, const sqlite3_api_routines *) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 4096);
    return SQLITE_OK;
}
struct LowLengthLimit {
    LowLengthLimit() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&lowLengthLimit)); }
    ~LowLengthLimit() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&lowLengthLimit)); }
};

struct FileStamp {
    ino_t inode = 0;
    qint64 mtimeNs = 0;
    mode_t mode = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp stampOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, mode_t(st.st_mode & 07777)};
}

QStringList entriesOf(const QString &dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

void runSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    const QString msg = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(msg));
}

// Content of the kill test's table at one generation: row count and text depend on it, so a
// file mixing two generations or missing rows is told apart from a complete one.
QList<FieldDef> genDefs() {
    return {{"ID", FieldType::AutoInc, 0},
            {"Gen", FieldType::Integer, 0},
            {"Row", FieldType::Integer, 0},
            {"Text", FieldType::String, 40}};
}
int genRows(int gen) { return 20000 + gen % 7; }
QString genText(int gen, int row) { return QStringLiteral("generation %1 row %2 of the kill test").arg(gen).arg(row); }
void fillGeneration(DataSet &ds, int gen) {
    ds.emptyDataSet();
    for (int r = 0; r < genRows(gen); ++r) {
        ds.append();
        ds.setValue(1, gen);
        ds.setValue(2, r);
        ds.setValue(3, genText(gen, r));
        ds.post();
    }
}

// The order an index gives, worked out afresh: the index fields in turn (null first, text without
// case first, then with case), then insertion order, which the IDs follow. With onlyName, only
// the rows of that SLSName.
QList<int> expectedOrder(DataSet &ds, const QList<int> &fields, const QVariant &onlyName = QVariant()) {
    struct R {
        int id;
        QVariantList v;
    };
    QList<R> rows;
    const bool filtered = ds.filtered();
    ds.setFiltered(false);
    for (ds.first(); !ds.eof(); ds.next()) {
        R r{int(ds.fields(0).asInteger()), {}};
        for (int f = 0; f < ds.fieldCount(); ++f)
            r.v << ds.value(f);
        rows << r;
    }
    ds.setFiltered(filtered);
    std::sort(rows.begin(), rows.end(), [&](const R &a, const R &b) {
        for (int f : fields) {
            const QVariant &x = a.v[f], &y = b.v[f];
            if (x.isNull() || y.isNull()) {
                if (x.isNull() != y.isNull())
                    return x.isNull();
                continue;
            }
            int c = 0;
            if (x.typeId() == QMetaType::QString) {
                c = QString::compare(x.toString(), y.toString(), Qt::CaseInsensitive);
                if (c == 0)
                    c = QString::compare(x.toString(), y.toString(), Qt::CaseSensitive);
            } else {
                c = x.toLongLong() < y.toLongLong() ? -1 : (y.toLongLong() < x.toLongLong() ? 1 : 0);
            }
            if (c != 0)
                return c < 0;
        }
        return a.id < b.id;
    });
    QList<int> ids;
    for (const R &r : rows)
        if (onlyName.isNull() || r.v[1] == onlyName)
            ids << r.id;
    return ids;
}

// Child mode: saves generation after generation until killed, reporting each completed save.
int saveLoop(const QString &file, int firstGen) {
    DataSet ds;
    ds.setFieldDefs(genDefs());
    ds.createDataSet();
    for (int gen = firstGen;; ++gen) {
        fillGeneration(ds, gen);
        if (gen % 2) {
            ds.saveToFile(file);
        } else {  // every other save written on a worker thread, as handlers save
            const DataSet::SaveJob job = ds.prepareSave(file);
            std::thread([&job] { job.write(); }).join();
            ds.finishSave(job);
        }
        std::printf("saved %d\n", gen);
        std::fflush(stdout);
    }
}

// A table file of every field type written before the file code was split into steps: a row of
// nulls, rows at the limits, and a removed row that leaves gaps in the order and in the IDs.
const char kFileFromBefore[] =
    "AABAAHja7dpNaBNBFADgmSRrEiRZFSRIKR3w0BabkmTb2ihSE7stwbXVZBXbHuK6naRLk926O6k/F43g1UtBL9J60YMoCqKC9VYF"
    "D4KKBw8FoZcieimIXuPkp63UXDx4UN7HPmbe20ze7N4GNnNCMRglOcsuaoxIaAfCGB0mBCHk5uFBm7bmuBHolJocQs25UbeOA9VJ"
    "MIvE8eArPgAAAAAAAAAA+P9Mur2hlhZcbmPa2QJluaxtnXcag+dIWk6oMlETSUUmjWKHQ8+R1IgqD8tpcjydOpZIj5Gj8lgX0SM8"
    "ojxiPCQePTx6efR1lne5vKG2Nlx21tvkDFqYdDYm7q2t6uWOGcsxmGGZzTuaWpESVT6tkpFRHicVpYuwizO/1RzjEt34h/VyZ3kv"
    "rj371db1TRlmzmoMrq0bqhY76qfw7Cy1nV83tdnJpBdYVisxyzD1Jrf5C8zqVslkTe7pU1SfdkpFklRGk5u7rJ7NsfgR8QsAAAAA"
    "AAAAAAD/lnYs+DFWBPdzbW38wdLA8uLi230PM88mxOnlR6HZ/O4vj5/+mJM+vaue/73iDSSuiSvie/Gl+ES8y1MAAAAAAAAAAAD8"
    "dcFtAhJbfYODGqOqUaQBged7cCbDbMPMCwEPT1t8yaRlFahmbnfzNOQbGipYGgu6aksVRbPzNGWyAK79NsWnNE/tIBLQTp4OJkrM"
    "Spl67dt8cQKJ38U5PgAAAAAAAAAAAODP9Hn8CHu2eX2BQ57LlUrlSqNeWXnz7drX17ej8Xg8HI2Fpagakw70xvnVHYlEx8+4qusE"
    "rz9/0FVfwxdXBj5IVT3D9tKLpQXaRVZv3lm9df/zvXmytnB9nhis3SEFy+RnfMKmNJPkjFkai8SkcEQKx/rUSLTWor873r/fj/3I"
    "X9/MTyir8GY=";

// Everything a table file holds as SQLite reads it: the two header numbers, the tables'
// definitions and every value with its storage class, floats to the bit.
QStringList contentOf(const QString &path) {
    QStringList out;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {QStringLiteral("cannot open")};
    }
    for (const char *sql :
         {"PRAGMA application_id", "PRAGMA user_version",
          "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name",
          "SELECT * FROM tf_fields ORDER BY position", "SELECT * FROM tf_rows ORDER BY seq", "SELECT * FROM tf_info"}) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            out << QStringLiteral("cannot read: ") + QLatin1String(sql);
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const int type = sqlite3_column_type(st, c);
                QByteArray bytes;
                if (type == SQLITE_INTEGER) {
                    bytes = QByteArray::number(sqlite3_column_int64(st, c));
                } else if (type == SQLITE_FLOAT) {
                    const double d = sqlite3_column_double(st, c);
                    bytes = QByteArray(reinterpret_cast<const char *>(&d), sizeof d).toHex();
                } else if (type != SQLITE_NULL) {
                    bytes =
                        QByteArray(static_cast<const char *>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c))
                            .toHex();
                }
                cells << QString::number(type) + QLatin1Char(':') + QString::fromLatin1(bytes);
            }
            out << QLatin1String(sql) + QStringLiteral(" | ") + cells.join(QLatin1Char(' '));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace

class TestDataSet : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }

    // A saved show table: rows 1..5 in shows "A" (1, 3, 5) and "B" (2, 4).
    QString makeShowFile(const QString &name = QStringLiteral("SlideShow.cds")) {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        for (int i = 1; i <= 5; ++i)
            addShowRow(ds, i % 2 ? "A" : "B", QStringLiteral("/p/%1.jpg").arg(i), i);
        ds.saveToFile(path(name));
        return path(name);
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() {
        if (m_dir)
            QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_dir.reset();
    }

    // ---- a file of another kind of table --------------------------------------------------

    // With its fields required, a table refuses a file whose fields are not its own (another
    // table's, in another order, of another type), naming the file; the file is not touched and
    // the table stays closed, so nothing is written over it later. Widths may differ.
    void requiredFieldsRefuseAnotherTable_data() {
        QTest::addColumn<QList<FieldDef>>("fileDefs");
        QTest::addColumn<bool>("accepted");
        QList<FieldDef> same = showDefs();
        QTest::newRow("same fields") << same << true;
        QList<FieldDef> wider = showDefs();
        wider[2].size = 400;
        QTest::newRow("wider text") << wider << true;
        QList<FieldDef> upper = showDefs();
        upper[1].name = QStringLiteral("SLSNAME");
        QTest::newRow("name in other case") << upper << true;
        QTest::newRow("another table") << everyTypeDefs() << false;
        QList<FieldDef> fewer = showDefs();
        fewer.removeLast();
        QTest::newRow("one field fewer") << fewer << false;
        QList<FieldDef> more = showDefs();
        more << FieldDef{QStringLiteral("Extra"), FieldType::String, 10};
        QTest::newRow("one field more") << more << false;
        QList<FieldDef> swapped = showDefs();
        swapped.swapItemsAt(1, 2);
        QTest::newRow("two fields swapped") << swapped << false;
        QList<FieldDef> retyped = showDefs();
        retyped[3].type = FieldType::String;
        QTest::newRow("text where a number belongs") << retyped << false;
    }
    void requiredFieldsRefuseAnotherTable() {
        QFETCH(QList<FieldDef>, fileDefs);
        QFETCH(bool, accepted);
        const QString file = path(QStringLiteral("Options.cds"));
        {
            DataSet other(QStringLiteral("Other"));
            other.setFieldDefs(fileDefs);
            other.setFileName(file);
            other.createDataSet();
            other.append();
            other.setValue(1, fileDefs[1].type == FieldType::String ? QVariant(QStringLiteral("x")) : QVariant(1));
            other.post();
            other.close();
        }
        const QByteArray before = bytesOf(file);
        QVERIFY(!before.isEmpty());

        DataSet ds(QStringLiteral("ClientDataSet3"));
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        ds.setRequireFields(true);
        QString error;
        try {
            ds.open();
        } catch (const EDataSetError &e) {
            error = e.message();
        }
        QCOMPARE(ds.active(), accepted);
        if (!accepted) {
            QVERIFY2(error.contains(QDir::toNativeSeparators(file)) &&
                         error.contains(QStringLiteral("another kind of table")),
                     qPrintable(error));
        }
        ds.close();
        QCOMPARE(bytesOf(file), before);
    }

    // ---- filter -------------------------------------------------------------------------

    void filter_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("quote doubled") << "[SLSName] = 'Bob''s show'" << QList<int>{1, 5};
        QTest::newRow("blanks around tokens") << "  [ SLSName ]   =   'Bob''s show'  " << QList<int>{1, 5};
        QTest::newRow("field name any case") << "[slsname] = 'Bob'" << QList<int>{2};
        QTest::newRow("two quotes in a row") << "[SLSName] = 'Bob''''s show'" << QList<int>{4};
        QTest::newRow("text case matters") << "[SLSName] = 'bob''s show'" << QList<int>{3};
        QTest::newRow("inner blanks kept") << "[SLSName] = 'Bob '" << QList<int>{6};
        QTest::newRow("no match") << "[SLSName] = 'Nobody'" << QList<int>{};
        QTest::newRow("empty expression") << "" << QList<int>{1, 2, 3, 4, 5, 6};
    }
    void filter() {
        QFETCH(QString, expression);
        QFETCH(QList<int>, ids);
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        for (const char *name : {"Bob's show", "Bob", "bob's show", "Bob''s show", "Bob's show", "Bob "})
            addShowRow(ds, QString::fromUtf8(name), "/x.jpg");
        ds.last();
        ds.setFilter(expression);
        QCOMPARE(ds.filter(), expression);
        QCOMPARE(ds.recordCount(), ids.size());
        // setFilter moves to the first visible row
        QCOMPARE(ds.eof(), ids.isEmpty());
        if (!ids.isEmpty())
            QCOMPARE(ds.fields(0).asInteger(), ids.first());
        QCOMPARE(visibleIds(ds), ids);

        ds.setFiltered(false);
        QCOMPARE(ds.recordCount(), 6);
        ds.setFiltered(true);
        QCOMPARE(ds.recordCount(), ids.size());
    }

    // The filter made for a text keeps exactly the rows holding that text, whatever quotes,
    // brackets or blanks it has.
    void equalsFilterKeepsThatText() {
        const QStringList names = {QStringLiteral("Bob's show"), QStringLiteral("Bob''s show"),
                                   QStringLiteral("'"),          QStringLiteral("[SLSName] = 'x'"),
                                   QStringLiteral(" Bob "),      QString()};
        QCOMPARE(equalsFilter(QStringLiteral("SLSName"), QStringLiteral("Bob's show")),
                 QStringLiteral("[SLSName] = 'Bob''s show'"));
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        for (const QString &name : names)
            addShowRow(ds, name, "/x.jpg");
        for (int i = 0; i < names.size(); ++i) {
            ds.setFilter(equalsFilter(QStringLiteral("SLSName"), names[i]));
            QCOMPARE(visibleIds(ds), QList<int>{i + 1});
        }
    }

    void invalidFilterRaises_data() {
        QTest::addColumn<QString>("expression");
        QTest::newRow("no brackets") << "SLSName = 'A'";
        QTest::newRow("unterminated text") << "[SLSName] = 'A";
        QTest::newRow("single inner quote") << "[SLSName] = 'A's'";
        QTest::newRow("unquoted value") << "[SLSName] = A";
        QTest::newRow("other operator") << "[SLSName] <> 'A'";
        QTest::newRow("two terms") << "[SLSName] = 'A' and [FilePath] = 'x'";
        QTest::newRow("like") << "[SLSName] LIKE 'A%'";
        QTest::newRow("unknown field") << "[Missing] = 'A'";
        QTest::newRow("empty field name") << "[] = 'A'";
    }
    void invalidFilterRaises() {
        QFETCH(QString, expression);
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        ds.setFilter("[SLSName] = 'B'");
        QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.setFilter(expression));
        // the previous filter stays in effect
        QCOMPARE(ds.filter(), QString("[SLSName] = 'B'"));
        QCOMPARE(visibleIds(ds), (QList<int>{2, 4}));
    }

    // ---- index ----------------------------------------------------------------------------

    void indexOrder() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        addShowRow(ds, "beta", "/b", 10);     // 1
        addShowRow(ds, "Alpha", "/z", 9);     // 2
        addShowRow(ds, "alpha", "/a", 100);   // 3
        addShowRow(ds, "Alpha", "/a", -1);    // 4
        addShowRow(ds, "ALPHA", "/a");        // 5 (null number)
        addShowRow(ds, QVariant(), "/n", 2);  // 6 (null name)
        addShowRow(ds, "alpha", "/a", 100);   // 7, same keys as 3
        addShowRow(ds, "Beta", "/a", 10);     // 8

        QCOMPARE(visibleIds(ds), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        ds.setIndexFieldNames("SLSName;FilePath");
        QCOMPARE(ds.indexFieldNames(), QString("SLSName;FilePath"));
        // null first; letter case only breaks ties; equal keys in insertion order
        QCOMPARE(visibleIds(ds), (QList<int>{6, 5, 4, 2, 3, 7, 8, 1}));
        ds.setIndexFieldNames("slsname");
        QCOMPARE(visibleIds(ds), (QList<int>{6, 5, 2, 4, 3, 7, 8, 1}));
        ds.setIndexFieldNames("Num");  // numeric, not textual
        QCOMPARE(visibleIds(ds), (QList<int>{5, 4, 6, 2, 1, 8, 3, 7}));
        ds.setIndexFieldNames("");
        QCOMPARE(visibleIds(ds), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));

        QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.setIndexFieldNames("SLSName;Nope"));
        QCOMPARE(ds.indexFieldNames(), QString());
    }

    void indexKeepsInsertionOrderOfEqualKeys() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        QList<int> expected;
        for (int i = 1; i <= 200; ++i) {  // enough rows for a non-stable sort to show
            addShowRow(ds, i % 3 ? "Same" : "SAME", "/p", (i * 37) % 5);
            if (i % 3 == 0)
                expected.append(i);
        }
        for (int i = 1; i <= 200; ++i) {
            if (i % 3)
                expected.append(i);
        }
        ds.setIndexFieldNames("SLSName;FilePath");
        QCOMPARE(visibleIds(ds), expected);
        // rows posted later go after their equals
        addShowRow(ds, "SAME", "/p");
        QCOMPARE(ds.recNo(), int(expected.size() / 3) + 1);
    }

    void indexSurvivesReopen() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.setIndexFieldNames("SLSName;FilePath");
        ds.open();
        QCOMPARE(visibleIds(ds), (QList<int>{1, 3, 5, 2, 4}));
    }

    void indexChangeKeepsCurrentRow() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        QVERIFY(ds.locate("ID", 4));
        QCOMPARE(ds.recNo(), 4);
        ds.setIndexFieldNames("SLSName;FilePath");
        QCOMPARE(ds.fields(0).asInteger(), 4);
        QCOMPARE(ds.recNo(), 5);
        ds.setIndexFieldNames(QString());
        QCOMPARE(ds.fields(0).asInteger(), 4);
        QCOMPARE(ds.recNo(), 4);
    }

    void postedRowTakesItsIndexPlace() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        ds.setIndexFieldNames("SLSName;FilePath");
        QVERIFY(ds.locate("ID", 1));
        QCOMPARE(ds.recNo(), 1);
        ds.edit();
        ds.fieldByName("SLSName").setValue("C");
        ds.post();
        QCOMPARE(ds.fields(0).asInteger(), 1);
        QCOMPARE(ds.recNo(), 5);
        QCOMPARE(visibleIds(ds), (QList<int>{3, 5, 2, 4, 1}));

        addShowRow(ds, "B", "/p/0.jpg");
        QCOMPARE(ds.fields(0).asInteger(), 6);
        QCOMPARE(ds.recNo(), 3);
        QVERIFY(!ds.eof());
    }

    // ---- locate and filtered appends -------------------------------------------------------

    void locateSearchesVisibleRowsOnly() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        ds.setFilter("[SLSName] = 'A'");
        QVERIFY(ds.locate("ID", 3));
        QVERIFY(!ds.locate("ID", 2));                 // row of show B is hidden
        QCOMPARE(ds.fields(0).asInteger(), 3);        // a failed locate keeps the current row
        QVERIFY(!ds.locate("FilePath", "/P/5.JPG"));  // exact match only
        QVERIFY(ds.locate("filepath", "/p/5.jpg"));
        QCOMPARE(ds.fields(0).asInteger(), 5);
        ds.setFilter("");
        QVERIFY(ds.locate("ID", 2));
        QCOMPARE(ds.fieldByName("SLSName").asString(), QString("B"));
        QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.locate("Nope", 1));
    }

    void appendHiddenByFilter() {
        const QString file = makeShowFile();
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        ds.setFilter("[SLSName] = 'B'");
        ds.last();
        addShowRow(ds, "A", "/p/6.jpg");
        QCOMPARE(ds.recordCount(), 2);
        QVERIFY(!ds.eof());
        QCOMPARE(ds.fieldByName("SLSName").asString(), QString("B"));
        QVERIFY(ds.changedSinceSave());

        // with nothing visible the table is at its end
        ds.setFilter("[SLSName] = 'C'");
        QVERIFY(ds.eof());
        addShowRow(ds, "A", "/p/7.jpg");
        QVERIFY(ds.eof());
        QCOMPARE(ds.recordCount(), 0);
        QCOMPARE(ds.recNo(), 0);

        ds.close();
        DataSet back;
        back.setFileName(file);
        back.open();
        QCOMPARE(back.recordCount(), 7);
        back.setFilter("[SLSName] = 'A'");
        QCOMPARE(visibleIds(back), (QList<int>{1, 3, 5, 6, 7}));
    }

    void editedRowLeavingTheFilter() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        ds.setFilter("[SLSName] = 'A'");
        QVERIFY(ds.locate("ID", 3));
        ds.edit();
        ds.setValue(1, "B");
        ds.post();
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(ds.fields(0).asInteger(), 5);  // the following row
        QVERIFY(!ds.eof());
    }

    // ---- auto-increment --------------------------------------------------------------------

    void autoIncNeverReusesIds() {
        const QString file = path("t.cds");
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        ds.createDataSet();
        for (int i = 0; i < 3; ++i)
            addShowRow(ds, "A", "/x");
        ds.last();
        ds.deleteRecord();
        addShowRow(ds, "A", "/x");
        QCOMPARE(ds.fields(0).asInteger(), 4);
        ds.deleteRecord();
        ds.close();

        ds.open();
        QCOMPARE(visibleIds(ds), (QList<int>{1, 2}));
        addShowRow(ds, "A", "/x");
        QCOMPARE(ds.fields(0).asInteger(), 5);
        ds.emptyDataSet();
        ds.saveToFile();
        ds.close();

        DataSet other;  // a fresh component takes the counter from the file
        other.setFileName(file);
        other.open();
        QCOMPARE(other.recordCount(), 0);
        addShowRow(other, "A", "/x");
        QCOMPARE(other.fields(0).asInteger(), 6);
        QVERIFY_THROWS_EXCEPTION(EDataSetError, (other.edit(), other.setValue(0, 1)));
    }

    // ---- writing rule --------------------------------------------------------------------

    void closeWritesOnlyWhenNeeded_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("written");
        QTest::newRow("posted change") << "posted" << true;
        QTest::newRow("deleted row") << "deleted" << true;
        QTest::newRow("unchanged, file exists") << "unchanged" << false;
        QTest::newRow("saved, then unchanged") << "saved" << false;
        QTest::newRow("pending append only") << "pending" << false;
        QTest::newRow("file removed meanwhile") << "removed" << true;
    }
    void closeWritesOnlyWhenNeeded() {
        QFETCH(QString, scenario);
        QFETCH(bool, written);
        const QString file = makeShowFile();
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        ds.setIndexFieldNames("SLSName;FilePath");
        ds.setFilter("[SLSName] = 'A'");
        ds.last();
        int rows = 5;
        if (scenario == "posted") {
            addShowRow(ds, "C", "/c");
            ++rows;
        } else if (scenario == "deleted") {
            ds.deleteRecord();
            --rows;
        } else if (scenario == "saved") {
            addShowRow(ds, "C", "/c");
            ++rows;
            ds.saveToFile();
            QVERIFY(!ds.changedSinceSave());
        } else if (scenario == "pending") {
            ds.append();
            ds.setValue(1, "C");
        } else if (scenario == "removed") {
            QVERIFY(QFile::remove(file));
        }
        const QByteArray before = bytesOf(file);
        const FileStamp stamp = stampOf(file);
        QTest::qSleep(20);  // a rewrite would show a later modification time
        ds.close();
        QVERIFY(!ds.active());
        QVERIFY(QFile::exists(file));
        if (written) {
            QVERIFY(stampOf(file).inode != stamp.inode);
        } else {
            QCOMPARE(stampOf(file), stamp);
            QCOMPARE(bytesOf(file), before);
        }
        QCOMPARE(entriesOf(m_dir->path()), QStringList{"SlideShow.cds"});
        ds.setFilter("");
        ds.open();
        QCOMPARE(ds.recordCount(), rows);
    }

    void closeOfNewTableWritesEmptyFile() {
        const QString file = path("EMailCfg.cds");
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        ds.createDataSet();
        QVERIFY(!ds.changedSinceSave());
        QVERIFY(!QFile::exists(file));  // creating writes nothing
        ds.close();
        QVERIFY(QFile::exists(file));
        DataSet back;
        back.setFileName(file);
        back.open();
        QCOMPARE(back.recordCount(), 0);
        QCOMPARE(back.fieldDefs(), showDefs());
    }

    void closeOfInactiveTableWritesNothing() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.setFileName(path("never.cds"));
        ds.close();
        QVERIFY(entriesOf(m_dir->path()).isEmpty());
    }

    void changeTracking() {
        const QString file = makeShowFile();
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        QVERIFY(!ds.changedSinceSave());
        ds.first();
        ds.edit();
        ds.setValue(3, 42);
        QVERIFY(!ds.changedSinceSave());  // not posted yet
        ds.post();
        QVERIFY(ds.changedSinceSave());
        ds.saveToFile(path("copy.cds"));  // a copy elsewhere leaves the table's own file behind
        QVERIFY(ds.changedSinceSave());
        ds.saveToFile(file);
        QVERIFY(!ds.changedSinceSave());
        ds.deleteRecord();
        QVERIFY(ds.changedSinceSave());
        ds.loadFromFile(path("copy.cds"));
        QVERIFY(!ds.changedSinceSave());
        QCOMPARE(ds.recordCount(), 5);
        QCOMPARE(ds.fileName(), file);
        ds.emptyDataSet();
        QVERIFY(ds.changedSinceSave());
        QCOMPARE(ds.recordCount(), 0);
    }

    // ---- atomic save -----------------------------------------------------------------------

    void saveReplacesFileWhole() {
        const QString file = makeShowFile("Options.cds");
        const FileStamp first = stampOf(file);
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        addShowRow(ds, "C", "/c");
        ds.saveToFile();
        const FileStamp second = stampOf(file);
        QVERIFY(second.inode != first.inode);  // a new file renamed over the old one
        QCOMPARE(second.mode, mode_t(0640));   // the replaced file's mode is kept
        QCOMPARE(entriesOf(m_dir->path()), QStringList{"Options.cds"});

        ds.setOwnerOnly(true);
        ds.saveToFile(path("secret.cds"));
        QCOMPARE(stampOf(path("secret.cds")).mode, mode_t(0600));
        QCOMPARE(entriesOf(m_dir->path()), (QStringList{"Options.cds", "secret.cds"}));
    }

    void failedSaveKeepsOldFile_data() {
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only folder") << "readonly";
        QTest::newRow("file size limit") << "fsize";
        QTest::newRow("target is a folder") << "folder";
        QTest::newRow("value refused by SQLite") << "toobig";
    }
    void failedSaveKeepsOldFile() {
        QFETCH(QString, cause);
        QString file = makeShowFile();
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        for (int i = 0; i < 2000; ++i)  // large enough to pass the size limit below
            addShowRow(ds, "Big", QStringLiteral("/some/long/folder/name/picture-%1.jpg").arg(i));
        if (cause == "folder") {
            file = path("Folder.cds");
            QVERIFY(QDir(m_dir->path()).mkdir("Folder.cds"));
            ds.setFileName(file);
        }
        const QByteArray before = bytesOf(file);
        const QStringList entries = entriesOf(m_dir->path());

        QString message;
        auto attempt = [&] {
            try {
                ds.saveToFile();
            } catch (const EAppError &e) {
                message = e.message();
            }
        };
        if (cause == "readonly") {
            QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(path("probe"));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QSKIP("this user writes into read-only folders (root)");
            }
            attempt();
        } else if (cause == "fsize") {
            struct rlimit old {};
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
            struct rlimit small = old;
            small.rlim_cur = 16 * 1024;
            auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            attempt();
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        } else if (cause == "toobig") {
            addShowRow(ds, "Big", QString(5000, QChar('x')));
            LowLengthLimit limit;
            attempt();
        } else {
            attempt();
        }
        QVERIFY2(!message.isEmpty(), "the save did not fail");
        QVERIFY2(message.contains(file), qPrintable(message));
        QCOMPARE(bytesOf(file), before);
        QCOMPARE(entriesOf(m_dir->path()), entries);  // no temporary file left behind
        QVERIFY(ds.active());
        QVERIFY(ds.changedSinceSave());
        QCOMPARE(ds.recordCount(), cause == "toobig" ? 2006 : 2005);
        if (cause != "folder") {  // the old file still opens whole
            DataSet old;
            old.setFileName(file);
            old.open();
            QCOMPARE(old.recordCount(), 5);
        }
    }

    // A valid table file of another kind: the error names the file, whichever step finds out.
    void wrongKindOfTableNamesTheFile_data() {
        QTest::addColumn<bool>("indexBeforeOpen");
        QTest::newRow("index set, then opened") << true;
        QTest::newRow("opened, then index set") << false;
    }
    void wrongKindOfTableNamesTheFile() {
        QFETCH(bool, indexBeforeOpen);
        const QString file = path("SlideShow.cds");
        {
            DataSet options;
            options.setFieldDefs({{"ID", FieldType::AutoInc, 0}, {"StyleName", FieldType::String, 30}});
            options.createDataSet();
            options.saveToFile(file);
        }
        const QByteArray before = bytesOf(file);
        DataSet ds(QStringLiteral("ClientDataSet1"));
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        QString message;
        try {
            if (indexBeforeOpen)
                ds.setIndexFieldNames("SLSName;FilePath");
            ds.open();
            ds.setIndexFieldNames("SLSName;FilePath");
        } catch (const EDataSetError &e) {
            message = e.message();
        }
        QVERIFY2(message.contains("Index field 'SLSName' not found"), qPrintable(message));
        QVERIFY2(message.contains(QDir::toNativeSeparators(file)), qPrintable(message));
        QCOMPARE(bytesOf(file), before);

        // A table created from its own definitions has no file to blame.
        DataSet fresh(QStringLiteral("ClientDataSet1"));
        fresh.setFieldDefs(showDefs());
        fresh.setFileName(path("New.cds"));
        fresh.createDataSet();
        try {
            fresh.setIndexFieldNames("Nope");
            QFAIL("unknown index field accepted");
        } catch (const EDataSetError &e) {
            QVERIFY2(!e.message().contains("New.cds"), qPrintable(e.message()));
        }
    }

    // Saving everything before the close and dropping changes on request.
    void needsWriteAndDiscard() {
        const QString file = makeShowFile();
        DataSet ds;
        ds.setFileName(file);
        ds.open();
        QVERIFY(!ds.needsWrite());
        addShowRow(ds, "C", "/p/new.jpg");
        QVERIFY(ds.needsWrite());
        const QByteArray before = bytesOf(file);
        ds.discard();
        QVERIFY(!ds.active());
        QVERIFY(!ds.needsWrite());
        ds.close();  // nothing left to write
        QCOMPARE(bytesOf(file), before);

        DataSet fresh;
        fresh.setFieldDefs(showDefs());
        fresh.setFileName(path("Missing.cds"));
        fresh.createDataSet();
        QVERIFY(fresh.needsWrite());  // its file does not exist yet
    }

    // ---- refused files ---------------------------------------------------------------------

    void openRefusesForeignOrDamagedFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("missing") << "missing" << "does not exist";
        QTest::newRow("folder") << "folder" << "not a file";
        QTest::newRow("empty file") << "empty" << "not a table file";
        QTest::newRow("text file") << "text" << "not a table file";
        QTest::newRow("random bytes") << "random" << "not a table file";
        QTest::newRow("other database") << "otherdb" << "not a table file";
        QTest::newRow("newer format") << "version" << "unsupported table file version 7";
        QTest::newRow("truncated") << "truncated" << "damaged";
        QTest::newRow("value changed") << "flipped" << "damaged";
        QTest::newRow("page zeroed") << "zeroed" << "damaged";
        QTest::newRow("row removed") << "rowgone" << "damaged";
        // clang-format on
    }
    void openRefusesForeignOrDamagedFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString file = path("SlideShow.cds");
        auto goodFile = [&] {
            DataSet src;
            src.setFieldDefs(showDefs());
            src.createDataSet();
            for (int i = 0; i < 3000; ++i)
                addShowRow(src, "Show", QStringLiteral("/pictures/marker-%1.jpg").arg(i, 5, 10, QChar('0')));
            src.saveToFile(file);
        };
        if (kind == "folder") {
            QVERIFY(QDir(m_dir->path()).mkdir("SlideShow.cds"));
        } else if (kind == "empty") {
            writeBytes(file, QByteArray());
        } else if (kind == "text") {
            writeBytes(file, "SLSName,FilePath\nShow,/a.jpg\n");
        } else if (kind == "random") {
            QByteArray junk(65536, '\0');
            QRandomGenerator gen(7);
            for (char &c : junk)
                c = char(gen.bounded(256));
            writeBytes(file, junk);
        } else if (kind == "otherdb") {
            runSql(file, "CREATE TABLE photos(SLSName TEXT, FilePath TEXT);"
                         "INSERT INTO photos VALUES('Show', '/a.jpg');");
        } else if (kind == "version") {
            goodFile();
            runSql(file, "PRAGMA user_version = 7;");
        } else if (kind == "rowgone") {
            goodFile();
            runSql(file, "DELETE FROM tf_rows WHERE seq = 17;");
        } else if (kind != "missing") {
            goodFile();
            QByteArray bytes = bytesOf(file);
            if (kind == "truncated") {
                bytes.truncate(bytes.size() / 2);
            } else if (kind == "flipped") {
                const qsizetype at = bytes.indexOf("marker-01234");
                QVERIFY(at > 0);
                bytes[at + 7] = '9';
            } else if (kind == "zeroed") {
                QVERIFY(bytes.size() > 6 * 4096);
                bytes.replace(4 * 4096, 4096, QByteArray(4096, '\0'));
            }
            writeBytes(file, bytes);
        }
        const QByteArray before = bytesOf(file);
        const FileStamp stamp = stampOf(file);
        const QStringList entries = entriesOf(m_dir->path());

        DataSet ds("ClientDataSet1");
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        QString message;
        try {
            ds.open();
        } catch (const EDataSetError &e) {
            message = e.message();
        }
        QVERIFY2(!message.isEmpty(), "the file was accepted");
        QVERIFY2(message.contains(QStringLiteral("Cannot open table file ") + file), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY(!ds.active());
        ds.close();  // as at exit: an inactive table writes nothing
        QCOMPARE(bytesOf(file), before);
        QCOMPARE(stampOf(file), stamp);
        QCOMPARE(entriesOf(m_dir->path()), entries);  // no journal or lock files

        DataSet loader;
        QVERIFY_THROWS_EXCEPTION(EDataSetError, loader.loadFromFile(file));
        QVERIFY(!loader.active());
    }

    void openWhenOpenKeepsRows() {
        const QString file = makeShowFile();
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        addShowRow(ds, "Mine", "/m");
        ds.setFileName(file);
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName("SLSName").asString(), QString("Mine"));
        // the new file name applies to the next write
        ds.close();
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
    }

    void createWhenOpenRaises() {
        DataSet ds("ClientDataSet10");
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        addShowRow(ds, "Mine", "/m");
        try {
            ds.createDataSet();
            QFAIL("createDataSet on an open table succeeded");
        } catch (const EDataSetError &e) {
            QVERIFY2(e.message().contains("dataset is open"), qPrintable(e.message()));
            QVERIFY2(!e.message().contains("ClientDataSet"), qPrintable(e.message()));
        }
        QCOMPARE(ds.recordCount(), 1);
    }

    // ---- values ----------------------------------------------------------------------------

    void roundTripEveryType() {
        const QString file = path("every.cds");
        const QString longText = QString::fromUtf8("Grüße aus Köln, 日本語, 🎞️ and more than five");
        const QDateTime local(QDate(2023, 3, 26), QTime(1, 59, 58, 987));
        const QDateTime utc(QDate(1999, 12, 31), QTime(23, 59, 59, 1), Qt::UTC);
        DataSet ds;
        ds.setFieldDefs(everyTypeDefs());
        ds.createDataSet();
        ds.append();  // every field null
        ds.post();
        ds.append();
        ds.setValue(1, std::numeric_limits<qint32>::min());
        ds.setValue(2, quint32(4294967295u));
        ds.setValue(3, 0.1 + 0.2);
        ds.setValue(4, true);
        ds.setValue(5, longText);
        ds.setValue(6, local);
        ds.post();
        ds.append();
        ds.setValue(1, std::numeric_limits<qint32>::max());
        ds.setValue(2, std::numeric_limits<qint64>::min());
        ds.setValue(3, -1e308);
        ds.setValue(4, false);
        ds.setValue(5, QString(""));  // empty, not null
        ds.setValue(6, utc);
        ds.post();
        ds.saveToFile(file);

        DataSet back;  // no definitions of its own: takes the file's
        back.setFileName(file);
        back.open();
        QCOMPARE(back.fieldDefs(), everyTypeDefs());
        QCOMPARE(back.recordCount(), 3);
        back.first();
        for (int i = 1; i < back.fieldCount(); ++i)
            QVERIFY2(back.fields(i).isNull(), qPrintable(back.fieldDefs()[i].name));
        QCOMPARE(back.fields(5).asString(), QString());
        QCOMPARE(back.fields(1).asInteger(), 0);
        back.next();
        QCOMPARE(back.value(0), QVariant(2));
        QCOMPARE(back.value(1), QVariant(std::numeric_limits<qint32>::min()));
        QCOMPARE(back.value(2).toLongLong(), 4294967295LL);
        QCOMPARE(back.fields(2).asInteger(), 4294967295LL);
        QCOMPARE(back.value(3).toDouble(), 0.1 + 0.2);
        QCOMPARE(back.value(4), QVariant(true));
        QCOMPARE(back.fields(5).asString(), longText);
        QCOMPARE(back.fields(6).asDateTime(), local);
        QCOMPARE(back.fields(6).asDateTime().time().msec(), 987);
        back.next();
        QCOMPARE(back.value(1), QVariant(std::numeric_limits<qint32>::max()));
        QCOMPARE(back.value(2).toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(back.value(3).toDouble(), -1e308);
        QCOMPARE(back.value(4), QVariant(false));
        QVERIFY(!back.fields(5).isNull());
        QCOMPARE(back.fields(5).asString(), QString(""));
        QCOMPARE(back.fields(6).asDateTime(), utc);
        QCOMPARE(back.fields(6).asDateTime().timeSpec(), Qt::UTC);
    }

    void fileNamesNeedingEscapes() {
        const QString folder = path(QString::fromUtf8("Bilder #2 ?x=1 %41 ü"));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QString::fromUtf8("/Show's ?%20#1 é.cds");
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.setFileName(file);
        ds.createDataSet();
        addShowRow(ds, "A", "/x");
        ds.close();
        QCOMPARE(entriesOf(folder), QStringList{QString::fromUtf8("Show's ?%20#1 é.cds")});
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
    }

    void valuesAreCoerced_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("stored");
        // clang-format off
        QTest::newRow("integer from text") << 1 << QVariant(" 42 ") << QVariant(42);
        QTest::newRow("integer from double") << 1 << QVariant(2.0) << QVariant(2);
        QTest::newRow("large int from unsigned")
            << 2 << QVariant(quint64(4294967295u)) << QVariant(qint64(4294967295LL));
        QTest::newRow("float from integer") << 3 << QVariant(3) << QVariant(3.0);
        QTest::newRow("float from text") << 3 << QVariant("2.5") << QVariant(2.5);
        QTest::newRow("boolean from text") << 4 << QVariant("True") << QVariant(true);
        QTest::newRow("boolean from integer") << 4 << QVariant(0) << QVariant(false);
        QTest::newRow("text from integer") << 5 << QVariant(7) << QVariant(QString("7"));
        QTest::newRow("date from text")
            << 6 << QVariant("2024-05-06T07:08:09.010") << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10)));
        QTest::newRow("null stays null") << 1 << QVariant() << QVariant();
        // clang-format on
    }
    void valuesAreCoerced() {
        QFETCH(int, field);
        QFETCH(QVariant, input);
        QFETCH(QVariant, stored);
        DataSet ds;
        ds.setFieldDefs(everyTypeDefs());
        ds.createDataSet();
        ds.append();
        ds.setValue(field, input);
        QCOMPARE(ds.value(field), stored);
        QCOMPARE(ds.value(field).typeId(), stored.typeId());
    }

    void invalidUseRaises_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("navigate inactive") << "first-inactive" << "not open";
        QTest::newRow("append inactive") << "append-inactive" << "not open";
        QTest::newRow("count inactive") << "count-inactive" << "not open";
        QTest::newRow("save inactive") << "save-inactive" << "not open";
        QTest::newRow("edit without row") << "edit-empty" << "no current record";
        QTest::newRow("delete without row") << "delete-empty" << "no current record";
        QTest::newRow("set value while browsing") << "set-browse" << "not in edit or insert mode";
        QTest::newRow("bad field index") << "bad-index" << "out of range";
        QTest::newRow("unknown field name") << "bad-name" << "'Nope' not found";
        QTest::newRow("text into integer") << "bad-integer" << "not a valid integer";
        QTest::newRow("integer overflow") << "overflow" << "out of range";
        QTest::newRow("auto-increment written") << "set-autoinc" << "cannot be modified";
        QTest::newRow("create without fields") << "no-fields" << "no fields";
        QTest::newRow("open without file name") << "no-file-name" << "no file name";
        // clang-format on
    }
    void invalidUseRaises() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        DataSet ds("ClientDataSet3", "Options");
        if (action != "no-fields")
            ds.setFieldDefs(everyTypeDefs());
        if (!action.endsWith("inactive") && action != "no-fields" && action != "no-file-name")
            ds.createDataSet();
        const QHash<QString, std::function<void()>> actions = {
            {"first-inactive", [&] { ds.first(); }},
            {"append-inactive", [&] { ds.append(); }},
            {"count-inactive", [&] { ds.recordCount(); }},
            {"save-inactive", [&] { ds.saveToFile(path("x.cds")); }},
            {"edit-empty", [&] { ds.edit(); }},
            {"delete-empty", [&] { ds.deleteRecord(); }},
            {"set-browse", [&] { ds.setValue(1, 1); }},
            {"bad-index", [&] { ds.value(99); }},
            {"bad-name", [&] { ds.fieldByName("Nope"); }},
            {"bad-integer",
             [&] {
                 ds.append();
                 ds.setValue(1, "abc");
             }},
            {"overflow",
             [&] {
                 ds.append();
                 ds.setValue(1, qint64(1) << 31);
             }},
            {"set-autoinc",
             [&] {
                 ds.append();
                 ds.setValue(0, 5);
             }},
            {"no-fields", [&] { ds.createDataSet(); }},
            {"no-file-name", [&] { ds.open(); }},
        };
        QVERIFY(actions.contains(action));
        try {
            actions.value(action)();
            QFAIL("no error raised");
        } catch (const EDataSetError &e) {
            QVERIFY2(e.message().contains(text, Qt::CaseInsensitive), qPrintable(e.message()));
            // The user's words: the table by its caption, a sentence that ends.
            QVERIFY2(e.message().startsWith("Options: "), qPrintable(e.message()));
            QVERIFY2(e.message().endsWith("."), qPrintable(e.message()));
        }
        QVERIFY(!QFile::exists(path("x.cds")));
    }

    // A file written before opens with its rows and next ID, and written again holds the same
    // content, checksum included, so that the program that wrote it reads it as well.
    void fileFromBeforeOpensAndIsWrittenAlike() {
        const QString before = path(QStringLiteral("before.cds"));
        writeBytes(before, qUncompress(QByteArray::fromBase64(kFileFromBefore)));
        DataSet ds;
        ds.setFileName(before);
        ds.open();
        QCOMPARE(ds.fieldDefs(), everyTypeDefs());
        QCOMPARE(visibleIds(ds), (QList<int>{1, 2, 4}));
        ds.first();
        for (int i = 1; i < ds.fieldCount(); ++i)
            QVERIFY2(ds.fields(i).isNull(), qPrintable(ds.fieldDefs()[i].name));
        ds.next();
        QCOMPARE(ds.value(1), QVariant(std::numeric_limits<qint32>::min()));
        QCOMPARE(ds.value(2), QVariant(qint64(4294967295LL)));
        QCOMPARE(ds.value(3), QVariant(0.1 + 0.2));
        QCOMPARE(ds.value(4), QVariant(true));
        QCOMPARE(ds.fields(5).asString(), QString::fromUtf8("Grüße, 日本語 🎞 it's longer than five"));
        QCOMPARE(ds.fields(6).asDateTime(), QDateTime(QDate(2023, 3, 26), QTime(1, 59, 58, 987)));
        ds.next();
        QCOMPARE(ds.value(1), QVariant(std::numeric_limits<qint32>::max()));
        QCOMPARE(ds.value(2), QVariant(std::numeric_limits<qint64>::min()));
        QCOMPARE(ds.value(3), QVariant(-1e308));
        QCOMPARE(ds.value(4), QVariant(false));
        QCOMPARE(ds.value(5), QVariant(QString(QLatin1String(""))));
        QCOMPARE(ds.fields(6).asDateTime(), QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59, 1), Qt::UTC));

        const QString again = path(QStringLiteral("again.cds"));
        ds.saveToFile(again);
        const QStringList content = contentOf(before);
        QVERIFY(content.size() > 10);
        QCOMPARE(contentOf(again), content);

        ds.append();
        ds.post();
        QCOMPARE(ds.fields(0).asInteger(), 5);  // after the removed row's ID
    }

    // Every field type read as every kind: the value given, or the error raised, word for word.
    void fieldReadings_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("reading");
        QTest::addColumn<QVariant>("expected");  // unused where an error is expected
        QTest::addColumn<QString>("error");
        const QDateTime moment(QDate(2024, 5, 6), QTime(7, 8, 9, 10));
        const QString momentText = QStringLiteral("2024-05-06T07:08:09.010");
        struct Case {
            const char *name;
            int field;
            QVariant stored;
            const char *reading;
            QVariant expected;
            const char *error;
        };
        const Case cases[] = {
            {"null as text", 1, QVariant(), "string", QString(), ""},
            {"null as integer", 3, QVariant(), "integer", qint64(0), ""},
            {"null as float", 5, QVariant(), "float", 0.0, ""},
            {"null as boolean", 5, QVariant(), "boolean", false, ""},
            {"null as date", 6, QVariant(), "datetime", QDateTime(), ""},
            {"integer as text", 1, -42, "string", QStringLiteral("-42"), ""},
            {"integer as integer", 1, -42, "integer", qint64(-42), ""},
            {"integer as float", 1, -42, "float", -42.0, ""},
            {"integer as boolean", 1, -42, "boolean", true, ""},
            {"zero as boolean", 1, 0, "boolean", false, ""},
            {"integer as date", 1, 7, "datetime", QVariant(), "Field 'I' cannot be read as a date and time"},
            {"large int as text", 2, qint64(4294967295LL), "string", QStringLiteral("4294967295"), ""},
            {"large int as integer", 2, qint64(4294967295LL), "integer", qint64(4294967295LL), ""},
            {"large int as float", 2, qint64(4294967295LL), "float", 4294967295.0, ""},
            {"auto-increment as text", 0, QVariant(), "string", QStringLiteral("1"), ""},
            {"float as text", 3, 0.1 + 0.2, "string", QStringLiteral("0.30000000000000004"), ""},
            {"float as integer, half down to even", 3, 2.5, "integer", qint64(2), ""},
            {"float as integer, half up to even", 3, 3.5, "integer", qint64(4), ""},
            {"float as integer, negative", 3, -2.6, "integer", qint64(-3), ""},
            {"float beyond the integers", 3, 1e19, "integer", QVariant(),
             "Value of field 'F' is out of the integer range"},
            {"float as float", 3, 2.5, "float", 2.5, ""},
            {"float as boolean", 3, 0.25, "boolean", true, ""},
            {"float zero as boolean", 3, 0.0, "boolean", false, ""},
            {"float as date", 3, 2.5, "datetime", QVariant(), "Field 'F' cannot be read as a date and time"},
            {"boolean as text", 4, true, "string", QStringLiteral("True"), ""},
            {"false as text", 4, false, "string", QStringLiteral("False"), ""},
            {"boolean as integer", 4, true, "integer", qint64(1), ""},
            {"boolean as float", 4, true, "float", 1.0, ""},
            {"boolean as boolean", 4, false, "boolean", false, ""},
            {"boolean as date", 4, true, "datetime", QVariant(), "Field 'B' cannot be read as a date and time"},
            {"text as text", 5, QStringLiteral(" 12 "), "string", QStringLiteral(" 12 "), ""},
            {"text as integer", 5, QStringLiteral(" 12 "), "integer", qint64(12), ""},
            {"text as float", 5, QStringLiteral(" 1.5 "), "float", 1.5, ""},
            {"text true as boolean", 5, QStringLiteral(" TRUE "), "boolean", true, ""},
            {"text 0 as boolean", 5, QStringLiteral("0"), "boolean", false, ""},
            {"text as date", 5, QStringLiteral(" 2024-05-06T07:08:09.010 "), "datetime", moment, ""},
            {"word as integer", 5, QStringLiteral(" yes "), "integer", QVariant(),
             "' yes ' is not a valid integer value"},
            {"word as float", 5, QStringLiteral(" yes "), "float", QVariant(),
             "' yes ' is not a valid floating point value"},
            {"number as boolean", 5, QStringLiteral(" 12 "), "boolean", QVariant(),
             "'12' is not a valid boolean value"},
            {"word as date", 5, QStringLiteral(" yes "), "datetime", QVariant(),
             "' yes ' is not a valid date and time"},
            {"empty text as date", 5, QStringLiteral(""), "datetime", QVariant(), "'' is not a valid date and time"},
            {"date as text", 6, moment, "string", momentText, ""},
            {"date as integer", 6, moment, "integer", QVariant(), "Field 'D' cannot be read as an integer"},
            {"date as float", 6, moment, "float", QVariant(), "Field 'D' cannot be read as a number"},
            {"date as boolean", 6, moment, "boolean", QVariant(), "Field 'D' cannot be read as a boolean"},
            {"date as date", 6, moment, "datetime", moment, ""},
        };
        for (const Case &c : cases)
            // clang-format off
            QTest::newRow(c.name)
                << c.field << c.stored << QString::fromLatin1(c.reading) << c.expected << QString::fromUtf8(c.error);
        // clang-format on
    }
    void fieldReadings() {
        QFETCH(int, field);
        QFETCH(QVariant, stored);
        QFETCH(QString, reading);
        QFETCH(QVariant, expected);
        QFETCH(QString, error);
        DataSet ds(QStringLiteral("ClientDataSet3"));
        ds.setFieldDefs(everyTypeDefs());
        ds.createDataSet();
        ds.append();
        if (field != 0)
            ds.setValue(field, stored);
        ds.post();
        const FieldRef f = ds.fields(field);
        QVariant got;
        QString raised;
        try {
            if (reading == QLatin1String("string"))
                got = f.asString();
            else if (reading == QLatin1String("integer"))
                got = f.asInteger();
            else if (reading == QLatin1String("float"))
                got = f.asFloat();
            else if (reading == QLatin1String("boolean"))
                got = f.asBoolean();
            else
                got = f.asDateTime();
        } catch (const EDataSetError &e) {
            raised = e.message();
        }
        if (!error.isEmpty()) {
            QCOMPARE(raised, error + ".");
            return;
        }
        QCOMPARE(raised, QString());
        QCOMPARE(got.typeId(), expected.typeId());
        QCOMPARE(got, expected);
    }

    // ---- navigation and editing ------------------------------------------------------------

    void navigation() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        QVERIFY(ds.eof() && ds.bof() && ds.isEmpty());
        QCOMPARE(ds.recNo(), 0);
        ds.next();
        QVERIFY(ds.eof());
        for (int i = 1; i <= 3; ++i)
            addShowRow(ds, "A", "/x");
        ds.first();
        QVERIFY(ds.bof() && !ds.eof());
        QCOMPARE(ds.recNo(), 1);
        ds.prior();
        QVERIFY(ds.bof());
        QCOMPARE(ds.recNo(), 1);
        ds.next();
        ds.next();
        QVERIFY(!ds.bof() && !ds.eof());
        QCOMPARE(ds.recNo(), 3);
        ds.next();  // past the last row: eof, the last row stays current
        QVERIFY(ds.eof());
        QCOMPARE(ds.recNo(), 3);
        QCOMPARE(ds.fields(0).asInteger(), 3);
        ds.prior();
        QVERIFY(!ds.eof());
        QCOMPARE(ds.recNo(), 2);
        ds.last();
        QVERIFY(ds.eof() && !ds.bof());
        QCOMPARE(ds.recNo(), 3);
        ds.setRecNo(2);
        QCOMPARE(ds.fields(0).asInteger(), 2);
        ds.setRecNo(9);  // out of range: stays
        QCOMPARE(ds.recNo(), 2);

        ds.deleteRecord();  // the following row becomes current
        QCOMPARE(ds.fields(0).asInteger(), 3);
        ds.deleteRecord();  // the last row: the new last becomes current
        QCOMPARE(ds.fields(0).asInteger(), 1);
        ds.deleteRecord();
        QVERIFY(ds.eof() && ds.bof());
        QVERIFY(ds.fields(0).isNull());
    }

    void deleteWhileLoopingOverFilteredRows() {
        DataSet ds;
        ds.setFileName(makeShowFile());
        ds.open();
        ds.setFilter("[SLSName] = 'A'");
        ds.first();
        while (!ds.eof())
            ds.deleteRecord();
        ds.setFilter("");
        QCOMPARE(visibleIds(ds), (QList<int>{2, 4}));
    }

    void newRecordEventFillsTheBuffer() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        int calls = 0;
        ds.onNewRecord = [&](DataSet &t) {
            ++calls;
            QVERIFY(t.fields(2).isNull());  // the buffer starts empty
            t.fields(2).setValue("stamped");
        };
        ds.createDataSet();
        ds.append();
        QCOMPARE(calls, 1);
        QCOMPARE(ds.state(), DataSet::State::Insert);
        QCOMPARE(ds.fields(2).asString(), QString("stamped"));
        ds.setValue(1, "A");
        ds.post();
        QCOMPARE(ds.fields(2).asString(), QString("stamped"));
        QCOMPARE(ds.fields(0).asInteger(), 1);

        // a new row that nobody touched besides the event is dropped when the table moves on
        ds.append();
        ds.first();
        QCOMPARE(ds.recordCount(), 1);
        // an edited one is posted
        ds.append();
        ds.setValue(1, "B");
        ds.first();
        QCOMPARE(ds.recordCount(), 2);

        ds.edit();
        ds.setValue(1, "changed");
        ds.cancel();
        QCOMPARE(ds.fields(1).asString(), QString("A"));
    }

    // The before-post event runs for every post, explicit or caused by a move, may still set
    // fields, and stops the post when it raises; an untouched pending row is dropped without it.
    void beforePostEvent() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        int calls = 0;
        bool refuse = false;
        ds.onBeforePost = [&](DataSet &t) {
            ++calls;
            if (refuse)
                throw EDataSetError("refused");
            t.fields(2).setValue(QStringLiteral("stamp %1").arg(calls));
        };
        ds.createDataSet();
        ds.append();
        ds.setValue(1, "A");
        ds.post();
        QCOMPARE(calls, 1);
        QCOMPARE(ds.fields(2).asString(), QString("stamp 1"));

        ds.append();  // untouched: dropped by the move, no event
        ds.first();
        QCOMPARE(calls, 1);
        QCOMPARE(ds.recordCount(), 1);

        ds.edit();
        ds.setValue(1, "B");
        ds.next();  // a changed edit is posted by the move, through the event
        QCOMPARE(calls, 2);
        QCOMPARE(ds.fields(1).asString(), QString("B"));
        QCOMPARE(ds.fields(2).asString(), QString("stamp 2"));

        ds.post();  // browsing: nothing pending, no event
        QCOMPARE(calls, 2);

        refuse = true;
        ds.edit();
        ds.setValue(1, "C");
        QVERIFY_THROWS_EXCEPTION(EDataSetError, ds.post());
        QCOMPARE(ds.state(), DataSet::State::Edit);
        ds.cancel();
        QCOMPARE(ds.fields(1).asString(), QString("B"));
    }

    // ---- crash safety -----------------------------------------------------------------------

    // The order of every row is kept in step with appends, edits and deletes, and with each
    // change of index (to fewer fields, to more, to others), filtered or not: it is always the
    // order a fresh sort gives.
    void orderKeptInStepWithEveryChange() {
        DataSet ds;
        ds.setFieldDefs(showDefs());
        ds.createDataSet();
        QRandomGenerator rng(7);
        const QStringList names = {"a", "A", "b", "B", "ab", ""};
        const auto randomName = [&]() -> QVariant {
            const int n = int(rng.bounded(names.size() + 1));
            return n == names.size() ? QVariant() : QVariant(names[n]);
        };
        const struct {
            const char *index;
            QList<int> fields;
        } steps[] = {
            {"", {}},
            {"SLSName;FilePath", {1, 2}},
            {"SLSName", {1}},  // fewer fields: only the ties move
            {"SLSName;Num", {1, 3}},
            {"Num", {3}},
            {"Num;SLSName;FilePath", {3, 1, 2}},
            {"Num;SLSName", {3, 1}},
            {"", {}},
        };
        for (const auto &step : steps) {
            ds.setIndexFieldNames(QString::fromLatin1(step.index));
            for (int i = 0; i < 300; ++i) {
                const int op = int(rng.bounded(10));
                if (op < 5 || ds.isEmpty()) {
                    addShowRow(ds, randomName(), QStringLiteral("/p/%1.jpg").arg(rng.bounded(50)),
                               rng.bounded(4) ? QVariant(int(rng.bounded(5))) : QVariant());
                } else if (op < 8) {
                    ds.setRecNo(1 + int(rng.bounded(ds.recordCount())));
                    ds.edit();
                    const int f = 1 + int(rng.bounded(3));
                    ds.setValue(f, f == 1   ? randomName()
                                   : f == 2 ? QVariant(QStringLiteral("/p/%1.jpg").arg(rng.bounded(50)))
                                            : QVariant(int(rng.bounded(5))));
                    ds.post();
                } else {
                    ds.setRecNo(1 + int(rng.bounded(ds.recordCount())));
                    ds.deleteRecord();
                }
            }
            QCOMPARE(visibleIds(ds), expectedOrder(ds, step.fields));
            ds.setFilter(equalsFilter("SLSName", "a"));
            const QList<int> shown = expectedOrder(ds, step.fields, QStringLiteral("a"));
            QVERIFY(!shown.isEmpty());
            QCOMPARE(visibleIds(ds), shown);
            ds.setFilter(QString());
            QCOMPARE(visibleIds(ds), expectedOrder(ds, step.fields));
        }
    }

    // A save taken as a job: write() writes the table as it was when the job was taken, on a
    // worker thread, while this thread edits, appends and deletes rows (the deleted rows'
    // values stay the job's). The changed mark is cleared only when nothing changed since, and
    // comes back when an older content lands in the file after a newer one.
    void saveJobWritesItsSnapshotWhileTheTableChanges() {
        const QString file = path("Snapshot.cds");
        DataSet ds;
        ds.setFieldDefs(genDefs());
        ds.setFileName(file);
        ds.createDataSet();
        fillGeneration(ds, 1);
        ds.first();
        ds.edit();
        ds.setValue(3, "pending edit, posted by the save");
        const DataSet::SaveJob job = ds.prepareSave();
        QCOMPARE(ds.state(), DataSet::State::Browse);

        std::atomic<bool> done{false};
        std::exception_ptr failure;
        std::thread writer([&] {
            try {
                job.write();
            } catch (...) {
                failure = std::current_exception();
            }
            done = true;
        });
        int changes = 0;
        while (!done.load()) {
            ds.first();
            ds.edit();
            ds.setValue(3, QStringLiteral("changed %1").arg(changes));
            ds.post();
            ds.last();
            ds.deleteRecord();
            ds.append();
            ds.setValue(1, -1);
            ds.post();
            ++changes;
        }
        writer.join();
        QVERIFY(!failure);
        QVERIFY2(changes > 0, "the table changed while the job wrote");
        ds.finishSave(job);
        QVERIFY(ds.changedSinceSave());

        DataSet back;
        back.setFileName(file);
        back.open();
        QCOMPARE(back.recordCount(), genRows(1));
        back.first();
        QCOMPARE(back.fields(3).asString(), QString("pending edit, posted by the save"));
        for (int r = 1; r < genRows(1); ++r) {
            back.next();
            if (back.fields(1).asInteger() != 1 || back.fields(2).asInteger() != r ||
                back.fields(3).asString() != genText(1, r))
                QFAIL(qPrintable(QStringLiteral("row %1 is not the snapshot's").arg(r)));
        }
        back.close();

        // Nothing changed between taking and finishing: saved.
        const DataSet::SaveJob again = ds.prepareSave();
        again.write();
        ds.finishSave(again);
        QVERIFY(!ds.changedSinceSave());

        // An older content written last: the table is changed again and its close writes it.
        const DataSet::SaveJob older = ds.prepareSave();
        ds.last();
        ds.deleteRecord();
        const DataSet::SaveJob newer = ds.prepareSave();
        newer.write();
        ds.finishSave(newer);
        QVERIFY(!ds.changedSinceSave());
        older.write();
        ds.finishSave(older);
        QVERIFY(ds.changedSinceSave());
        const int rows = ds.recordCount();
        ds.close();
        back.open();
        QCOMPARE(back.recordCount(), rows);
        QCOMPARE(QDir(m_dir->path()).entryList({".*.tmp"}, QDir::Files | QDir::Hidden), QStringList());
    }

    void killDuringSave() {
        const QString file = path("Transfer3.cds");
        {
            DataSet ds;
            ds.setFieldDefs(genDefs());
            ds.createDataSet();
            fillGeneration(ds, 0);
            ds.saveToFile(file);
        }
        int lastKnown = 0;  // generation of the file after the previous round
        for (int round = 1; round <= 8; ++round) {
            const int firstGen = round * 1000;
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({"--save-loop", file, QString::number(firstGen)});
            child.start();
            QVERIFY(child.waitForStarted());
            QThread::msleep(100 + QRandomGenerator::global()->bounded(900));
            QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData());
            child.kill();
            QVERIFY(child.waitForFinished());
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);

            int confirmed = -1;
            for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
                if (line.startsWith("saved "))
                    confirmed = line.mid(6).toInt();
            }
            const QList<int> allowed =
                confirmed < 0 ? QList<int>{lastKnown, firstGen} : QList<int>{confirmed, confirmed + 1};
            DataSet back;
            back.setFileName(file);
            try {
                back.open();  // must read cleanly after every kill
            } catch (const EAppError &e) {
                QFAIL(qPrintable(QStringLiteral("after kill %1: %2").arg(round).arg(e.message())));
            }
            back.first();
            const int gen = int(back.fields(1).asInteger());
            QVERIFY2(allowed.contains(gen),
                     qPrintable(QStringLiteral("generation %1 after confirmed %2").arg(gen).arg(confirmed)));
            QCOMPARE(back.recordCount(), genRows(gen));
            int r = 0;
            for (; !back.eof(); back.next(), ++r) {
                if (back.fields(1).asInteger() != gen || back.fields(2).asInteger() != r ||
                    back.fields(3).asString() != genText(gen, r))
                    QFAIL(qPrintable(QStringLiteral("row %1 is not of generation %2").arg(r).arg(gen)));
            }
            lastKnown = gen;
        }
    }
};

int main(int argc, char **argv) {
    if (argc == 4 && qstrcmp(argv[1], "--save-loop") == 0)
        return saveLoop(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    QCoreApplication app(argc, argv);
    TestDataSet test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dataset.moc"
