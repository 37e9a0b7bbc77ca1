// The attachment list of the EMail tab: Add, Save, Delete and double-click.
#include "mail/EMailTab.h"
#include "platform/images/Picture.h"
#include "platform/ui/Dialogs.h"
#include "sharing/Packages.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include "platform/zip/Zip.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

QString TEMailTab::attachmentFolder() const {
    return Vantrel1->ROOTPATH + Vantrel1->FILE_DELIM + QStringLiteral("EMailAttm");
}

QString TEMailTab::SafeAttachmentName(const QString &name) {
    // Only the last path element counts, whichever separator the sender's system uses.
    QString s = name;
    const qsizetype cut = qMax(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        s = s.mid(cut + 1);
    QString clean;
    clean.reserve(s.size());
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
            c.category() == QChar::Other_Format)
            continue;
        // Drive and stream separators and characters no file system takes.
        if (QStringLiteral(":*?\"<>|").contains(c))
            clean += QLatin1Char('_');
        else
            clean += c;
    }
    // Trailing dots and blanks vanish on some systems, so "a.exe." and "a.exe" are one file.
    while (!clean.isEmpty() && (clean.endsWith(QLatin1Char('.')) || clean.endsWith(QLatin1Char(' '))))
        clean.chop(1);
    clean = clean.trimmed();
    if (clean.isEmpty())
        return QStringLiteral("attachment");
    // Device names are special whatever their extension: "con.txt", "LPT1".
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (device.match(clean).hasMatch())
        clean.prepend(QLatin1Char('_'));
    // Keep well inside file-name limits, with the extension.
    constexpr int maxLength = 180;
    if (clean.size() > maxLength) {
        const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot > 0 && clean.size() - dot <= 16 ? clean.mid(dot) : QString();
        clean = clean.left(maxLength - ext.size()) + ext;
    }
    return clean;
}

QString TEMailTab::DistinctName(const QString &name, const QStringList &taken) {
    auto isTaken = [&](const QString &candidate) {
        return std::any_of(taken.begin(), taken.end(),
                           [&](const QString &t) { return t.compare(candidate, Qt::CaseInsensitive) == 0; });
    };
    if (!isTaken(name))
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + ext;
        if (!isTaken(candidate))
            return candidate;
    }
}

void TEMailTab::listAttachments(const QList<MsgAttachment> &attachments) {
    ListBox5->clear();
    m_listed.clear();
    QStringList names;
    for (MsgAttachment a : attachments) {
        a.fileName = DistinctName(SafeAttachmentName(a.fileName), names);
        names << a.fileName;
        m_listed << a;
        ListBox5->addItem(a.fileName);
    }
}

void TEMailTab::AttachBtnClick() {
    TVantrel1 *m = Vantrel1;
    if (m->EMAIL_MODE != QLatin1String("R")) {
        TOpenDialog &dlg = m->OpenDialog1;
        dlg.filter =
            QStringLiteral("All Files|*.*|Photo Files|*.Jpg;*.jpeg;*.j2k;*.gif;*.tif;*.tiff;*.bmp;*.ico;*.tga|Media "
                           "Files|*.avi;*.mpg;*.mp3;*.mp4;*.flv;*.wma;*.wmv|Wave Files|*.wav");
        dlg.multiSelect = true;
        if (dlg.execute() && !dlg.files.isEmpty())
            ListBox5->addItem(dlg.files.first());
        return;
    }
    if (ListBox5->count() == 0)
        return;
    if (ListBox5->currentRow() < 0)
        ListBox5->setCurrentRow(0);
    SaveAttBtnClick();
    const QString path = attachmentFolder() + QLatin1Char('/') + ListBox5->currentItem()->text();
    m->SlideShowsTab->AddTileItem1(path, -1);
    m->SlideShowsTab->SaveSlideShowFiles(path, QStringLiteral("A"));
}

void TEMailTab::SaveAttBtnClick() {
    if (ListBox5->count() == 0 || ListBox5->currentRow() < 0 || !ListBox5->currentItem() || Vantrel1->USEGMAIL_FLG)
        return;
    const QString entry = ListBox5->currentItem()->text();
    const QString folder = attachmentFolder();
    // The list shows safe, distinct names: each names one attachment of the message read.
    for (const MsgAttachment &att : m_listed)
        if (att.fileName == entry && (!att.filePath.isEmpty() || !att.data.isNull()) &&
            QFileInfo(att.filePath).absoluteFilePath() !=
                QFileInfo(folder + QLatin1Char('/') + entry).absoluteFilePath())
            att.saveToFile(folder + QLatin1Char('/') + entry);

    const QString package = folder + QStringLiteral("/Transfer2.Zip");
    if (QFileInfo::exists(package))
        UnpackAndImportPackage(package);
}

void TEMailTab::DellAttBtnClick() {
    if (ListBox5->count() == 0 || ListBox5->currentRow() < 0)
        return;
    const QString entry = ListBox5->currentItem()->text();
    if (Dialogs::messageDlg(QStringLiteral("Do you want to Delete this Attachment - ") + entry +
                            QStringLiteral(" ?")) == ModalResult::No)
        return;
    delete ListBox5->takeItem(ListBox5->currentRow());
}

void TEMailTab::ListBox5DblClick() {
    if (ListBox5->count() == 0 || ListBox5->currentRow() < 0 || !ListBox5->currentItem())
        return;
    TVantrel1 *m = Vantrel1;
    const QString entry = ListBox5->currentItem()->text();
    const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? entry.mid(dot).toLower() : QString();
    const bool fullPath = InStrRev(entry, m->FILE_DELIM2) > 0;
    SaveAttBtnClick();
    const QString path = fullPath ? entry : attachmentFolder() + QLatin1Char('/') + entry;

    static const QStringList pictures{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".gif"),
                                      QStringLiteral(".tif"), QStringLiteral(".tiff"), QStringLiteral(".png"),
                                      QStringLiteral(".bmp"), QStringLiteral(".ico"),  QStringLiteral(".icns"),
                                      QStringLiteral(".psd"), QStringLiteral(".wmp")};
    if (pictures.contains(ext)) {
        QString error;
        const QImage picture = Picture::load(path, &error);
        if (picture.isNull())
            throw EInOutError(QStringLiteral("Cannot load the picture \"%1\": %2").arg(path, error));
        PictureBox::setBitmap(m->ViewTab->Image1, picture);
        m->TabControl1->setCurrentWidget(m->TabItem1);
    } else if (ext == QLatin1String(".zip")) {
        // Members go into the attachment folder through the same checks as packages from peers.
        const QStringList names = SafeUnzip(path, attachmentFolder());
        ListBox5->clear();
        ListBox5->addItems(names);
        // The members are the message's own bytes, unpacked: a bare name now means one of them.
        m_listed.clear();
        for (const QString &name : names) {
            MsgAttachment a;
            a.fileName = name;
            a.filePath = attachmentFolder() + QLatin1Char('/') + name;
            m_listed << a;
        }
    }
}
