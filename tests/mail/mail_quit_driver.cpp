// The program as users start it, which, once its window shows, composes a message and sends it to
// the SMTP server on 127.0.0.1 at the port given as the first argument. A line "quit" on standard
// input chooses File > Quit, as the user does. Progress goes to standard output: "sending" when
// the send starts, "quitting" when Quit is chosen, and every dialog's text.
#include "PrintingDialogs.h"
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/ui/Dialogs.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"

#include <QAction>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
int smtpPort = 0;

void say(const char *text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void startScript() {
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll] {
        if (!Vantrel1 || !Vantrel1->isVisible())
            return;
        poll->stop();
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
        QObject::connect(input, &QSocketNotifier::activated, qApp, [input] {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                input->setEnabled(false);
                return;
            }
            if (QByteArray(buffer, int(n)).contains("quit")) {
                say("quitting");
                Vantrel1->MenuItem2->trigger();
            }
        });
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);  // the EMail tab
        TEMailTab *tab = Vantrel1->EMailTab;
        SMTP_SERVER = QStringLiteral("127.0.0.1");
        SMTP_PORT = smtpPort;
        SMTP_AUTHTYPE = 0;
        tab->EMSendBtn->click();  // New
        tab->Edit16->setText(QStringLiteral("me@example.org"));
        tab->Edit17->setText(QStringLiteral("bob@example.org"));
        tab->Memo1->setPlainText(QStringLiteral("Sent while the program quits"));
        QTimer::singleShot(0, tab, [tab] {
            say("sending");
            tab->EMSendBtn->click();
            say("send returned");
        });
    });
    poll->start(50);
}
}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startScript)

int main(int argc, char **argv) {
    if (argc < 2)
        return 64;
    smtpPort = std::atoi(argv[1]);
    PrintingDialogs dialogs;
    Dialogs::setProvider(&dialogs);
    return Vantrel(1, argv);
}
