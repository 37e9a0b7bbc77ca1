#include "platform/tiles/TileList.h"

#include "platform/Errors.h"

#include <QCache>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <QtMath>

#include <atomic>
#include <climits>

namespace tiles_detail {

// The worker side of a list: lets decodes finish safely after the list is gone or cleared.
struct ThumbnailSink {
    QMutex mutex;
    TTileList *owner = nullptr;
    std::atomic<quint64> generation{0};
};

namespace {

constexpr qint64 DefaultCacheBytes = 64ll * 1024 * 1024;

// Process-wide decode pool, loader and thumbnail cache. The pool is declared last so it is
// destroyed first and waits for running decodes before the cache goes away.
struct Engine {
    QMutex mutex;
    QCache<QString, QImage> cache;  // cost in KiB
    qint64 limitBytes = DefaultCacheBytes;
    TTileList::ThumbnailLoader loader;
    QThreadPool pool;

    Engine() {
        cache.setMaxCost(int(DefaultCacheBytes / 1024));
        pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
        pool.setObjectName(QStringLiteral("TileThumbnails"));
    }

    static QString key(const QString &path, const QSize &size, qint64 mtime) {
        return QStringLiteral("%1|%2x%3|%4").arg(path).arg(size.width()).arg(size.height()).arg(mtime);
    }

    static qint64 fileTime(const QFileInfo &info) { return info.lastModified().toMSecsSinceEpoch(); }

    // Cached thumbnail or a null image; *exists tells whether the file is there at all.
    QImage lookup(const QString &path, const QSize &size, bool *exists) {
        const QFileInfo info(path);
        *exists = info.isFile();
        if (!*exists)
            return {};
        QMutexLocker lock(&mutex);
        if (const QImage *hit = cache.object(key(path, size, fileTime(info))))
            return *hit;
        return {};
    }

    QImage load(const QString &path, const QSize &size) {
        const QFileInfo info(path);
        if (!info.isFile())
            return {};
        const QString k = key(path, size, fileTime(info));
        TTileList::ThumbnailLoader decode;
        {
            QMutexLocker lock(&mutex);
            if (const QImage *hit = cache.object(k))
                return *hit;
            decode = loader;
        }
        QImage image;
        try {
            image = decode ? decode(path, size) : TTileList::defaultThumbnailLoader(path, size);
        } catch (...) {
            image = QImage();  // an unreadable picture leaves the tile without one
        }
        if (!image.isNull()) {
            QMutexLocker lock(&mutex);
            cache.insert(k, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
        }
        return image;
    }
};

Engine &engine() {
    static Engine e;
    return e;
}

QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha * c.alpha() / 255);
    return c;
}

// Draws text wrapped into rect, at most maxLines lines, the last one elided. Returns the lines drawn.
int drawWrapped(QPainter &p, const QRectF &rect, const QString &text, const QFont &font, int maxLines,
                Qt::Alignment align) {
    if (text.isEmpty() || rect.width() <= 4)
        return 0;
    const QFontMetricsF fm(font);
    const int fit = int(rect.height() / fm.lineSpacing());
    const int lines = qMin(maxLines, fit);
    if (lines <= 0)
        return 0;
    int drawn = 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    p.setFont(font);
    qreal y = rect.top();
    layout.beginLayout();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        QString part = text.mid(line.textStart(), line.textLength());
        const bool more = line.textStart() + line.textLength() < text.size();
        if (n == lines - 1 && more)
            part = fm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, rect.width());
        part = part.trimmed();
        qreal x = rect.left();
        if (align & Qt::AlignHCenter)
            x += (rect.width() - fm.horizontalAdvance(part)) / 2;
        p.drawText(QPointF(x, y + fm.ascent()), part);
        y += fm.lineSpacing();
        ++drawn;
    }
    layout.endLayout();
    return drawn;
}

QString tileName(const TTile &t) { return t.caption().isEmpty() ? t.notes() : t.caption(); }

constexpr int Margin = 8;
constexpr int Pad = 4;
// Most a picture tile's side may be of the other: a wider list leaves room at the sides
// rather than stretch its tiles into strips.
constexpr int MaxTileAspect = 2;

}  // namespace
}  // namespace tiles_detail

using namespace tiles_detail;

// ---------------------------------------------------------------- TTile

void TTile::changed() {
    if (m_owner)
        m_owner->tileChanged(this, true);
}

#define TILE_TEXT_SETTER(setter, member)                                                                               \
    void TTile::setter(const QString &text) {                                                                          \
        if (member == text)                                                                                            \
            return;                                                                                                    \
        member = text;                                                                                                 \
        changed();                                                                                                     \
    }
TILE_TEXT_SETTER(setCaption, m_caption)
TILE_TEXT_SETTER(setNotes, m_notes)
TILE_TEXT_SETTER(setBadge, m_badge)
TILE_TEXT_SETTER(setDetailCaption, m_detailCaption)
TILE_TEXT_SETTER(setDetailNotes, m_detailNotes)
#undef TILE_TEXT_SETTER

void TTile::setDataString(const QString &text) {
    m_dataString = text;  // not drawn
}

void TTile::setBitmap(const QImage &image) {
    m_bitmap = image;
    m_displaySource = 0;
    changed();
}

void TTile::setBitmap(const QPixmap &pixmap) { setBitmap(pixmap.toImage()); }

void TTile::setPicturePath(const QString &path) {
    if (m_picturePath == path)
        return;
    m_picturePath = path;
    if (m_owner)
        m_owner->pictureChanged(this);
}

TTile::ThumbnailState TTile::thumbnailState() const {
    switch (m_thumbState) {
    case Thumb::None: return ThumbnailState::None;
    case Thumb::Pending:
    case Thumb::Loading: return ThumbnailState::Pending;
    case Thumb::Loaded: return ThumbnailState::Loaded;
    case Thumb::Failed: return ThumbnailState::Failed;
    }
    return ThumbnailState::None;
}

void TTile::setDetailSizePercentage(int percent) {
    percent = qBound(1, percent, 100);
    if (m_detailSize == percent)
        return;
    m_detailSize = percent;
    // Customise handlers set this; it must not ask for another customisation.
    if (m_owner)
        m_owner->tileChanged(this, false);
}

// ---------------------------------------------------------------- TTileList

TTileList::TTileList(QWidget *parent) : QWidget(parent), m_sink(std::make_shared<ThumbnailSink>()) {
    m_sink->owner = this;
    m_sink->generation = m_generation;
    m_emptyText = tr("Nothing to show");
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);

    m_prevButton = new QToolButton(this);
    m_prevButton->setObjectName(QStringLiteral("prevPageButton"));
    m_prevButton->setArrowType(Qt::LeftArrow);
    m_prevButton->setAutoRaise(true);
    m_prevButton->setFocusPolicy(Qt::NoFocus);
    m_prevButton->setToolTip(tr("Previous page"));
    m_nextButton = new QToolButton(this);
    m_nextButton->setObjectName(QStringLiteral("nextPageButton"));
    m_nextButton->setArrowType(Qt::RightArrow);
    m_nextButton->setAutoRaise(true);
    m_nextButton->setFocusPolicy(Qt::NoFocus);
    m_nextButton->setToolTip(tr("Next page"));
    m_pageLabel = new QLabel(this);
    m_pageLabel->setObjectName(QStringLiteral("pageIndicator"));
    m_pageLabel->setAlignment(Qt::AlignCenter);
    connect(m_prevButton, &QToolButton::clicked, this, &TTileList::previousPage);
    connect(m_nextButton, &QToolButton::clicked, this, &TTileList::nextPage);

    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    m_resizeTimer->setInterval(150);
    connect(m_resizeTimer, &QTimer::timeout, this, &TTileList::scheduleThumbnails);

    updatePager();
    relayout();
}

TTileList::~TTileList() {
    cancelJobs([](quint64) { return true; });
    QMutexLocker lock(&m_sink->mutex);
    m_sink->owner = nullptr;  // decodes still running drop their results
}

// ---- tiles

TTile &TTileList::addTile() {
    auto t = std::unique_ptr<TTile>(new TTile(this, m_nextId++));
    t->m_index = count();
    TTile &ref = *t;
    m_tiles.push_back(std::move(t));
    if (!isUpdating()) {
        updatePager();
        repaintTile(ref.m_index);
    }
    return ref;
}

TTile &TTileList::tile(int index) {
    if (index < 0 || index >= count())
        throw EAppError(tr("Tile index out of bounds (%1)").arg(index));
    return *m_tiles[size_t(index)];
}

const TTile &TTileList::tile(int index) const { return const_cast<TTileList *>(this)->tile(index); }

void TTileList::reindexFrom(int index) {
    for (int i = index; i < count(); ++i)
        m_tiles[size_t(i)]->m_index = i;
}

void TTileList::removeTile(int index) {
    if (index < 0 || index >= count())
        throw EAppError(tr("Tile index out of bounds (%1)").arg(index));
    const quint64 removed = m_tiles[size_t(index)]->m_id;
    cancelJobs([removed](quint64 id) { return id == removed; });
    m_loadingIds.remove(removed);
    m_tiles.erase(m_tiles.begin() + index);
    reindexFrom(index);
    m_hover = m_keyboardDetail = m_pressed = -1;
    m_scanFrom = 0;
    if (m_selected == index) {
        m_selected = -1;
        emit selectedTileChanged(-1);
    } else if (m_selected > index) {
        --m_selected;
        emit selectedTileChanged(m_selected);
    }
    setPageIndexInternal(m_pageIndex);
    if (!isUpdating()) {
        updatePager();
        update();
    }
    checkThumbnailsIdle();
}

void TTileList::clear() {
    m_tiles.clear();
    // Decodes already queued or running belong to the old tiles: their results are dropped.
    ++m_generation;
    m_sink->generation = m_generation;
    cancelJobs([](quint64) { return true; });
    m_loadingIds.clear();
    m_scanFrom = 0;
    m_hover = m_keyboardDetail = m_pressed = -1;
    if (m_selected != -1) {
        m_selected = -1;
        emit selectedTileChanged(-1);
    }
    setPageIndexInternal(0);
    if (!isUpdating()) {
        updatePager();
        update();
    }
    checkThumbnailsIdle();
}

void TTileList::setTilePicturePath(int index, const QString &path) { tile(index).setPicturePath(path); }

void TTileList::tileChanged(TTile *t, bool content) {
    if (m_inCustomize)
        return;  // painted right after the handler returns
    if (content)
        t->m_customized = false;
    repaintTile(t->m_index);
}

void TTileList::pictureChanged(TTile *t) {
    m_loadingIds.remove(t->m_id);
    t->m_thumb = QImage();
    t->m_thumbSize = QSize();
    t->m_displaySource = 0;
    t->m_thumbState = t->m_picturePath.isEmpty() ? TTile::Thumb::None : TTile::Thumb::Pending;
    if (t->m_thumbState == TTile::Thumb::Pending) {
        m_idleReported = false;
        m_scanFrom = qMin(m_scanFrom, t->m_index);
    }
    tileChanged(t, true);
    queueThumbnailSchedule();
    checkThumbnailsIdle();
}

// ---- grid and pages

void TTileList::setRows(int rows) {
    rows = qMax(1, rows);
    if (m_rows == rows)
        return;
    m_rows = rows;
    setPageIndexInternal(m_pageIndex);
    relayout();
}

void TTileList::setColumns(int columns) {
    columns = qMax(1, columns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    setPageIndexInternal(m_pageIndex);
    relayout();
}

void TTileList::setRowHeight(int height) {
    height = qMax(0, height);
    if (m_rowHeight == height)
        return;
    m_rowHeight = height;
    relayout();
}

void TTileList::setColumnWidth(int width) {
    width = qMax(0, width);
    if (m_columnWidth == width)
        return;
    m_columnWidth = width;
    relayout();
}

void TTileList::setTileSpacing(int spacing) {
    spacing = qMax(0, spacing);
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    relayout();
}

int TTileList::pageCount() const {
    const int per = tilesPerPage();
    return (count() + per - 1) / per;
}

void TTileList::setPageIndex(int index) { setPageIndexInternal(index); }

void TTileList::setPageIndexInternal(int index) {
    const int clamped = qBound(0, index, qMax(0, pageCount() - 1));
    if (clamped == m_pageIndex)
        return;
    m_pageIndex = clamped;
    m_hover = m_pressed = -1;
    // Decodes for tiles scrolled off the page give way to the page now shown; they are queued
    // again after it.
    QSet<quint64> shown;
    const int first = m_pageIndex * tilesPerPage();
    for (int i = first; i < qMin(count(), first + tilesPerPage()); ++i)
        shown.insert(m_tiles[size_t(i)]->m_id);
    cancelJobs([&shown](quint64 id) { return !shown.contains(id); });
    if (!isUpdating()) {
        updatePager();
        update();
        queueThumbnailSchedule();
    }
    emit pageChanged(clamped);
}

bool TTileList::nextPage() {
    if (pageCount() == 0)
        return false;
    // Announced on every press, also on the last page: the handler may move the list itself.
    const int before = m_pageIndex;
    emit nextPageClick();
    setPageIndexInternal(qMin(m_pageIndex + 1, pageCount() - 1));
    return m_pageIndex != before;
}

bool TTileList::previousPage() {
    if (m_pageIndex <= 0)
        return false;
    setPageIndexInternal(m_pageIndex - 1);
    return true;
}

TTileList::Geometry TTileList::geometry() const {
    Geometry g;
    const QRect area = contentsRect();  // margins leave room for controls placed on the list
    const int footerHeight = qMax(m_prevButton->sizeHint().height(), fontMetrics().height() + 6);
    g.footer = QRect(area.left() + Margin, area.bottom() + 1 - footerHeight - 2, qMax(0, area.width() - 2 * Margin),
                     footerHeight);
    g.grid = QRect(area.left() + Margin, area.top() + Margin, area.width() - 2 * Margin,
                   g.footer.top() - 2 - Margin - area.top());
    return g;
}

QRect TTileList::slotRect(const Geometry &geo, int slot) const {
    const int col = slot % m_columns;
    const int row = slot / m_columns;
    const QRect &g = geo.grid;
    int x0, x1, y0, y1;
    if (m_columnWidth <= 0 && m_rowHeight <= 0 && (m_layout & Bitmap)) {
        // Cells shared out evenly keep a shape a picture can be seen in, whatever the list's
        // size: at most MaxTileAspect times as wide as high (the grid is then centred) or as high
        // as wide (the grid then keeps to the top).
        const int cellW = qMax(1, (g.width() + m_spacing) / m_columns - m_spacing);
        const int cellH = qMax(1, (g.height() + m_spacing) / m_rows - m_spacing);
        if (cellW > MaxTileAspect * cellH) {
            const int w = MaxTileAspect * cellH;
            const int used = m_columns * w + (m_columns - 1) * m_spacing;
            x0 = g.left() + (g.width() - used) / 2 + col * (w + m_spacing);
            y0 = g.top() + row * (g.height() + m_spacing) / m_rows;
            y1 = g.top() + (row + 1) * (g.height() + m_spacing) / m_rows - m_spacing;
            return QRect(QPoint(x0, y0), QPoint(x0 + w - 1, y1 - 1));
        }
        if (cellH > MaxTileAspect * cellW) {
            const int h = MaxTileAspect * cellW;
            x0 = g.left() + col * (g.width() + m_spacing) / m_columns;
            x1 = g.left() + (col + 1) * (g.width() + m_spacing) / m_columns - m_spacing;
            y0 = g.top() + row * (h + m_spacing);
            return QRect(QPoint(x0, y0), QPoint(x1 - 1, y0 + h - 1));
        }
    }
    if (m_columnWidth > 0) {
        x0 = g.left() + col * (m_columnWidth + m_spacing);
        x1 = x0 + m_columnWidth;
    } else {  // share the width out evenly, leftover pixels included
        x0 = g.left() + col * (g.width() + m_spacing) / m_columns;
        x1 = g.left() + (col + 1) * (g.width() + m_spacing) / m_columns - m_spacing;
    }
    if (m_rowHeight > 0) {
        y0 = g.top() + row * (m_rowHeight + m_spacing);
        y1 = y0 + m_rowHeight;
    } else {
        y0 = g.top() + row * (g.height() + m_spacing) / m_rows;
        y1 = g.top() + (row + 1) * (g.height() + m_spacing) / m_rows - m_spacing;
    }
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
}

QRect TTileList::tileRect(int index) const {
    if (index < 0 || index >= count() || pageOfTile(index) != m_pageIndex)
        return {};
    const QRect r = slotRect(geometry(), index - m_pageIndex * tilesPerPage());
    return r.isValid() ? r : QRect();
}

int TTileList::tileAt(const QPoint &pos) const {
    const Geometry geo = geometry();
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    for (int i = first; i < last; ++i)
        if (slotRect(geo, i - first).contains(pos))
            return i;
    return -1;
}

int TTileList::nameLineCount() const { return ((m_layout & Caption) ? 1 : 0) + ((m_layout & Notes) ? 1 : 0); }

QRect TTileList::pictureRect(const QRect &tileRect) const {
    QFont bold = font();
    bold.setBold(true);
    const int lineHeight = QFontMetrics(bold).lineSpacing();
    const int lines = nameLineCount();
    const int textHeight = lines > 0 ? lines * lineHeight + 4 : 0;
    QRect r = tileRect.adjusted(Pad, Pad, -Pad, -Pad);
    r.setBottom(r.bottom() - textHeight);
    return r;
}

QSize TTileList::thumbnailSize() const {
    const QRect pic = pictureRect(slotRect(geometry(), 0));
    if (pic.width() < 8 || pic.height() < 8)
        return {};
    const qreal dpr = devicePixelRatioF();
    // Rounded up so small size changes keep hitting the cache.
    auto bucket = [](int v) { return (v + 31) / 32 * 32; };
    return QSize(bucket(qCeil(pic.width() * dpr)), bucket(qCeil(pic.height() * dpr)));
}

// ---- selection, layout, updates

void TTileList::setSelectedTileIndex(int index) {
    if (index < 0 || index >= count())
        index = -1;
    if (index == m_selected)
        return;
    const int old = m_selected;
    m_selected = index;
    repaintTile(old);
    repaintTile(index);
    emit selectedTileChanged(index);
}

TTile &TTileList::selectedTile() { return tile(m_selected); }

void TTileList::setTileLayout(TileLayout layout) {
    if (m_layout == layout)
        return;
    m_layout = layout;
    relayout();
    queueThumbnailSchedule();
    checkThumbnailsIdle();
}

void TTileList::beginUpdate() { ++m_updating; }

void TTileList::endUpdate() {
    if (m_updating == 0)
        return;
    if (--m_updating > 0)
        return;
    setPageIndexInternal(m_pageIndex);
    updatePager();
    relayout();
    scheduleThumbnails();
}

void TTileList::requestRepaint() {
    if (!isUpdating())
        update();
}

void TTileList::repaintTile(int index) {
    if (isUpdating() || index < 0)
        return;
    const QRect r = tileRect(index);
    if (!r.isNull())
        update(r);
}

void TTileList::relayout() {
    if (isUpdating())
        return;
    updatePager();
    const Geometry geo = geometry();
    const QSize button = m_prevButton->sizeHint();
    const int labelWidth = m_pageLabel->fontMetrics().horizontalAdvance(QStringLiteral("0000 / 0000"));
    const int total = 2 * button.width() + labelWidth;
    const int x = geo.footer.left() + (geo.footer.width() - total) / 2;
    const int y = geo.footer.top() + (geo.footer.height() - button.height()) / 2;
    m_prevButton->setGeometry(x, y, button.width(), button.height());
    m_pageLabel->setGeometry(x + button.width(), geo.footer.top(), labelWidth, geo.footer.height());
    m_nextButton->setGeometry(x + button.width() + labelWidth, y, button.width(), button.height());
    update();
    if (m_layout & Bitmap)
        m_resizeTimer->start();  // larger tiles want sharper thumbnails
}

void TTileList::updatePager() {
    const int pages = pageCount();
    m_pageLabel->setText(pages == 0 ? QString() : QStringLiteral("%1 / %2").arg(m_pageIndex + 1).arg(pages));
    m_prevButton->setEnabled(m_pageIndex > 0);
    m_nextButton->setEnabled(pages > 0);  // pressed on the last page too: see nextPage()
}

void TTileList::setEmptyText(const QString &text) {
    m_emptyText = text;
    if (count() == 0)
        requestRepaint();
}

#define COLOR_PROPERTY(getter, setter, member, fallback)                                                               \
    QColor TTileList::getter() const { return member.isValid() ? member : (fallback); }                                \
    void TTileList::setter(const QColor &color) {                                                                      \
        member = color;                                                                                                \
        requestRepaint();                                                                                              \
    }
COLOR_PROPERTY(accentColor, setAccentColor, m_accent, palette().color(QPalette::Highlight))
COLOR_PROPERTY(badgeColor, setBadgeColor, m_badge, withAlpha(palette().color(QPalette::Text), 175))
COLOR_PROPERTY(badgeTextColor, setBadgeTextColor, m_badgeText, palette().color(QPalette::Base))
COLOR_PROPERTY(tileColor, setTileColor, m_tileColor, palette().color(QPalette::Base))
COLOR_PROPERTY(tileBorderColor, setTileBorderColor, m_tileBorder, withAlpha(palette().color(QPalette::Text), 45))
COLOR_PROPERTY(captionColor, setCaptionColor, m_caption, palette().color(QPalette::Text))
#undef COLOR_PROPERTY

// ---- events

void TTileList::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    relayout();
    if (!m_idleReported)
        queueThumbnailSchedule();  // first real size: start decoding now
}

void TTileList::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!m_idleReported)
        queueThumbnailSchedule();
}

void TTileList::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::PaletteChange: relayout(); break;
    default: break;
    }
}

void TTileList::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_keyboardDetail = -1;
    m_pressed = tileAt(event->position().toPoint());
    if (m_pressed >= 0)
        moveSelection(m_pressed, false);
}

void TTileList::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed >= 0 && tileAt(event->position().toPoint()) == pressed)
        emit tileClick(pressed);
}

void TTileList::mouseMoveEvent(QMouseEvent *event) {
    const int at = tileAt(event->position().toPoint());
    if (m_keyboardDetail >= 0) {
        repaintTile(m_keyboardDetail);
        m_keyboardDetail = -1;
    }
    if (at != m_hover) {
        repaintTile(m_hover);
        m_hover = at;
        repaintTile(at);
    }
    QWidget::mouseMoveEvent(event);
}

void TTileList::leaveEvent(QEvent *event) {
    repaintTile(m_hover);
    m_hover = -1;
    QWidget::leaveEvent(event);
}

void TTileList::focusInEvent(QFocusEvent *event) {
    repaintTile(m_selected);
    QWidget::focusInEvent(event);
}

void TTileList::focusOutEvent(QFocusEvent *event) {
    repaintTile(m_selected);
    if (m_keyboardDetail >= 0) {
        repaintTile(m_keyboardDetail);
        m_keyboardDetail = -1;
    }
    QWidget::focusOutEvent(event);
}

bool TTileList::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int at = tileAt(help->pos());
        if (at < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const TTile &t = *m_tiles[size_t(at)];
        QStringList lines;
        for (const QString &s : {tileName(t), t.detailCaption(), t.detailNotes()})
            if (!s.isEmpty() && !lines.contains(s))
                lines << s;
        QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), this, tileRect(at));
        return true;
    }
    return QWidget::event(event);
}

void TTileList::moveSelection(int index, bool fromKeyboard) {
    if (index < 0 || index >= count())
        return;
    setSelectedTileIndex(index);
    if (pageOfTile(index) != m_pageIndex)
        setPageIndexInternal(pageOfTile(index));
    if (fromKeyboard && m_hover < 0) {
        repaintTile(m_keyboardDetail);
        m_keyboardDetail = index;
        repaintTile(index);
    }
}

void TTileList::keyPressEvent(QKeyEvent *event) {
    emit keyDown(event->key(), event->modifiers());
    const int n = count();
    const int sel = m_selected;
    const int firstOnPage = m_pageIndex * tilesPerPage();
    auto pageKey = [&](bool forward) {
        const int slot = sel - firstOnPage;
        const bool moved = forward ? nextPage() : previousPage();
        if (moved && sel >= 0 && slot >= 0 && slot < tilesPerPage())
            moveSelection(qMin(n - 1, m_pageIndex * tilesPerPage() + slot), true);
    };
    switch (event->key()) {
    case Qt::Key_Left:
        if (n > 0)
            moveSelection(sel < 0 ? firstOnPage : qMax(0, sel - 1), true);
        break;
    case Qt::Key_Right:
        if (n > 0)
            moveSelection(sel < 0 ? firstOnPage : qMin(n - 1, sel + 1), true);
        break;
    case Qt::Key_Up:
        if (n > 0)
            moveSelection(sel < 0 ? firstOnPage : (sel >= m_columns ? sel - m_columns : sel), true);
        break;
    case Qt::Key_Down:
        if (n > 0) {
            int target = sel < 0 ? firstOnPage : sel + m_columns;
            if (target >= n)  // a shorter last row: go to its last tile
                target = (n - 1) / m_columns > sel / m_columns ? n - 1 : sel;
            moveSelection(target, true);
        }
        break;
    case Qt::Key_Home:
        if (n > 0)
            moveSelection(0, true);
        break;
    case Qt::Key_End:
        if (n > 0)
            moveSelection(n - 1, true);
        break;
    case Qt::Key_PageDown: pageKey(true); break;
    case Qt::Key_PageUp: pageKey(false); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (sel >= 0)
            emit tileClick(sel);
        break;
    default: {
        const QString text = event->text();
        const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (m_keyboardFilter && plain && !text.isEmpty() && text.at(0).isPrint()) {
            typeAhead(text);
            break;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    }
    event->accept();
}

void TTileList::typeAhead(const QString &text) {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (m_search.isEmpty() || now - m_lastSearchKey > m_searchTimeout)
        m_search.clear();
    m_lastSearchKey = now;
    m_search += text;
    for (int i = 0; i < count(); ++i) {
        if (tileName(*m_tiles[size_t(i)]).trimmed().startsWith(m_search, Qt::CaseInsensitive)) {
            moveSelection(i, true);
            return;
        }
    }
}

// ---- painting

void TTileList::prepareVisibleTiles() {
    if (m_inCustomize)
        return;
    m_inCustomize = true;
    const int per = tilesPerPage();
    // count() is read again each time: a handler may remove tiles.
    for (int slot = 0; slot < per; ++slot) {
        const int i = m_pageIndex * per + slot;
        if (i >= count())
            break;
        TTile &t = *m_tiles[size_t(i)];
        if (!t.m_customized) {
            t.m_customized = true;
            emit customizeTile(i);
        }
    }
    m_inCustomize = false;
}

void TTileList::paintEvent(QPaintEvent *event) {
    if (m_scheduleQueued)
        scheduleThumbnails();  // cached thumbnails of this page show in this very paint
    prepareVisibleTiles();

    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);  // style sheet backgrounds
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const Geometry geo = geometry();
    if (count() == 0) {
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.15);
        p.setFont(f);
        p.setPen(withAlpha(palette().color(QPalette::Text), 130));
        p.drawText(geo.grid, Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
        return;
    }
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    for (int i = first; i < last; ++i) {
        const QRect r = slotRect(geo, i - first);
        if (r.width() < 4 || r.height() < 4 || !r.intersects(event->rect()))
            continue;
        paintTile(p, *m_tiles[size_t(i)], r);
    }
}

void TTileList::paintTile(QPainter &p, TTile &t, const QRect &rect) {
    const bool selected = t.m_index == m_selected;
    const bool hovered = t.m_index == m_hover;
    const QColor accent = accentColor();
    const QColor text = captionColor();
    const QRectF outer = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = qMin<qreal>(10, qMin(rect.width(), rect.height()) / 8.0);
    QPainterPath card;
    card.addRoundedRect(outer, radius, radius);

    if (m_layout & Content)
        p.fillPath(card, tileColor());
    if (selected)
        p.fillPath(card, withAlpha(accent, hasFocus() ? 48 : 36));
    else if (hovered)
        p.fillPath(card, withAlpha(accent, 20));

    QFont nameFont = font();
    nameFont.setBold(true);
    QFont notesFont = font();
    const QString caption = t.caption();
    const QString notes = t.notes();
    const bool showCaption = (m_layout & Caption) && !caption.isEmpty();
    const bool showNotes = (m_layout & Notes) && !notes.isEmpty() && !(showCaption && notes == caption);

    const bool pictureMode = m_layout & Bitmap;
    const int detailIndex = m_hover >= 0 ? m_hover : m_keyboardDetail;
    if (pictureMode) {
        const QRect pic = pictureRect(rect);
        if (pic.height() >= 8 && pic.width() >= 8) {
            QPainterPath clip;
            const qreal r = qMax<qreal>(2, radius - Pad);
            clip.addRoundedRect(QRectF(pic), r, r);
            paintPicture(p, t, pic, clip);
        }
        // Name lines, centred in the strip under the picture.
        const QFontMetrics bold(nameFont), regular(notesFont);
        const int width = rect.width() - 2 * Pad - 4;
        const int lines = (showCaption ? 1 : 0) + (showNotes ? 1 : 0);
        const int strip = rect.bottom() - Pad - pic.bottom();
        int y = pic.bottom() + 2 + (strip - lines * bold.lineSpacing()) / 2;
        p.setPen(text);
        if (showCaption) {
            p.setFont(nameFont);
            p.drawText(QRect(rect.left() + Pad + 2, y, width, bold.lineSpacing()), Qt::AlignCenter,
                       bold.elidedText(caption, Qt::ElideRight, width));
            y += bold.lineSpacing();
        }
        if (showNotes) {
            p.setFont(notesFont);
            if (showCaption)
                p.setPen(withAlpha(text, 170));
            p.drawText(QRect(rect.left() + Pad + 2, y, width, bold.lineSpacing()), Qt::AlignCenter,
                       regular.elidedText(notes, Qt::ElideRight, width));
        }
        if ((m_layout & Detail) && t.m_index == detailIndex && pic.height() >= 8) {
            // Over the picture only: the name strip below stays readable.
            QRect panel = pic;
            panel.setTop(pic.bottom() + 1 - pic.height() * t.m_detailSize / 100);
            QPainterPath clip;
            const qreal r = qMax<qreal>(2, radius - Pad);
            clip.addRoundedRect(QRectF(pic), r, r);
            p.save();
            p.setClipPath(clip);
            paintDetail(p, t, panel, true);
            p.restore();
        }
    } else {
        // Text card: the name at the top (room left for the badge), the detail below it.
        const int inset = Pad + 4;
        QRect area = rect.adjusted(inset, inset, -inset, -inset);
        int badgeRoom = 0;
        if (!t.badge().isEmpty()) {
            QFont bf = font();
            bf.setPointSizeF(bf.pointSizeF() * 0.8);
            bf.setBold(true);
            badgeRoom = QFontMetrics(bf).horizontalAdvance(t.badge()) + 16;
        }
        int y = area.top();
        p.setPen(text);
        if (showCaption) {
            const QFontMetrics fm(nameFont);
            const int maxLines = qMax(1, (area.height() / 2) / fm.lineSpacing());
            QRectF nameRect(area.left(), y, area.width() - badgeRoom, area.bottom() - y);
            // Up to half the card: a narrow card still shows what follows a long first word run.
            y += drawWrapped(p, nameRect, caption, nameFont, qMin(4, maxLines), Qt::AlignLeft) * fm.lineSpacing();
        }
        if (showNotes) {
            const QFontMetrics fm(notesFont);
            if (showCaption)
                p.setPen(withAlpha(text, 170));
            p.setFont(notesFont);
            const int w = area.width() - (showCaption ? 0 : badgeRoom);
            if (showCaption) {
                p.drawText(QRect(area.left(), y, w, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                           fm.elidedText(notes, Qt::ElideRight, w));
                y += fm.lineSpacing();
            } else {
                // Shown in place of the caption: wrapped like it.
                const int maxLines = qMax(1, (area.height() / 2) / fm.lineSpacing());
                y += drawWrapped(p, QRectF(area.left(), y, w, area.bottom() - y), notes, notesFont, qMin(4, maxLines),
                                 Qt::AlignLeft) *
                     fm.lineSpacing();
            }
        }
        if (m_layout & Detail) {
            QRect panel = rect.adjusted(Pad, 0, -Pad, -Pad);
            const int fromSize = rect.bottom() - rect.height() * t.m_detailSize / 100;
            panel.setTop(qMax(y + 4, fromSize));
            if (panel.height() >= QFontMetrics(notesFont).lineSpacing())
                paintDetail(p, t, panel, false);
        }
    }

    // Badge in the top right corner.
    if (!t.badge().isEmpty()) {
        QFont bf = font();
        bf.setPointSizeF(bf.pointSizeF() * 0.8);
        bf.setBold(true);
        const QFontMetrics fm(bf);
        const QString label = fm.elidedText(t.badge(), Qt::ElideRight, rect.width() / 2);
        const int h = fm.height() + 2;
        const int w = qMax(h, fm.horizontalAdvance(label) + 12);
        const QRectF badge(rect.right() - Pad - 4 - w, rect.top() + Pad + 4, w, h);
        p.setPen(Qt::NoPen);
        p.setBrush(badgeColor());
        p.drawRoundedRect(badge, h / 2.0, h / 2.0);
        p.setPen(badgeTextColor());
        p.setFont(bf);
        p.drawText(badge, Qt::AlignCenter, label);
        p.setBrush(Qt::NoBrush);
    }

    // Borders last so nothing covers them.
    if (m_layout & Content) {
        p.setPen(QPen(tileBorderColor(), 1));
        p.drawPath(card);
    }
    if (selected) {
        QPainterPath ring;
        ring.addRoundedRect(outer.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        p.setPen(QPen(hasFocus() ? accent : withAlpha(accent, 200), 3));
        p.drawPath(ring);
    } else if (hovered) {
        p.setPen(QPen(withAlpha(accent, 150), 1.5));
        p.drawPath(card);
    }
}

void TTileList::paintPicture(QPainter &p, TTile &t, const QRect &rect, const QPainterPath &clip) {
    const QColor text = palette().color(QPalette::Text);
    const QImage &source = !t.m_thumb.isNull() ? t.m_thumb : t.m_bitmap;
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    if (source.isNull()) {
        p.fillPath(clip, withAlpha(text, 14));
        if (t.m_thumbState != TTile::Thumb::Pending && t.m_thumbState != TTile::Thumb::Loading) {
            // "no picture" glyph: a framed landscape
            const qreal s = qMin(rect.width(), rect.height()) * 0.42;
            const QRectF g(rect.center().x() - s / 2, rect.center().y() - s * 0.4, s, s * 0.8);
            p.setPen(QPen(withAlpha(text, 70), qMax<qreal>(1.2, s / 18)));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(g, s / 10, s / 10);
            QPolygonF hills;
            hills << QPointF(g.left() + s * 0.08, g.bottom() - s * 0.1)
                  << QPointF(g.left() + s * 0.38, g.top() + s * 0.38)
                  << QPointF(g.left() + s * 0.58, g.top() + s * 0.56)
                  << QPointF(g.left() + s * 0.72, g.top() + s * 0.44)
                  << QPointF(g.right() - s * 0.08, g.bottom() - s * 0.1);
            p.drawPolyline(hills);
            p.drawEllipse(QPointF(g.right() - s * 0.27, g.top() + s * 0.22), s * 0.08, s * 0.08);
        }
        p.restore();
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize px(qCeil(rect.width() * dpr), qCeil(rect.height() * dpr));
    if (t.m_displaySize != px || t.m_displaySource != source.cacheKey() || t.m_display.isNull()) {
        // Centre crop to the picture area, scaled once per size rather than at every paint.
        const QSize cover = source.size().scaled(px, Qt::KeepAspectRatioByExpanding);
        const QImage scaled =
            cover == source.size() ? source : source.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QRect crop((cover.width() - px.width()) / 2, (cover.height() - px.height()) / 2, px.width(), px.height());
        t.m_display = QPixmap::fromImage(scaled.copy(crop));
        t.m_display.setDevicePixelRatio(dpr);
        t.m_displaySize = px;
        t.m_displaySource = source.cacheKey();
    }
    p.drawPixmap(rect.topLeft(), t.m_display);
    p.restore();
}

void TTileList::paintDetail(QPainter &p, const TTile &t, const QRect &panel, bool overPicture) {
    const QColor text = palette().color(QPalette::Text);
    const QColor base = palette().color(QPalette::Base);
    const bool backed = m_layout & DetailContent;
    if (backed) {
        if (overPicture) {
            p.fillRect(panel, withAlpha(text, 175));  // clipped to the picture by the caller
        } else {
            QPainterPath path;
            path.addRoundedRect(QRectF(panel), 6, 6);
            p.fillPath(path, withAlpha(text, 12));
        }
    }
    const QColor ink = overPicture && backed ? base : text;
    QRectF area = QRectF(panel).adjusted(8, 4, -8, -4);
    QFont captionFont = font();
    captionFont.setBold(true);
    QFont notesFont = font();
    notesFont.setPointSizeF(notesFont.pointSizeF() * 0.88);

    const QString name = tileName(t);
    QString caption = t.detailCaption();
    if (!overPicture && caption == name)
        caption.clear();  // already shown as the tile's name
    QString notes = (m_layout & DetailNotes) ? t.detailNotes() : QString();
    if (notes == caption || (!overPicture && notes == name))
        notes.clear();

    const qreal captionHeight = QFontMetricsF(captionFont).lineSpacing();
    const qreal notesHeight = QFontMetricsF(notesFont).lineSpacing();
    if (!caption.isEmpty() && area.height() >= captionHeight) {
        p.setPen(ink);
        // A second caption line only when a line of notes (if any) still fits below it.
        const int maxLines = notes.isEmpty() ? 3 : area.height() >= 2 * captionHeight + notesHeight ? 2 : 1;
        const int lines = drawWrapped(p, area, caption, captionFont, maxLines, Qt::AlignLeft);
        area.setTop(area.top() + lines * captionHeight + 2);
    }
    if (!notes.isEmpty() && area.height() >= notesHeight) {
        p.setPen(withAlpha(ink, 190));
        drawWrapped(p, area, notes, notesFont, 100, Qt::AlignLeft);
    }
}

// ---- thumbnails

void TTileList::setThumbnailLoader(ThumbnailLoader loader) {
    QMutexLocker lock(&engine().mutex);
    engine().loader = std::move(loader);
}

QImage TTileList::defaultThumbnailLoader(const QString &path, const QSize &size) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && size.isValid() && !size.isEmpty()) {
        QSize box = size;
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            box.transpose();  // the scaled size applies before the picture is turned
        const QSize scaled = source.scaled(box, Qt::KeepAspectRatioByExpanding);
        if (scaled.width() < source.width() && scaled.height() < source.height())
            reader.setScaledSize(scaled);  // JPEG decodes at a reduced scale
    }
    return reader.read();
}

void TTileList::setThumbnailCacheLimit(qint64 bytes) {
    QMutexLocker lock(&engine().mutex);
    engine().limitBytes = qMax<qint64>(0, bytes);
    engine().cache.setMaxCost(int(qMin<qint64>(engine().limitBytes / 1024, INT_MAX)));
}

qint64 TTileList::thumbnailCacheLimit() {
    QMutexLocker lock(&engine().mutex);
    return engine().limitBytes;
}

qint64 TTileList::thumbnailCacheBytes() {
    QMutexLocker lock(&engine().mutex);
    return qint64(engine().cache.totalCost()) * 1024;
}

void TTileList::clearThumbnailCache() {
    QMutexLocker lock(&engine().mutex);
    engine().cache.clear();
}

void TTileList::setThumbnailThreads(int threads) {
    const int most = qMax(1, QThread::idealThreadCount());
    engine().pool.setMaxThreadCount(threads <= 0 ? most : qMin(threads, most));
}

int TTileList::thumbnailThreads() { return engine().pool.maxThreadCount(); }

bool TTileList::waitForThumbnailJobs(int msecs) {
    const bool done = engine().pool.waitForDone(msecs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    return done;
}

bool TTileList::thumbnailsPending() const {
    if (!(m_layout & Bitmap))
        return false;  // nothing is decoded while no picture is drawn
    if (!m_loadingIds.isEmpty())
        return true;
    for (const auto &t : m_tiles)
        if (t->m_thumbState == TTile::Thumb::Pending || t->m_thumbState == TTile::Thumb::Loading)
            return true;
    return false;
}

void TTileList::queueThumbnailSchedule() {
    if (m_scheduleQueued || isUpdating())
        return;
    m_scheduleQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduleQueued)
                scheduleThumbnails();
        },
        Qt::QueuedConnection);
}

bool TTileList::probeCache(TTile &t, const QSize &size) {
    bool exists = false;
    const QImage hit = engine().lookup(t.m_picturePath, size, &exists);
    if (!exists) {
        t.m_thumbState = TTile::Thumb::Failed;
        t.m_thumb = QImage();
        repaintTile(t.m_index);
        return true;
    }
    if (hit.isNull())
        return false;
    t.m_thumb = hit;
    t.m_thumbSize = size;
    t.m_thumbState = TTile::Thumb::Loaded;
    repaintTile(t.m_index);
    return true;
}

void TTileList::scheduleThumbnails() {
    m_scheduleQueued = false;
    m_resizeTimer->stop();
    if (isUpdating() || !(m_layout & Bitmap))
        return;
    if (!testAttribute(Qt::WA_Resized) && !isVisible())
        return;  // no real size yet; resize or show starts the decoding
    const QSize target = thumbnailSize();
    if (target.isEmpty())
        return;
    // Tiles that grew want a sharper picture; the old one stays until it arrives.
    for (const auto &t : m_tiles) {
        if (t->m_thumbState == TTile::Thumb::Loaded &&
            (target.width() > t->m_thumbSize.width() || target.height() > t->m_thumbSize.height())) {
            t->m_thumbState = TTile::Thumb::Pending;
            m_idleReported = false;
            m_scanFrom = 0;
        }
    }
    // What the cache holds for this page shows at once.
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    for (int i = first; i < last; ++i) {
        TTile &t = *m_tiles[size_t(i)];
        if (t.m_thumbState == TTile::Thumb::Pending)
            probeCache(t, target);
    }
    pumpThumbnails();
    checkThumbnailsIdle();
}

void TTileList::pumpThumbnails() {
    if (isUpdating() || !(m_layout & Bitmap) || (!testAttribute(Qt::WA_Resized) && !isVisible()))
        return;
    const QSize target = thumbnailSize();
    if (target.isEmpty())
        return;
    const int limit = engine().pool.maxThreadCount();
    const int first = m_pageIndex * tilesPerPage();
    const int last = qMin(count(), first + tilesPerPage());
    while (m_inFlight < limit) {
        // The visible page first, then the rest in order.
        TTile *next = nullptr;
        for (int i = first; i < last && !next; ++i)
            if (m_tiles[size_t(i)]->m_thumbState == TTile::Thumb::Pending)
                next = m_tiles[size_t(i)].get();
        for (; !next && m_scanFrom < count(); ++m_scanFrom)
            if (m_tiles[size_t(m_scanFrom)]->m_thumbState == TTile::Thumb::Pending)
                next = m_tiles[size_t(m_scanFrom)].get();
        if (!next)
            break;
        next->m_thumbState = TTile::Thumb::Loading;
        m_loadingIds.insert(next->m_id);
        ++m_inFlight;
        const quint64 generation = m_generation;
        const quint64 id = next->m_id;
        const QString path = next->m_picturePath;
        std::shared_ptr<ThumbnailSink> sink = m_sink;
        const Picture::Cancellation cancel;
        m_jobCancel.insert(id, cancel);
        engine().pool.start([sink, generation, id, path, target, cancel] {
            QImage image;
            // Not when the list was cleared meanwhile or nobody waits for this picture any more.
            if (sink->generation.load() == generation && !cancel.isCancelled()) {
                const Picture::CancellationScope scope(cancel);
                image = engine().load(path, target);
            }
            QMutexLocker lock(&sink->mutex);
            if (TTileList *owner = sink->owner) {
                QMetaObject::invokeMethod(
                    owner,
                    [owner, generation, id, path, target, image] {
                        owner->thumbnailArrived(generation, id, path, target, image);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
}

void TTileList::thumbnailArrived(quint64 generation, quint64 tileId, const QString &path, const QSize &size,
                                 const QImage &image) {
    --m_inFlight;
    const Picture::Cancellation cancel = m_jobCancel.take(tileId);
    if (generation == m_generation && m_loadingIds.contains(tileId) && cancel.isCancelled()) {
        // Scrolled away before its picture came: decoded again when its turn comes.
        m_loadingIds.remove(tileId);
        for (const auto &candidate : m_tiles) {
            if (candidate->m_id == tileId && candidate->m_thumbState == TTile::Thumb::Loading) {
                candidate->m_thumbState = TTile::Thumb::Pending;
                m_scanFrom = qMin(m_scanFrom, candidate->m_index);
            }
        }
    } else if (generation == m_generation && m_loadingIds.contains(tileId)) {
        TTile *t = nullptr;
        for (const auto &candidate : m_tiles) {
            if (candidate->m_id == tileId) {
                t = candidate.get();
                break;
            }
        }
        // A result for a picture the tile no longer shows leaves the newer decode alone.
        if (t && t->m_picturePath == path && t->m_thumbState == TTile::Thumb::Loading) {
            m_loadingIds.remove(tileId);
            if (image.isNull()) {
                t->m_thumb = QImage();
                t->m_thumbState = TTile::Thumb::Failed;
            } else {
                t->m_thumb = image;
                t->m_thumbSize = size;
                const QSize now = thumbnailSize();
                const bool grew = now.isValid() && (now.width() > size.width() || now.height() > size.height());
                t->m_thumbState = grew ? TTile::Thumb::Pending : TTile::Thumb::Loaded;
                if (grew)
                    m_scanFrom = qMin(m_scanFrom, t->m_index);
            }
            repaintTile(t->m_index);
        }
    }
    pumpThumbnails();
    checkThumbnailsIdle();
}

void TTileList::cancelJobs(const std::function<bool(quint64 tileId)> &which) {
    for (auto it = m_jobCancel.cbegin(); it != m_jobCancel.cend(); ++it)
        if (which(it.key()))
            it.value().cancel();
}

void TTileList::checkThumbnailsIdle() {
    if (thumbnailsPending()) {
        m_idleReported = false;
        return;
    }
    if (!m_idleReported) {
        m_idleReported = true;
        emit thumbnailsLoaded();
    }
}
