#include "platform/tiles/TileList.h"
#include "platform/tiles/TileList_p.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

#include <QtMath>

using namespace tiles_detail;

namespace {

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

}  // namespace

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

struct TTileList::TileTexts {
    QFont nameFont, notesFont;
    QString caption, notes;
    bool showCaption = false, showNotes = false;
};

void TTileList::paintTile(QPainter &p, TTile &t, const QRect &rect) {
    const bool selected = t.m_index == m_selected;
    const bool hovered = t.m_index == m_hover;
    const QColor accent = accentColor();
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

    const TileTexts texts = tileTexts(t);
    if (m_layout & Bitmap)
        paintPictureCard(p, t, rect, radius, texts);
    else
        paintTextCard(p, t, rect, texts);
    // Badge in the top right corner.
    if (!t.badge().isEmpty())
        paintBadge(p, t.badge(), rect);
    // Borders last so nothing covers them.
    paintBorders(p, card, outer, radius, selected, hovered);
}

TTileList::TileTexts TTileList::tileTexts(const TTile &t) const {
    TileTexts texts;
    texts.nameFont = font();
    texts.nameFont.setBold(true);
    texts.notesFont = font();
    texts.caption = t.caption();
    texts.notes = t.notes();
    texts.showCaption = (m_layout & Caption) && !texts.caption.isEmpty();
    texts.showNotes =
        (m_layout & Notes) && !texts.notes.isEmpty() && !(texts.showCaption && texts.notes == texts.caption);
    return texts;
}

// The picture, the name lines centred in the strip under it, and the detail over it.
void TTileList::paintPictureCard(QPainter &p, TTile &t, const QRect &rect, qreal radius, const TileTexts &texts) {
    const QColor text = captionColor();
    const int detailIndex = m_hover >= 0 ? m_hover : m_keyboardDetail;
    const QRect pic = pictureRect(rect);
    if (pic.height() >= 8 && pic.width() >= 8) {
        QPainterPath clip;
        const qreal r = qMax<qreal>(2, radius - Pad);
        clip.addRoundedRect(QRectF(pic), r, r);
        paintPicture(p, t, pic, clip);
    }
    // Name lines, centred in the strip under the picture.
    const QFontMetrics bold(texts.nameFont), regular(texts.notesFont);
    const int width = rect.width() - 2 * Pad - 4;
    const int lines = (texts.showCaption ? 1 : 0) + (texts.showNotes ? 1 : 0);
    const int strip = rect.bottom() - Pad - pic.bottom();
    int y = pic.bottom() + 2 + (strip - lines * bold.lineSpacing()) / 2;
    p.setPen(text);
    if (texts.showCaption) {
        p.setFont(texts.nameFont);
        p.drawText(QRect(rect.left() + Pad + 2, y, width, bold.lineSpacing()), Qt::AlignCenter,
                   bold.elidedText(texts.caption, Qt::ElideRight, width));
        y += bold.lineSpacing();
    }
    if (texts.showNotes) {
        p.setFont(texts.notesFont);
        if (texts.showCaption)
            p.setPen(withAlpha(text, 170));
        p.drawText(QRect(rect.left() + Pad + 2, y, width, bold.lineSpacing()), Qt::AlignCenter,
                   regular.elidedText(texts.notes, Qt::ElideRight, width));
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
}

// Text card: the name at the top (room left for the badge), the detail below it.
void TTileList::paintTextCard(QPainter &p, TTile &t, const QRect &rect, const TileTexts &texts) {
    const QColor text = captionColor();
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
    if (texts.showCaption) {
        const QFontMetrics fm(texts.nameFont);
        const int maxLines = qMax(1, (area.height() / 2) / fm.lineSpacing());
        QRectF nameRect(area.left(), y, area.width() - badgeRoom, area.bottom() - y);
        // Up to half the card: a narrow card still shows what follows a long first word run.
        y += drawWrapped(p, nameRect, texts.caption, texts.nameFont, qMin(4, maxLines), Qt::AlignLeft) *
             fm.lineSpacing();
    }
    if (texts.showNotes) {
        const QFontMetrics fm(texts.notesFont);
        if (texts.showCaption)
            p.setPen(withAlpha(text, 170));
        p.setFont(texts.notesFont);
        const int w = area.width() - (texts.showCaption ? 0 : badgeRoom);
        if (texts.showCaption) {
            p.drawText(QRect(area.left(), y, w, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                       fm.elidedText(texts.notes, Qt::ElideRight, w));
            y += fm.lineSpacing();
        } else {
            // Shown in place of the caption: wrapped like it.
            const int maxLines = qMax(1, (area.height() / 2) / fm.lineSpacing());
            y += drawWrapped(p, QRectF(area.left(), y, w, area.bottom() - y), texts.notes, texts.notesFont,
                             qMin(4, maxLines), Qt::AlignLeft) *
                 fm.lineSpacing();
        }
    }
    if (m_layout & Detail) {
        QRect panel = rect.adjusted(Pad, 0, -Pad, -Pad);
        const int fromSize = rect.bottom() - rect.height() * t.m_detailSize / 100;
        panel.setTop(qMax(y + 4, fromSize));
        if (panel.height() >= QFontMetrics(texts.notesFont).lineSpacing())
            paintDetail(p, t, panel, false);
    }
}

void TTileList::paintBadge(QPainter &p, const QString &badgeText, const QRect &rect) {
    QFont bf = font();
    bf.setPointSizeF(bf.pointSizeF() * 0.8);
    bf.setBold(true);
    const QFontMetrics fm(bf);
    const QString label = fm.elidedText(badgeText, Qt::ElideRight, rect.width() / 2);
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

void TTileList::paintBorders(QPainter &p, const QPainterPath &card, const QRectF &outer, qreal radius, bool selected,
                             bool hovered) {
    const QColor accent = accentColor();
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
