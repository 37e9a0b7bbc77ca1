// Slide-show packages: the two transfer tables, the archive, sending it to a peer or handing it
// to the EMail tab, and importing a received one.
#include "sharing/Packages.h"

#include "platform/Errors.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "platform/ui/OffThread.h"
#include "platform/zip/Zip.h"
#include "sharing/ShareTab.h"
#include "sharing/TransferTables.h"
#include "shell/Routines.h"
#include "shell/TableSave.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

namespace {
const QString PackageName = QStringLiteral("Transfer2.Zip");
const QString ShortTableName = QStringLiteral("Transfer2.cds");
const QString FullTableName = QStringLiteral("Transfer3.cds");

bool hasSelection(const QComboBox *box) { return box->count() > 0 && box->currentIndex() >= 0; }

// Filtering on, whatever it was, for as long as the guard lives; then as before.
class AllRows {
public:
    explicit AllRows(DataSet &t) : m_t(t), m_was(t.filtered()) { t.setFiltered(false); }
    ~AllRows() { m_t.setFiltered(m_was); }

private:
    DataSet &m_t;
    bool m_was;
};

// Makes the row with these SLSName and FilePath current, looking at every row.
bool locateShowRow(DataSet &t, const QString &show, const QString &path) {
    for (t.first(); !t.eof(); t.next()) {
        if (t.fields(PhotoField::SLSName).asString() == show && t.fields(PhotoField::FilePath).asString() == path)
            return true;
    }
    return false;
}

// The selected peer's text in the peer list; empty when the list is empty or nothing is chosen.
QString selectedPeerText() {
    const QComboBox *users = Vantrel1->ShareTab->CMBUSERS;
    return hasSelection(users) ? users->currentText() : QString();
}
}  // namespace

QString packageFileName(const QString &storedPath) {
    const int slash = InStrRev(storedPath, QLatin1Char('/'));
    return slash > 0 ? storedPath.mid(slash).trimmed() : storedPath;
}

// ---- Building

void TShareTab::setupPackages() {
    Handlers::bind(ShrSend2Btn, &QPushButton::clicked, this, &TShareTab::ShrSend2BtnClick);
    Handlers::bind(ShrEMailBtn, &QPushButton::clicked, this, &TShareTab::ShrEMailBtnClick);
}

void TShareTab::ShrSend2BtnClick() {
    if (hasSelection(CMBSHRSLS2))
        PrepareZipFile2();
}

void TShareTab::ShrEMailBtnClick() {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS))
        return;
    CMBSHRSLS2->setCurrentIndex(CMBSHRSLS->currentIndex());
    const QString show = CMBSHRSLS->currentText();
    m->TabControl1->setCurrentWidget(m->TabItem4);
    PrepareZipFile2();
    const QString subject = QStringLiteral("Send Slide Show - ") + show;
    m->attachToMail(subject, m->ROOTPATH + m->FILE_DELIM + PackageName);
    m->TabControl1->setCurrentWidget(m->TabItem4);
}

// A library table written if it has pending changes, then unfiltered: what closing and opening
// it again gives, without reading the whole file back. The save runs off the GUI thread.
static void writeAndUnfilter(DataSet &t) {
    if (!t.active()) {
        t.setFilter(QString());
        t.open();
        return;
    }
    if (t.state() == DataSet::State::Edit || t.state() == DataSet::State::Insert)
        t.cancel();  // as closing it does
    if (t.needsWrite())
        saveTableOffThread(t);
    t.setFilter(QString());
}

// Opens a transfer table anew and empty in the working folder, and unfilters the photo table
// (writing what is pending).
static void startTransferTable(DataSet &table, const QString &name, void (TVantrel1::*openTable)(const QString &)) {
    TVantrel1 *m = Vantrel1;
    const QString tablePath = m->ROOTPATH + m->FILE_DELIM + name;
    table.close();
    if (QFile::exists(tablePath) && !QFile::remove(tablePath))
        throw EInOutError(QStringLiteral("Cannot replace %1").arg(tablePath));
    (m->*openTable)(tablePath);
    writeAndUnfilter(m->ClientDataSet1);
}

// Makes a transfer table anew from the show's photo rows, then its music rows, and writes it.
// Each appended row is filled by photoRow or musicRow from the photo or music table's current
// row. The two tables stay filtered on the show.
template <typename PhotoRow, typename MusicRow>
static void buildTransferTable(DataSet &table, const QString &name, void (TVantrel1::*openTable)(const QString &),
                               const QString &show, PhotoRow photoRow, MusicRow musicRow) {
    TVantrel1 *m = Vantrel1;
    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    startTransferTable(table, name, openTable);

    if (!photos.isEmpty()) {
        photos.setFilter(equalsFilter(QStringLiteral("SLSName"), show));
        for (photos.first(); !photos.eof(); photos.next()) {
            table.append();
            photoRow(photos);
            table.post();
        }
    }
    music.setFilter(equalsFilter(QStringLiteral("SLSName"), show));
    for (music.first(); !music.eof(); music.next()) {
        table.append();
        musicRow(music);
        table.post();
    }
    table.saveToFile();
    table.close();
}

void TShareTab::PrepareZipFile2() {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS2))
        return;
    const QString show = CMBSHRSLS2->currentText();
    if (Dialogs::messageDlg(QStringLiteral("Do you want to Send this Slide Show - ") + show +
                            QStringLiteral(" to selected PC or Device ?")) == ModalResult::No)
        return;

    // Both tables of one package carry one time, even when a second ticks between them.
    const QString stamp = FlopDate(QDateTime::currentDateTime());
    DataSet &shortTable = m->ClientDataSet8;
    buildTransferTable(
        shortTable, ShortTableName, &TVantrel1::OpenDataFile8, show,
        [&](DataSet &photo) {
            shortTable.fields(ShortField::Name).setValue(photo.fields(PhotoField::SLSName).asString());
            shortTable.fields(ShortField::Path)
                .setValue(packageFileName(photo.fields(PhotoField::FilePath).asString()));
            shortTable.fields(ShortField::TranTime)
                .setValue(QString::number(photo.fields(PhotoField::TranTime).asInteger()));
            shortTable.fields(ShortField::TranEffect).setValue(photo.fields(PhotoField::TranEffect).asString());
            shortTable.fields(ShortField::Type).setValue(photo.fields(PhotoField::Type).asString());
            shortTable.fields(ShortField::LastUpdated).setValue(stamp);
        },
        [&](DataSet &track) {
            shortTable.fields(ShortField::Name).setValue(track.fields(MusicField::SLSName).asString());
            shortTable.fields(ShortField::Path)
                .setValue(packageFileName(track.fields(MusicField::FilePath).asString()));
            shortTable.fields(ShortField::Type).setValue(QStringLiteral("MP3"));
            shortTable.fields(ShortField::LastUpdated).setValue(stamp);
        });

    PrepareZipFile3(stamp);

    if (m->TabControl1->currentWidget() == m->TabItem4)
        m->sendMail();
    else
        SendSlideShow(PackageName);
}

void TShareTab::PrepareZipFile3(const QString &stamp) {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS2))
        return;
    const QString show = CMBSHRSLS2->currentText();
    DataSet &fullTable = m->ClientDataSet9;
    DataSet &music = m->ClientDataSet2;
    buildTransferTable(
        fullTable, FullTableName, &TVantrel1::OpenDataFile9, show,
        [&](DataSet &photo) {
            for (int f = PhotoField::SLSName; f <= PhotoField::DateCreated; ++f)
                fullTable.fields(f).setValue(photo.value(f));
            fullTable.fields(FullField::Path).setValue(packageFileName(photo.fields(PhotoField::FilePath).asString()));
        },
        [&](DataSet &track) {
            fullTable.fields(FullField::Name).setValue(track.fields(MusicField::SLSName).asString());
            fullTable.fields(FullField::Path).setValue(packageFileName(track.fields(MusicField::FilePath).asString()));
            fullTable.fields(FullField::Type).setValue(QStringLiteral("MP3"));
            fullTable.fields(FullField::DateCreated).setValue(stamp);
        });

    try {
        CreateZipFile2(m->ROOTPATH + m->FILE_DELIM + PackageName, show);
    } catch (...) {
        music.setFilter(QString());  // the library stays usable after a failed build
        throw;
    }
    writeAndUnfilter(music);
}

void TShareTab::CreateZipFile2(const QString &zipPath, const QString &showName) {
    TVantrel1 *m = Vantrel1;
    const QString folder = m->ROOTPATH + m->FILE_DELIM;
    const QString base = QFileInfo(zipPath).fileName();
    const int dot = InStrRev(base, QLatin1Char('.'));
    const QString shortName = (dot > 0 ? base.left(dot) : base + QLatin1Char('.')) + QStringLiteral("cds");
    const bool mobile = selectedPeerText().endsWith(QLatin1String("Mobile"));

    ZipWriter zip(zipPath);
    zip.addFile(shortName, folder + shortName);
    zip.addFile(FullTableName, folder + FullTableName);
    // The photo and music tables are filtered on the show by the caller.
    DataSet &photos = m->ClientDataSet1;
    for (photos.first(); !photos.eof(); photos.next()) {
        const QString stored = photos.fields(PhotoField::FilePath).asString();
        QString entry = packageFileName(stored);
        if (mobile) {
            const int at = InStrRev(entry, QLatin1Char('.'));
            entry = QStringLiteral("PA") + showName + (at > 0 ? entry.left(at) : entry + QLatin1Char('.')) +
                    QStringLiteral("jpg");
        }
        zip.addFile(entry, stored);
    }
    DataSet &music = m->ClientDataSet2;
    for (music.first(); !music.eof(); music.next()) {
        const QString stored = music.fields(MusicField::FilePath).asString();
        zip.addFile(packageFileName(stored), stored);
    }
    zip.finish();
}

void TShareTab::SendSlideShow(const QString &fileName) {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS2) || !hasSelection(CMBUSERS))
        return;
    struct Hourglass {
        QWidget *a, *b;
        Hourglass(QWidget *w1, QWidget *w2) : a(w1), b(w2) {
            a->setCursor(Qt::WaitCursor);
            b->setCursor(Qt::WaitCursor);
        }
        ~Hourglass() {
            a->unsetCursor();
            b->unsetCursor();
        }
    } hourglass(m, ShrSend2Btn);
    const TTetheringProfileInfo to = CMBUSERS->currentData(Qt::UserRole).value<TTetheringProfileInfo>();
    const QString description =
        QStringLiteral("File") + CMBSHRSLS2->currentText() + QStringLiteral("^|^") + CMBUSERS->currentText();
    if (!m->WKCONNECTED)
        m->TetheringAppProfile1->Connect(to);
    QFile file(m->ROOTPATH + m->FILE_DELIM + fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(file.fileName(), file.errorString()));
    m->TetheringAppProfile1->SendStream(to, description, &file);
}

// ---- Import

namespace {
// Waiting for work on a worker thread with clicks and keys held until it is done.
OffThread::Wait inputHeld() {
    OffThread::Wait wait;
    wait.input = OffThread::Input::Held;
    return wait;
}

// Photo or music, as the receiver decides it: by the extension of the row's path alone.
bool isImportedPhoto(const QString &path) {
    static const QStringList photos = {QStringLiteral(".JPG"), QStringLiteral(".JPEG"), QStringLiteral(".J2K"),
                                       QStringLiteral(".GIF"), QStringLiteral(".TIF"),  QStringLiteral(".TIFF"),
                                       QStringLiteral(".BMP"), QStringLiteral(".ICO"),  QStringLiteral(".TGA")};
    const int dot = InStrRev(path, QLatin1Char('.'));
    return dot > 0 && photos.contains(path.mid(dot - 1).toUpper());
}

// One row of a received transfer table, read and checked before the library is touched.
struct ReceivedRow {
    QString name;
    QString path;            // the file name inside "Pictures"
    QList<QVariant> values;  // the row's fields by position
    int seconds = 0;         // display seconds of a photo row
};

struct ReceivedTable {
    bool full = false;
    QList<ReceivedRow> rows;
};

// A whole number held in a numeric field or in text; false when it is none.
bool wholeNumber(const QVariant &v, qint64 &out) {
    if (v.isNull())
        return false;
    bool ok = false;
    out = v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
    return ok;
}

// The ranges the View tab itself allows for the settings a photo row stores.
struct Range {
    int field;
    double low, high;
    const char *what;
};
const Range FullRanges[] = {
    {FullField::TranTime, 1, 360, "display seconds"},    {FullField::BackColor, 0, 4294967295.0, "colour"},
    {FullField::LightColor, 0, 4294967295.0, "colour"},  {FullField::ObjDepth, 0.01, 25, "depth"},
    {FullField::ObjHeight, 0.01, 25, "height"},          {FullField::ObjWidth, 0.01, 50, "width"},
    {FullField::ObjMoveTime, 1, 60, "rotation seconds"},
};

// Every field of a received row against its definition; raises naming the row and field.
// importFolder is where the row's file goes: its library path must fit the library's field.
void checkRow(ReceivedRow &r, int rowNo, bool full, const QList<FieldDef> &defs, const QString &shownAs,
              const QString &importFolder) {
    auto refuse = [&](int field, const QString &why) {
        throw EDataSetError(QStringLiteral("The transfer table %1 is refused: row %2, field %3: %4")
                                .arg(shownAs)
                                .arg(rowNo)
                                .arg(defs[field].name, why));
    };
    // The show name is shown in every list of shows: nothing in it may reorder or hide text.
    r.name = neutralisedText(r.name);
    r.values[1] = r.name;
    if (r.name.trimmed().isEmpty())
        refuse(1, QStringLiteral("the show name is empty"));
    for (int f = 0; f < defs.size(); ++f) {
        if (defs[f].type == FieldType::String && defs[f].size > 0) {
            const qsizetype n = r.values.at(f).toString().size();
            if (n > defs[f].size)
                refuse(f, QStringLiteral("%1 characters, where the field holds %2").arg(n).arg(defs[f].size));
        }
    }
    // A row names a file the package put into "Pictures"; anything else would point elsewhere.
    if (r.path.isEmpty())
        refuse(2, QStringLiteral("the file name is empty"));
    if (r.path.contains(QLatin1Char('/')) || r.path == QLatin1String("..") || r.path == QLatin1String("."))
        refuse(2, QStringLiteral("\"%1\" is not a plain file name").arg(r.path));
    // The row names a file on disk by this name: shown neutralised, it would name another one.
    if (neutralisedText(r.path) != r.path)
        refuse(2, QStringLiteral("\"%1\" holds control or text-direction characters").arg(neutralisedText(r.path)));
    const bool photo = isImportedPhoto(r.path);
    // A path cut to the library's field would point at no file.
    const int most =
        photo ? photoTableFields().at(PhotoField::FilePath).size : musicTableFields().at(MusicField::FilePath).size;
    const qsizetype pathLength = importFolder.size() + r.path.size();
    if (!importFolder.isEmpty() && pathLength > most)
        refuse(2, QStringLiteral("its path in the library would be %1 characters, where the library's FilePath "
                                 "field holds %2")
                      .arg(pathLength)
                      .arg(most));
    if (!photo)
        return;  // a music row stores none of the numeric settings
    if (!full) {
        qint64 n = 0;
        const QVariant &v = r.values.at(ShortField::TranTime);
        if (!wholeNumber(v, n))
            refuse(ShortField::TranTime, QStringLiteral("\"%1\" is not a whole number").arg(v.toString()));
        if (n < 1 || n > 360)
            refuse(ShortField::TranTime,
                   QStringLiteral("%1 is outside 1 to 360, the display seconds the program allows").arg(n));
        r.seconds = int(n);
        return;
    }
    for (const Range &range : FullRanges) {
        const QVariant &v = r.values.at(range.field);
        bool ok = !v.isNull();
        const double d = v.toDouble(&ok);
        if (!ok || v.isNull() || std::isnan(d))
            refuse(range.field, QStringLiteral("the %1 value is missing").arg(QLatin1String(range.what)));
        // A little slack for decimal values that went through floating point.
        if (d < range.low - 1e-9 || d > range.high + 1e-9)
            refuse(range.field, QStringLiteral("%1 is outside %2 to %3, the %4 the program allows")
                                    .arg(v.toString())
                                    .arg(range.low)
                                    .arg(range.high, 0, 'f', 0)
                                    .arg(QLatin1String(range.what)));
    }
    r.seconds = r.values.at(FullField::TranTime).toInt();
}

// Reads and checks a received transfer table; shownAs names it in messages. Needs no widget,
// so it runs on any thread.
ReceivedTable readReceivedTable(const QString &file, bool full, const QString &shownAs, const QString &importFolder) {
    const QList<FieldDef> expected = full ? fullTransferFields() : shortTransferFields();
    DataSet t;
    try {
        t.setFileName(file);
        t.open();
        t.setIndexFieldNames(QStringLiteral("Name"));
    } catch (const EAppError &e) {
        throw EDataSetError(QStringLiteral("The transfer table %1 is damaged: %2").arg(shownAs, e.message()));
    }
    const QList<FieldDef> &defs = t.fieldDefs();
    bool same = defs.size() == expected.size();
    for (int i = 0; same && i < defs.size(); ++i)
        same = defs[i].name.compare(expected[i].name, Qt::CaseInsensitive) == 0 && defs[i].type == expected[i].type;
    if (!same)
        throw EDataSetError(
            QStringLiteral("The transfer table %1 is damaged: its fields are not those of a slide-show package")
                .arg(shownAs));
    ReceivedTable out;
    out.full = full;
    out.rows.reserve(t.recordCount());
    for (t.first(); !t.eof(); t.next()) {
        ReceivedRow r;
        r.values.reserve(t.fieldCount());
        for (int i = 0; i < t.fieldCount(); ++i)
            r.values << t.value(i);
        r.name = r.values.at(1).toString();
        r.path = r.values.at(2).toString();
        // Rows are named by their ID, which a package's table gives in file order.
        const int id = r.values.at(0).toInt();
        checkRow(r, id > 0 ? id : int(out.rows.size()) + 1, full, expected, shownAs, importFolder);
        out.rows << std::move(r);
    }
    t.discard();
    return out;
}

// Writes the received rows into one library table: a row of the same show (name without
// surrounding blanks) and path is rewritten, else a row is appended, as if the rows were taken
// one by one. One pass over a snapshot of the table builds an index of its rows, on a worker
// thread: that pass grows with the library, the rest with the received rows.
void importRows(DataSet &t, const QString &folder, const QList<const ReceivedRow *> &rows,
                const std::function<void(const ReceivedRow &)> &write, const std::function<void()> &turn) {
    using Key = QPair<QString, QString>;
    constexpr int Name = 1, Path = 2;
    const QList<QList<QVariant>> snapshot = t.rowValues();
    // key -> position (recNo) of its first row
    QHash<Key, int> existing = OffThread::run(
        [&snapshot] {
            QHash<Key, int> index;
            index.reserve(snapshot.size());
            // From the last row back: the first row of a key, the one a search finds, is kept.
            for (qsizetype i = snapshot.size() - 1; i >= 0; --i)
                index.insert(Key(snapshot[i].at(Name).toString(), snapshot[i].at(Path).toString()), int(i) + 1);
            return index;
        },
        inputHeld());
    // A row to rewrite (its position and the key it was found under) or a row to append;
    // row is the last received row that goes to it.
    struct Target {
        int recNo = 0;
        const ReceivedRow *row = nullptr;
        Key found;
    };
    QList<Target> edits, appends;
    QHash<Key, QPair<bool, int>> seen;  // key -> (is append, index)
    for (const ReceivedRow *r : rows) {
        const Key key(r->name.trimmed(), folder + r->path);
        Target *target = nullptr;
        Key oldKey;
        if (auto it = seen.constFind(key); it != seen.cend()) {
            target = it->first ? &appends[it->second] : &edits[it->second];
            oldKey = key;
        } else if (auto e = existing.constFind(key); e != existing.cend()) {
            edits.append(Target{e.value(), r, key});
            seen.insert(key, {false, int(edits.size()) - 1});
            existing.erase(e);
            target = &edits.last();
            oldKey = key;
        } else {
            appends.append(Target{0, r, Key()});
            seen.insert(Key(r->name, folder + r->path), {true, int(appends.size()) - 1});
            continue;
        }
        target->row = r;
        const Key newKey(r->name, folder + r->path);
        if (newKey != oldKey) {  // the row now carries the name as sent: found under that name
            const auto where = seen.take(oldKey);
            if (!seen.contains(newKey))
                seen.insert(newKey, where);
        }
    }
    int done = 0;
    for (const Target &e : edits) {
        t.setRecNo(e.recNo);
        // An earlier rewrite that changed a name may have moved rows; then look the slow way.
        if (t.recNo() != e.recNo || t.value(Name).toString() != e.found.first ||
            t.value(Path).toString() != e.found.second) {
            if (!locateShowRow(t, e.found.first, e.found.second))
                throw EDataSetError(QStringLiteral("The row of %1 in %2 is gone").arg(e.found.second, e.found.first));
        }
        t.edit();
        write(*e.row);
        t.post();
        if (++done % 1000 == 0)
            turn();
    }
    for (const Target &a : appends) {
        t.append();
        write(*a.row);
        t.post();
        if (++done % 1000 == 0)
            turn();
    }
}

// Writes a checked table into the library: photo rows into the photo table, music rows into
// the music table, then saves both and refreshes the lists and tiles.
void applyReceivedTable(const ReceivedTable &table, const QString &pictures, const std::function<void()> &turn) {
    TVantrel1 *m = Vantrel1;
    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    photos.setIndexFieldNames(QStringLiteral("SLSName"));
    music.setIndexFieldNames(QStringLiteral("SLSName"));
    m->CURSLIDESHOW = table.rows.isEmpty() ? QString() : table.rows.first().name;

    QList<const ReceivedRow *> photoRows, musicRows;
    for (const ReceivedRow &r : table.rows)
        (isImportedPhoto(r.path) ? photoRows : musicRows) << &r;

    // What a short table leaves out comes from the View tab as it is now, read once for all
    // rows; a list without a choice gives empty text, and the back-or-light choice is "B".
    PhotoLook look = viewTabLook(UnchosenList::Empty);
    look.backLight = QStringLiteral("B");
    // One moment for the whole import: its rows are written together.
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = FlopDate(now);

    AllRows allPhotos(photos), allMusic(music);
    importRows(
        photos, pictures, photoRows,
        [&](const ReceivedRow &r) {
            using namespace PhotoField;
            photos.fields(SLSName).setValue(r.name);
            photos.fields(FilePath).setValue(pictures + r.path);
            if (table.full) {
                for (int f = TranTime; f <= BackLightClr; ++f)
                    photos.fields(f).setValue(r.values.at(f));
            } else {
                photos.fields(TranTime).setValue(r.seconds);
                photos.fields(TranEffect).setValue(r.values.at(ShortField::TranEffect));
                photos.fields(Type).setValue(r.values.at(ShortField::Type));
                setPhotoLook(photos, look);
            }
            photos.fields(LastUpdated).setValue(now);
            photos.fields(DateCreated).setValue(stamp);
        },
        turn);
    importRows(
        music, pictures, musicRows,
        [&](const ReceivedRow &r) {
            music.fields(MusicField::SLSName).setValue(r.name);
            music.fields(MusicField::FilePath).setValue(pictures + r.path);
            music.fields(MusicField::Type)
                .setValue(r.values.at(table.full ? int(FullField::Type) : int(ShortField::Type)));
            music.fields(MusicField::LastUpdated)
                .setValue(
                    r.values.at(table.full ? int(FullField::DateCreated) : int(ShortField::LastUpdated)).toString());
        },
        turn);
}

QString picturesFolder() {
    TVantrel1 *m = Vantrel1;
    return m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Pictures");
}

void noTurn() {}
}  // namespace

void TShareTab::AddTransfer3ToSlideShow() {
    const QString pictures = picturesFolder() + Vantrel1->FILE_DELIM;
    Vantrel1->ClientDataSet9.close();
    applyReceivedTable(readReceivedTable(pictures + FullTableName, true, pictures + FullTableName, pictures), pictures,
                       noTurn);
    finishImport();
}

void TShareTab::AddTransfer2ToSlideShow() {
    const QString pictures = picturesFolder() + Vantrel1->FILE_DELIM;
    Vantrel1->ClientDataSet8.close();
    applyReceivedTable(readReceivedTable(pictures + ShortTableName, false, pictures + ShortTableName, pictures),
                       pictures, noTurn);
    finishImport();
}

void TShareTab::finishImport() {
    TVantrel1 *m = Vantrel1;
    saveTableOffThread(m->ClientDataSet1);
    saveTableOffThread(m->ClientDataSet2);
    m->SlideShowsTab->LoadTileList1();
    m->SlideShowsTab->LoadTileList2();
    m->SlideShowsTab->LoadCMBSLDSHW();
}

namespace {
// The files of one import moved from the staging folder into "Pictures"; files they replaced
// wait beside the staging folder until the import is complete, and come back when it fails.
// Each step is written to a journal beside the staging folder before it is made, so that a start
// after a stop in the middle puts "Pictures" back as it was (rollBackUnfinishedImport).
class PlacedFiles {
public:
    PlacedFiles(const QString &staging, const QString &pictures)
        : m_staging(staging), m_pictures(pictures), m_aside(staging + QStringLiteral(".replaced")),
          m_log(staging + QStringLiteral(".placed")) {
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            throw EInOutError(QStringLiteral("Cannot prepare the move of the received files into %1: %2")
                                  .arg(pictures, m_log.errorString()));
    }
    ~PlacedFiles() {
        if (!m_kept) {
            rollBack();
            m_log.remove();
        }
        QDir(m_aside).removeRecursively();
    }
    void place(const QStringList &names) {
        QSet<QString> done;
        for (const QString &name : names) {
            const QString from = m_staging + QLatin1Char('/') + name;
            if (done.contains(name) || QFileInfo(from).isDir())
                continue;
            done.insert(name);
            const QString to = m_pictures + QLatin1Char('/') + name;
            makeFolders(QFileInfo(to).path());
            Move mv{from, to, QString()};
            const bool replaces = QFileInfo(to).exists() || QFileInfo(to).isSymLink();
            if (replaces)
                mv.old = m_aside + QLatin1Char('/') + QString::number(m_moves.size());
            // Names relative to their folders: the journal still holds when the folder moves.
            journal({QStringLiteral("F"), name, replaces ? QString::number(m_moves.size()) : QString()});
            if (replaces) {
                QDir().mkpath(m_aside);
                if (!rename(to, mv.old))
                    throw EInOutError(QStringLiteral("Cannot replace %1").arg(to));
            }
            if (!rename(from, to)) {
                if (!mv.old.isEmpty())
                    rename(mv.old, to);
                throw EInOutError(QStringLiteral("Cannot move the received file into %1").arg(to));
            }
            m_moves << mv;
        }
    }
    // The import stands: the journal goes at once, so that no later stop undoes it.
    void keep() {
        m_kept = true;
        m_log.remove();
    }

private:
    struct Move {
        QString from, to, old;
    };
    static bool rename(const QString &a, const QString &b) {
        return std::rename(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) == 0;
    }
    void journal(const QStringList &fields) {
        QByteArray line;
        for (const QString &f : fields)
            line += f.toUtf8().toPercentEncoding() + '\t';
        line.back() = '\n';
        if (m_log.write(line) != line.size())
            throw EInOutError(
                QStringLiteral("Cannot move the received files into %1: %2").arg(m_pictures, m_log.errorString()));
    }
    void makeFolders(const QString &folder) {
        QStringList missing;
        for (QString f = folder; !QFileInfo::exists(f) && f.startsWith(m_pictures + QLatin1Char('/'));
             f = QFileInfo(f).path())
            missing.prepend(f);
        for (const QString &f : missing) {
            journal({QStringLiteral("D"), f.mid(m_pictures.size() + 1)});
            if (!QDir().mkdir(f))
                throw EInOutError(QStringLiteral("Cannot create the folder %1").arg(f));
            m_folders.prepend(f);
        }
    }
    void rollBack() {
        for (qsizetype i = m_moves.size() - 1; i >= 0; --i) {
            const Move &mv = m_moves[i];
            QFile::remove(mv.to);
            if (!mv.old.isEmpty())
                rename(mv.old, mv.to);
        }
        for (const QString &f : m_folders)
            QDir().rmdir(f);
    }
    QString m_staging, m_pictures, m_aside;
    QFile m_log;
    QList<Move> m_moves;
    QStringList m_folders;
    bool m_kept = false;
};

// Puts "Pictures" back as it was before an import that a stop cut off, from the journal its
// moves left beside the staging folder; true when there was one. Only paths inside "Pictures"
// and the staging folder's own are touched.
bool rollBackUnfinishedImport(const QString &staging, const QString &pictures) {
    QFile log(staging + QStringLiteral(".placed"));
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QString aside = staging + QStringLiteral(".replaced");
    // A name that stays inside its folder: relative, no "..".
    const auto plain = [](const QString &name) {
        return !name.isEmpty() && !name.startsWith(QLatin1Char('/')) &&
               !name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    };
    const QList<QByteArray> lines = log.read(64 * 1024 * 1024).split('\n');
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        QStringList f;
        for (const QByteArray &field : lines[i].split('\t'))
            f << QString::fromUtf8(QByteArray::fromPercentEncoding(field));
        if (f.size() == 2 && f[0] == QLatin1String("D") && plain(f[1])) {
            QDir().rmdir(pictures + QLatin1Char('/') + f[1]);  // only when the import left it empty
        } else if (f.size() == 3 && f[0] == QLatin1String("F") && plain(f[1])) {
            const QString to = pictures + QLatin1Char('/') + f[1];
            if (!f[2].isEmpty()) {
                // The file it replaced comes back over it (when it was moved aside at all).
                const QString old = aside + QLatin1Char('/') + f[2];
                if (plain(f[2]) && QFileInfo::exists(old))
                    std::rename(QFile::encodeName(old).constData(), QFile::encodeName(to).constData());
            } else if (!QFileInfo::exists(staging + QLatin1Char('/') + f[1]) && QFileInfo::exists(to)) {
                QFile::remove(to);  // it came from the package
            }
        }
    }
    return true;
}

// What the unpacking thread hands back.
struct Unpacked {
    QStringList names;
    ReceivedTable table;
    QString error;
};

// Runs work on a worker thread while the window keeps painting, with a progress dialog when
// it takes more than a moment; clicks and keys wait until the work is done.
template <typename T>
T runWithProgress(const QString &label, std::function<T(std::atomic<int> &, const std::atomic<bool> &)> work) {
    std::atomic<int> percent{0};
    std::atomic<bool> stop{false};
    QProgressDialog progress(label, QString(), 0, 100, Vantrel1);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] { progress.setValue(percent.load()); });
    tick.start(100);
    // A quit stops the work at its next step rather than waiting for a whole package.
    OffThread::Wait wait = inputHeld();
    wait.cancel = [&stop] { stop = true; };
    return OffThread::run([&work, &percent, &stop] { return work(percent, stop); }, wait);
}
}  // namespace

void UnpackAndImportPackage(const QString &zipPath) {
    TVantrel1 *m = Vantrel1;
    const QString pictures = picturesFolder();
    if (!QDir().mkpath(pictures))
        throw EInOutError(QStringLiteral("Cannot create the folder %1").arg(pictures));
    // Unpacked beside "Pictures", on the same disk, so that the files move into place in one step.
    QTemporaryDir staging(m->ROOTPATH + m->FILE_DELIM + QStringLiteral(".Pictures-staging-XXXXXX"));
    if (!staging.isValid())
        throw EInOutError(QStringLiteral("Cannot create a folder beside %1: %2").arg(pictures, staging.errorString()));
    UnpackOptions options;
    options.maxBytes = unpackLimit();
    options.keepFree = keepFreeBytes();
    const QString stage = staging.path();
    const QString shownFolder = pictures + m->FILE_DELIM;

    const Unpacked got = runWithProgress<Unpacked>(
        QStringLiteral("Unpacking the slide show..."), [&](std::atomic<int> &percent, const std::atomic<bool> &stop) {
            Unpacked u;
            try {
                options.progress = [&percent, &stop, &zipPath](qint64 done, qint64 total) {
                    if (stop)
                        throw EAppError(
                            QStringLiteral("The unpack of %1 was stopped: Vantrel is closing.").arg(zipPath));
                    percent = total > 0 ? int(qMin<qint64>(100, done * 100 / total)) : 0;
                };
                u.names = SafeUnzip(zipPath, stage, options);
                // The tables come from this package only, never from an earlier one.
                if (u.names.contains(FullTableName))
                    u.table = readReceivedTable(stage + QLatin1Char('/') + FullTableName, true,
                                                shownFolder + FullTableName, shownFolder);
                else if (u.names.contains(ShortTableName))
                    u.table = readReceivedTable(stage + QLatin1Char('/') + ShortTableName, false,
                                                shownFolder + ShortTableName, shownFolder);
                else
                    throw EAppError(QStringLiteral("The package %1 holds no slide show: it has neither %2 nor %3.")
                                        .arg(zipPath, FullTableName, ShortTableName));
            } catch (const EAppError &e) {
                u.error = e.message();
            } catch (const std::exception &e) {
                u.error = QString::fromLocal8Bit(e.what());
            }
            return u;
        });
    if (!got.error.isEmpty())
        throw EAppError(got.error);  // the staging folder and all it holds go with it

    PlacedFiles placed(stage, pictures);
    placed.place(got.names);
    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    m->ClientDataSet8.close();
    m->ClientDataSet9.close();
    const QString heldShow = m->CURSLIDESHOW;
    // The photo table as its file is to hold it should the import fail after the photo file was
    // replaced (the music table's save failing): the library's two files never disagree.
    const bool photoFileExisted = QFile::exists(photos.fileName());
    const DataSet::SaveJob photosBefore = photos.prepareSave();
    bool photoFileReplaced = false;
    try {
        QProgressDialog progress(QStringLiteral("Adding the slide show..."), QString(), 0, int(got.table.rows.size()),
                                 m);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(400);
        int turns = 0;
        applyReceivedTable(got.table, shownFolder, [&] {
            progress.setValue(qMin(progress.maximum(), ++turns * 1000));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        // Written whole from a snapshot on a worker thread: the save grows with the library.
        saveTableOffThread(photos);
        photoFileReplaced = true;
        saveTableOffThread(music);
        // The tables now name the placed files: from here a stop must not put the old ones back.
        placed.keep();
    } catch (...) {
        if (photoFileReplaced) {
            try {
                if (photoFileExisted)
                    OffThread::run([&photosBefore] { photosBefore.write(); }, inputHeld());
                else
                    QFile::remove(photos.fileName());
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        // The library goes back to what its files hold; the moved files go back too.
        for (DataSet *t : {&photos, &music}) {
            const QString filter = t->filter();
            const bool filtered = t->filtered();
            const QString index = t->indexFieldNames();
            t->discard();
            try {
                if (QFile::exists(t->fileName()))
                    openTableOffThread(*t);  // the whole library is read again
            } catch (...) {
                // A file that cannot be read is left as it is; the table starts empty.
            }
            if (!t->active())
                t->createDataSet();
            t->setIndexFieldNames(index);
            t->setFilter(filter);
            t->setFiltered(filtered);
        }
        m->CURSLIDESHOW = heldShow;
        throw;
    }
    m->SlideShowsTab->LoadTileList1();
    m->SlideShowsTab->LoadTileList2();
    m->SlideShowsTab->LoadCMBSLDSHW();
}

QString neutralisedText(const QString &text) {
    QString out = text;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool direction =
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
        if (direction || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    return out;
}

// ---- What a stop in the middle leaves behind

namespace {
const QRegularExpression WaitingPackageName(QStringLiteral("^Transfer-[0-9a-f]{16}\\.zip$"));
// A description is at most one frame of the peers' protocol; a note larger than this is not ours.
constexpr qint64 MaxNoteBytes = 1024 * 1024;

QString noteOf(const QString &zipPath) {
    const QFileInfo fi(zipPath);
    return fi.path() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".about");
}

// Another running program still writes this file (the peers' layer locks what it receives).
bool lockedByAnother(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

qint64 folderBytes(const QString &folder) {
    qint64 n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        n += it.fileInfo().size();
    }
    return n;
}

QString amount(qint64 bytes) {
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}
}  // namespace

bool writeWaitingPackageNote(const QString &zipPath, const QString &description) {
    static std::atomic<qint64> sequence{0};
    QJsonObject note;
    note[QStringLiteral("arrived")] = double(QDateTime::currentMSecsSinceEpoch());
    note[QStringLiteral("sequence")] = double(++sequence);
    note[QStringLiteral("description")] = description;
    QSaveFile f(noteOf(zipPath));
    return f.open(QIODevice::WriteOnly) && f.write(QJsonDocument(note).toJson(QJsonDocument::Compact)) >= 0 &&
           f.commit();
}

void forgetWaitingPackage(const QString &zipPath) { QFile::remove(noteOf(zipPath)); }

std::shared_ptr<QFile> holdWaitingPackage(const QString &zipPath) {
    auto f = std::make_shared<QFile>(zipPath);
    if (!f->open(QIODevice::ReadOnly))
        return nullptr;
    ::flock(f->handle(), LOCK_SH | LOCK_NB);
    return f;
}

void TShareTab::RecoverInterruptedWork() {
    TVantrel1 *m = Vantrel1;
    int removed = 0;
    qint64 bytes = 0;
    const auto removeFile = [&](const QString &path) {
        const qint64 n = QFileInfo(path).size();
        if (QFile::remove(path)) {
            ++removed;
            bytes += n;
        }
    };
    const QDir::Filters hiddenFiles = QDir::Files | QDir::Hidden | QDir::System;

    // Unpacks: an import cut off while its files moved into "Pictures" is undone first; then the
    // staging folders beside "Pictures" go, with whatever they held.
    const QDir root(m->ROOTPATH);
    const QStringList staging{QStringLiteral(".Pictures-staging-*")};
    const QDir::Filters stagingFolders = QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks;
    int undone = 0;
    for (const QFileInfo &fi : root.entryInfoList(staging, stagingFolders)) {
        if (!fi.fileName().endsWith(QLatin1String(".replaced")) &&
            rollBackUnfinishedImport(fi.filePath(), QDir::cleanPath(picturesFolder())))
            ++undone;
    }
    // Removed on a worker thread: a staging folder can hold as many files as a package. Its name
    // is its own, so nothing that starts meanwhile writes there.
    QStringList stagingLeft;
    for (const QFileInfo &fi : root.entryInfoList(staging, stagingFolders))
        stagingLeft << fi.filePath();
    for (const QFileInfo &fi : root.entryInfoList(staging, hiddenFiles))
        QFile::remove(fi.filePath());  // the journals of the imports just undone
    // Unpacks of mail attachments leave their entries under temporary names.
    for (const QFileInfo &fi : QDir(m->ROOTPATH + QStringLiteral("/EMailAttm"))
                                   .entryInfoList({QStringLiteral(".unpack-*.part")}, hiddenFiles))
        removeFile(fi.filePath());

    // Transfers: streams cut off before their last byte, and the packages still waiting.
    QStringList folders{QDir::cleanPath(m->DWNLDPICTPATH)};
    const QString pictures = QDir::cleanPath(picturesFolder());
    if (!folders.contains(pictures))
        folders << pictures;
    struct Waiting {
        QString path, description;
        qint64 arrived = 0, sequence = 0;
    };
    QList<Waiting> waiting;
    for (const QString &folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral(".peer-*.part")}, hiddenFiles)) {
            if (!lockedByAnother(fi.filePath()))
                removeFile(fi.filePath());
        }
        for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral("Transfer-*.zip")}, QDir::Files)) {
            if (!WaitingPackageName.match(fi.fileName()).hasMatch() || lockedByAnother(fi.filePath()))
                continue;
            Waiting w{fi.filePath(), fi.fileName(), fi.lastModified().toMSecsSinceEpoch(), 0};
            QFile note(noteOf(fi.filePath()));
            if (note.size() <= MaxNoteBytes && note.open(QIODevice::ReadOnly)) {
                const QJsonObject o = QJsonDocument::fromJson(note.readAll()).object();
                if (o.value(QStringLiteral("description")).isString()) {
                    w.description = o.value(QStringLiteral("description")).toString();
                    w.arrived = qint64(o.value(QStringLiteral("arrived")).toDouble(double(w.arrived)));
                    w.sequence = qint64(o.value(QStringLiteral("sequence")).toDouble());
                }
            }
            waiting << w;
        }
        // Notes whose package is gone.
        for (const QFileInfo &fi : dir.entryInfoList({QStringLiteral(".Transfer-*.zip.about")}, hiddenFiles)) {
            const QString zip = fi.path() + QLatin1Char('/') + fi.fileName().mid(1).chopped(6);
            if (!QFileInfo::exists(zip))
                removeFile(fi.filePath());
        }
    }
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) {
        return a.arrived != b.arrived ? a.arrived < b.arrived : a.sequence < b.sequence;
    });

    // The status line is short: one sentence. The waiting packages say themselves, by their question.
    const auto tell = [undone](int items, qint64 size) {
        const QString what = items == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(items);
        if (!Vantrel1)
            return;
        if (undone > 0)
            Vantrel1->tellUser(QStringLiteral("Undid an import that a stop cut off, and removed %1 it left (%2).")
                                   .arg(what, amount(size)));
        else if (items > 0)
            Vantrel1->tellUser(
                QStringLiteral("Removed %1 left by a stopped unpack or transfer (%2).").arg(what, amount(size)));
    };
    if (stagingLeft.isEmpty()) {
        tell(removed, bytes);
    } else {
        QtConcurrent::run([stagingLeft] {
            QPair<int, qint64> gone(0, 0);
            for (const QString &folder : stagingLeft) {
                const qint64 n = folderBytes(folder);
                if (QDir(folder).removeRecursively()) {
                    ++gone.first;
                    gone.second += n;
                }
            }
            return gone;
        }).then(this, [tell, removed, bytes](const QPair<int, qint64> &gone) {
            tell(removed + gone.first, bytes + gone.second);
        });
    }
    if (waiting.isEmpty())
        return;
    // Asked as on arrival, in arrival order, once the window is up.
    for (const Waiting &w : waiting)
        m_packages.append({w.path, w.description, holdWaitingPackage(w.path)});
    QMetaObject::invokeMethod(
        this, [this] { Handlers::guarded([this] { askPendingPackages(); }); }, Qt::QueuedConnection);
}
