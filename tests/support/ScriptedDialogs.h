#pragma once
// Dialog provider for tests: answers come from queues, everything shown is recorded.
#include "platform/ui/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QStringList>

class ScriptedDialogs : public DialogProvider {
public:
    ScriptedDialogs() { Dialogs::setProvider(this); }
    ~ScriptedDialogs() override { Dialogs::setProvider(nullptr); }

    QQueue<ModalResult> answers;  // for questions; empty queue answers Yes
    QQueue<QStringList> files;    // for file pickers; an empty list cancels
    QQueue<QString> folders;      // for folder pickers
    QStringList questions;        // every message dialog's text
    QStringList messages;         // plain notices
    QStringList errors;           // errors that stopped a handler
    QList<FileDialogRequest> fileRequests;

    ModalResult messageDlg(const QString &text, MsgDlgType, MsgDlgButtons buttons) override {
        questions << text;
        if (buttons == MsgDlgButtons::OK)
            return ModalResult::OK;
        return answers.isEmpty() ? ModalResult::Yes : answers.dequeue();
    }
    void showMessage(const QString &text) override { messages << text; }
    QStringList pickFiles(FileDialogRequest &r) override {
        fileRequests << r;
        return files.isEmpty() ? QStringList() : files.dequeue();
    }
    QString pickFolder(const QString &, const QString &) override {
        return folders.isEmpty() ? QString() : folders.dequeue();
    }
    void showError(const QString &text) override { errors << text; }
};
