#pragma once
// Dialogs for a program that a test runs as a real process: every dialog's text goes to standard
// output, and each question is answered Yes.
#include "platform/ui/Dialogs.h"

#include <cstdio>

class PrintingDialogs : public DialogProvider {
public:
    ModalResult messageDlg(const QString &text, MsgDlgType, MsgDlgButtons buttons) override {
        print("question", text);
        return buttons == MsgDlgButtons::OK ? ModalResult::OK : ModalResult::Yes;
    }
    void showMessage(const QString &text) override { print("notice", text); }
    QStringList pickFiles(FileDialogRequest &) override { return {}; }
    QString pickFolder(const QString &, const QString &) override { return {}; }
    void showError(const QString &text) override { print("error", text); }

private:
    static void print(const char *kind, const QString &text) {
        std::printf("%s: %s\n", kind, text.toLocal8Bit().constData());
        std::fflush(stdout);
    }
};
