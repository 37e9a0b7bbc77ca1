#include "platform/dataset/DataSet.h"
#include "platform/dataset/DataSetFile.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

using DataSetText::dateTimeText;
using DataSetText::shown;
using DataSetText::stringOf;

namespace {

QString floatText(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

int compareText(const QString &a, const QString &b) {
    if (a == b)  // the common case in a sorted column, without the slower case folding
        return 0;
    int c = QString::compare(a, b, Qt::CaseInsensitive);
    if (c == 0)
        c = QString::compare(a, b, Qt::CaseSensitive);
    return c;
}

// A non-null value as text: what asString gives and what a filter compares.
QString fieldText(FieldType type, const QVariant &v) {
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
const Reading Readings[] = {
    {"integer value", "an integer"},
    {"floating point value", "a number"},
    {"boolean value", "a boolean"},
    {"date and time", "a date and time"},
};

// Trimmed text read as one kind; an invalid QVariant when it is not one.
QVariant parseText(int kind, const QString &s) {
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
bool roundedInteger(double d, qint64 *out) {
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18)
        return false;
    *out = qint64(std::nearbyint(d));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// FieldRef

QVariant FieldRef::value() const { return m_ds->value(m_index); }

bool FieldRef::isNull() const { return value().isNull(); }

QString FieldRef::asString() const {
    const QVariant v = value();
    return v.isNull() ? QString() : fieldText(def().type, v);
}

// Every reading but as text: null gives the kind's empty value; a text field is parsed; a date
// and time field reads only as a date and time; numbers and booleans convert among themselves.
QVariant FieldRef::read(int kind) const {
    const QVariant v = value();
    if (v.isNull())
        return QVariant();
    const FieldDef &d = def();
    const Reading &r = Readings[kind];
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

const FieldDef &FieldRef::def() const {
    m_ds->requireField(m_index);
    return m_ds->m_defs.at(m_index);
}

// ---------------------------------------------------------------------------------------------
// DataSet: structure and errors

DataSet::DataSet(const QString &name, const QString &caption) : m_name(name), m_caption(caption) {}

DataSet::~DataSet() { clearRows(); }

void DataSet::fail(const QString &what) const {
    // A sentence the user can read: the table by the name the user knows, then what went wrong.
    QString text = what;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    throw EDataSetError(m_caption.isEmpty() ? text : m_caption + QStringLiteral(": ") + text);
}

void DataSet::requireActive(const char *what) const {
    if (m_state == State::Inactive)
        fail(QStringLiteral("Cannot %1: the table is not open").arg(QLatin1String(what)));
}

void DataSet::requireField(int index) const {
    if (index < 0 || index >= m_defs.size())
        fail(QStringLiteral("Field index %1 out of range (the table has %2 fields)").arg(index).arg(m_defs.size()));
}

void DataSet::setFieldDefs(const QList<FieldDef> &defs) {
    if (active())
        fail(QStringLiteral("Cannot change the field definitions: the dataset is open"));
    m_defs = defs;
}

int DataSet::fieldIndex(const QString &fieldName) const {
    const QString wanted = fieldName.trimmed();
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

FieldRef DataSet::fieldByName(const QString &fieldName) {
    int i = fieldIndex(fieldName);
    if (i < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    return FieldRef(this, i);
}

QList<int> DataSet::resolveIndex(const QList<FieldDef> &defs, const QString &text) const {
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

int DataSet::resolveFilterField(const QList<FieldDef> &defs) const {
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
QString DataSet::whichFile(const QList<FieldDef> &defs) const {
    const QString &file = &defs == &m_defs ? m_structureFile : m_loadingFile;
    if (file.isEmpty())
        return QString();
    return QStringLiteral(" in table file %1 (it holds another kind of table)").arg(shown(file));
}

// ---------------------------------------------------------------------------------------------
// Values

namespace {

// A value as an integer; false when it is none.
bool integerValue(const QVariant &v, qint64 &n) {
    bool ok = true;
    switch (v.typeId()) {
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
    return ok;
}

// A value as a floating point number; false when it is none.
bool floatValue(const QVariant &v, double &d) {
    bool ok = true;
    switch (v.typeId()) {
    case QMetaType::Bool: d = v.toBool() ? 1 : 0; break;
    case QMetaType::QString:
    case QMetaType::QByteArray: d = v.toString().trimmed().toDouble(&ok); break;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime: ok = false; break;
    default: d = v.toDouble(&ok); break;
    }
    return ok && !std::isnan(d);
}

// A value as a boolean; invalid when it is none.
QVariant booleanValue(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Bool: return QVariant(v.toBool());
    case QMetaType::QString:
    case QMetaType::QByteArray: return parseText(Reading::Boolean, v.toString().trimmed());
    case QMetaType::Double:
    case QMetaType::Float: return QVariant(v.toDouble() != 0);
    default: {
        bool ok = false;
        qint64 n = v.toLongLong(&ok);
        return ok ? QVariant(n != 0) : QVariant();
    }
    }
}

// A value as text; invalid when it has none.
QVariant textValue(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::QString: return v;
    case QMetaType::Bool: return QVariant(v.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
    case QMetaType::Double:
    case QMetaType::Float: return QVariant(floatText(v.toDouble()));
    case QMetaType::QDateTime: return QVariant(dateTimeText(v.toDateTime()));
    default: return v.canConvert<QString>() ? QVariant(v.toString()) : QVariant();
    }
}

// A value as a date and time (null for an empty or invalid one); *ok false when it is none.
QVariant dateTimeValue(const QVariant &v, bool *ok) {
    *ok = true;
    switch (v.typeId()) {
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
        *ok = dt.isValid();
        return dt;
    }
    default: *ok = false; return QVariant();
    }
}

}  // namespace

QVariant DataSet::coerce(int index, const QVariant &v) const {
    const FieldDef &def = m_defs.at(index);
    if (!v.isValid() || v.isNull())
        return QVariant();

    auto bad = [&](const char *kind) -> QVariant {
        fail(QStringLiteral("'%1' is not a valid %2 value for field '%3'")
                 .arg(v.toString(), QLatin1String(kind), def.name));
    };

    switch (def.type) {
    case FieldType::AutoInc:
    case FieldType::Integer:
    case FieldType::LargeInt: {
        qint64 n = 0;
        if (!integerValue(v, n))
            return bad("integer");
        if (def.type == FieldType::LargeInt)
            return QVariant(n);
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            fail(QStringLiteral("Value %1 is out of range for field '%2'").arg(n).arg(def.name));
        return QVariant(int(n));
    }
    case FieldType::Float: {
        double d = 0;
        if (!floatValue(v, d))
            return bad("floating point");
        return QVariant(d);
    }
    case FieldType::Boolean: {
        const QVariant b = booleanValue(v);
        return b.isValid() ? b : bad("boolean");
    }
    case FieldType::String: {
        const QVariant text = textValue(v);
        return text.isValid() ? text : bad("text");
    }
    case FieldType::DateTime: {
        bool ok = true;
        const QVariant dt = dateTimeValue(v, &ok);
        return ok ? dt : bad("date and time");
    }
    }
    return QVariant();
}

const QList<QVariant> *DataSet::currentValues() const {
    if (m_state == State::Edit || m_state == State::Insert)
        return &m_buffer;
    if (m_cur >= 0 && m_cur < m_view.size())
        return &m_view[m_cur]->values;
    return nullptr;
}

QVariant DataSet::value(int index) const {
    requireActive("read a field");
    requireField(index);
    const QList<QVariant> *vals = currentValues();
    return vals ? vals->at(index) : QVariant();
}

void DataSet::setValue(int index, const QVariant &v) {
    requireActive("modify a field");
    requireField(index);
    const FieldDef &def = m_defs.at(index);
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("Cannot modify field '%1': the table is not in edit or insert mode").arg(def.name));
    if (def.type == FieldType::AutoInc)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(def.name));
    m_buffer[index] = coerce(index, v);
    m_modified = true;
}

// ---------------------------------------------------------------------------------------------
// Order and visibility

namespace {
int compareValues(FieldType type, const QVariant &a, const QVariant &b) {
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

bool sameValue(FieldType type, const QVariant &a, const QVariant &b) {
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

bool DataSet::rowLess(const Row &a, const Row &b) const { return rowLessBy(m_defs, m_indexFields, a, b); }

bool DataSet::rowLessBy(const QList<FieldDef> &defs, const QList<int> &fields, const Row &a, const Row &b) {
    for (int f : fields) {
        int c = compareValues(defs[f].type, a.values[f], b.values[f]);
        if (c != 0)
            return c < 0;
    }
    return a.seq < b.seq;  // equal keys keep insertion order
}

bool DataSet::rowVisible(const Row &r) const {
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

bool DataSet::sameKey(const Row &a, const Row &b) const {
    for (int f : m_indexFields) {
        if (compareValues(m_defs[f].type, a.values.at(f), b.values.at(f)) != 0)
            return false;
    }
    return true;
}

// Puts m_order into the order of the index fields, from the order of the previous ones.
void DataSet::orderRows(const QList<int> &previous) {
    const bool narrowed = !m_indexFields.isEmpty() && previous.size() > m_indexFields.size() &&
                          previous.mid(0, m_indexFields.size()) == m_indexFields && m_order.size() == m_rows.size();
    if (narrowed) {
        // The rows are already grouped by the new key: only each group of ties goes back to
        // insertion order.
        const auto bySeq = [](const Row *a, const Row *b) { return a->seq < b->seq; };
        for (qsizetype i = 0; i < m_order.size();) {
            qsizetype j = i + 1;
            while (j < m_order.size() && sameKey(*m_order[i], *m_order[j]))
                ++j;
            if (j - i > 1)
                std::sort(m_order.begin() + i, m_order.begin() + j, bySeq);
            i = j;
        }
        return;
    }
    m_order = m_rows;  // storage order is insertion order
    if (!m_indexFields.isEmpty())
        std::sort(m_order.begin(), m_order.end(), [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
}

// Removes a row from m_order while its values are still those it was placed by: found by a
// binary search, so a change costs no pass over the rows.
void DataSet::takeFromOrder(const Row *row) {
    const auto it = m_indexFields.isEmpty()
                        ? std::lower_bound(m_order.cbegin(), m_order.cend(), row,
                                           [](const Row *a, const Row *b) { return a->seq < b->seq; })
                        : std::lower_bound(m_order.cbegin(), m_order.cend(), row,
                                           [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
    if (it != m_order.cend() && *it == row)
        m_order.removeAt(it - m_order.cbegin());
    else
        m_order.removeOne(const_cast<Row *>(row));
}

// Puts a new or changed row (taken out before its change) at its place in m_order; the other
// rows keep theirs.
void DataSet::placeInOrder(Row *row) {
    if (m_indexFields.isEmpty()) {
        const auto it = std::lower_bound(m_order.begin(), m_order.end(), row,
                                         [](const Row *a, const Row *b) { return a->seq < b->seq; });
        m_order.insert(it - m_order.begin(), row);
        return;
    }
    const auto it = std::lower_bound(m_order.begin(), m_order.end(), row,
                                     [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
    m_order.insert(it - m_order.begin(), row);
}

void DataSet::markChanged() {
    m_changed = true;
    ++m_generation;
}

// The visible rows of m_order: a pass over the rows, with no sorting.
void DataSet::rebuildView(const Row *keep) {
    m_view.clear();
    m_view.reserve(m_order.size());
    for (Row *r : m_order) {
        if (rowVisible(*r))
            m_view.append(r);
    }
    m_cur = keep ? int(m_view.indexOf(const_cast<Row *>(keep))) : -1;
    if (m_cur < 0 && !m_view.isEmpty())
        m_cur = 0;
    m_eof = m_bof = m_view.isEmpty();
}

void DataSet::placeAfterChange(int fallback) {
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

void DataSet::clearRows() {
    qDeleteAll(m_rows);
    m_rows.clear();
    m_order.clear();
    m_view.clear();
    m_cur = -1;
    m_eof = m_bof = true;
    m_editRow = nullptr;
    m_buffer.clear();
}

void DataSet::activate(Loaded &loaded) {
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
    m_savedGeneration = ++m_generation;
    if (loaded.ordered && loaded.orderFields == m_indexFields && loaded.order.size() == m_rows.size())
        m_order = loaded.order;
    else
        orderRows({});
    rebuildView(nullptr);
    m_bof = true;
    m_eof = m_view.isEmpty();
}

namespace {
// Names (in any case) and types in the same order; text widths may differ.
bool sameFields(const QList<FieldDef> &file, const QList<FieldDef> &expected) {
    if (file.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < file.size(); ++i) {
        if (file[i].name.compare(expected[i].name, Qt::CaseInsensitive) != 0 || file[i].type != expected[i].type)
            return false;
    }
    return true;
}
}  // namespace

void DataSet::open() {
    if (active())
        return;
    OpenJob job = prepareOpen();
    job.read();
    finishOpen(job);
}

DataSet::OpenJob DataSet::prepareOpen() const {
    if (m_fileName.isEmpty())
        fail(QStringLiteral("Cannot open the table: no file name is set"));
    OpenJob job;
    job.m_path = m_fileName;
    job.m_indexText = m_indexText;
    return job;
}

void DataSet::OpenJob::read() {
    auto loaded = std::make_shared<Loaded>();
    DataSet::readTableFile(m_path, *loaded);
    // The index's order is worked out here too, off the thread that waits; a name the file's
    // fields lack is left for the open to refuse.
    QList<int> fields;
    bool known = true;
    for (const QString &raw : m_indexText.split(QLatin1Char(';'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        int found = -1;
        for (int i = 0; i < loaded->defs.size() && found < 0; ++i)
            found = loaded->defs[i].name.compare(name, Qt::CaseInsensitive) == 0 ? i : -1;
        known = known && found >= 0;
        fields << found;
    }
    if (known) {
        loaded->order = loaded->rows;
        if (!fields.isEmpty()) {
            const QList<FieldDef> &defs = loaded->defs;
            std::sort(loaded->order.begin(), loaded->order.end(),
                      [&](const Row *a, const Row *b) { return rowLessBy(defs, fields, *a, *b); });
        }
        loaded->orderFields = fields;
        loaded->ordered = true;
    }
    m_loaded = std::move(loaded);
}

void DataSet::finishOpen(OpenJob &job) {
    if (active())
        return;
    if (!job.m_loaded)
        fail(QStringLiteral("Cannot open the table: its file was not read"));
    Loaded &loaded = *job.m_loaded;
    if (m_requireFields && !sameFields(loaded.defs, m_defs)) {
        // Every routine reads fields by position: another table's fields would be read as these.
        fail(QStringLiteral("Cannot open the table file %1: it holds another kind of table (its fields are "
                            "not the ones this table has); the file was left as it is")
                 .arg(shown(job.m_path)));
    }
    activateFrom(loaded, job.m_path);
}

void DataSet::activateFrom(Loaded &loaded, const QString &path) {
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

void DataSet::createDataSet() {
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

void DataSet::close() {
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

void DataSet::discard() {
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    clearRows();
    m_state = State::Inactive;
    m_changed = false;
    m_modified = false;
}

bool DataSet::needsWrite() const {
    if (!active() || m_fileName.isEmpty())
        return false;
    return m_changed || !QFileInfo::exists(m_fileName);
}

void DataSet::loadFromFile(const QString &path) {
    Loaded loaded;
    readTableFile(path, loaded);
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    activateFrom(loaded, path);
}

void DataSet::saveToFile(const QString &path) {
    const SaveJob job = prepareSave(path);
    job.write();
    finishSave(job);
}

DataSet::SaveJob DataSet::prepareSave(const QString &path) {
    requireActive("save the table");
    checkBrowseMode();
    SaveJob job;
    job.m_path = path.isEmpty() ? m_fileName : path;
    if (job.m_path.isEmpty())
        fail(QStringLiteral("Cannot save the table: no file name is set"));
    job.m_defs = m_defs;
    job.m_rows.reserve(m_rows.size());
    for (const Row *r : m_rows)
        job.m_rows.append(SaveJob::Values{r->seq, r->values});
    job.m_nextAutoInc = m_nextAutoInc;
    job.m_ownerOnly = m_ownerOnly;
    job.m_ownFile =
        !m_fileName.isEmpty() && QFileInfo(job.m_path).absoluteFilePath() == QFileInfo(m_fileName).absoluteFilePath();
    job.m_generation = m_generation;
    return job;
}

void DataSet::SaveJob::write() const { DataSet::writeTableFile(*this); }

void DataSet::finishSave(const SaveJob &job) {
    if (!job.m_ownFile)
        return;
    if (job.m_generation < m_savedGeneration) {
        m_changed = true;  // the file holds an older content than one already saved
        return;
    }
    m_savedGeneration = job.m_generation;
    if (job.m_generation == m_generation)
        m_changed = false;
}

void DataSet::emptyDataSet() {
    requireActive("empty the table");
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    clearRows();
    markChanged();
}

// ---------------------------------------------------------------------------------------------
// Index and filter

void DataSet::setIndexFieldNames(const QString &fields) {
    if (!active()) {
        m_indexText = fields;
        m_indexFields.clear();
        return;
    }
    QList<int> index = resolveIndex(m_defs, fields);
    checkBrowseMode();
    if (index == m_indexFields) {  // the same order: nothing to redo
        m_indexText = fields;
        return;
    }
    const Row *keep = m_cur >= 0 ? m_view[m_cur] : nullptr;
    const bool eof = m_eof, bof = m_bof;
    m_indexText = fields;
    const QList<int> previous = m_indexFields;
    m_indexFields = index;
    orderRows(previous);
    rebuildView(keep);
    if (keep && !m_view.isEmpty()) {
        m_eof = eof;
        m_bof = bof;
    }
}

namespace {
// [Field] = 'text', blanks allowed around each part, '' inside the text stands for one quote.
bool parseFilter(const QString &expr, QString *field, QString *value) {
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

QString equalsFilter(const QString &field, const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('[') + field + QStringLiteral("] = '") + quoted + QLatin1Char('\'');
}

void DataSet::setFilter(const QString &expression) {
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

void DataSet::setFiltered(bool on) {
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

int DataSet::recordCount() const {
    requireActive("count the records");
    return int(m_view.size());
}

void DataSet::checkBrowseMode() {
    if (m_state == State::Edit || m_state == State::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void DataSet::first() {
    requireActive("move to the first record");
    checkBrowseMode();
    m_cur = m_view.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.isEmpty();
}

void DataSet::last() {
    requireActive("move to the last record");
    checkBrowseMode();
    m_cur = int(m_view.size()) - 1;
    m_eof = true;
    m_bof = m_view.isEmpty();
}

void DataSet::next() {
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

void DataSet::prior() {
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

int DataSet::recNo() const {
    requireActive("read the record number");
    if (m_state == State::Insert)
        return 0;
    return m_cur + 1;
}

void DataSet::setRecNo(int recNo) {
    requireActive("move to a record");
    checkBrowseMode();
    if (recNo < 1 || recNo > m_view.size())
        return;
    m_cur = recNo - 1;
    m_eof = m_bof = false;
}

QList<QList<QVariant>> DataSet::rowValues() const {
    requireActive("read the records");
    QList<QList<QVariant>> out;
    out.reserve(m_view.size());
    for (const Row *r : m_view)
        out.append(r->values);
    return out;
}

bool DataSet::locate(const QString &fieldName, const QVariant &value) {
    requireActive("locate a record");
    const int f = fieldIndex(fieldName);
    if (f < 0)
        fail(QStringLiteral("Field '%1' not found").arg(fieldName));
    checkBrowseMode();
    const QVariant wanted = coerce(f, value);
    const FieldType type = m_defs[f].type;
    for (int i = 0; i < m_view.size(); ++i) {
        if (sameValue(type, m_view[i]->values.at(f), wanted)) {
            m_cur = i;
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Editing

void DataSet::append() {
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

void DataSet::edit() {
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

void DataSet::post() {
    requireActive("post a record");
    if ((m_state == State::Insert || m_state == State::Edit) && onBeforePost)
        onBeforePost(*this);
    // The posted row becomes current where the index sorts it; one the filter hides leaves the
    // cursor on the row at `near` instead.
    auto place = [this](Row *row, int near) {
        if (rowVisible(*row)) {
            auto it = std::lower_bound(m_view.begin(), m_view.end(), row,
                                       [this](const Row *a, const Row *b) { return rowLess(*a, *b); });
            m_cur = int(it - m_view.begin());
            m_view.insert(m_cur, row);
            m_eof = m_bof = false;
        } else {
            placeAfterChange(near);
        }
    };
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
        placeInOrder(row);
        m_buffer.clear();
        m_state = State::Browse;
        markChanged();
        m_modified = false;
        place(row, m_cur);  // else: the row that was current before the append
    } else if (m_state == State::Edit) {
        Row *row = m_editRow;
        takeFromOrder(row);
        row->values = m_buffer;
        m_buffer.clear();
        m_editRow = nullptr;
        m_state = State::Browse;
        markChanged();
        m_modified = false;
        placeInOrder(row);
        int old = int(m_view.indexOf(row));
        if (old >= 0)
            m_view.removeAt(old);
        place(row, old);  // else: the row that followed it
    }
}

void DataSet::cancel() {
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

void DataSet::deleteRecord() {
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
    takeFromOrder(row);
    delete row;
    markChanged();
    placeAfterChange(m_cur);
}
