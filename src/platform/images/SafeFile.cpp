/*
 * Opens the path read-only without waiting on a FIFO, then checks the opened descriptor itself
 * with fstat, so only a regular file is returned; the caller owns the descriptor and must close
 * it, and each failure becomes a short readable text.
 */
#include "platform/images/SafeFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Picture::detail {

int openRegularFile(const QString &path, QString *reason) {
    auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return -1;
    };
    if (path.isEmpty())
        return fail(QStringLiteral("no file name was given"));
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return fail(QStringLiteral("the file does not exist"));
        if (e == EACCES || e == EPERM)
            return fail(QStringLiteral("permission denied"));
        if (e == EISDIR)
            return fail(QStringLiteral("it is a folder, not a file"));
        return fail(QString::fromLocal8Bit(std::strerror(e)));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so when fstat fails this reads as not a folder and the generic text is
        // used.
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return fail(folder ? QStringLiteral("it is a folder, not a file")
                           : QStringLiteral("it is not a regular file (a pipe, device or socket)"));
    }
    // Blocking reads are restored for the regular file; if F_GETFL fails, O_NONBLOCK stays set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace Picture::detail
