// Slide-show packages: the two transfer tables, the archive, sending it to a peer or handing it
// to the EMail tab, and importing a received one.
#include "sharing/Packages.h"

#include "mail/EMailTab.h"
#include "platform/Errors.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "platform/zip/Zip.h"
#include "sharing/ShareTab.h"
#include "sharing/TransferTables.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <functional>

namespace {
const QString PackageName = QStringLiteral("Transfer2.Zip");
const QString ShortTableName = QStringLiteral("Transfer2.cds");
const QString FullTableName = QStringLiteral("Transfer3.cds");

QString textLiteral(const QString &text) {
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString showFilterOf(const QString &show) { return QStringLiteral("[SLSName] = ") + textLiteral(show); }

QString selectedItemText(const QListWidget *list) {
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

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

// Photo or music, as the receiver decides it: by the extension of the row's path alone.
bool isImportedPhoto(const QString &path) {
    static const QStringList photos = {QStringLiteral(".JPG"), QStringLiteral(".JPEG"), QStringLiteral(".J2K"),
                                       QStringLiteral(".GIF"), QStringLiteral(".TIF"), QStringLiteral(".TIFF"),
                                       QStringLiteral(".BMP"), QStringLiteral(".ICO"), QStringLiteral(".TGA")};
    const int dot = InStrRev(path, QLatin1Char('.'));
    return dot > 0 && photos.contains(path.mid(dot - 1).toUpper());
}

// One row of a received transfer table, read and checked before the library is touched.
struct ReceivedRow {
    QString name;
    QString path;       // the file name inside "Pictures"
    QList<QVariant> values;  // the row's fields by position
};

QList<ReceivedRow> readTransferTable(DataSet &t, const QList<FieldDef> &expected, const QString &file) {
    const QList<FieldDef> &defs = t.fieldDefs();
    bool same = defs.size() == expected.size();
    for (int i = 0; same && i < defs.size(); ++i)
        same = defs[i].name.compare(expected[i].name, Qt::CaseInsensitive) == 0 && defs[i].type == expected[i].type;
    if (!same)
        throw EDataSetError(QStringLiteral("The transfer table %1 is damaged: its fields are not those of a slide-show package").arg(file));
    QList<ReceivedRow> rows;
    for (t.first(); !t.eof(); t.next()) {
        ReceivedRow r;
        for (int i = 0; i < t.fieldCount(); ++i)
            r.values << t.value(i);
        r.name = t.fields(1).asString();
        r.path = t.fields(2).asString();
        // A row names a file the package put into "Pictures"; anything else would point elsewhere.
        if (r.path.contains(QLatin1Char('/')) || r.path == QLatin1String("..") || r.path == QLatin1String("."))
            throw EDataSetError(QStringLiteral("The transfer table %1 is refused: row %2 names the file \"%3\", which is not a plain file name")
                                    .arg(file).arg(rows.size() + 1).arg(r.path));
        rows << r;
    }
    return rows;
}

// Opens a received transfer table through its opener and reads every row; a table that cannot
// be opened or is not a package's raises an error naming it, with the table closed again.
QList<ReceivedRow> openTransferTable(DataSet &table, const std::function<void()> &open, const QList<FieldDef> &expected,
                                     const QString &path) {
    table.close();
    try {
        open();
        return readTransferTable(table, expected, path);
    } catch (const EAppError &e) {
        table.close();
        if (e.message().startsWith(QStringLiteral("The transfer table ")))
            throw;
        throw EDataSetError(QStringLiteral("The transfer table %1 is damaged: %2").arg(path, e.message()));
    }
}

// Starts rewriting the show's row for this path, or a new row when it has none.
void editOrAppend(DataSet &t, const QString &show, const QString &path) {
    if (locateShowRow(t, show.trimmed(), path))
        t.edit();
    else
        t.append();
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
    m->EMailTab->Edit19->setText(subject);
    m->EMailTab->Memo1->appendPlainText(subject);
    m->EMailTab->ListBox5->addItem(m->ROOTPATH + m->FILE_DELIM + PackageName);
    m->TabControl1->setCurrentWidget(m->TabItem4);
}

// Opens a transfer table anew and empty in the working folder, and reopens the photo table
// unfiltered (closing it writes what is pending).
static void startTransferTable(DataSet &table, const QString &name, void (TVantrel1::*openTable)(const QString &)) {
    TVantrel1 *m = Vantrel1;
    const QString tablePath = m->ROOTPATH + m->FILE_DELIM + name;
    table.close();
    if (QFile::exists(tablePath) && !QFile::remove(tablePath))
        throw EInOutError(QStringLiteral("Cannot replace %1").arg(tablePath));
    (m->*openTable)(tablePath);
    m->ClientDataSet1.close();
    m->ClientDataSet1.setFilter(QString());
    m->ClientDataSet1.open();
}

void TShareTab::PrepareZipFile2() {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS2))
        return;
    const QString show = CMBSHRSLS2->currentText();
    if (Dialogs::messageDlg(QStringLiteral("Do you want to Send this Slide Show - ") + show +
                            QStringLiteral(" to selected PC or Device ?")) == ModalResult::No)
        return;

    DataSet &shortTable = m->ClientDataSet8;
    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    startTransferTable(shortTable, ShortTableName, &TVantrel1::OpenDataFile8);

    const QString stamp = FlopDate(QDateTime::currentDateTime());
    if (!photos.isEmpty()) {
        photos.setFilter(showFilterOf(show));
        for (photos.first(); !photos.eof(); photos.next()) {
            shortTable.append();
            shortTable.fields(ShortField::Name).setValue(photos.fields(PhotoField::SLSName).asString());
            shortTable.fields(ShortField::Path).setValue(packageFileName(photos.fields(PhotoField::FilePath).asString()));
            shortTable.fields(ShortField::TranTime).setValue(QString::number(photos.fields(PhotoField::TranTime).asInteger()));
            shortTable.fields(ShortField::TranEffect).setValue(photos.fields(PhotoField::TranEffect).asString());
            shortTable.fields(ShortField::Type).setValue(photos.fields(PhotoField::Type).asString());
            shortTable.fields(ShortField::LastUpdated).setValue(stamp);
            shortTable.post();
        }
    }
    music.setFilter(showFilterOf(show));
    for (music.first(); !music.eof(); music.next()) {
        shortTable.append();
        shortTable.fields(ShortField::Name).setValue(music.fields(MusicField::SLSName).asString());
        shortTable.fields(ShortField::Path).setValue(packageFileName(music.fields(MusicField::FilePath).asString()));
        shortTable.fields(ShortField::Type).setValue(QStringLiteral("MP3"));
        shortTable.fields(ShortField::LastUpdated).setValue(stamp);
        shortTable.post();
    }
    shortTable.saveToFile();
    shortTable.close();

    PrepareZipFile3();

    if (m->TabControl1->currentWidget() == m->TabItem4)
        m->EMailTab->EMSendBtnClick();
    else
        SendSlideShow(PackageName);
}

void TShareTab::PrepareZipFile3() {
    TVantrel1 *m = Vantrel1;
    if (!hasSelection(CMBSHRSLS2))
        return;
    const QString show = CMBSHRSLS2->currentText();
    DataSet &fullTable = m->ClientDataSet9;
    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    startTransferTable(fullTable, FullTableName, &TVantrel1::OpenDataFile9);

    const QString stamp = FlopDate(QDateTime::currentDateTime());
    if (!photos.isEmpty()) {
        photos.setFilter(showFilterOf(show));
        for (photos.first(); !photos.eof(); photos.next()) {
            fullTable.append();
            for (int f = PhotoField::SLSName; f <= PhotoField::DateCreated; ++f)
                fullTable.fields(f).setValue(photos.value(f));
            fullTable.fields(FullField::Path).setValue(packageFileName(photos.fields(PhotoField::FilePath).asString()));
            fullTable.post();
        }
    }
    music.setFilter(showFilterOf(show));
    for (music.first(); !music.eof(); music.next()) {
        fullTable.append();
        fullTable.fields(FullField::Name).setValue(music.fields(MusicField::SLSName).asString());
        fullTable.fields(FullField::Path).setValue(packageFileName(music.fields(MusicField::FilePath).asString()));
        fullTable.fields(FullField::Type).setValue(QStringLiteral("MP3"));
        fullTable.fields(FullField::DateCreated).setValue(stamp);
        fullTable.post();
    }
    fullTable.saveToFile();
    fullTable.close();

    try {
        CreateZipFile2(m->ROOTPATH + m->FILE_DELIM + PackageName, show);
    } catch (...) {
        music.setFilter(QString());  // the library stays usable after a failed build
        throw;
    }
    music.close();
    music.setFilter(QString());
    music.open();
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

// Rewrites the music row of that show and path, or appends one.
static void importMusicRow(DataSet &music, const QString &show, const QString &path, const QVariant &type,
                           const QString &updated) {
    editOrAppend(music, show, path);
    music.fields(MusicField::SLSName).setValue(show);
    music.fields(MusicField::FilePath).setValue(path);
    music.fields(MusicField::Type).setValue(type);
    music.fields(MusicField::LastUpdated).setValue(updated);
    music.post();
}

void TShareTab::AddTransfer3ToSlideShow() {
    TVantrel1 *m = Vantrel1;
    const QString pictures = m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Pictures") + m->FILE_DELIM;
    const QString tablePath = pictures + FullTableName;
    DataSet &table = m->ClientDataSet9;
    const QList<ReceivedRow> rows =
        openTransferTable(table, [&] { m->OpenDataFile9(tablePath); }, fullTransferFields(), tablePath);
    table.first();

    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    photos.setIndexFieldNames(QStringLiteral("SLSName"));
    music.setIndexFieldNames(QStringLiteral("SLSName"));
    m->CURSLIDESHOW = rows.isEmpty() ? QString() : rows.first().name;
    {
        AllRows allPhotos(photos), allMusic(music);
        for (const ReceivedRow &r : rows) {
            const QString path = pictures + r.path;
            if (isImportedPhoto(r.path)) {
                editOrAppend(photos, r.name, path);
                photos.fields(PhotoField::SLSName).setValue(r.name);
                photos.fields(PhotoField::FilePath).setValue(path);
                for (int f = PhotoField::TranTime; f <= PhotoField::BackLightClr; ++f)
                    photos.fields(f).setValue(r.values.at(f));
                const QDateTime now = QDateTime::currentDateTime();
                photos.fields(PhotoField::LastUpdated).setValue(now);
                photos.fields(PhotoField::DateCreated).setValue(FlopDate(now));
                photos.post();
            } else {
                importMusicRow(music, r.name, path, r.values.at(FullField::Type),
                               r.values.at(FullField::DateCreated).toString());
            }
        }
    }
    finishImport();
}

void TShareTab::AddTransfer2ToSlideShow() {
    TVantrel1 *m = Vantrel1;
    TViewTab *v = m->ViewTab;
    const QString pictures = m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Pictures") + m->FILE_DELIM;
    const QString tablePath = pictures + ShortTableName;
    DataSet &table = m->ClientDataSet8;
    const QList<ReceivedRow> rows =
        openTransferTable(table, [&] { m->OpenDataFile8(tablePath); }, shortTransferFields(), tablePath);
    // Display seconds travel as text; a photo row whose text is no whole number stops the import
    // before anything is written.
    QList<int> seconds;
    for (int i = 0; i < rows.size(); ++i) {
        bool ok = true;
        int n = 0;
        if (isImportedPhoto(rows[i].path)) {
            n = rows[i].values.at(ShortField::TranTime).toString().trimmed().toInt(&ok);
            if (!ok) {
                table.close();
                throw EDataSetError(QStringLiteral("The transfer table %1 is damaged: row %2 has the display time \"%3\", not a whole number")
                                        .arg(tablePath).arg(i + 1).arg(rows[i].values.at(ShortField::TranTime).toString()));
            }
        }
        seconds << n;
    }
    table.first();

    DataSet &photos = m->ClientDataSet1;
    DataSet &music = m->ClientDataSet2;
    photos.setIndexFieldNames(QStringLiteral("SLSName"));
    music.setIndexFieldNames(QStringLiteral("SLSName"));
    m->CURSLIDESHOW = rows.isEmpty() ? QString() : rows.first().name;
    const qint64 colour = qint64(quint32(v->ColorBox1->color().rgba()));
    {
        AllRows allPhotos(photos), allMusic(music);
        for (int i = 0; i < rows.size(); ++i) {
            const ReceivedRow &r = rows[i];
            const QString path = pictures + r.path;
            if (isImportedPhoto(r.path)) {
                editOrAppend(photos, r.name, path);
                using namespace PhotoField;
                photos.fields(SLSName).setValue(r.name);
                photos.fields(FilePath).setValue(path);
                photos.fields(TranTime).setValue(seconds[i]);
                photos.fields(TranEffect).setValue(r.values.at(ShortField::TranEffect));
                photos.fields(Type).setValue(r.values.at(ShortField::Type));
                photos.fields(Object).setValue(v->CMBOBJECTS->currentText());
                photos.fields(BackColor).setValue(colour);
                photos.fields(LightColor).setValue(colour);
                photos.fields(ObjDepth).setValue(v->TrackBar1->fvalue());
                photos.fields(ObjHeight).setValue(v->TrackBar2->fvalue());
                photos.fields(ObjWidth).setValue(v->TrackBar3->fvalue());
                photos.fields(ObjMovemnt).setValue(selectedItemText(v->ListBox1));
                photos.fields(ObjMovemnt2).setValue(selectedItemText(v->ListBox2));
                photos.fields(ObjMoveTime).setValue(v->SpinBox1->value());
                photos.fields(BackLightClr).setValue(QStringLiteral("B"));
                const QDateTime now = QDateTime::currentDateTime();
                photos.fields(LastUpdated).setValue(now);
                photos.fields(DateCreated).setValue(FlopDate(now));
                photos.post();
            } else {
                importMusicRow(music, r.name, path, r.values.at(ShortField::Type),
                               r.values.at(ShortField::LastUpdated).toString());
            }
        }
    }
    finishImport();
}

void TShareTab::finishImport() {
    TVantrel1 *m = Vantrel1;
    m->ClientDataSet1.saveToFile();
    m->ClientDataSet2.saveToFile();
    m->SlideShowsTab->LoadTileList1();
    m->SlideShowsTab->LoadTileList2();
    m->SlideShowsTab->LoadCMBSLDSHW();
}

void UnpackAndImportPackage(const QString &zipPath) {
    TVantrel1 *m = Vantrel1;
    const QString pictures = m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Pictures");
    // The tables come from this package only, never from an earlier one left in "Pictures".
    const QStringList names = SafeUnzip(zipPath, pictures);
    if (names.contains(FullTableName))
        m->ShareTab->AddTransfer3ToSlideShow();
    else if (names.contains(ShortTableName))
        m->ShareTab->AddTransfer2ToSlideShow();
    else
        throw EAppError(QStringLiteral("The package %1 holds no slide show: it has neither %2 nor %3.")
                            .arg(zipPath, FullTableName, ShortTableName));
}
