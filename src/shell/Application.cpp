#include "shell/Application.h"

#include "mail/EMailSet1.h"
#include "platform/dataset/DataSet.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {
// One program per working folder: two copies would each write their own tables over the other's.
// The lock names the process holding it, so a lock left by a crash is recognised and taken over.
std::unique_ptr<QLockFile> lockWorkingFolder(const QString &folder) {
    auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/.Vantrel.lock"));
    lock->setStaleLockTime(0);  // held for the whole run: its age says nothing
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        lock->getLockInfo(&pid, &host, &app);
        const QString text =
            QStringLiteral("Vantrel is already running in the folder %1 (process %2). Use the window that is "
                           "open, or close it before starting Vantrel again in this folder.")
                .arg(QDir::toNativeSeparators(folder))
                .arg(pid);
        std::fprintf(stderr, "%s\n", qPrintable(text));
        Dialogs::showMessage(text);
        return nullptr;
    }
    // A folder where no lock can be written cannot take the tables either; the start says so.
    std::fprintf(stderr, "Vantrel: cannot lock the folder %s\n", qPrintable(QDir::toNativeSeparators(folder)));
    return lock;
}
}  // namespace

QString WorkingFolderWarning(const QString &folder) {
    // A real write says what the folder allows (read-only file systems, permissions, a full disk);
    // the file is gone again at once.
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.Vantrel-write-test-XXXXXX"));
    QByteArray name = probe;
    const int fd = ::mkstemp(name.data());
    if (fd >= 0) {
        ::close(fd);
        ::unlink(name.constData());
        return QString();
    }
    const int why = errno;
    QString reason;
    if (why == EROFS)
        reason = QStringLiteral("the folder lies on a read-only file system");
    else if (why == EACCES || why == EPERM)
        reason = QStringLiteral("you have no permission to write in it");
    else if (why == ENOSPC || why == EDQUOT)
        reason = QStringLiteral("the disk is full");
    else
        reason = QString::fromLocal8Bit(std::strerror(why));
    return QStringLiteral("Changes cannot be saved in the working folder %1: %2. Slide shows, music, options and "
                          "mail accounts changed now would be lost when Vantrel closes. Start Vantrel in a folder "
                          "you may write to.")
        .arg(QDir::toNativeSeparators(folder), reason);
}

void CreateForms() {
    Vantrel1 = new TVantrel1;
    Dialogs::setParentWindow(Vantrel1);
    Vantrel1->FormCreate();
    Ombrix1 = new TOmbrix1;
    Ombrix1->Form3DCreate();
    EMailSet1 = new TEMailSet1;
    EMailSet1->FormCreate();
    HelpWin1 = new THelpWin1;
    HelpWin1->FormCreate();
    QuikStart1 = new TQuikStart1;
    // The tables are written at close: a folder that cannot take them is said now, not then.
    const QString warning = WorkingFolderWarning(Vantrel1->ROOTPATH);
    if (!warning.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(warning));
        Dialogs::showMessage(warning);
    }
}

void DestroyForms() {
    delete QuikStart1;
    QuikStart1 = nullptr;
    delete HelpWin1;
    HelpWin1 = nullptr;
    delete EMailSet1;
    EMailSet1 = nullptr;
    delete Ombrix1;
    Ombrix1 = nullptr;
    delete Vantrel1;
    Vantrel1 = nullptr;
    Dialogs::setParentWindow(nullptr);
}

int Vantrel(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    const QString folder = QDir::currentPath();
    const std::unique_ptr<QLockFile> lock = lockWorkingFolder(folder);
    if (!lock)
        return 2;
    // Left by saves that were killed before their rename; nobody else writes here now.
    DataSet::removeStaleTempFiles(folder);
    DataSet::removeStaleTempFiles(folder + QStringLiteral("/Pictures"));
    try {
        CreateForms();
    } catch (...) {
        // A start-up error is shown, then the program ends: it cannot run without its tables.
        Handlers::reportCurrentException();
        DestroyForms();
        return 1;
    }
    // Closing the main window ends the loop; the windows are freed after it.
    QObject::connect(Vantrel1, &TVantrel1::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    Vantrel1->show();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
