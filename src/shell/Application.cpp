#include "shell/Application.h"

#include "mail/EMailSet1.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/QuikStart1.h"

#include <QApplication>

void CreateForms() {
    Vantrel1 = new TVantrel1;
    Dialogs::setParentWindow(Vantrel1);
    Vantrel1->FormCreate();
    Ombrix1 = new TOmbrix1;
    Ombrix1->Form3DCreate();
    EMailSet1 = new TEMailSet1;
    EMailSet1->FormCreate();
    HelpWin1 = new THelpWin1;
    HelpWin1->FormCreate();
    QuikStart1 = new TQuikStart1;
}

void DestroyForms() {
    delete QuikStart1;
    QuikStart1 = nullptr;
    delete HelpWin1;
    HelpWin1 = nullptr;
    delete EMailSet1;
    EMailSet1 = nullptr;
    delete Ombrix1;
    Ombrix1 = nullptr;
    delete Vantrel1;
    Vantrel1 = nullptr;
    Dialogs::setParentWindow(nullptr);
}

int Vantrel(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        CreateForms();
    } catch (...) {
        // A start-up error is shown, then the program ends: it cannot run without its tables.
        Handlers::reportCurrentException();
        DestroyForms();
        return 1;
    }
    // Closing the main window ends the loop; the windows are freed after it.
    QObject::connect(Vantrel1, &TVantrel1::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    Vantrel1->show();
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
