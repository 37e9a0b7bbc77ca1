#pragma once
#include "platform/tethering/Tethering.h"
#include "ui_ShareTab.h"

#include <QElapsedTimer>
#include <QFile>
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;
class QThreadPool;
class QImage;

// The "Share" tab: peers, photo exchange, slide-show packages and the online photo services.
class TShareTab : public QWidget, public Ui::TShareTab {
    Q_OBJECT
public:
    explicit TShareTab(QWidget *parent = nullptr);

    // Empties the Google photo component's album list.
    void ClearGoogleAlbums();
    void setCloudListHeights(int h);

    // ---- Peers: discovery, pairing and photo exchange (PeerExchange.cpp)

    // Binds the events of the main window's tethering manager and profile to this tab.
    void bindPeers(TTetheringManager *manager, TTetheringAppProfile *profile);
    void ShrFindBtnClick();
    void FindList();
    void TethMangr1EndManagersDiscovery(const TTetheringManagerInfoList &managers);
    void TethMangr1EndProfilesDiscovery();
    void TethMangr1RemoteManagerShutdown();
    void TethMangr1RequestManagerPassword(const QString &managerIdentifier, QString &password);
    void RefreshList();
    void CMBUSERSChange();
    void ShrOpenBtnClick();
    void ShrSendBtnClick();
    void CldMovBtnClick();
    void ShrAddBtnClick();
    void TetheringAppProfile1ResourceReceived(const TRemoteResource &resource);
    // The arrow picture on the move button.
    QLabel *Image6 = nullptr;

    // ---- Slide-show packages (Packages.cpp)
    void ShrSend2BtnClick();
    void ShrEMailBtnClick();
    // Asks, builds both transfer tables and the package, then e-mails or sends it.
    void PrepareZipFile2();
    void PrepareZipFile3(const QString &stamp);
    void CreateZipFile2(const QString &zipPath, const QString &showName);
    void SendSlideShow(const QString &fileName);
    // Import the unpacked package's full or short transfer table from "Pictures".
    void AddTransfer3ToSlideShow();
    void AddTransfer2ToSlideShow();

    // At start, before peers can send: removes what a stopped unpack or transfer left half done
    // and asks again about the received packages still waiting, in arrival order.
    void RecoverInterruptedWork();

    // The status text a photo sent now carries: never this tab's own refusal notice.
    QString statusForDescription() const;

private:
    void setupPackages();
    void finishImport();
    void showReceivedPhoto(const QImage &picture, const QString &error);
    // A received photo written for the running show (path empty: saveError says why not) joins it.
    void addReceivedToRunningShow(const QString &path, const QString &saveError);
    void askPendingPackages();

    // Received packages waiting for their question, in arrival order, each under its own name.
    struct PendingPackage {
        QString path;
        QString rest;                 // the description after "File"
        std::shared_ptr<QFile> hold;  // open and locked while it waits: another program's start leaves it
    };
    QList<PendingPackage> m_packages;
    bool m_askingPackages = false;
    QThreadPool *m_photoDecoder = nullptr;
    // Received photos that could not be read, told together in one notice.
    void noteUnreadablePhoto(const QString &why);
    void tellUnreadablePhotos();
    QStringList m_unreadablePhotos;
    int m_photosDecoding = 0;
    bool m_tellingUnreadable = false;
    QTimer *m_unreadableTimer = nullptr;
    QElapsedTimer m_unreadableSince;
    QString m_refusalShown, m_statusBeforeRefusal;
};
