// The table file: reading and checking one, and writing one whole and atomically.
#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetFile.h"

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
//   header application_id = kAppId, user_version = kFormatVersion
//   tf_fields(position, name, type, size)        the field definitions, in field order
//   tf_rows(seq, c0 .. cN-1)                     one row per table row, values by position
//   tf_info(format_version, next_autoinc, row_count, checksum)
// The checksum covers the definitions, the counters and every value, so damage inside a value
// is caught even where SQLite's own structure still reads cleanly.

using DataSetText::dateTimeText;
using DataSetText::shown;
using DataSetText::stringOf;

namespace {

constexpr int kAppId = 0x56544246;  // "VTBF"
constexpr int kFormatVersion = 1;

struct FileFault {
    QString reason;
};

const char *typeName(FieldType t)
{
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

bool typeFromName(const QByteArray &name, FieldType *out)
{
    static const FieldType all[] = {FieldType::AutoInc, FieldType::Integer, FieldType::LargeInt,
                                    FieldType::Float,   FieldType::Boolean, FieldType::String,
                                    FieldType::DateTime};
    for (FieldType t : all) {
        if (name == typeName(t)) {
            *out = t;
            return true;
        }
    }
    return false;
}

bool isIntegral(FieldType t)
{
    return t == FieldType::AutoInc || t == FieldType::Integer || t == FieldType::LargeInt;
}

// Digest of the stored content; every item is tagged and sized so that no two contents feed
// the same bytes.
class Digest {
public:
    Digest() : m_hash(QCryptographicHash::Blake2b_256) {}
    void addNull() { m_hash.addData(QByteArrayView("N", 1)); }
    void addInt(qint64 v)
    {
        char buf[9];
        buf[0] = 'I';
        quint64 u = quint64(v);
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char((u >> (8 * i)) & 0xff);
        m_hash.addData(QByteArrayView(buf, 9));
    }
    void addFloat(double d)
    {
        quint64 u;
        std::memcpy(&u, &d, 8);
        char buf[9];
        buf[0] = 'F';
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char((u >> (8 * i)) & 0xff);
        m_hash.addData(QByteArrayView(buf, 9));
    }
    void addText(const char *data, qsizetype len)
    {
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
    ~Db()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    sqlite3 *get() const { return m_db; }
    sqlite3 **out() { return &m_db; }
    int close()
    {
        int rc = sqlite3_close(m_db);
        if (rc == SQLITE_OK)
            m_db = nullptr;
        return rc;
    }
    QString reason(int rc) const
    {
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
    void exec(const char *sql) const
    {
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
    Stmt(const Db &db, const QByteArray &sql) : m_db(db)
    {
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
    void bindText(int p, const QByteArray &utf8) const
    {
        check(sqlite3_bind_text64(m_stmt, p, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                  SQLITE_UTF8));
    }
    void bindBlob(int p, const QByteArray &bytes) const
    {
        check(sqlite3_bind_blob64(m_stmt, p, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
    }
    // true: a row is ready; false: done.
    bool step() const
    {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        m_db.raise(rc);
    }
    void run() const
    {
        if (step())
            throw FileFault{QStringLiteral("unexpected result")};
        check(sqlite3_reset(m_stmt));
    }
    // Finalizes now, so that a late error is reported rather than dropped by the destructor.
    void finish()
    {
        const int rc = sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        check(rc);
    }

private:
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            m_db.raise(rc);
    }
    const Db &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

qint64 pragmaInt(const Db &db, const char *sql)
{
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
    ~TempFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty() && !renamed)
            ::unlink(path.constData());
    }
};

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// File format

void DataSet::readTableFile(const QString &path, Loaded &out) const
{
    const QFileInfo fi(path);
    const QString where = shown(path);
    auto refuse = [&](const QString &reason) -> void {
        throw EDataSetError(QStringLiteral("Cannot open table file %1: %2").arg(where, reason));
    };
    if (!fi.exists())
        refuse(QStringLiteral("the file does not exist"));
    if (!fi.isFile())
        refuse(QStringLiteral("not a file"));

    try {
        // Read-only and immutable: no locks, no journal, nothing written beside or into the file.
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(fi.absoluteFilePath(), "/") + "?immutable=1";
        Db db;
        int rc = sqlite3_open_v2(uri.constData(), db.out(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        if (rc != SQLITE_OK)
            db.raise(rc);

        if (pragmaInt(db, "PRAGMA application_id") != kAppId)
            throw FileFault{QStringLiteral("not a table file")};
        const qint64 version = pragmaInt(db, "PRAGMA user_version");
        if (version != kFormatVersion)
            throw FileFault{QStringLiteral("unsupported table file version %1").arg(version)};

        auto damaged = [](const QString &detail) {
            return FileFault{QStringLiteral("the file is damaged (%1)").arg(detail)};
        };
        {
            Stmt check(db, "PRAGMA quick_check");
            if (!check.step())
                throw damaged(QStringLiteral("integrity check gave no result"));
            const QString verdict = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)));
            if (verdict != QLatin1String("ok"))
                throw damaged(verdict.simplified());
        }

        Digest digest;

        qint64 infoVersion = 0, nextAutoInc = 0, rowCount = 0;
        QByteArray checksum;
        {
            Stmt info(db, "SELECT format_version, next_autoinc, row_count, checksum FROM tf_info");
            if (!info.step())
                throw damaged(QStringLiteral("no table information"));
            infoVersion = sqlite3_column_int64(info.get(), 0);
            nextAutoInc = sqlite3_column_int64(info.get(), 1);
            rowCount = sqlite3_column_int64(info.get(), 2);
            checksum = QByteArray(static_cast<const char *>(sqlite3_column_blob(info.get(), 3)),
                                  sqlite3_column_bytes(info.get(), 3));
            if (info.step())
                throw damaged(QStringLiteral("more than one table information record"));
        }
        if (infoVersion != kFormatVersion)
            throw damaged(QStringLiteral("inconsistent format version"));
        if (nextAutoInc < 1 || nextAutoInc > std::numeric_limits<qint32>::max() || rowCount < 0)
            throw damaged(QStringLiteral("bad counters"));

        {
            Stmt fields(db, "SELECT position, name, type, size FROM tf_fields ORDER BY position");
            while (fields.step()) {
                sqlite3_stmt *st = fields.get();
                if (sqlite3_column_int64(st, 0) != out.defs.size()
                    || sqlite3_column_type(st, 1) != SQLITE_TEXT || sqlite3_column_type(st, 2) != SQLITE_TEXT
                    || sqlite3_column_type(st, 3) != SQLITE_INTEGER)
                    throw damaged(QStringLiteral("bad field definition"));
                FieldDef def;
                const char *name = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
                const int nameLen = sqlite3_column_bytes(st, 1);
                def.name = QString::fromUtf8(name, nameLen);
                const QByteArray type(reinterpret_cast<const char *>(sqlite3_column_text(st, 2)),
                                      sqlite3_column_bytes(st, 2));
                if (!typeFromName(type, &def.type))
                    throw damaged(QStringLiteral("unknown field type '%1'").arg(QString::fromUtf8(type)));
                const qint64 size = sqlite3_column_int64(st, 3);
                if (size < 0 || size > std::numeric_limits<int>::max())
                    throw damaged(QStringLiteral("bad field size"));
                def.size = int(size);
                if (def.name.trimmed().isEmpty())
                    throw damaged(QStringLiteral("field without a name"));
                for (const FieldDef &seen : out.defs) {
                    if (seen.name.compare(def.name, Qt::CaseInsensitive) == 0)
                        throw damaged(QStringLiteral("duplicate field name '%1'").arg(def.name));
                }
                digest.addText(name, nameLen);
                digest.addText(type.constData(), type.size());
                digest.addInt(size);
                out.defs.append(def);
            }
        }
        if (out.defs.isEmpty())
            throw damaged(QStringLiteral("no fields"));

        const int nf = int(out.defs.size());
        QByteArray sql = "SELECT seq";
        for (int i = 0; i < nf; ++i)
            sql += ", c" + QByteArray::number(i);
        sql += " FROM tf_rows ORDER BY seq";
        Stmt rows(db, sql);
        if (sqlite3_column_count(rows.get()) != nf + 1)
            throw damaged(QStringLiteral("wrong number of columns"));
        qint64 maxAuto = 0;
        qint64 lastSeq = 0;
        out.rows.reserve(rowCount);
        while (rows.step()) {
            sqlite3_stmt *st = rows.get();
            auto row = std::make_unique<Row>();
            row->seq = sqlite3_column_int64(st, 0);
            if (row->seq <= lastSeq)
                throw damaged(QStringLiteral("rows out of order"));
            lastSeq = row->seq;
            digest.addInt(row->seq);
            row->values.resize(nf);
            for (int i = 0; i < nf; ++i) {
                const int col = i + 1;
                const int ct = sqlite3_column_type(st, col);
                const FieldType ft = out.defs[i].type;
                if (ct == SQLITE_NULL) {
                    digest.addNull();
                    continue;
                }
                auto wrong = [&] {
                    return damaged(QStringLiteral("bad value in field '%1'").arg(out.defs[i].name));
                };
                if (isIntegral(ft) || ft == FieldType::Boolean) {
                    if (ct != SQLITE_INTEGER)
                        throw wrong();
                    const qint64 n = sqlite3_column_int64(st, col);
                    digest.addInt(n);
                    if (ft == FieldType::LargeInt) {
                        row->values[i] = QVariant(n);
                    } else if (ft == FieldType::Boolean) {
                        if (n != 0 && n != 1)
                            throw wrong();
                        row->values[i] = QVariant(n != 0);
                    } else {
                        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                            throw wrong();
                        row->values[i] = QVariant(int(n));
                        if (ft == FieldType::AutoInc)
                            maxAuto = std::max(maxAuto, n);
                    }
                } else if (ft == FieldType::Float) {
                    if (ct != SQLITE_FLOAT && ct != SQLITE_INTEGER)
                        throw wrong();
                    const double d = sqlite3_column_double(st, col);
                    digest.addFloat(d);
                    row->values[i] = QVariant(d);
                } else {
                    if (ct != SQLITE_TEXT)
                        throw wrong();
                    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
                    const int len = sqlite3_column_bytes(st, col);
                    digest.addText(text, len);
                    const QString s = QString::fromUtf8(text, len);
                    if (ft == FieldType::String) {
                        row->values[i] = QVariant(s);
                    } else {
                        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
                        if (!dt.isValid())
                            throw wrong();
                        row->values[i] = QVariant(dt);
                    }
                }
            }
            out.rows.append(row.release());
        }
        if (out.rows.size() != rowCount)
            throw damaged(QStringLiteral("%1 of %2 rows present").arg(out.rows.size()).arg(rowCount));
        digest.addInt(nextAutoInc);
        digest.addInt(rowCount);
        if (digest.result() != checksum)
            throw damaged(QStringLiteral("checksum mismatch"));
        out.nextAutoInc = qint32(std::max(nextAutoInc, maxAuto + 1));
        out.nextSeq = lastSeq + 1;
    } catch (const FileFault &f) {
        refuse(f.reason);
    }
}

QString DataSet::tempFileName(const QString &folder, const QString &fileName)
{
    return folder + QStringLiteral("/.") + fileName + QLatin1Char('.')
           + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

int DataSet::removeStaleTempFiles(const QString &folder)
{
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

void DataSet::writeTableFile(const QString &path) const
{
    // A link is followed so that the file it names is replaced, not the link.
    QFileInfo fi(path);
    if (fi.isSymLink())
        fi = QFileInfo(fi.symLinkTarget());
    const QString target = fi.absoluteFilePath();
    const QString where = shown(path);
    auto ioFail = [&](const QString &reason) -> void {
        throw EInOutError(QStringLiteral("Cannot save table file %1: %2").arg(where, reason));
    };
    if (fi.isDir())
        ioFail(QStringLiteral("a folder of that name exists"));

    const QByteArray targetBytes = QFile::encodeName(target);
    const QString folder = fi.absolutePath();
    const QByteArray folderBytes = QFile::encodeName(folder);

    TempFile tmp;
    for (int attempt = 0; tmp.fd < 0; ++attempt) {
        const QString name = tempFileName(folder, fi.fileName());
        QByteArray bytes = QFile::encodeName(name);
        int fd = ::open(bytes.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, m_ownerOnly ? 0600 : 0666);
        if (fd >= 0) {
            tmp.fd = fd;
            tmp.path = bytes;
        } else if (errno != EEXIST || attempt > 100) {
            ioFail(errnoText(errno));
        }
    }
    // A rewrite keeps the permissions of the file it replaces.
    struct stat old {};
    if (m_ownerOnly) {
        if (::fchmod(tmp.fd, 0600) != 0)
            ioFail(errnoText(errno));
    } else if (::stat(targetBytes.constData(), &old) == 0) {
        if (::fchmod(tmp.fd, old.st_mode & 07777) != 0)
            ioFail(errnoText(errno));
    }

    try {
        Db db;
        int rc = sqlite3_open_v2(tmp.path.constData(), db.out(), SQLITE_OPEN_READWRITE, nullptr);
        if (rc != SQLITE_OK)
            db.raise(rc);
        // The temporary file is private until the rename: no journal, and one fsync at the end.
        db.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
                "PRAGMA temp_store=MEMORY; PRAGMA cache_size=-65536;");
        db.exec(QByteArray("PRAGMA application_id=" + QByteArray::number(kAppId)
                           + "; PRAGMA user_version=" + QByteArray::number(kFormatVersion) + ";")
                    .constData());
        db.exec("BEGIN");
        QByteArray create = "CREATE TABLE tf_rows(seq INTEGER PRIMARY KEY";
        for (int i = 0; i < m_defs.size(); ++i)
            create += ", c" + QByteArray::number(i);
        create += ")";
        db.exec("CREATE TABLE tf_info(format_version INTEGER NOT NULL, next_autoinc INTEGER NOT NULL,"
                " row_count INTEGER NOT NULL, checksum BLOB NOT NULL);"
                "CREATE TABLE tf_fields(position INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                " type TEXT NOT NULL, size INTEGER NOT NULL);");
        db.exec(create.constData());

        Digest digest;
        {
            Stmt ins(db, "INSERT INTO tf_fields(position, name, type, size) VALUES(?, ?, ?, ?)");
            for (int i = 0; i < m_defs.size(); ++i) {
                const FieldDef &d = m_defs[i];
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
        {
            QByteArray sql = "INSERT INTO tf_rows VALUES(?";
            for (int i = 0; i < m_defs.size(); ++i)
                sql += ",?";
            sql += ")";
            Stmt ins(db, sql);
            QByteArray text;
            for (const Row *row : m_rows) {
                ins.bindInt(1, row->seq);
                digest.addInt(row->seq);
                for (int i = 0; i < m_defs.size(); ++i) {
                    const int p = i + 2;
                    const QVariant &v = row->values[i];
                    if (v.isNull()) {
                        ins.bindNull(p);
                        digest.addNull();
                        continue;
                    }
                    switch (m_defs[i].type) {
                    case FieldType::AutoInc:
                    case FieldType::Integer:
                    case FieldType::LargeInt:
                    case FieldType::Boolean: {
                        const qint64 n = m_defs[i].type == FieldType::Boolean ? (v.toBool() ? 1 : 0) : v.toLongLong();
                        ins.bindInt(p, n);
                        digest.addInt(n);
                        break;
                    }
                    case FieldType::Float: {
                        const double d = v.toDouble();
                        ins.bindDouble(p, d);
                        digest.addFloat(d);
                        break;
                    }
                    case FieldType::String:
                    case FieldType::DateTime:
                        text = m_defs[i].type == FieldType::String ? stringOf(v).toUtf8()
                                                                   : dateTimeText(v.toDateTime()).toUtf8();
                        ins.bindText(p, text);
                        digest.addText(text.constData(), text.size());
                        break;
                    }
                }
                ins.run();
            }
            ins.finish();
        }
        digest.addInt(m_nextAutoInc);
        digest.addInt(m_rows.size());
        {
            Stmt info(db, "INSERT INTO tf_info VALUES(?, ?, ?, ?)");
            const QByteArray sum = digest.result();
            info.bindInt(1, kFormatVersion);
            info.bindInt(2, m_nextAutoInc);
            info.bindInt(3, m_rows.size());
            info.bindBlob(4, sum);
            info.run();
            info.finish();
        }
        db.exec("COMMIT");
        rc = db.close();
        if (rc != SQLITE_OK)
            db.raise(rc);
    } catch (const FileFault &f) {
        throw EDataSetError(QStringLiteral("Cannot save table file %1: %2").arg(where, f.reason));
    }

    if (::fsync(tmp.fd) != 0)
        ioFail(errnoText(errno));
    const int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0)
        ioFail(errnoText(errno));
    if (::rename(tmp.path.constData(), targetBytes.constData()) != 0)
        ioFail(errnoText(errno));
    tmp.renamed = true;
    // The rename itself reaches the disk only with the folder.
    const int dfd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        const int rc = ::fsync(dfd);
        const int err = errno;
        ::close(dfd);
        if (rc != 0 && err != EINVAL)
            ioFail(errnoText(err));
    }
}
