#pragma once
// The one seam through which the application asks questions, shows notices and picks files.
// The default provider shows real Qt dialogs; tests install a scripted provider.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QWidget;

enum class MsgDlgType { Warning, Information, Error, Confirmation };
enum class MsgDlgButtons { YesNo, OK };
enum class ModalResult { Yes, No, OK, Cancel };

// The file dialog's settings as the caller leaves them; shared by every use of one dialog.
struct FileDialogRequest {
    QString title;
    QString filter;       // "Desc | *.a;*.b|Desc2 | *.c" entries
    int filterIndex = 1;  // 1-based
    QString defaultExt;
    QString initialDir;
    QString fileName;
    bool multiSelect = false;
    bool save = false;
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual ModalResult messageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons) = 0;
    // A question shown short, with its whole wording behind the dialog's details.
    virtual ModalResult messageDlgDetailed(const QString &text, const QString &details, MsgDlgType type,
                                           MsgDlgButtons buttons) {
        Q_UNUSED(details);
        return messageDlg(text, type, buttons);
    }
    virtual void showMessage(const QString &text) = 0;
    // Chosen files (empty when cancelled); the chosen filter index goes back into request.
    virtual QStringList pickFiles(FileDialogRequest &request) = 0;
    // A folder (empty when cancelled).
    virtual QString pickFolder(const QString &title, const QString &initialDir) = 0;
    // An error that stopped a handler.
    virtual void showError(const QString &text) = 0;
};

namespace Dialogs {
DialogProvider *provider();
// Installs p (not owned); nullptr restores the real dialogs.
void setProvider(DialogProvider *p);
// Parent for the real dialogs (the main window).
void setParentWindow(QWidget *w);

ModalResult messageDlg(const QString &text, MsgDlgType type = MsgDlgType::Warning,
                       MsgDlgButtons buttons = MsgDlgButtons::YesNo);
ModalResult messageDlgDetailed(const QString &text, const QString &details, MsgDlgType type = MsgDlgType::Warning,
                               MsgDlgButtons buttons = MsgDlgButtons::YesNo);
void showMessage(const QString &text);
void showError(const QString &text);

// Converts "Bitmap | *.bmp;|Jpg | *.jpg" into Qt's "Bitmap (*.bmp);;Jpg (*.jpg)" form.
QStringList qtFilters(const QString &filter);
}  // namespace Dialogs

// A file dialog object: callers set its fields, then execute(). Settings stay for the next use.
class TOpenDialog : public FileDialogRequest {
public:
    bool execute();     // true when the user confirmed
    QStringList files;  // all chosen files after execute()
};

class TSaveDialog : public FileDialogRequest {
public:
    TSaveDialog() { save = true; }
    bool execute();
};

// Real dialogs. Exposed so a test provider can fall back to it.
class QtDialogProvider : public DialogProvider {
public:
    ModalResult messageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons) override;
    ModalResult messageDlgDetailed(const QString &text, const QString &details, MsgDlgType type,
                                   MsgDlgButtons buttons) override;
    void showMessage(const QString &text) override;
    QStringList pickFiles(FileDialogRequest &request) override;
    QString pickFolder(const QString &title, const QString &initialDir) override;
    void showError(const QString &text) override;
};
