#pragma once
#include "ui_SlideShowsTab.h"

#include "platform/images/DecodeBudget.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

class DataSet;

// The "Slide Shows" tab: the show box, Add, Run, Delete and the photo and music tile lists,
// together with the routines that write the photo and music tables and keep the four lists of
// show names.
class TSlideShowsTab : public QWidget, public Ui::TSlideShowsTab {
    Q_OBJECT
public:
    explicit TSlideShowsTab(QWidget *parent = nullptr);
    ~TSlideShowsTab() override;

    // ---- Photo and music tables (Library.cpp)

    // Writes one photo row for CURSLIDESHOW with the View tab's current settings and posts it:
    // mode "A" appends, "E" rewrites the current row. The file is not written.
    void SaveSlideShowFiles(const QString &path, const QString &mode);
    // Mode "A" appends one music row for CURSLIDESHOW and posts it. The file is not written.
    void SaveSlideShowAudFiles(const QString &path, const QString &mode);
    // New-row event of the photo table: stamps DateCreated.
    void ClientDataSet1NewRecord(DataSet &ds);
    // True when name equals, exactly, an entry of the show box's list.
    bool ChkDupSLS(const QString &name) const;
    // Rebuilds the four slide-show name lists from the photo table.
    void LoadCMBSLDSHW();

    // ---- Tile lists

    // Refill the photo and music tile lists with the rows of the show named in the show box.
    void LoadTileList1();
    void LoadTileList2();
    // Add one tile at the end of the photo or music list; id is the row's ID or -1.
    void AddTileItem1(const QString &path, int id);
    void AddTileItem2(const QString &path, int id);
    // Add: picks photo and music files and writes a row for each into the current show.
    void CreateSlideShow();

    // ---- Handlers
    void CMBSLDSHWChange();
    void CMBSLDSHWClick();
    void CMBSLDSHWKeyDown(int key);
    void SSOpenBtnClick();
    void SLSDeleteBtnClick();
    void TileList1TileClick(int index);
    void TileList2TileClick(int index);
    void TileList1CustomizeTile(int index);
    void TileList2CustomizeTile(int index);
    void TileList1NextPageClick();
    // Run: plays the show in the 3D window.
    void SLSRunBtnClick();

    int photoTileCount() const;
    // True while a photo tile click's picture is still being decoded in the background.
    bool tilePictureLoading() const;

    // Picture of a tile: decoded at a size that covers the tile (an embedded EXIF thumbnail or
    // a scaled JPEG decode where that is enough). Null when the file is missing or unreadable.
    static QImage tileThumbnail(const QString &path, const QSize &size);

    // Text parts of a tile taken from a file path: the name without folder and extension, and
    // the extension as badge.
    static QString tileName(const QString &path);
    static QString tileBadge(const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The picture of the last photo tile click reached the View and Share tabs (or failed).
    void tilePictureLoaded();

private:
    void placeDeleteButton();
    void showTilePicture(const QString &path, const QImage &picture, const QString &error);
    void fitShowBox();
    bool m_splitterMoved = false;  // the user set the two lists' heights: they are kept
    quint64 m_pictureRequest = 0;  // the latest tile click's picture; older results are dropped
    int m_picturesLoading = 0;
    // The latest tile click's load; a later click cancels it, whether it waits or decodes.
    Picture::Cancellation m_pictureCancel;
};
