#include "platform/images/WmpHelper.h"

#include "platform/images/JxrCodec.h"
#include "platform/images/PictureLimits.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <sys/resource.h>
#include <unistd.h>

namespace Picture::detail {
namespace {

bool cancelled(const Cancellation *cancel) { return cancel && cancel->isCancelled(); }

// Reads exactly count bytes from the helper's output before the deadline, unless cancelled.
bool readExactly(QProcess &process, char *to, qint64 count, const QDeadlineTimer &deadline,
                 const Cancellation *cancel) {
    qint64 have = 0;
    while (have < count) {
        if (process.bytesAvailable() == 0) {
            if (deadline.hasExpired() || cancelled(cancel))
                return false;
            // Short waits, so that a load nobody waits for any more ends soon.
            if (!process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(100)))) &&
                process.state() == QProcess::NotRunning && process.bytesAvailable() == 0)
                return false;
            continue;
        }
        const qint64 n = process.read(to + have, count - have);
        if (n < 0)
            return false;
        have += n;
    }
    return true;
}

quint32 u32(const char *p) { return qFromLittleEndian<quint32>(p); }

QString stoppedReason(QProcess &process, const QDeadlineTimer &deadline, const Cancellation *cancel) {
    if (cancelled(cancel))
        return QStringLiteral("the load was cancelled");
    if (deadline.hasExpired())
        return QStringLiteral("decoding the JPEG XR picture took too long (more than %1 s)").arg(HelperSeconds);
    if (process.state() != QProcess::NotRunning)
        process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
    if (process.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("the JPEG XR decoder failed on this file (the picture is damaged)");
    return QStringLiteral("the JPEG XR decoder gave no picture (the picture is damaged or too large)");
}

qint64 pixelsOf(const QSize &size) { return qint64(size.width()) * size.height(); }

// The size the container of the file fd (else of bytes) declares; invalid when its directory is
// not in the first HeadBytes or holds no readable size.
QSize declaredSize(int fd, const QByteArray &bytes) {
    constexpr qint64 HeadBytes = 128 * 1024;
    QByteArray head;
    if (fd >= 0) {
        head.resize(HeadBytes);
        const ssize_t n = ::pread(fd, head.data(), size_t(head.size()), 0);
        head.resize(n > 0 ? qsizetype(n) : 0);
    } else {
        head = bytes.left(HeadBytes);
    }
    return jxrContainerSize(reinterpret_cast<const unsigned char *>(head.constData()), size_t(head.size()));
}

}  // namespace

qint64 helperMemoryFor(const QSize &declared, const QSize &bound) {
    const bool known = declared.isValid() && !declared.isEmpty();
    const qint64 width = known ? declared.width() : 11600;  // about the widest square read
    qint64 out = known ? pixelsOf(declared) : MaxPixels;
    if (known && bound.isValid() && !bound.isEmpty()) {
        // The reduced resolution level the helper decodes at (1/2 .. 1/16 of each side).
        int s = 1;
        while (s < 16 && (declared.width() + 2 * s - 1) / (2 * s) >= bound.width() &&
               (declared.height() + 2 * s - 1) / (2 * s) >= bound.height())
            s *= 2;
        out = qint64((declared.width() + s - 1) / s) * ((declared.height() + s - 1) / s);
    }
    // The decoded picture (up to 8 bytes a pixel), its 4-byte copy for the answer, and the
    // decoder's rows of macroblocks.
    const qint64 bytes = HelperBaseBytes + out * 16 + width * 4096;
    return qMin(bytes, HelperAddressSpace);
}

QString wmpHelperPath() {
    const QString self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self).absolutePath() + QLatin1Char('/') + QLatin1String(WmpHelperName);
}

QImage decodeWmpInHelper(int fd, const QByteArray &bytes, const QSize &bound, QString *error, const QSize &declared,
                         const Cancellation *cancel) {
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return QImage();
    };
    const QString helper = wmpHelperPath();
    if (!QFileInfo(helper).isExecutable())
        return fail(QStringLiteral("the JPEG XR decoder \"%1\" is missing").arg(helper));
    // The helper's memory follows the size the container declares, and the helper decodes
    // nothing of another size: a picture whose size tags are missing or unreadable, or beyond
    // what any picture may cost, never runs it with more.
    const QSize size = declared.isValid() ? declared : declaredSize(fd, bytes);
    if (!size.isValid() || size.isEmpty())
        return fail(QStringLiteral("the picture is damaged (its size is missing or unreadable)"));
    if (pixelsOf(size) > MaxPixels)
        return fail(QStringLiteral("the picture is too large (%1 x %2 pixels; at most %3 megapixels are read)")
                        .arg(size.width())
                        .arg(size.height())
                        .arg(MaxPixels / 1000000));

    // The helper's memory and the picture it sends back, reserved before it starts.
    const qint64 addressSpace = helperMemoryFor(size, bound);
    const qint64 answer =
        4 * (bound.isValid() && !bound.isEmpty() ? qMin(pixelsOf(bound), pixelsOf(size)) : pixelsOf(size));
    const Budget::Reservation room(addressSpace + answer, true, cancel);
    if (!room.granted())
        return fail(QStringLiteral("the load was cancelled"));

    QProcess process;
    process.setProgram(helper);
    const QSize want = bound.isValid() ? bound : QSize(0, 0);
    process.setArguments({QString::number(want.width()), QString::number(want.height()), QString::number(size.width()),
                          QString::number(size.height())});
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([fd, addressSpace] {
        rlimit memory{rlim_t(addressSpace), rlim_t(addressSpace)};
        ::setrlimit(RLIMIT_AS, &memory);
        rlimit cpu{rlim_t(HelperSeconds), rlim_t(HelperSeconds + 1)};
        ::setrlimit(RLIMIT_CPU, &cpu);
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &none);
        if (fd >= 0) {
            ::dup2(fd, STDIN_FILENO);
            ::lseek(STDIN_FILENO, 0, SEEK_SET);
        }
    });
    const QDeadlineTimer deadline(qint64(HelperSeconds) * 1000);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime()))))
        return fail(QStringLiteral("the JPEG XR decoder could not be started: %1").arg(process.errorString()));
    if (fd < 0) {
        // A helper that dies early closes the pipe; the write then fails, which the read notices.
        qint64 written = 0;
        while (written < bytes.size() && process.state() == QProcess::Running) {
            const qint64 n = process.write(bytes.constData() + written, bytes.size() - written);
            if (n <= 0)
                break;
            written += n;
            process.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            if (deadline.hasExpired())
                break;
        }
    }
    process.closeWriteChannel();

    auto finish = [&process] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    };
    char head[5];
    if (!readExactly(process, head, 5, deadline, cancel) || QByteArray(head, 4) != WmpReplyMagic) {
        const QString reason = stoppedReason(process, deadline, cancel);
        finish();
        return fail(reason);
    }
    char numbers[8];
    if (head[4] == 1) {
        QByteArray text;
        if (readExactly(process, numbers, 4, deadline, cancel)) {
            const quint32 length = qMin<quint32>(u32(numbers), 4096);
            text.resize(qsizetype(length));
            if (!readExactly(process, text.data(), length, deadline, cancel))
                text.clear();
        }
        finish();
        return fail(text.isEmpty() ? stoppedReason(process, deadline, cancel) : QString::fromUtf8(text));
    }
    if (head[4] != 0 || !readExactly(process, numbers, 8, deadline, cancel)) {
        const QString reason = stoppedReason(process, deadline, cancel);
        finish();
        return fail(reason);
    }
    const quint32 width = u32(numbers), height = u32(numbers + 4);
    // The helper is not trusted either: its sizes are checked before anything is allocated.
    if (width == 0 || height == 0 || width > 0xFFFFFu || height > 0xFFFFFu || qint64(width) * height > MaxPixels) {
        finish();
        return fail(QStringLiteral("the JPEG XR decoder gave an invalid picture size"));
    }
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull()) {
        finish();
        return fail(QStringLiteral("not enough memory for a %1 x %2 picture").arg(width).arg(height));
    }
    for (int y = 0; y < int(height); ++y) {
        if (!readExactly(process, reinterpret_cast<char *>(image.scanLine(y)), qint64(width) * 4, deadline, cancel)) {
            const QString reason = stoppedReason(process, deadline, cancel);
            finish();
            return fail(reason);
        }
    }
    if (!process.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
        finish();
        return fail(stoppedReason(process, deadline, cancel));
    }
    return image;
}

}  // namespace Picture::detail
