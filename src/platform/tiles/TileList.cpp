#include "platform/tiles/TileList.h"
#include "platform/tiles/TileList_p.h"

#include "platform/Errors.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMutex>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <QtMath>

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
