// Screenshots of the Share tab's Google and flickr pages and of the EMail tab with a Gmail
// listing, filled from the local stand-ins of the services (stored tokens, an album or set chosen,
// a photo or message shown). Run under an X server:
//   shots_cloud [OUTDIR]    (default: shots/cloud)
#include "CloudFixture.h"
#include "ShotTools.h"
#include "mail/EMailTab.h"
#include "platform/tiles/TileList.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/PictureBox.h"

#include <QPushButton>
#include <QTreeWidget>

using namespace cloudtest;

namespace {
void shoot(const QString &path) { shots::shoot(Vantrel1, path); }
}  // namespace

int main(int argc, char **argv) {
    QApplication qapp(argc, argv);
    const QString out = shots::outputFolder(argc, argv, QStringLiteral("shots/cloud"));
    AppFixture app;
    Services services(writePictures(app.path("served")));
    writeText(app.path("Vantrel.ini"), settingsFor(services.base()));
    writeText(app.path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
    writeText(app.path("flickr.ini"), "[tokens]\naccess_token=fl-stored\naccess_token_secret=fl-stored-secret\n");
    app.start();
    QuikStart1->hide();
    Vantrel1->move(0, 0);
    TShareTab *share = Vantrel1->ShareTab;
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem3);
    share->TabControl3->setCurrentWidget(share->TabItem9);
    share->GConnectBtn->click();
    share->ListVewAlbs->setCurrentItem(share->ListVewAlbs->topLevelItem(0));
    share->ListVewPhots->setCurrentItem(share->ListVewPhots->topLevelItem(0));
    shoot(out + "/google.png");

    // An account that holds no album of this program: Upload makes one named after the show.
    share->GConnectBtn->click();  // DisConnect
    services.control(R"({"albums": []})");
    writeText(app.path("picasa.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
    share->GConnectBtn->click();  // Connect: no albums listed
    Vantrel1->CURSLIDESHOW = QStringLiteral("Beach days");
    QImage send(480, 320, QImage::Format_RGB32);
    send.fill(QColor(250, 200, 40));
    PictureBox::setBitmap(share->Image3, send);
    share->Label23->setText(QStringLiteral("sunflower.jpg"));
    share->GUploadBtn->click();
    share->ListVewPhots->setCurrentItem(share->ListVewPhots->topLevelItem(0));
    shoot(out + "/google-upload.png");

    share->TabControl3->setCurrentWidget(share->TabItem10);
    services.control(R"({"big_set": 600})");
    share->flickrConnectBtn->click();
    share->ListVewSets->setCurrentItem(share->ListVewSets->topLevelItem(0));
    share->ListVewPhots2->setCurrentItem(share->ListVewPhots2->topLevelItem(0));
    shoot(out + "/flickr.png");
    // The set of 600 items (six of them videos, left out), scrolled to its last photo.
    share->ListVewSets->setCurrentItem(share->ListVewSets->topLevelItem(2));
    QTreeWidgetItem *last = share->ListVewPhots2->topLevelItem(share->ListVewPhots2->topLevelItemCount() - 1);
    share->ListVewPhots2->setCurrentItem(last);
    share->ListVewPhots2->scrollToItem(last);
    shoot(out + "/flickr-600.png");
    writeText(app.path("google.ini"), "[tokens]\naccess_token=at-stored\nrefresh_token=rt-stored\n");
    TEMailTab *mail = Vantrel1->EMailTab;
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem4);
    mail->EMGMailBtn->click();
    mail->TileList3->setSelectedTileIndex(1);
    mail->TileList3TileClick(1);
    shoot(out + "/gmail.png");
    mail->EMSendBtn->click();  // New
    mail->ListBox5->clear();   // the read message's attachment names stay listed otherwise
    mail->Edit17->setText("friend@example.net;carol@example.org");
    mail->Edit19->setText("Holiday photos");
    mail->Memo1->setPlainText("Here they are.");
    mail->EMSendBtn->click();  // Send
    shoot(out + "/gmail-sent.png");
    for (const QString &e : app.dialogs.errors)
        qWarning("error shown: %s", qPrintable(e));
    return 0;
}
