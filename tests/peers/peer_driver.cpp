// Runs the real application in a working folder and lets a test script it over stdin/stdout:
// one command per line in, one reply line per command out, plus event lines as they happen.
// Every dialog goes through the scripted seam below, so nothing waits for a person.
//
// usage: peer_driver WORKING_FOLDER
// out:   "ready\t<manager id>\t<profile id>\t<profile text>" once the main window is shown
#include "mail/EMailSet1.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "shell/Application.h"
#include "shell/Vantrel1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/SlideShowsTab.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQueue>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString &line) {
    QByteArray b = line.toUtf8();
    b.replace('\n', "\\n");
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class DriverDialogs : public DialogProvider {
public:
    QQueue<ModalResult> answers;
    QQueue<QString> files;
    ModalResult messageDlg(const QString &text, MsgDlgType, MsgDlgButtons buttons) override {
        say(QStringLiteral("question\t") + text);
        if (buttons == MsgDlgButtons::OK)
            return ModalResult::OK;
        return answers.isEmpty() ? ModalResult::Yes : answers.dequeue();
    }
    void showMessage(const QString &text) override { say(QStringLiteral("message\t") + text); }
    QStringList pickFiles(FileDialogRequest &) override {
        return files.isEmpty() ? QStringList() : QStringList{files.dequeue()};
    }
    QString pickFolder(const QString &, const QString &) override { return {}; }
    void showError(const QString &text) override { say(QStringLiteral("error\t") + text); }
};

DriverDialogs *dialogs = nullptr;

// The longest wait between two ticks of a 10 ms timer since it was last asked: how long the
// window could not have answered the user.
QElapsedTimer tickClock;
qint64 lastTick = 0, longestGap = 0;

QString flag(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

void run(const QString &line) {
    TVantrel1 *m = Vantrel1;
    TShareTab *share = m->ShareTab;
    const QStringList a = line.split(QLatin1Char('\t'));
    const QString cmd = a.value(0).trimmed();
    if (cmd == QLatin1String("find")) {
        share->ShrFindBtn->click();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("state")) {
        QStringList peers;
        for (int i = 0; i < share->CMBUSERS->count(); ++i)
            peers << share->CMBUSERS->itemText(i);
        say(QStringLiteral("state\t%1\t%2\t%3\t%4\t%5")
                .arg(flag(m->WKCONNECTED), flag(share->ShrSendBtn->isEnabled()), flag(share->ShrSend2Btn->isEnabled()))
                .arg(share->CMBUSERS->currentIndex())
                .arg(peers.join(QLatin1Char('|'))));
    } else if (cmd == QLatin1String("select")) {
        share->CMBUSERS->setCurrentIndex(a.value(1).toInt());
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("open")) {
        dialogs->files.enqueue(a.value(1));
        share->ShrOpenBtn->click();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("send")) {
        share->ShrSendBtn->click();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("sendfile")) {
        // A stream straight through the profile: a, to the given manager and profile.
        QFile f(a.value(3));
        f.open(QIODevice::ReadOnly);
        TTetheringProfileInfo to{a.value(1), a.value(2), QStringLiteral("peer"), {}, {}, 1};
        QElapsedTimer t;
        t.start();
        try {
            m->TetheringAppProfile1->SendStream(to, a.value(4), &f);
            say(QStringLiteral("ok\t%1").arg(t.elapsed()));
        } catch (const EAppError &e) {
            say(QStringLiteral("failed\t") + e.message());
        }
    } else if (cmd == QLatin1String("findwait")) {
        // Find, then the time until the peer list holds an entry.
        QElapsedTimer t;
        t.start();
        share->ShrFindBtn->click();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (share->CMBUSERS->count() > 0 || t.elapsed() > 30000)
                loop.quit();
        });
        poll.start(1);
        loop.exec();
        say(QStringLiteral("found\t%1\t%2").arg(t.elapsed()).arg(share->CMBUSERS->count()));
    } else if (cmd == QLatin1String("ports")) {
        say(QStringLiteral("ports\t%1\t%2").arg(m->TethMangr1->streamPort()).arg(m->TethMangr1->discoveryPort()));
    } else if (cmd == QLatin1String("gap")) {
        say(QStringLiteral("gap\t%1").arg(longestGap));
        longestGap = 0;
    } else if (cmd == QLatin1String("answer")) {
        dialogs->answers.enqueue(a.value(1) == QLatin1String("no") ? ModalResult::No : ModalResult::Yes);
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("autorun")) {
        m->AUTORUN_FLG = a.value(1) == QLatin1String("1");
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("label7")) {
        m->Label7->setText(a.value(1));
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("saveimage4")) {
        say(PictureBox::bitmap(share->Image4).save(a.value(1), "PNG") ? QStringLiteral("ok")
                                                                      : QStringLiteral("failed"));
    } else if (cmd == QLatin1String("running")) {
        const int n = Ombrix1 ? Ombrix1->PICTURE_CTN : 0;
        say(QStringLiteral("running\t%1\t%2").arg(n).arg(n > 0 ? m->PICTURE_ARR[n - 1] : QString()));
    } else if (cmd == QLatin1String("shot")) {
        m->TabControl1->setCurrentWidget(m->TabItem3);
        QCoreApplication::processEvents();
        say(m->grab().save(a.value(1), "PNG") ? QStringLiteral("ok") : QStringLiteral("failed"));
    } else if (cmd == QLatin1String("sendaccount")) {
        // The shown account of the "EMail Setup" window, through its Send button.
        EMailSet1->show();
        EMailSet1->SendBtn->click();
        EMailSet1->close();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("addshow")) {
        // A show of the given files ("|" between them), rows as Add writes them.
        m->CURSLIDESHOW = a.value(1);
        for (const QString &f : a.value(2).split(QLatin1Char('|'))) {
            if (f.endsWith(QLatin1String(".mp3")) || f.endsWith(QLatin1String(".wma")))
                m->SlideShowsTab->SaveSlideShowAudFiles(f, QStringLiteral("A"));
            else
                m->SlideShowsTab->SaveSlideShowFiles(f, QStringLiteral("A"));
        }
        m->ClientDataSet1.saveToFile();
        m->ClientDataSet2.saveToFile();
        m->SlideShowsTab->LoadCMBSLDSHW();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("sendshow")) {
        share->CMBSHRSLS2->setCurrentIndex(share->CMBSHRSLS2->findText(a.value(1)));
        share->ShrSend2Btn->click();
        say(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("shows")) {
        QStringList names;
        for (int i = 0; i < m->SlideShowsTab->CMBSLDSHW->count(); ++i)
            names << m->SlideShowsTab->CMBSLDSHW->itemText(i);
        say(QStringLiteral("shows\t%1\t%2").arg(m->CURSLIDESHOW, names.join(QLatin1Char('|'))));
    } else if (cmd == QLatin1String("quit")) {
        say(QStringLiteral("bye"));
        m->close();
    } else {
        say(QStringLiteral("unknown\t") + cmd);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "usage: peer_driver WORKING_FOLDER\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    DriverDialogs seam;
    dialogs = &seam;
    Dialogs::setProvider(&seam);
    try {
        CreateForms();
    } catch (...) {
        Handlers::reportCurrentException();
        return 1;
    }
    QObject::connect(Vantrel1, &TVantrel1::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(Vantrel1->TetheringAppProfile1, &TTetheringAppProfile::ResourceReceived, &app,
                     [](const TRemoteResource &r) {
                         say(QStringLiteral("received\t") + r.hint);
                         if (r.hint == QLatin1String("EMail"))  // an account: small, shown whole
                             say(QStringLiteral("account\t") + QString::fromLatin1(r.openStream()->readAll().toHex()));
                     });
    QObject::connect(
        Vantrel1->TethMangr1, &TTetheringManager::PairingFailed, &app,
        [](const QString &id, const QString &reason) { say(QStringLiteral("pairfail\t%1\t%2").arg(id, reason)); });
    QObject::connect(Vantrel1->TethMangr1, &TTetheringManager::EndProfilesDiscovery, &app,
                     [](const TTetheringProfileInfoList &l) { say(QStringLiteral("profiles\t%1").arg(l.size())); });
    Vantrel1->show();
    QCoreApplication::processEvents();

    QTimer ticks;
    tickClock.start();
    QObject::connect(&ticks, &QTimer::timeout, &app, [] {
        const qint64 now = tickClock.elapsed();
        longestGap = qMax(longestGap, now - lastTick);
        lastTick = now;
    });
    ticks.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            Vantrel1->close();
            return;
        }
        pending.append(buf, n);
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(nl));
            pending.remove(0, nl + 1);
            Handlers::guarded([&] { run(line); });
        }
    });
    TTetheringAppProfile *p = Vantrel1->TetheringAppProfile1;
    say(QStringLiteral("ready\t%1\t%2\t%3").arg(Vantrel1->TethMangr1->Identifier(), p->Identifier(), p->Text));
    const int rc = app.exec();
    DestroyForms();
    return rc;
}
