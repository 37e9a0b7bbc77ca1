// The table file: reading and checking one, and writing one whole and atomically.
#include "platform/dataset/DataSetFile.h"
#include "platform/dataset/DataSet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// File layout (SQLite 3):
//   header application_id = AppId, user_version = FormatVersion
//   tf_fields(position, name, type, size)        the field definitions, in field order
//   tf_rows(seq, c0 .. cN-1)                     one row per table row, values by position
//   tf_info(format_version, next_autoinc, row_count, checksum)
// The checksum covers the definitions, the counters and every value, so damage inside a value
// is caught even where SQLite's own structure still reads cleanly.

using DataSetText::dateTimeText;
using DataSetText::shown;
using DataSetText::stringOf;

namespace {

constexpr int AppId = 0x56544246;  // "VTBF"
constexpr int FormatVersion = 1;

struct FileFault {
    QString reason;
};

const char *typeName(FieldType t) {
    switch (t) {
    case FieldType::AutoInc: return "AutoInc";
    case FieldType::Integer: return "Integer";
    case FieldType::LargeInt: return "LargeInt";
    case FieldType::Float: return "Float";
    case FieldType::Boolean: return "Boolean";
    case FieldType::String: return "String";
    case FieldType::DateTime: return "DateTime";
    }
    return "?";
}

bool typeFromName(const QByteArray &name, FieldType *out) {
    static const FieldType all[] = {FieldType::AutoInc, FieldType::Integer, FieldType::LargeInt, FieldType::Float,
                                    FieldType::Boolean, FieldType::String,  FieldType::DateTime};
    for (FieldType t : all) {
        if (name == typeName(t)) {
            *out = t;
            return true;
        }
    }
    return false;
}

bool isIntegral(FieldType t) { return t == FieldType::AutoInc || t == FieldType::Integer || t == FieldType::LargeInt; }

// Digest of the stored content; every item is tagged and sized so that no two contents feed
// the same bytes.
class Digest {
public:
    Digest() : m_hash(QCryptographicHash::Blake2b_256) {}
    void addNull() { m_hash.addData(QByteArrayView("N", 1)); }
    void addInt(qint64 v) {
        char buf[9];
        buf[0] = 'I';
        quint64 u = quint64(v);
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char((u >> (8 * i)) & 0xff);
        m_hash.addData(QByteArrayView(buf, 9));
    }
    void addFloat(double d) {
        quint64 u;
        std::memcpy(&u, &d, 8);
        char buf[9];
        buf[0] = 'F';
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char((u >> (8 * i)) & 0xff);
        m_hash.addData(QByteArrayView(buf, 9));
    }
    void addText(const char *data, qsizetype len) {
        addInt(len);
        m_hash.addData(QByteArrayView("T", 1));
        if (len > 0)
            m_hash.addData(QByteArrayView(data, len));
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash;
};

// Owns one SQLite connection and reports its errors in the table's terms.
class Db {
public:
    ~Db() {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    sqlite3 *get() const { return m_db; }
    sqlite3 **out() { return &m_db; }
    int close() {
        int rc = sqlite3_close(m_db);
        if (rc == SQLITE_OK)
            m_db = nullptr;
        return rc;
    }
    QString reason(int rc) const {
        switch (rc & 0xff) {
        case SQLITE_NOTADB: return QStringLiteral("not a table file");
        case SQLITE_CORRUPT: return QStringLiteral("the file is damaged");
        case SQLITE_CANTOPEN: return QStringLiteral("the file cannot be read");
        case SQLITE_TOOBIG: return QStringLiteral("a value is too large for a table file");
        default: break;
        }
        QString text = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc));
        const int err = m_db ? sqlite3_system_errno(m_db) : 0;
        if (err != 0)
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
        return text;
    }
    [[noreturn]] void raise(int rc) const { throw FileFault{reason(rc)}; }
    void exec(const char *sql) const {
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            raise(rc);
    }

private:
    sqlite3 *m_db = nullptr;
};

// Every call on a statement is checked: a value SQLite refuses must fail the save, not leave the
// parameter empty in a file that then no longer matches its checksum.
class Stmt {
public:
    Stmt(const Db &db, const QByteArray &sql) : m_db(db) {
        int rc = sqlite3_prepare_v2(db.get(), sql.constData(), int(sql.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK)
            db.raise(rc);
    }
    ~Stmt() { sqlite3_finalize(m_stmt); }
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;
    sqlite3_stmt *get() const { return m_stmt; }
    void bindInt(int p, qint64 v) const { check(sqlite3_bind_int64(m_stmt, p, v)); }
    void bindDouble(int p, double v) const { check(sqlite3_bind_double(m_stmt, p, v)); }
    void bindNull(int p) const { check(sqlite3_bind_null(m_stmt, p)); }
    void bindText(int p, const QByteArray &utf8) const {
        check(sqlite3_bind_text64(m_stmt, p, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    void bindBlob(int p, const QByteArray &bytes) const {
        check(sqlite3_bind_blob64(m_stmt, p, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
    }
    // true: a row is ready; false: done.
    bool step() const {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_db.raise(rc);
    }
    void run() const {
        if (step())
            throw FileFault{QStringLiteral("unexpected result")};
        check(sqlite3_reset(m_stmt));
    }
    // Finalizes now, so that a late error is reported rather than dropped by the destructor.
    void finish() {
        const int rc = sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        check(rc);
    }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK)
            m_db.raise(rc);
    }
    const Db &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

qint64 pragmaInt(const Db &db, const char *sql) {
    Stmt st(db, sql);
    if (!st.step())
        throw FileFault{QStringLiteral("not a table file")};
    return sqlite3_column_int64(st.get(), 0);
}

// Temporary file beside the target; removed unless it was renamed into place.
struct TempFile {
    QByteArray path;
    int fd = -1;
    bool renamed = false;
    ~TempFile() {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty() && !renamed)
            ::unlink(path.constData());
    }
};

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// ---- Reading

// A reason as the end of a sentence shown to the user.
QString endOfSentence(const QString &reason) {
    return reason.endsWith(QLatin1Char('.')) ? reason : reason + QLatin1Char('.');
}

[[noreturn]] void refuseToOpen(const QString &path, const QString &reason) {
    throw EDataSetError(QStringLiteral("Cannot open table file %1: %2").arg(shown(path), endOfSentence(reason)));
}

FileFault damaged(const QString &detail) { return FileFault{QStringLiteral("the file is damaged (%1)").arg(detail)}; }

// Read-only and immutable: no locks, no journal, nothing written beside or into the file.
void openToRead(Db &db, const QFileInfo &fi) {
    const QByteArray uri = "file:" + QUrl::toPercentEncoding(fi.absoluteFilePath(), "/") + "?immutable=1";
    const int rc = sqlite3_open_v2(uri.constData(), db.out(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc);
}

// A table file of the one format version this program reads, whole as SQLite sees it.
void checkHeaderAndIntegrity(const Db &db) {
    if (pragmaInt(db, "PRAGMA application_id") != AppId)
        throw FileFault{QStringLiteral("not a table file")};
    const qint64 version = pragmaInt(db, "PRAGMA user_version");
    if (version != FormatVersion)
        throw FileFault{QStringLiteral("unsupported table file version %1").arg(version)};

    Stmt check(db, "PRAGMA quick_check");
    if (!check.step())
        throw damaged(QStringLiteral("integrity check gave no result"));
    const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)));
    if (verdict != QLatin1String("ok"))
        throw damaged(verdict.simplified());
}

// The one record of tf_info.
struct Info {
    qint64 nextAutoInc = 0;
    qint64 rowCount = 0;
    QByteArray checksum;
};

Info readInfo(const Db &db) {
    Info out;
    qint64 version = 0;
    {
        Stmt info(db, "SELECT format_version, next_autoinc, row_count, checksum FROM tf_info");
        if (!info.step())
            throw damaged(QStringLiteral("no table information"));
        version = sqlite3_column_int64(info.get(), 0);
        out.nextAutoInc = sqlite3_column_int64(info.get(), 1);
        out.rowCount = sqlite3_column_int64(info.get(), 2);
        out.checksum = QByteArray(static_cast<const char *>(sqlite3_column_blob(info.get(), 3)),
                                  sqlite3_column_bytes(info.get(), 3));
        if (info.step())
            throw damaged(QStringLiteral("more than one table information record"));
    }
    if (version != FormatVersion)
        throw damaged(QStringLiteral("inconsistent format version"));
    if (out.nextAutoInc < 1 || out.nextAutoInc > std::numeric_limits<qint32>::max() || out.rowCount < 0)
        throw damaged(QStringLiteral("bad counters"));
    return out;
}

// The field definition at the statement's current row, which must stand at position.
FieldDef readDefinition(sqlite3_stmt *st, qsizetype position, Digest &digest) {
    if (sqlite3_column_int64(st, 0) != position || sqlite3_column_type(st, 1) != SQLITE_TEXT ||
        sqlite3_column_type(st, 2) != SQLITE_TEXT || sqlite3_column_type(st, 3) != SQLITE_INTEGER)
        throw damaged(QStringLiteral("bad field definition"));
    FieldDef def;
    const char *name = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
    const int nameLen = sqlite3_column_bytes(st, 1);
    def.name = QString::fromUtf8(name, nameLen);
    const QByteArray type(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)), sqlite3_column_bytes(st, 2));
    if (!typeFromName(type, &def.type))
        throw damaged(QStringLiteral("unknown field type '%1'").arg(QString::fromUtf8(type)));
    const qint64 size = sqlite3_column_int64(st, 3);
    if (size < 0 || size > std::numeric_limits<int>::max())
        throw damaged(QStringLiteral("bad field size"));
    def.size = int(size);
    if (def.name.trimmed().isEmpty())
        throw damaged(QStringLiteral("field without a name"));
    digest.addText(name, nameLen);
    digest.addText(type.constData(), type.size());
    digest.addInt(size);
    return def;
}

QList<FieldDef> readDefinitions(const Db &db, Digest &digest) {
    QList<FieldDef> defs;
    Stmt fields(db, "SELECT position, name, type, size FROM tf_fields ORDER BY position");
    while (fields.step()) {
        const FieldDef def = readDefinition(fields.get(), defs.size(), digest);
        for (const FieldDef &seen : defs) {
            if (seen.name.compare(def.name, Qt::CaseInsensitive) == 0)
                throw damaged(QStringLiteral("duplicate field name '%1'").arg(def.name));
        }
        defs.append(def);
    }
    if (defs.isEmpty())
        throw damaged(QStringLiteral("no fields"));
    return defs;
}

// The rows of tf_rows in their order, each checked against the field definitions.
class RowReader {
public:
    RowReader(const Db &db, const QList<FieldDef> &defs) : m_defs(defs), m_rows(db, selectSql(defs.size())) {
        if (sqlite3_column_count(m_rows.get()) != defs.size() + 1)
            throw damaged(QStringLiteral("wrong number of columns"));
    }
    // The next row's order number and values, added to the digest; false after the last row.
    bool next(Digest &digest, qint64 *seq, QList<QVariant> *values) {
        if (!m_rows.step())
            return false;
        *seq = sqlite3_column_int64(m_rows.get(), 0);
        if (*seq <= m_lastSeq)
            throw damaged(QStringLiteral("rows out of order"));
        m_lastSeq = *seq;
        digest.addInt(*seq);
        values->resize(m_defs.size());
        for (int i = 0; i < m_defs.size(); ++i)
            (*values)[i] = readValue(i, digest);
        return true;
    }
    qint64 lastSeq() const { return m_lastSeq; }
    qint64 maxAutoInc() const { return m_maxAuto; }

private:
    static QByteArray selectSql(qsizetype fieldCount) {
        QByteArray sql = "SELECT seq";
        for (int i = 0; i < fieldCount; ++i)
            sql += ", c" + QByteArray::number(i);
        return sql + " FROM tf_rows ORDER BY seq";
    }
    // Column i + 1 as field i's value: its storage class and range must be the field type's.
    QVariant readValue(int i, Digest &digest) {
        sqlite3_stmt *st = m_rows.get();
        const int col = i + 1;
        const int ct = sqlite3_column_type(st, col);
        const FieldType ft = m_defs[i].type;
        if (ct == SQLITE_NULL) {
            digest.addNull();
            return QVariant();
        }
        auto wrong = [&] { return damaged(QStringLiteral("bad value in field '%1'").arg(m_defs[i].name)); };
        if (isIntegral(ft) || ft == FieldType::Boolean) {
            if (ct != SQLITE_INTEGER)
                throw wrong();
            const qint64 n = sqlite3_column_int64(st, col);
            digest.addInt(n);
            if (ft == FieldType::LargeInt)
                return QVariant(n);
            if (ft == FieldType::Boolean) {
                if (n != 0 && n != 1)
                    throw wrong();
                return QVariant(n != 0);
            }
            if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                throw wrong();
            if (ft == FieldType::AutoInc)
                m_maxAuto = std::max(m_maxAuto, n);
            return QVariant(int(n));
        }
        if (ft == FieldType::Float) {
            if (ct != SQLITE_FLOAT && ct != SQLITE_INTEGER)
                throw wrong();
            const double d = sqlite3_column_double(st, col);
            digest.addFloat(d);
            return QVariant(d);
        }
        if (ct != SQLITE_TEXT)
            throw wrong();
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
        const int len = sqlite3_column_bytes(st, col);
        digest.addText(text, len);
        const QString s = QString::fromUtf8(text, len);
        if (ft == FieldType::String)
            return QVariant(s);
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid())
            throw wrong();
        return QVariant(dt);
    }

    const QList<FieldDef> &m_defs;
    Stmt m_rows;
    qint64 m_lastSeq = 0;
    qint64 m_maxAuto = 0;
};

// The counters close the digest; it must match the stored checksum.
void checkChecksum(Digest &digest, const Info &info, qsizetype rowsRead) {
    if (rowsRead != info.rowCount)
        throw damaged(QStringLiteral("%1 of %2 rows present").arg(rowsRead).arg(info.rowCount));
    digest.addInt(info.nextAutoInc);
    digest.addInt(info.rowCount);
    if (digest.result() != info.checksum)
        throw damaged(QStringLiteral("checksum mismatch"));
}

// ---- Writing

[[noreturn]] void saveFault(const QString &path, const QString &reason) {
    throw EInOutError(QStringLiteral("Cannot save table file %1: %2").arg(shown(path), endOfSentence(reason)));
}

// The hidden temporary file beside a table file: ".<table file>.<random>.tmp".
QString tempFileName(const QString &folder, const QString &fileName) {
    return folder + QStringLiteral("/.") + fileName + QLatin1Char('.') +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

// Creates the temporary file beside the target, with the permissions the target is to have:
// owner-only, or those of the file it replaces.
void createTempFile(TempFile &tmp, const QFileInfo &target, bool ownerOnly, const QString &path) {
    const QString folder = target.absolutePath();
    for (int attempt = 0; tmp.fd < 0; ++attempt) {
        const QString name = tempFileName(folder, target.fileName());
        QByteArray bytes = QFile::encodeName(name);
        int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd >= 0) {
            tmp.fd = fd;
            tmp.path = bytes;
        } else if (errno != EEXIST || attempt > 100) {
            saveFault(path, errnoText(errno));
        }
    }
    struct stat old {};
    if (ownerOnly) {
        if (::fchmod(tmp.fd, 0600) != 0)
            saveFault(path, errnoText(errno));
    } else if (::stat(QFile::encodeName(target.absoluteFilePath()).constData(), &old) == 0) {
        if (::fchmod(tmp.fd, old.st_mode & 07777) != 0)
            saveFault(path, errnoText(errno));
    }
}

// Opens the temporary file as a database and creates the empty tables for fieldCount fields.
void createTables(Db &db, const QByteArray &tmpPath, qsizetype fieldCount) {
    const int rc = sqlite3_open_v2(tmpPath.constData(), db.out(), SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc);
    // The temporary file is private until the rename: no journal, and one fsync at the end.
    db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
            "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536;");
    db.exec(QByteArray("PRAGMA application_id=" + QByteArray::number(AppId) +
                       "; PRAGMA user_version=" + QByteArray::number(FormatVersion) + ";")
                .constData());
    db.exec("BEGIN");
    QByteArray create = "CREATE TABLE tf_rows(seq INTEGER PRIMARY KEY";
    for (int i = 0; i < fieldCount; ++i)
        create += ", c" + QByteArray::number(i);
    create += ")";
    db.exec("CREATE TABLE tf_info(format_version INTEGER NOT NULL, next_autoinc INTEGER NOT NULL,"
            " row_count INTEGER NOT NULL, checksum BLOB NOT NULL);"
            "CREATE TABLE tf_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL,"
            " type TEXT NOT NULL, size INTEGER NOT NULL);");
    db.exec(create.constData());
}

void writeDefinitions(const Db &db, const QList<FieldDef> &defs, Digest &digest) {
    Stmt ins(db, "INSERT INTO tf_fields(position, name, type, size) VALUES(?, ?, ?, ?)");
    for (int i = 0; i < defs.size(); ++i) {
        const FieldDef &d = defs[i];
        const QByteArray name = d.name.toUtf8();
        const char *type = typeName(d.type);
        ins.bindInt(1, i);
        ins.bindText(2, name);
        ins.bindText(3, QByteArray(type));
        ins.bindInt(4, d.size);
        ins.run();
        digest.addText(name.constData(), name.size());
        digest.addText(type, qsizetype(std::strlen(type)));
        digest.addInt(d.size);
    }
    ins.finish();
}

// Inserts rows into tf_rows, each value by its field's type.
class RowWriter {
public:
    RowWriter(const Db &db, const QList<FieldDef> &defs) : m_defs(defs), m_ins(db, insertSql(defs.size())) {}
    void add(qint64 seq, const QList<QVariant> &values, Digest &digest) {
        m_ins.bindInt(1, seq);
        digest.addInt(seq);
        for (int i = 0; i < m_defs.size(); ++i)
            bindValue(i + 2, m_defs[i].type, values[i], digest);
        m_ins.run();
    }
    void finish() { m_ins.finish(); }

private:
    static QByteArray insertSql(qsizetype fieldCount) {
        QByteArray sql = "INSERT INTO tf_rows VALUES(?";
        for (int i = 0; i < fieldCount; ++i)
            sql += ",?";
        return sql + ")";
    }
    void bindValue(int p, FieldType type, const QVariant &v, Digest &digest) {
        if (v.isNull()) {
            m_ins.bindNull(p);
            digest.addNull();
            return;
        }
        switch (type) {
        case FieldType::AutoInc:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Boolean: {
            const qint64 n = type == FieldType::Boolean ? (v.toBool() ? 1 : 0) : v.toLongLong();
            m_ins.bindInt(p, n);
            digest.addInt(n);
            break;
        }
        case FieldType::Float: {
            const double d = v.toDouble();
            m_ins.bindDouble(p, d);
            digest.addFloat(d);
            break;
        }
        case FieldType::String:
        case FieldType::DateTime:
            m_text = type == FieldType::String ? stringOf(v).toUtf8() : dateTimeText(v.toDateTime()).toUtf8();
            m_ins.bindText(p, m_text);
            digest.addText(m_text.constData(), m_text.size());
            break;
        }
    }

    const QList<FieldDef> &m_defs;
    Stmt m_ins;
    QByteArray m_text;
};

// The counters close the digest; the record holds them and the checksum.
void writeInfo(const Db &db, qint64 nextAutoInc, qint64 rowCount, Digest &digest) {
    digest.addInt(nextAutoInc);
    digest.addInt(rowCount);
    Stmt info(db, "INSERT INTO tf_info VALUES(?, ?, ?, ?)");
    const QByteArray sum = digest.result();
    info.bindInt(1, FormatVersion);
    info.bindInt(2, nextAutoInc);
    info.bindInt(3, rowCount);
    info.bindBlob(4, sum);
    info.run();
    info.finish();
}

void commitAndClose(Db &db) {
    db.exec("COMMIT");
    const int rc = db.close();
    if (rc != SQLITE_OK)
        db.raise(rc);
}

// Syncs the temporary file, renames it over the target, and syncs the folder, which alone
// carries the rename to the disk.
void syncIntoPlace(TempFile &tmp, const QFileInfo &target, const QString &path) {
    if (::fsync(tmp.fd) != 0)
        saveFault(path, errnoText(errno));
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0)
        saveFault(path, errnoText(errno));
    if (::rename(tmp.path.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        saveFault(path, errnoText(errno));
    tmp.renamed = true;
    const int dfd = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        const int rc = ::fsync(dfd);
        const int err = errno;
        ::close(dfd);
        if (rc != 0 && err != EINVAL)
            saveFault(path, errnoText(err));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// File format

void DataSet::readTableFile(const QString &path, Loaded &out) {
    const QFileInfo fi(path);
    if (!fi.exists())
        refuseToOpen(path, QStringLiteral("the file does not exist"));
    if (!fi.isFile())
        refuseToOpen(path, QStringLiteral("not a file"));
    try {
        Db db;
        openToRead(db, fi);
        checkHeaderAndIntegrity(db);
        Digest digest;
        const Info info = readInfo(db);
        out.defs = readDefinitions(db, digest);
        RowReader rows(db, out.defs);
        out.rows.reserve(info.rowCount);
        for (;;) {
            auto row = std::make_unique<Row>();
            if (!rows.next(digest, &row->seq, &row->values))
                break;
            out.rows.append(row.release());
        }
        checkChecksum(digest, info, out.rows.size());
        out.nextAutoInc = qint32(std::max(info.nextAutoInc, rows.maxAutoInc() + 1));
        out.nextSeq = rows.lastSeq() + 1;
    } catch (const FileFault &f) {
        refuseToOpen(path, f.reason);
    }
}

int DataSet::removeStaleTempFiles(const QString &folder) {
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.cds\\.[0-9a-z]+\\.tmp$"),
                                            QRegularExpression::CaseInsensitiveOption);
    int removed = 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (pattern.match(name).hasMatch() && QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

void DataSet::writeTableFile(const SaveJob &job) {
    const QString &path = job.m_path;
    // A link is followed so that the file it names is replaced, not the link.
    QFileInfo fi(path);
    if (fi.isSymLink())
        fi = QFileInfo(fi.symLinkTarget());
    if (fi.isDir())
        saveFault(path, QStringLiteral("a folder of that name exists"));
    TempFile tmp;
    createTempFile(tmp, fi, job.m_ownerOnly, path);
    try {
        Db db;
        createTables(db, tmp.path, job.m_defs.size());
        Digest digest;
        writeDefinitions(db, job.m_defs, digest);
        RowWriter rows(db, job.m_defs);
        for (const SaveJob::Values &row : job.m_rows)
            rows.add(row.seq, row.values, digest);
        rows.finish();
        writeInfo(db, job.m_nextAutoInc, job.m_rows.size(), digest);
        commitAndClose(db);
    } catch (const FileFault &f) {
        throw EDataSetError(QStringLiteral("Cannot save table file %1: %2").arg(shown(path), endOfSentence(f.reason)));
    }
    syncIntoPlace(tmp, fi, path);
}
