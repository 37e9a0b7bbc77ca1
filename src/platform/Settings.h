#pragma once
// The application's settings file "Vantrel.ini" in the working folder: values the options
// record does not hold (peer password, size limits, service addresses and keys, mail CA file).
// Keys are "Group/Name". A missing file or key gives the default.
#include <QDir>
#include <QSettings>
#include <QString>
#include <QVariant>

inline QString settingsFilePath() { return QDir::current().filePath(QStringLiteral("Vantrel.ini")); }

inline QVariant appSetting(const QString &key, const QVariant &defaultValue = {}) {
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return s.value(key, defaultValue);
}
