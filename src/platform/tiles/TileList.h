#pragma once
// Paged grid of tiles: photos, music files, mail messages. One widget paints every tile itself
// (shows hold hundreds of tiles), pictures are decoded in the background at display size.
//
// What the layout options draw:
//   Bitmap        the tile's picture fills the upper part of the tile (centre-cropped, aspect
//                 kept); without it the tile is a text card.
//   Caption       the name line from the caption, bold.
//   Notes         the name line from the notes, regular weight. With both options the notes
//                 are a second line, unless they repeat the caption.
//   Content       the tile's card: rounded face with a subtle border. Without it the tile is
//                 drawn straight onto the list's background (selection and hover still show).
//   Detail        the detail view: detail caption (bold) and, with DetailNotes, detail notes.
//                 On picture tiles it is a panel over the lower detailSizePercentage of the
//                 picture of the tile under the mouse (or the one last reached with the
//                 keyboard); the name strip stays visible. On text cards it is always shown: a
//                 panel anchored to the bottom taking detailSizePercentage of the tile's
//                 height, but never covering the name.
//   DetailNotes   the detail notes inside the detail view (wrapped, elided at the end).
//   DetailContent the detail panel's backing: a translucent inverted scrim over pictures, a
//                 soft panel on text cards. Without it the detail texts are drawn bare.
//
// Pages hold rows * columns tiles. rowHeight / columnWidth of 0 size the cells so the grid
// fills the widget; other values fix the cell size (the grid starts top left and may clip).
// The grid and the page controls below it keep inside contentsRect(): set contents margins to
// make room for controls placed on the list.
//
// Colours come from the palette; accentColor, badgeColor, badgeTextColor, tileColor and
// tileBorderColor override them and can be set from style sheets (qproperty-accentColor: ...).
#include "platform/images/DecodeBudget.h"

#include <QColor>
#include <QFlags>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QHash>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QTimer;
class QToolButton;
class TTileList;

namespace tiles_detail {
struct ThumbnailSink;
}

class TTile {
public:
    enum class ThumbnailState {
        None,     // no picture path
        Pending,  // waiting for or being decoded
        Loaded,   // thumbnail() holds the decoded picture
        Failed    // missing or unreadable file: the tile has no picture
    };

    QString caption() const { return m_caption; }
    void setCaption(const QString &text);
    QString notes() const { return m_notes; }
    void setNotes(const QString &text);
    QString badge() const { return m_badge; }
    void setBadge(const QString &text);
    QString detailCaption() const { return m_detailCaption; }
    void setDetailCaption(const QString &text);
    QString detailNotes() const { return m_detailNotes; }
    void setDetailNotes(const QString &text);
    QString dataString() const { return m_dataString; }
    void setDataString(const QString &text);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Picture given directly; drawn when no thumbnail has been decoded from picturePath.
    QImage bitmap() const { return m_bitmap; }
    void setBitmap(const QImage &image);
    void setBitmap(const QPixmap &pixmap);

    // Picture file decoded in the background at the tile's display size.
    QString picturePath() const { return m_picturePath; }
    void setPicturePath(const QString &path);
    ThumbnailState thumbnailState() const;
    QImage thumbnail() const { return m_thumb; }
    bool hasPicture() const { return !m_thumb.isNull() || !m_bitmap.isNull(); }

    // Height of the detail view, 1..100 percent: of the picture on picture tiles, of the tile
    // on text cards (see Detail above).
    int detailSizePercentage() const { return m_detailSize; }
    void setDetailSizePercentage(int percent);

    int index() const { return m_index; }
    TTileList *list() const { return m_owner; }

private:
    friend class TTileList;
    enum class Thumb { None, Pending, Loading, Loaded, Failed };
    TTile(TTileList *owner, quint64 id) : m_owner(owner), m_id(id) {}
    void changed();

    TTileList *m_owner;
    quint64 m_id;
    int m_index = -1;
    QString m_caption, m_notes, m_badge, m_detailCaption, m_detailNotes, m_dataString;
    QString m_picturePath;
    QImage m_bitmap;
    int m_tag = 0;
    int m_detailSize = 100;

    bool m_customized = false;
    Thumb m_thumbState = Thumb::None;
    QImage m_thumb;
    QSize m_thumbSize;  // box the thumbnail was decoded for
    QPixmap m_display;  // picture scaled and cropped for the last drawn rectangle
    QSize m_displaySize;
    qint64 m_displaySource = 0;
};

class TTileList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int rows READ rows WRITE setRows)
    Q_PROPERTY(int columns READ columns WRITE setColumns)
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
    Q_PROPERTY(int columnWidth READ columnWidth WRITE setColumnWidth)
    Q_PROPERTY(int tileSpacing READ tileSpacing WRITE setTileSpacing)
    Q_PROPERTY(int pageIndex READ pageIndex WRITE setPageIndex NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount)
    Q_PROPERTY(int selectedTileIndex READ selectedTileIndex WRITE setSelectedTileIndex NOTIFY selectedTileChanged)
    Q_PROPERTY(TileLayout tileLayout READ tileLayout WRITE setTileLayout)
    Q_PROPERTY(bool keyboardFilter READ keyboardFilter WRITE setKeyboardFilter)
    Q_PROPERTY(int keyboardSearchTimeout READ keyboardSearchTimeout WRITE setKeyboardSearchTimeout)
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor)
    Q_PROPERTY(QColor badgeColor READ badgeColor WRITE setBadgeColor)
    Q_PROPERTY(QColor badgeTextColor READ badgeTextColor WRITE setBadgeTextColor)
    Q_PROPERTY(QColor tileColor READ tileColor WRITE setTileColor)
    Q_PROPERTY(QColor tileBorderColor READ tileBorderColor WRITE setTileBorderColor)
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)

public:
    enum TileLayoutOption {
        Bitmap = 0x01,
        Caption = 0x02,
        Notes = 0x04,
        Content = 0x08,
        Detail = 0x10,
        DetailNotes = 0x20,
        DetailContent = 0x40,
    };
    Q_DECLARE_FLAGS(TileLayout, TileLayoutOption)
    Q_FLAG(TileLayout)

    // Decodes a picture file for a tile of the given size. It should return the picture scaled
    // down so that it covers the size (aspect kept); a picture that merely fits is drawn
    // upscaled. A null image means "no picture". Runs on worker threads.
    using ThumbnailLoader = std::function<QImage(const QString &path, const QSize &size)>;

    explicit TTileList(QWidget *parent = nullptr);
    ~TTileList() override;

    // Tiles. References stay valid until the tile is removed. tile() raises EAppError for an
    // index outside 0..count()-1.
    TTile &addTile();
    int count() const { return int(m_tiles.size()); }
    TTile &tile(int index);
    const TTile &tile(int index) const;
    void removeTile(int index);
    void clear();
    void setTilePicturePath(int index, const QString &path);

    // Grid and pages.
    int rows() const { return m_rows; }
    void setRows(int rows);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);
    int columnWidth() const { return m_columnWidth; }
    void setColumnWidth(int width);
    int tileSpacing() const { return m_spacing; }
    void setTileSpacing(int spacing);
    int tilesPerPage() const { return m_rows * m_columns; }
    int pageCount() const;
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);  // clamped to 0..pageCount()-1
    int pageOfTile(int index) const { return index / tilesPerPage(); }

    // Rectangle of a tile on the current page in widget coordinates; null for other tiles.
    QRect tileRect(int index) const;
    int tileAt(const QPoint &pos) const;  // -1 when no tile is there

    // Selection: -1 is none. selectedTile() raises EAppError when none is selected.
    int selectedTileIndex() const { return m_selected; }
    void setSelectedTileIndex(int index);
    TTile &selectedTile();

    TileLayout tileLayout() const { return m_layout; }
    void setTileLayout(TileLayout layout);

    // Updates: while the counter is above 0 the list neither lays out nor repaints;
    // the last endUpdate() does both once.
    void beginUpdate();
    void endUpdate();
    bool isUpdating() const { return m_updating > 0; }

    // Type-ahead: letters typed within keyboardSearchTimeout ms of each other select the first
    // tile whose name starts with them (case ignored).
    bool keyboardFilter() const { return m_keyboardFilter; }
    void setKeyboardFilter(bool on) { m_keyboardFilter = on; }
    int keyboardSearchTimeout() const { return m_searchTimeout; }
    void setKeyboardSearchTimeout(int msecs) { m_searchTimeout = msecs; }

    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString &text);

    // Invalid colours mean "from the palette".
    QColor accentColor() const;
    void setAccentColor(const QColor &color);
    QColor badgeColor() const;
    void setBadgeColor(const QColor &color);
    QColor badgeTextColor() const;
    void setBadgeTextColor(const QColor &color);
    QColor tileColor() const;
    void setTileColor(const QColor &color);
    QColor tileBorderColor() const;
    void setTileBorderColor(const QColor &color);
    // Text of the tiles' names and notes.
    QColor captionColor() const;
    void setCaptionColor(const QColor &color);

    // Background thumbnails.
    bool thumbnailsPending() const;
    QSize thumbnailSize() const;                             // box pictures are decoded for at the current size
    static void setThumbnailLoader(ThumbnailLoader loader);  // empty: back to the default
    static QImage defaultThumbnailLoader(const QString &path, const QSize &size);
    // Process-wide cache of decoded thumbnails keyed by path, size and file time (LRU).
    static void setThumbnailCacheLimit(qint64 bytes);
    static qint64 thumbnailCacheLimit();
    static qint64 thumbnailCacheBytes();
    static void clearThumbnailCache();
    // Decoding threads shared by all lists: 1..QThread::idealThreadCount(), 0 for the most.
    static void setThumbnailThreads(int threads);
    static int thumbnailThreads();
    // Waits until no decode runs anywhere, then delivers the finished results. For tests.
    static bool waitForThumbnailJobs(int msecs = -1);

public slots:
    // What the next-page control does, on every page including the last (nothing only when the
    // list is empty): nextPageClick() is emitted first (the handler sees the page the user was
    // on) and the list then moves one page on from the page index as the handler left it,
    // clamped to the last page. True when the page changed.
    bool nextPage();
    bool previousPage();

signals:
    void tileClick(int index);      // mouse click or Enter; the tile is selected first
    void customizeTile(int index);  // before a tile is first drawn, and again after it changed
    void nextPageClick();           // see nextPage()
    void pageChanged(int pageIndex);
    void selectedTileChanged(int index);
    void keyDown(int key, Qt::KeyboardModifiers modifiers);  // every key, before the list acts
    void thumbnailsLoaded();                                 // the last queued thumbnail has been decoded

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool event(QEvent *event) override;

private:
    friend class TTile;
    struct Geometry {
        QRect grid;
        QRect footer;
    };

    void tileChanged(TTile *tile, bool content);
    void pictureChanged(TTile *tile);
    void reindexFrom(int index);
    void requestRepaint();
    void repaintTile(int index);
    void relayout();
    void updatePager();
    void setPageIndexInternal(int index);
    void moveSelection(int index, bool fromKeyboard);
    void typeAhead(const QString &text);
    Geometry geometry() const;
    QRect slotRect(const Geometry &geo, int slot) const;
    QRect pictureRect(const QRect &tileRect) const;
    int nameLineCount() const;
    void prepareVisibleTiles();
    void paintTile(QPainter &p, TTile &tile, const QRect &rect);
    struct TileTexts;
    TileTexts tileTexts(const TTile &tile) const;
    void paintPictureCard(QPainter &p, TTile &tile, const QRect &rect, qreal radius, const TileTexts &texts);
    void paintTextCard(QPainter &p, TTile &tile, const QRect &rect, const TileTexts &texts);
    void paintBadge(QPainter &p, const QString &badgeText, const QRect &rect);
    void paintBorders(QPainter &p, const QPainterPath &card, const QRectF &outer, qreal radius, bool selected,
                      bool hovered);
    void paintPicture(QPainter &p, TTile &tile, const QRect &rect, const QPainterPath &clip);
    void paintDetail(QPainter &p, const TTile &tile, const QRect &panel, bool overPicture);

    // thumbnails
    void queueThumbnailSchedule();
    void scheduleThumbnails();
    void pumpThumbnails();
    bool probeCache(TTile &tile, const QSize &size);
    void thumbnailArrived(quint64 generation, quint64 tileId, const QString &path, const QSize &size,
                          const QImage &image);
    void checkThumbnailsIdle();

    std::vector<std::unique_ptr<TTile>> m_tiles;
    quint64 m_nextId = 1;
    int m_rows = 3;
    int m_columns = 4;
    int m_rowHeight = 0;
    int m_columnWidth = 0;
    int m_spacing = 8;
    int m_pageIndex = 0;
    int m_selected = -1;
    int m_hover = -1;
    int m_keyboardDetail = -1;
    int m_pressed = -1;
    TileLayout m_layout = TileLayout(Bitmap | Caption | Content | Detail | DetailNotes | DetailContent);
    int m_updating = 0;
    bool m_keyboardFilter = false;
    int m_searchTimeout = 1000;
    QString m_search;
    qint64 m_lastSearchKey = 0;
    QString m_emptyText;
    QColor m_accent, m_badge, m_badgeText, m_tileColor, m_tileBorder, m_caption;

    QToolButton *m_prevButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_pageLabel = nullptr;

    // thumbnails
    std::shared_ptr<tiles_detail::ThumbnailSink> m_sink;
    quint64 m_generation = 1;
    int m_inFlight = 0;          // jobs of this list running, any generation
    QSet<quint64> m_loadingIds;  // tiles of the current generation being decoded
    // Each running decode's cancellation, by tile: a decode nobody waits for any more (list
    // cleared or gone, tile removed or scrolled off the page) gives its room back at once.
    QHash<quint64, Picture::Cancellation> m_jobCancel;
    void cancelJobs(const std::function<bool(quint64 tileId)> &which);
    bool m_scheduleQueued = false;
    bool m_idleReported = true;
    int m_scanFrom = 0;
    QTimer *m_resizeTimer = nullptr;
    bool m_inCustomize = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TTileList::TileLayout)
