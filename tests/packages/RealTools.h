#pragma once
// The real zip tools and folder listings the package tests check against.
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace realtools {
// Runs a program; returns its standard output and error.
inline QString run(const QString &program, const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Entry names as the real unzip lists them, in archive order.
inline QStringList entriesByUnzip(const QString &zip) {
    return run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip}).trimmed().split(QLatin1Char('\n'));
}

// Methods of the entries as the real zipinfo reports them, in archive order.
inline QStringList methodsByZipinfo(const QString &zip) {
    QStringList methods;
    static const QRegularExpression re(QStringLiteral("compression method:\\s+(\\S+)"));
    for (auto it = re.globalMatch(run(QStringLiteral("zipinfo"), {QStringLiteral("-v"), zip})); it.hasNext();)
        methods << it.next().captured(1);
    return methods;
}

// Everything below dir (hidden files too), relative, sorted.
inline QStringList filesBelow(const QString &dir) {
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    out.sort();
    return out;
}
}  // namespace realtools
