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
#include <cmath>
#include <cstring>
#include <limits>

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

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

QString dateTimeText(const QDateTime &dt) { return dt.toString(Qt::ISODateWithMs); }

QString floatText(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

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

int compareText(const QString &a, const QString &b)
{
    int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c;
}

const QString &stringOf(const QVariant &v)
{
    static const QString empty;
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(v.constData());
    return empty;
}

// A non-null value as text: what asString gives and what a filter compares.
QString fieldText(FieldType type, const QVariant &v)
{
    switch (type) {
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Float: return floatText(v.toDouble());
    case FieldType::DateTime: return dateTimeText(v.toDateTime());
    default: return v.toString();
    }
}

// The kinds a field reads as besides text, with the words their refusals use.
struct Reading {
    enum Kind { Integer, Float, Boolean, DateTime };
    const char *invalid;  // "'<text>' is not a valid ..."
    const char *readAs;   // "Field '<name>' cannot be read as ..."
};
const Reading kReadings[] = {
    {"integer value", "an integer"},
    {"floating point value", "a number"},
    {"boolean value", "a boolean"},
    {"date and time", "a date and time"},
};

// Trimmed text read as one kind; an invalid QVariant when it is not one.
QVariant parseText(int kind, const QString &s)
{
    bool ok = false;
    switch (kind) {
    case Reading::Integer: {
        const qint64 n = s.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    case Reading::Float: {
        const double d = s.toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case Reading::Boolean:
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
            return QVariant(true);
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
            return QVariant(false);
        return QVariant();
    default: {
        const QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    }
}

// A floating point value rounded to the nearest integer; false beyond the 64-bit range.
bool roundedInteger(double d, qint64 *out)
{
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
        return false;
    *out = qint64(std::nearbyint(d));
    return true;
}

}  // namespace

struct DataSet::Loaded {
    QList<FieldDef> defs;
    QList<Row *> rows;
    qint32 nextAutoInc = 1;
    qint64 nextSeq = 1;
    ~Loaded() { qDeleteAll(rows); }
};

// ---------------------------------------------------------------------------------------------
// FieldRef

QVariant FieldRef::value() const { return m_ds->value(m_index); }

bool FieldRef::isNull() const { return value().isNull(); }

QString FieldRef::asString() const
{
    const QVariant v = value();
    return v.isNull() ? QString() : fieldText(def().type, v);
}

// Every reading but as text: null gives the kind's empty value; a text field is parsed; a date
// and time field reads only as a date and time; numbers and booleans convert among themselves.
QVariant FieldRef::read(int kind) const
{
    const QVariant v = value();
    if (v.isNull())
        return QVariant();
    const FieldDef &d = def();
    const Reading &r = kReadings[kind];
    if (d.type == FieldType::String) {
        const QString text = v.toString();
        const QVariant parsed = parseText(kind, text.trimmed());
        if (!parsed.isValid())
            m_ds->fail(QStringLiteral("'%1' is not a valid %2")
                           .arg(kind == Reading::Boolean ? text.trimmed() : text, QLatin1String(r.invalid)));
        return parsed;
    }
    if ((d.type == FieldType::DateTime) != (kind == Reading::DateTime))
        m_ds->fail(QStringLiteral("Field '%1' cannot be read as %2").arg(d.name, QLatin1String(r.readAs)));
    switch (kind) {
    case Reading::Integer:
        if (d.type == FieldType::Float) {
            qint64 n = 0;
            if (!roundedInteger(v.toDouble(), &n))
                m_ds->fail(QStringLiteral("Value of field '%1' is out of the integer range").arg(d.name));
            return n;
        }
        return d.type == FieldType::Boolean ? qint64(v.toBool() ? 1 : 0) : v.toLongLong();
    case Reading::Float: return d.type == FieldType::Boolean ? (v.toBool() ? 1.0 : 0.0) : v.toDouble();
    case Reading::Boolean: return d.type == FieldType::Float ? v.toDouble() != 0 : v.toLongLong() != 0;
    default: return v.toDateTime();
    }
}

qint64 FieldRef::asInteger() const { return read(Reading::Integer).toLongLong(); }

double FieldRef::asFloat() const { return read(Reading::Float).toDouble(); }

bool FieldRef::asBoolean() const { return read(Reading::Boolean).toBool(); }

QDateTime FieldRef::asDateTime() const { return read(Reading::DateTime).toDateTime(); }

void FieldRef::setValue(const QVariant &v) const { m_ds->setValue(m_index, v); }

void FieldRef::clear() const { m_ds->setValue(m_index, QVariant()); }

const FieldDef &FieldRef::def() const
{
    m_ds->requireField(m_index);
    return m_ds->m_defs.at(m_index);
}

// ---------------------------------------------------------------------------------------------
// DataSet: structure and errors

DataSet::DataSet(const QString &name) : m_name(name) {}

DataSet::~DataSet() { clearRows(); }

void DataSet::fail(const QString &what) const
{
    throw EDataSetError(m_name.isEmpty() ? what : m_name + QStringLiteral(": ") + what);
}

void DataSet::requireActive(const char *what) const
{
    if (m_state == State::Inactive)
        fail(QStringLiteral("Cannot %1: the table is not open").arg(QLatin1String(what)));
}

void DataSet::requireField(int index) const
{
    if (index < 0 || index >= m_defs.size())
        fail(QStringLiteral("Field index %1 out of range (the table has %2 fields)")
                 .arg(index)
                 .arg(m_defs.size()));
}

void DataSet::setFieldDefs(const QList<FieldDef> &defs)
{
    if (active())
        fail(QStringLiteral("Cannot change the field definitions: the dataset is open"));
    m_defs = defs;
}

int DataSet::fieldIndex(const QString &fieldName) const
{
    const QString wanted = fieldName.trimmed();
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

FieldRef DataSet::fieldByName(const QString &fieldName)
{
    int i = fieldIndex(fieldName);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    return FieldRef(this, i);
}

QList<int> DataSet::resolveIndex(const QList<FieldDef> &defs, const QString &text) const
{
    QList<int> out;
    const QStringList parts = text.split(QLatin1Char(';'));
    for (const QString &raw : parts) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        int found = -1;
        for (int i = 0; i < defs.size(); ++i) {
            if (defs[i].name.compare(name, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
        if (found < 0)
            fail(QStringLiteral("Index field '%1' not found").arg(name) + whichFile(defs));
        out.append(found);
    }
    return out;
}

int DataSet::resolveFilterField(const QList<FieldDef> &defs) const
{
    if (m_filterFieldName.isEmpty())
        return -1;
    for (int i = 0; i < defs.size(); ++i) {
        if (defs[i].name.compare(m_filterFieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    fail(QStringLiteral("Filter field '%1' not found").arg(m_filterFieldName) + whichFile(defs));
}

// A field missing from a table read from a file means the file holds another kind of table: the
// error names the file so the user knows which one to look at.
QString DataSet::whichFile(const QList<FieldDef> &defs) const
{
    const QString &file = &defs == &m_defs ? m_structureFile : m_loadingFile;
    if (file.isEmpty())
        return QString();
    return QStringLiteral(" in table file %1 (it holds another kind of table)").arg(shown(file));
}

// ---------------------------------------------------------------------------------------------
// Values

QVariant DataSet::coerce(int index, const QVariant &v) const
{
    const FieldDef &def = m_defs.at(index);
    if (!v.isValid() || v.isNull())
        return QVariant();

    auto bad = [&](const char *kind) -> QVariant {
        fail(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                 .arg(v.toString(), QLatin1String(kind), def.name));
    };
    const int tid = v.typeId();

    switch (def.type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 n = 0;
        bool ok = true;
        switch (tid) {
        case QMetaType::Bool: n = v.toBool() ? 1 : 0; break;
        case QMetaType::Double:
        case QMetaType::Float: ok = roundedInteger(v.toDouble(), &n); break;
        case QMetaType::ULongLong: {
            quint64 u = v.toULongLong();
            ok = u <= quint64(std::numeric_limits<qint64>::max());
            n = qint64(u);
            break;
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: n = v.toString().trimmed().toLongLong(&ok); break;
        case QMetaType::QDateTime:
        case QMetaType::QDate:
        case QMetaType::QTime: ok = false; break;
        default: n = v.toLongLong(&ok); break;
        }
        if (!ok)
            return bad("integer");
        if (def.type == FieldType::LargeInt)
            return QVariant(n);
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            fail(QStringLiteral("Value %1 is out of range for field '%2'").arg(n).arg(def.name));
        return QVariant(int(n));
    }
    case FieldType::Float: {
        double d = 0;
        bool ok = true;
        switch (tid) {
        case QMetaType::Bool: d = v.toBool() ? 1 : 0; break;
        case QMetaType::QString:
        case QMetaType::QByteArray: d = v.toString().trimmed().toDouble(&ok); break;
        case QMetaType::QDateTime:
        case QMetaType::QDate:
        case QMetaType::QTime: ok = false; break;
        default: d = v.toDouble(&ok); break;
        }
        if (!ok || std::isnan(d))
            return bad("floating point");
        return QVariant(d);
    }
    case FieldType::Boolean: {
        switch (tid) {
        case QMetaType::Bool: return QVariant(v.toBool());
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QVariant b = parseText(Reading::Boolean, v.toString().trimmed());
            return b.isValid() ? b : bad("boolean");
        }
        case QMetaType::Double:
        case QMetaType::Float: return QVariant(v.toDouble() != 0);
        default: {
            bool ok = false;
            qint64 n = v.toLongLong(&ok);
            if (!ok)
                return bad("boolean");
            return QVariant(n != 0);
        }
        }
    }
    case FieldType::String: {
        switch (tid) {
        case QMetaType::QString: return v;
        case QMetaType::Bool:
            return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        case QMetaType::Double:
        case QMetaType::Float: return QVariant(floatText(v.toDouble()));
        case QMetaType::QDateTime: return QVariant(dateTimeText(v.toDateTime()));
        default:
            if (!v.canConvert<QString>())
                return bad("text");
            return QVariant(v.toString());
        }
    }
    case FieldType::DateTime: {
        switch (tid) {
        case QMetaType::QDateTime: {
            QDateTime dt = v.toDateTime();
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        case QMetaType::QDate: {
            QDate d = v.toDate();
            return d.isValid() ? QVariant(d.startOfDay()) : QVariant();
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            const QVariant dt = parseText(Reading::DateTime, s);
            return dt.isValid() ? dt : bad("date and time");
        }
        default: return bad("date and time");
        }
    }
    }
    return QVariant();
}

const QList<QVariant> *DataSet::currentValues() const
{
    if (m_state == State::Edit || m_state == State::Insert)
        return &m_buffer;
    if (m_cur >= 0 && m_cur < m_view.size())
        return &m_view[m_cur]->values;
    return nullptr;
}

QVariant DataSet::value(int index) const
{
    requireActive("read a field");
    requireField(index);
    const QList<QVariant> *vals = currentValues();
    return vals ? vals->at(index) : QVariant();
}

void DataSet::setValue(int index, const QVariant &v)
{
    requireActive("modify a field");
    requireField(index);
    const FieldDef &def = m_defs.at(index);
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Cannot modify field '%1': the table is not in edit or insert mode")
                 .arg(def.name));
    if (def.type == FieldType::AutoInc)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(def.name));
    m_buffer[index] = coerce(index, v);
    m_modified = true;
}

// ---------------------------------------------------------------------------------------------
// Order and visibility

namespace {
int compareValues(FieldType type, const QVariant &a, const QVariant &b)
{
    const bool an = a.isNull(), bn = b.isNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case FieldType::String: return compareText(stringOf(a), stringOf(b));
    case FieldType::Float: {
        double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case FieldType::DateTime: {
        qint64 x = a.toDateTime().toMSecsSinceEpoch(), y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case FieldType::Boolean: return int(a.toBool()) - int(b.toBool());
    default: {
        qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    }
}

bool sameValue(FieldType type, const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    switch (type) {
    case FieldType::String: return stringOf(a) == stringOf(b);
    case FieldType::DateTime: return a.toDateTime() == b.toDateTime();
    case FieldType::Float: return a.toDouble() == b.toDouble();
    case FieldType::Boolean: return a.toBool() == b.toBool();
    default: return a.toLongLong() == b.toLongLong();
    }
}
}  // namespace

bool DataSet::rowLess(const Row &a, const Row &b) const
{
    for (int f : m_indexFields) {
        int c = compareValues(m_defs[f].type, a.values[f], b.values[f]);
        if (c != 0)
            return c < 0;
    }
    return a.seq < b.seq;  // equal keys keep insertion order
}

bool DataSet::rowVisible(const Row &r) const
{
    if (!m_filtered || m_filterField < 0)
        return true;
    // The filter compares the field's text; a null field's text is empty.
    const QVariant &v = r.values[m_filterField];
    if (v.isNull())
        return m_filterValue.isEmpty();
    const FieldType type = m_defs[m_filterField].type;
    if (type == FieldType::String)
        return stringOf(v) == m_filterValue;  // without a copy: this runs for every row
    return fieldText(type, v) == m_filterValue;
}

void DataSet::rebuildView(const Row *keep)
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    for (Row *r : m_rows) {
        if (rowVisible(*r))
            m_view.append(r);
    }
    if (!m_indexFields.isEmpty())
        std::sort(m_view.begin(), m_view.end(), [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
    m_cur = keep ? int(m_view.indexOf(const_cast<Row *>(keep))) : -1;
    if (m_cur < 0 && !m_view.isEmpty())
        m_cur = 0;
    m_eof = m_bof = m_view.isEmpty();
}

void DataSet::placeAfterChange(int fallback)
{
    if (m_view.isEmpty()) {
        m_cur = -1;
        m_eof = m_bof = true;
        return;
    }
    m_cur = std::clamp(fallback, 0, int(m_view.size()) - 1);
    m_eof = m_bof = false;
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void DataSet::clearRows()
{
    qDeleteAll(m_rows);
    m_rows.clear();
    m_view.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    m_editRow = nullptr;
    m_buffer.clear();
}

void DataSet::activate(Loaded &loaded)
{
    // Resolve before touching anything so a failure leaves the table as it was.
    QList<int> index = resolveIndex(loaded.defs, m_indexText);
    int filterField = resolveFilterField(loaded.defs);

    clearRows();
    m_defs = loaded.defs;
    m_rows = loaded.rows;
    loaded.rows.clear();
    m_nextAutoInc = loaded.nextAutoInc;
    m_nextSeq = loaded.nextSeq;
    m_indexFields = index;
    m_filterField = filterField;
    m_state = State::Browse;
    m_changed = false;
    m_modified = false;
    rebuildView(nullptr);
    m_bof = true;
    m_eof = m_view.isEmpty();
}

namespace {
// Names (in any case) and types in the same order; text widths may differ.
bool sameFields(const QList<FieldDef> &file, const QList<FieldDef> &expected)
{
    if (file.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (file[i].name.compare(expected[i].name, Qt::CaseInsensitive) != 0 || file[i].type != expected[i].type)
            return false;
    }
    return true;
}
} // namespace

void DataSet::open()
{
    if (active())
        return;
    if (m_fileName.isEmpty())
        fail(QStringLiteral("Cannot open the table: no file name is set"));
    Loaded loaded;
    readTableFile(m_fileName, loaded);
    if (m_requireFields && !sameFields(loaded.defs, m_defs)) {
        // Every routine reads fields by position: another table's fields would be read as these.
        fail(QStringLiteral("Cannot open the table file %1: it holds another kind of table (its fields are "
                            "not the ones this table has); the file was left as it is")
                 .arg(shown(m_fileName)));
    }
    activateFrom(loaded, m_fileName);
}

void DataSet::activateFrom(Loaded &loaded, const QString &path)
{
    m_loadingFile = path;
    try {
        activate(loaded);
    } catch (...) {
        m_loadingFile.clear();
        throw;
    }
    m_loadingFile.clear();
    m_structureFile = path;
}

void DataSet::createDataSet()
{
    if (active())
        fail(QStringLiteral("Cannot create the table: the dataset is open"));
    if (m_defs.isEmpty())
        fail(QStringLiteral("Cannot create the table: no fields are defined"));
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].name.trimmed().isEmpty())
            fail(QStringLiteral("Cannot create the table: field %1 has no name").arg(i));
        for (int j = 0; j < i; ++j) {
            if (m_defs[j].name.compare(m_defs[i].name, Qt::CaseInsensitive) == 0)
                fail(QStringLiteral("Cannot create the table: duplicate field name '%1'").arg(m_defs[i].name));
        }
    }
    Loaded empty;
    empty.defs = m_defs;
    activate(empty);
    m_structureFile.clear();
}

void DataSet::close()
{
    if (!active())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (!m_fileName.isEmpty() && (m_changed || !QFileInfo::exists(m_fileName)))
        saveToFile();  // on failure the table stays open with its rows
    clearRows();
    m_state = State::Inactive;
    m_changed = false;
    m_modified = false;
}

void DataSet::discard()
{
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    clearRows();
    m_state = State::Inactive;
    m_changed = false;
    m_modified = false;
}

bool DataSet::needsWrite() const
{
    if (!active() || m_fileName.isEmpty())
        return false;
    return m_changed || !QFileInfo::exists(m_fileName);
}

void DataSet::loadFromFile(const QString &path)
{
    Loaded loaded;
    readTableFile(path, loaded);
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    activateFrom(loaded, path);
}

void DataSet::saveToFile(const QString &path)
{
    requireActive("save the table");
    checkBrowseMode();
    const QString target = path.isEmpty() ? m_fileName : path;
    if (target.isEmpty())
        fail(QStringLiteral("Cannot save the table: no file name is set"));
    writeTableFile(target);
    if (!m_fileName.isEmpty()
        && QFileInfo(target).absoluteFilePath() == QFileInfo(m_fileName).absoluteFilePath())
        m_changed = false;
}

void DataSet::emptyDataSet()
{
    requireActive("empty the table");
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    clearRows();
    m_changed = true;
}

// ---------------------------------------------------------------------------------------------
// Index and filter

void DataSet::setIndexFieldNames(const QString &fields)
{
    if (!active()) {
        m_indexText = fields;
        m_indexFields.clear();
        return;
    }
    QList<int> index = resolveIndex(m_defs, fields);
    checkBrowseMode();
    const Row *keep = m_cur >= 0 ? m_view[m_cur] : nullptr;
    const bool eof = m_eof, bof = m_bof;
    m_indexText = fields;
    m_indexFields = index;
    rebuildView(keep);
    if (keep && !m_view.isEmpty()) {
        m_eof = eof;
        m_bof = bof;
    }
}

namespace {
// [Field] = 'text', blanks allowed around each part, '' inside the text stands for one quote.
bool parseFilter(const QString &expr, QString *field, QString *value)
{
    const QString s = expr;
    qsizetype i = 0;
    const qsizetype n = s.size();
    auto skip = [&] {
        while (i < n && s[i].isSpace())
            ++i;
    };
    skip();
    if (i >= n || s[i] != QLatin1Char('['))
        return false;
    qsizetype close = s.indexOf(QLatin1Char(']'), i + 1);
    if (close < 0)
        return false;
    *field = s.mid(i + 1, close - i - 1).trimmed();
    if (field->isEmpty())
        return false;
    i = close + 1;
    skip();
    if (i >= n || s[i] != QLatin1Char('='))
        return false;
    ++i;
    skip();
    if (i >= n || s[i] != QLatin1Char('\''))
        return false;
    ++i;
    QString text;
    for (;;) {
        if (i >= n)
            return false;  // unterminated text
        if (s[i] == QLatin1Char('\'')) {
            if (i + 1 < n && s[i + 1] == QLatin1Char('\'')) {
                text.append(QLatin1Char('\''));
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        text.append(s[i]);
        ++i;
    }
    skip();
    if (i != n)
        return false;
    *value = text;
    return true;
}
}  // namespace

QString equalsFilter(const QString &field, const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('[') + field + QStringLiteral("] = '") + quoted + QLatin1Char('\'');
}

void DataSet::setFilter(const QString &expression)
{
    QString field, text;
    if (!expression.trimmed().isEmpty() && !parseFilter(expression, &field, &text))
        fail(QStringLiteral("Invalid filter expression: %1").arg(expression));

    const QString oldName = m_filterFieldName;
    m_filterFieldName = field;
    int resolved = -1;
    if (active()) {
        try {
            resolved = resolveFilterField(m_defs);
        } catch (...) {
            m_filterFieldName = oldName;
            throw;
        }
        checkBrowseMode();
    }
    m_filterText = expression;
    m_filterField = resolved;
    m_filterValue = text;
    if (active()) {
        rebuildView(nullptr);
        first();
    }
}

void DataSet::setFiltered(bool on)
{
    if (active())
        checkBrowseMode();
    m_filtered = on;
    if (active()) {
        rebuildView(nullptr);
        first();
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation

int DataSet::recordCount() const
{
    requireActive("count the records");
    return int(m_view.size());
}

void DataSet::checkBrowseMode()
{
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void DataSet::first()
{
    requireActive("move to the first record");
    checkBrowseMode();
    m_cur = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
}

void DataSet::last()
{
    requireActive("move to the last record");
    checkBrowseMode();
    m_cur = int(m_view.size()) - 1;
    m_eof = true;
    m_bof = m_view.isEmpty();
}

void DataSet::next()
{
    requireActive("move to the next record");
    checkBrowseMode();
    if (m_eof)
        return;
    m_bof = false;
    if (m_cur + 1 < m_view.size())
        ++m_cur;
    else
        m_eof = true;
}

void DataSet::prior()
{
    requireActive("move to the prior record");
    checkBrowseMode();
    if (m_bof)
        return;
    m_eof = false;
    if (m_cur > 0)
        --m_cur;
    else
        m_bof = true;
}

int DataSet::recNo() const
{
    requireActive("read the record number");
    if (m_state == State::Insert)
        return 0;
    return m_cur + 1;
}

void DataSet::setRecNo(int recNo)
{
    requireActive("move to a record");
    checkBrowseMode();
    if (recNo < 1 || recNo > m_view.size())
        return;
    m_cur = recNo - 1;
    m_eof = m_bof = false;
}

bool DataSet::locate(const QString &fieldName, const QVariant &value)
{
    requireActive("locate a record");
    const int f = fieldIndex(fieldName);
    if (f < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    checkBrowseMode();
    const QVariant wanted = coerce(f, value);
    const FieldType type = m_defs[f].type;
    for (int i = 0; i < m_view.size(); ++i) {
        if (sameValue(type, m_view[i]->values[f], wanted)) {
            m_cur = i;
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Editing

void DataSet::append()
{
    requireActive("append a record");
    checkBrowseMode();
    m_buffer = QList<QVariant>(m_defs.size());
    m_editRow = nullptr;
    m_state = State::Insert;
    m_modified = false;
    if (onNewRecord) {
        try {
            onNewRecord(*this);
        } catch (...) {
            cancel();
            throw;
        }
    }
    m_modified = false;  // what the new-record handler sets does not count as a user edit
}

void DataSet::edit()
{
    requireActive("edit a record");
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_cur < 0 || m_cur >= m_view.size())
        fail(QStringLiteral("Cannot edit: there is no current record"));
    m_editRow = m_view[m_cur];
    m_buffer = m_editRow->values;
    m_state = State::Edit;
    m_modified = false;
}

void DataSet::post()
{
    requireActive("post a record");
    if ((m_state == State::Insert || m_state == State::Edit) && onBeforePost)
        onBeforePost(*this);
    if (m_state == State::Insert) {
        bool hasAutoInc = false;
        for (const FieldDef &d : m_defs)
            hasAutoInc = hasAutoInc || d.type == FieldType::AutoInc;
        if (hasAutoInc && m_nextAutoInc == std::numeric_limits<qint32>::max())
            fail(QStringLiteral("Cannot post: the auto-increment values are exhausted"));
        Row *row = new Row;
        row->values = m_buffer;
        row->seq = m_nextSeq++;
        if (hasAutoInc) {
            for (int i = 0; i < m_defs.size(); ++i) {
                if (m_defs[i].type == FieldType::AutoInc)
                    row->values[i] = QVariant(int(m_nextAutoInc));
            }
            ++m_nextAutoInc;
        }
        m_rows.append(row);
        m_buffer.clear();
        m_state = State::Browse;
        m_changed = true;
        m_modified = false;
        if (rowVisible(*row)) {
            auto it = std::lower_bound(m_view.begin(), m_view.end(), row,
                                       [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
            m_cur = int(it - m_view.begin());
            m_view.insert(m_cur, row);
            m_eof = m_bof = false;
        } else {
            placeAfterChange(m_cur);  // the row that was current before the append
        }
    } else if (m_state == State::Edit) {
        Row *row = m_editRow;
        row->values = m_buffer;
        m_buffer.clear();
        m_editRow = nullptr;
        m_state = State::Browse;
        m_changed = true;
        m_modified = false;
        int old = int(m_view.indexOf(row));
        if (old >= 0)
            m_view.removeAt(old);
        if (rowVisible(*row)) {
            auto it = std::lower_bound(m_view.begin(), m_view.end(), row,
                                       [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
            m_cur = int(it - m_view.begin());
            m_view.insert(m_cur, row);
            m_eof = m_bof = false;
        } else {
            placeAfterChange(old);  // the row that followed it
        }
    }
}

void DataSet::cancel()
{
    requireActive("cancel an edit");
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_buffer.clear();
    m_editRow = nullptr;
    m_state = State::Browse;
    m_modified = false;
    if (m_cur >= m_view.size())
        m_cur = int(m_view.size()) - 1;
}

void DataSet::deleteRecord()
{
    requireActive("delete a record");
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit)
        cancel();
    if (m_cur < 0 || m_cur >= m_view.size())
        fail(QStringLiteral("Cannot delete: there is no current record"));
    Row *row = m_view.takeAt(m_cur);
    m_rows.removeOne(row);
    delete row;
    m_changed = true;
    placeAfterChange(m_cur);
}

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
