#include "platform/cloud/TokenFile.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QMap<QString, QString> TokenFile::load(const QString &path, const QString &section) {
    QMap<QString, QString> out;
    QFile f(path);
    if (f.size() > 1024 * 1024 || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    bool inSection = false;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0)
            out.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return out;
}

void TokenFile::save(const QString &path, const QString &section, const QMap<QString, QString> &values) {
    QByteArray text = "[" + section.toUtf8() + "]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        QString v = it.value();
        v.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        text += it.key().toUtf8() + "=" + v.toUtf8() + "\n";
    }
    const QFileInfo fi(path);
    const QByteArray target = QFile::encodeName(fi.absoluteFilePath());
    const QByteArray tmp =
        QFile::encodeName(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QLatin1Char('.') +
                          QString::number(QRandomGenerator::global()->generate(), 36) + QStringLiteral(".tmp"));
    auto fail = [&](int err) {
        ::unlink(tmp.constData());
        throw EInOutError(QStringLiteral("Cannot save %1: %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(err))));
    };
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EInOutError(QStringLiteral("Cannot save %1: %2")
                              .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    if (::fchmod(fd, 0600) != 0 || ::write(fd, text.constData(), size_t(text.size())) != text.size() ||
        ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        fail(err);
    }
    if (::close(fd) != 0 || ::rename(tmp.constData(), target.constData()) != 0)
        fail(errno);
}
