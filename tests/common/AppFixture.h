#pragma once
// Runs the application's windows in a temporary working folder.
#include "ScriptedDialogs.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <memory>

class AppFixture {
public:
    AppFixture() : m_old(QDir::currentPath()) { QDir::setCurrent(dir.path()); }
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
