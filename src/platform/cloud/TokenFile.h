#pragma once
// A service's token file: an INI file in the working folder with one section of keys. Written whole
// through a temporary file, owner-read/write only, since it holds what signs in as the user.
#include <QMap>
#include <QString>

namespace TokenFile {
// The section's keys; a missing or unreadable file or section gives none.
QMap<QString, QString> load(const QString &path, const QString &section);
// Replaces the file with this one section. Raises EInOutError naming the file on failure.
void save(const QString &path, const QString &section, const QMap<QString, QString> &values);
}  // namespace TokenFile
