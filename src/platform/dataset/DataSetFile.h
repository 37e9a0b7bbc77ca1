#pragma once
// For the table's own sources (DataSet.cpp, DataSetFile.cpp): what reading a table file gives,
// and the texts the table and its file share.
#include "platform/dataset/DataSet.h"

#include <QDir>

// A table file's content, read and checked, before the table takes it over.
struct DataSet::Loaded {
    QList<FieldDef> defs;
    QList<Row *> rows;
    qint32 nextAutoInc = 1;
    qint64 nextSeq = 1;
    // The rows in the order of these index fields, when the reader sorted them already.
    bool ordered = false;
    QList<int> orderFields;
    QList<Row *> order;
    ~Loaded() { qDeleteAll(rows); }
};

namespace DataSetText {
// A path as the system writes it, for error texts.
inline QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// A date and time as text: in the file, in filters and as a field's text.
inline QString dateTimeText(const QDateTime &dt) { return dt.toString(Qt::ISODateWithMs); }

// The text of a String field's value without a copy; empty for a value of any other type.
inline const QString &stringOf(const QVariant &v) {
    static const QString empty;
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString *>(v.constData());
    return empty;
}
}  // namespace DataSetText
