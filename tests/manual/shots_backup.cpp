// The Options tab's status line after a Backup into a new folder, a second Backup that keeps
// two older files, and a Restore, in a light and a dark style. Run under an X server with a
// window manager (openbox):
//   shots_backup [OUTDIR]   (default: shots/backup)
#include "AppFixture.h"
#include "shell/OptionsTab.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"

#include "ShotTools.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/backup"));
    AppFixture app;
    app.start();
    QuikStart1->hide();
    TVantrel1 *m = Vantrel1;
    TOptionsTab *o = m->OptionsTab;
    m->TabControl1->setCurrentWidget(m->TabItem5);
    o->TabControl2->setCurrentWidget(o->TabItem8);
    QTemporaryDir bak;
    auto run = [&](bool backup, const QString &picked) {
        (backup ? o->RDBACKREST1 : o->RDBACKREST2)->setChecked(true);
        app.dialogs.files.enqueue({picked});
        o->OSaveBtn->click();
    };
    for (const char *style : {"Air", "Dark"}) {
        m->SetStyle(StyleBooks::indexOf(QString::fromLatin1(style)));
        const QString tag = QString::fromLatin1(style).toLower();
        QDir(bak.path()).removeRecursively();
        QDir().mkpath(bak.path());
        run(true, bak.filePath(QStringLiteral("Backup.d")));
        shots::shootScreen(out + QStringLiteral("/%1-backup.png").arg(tag), 500);
        app.dialogs.answers = QQueue<ModalResult>{
            QList<ModalResult>{ModalResult::Yes, ModalResult::No, ModalResult::No, ModalResult::Yes}};
        run(true, bak.filePath(QStringLiteral("Backup.d")));
        shots::shootScreen(out + QStringLiteral("/%1-backup-kept.png").arg(tag), 500);
        app.dialogs.answers = QQueue<ModalResult>{
            QList<ModalResult>{ModalResult::Yes, ModalResult::Yes, ModalResult::No, ModalResult::Yes}};
        run(false, bak.filePath(QStringLiteral("SlideShow.cds")));
        shots::shootScreen(out + QStringLiteral("/%1-restore.png").arg(tag), 500);
    }
    qInfo("pictures in %s", qPrintable(out));
    return 0;
}
