#include "platform/ui/Dialogs.h"

#include "platform/ui/Handlers.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>

namespace {
QtDialogProvider g_qtProvider;
DialogProvider *g_provider = nullptr;
QPointer<QWidget> g_parent;
}  // namespace

namespace Dialogs {
DialogProvider *provider() { return g_provider ? g_provider : &g_qtProvider; }
void setProvider(DialogProvider *p) { g_provider = p; }
void setParentWindow(QWidget *w) { g_parent = w; }

ModalResult messageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons) {
    return provider()->messageDlg(text, type, buttons);
}
ModalResult messageDlgDetailed(const QString &text, const QString &details, MsgDlgType type, MsgDlgButtons buttons) {
    return provider()->messageDlgDetailed(text, details, type, buttons);
}
void showMessage(const QString &text) { provider()->showMessage(text); }
void showError(const QString &text) { provider()->showError(text); }

QStringList qtFilters(const QString &filter) {
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        QStringList masks;
        for (const QString &m : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = m.trimmed();
            if (!t.isEmpty())
                masks << t;
        }
        out << QStringLiteral("%1 (%2)").arg(desc, masks.join(QLatin1Char(' ')));
    }
    return out;
}
}  // namespace Dialogs

ModalResult QtDialogProvider::messageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons) {
    return messageDlgDetailed(text, QString(), type, buttons);
}

ModalResult QtDialogProvider::messageDlgDetailed(const QString &text, const QString &details, MsgDlgType type,
                                                 MsgDlgButtons buttons) {
    QMessageBox box(g_parent);
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.setWindowTitle(QApplication::applicationName());
    box.setText(text);
    switch (type) {
    case MsgDlgType::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgDlgType::Information: box.setIcon(QMessageBox::Information); break;
    case MsgDlgType::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgDlgType::Confirmation: box.setIcon(QMessageBox::Question); break;
    }
    if (buttons == MsgDlgButtons::YesNo)
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    else
        box.setStandardButtons(QMessageBox::Ok);
    switch (box.exec()) {
    case QMessageBox::Yes: return ModalResult::Yes;
    case QMessageBox::No: return ModalResult::No;
    case QMessageBox::Ok: return ModalResult::OK;
    default: return ModalResult::Cancel;
    }
}

void QtDialogProvider::showMessage(const QString &text) {
    QMessageBox::information(g_parent, QApplication::applicationName(), text);
}

void QtDialogProvider::showError(const QString &text) {
    QMessageBox::critical(g_parent, QApplication::applicationName(), text);
}

QStringList QtDialogProvider::pickFiles(FileDialogRequest &r) {
    QFileDialog dlg(g_parent, r.title, r.initialDir);
    const QStringList filters = Dialogs::qtFilters(r.filter);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        const int idx = qBound(1, r.filterIndex, int(filters.size())) - 1;
        dlg.selectNameFilter(filters[idx]);
    }
    dlg.setDefaultSuffix(r.defaultExt);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (r.save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (dlg.exec() != QDialog::Accepted)
        return {};
    const int chosen = filters.indexOf(dlg.selectedNameFilter());
    if (chosen >= 0)
        r.filterIndex = chosen + 1;
    return dlg.selectedFiles();
}

QString QtDialogProvider::pickFolder(const QString &title, const QString &initialDir) {
    return QFileDialog::getExistingDirectory(g_parent, title, initialDir);
}

bool TOpenDialog::execute() {
    files = Dialogs::provider()->pickFiles(*this);
    if (files.isEmpty())
        return false;
    fileName = files.first();
    return true;
}

bool TSaveDialog::execute() {
    const QStringList chosen = Dialogs::provider()->pickFiles(*this);
    if (chosen.isEmpty())
        return false;
    fileName = chosen.first();
    return true;
}

namespace Handlers {
void reportCurrentException() {
    try {
        throw;
    } catch (const EAppError &e) {
        Dialogs::showError(e.message());
    } catch (const std::exception &e) {
        Dialogs::showError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        Dialogs::showError(QStringLiteral("Unknown error"));
    }
}
}  // namespace Handlers
