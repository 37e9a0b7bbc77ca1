#pragma once
// Runs the application's windows in a temporary working folder.
#include "ScriptedDialogs.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

class AppFixture {
public:
    AppFixture() : m_old(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
        // Peers stay on loopback and announce nowhere unless a test says otherwise.
        QSettings s(dir.filePath(QStringLiteral("Vantrel.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Peers/Address"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Peers/Port"), 0);
        s.setValue(QStringLiteral("Peers/Targets"), QStringLiteral("127.0.0.1"));
        // Tile thumbnails go to a cache of this run, never the user's.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral(".cache"))));
    }
    ~AppFixture() {
        stop();
        QDir::setCurrent(m_old);
    }
    // Creates the five windows; with show, also shows the main window (its first-show steps).
    void start(bool show = true) {
        CreateForms();
        if (show) {
            Vantrel1->show();
            QCoreApplication::processEvents();
        }
    }
    // Frees the windows as at program end (tables write themselves).
    void stop() {
        if (Vantrel1)
            DestroyForms();
    }
    void restart(bool show = true) {
        stop();
        start(show);
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;

private:
    QString m_old;
};
