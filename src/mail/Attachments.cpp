// The attachment list of the EMail tab: Add, Save, Delete and double-click.
#include "mail/EMailTab.h"
#include "platform/images/Picture.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/OffThread.h"
#include "player/Ombrix1.h"
#include "sharing/Packages.h"
#include "shell/Routines.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include "platform/zip/Zip.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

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

namespace {
// "name.ext" -> "name (n).ext"
QString numbered(const QString &name, int n) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return stem + QStringLiteral(" (%1)").arg(n) + ext;
}
}  // namespace

QString TEMailTab::DistinctName(const QString &name, const QStringList &taken) {
    QSet<QString> folded;
    folded.reserve(taken.size());
    for (const QString &t : taken)
        folded.insert(t.toCaseFolded());
    if (!folded.contains(name.toCaseFolded()))
        return name;
    for (int n = 2;; ++n) {
        const QString candidate = numbered(name, n);
        if (!folded.contains(candidate.toCaseFolded()))
            return candidate;
    }
}

QStringList TEMailTab::DistinctNames(const QStringList &names) {
    // One look-up per name: the names taken so far, compared without case, and for each name
    // the number its next copy tries first, so a thousand copies of one name cost a thousand
    // steps, not half a million.
    QSet<QString> taken;
    QHash<QString, int> nextNumber;
    taken.reserve(names.size());
    QStringList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        const QString key = name.toCaseFolded();
        if (!taken.contains(key)) {
            taken.insert(key);
            out << name;
            continue;
        }
        int &n = nextNumber[key];
        n = qMax(n, 2);
        while (true) {
            const QString candidate = numbered(name, n++);
            const QString candidateKey = candidate.toCaseFolded();
            if (!taken.contains(candidateKey)) {
                taken.insert(candidateKey);
                out << candidate;
                break;
            }
        }
    }
    return out;
}

void TEMailTab::listAttachments(const QList<MsgAttachment> &attachments) {
    // The names are made safe and distinct off the GUI thread: a message may carry tens of
    // thousands of parts. Clicks wait meanwhile; timers and painting go on.
    const QStringList names = OffThread::run(
        [&attachments] {
            QStringList safe;
            safe.reserve(attachments.size());
            for (const MsgAttachment &a : attachments)
                safe << SafeAttachmentName(a.fileName);
            return DistinctNames(safe);
        },
        OffThread::Wait{OffThread::Input::Held, nullptr, {}});
    ListBox5->clear();
    m_listed.clear();
    m_listed.reserve(attachments.size());
    for (qsizetype i = 0; i < attachments.size(); ++i) {
        MsgAttachment a = attachments.at(i);
        a.fileName = names.at(i);
        m_listed << a;
    }
    // One insertion for the whole list, laid out as rows of one height.
    ListBox5->setUniformItemSizes(true);
    ListBox5->addItems(names);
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
    // The list shows safe, distinct names: each names one attachment of the message read. Its
    // bytes are copied off the GUI thread: an attachment may weigh gigabytes.
    QList<MsgAttachment> toSave;
    for (const MsgAttachment &att : m_listed)
        if (att.fileName == entry && (!att.filePath.isEmpty() || !att.data.isNull()) &&
            QFileInfo(att.filePath).absoluteFilePath() !=
                QFileInfo(folder + QLatin1Char('/') + entry).absoluteFilePath())
            toSave << att;
    if (!toSave.isEmpty())
        OffThread::run(
            [&] {
                for (const MsgAttachment &att : toSave)
                    att.saveToFile(folder + QLatin1Char('/') + entry);
            },
            OffThread::Wait{OffThread::Input::Held, nullptr, {}});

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
        // Decoded off the GUI thread, at the largest size the View tab and the 3D window show.
        QString error;
        const QImage picture = OffThread::run(
            [&path, &error] {
                return Picture::loadScaled(path, QSize(TOmbrix1::PictureSide, TOmbrix1::PictureSide), &error);
            },
            OffThread::Wait{OffThread::Input::Held, nullptr, {}});
        if (picture.isNull())
            throw EInOutError(QStringLiteral("Cannot load the picture \"%1\": %2").arg(path, error));
        PictureBox::setBitmap(m->ViewTab->Image1, picture);
        m->TabControl1->setCurrentWidget(m->TabItem1);
    } else if (ext == QLatin1String(".zip")) {
        // Members go into the attachment folder through the same checks as packages from peers.
        const QString folder = attachmentFolder();
        const QStringList names = OffThread::run([&path, &folder] { return SafeUnzip(path, folder); },
                                                 OffThread::Wait{OffThread::Input::Held, nullptr, {}});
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
