#pragma once
// In-memory table bound to one table file: field definitions, auto-increment ID, current row,
// append/edit/post/cancel/delete, an index on a list of fields, a filter of the form
// [Field] = 'text', locate, and change tracking. The file is written whole and atomically.
#include "platform/Errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

enum class FieldType {
    AutoInc,   // 32-bit, assigned by the table when a new row is posted
    Integer,   // 32-bit signed
    LargeInt,  // 64-bit signed
    Float,     // double
    Boolean,
    String,  // text; size is the declared width (kept as metadata, text is never cut)
    DateTime,
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    bool operator==(const FieldDef &) const = default;
};

class DataSet;

// The filter expression that keeps the rows whose field holds exactly this text:
// [Field] = 'text', with the text's quotes doubled.
QString equalsFilter(const QString &field, const QString &text);

// One field of the current row (the edit buffer while editing), addressed by position.
class FieldRef {
public:
    FieldRef(DataSet *ds, int index) : m_ds(ds), m_index(index) {}
    QVariant value() const;
    bool isNull() const;
    QString asString() const;                // null gives ""
    qint64 asInteger() const;                // null gives 0
    double asFloat() const;                  // null gives 0
    bool asBoolean() const;                  // null gives false
    QDateTime asDateTime() const;            // null gives an invalid QDateTime
    void setValue(const QVariant &v) const;  // only while editing or appending
    void clear() const;                      // sets null
    const FieldDef &def() const;
    int index() const { return m_index; }

private:
    QVariant read(int kind) const;  // the value as one kind of the readings table, or raises

    DataSet *m_ds;
    int m_index;
};

class DataSet {
    struct Loaded;  // a table file's content, read and checked

public:
    enum class State { Inactive, Browse, Edit, Insert };

    // name: the component's name ("ClientDataSet1"), for the program's own use. Error texts name
    // the table as its user knows it: its caption ("Photo table"), and its file when it has one.
    explicit DataSet(const QString &name = QString(), const QString &caption = QString());
    ~DataSet();  // does not write: owners call close() where the writing rule applies
    DataSet(const DataSet &) = delete;
    DataSet &operator=(const DataSet &) = delete;

    QString name() const { return m_name; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }

    // Structure. The definitions are what createDataSet() uses; open() takes the file's own.
    void setFieldDefs(const QList<FieldDef> &defs);
    const QList<FieldDef> &fieldDefs() const { return m_defs; }
    int fieldCount() const { return int(m_defs.size()); }
    int fieldIndex(const QString &fieldName) const;  // case-insensitive, -1 when absent

    // File binding.
    void setFileName(const QString &path) { m_fileName = path; }
    QString fileName() const { return m_fileName; }
    // Owner-only files (mode 0600) for tables that hold secrets. Off: a rewrite keeps the mode of
    // the file it replaces and a new file gets the default mode.
    void setOwnerOnly(bool on) { m_ownerOnly = on; }
    bool ownerOnly() const { return m_ownerOnly; }

    // Loads fileName(). Already active: nothing changes. Missing or unreadable file, or a file
    // that is not a table file: EDataSetError naming the file; the file is left untouched.
    // With requireFields on, a file whose fields (names and types, in order) are not the defined
    // ones is refused the same way: it holds another kind of table.
    void open();
    // An open in two steps, for callers that read on another thread: prepareOpen() names the
    // file; the job's read() reads and checks it and may run on any thread; finishOpen() takes
    // its rows over as open() does, raising what open() raises. Already active: nothing changes.
    class OpenJob {
    public:
        void read();

    private:
        friend class DataSet;
        QString m_path;
        QString m_indexText;  // the rows are put in this index's order as they are read
        std::shared_ptr<Loaded> m_loaded;
    };
    OpenJob prepareOpen() const;
    void finishOpen(OpenJob &job);
    void setRequireFields(bool on) { m_requireFields = on; }
    bool requireFields() const { return m_requireFields; }
    // Creates the table empty from the field definitions; no file is written.
    // Already active: EDataSetError ("... dataset is open").
    void createDataSet();
    // Writing rule: with a file name, writes the table when its data changed since it was
    // loaded or last saved, or when the file does not exist yet; then deactivates.
    // A pending edit or append is cancelled first. Not active: nothing.
    void close();
    // Deactivates without writing: the changes since the last load or save are dropped.
    void discard();
    // close() would write the file now (changed, or the file does not exist yet).
    bool needsWrite() const;
    bool active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }

    // Writes the whole table (all rows, ignoring the filter) to path, or to fileName() when
    // path is empty, through a temporary file beside it that is synced and renamed into place.
    // A modified pending edit is posted first. Writing to fileName() clears the changed mark.
    // Failures: EInOutError (file system) or EDataSetError (database), naming the file; the
    // old file stays as it was and the table keeps its rows and changed mark.
    void saveToFile(const QString &path = QString());
    // A save in two steps, for callers that write on another thread. prepareSave() takes the
    // table as it is now (a modified pending edit is posted first); the rows' values are shared,
    // not copied, so this costs little at any size. The job's write() writes that content as
    // saveToFile() does, whole and atomically, and may run on any thread while the table goes on
    // being used, but not destroyed. finishSave() then clears the changed mark when the job went
    // to fileName() and the table has not changed since prepareSave(); when an older content
    // landed in the file after a newer one, the table is marked changed again.
    class SaveJob {
    public:
        void write() const;
        const QString &path() const { return m_path; }

    private:
        friend class DataSet;
        struct Values {
            qint64 seq;
            QList<QVariant> values;
        };
        QString m_path;
        QList<FieldDef> m_defs;
        QList<Values> m_rows;
        qint32 m_nextAutoInc = 1;
        bool m_ownerOnly = false;
        bool m_ownFile = false;  // the table's own file: finishing clears the changed mark
        quint64 m_generation = 0;
    };
    SaveJob prepareSave(const QString &path = QString());
    void finishSave(const SaveJob &job);
    // Replaces structure and rows with the file's; the table becomes active.
    void loadFromFile(const QString &path);
    // Removes every row (filter ignored); marks the table changed.
    void emptyDataSet();
    bool changedSinceSave() const { return m_changed; }

    // Index: field names separated by ";" ("SLSName;FilePath"); empty means insertion order.
    // Unknown field names raise EDataSetError. The current row stays current.
    void setIndexFieldNames(const QString &fields);
    QString indexFieldNames() const { return m_indexText; }

    // Filter: empty, or [Field] = 'text' with inner quotes doubled. Takes effect at once while
    // filtered() is on (the default); moves to the first visible row.
    void setFilter(const QString &expression);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    // Navigation over the visible rows, in index order.
    int recordCount() const;  // visible rows
    bool isEmpty() const { return recordCount() == 0; }
    void first();
    void last();
    void next();   // past the last row: eof() becomes true and the last row stays current
    void prior();  // before the first row: bof() becomes true
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const;  // 1-based position among the visible rows; 0 when there is none
    void setRecNo(int recNo);
    // The visible rows' values in index order, as they are now. The values are shared, not
    // copied, so this costs little at any size, and the copy may be read on any thread.
    QList<QList<QVariant>> rowValues() const;
    // Exact match of one field among the visible rows; on success that row becomes current.
    bool locate(const QString &fieldName, const QVariant &value);

    // Editing. append() starts a new row (onNewRecord runs); edit() edits the current row;
    // post() stores the buffer (a new row gets its auto-increment value); cancel() drops it;
    // deleteRecord() removes the current row (the next one becomes current).
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();

    FieldRef fields(int index) { return FieldRef(this, index); }
    FieldRef fieldByName(const QString &fieldName);  // EDataSetError when absent
    QVariant value(int index) const;
    void setValue(int index, const QVariant &v);

    std::function<void(DataSet &)> onNewRecord;
    // Runs before a pending edit or append is stored, whatever causes the post; it may still set
    // fields. An error it raises stops the post and the record stays in editing.
    std::function<void(DataSet &)> onBeforePost;

    // Removes the hidden temporary files (".<table file>.<random>.tmp") that a save killed
    // before its rename leaves beside table files ending in ".cds". Only for a folder no other
    // program is writing to. Returns how many were removed.
    static int removeStaleTempFiles(const QString &folder);

private:
    friend class FieldRef;
    struct Row {
        QList<QVariant> values;
        qint64 seq = 0;  // insertion order, the order without an index
    };

    void requireActive(const char *what) const;
    void requireField(int index) const;
    QVariant coerce(int index, const QVariant &v) const;
    void rebuildView(const Row *keep);
    void orderRows(const QList<int> &previous);
    void placeInOrder(Row *row);
    void takeFromOrder(const Row *row);
    bool sameKey(const Row &a, const Row &b) const;
    void markChanged();
    bool rowLess(const Row &a, const Row &b) const;
    static bool rowLessBy(const QList<FieldDef> &defs, const QList<int> &fields, const Row &a, const Row &b);
    bool rowVisible(const Row &r) const;
    const QList<QVariant> *currentValues() const;
    [[noreturn]] void fail(const QString &what) const;

    void checkBrowseMode();  // posts a modified pending edit, drops an unmodified one
    void placeAfterChange(int fallback);
    void activate(Loaded &loaded);
    void clearRows();
    QList<int> resolveIndex(const QList<FieldDef> &defs, const QString &text) const;
    int resolveFilterField(const QList<FieldDef> &defs) const;
    QString whichFile(const QList<FieldDef> &defs) const;
    void activateFrom(Loaded &loaded, const QString &path);
    static void readTableFile(const QString &path, Loaded &out);
    static void writeTableFile(const SaveJob &job);

    QString m_name;
    QString m_caption;
    QList<FieldDef> m_defs;
    QString m_fileName;
    State m_state = State::Inactive;

    QList<Row *> m_rows;   // owned, storage order
    QList<Row *> m_order;  // every row in index order, kept in step with each change
    QList<Row *> m_view;   // visible rows in index order
    int m_cur = -1;        // index into m_view
    bool m_eof = true;
    bool m_bof = true;

    QList<QVariant> m_buffer;  // edit buffer while Edit or Insert
    Row *m_editRow = nullptr;

    QString m_indexText;
    QList<int> m_indexFields;
    QString m_filterText;
    QString m_filterFieldName;  // as written in the expression; resolved on activation
    int m_filterField = -1;
    QString m_filterValue;
    bool m_filtered = true;

    qint64 m_nextSeq = 1;
    qint32 m_nextAutoInc = 1;
    bool m_changed = false;
    quint64 m_generation = 0;       // counts the changes and loads
    quint64 m_savedGeneration = 0;  // the newest content whose save into fileName() finished
    bool m_modified = false;        // the pending edit was written to since edit()/append()
    bool m_ownerOnly = false;
    bool m_requireFields = false;
    QString m_structureFile;  // the file the field definitions came from; empty when created
    QString m_loadingFile;    // the file being opened, while its structure is checked
};
