#pragma once
// A window holding one of every control kind the application uses, for checking and
// photographing the style sheets.
#include <QColor>
#include <QImage>
#include <QMainWindow>
#include <QWidget>

// Stand-in with the same class name and colour properties as the real tile list, so the
// sheets' "TTileList" rules reach it.
class TTileList : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor accentColor MEMBER m_accent)
    Q_PROPERTY(QColor badgeColor MEMBER m_badge)
    Q_PROPERTY(QColor badgeTextColor MEMBER m_badgeText)
    Q_PROPERTY(QColor tileColor MEMBER m_tile)
    Q_PROPERTY(QColor tileBorderColor MEMBER m_tileBorder)
    Q_PROPERTY(QColor captionColor MEMBER m_caption)
public:
    explicit TTileList(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {220, 170}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_accent, m_badge, m_badgeText, m_tile, m_tileBorder, m_caption;
};

// Builds the sample: main tab control with its tabs at the bottom, tool bar, rotate pad,
// lists, combo, spin boxes, sliders, check and radio boxes, group box, panels, nested tabs,
// text edit, tree, table, progress bar, splitter, menu bar and status bar.
QMainWindow *makeSampleWindow();

// The pop-ups a window grab does not show, side by side: a menu, a combo box's list and a
// tool tip.
QImage samplePopups(QMainWindow *w);
