// Backup and restore of the four table files: copies into a folder the user picks, and copies
// from such a folder back into the working folder.
//
// The live tables never change their file name here: a backup writes a copy of each table into
// the chosen folder, so a table that cannot be written there is still bound to its working file.
// A restore checks the backup file before it lets go of the live table, and the copy into the
// working folder is written beside its target and renamed into place.
#include "platform/ui/Dialogs.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/SlideShowsTab.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const QString kPhotoFile = QStringLiteral("SlideShow.cds");
const QString kMusicFile = QStringLiteral("SlideShowAud.cds");
const QString kOptionsFile = QStringLiteral("Options.cds");
const QString kAccountFile = QStringLiteral("EMailCfg.cds");

// Answer to the replace question; only No skips the file.
bool replaceConfirmed(const QString &path) {
    return Dialogs::messageDlg(QStringLiteral("File: ") + path +
                                   QStringLiteral(" AlreadyExists. Do you want to Replace the File ?"),
                               MsgDlgType::Warning, MsgDlgButtons::YesNo) != ModalResult::No;
}

// The folder of a picked file: the name up to its last delimiter, the delimiter excluded.
QString folderOf(const QString &name, QChar delim) {
    const int pos = InStrRev(name, delim);
    return pos > 0 ? name.left(pos - 1) : name;
}

QString listed(const QStringList &files) {
    if (files.size() < 2)
        return files.join(QString());
    return QStringList(files.mid(0, files.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           files.last();
}

// The status line after a backup or restore: the folder, the files it copied and those it left.
QString doneText(const QString &what, const QString &direction, const QString &folder, const QStringList &files,
                 const QString &left) {
    // The folder first: a narrow status line still shows where the files went.
    const QString where = QDir::toNativeSeparators(folder);
    QString text = files.isEmpty() ? QStringLiteral("Nothing %1 %2 %3").arg(what.toLower(), direction, where)
                                   : QStringLiteral("%1 %2 %3: %4").arg(what, direction, where, listed(files));
    if (!left.isEmpty())
        text += QStringLiteral("; ") + left;
    return text + QLatin1Char('.');
}

bool isFolder(const QString &a, const QString &b) {
    const QString ca = QFileInfo(a.isEmpty() ? QStringLiteral("/") : a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// Same field names and types in the same order: a table file of the kind the live table holds.
bool sameStructure(const QList<FieldDef> &a, const QList<FieldDef> &b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0)
            return false;
    }
    return true;
}

}  // namespace

void TVantrel1::BackupFiles() {
    TSaveDialog &dlg = SaveDialog1;
    dlg.title = QStringLiteral("Backup All Files - Open the Backup Folder and press Save");
    dlg.filter = QStringLiteral("CDS Files|*.CDS");
    dlg.filterIndex = 1;
    dlg.defaultExt.clear();
    dlg.fileName = QStringLiteral("Backup.d");
    // Nothing is written unless the user named a folder now.
    if (!dlg.execute())
        return;
    WKFOLDER = folderOf(dlg.fileName, FILE_DELIM2);
    if (isFolder(WKFOLDER, ROOTPATH)) {
        Dialogs::messageDlg(QStringLiteral("The Backup Folder must not be the folder Vantrel works in: ") + ROOTPATH,
                            MsgDlgType::Warning, MsgDlgButtons::OK);
        return;
    }

    struct Entry {
        DataSet *table;
        QString file;
    };
    QStringList written;
    QStringList kept;
    // Writes a copy of each table of the group, then reopens the group from the working folder
    // (the reload that makes the start-up show and the first account current again). On a failed
    // write the tables already closed are reopened before the error is reported.
    auto backupGroup = [&](std::initializer_list<Entry> group, std::initializer_list<void (TVantrel1::*)()> reopen) {
        QList<void (TVantrel1::*)()> toReopen;
        auto reopenClosed = [&] {
            for (auto fn : toReopen)
                (this->*fn)();
        };
        auto reopenIt = reopen.begin();
        for (const Entry &e : group) {
            const auto reopenFn = *reopenIt++;
            const QString target = WKFOLDER + FILE_DELIM + e.file;
            const bool go = !QFileInfo::exists(target) || replaceConfirmed(target);
            if (!go)
                kept << e.file;
            if (go) {
                // The account file holds passwords: its copy is readable by the owner only.
                const bool ownerOnly = e.table->ownerOnly();
                if (e.file == kAccountFile)
                    e.table->setOwnerOnly(true);
                try {
                    e.table->saveToFile(target);
                } catch (const EAppError &err) {
                    e.table->setOwnerOnly(ownerOnly);
                    reopenClosed();
                    QString text = QStringLiteral("Backup stopped: %1\n%2 was not backed up; every table stays in use "
                                                  "from the folder %3.")
                                       .arg(err.message(), e.file, ROOTPATH);
                    if (!written.isEmpty())
                        text += QStringLiteral("\nBacked up before the error: ") + written.join(QStringLiteral(", "));
                    throw EInOutError(text);
                }
                e.table->setOwnerOnly(ownerOnly);
                written << e.file;
            }
            // Closing writes pending changes to the working file, so nothing the user did is lost
            // by the reload; a skipped table is reloaded the same way.
            try {
                e.table->close();
            } catch (...) {
                reopenClosed();
                throw;
            }
            toReopen << reopenFn;
        }
        reopenClosed();
    };

    backupGroup({{&ClientDataSet1, kPhotoFile}, {&ClientDataSet2, kMusicFile}},
                {&TVantrel1::OpenDataFile1, &TVantrel1::OpenDataFile2});
    backupGroup({{&ClientDataSet3, kOptionsFile}}, {&TVantrel1::OpenDataFile3});
    backupGroup({{&ClientDataSet10, kAccountFile}}, {&TVantrel1::OpenDataFile10});
    tellUser(doneText(QStringLiteral("Backed up"), QStringLiteral("to"), WKFOLDER, written,
                      kept.isEmpty() ? QString() : QStringLiteral("kept the older %1 there").arg(listed(kept))));
}

namespace {
// The screen shows the restored tables at once: options, accounts, the show names and the
// tiles of the show in the show box.
void refreshRestored(TVantrel1 *m, const QList<DataSet *> &restored) {
    DataSet &ClientDataSet1 = m->ClientDataSet1;
    DataSet &ClientDataSet2 = m->ClientDataSet2;
    DataSet &ClientDataSet3 = m->ClientDataSet3;
    DataSet &ClientDataSet10 = m->ClientDataSet10;
    TSlideShowsTab *SlideShowsTab = m->SlideShowsTab;
    if (restored.contains(&ClientDataSet1)) {
        if (ClientDataSet1.recordCount() > 0)
            ClientDataSet1.setIndexFieldNames(QStringLiteral("SLSName;FilePath"));
        SlideShowsTab->LoadCMBSLDSHW();
    }
    if (restored.contains(&ClientDataSet2) && ClientDataSet2.recordCount() > 0)
        ClientDataSet2.setIndexFieldNames(QStringLiteral("SLSName;FilePath"));
    if (restored.contains(&ClientDataSet3) && ClientDataSet3.recordCount() > 0) {
        ClientDataSet3.first();
        m->GetOptions();
        ClientDataSet3.setIndexFieldNames(QStringLiteral("ID"));
    }
    if (restored.contains(&ClientDataSet10))
        m->OpenDataFile10();
    if (restored.contains(&ClientDataSet1) || restored.contains(&ClientDataSet2)) {
        m->CURSLIDESHOW = SlideShowsTab->CMBSLDSHW->currentText();
        SlideShowsTab->LoadTileList1();
        SlideShowsTab->LoadTileList2();
    }
}
}  // namespace

void TVantrel1::RestoreFiles() {
    TOpenDialog &dlg = OpenDialog1;
    dlg.title = QStringLiteral("Restore All Files - Select a File in the Backup Folder");
    dlg.filter = QStringLiteral("CDS Files|*.CDS");
    dlg.filterIndex = 1;
    dlg.defaultExt = QStringLiteral("cds");
    dlg.fileName = QStringLiteral("Restore.d");
    dlg.multiSelect = false;
    if (!dlg.execute())
        return;
    WKFOLDER = folderOf(dlg.fileName, FILE_DELIM2);
    if (isFolder(WKFOLDER, ROOTPATH)) {
        Dialogs::messageDlg(QStringLiteral("Select a File in a Backup Folder: these are the files Vantrel works with."),
                            MsgDlgType::Warning, MsgDlgButtons::OK);
        return;
    }

    const struct {
        DataSet *table;
        QString file;
    } entries[] = {{&ClientDataSet1, kPhotoFile},
                   {&ClientDataSet2, kMusicFile},
                   {&ClientDataSet3, kOptionsFile},
                   {&ClientDataSet10, kAccountFile}};
    // What a restored table feeds is refreshed from it once the copying ends, also when an error
    // stops it after some tables were restored.
    QList<DataSet *> restored;
    QStringList restoredFiles, absent, kept;
    auto restoreEach = [&] {
        for (const auto &e : entries) {
            const QString source = WKFOLDER + FILE_DELIM + e.file;
            const QString target = ROOTPATH + FILE_DELIM + e.file;
            if (!QFileInfo::exists(source) || !QFileInfo::exists(target)) {
                absent << e.file;
                continue;
            }
            if (!replaceConfirmed(target)) {
                kept << e.file;
                continue;
            }

            DataSet &live = *e.table;
            DataSet &scratch = ClientDataSet4;
            scratch.close();
            scratch.setFileName(QString());
            // Read and check the backup first: a file that is not this kind of table leaves the live
            // table as it is.
            scratch.loadFromFile(source);
            if (!sameStructure(scratch.fieldDefs(), live.fieldDefs())) {
                scratch.close();
                throw EDataSetError(QStringLiteral("Restore stopped: %1 is not a Vantrel %2 table file; %3 was not "
                                                   "replaced.")
                                        .arg(QDir::toNativeSeparators(source), e.file, target));
            }
            live.close();
            scratch.setOwnerOnly(live.ownerOnly() || e.file == kAccountFile);
            try {
                scratch.saveToFile(target);
            } catch (...) {
                // The working file is unchanged: the copy replaces it only once it is complete.
                scratch.close();
                live.open();
                throw;
            }
            scratch.close();
            live.open();
            restored << &live;
            restoredFiles << e.file;
        }
    };
    try {
        restoreEach();
    } catch (...) {
        try {
            refreshRestored(this, restored);
        } catch (...) {}
        throw;
    }
    refreshRestored(this, restored);
    QStringList left;
    if (!kept.isEmpty())
        left << QStringLiteral("kept %1").arg(listed(kept));
    if (!absent.isEmpty())
        left << QStringLiteral("%1 not restored (not in both folders)").arg(listed(absent));
    tellUser(doneText(QStringLiteral("Restored"), QStringLiteral("from"), WKFOLDER, restoredFiles,
                      left.join(QStringLiteral("; "))));
}
