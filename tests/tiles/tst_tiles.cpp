#include "platform/Errors.h"
#include "platform/images/DecodeBudget.h"
#include "platform/tiles/TileList.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <memory>

namespace {

class CountingList : public TTileList {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *event) override {
        ++paints;
        TTileList::paintEvent(event);
    }
};

void fill(TTileList &list, int n, const QString &prefix = QStringLiteral("Tile")) {
    for (int i = 0; i < n; ++i) {
        TTile &t = list.addTile();
        t.setCaption(QStringLiteral("%1 %2").arg(prefix).arg(i));
        t.setTag(i);
    }
}

QString writePicture(const QString &dir, const QString &name, const QColor &color,
                     const QSize &size = QSize(640, 480)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = QDir(dir).filePath(name);
    QImageWriter writer(path);
    writer.setQuality(92);
    if (!writer.write(image))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool near(const QColor &a, const QColor &b, int tolerance = 14) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

QColor centre(const QImage &image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// Loader that records each call (path and thread), optionally holding one path until released.
struct RecordingLoader {
    QMutex mutex;
    QStringList calls;
    QList<QThread *> threads;
    QString holdPath;
    QSemaphore entered, gate;

    void install() {
        TTileList::setThumbnailLoader([this](const QString &path, const QSize &size) {
            {
                QMutexLocker lock(&mutex);
                calls << path;
                threads << QThread::currentThread();
            }
            if (path == holdPath) {
                entered.release();
                gate.tryAcquire(1, 10000);
            }
            return TTileList::defaultThumbnailLoader(path, size);
        });
    }
    int count() {
        QMutexLocker lock(&mutex);
        return int(calls.size());
    }
    QStringList snapshot() {
        QMutexLocker lock(&mutex);
        return calls;
    }
};

const QColor Palette[] = {QColor(220, 40, 40),   QColor(40, 170, 60),  QColor(40, 80, 210),  QColor(230, 200, 30),
                          QColor(160, 50, 190),  QColor(30, 190, 200), QColor(240, 130, 20), QColor(120, 120, 120),
                          QColor(250, 250, 250), QColor(10, 10, 10),   QColor(200, 90, 140), QColor(90, 60, 30)};

}  // namespace

class TileListTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingLoader *m_loader = nullptr;

    QStringList pictures(int n) {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << writePicture(m_dir->path(), QStringLiteral("p%1.png").arg(i), Palette[i % 12]);
        return paths;
    }

    static void load(TTileList &list, const QStringList &paths) {
        list.beginUpdate();
        list.clear();
        for (const QString &path : paths) {
            TTile &t = list.addTile();
            t.setCaption(QFileInfo(path).completeBaseName());
            t.setPicturePath(path);
        }
        list.endUpdate();
    }

    RecordingLoader &recorder() {
        if (!m_loader)
            m_loader = new RecordingLoader;
        m_loader->install();
        return *m_loader;
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        TTileList::clearThumbnailCache();
        TTileList::setThumbnailLoader({});
        TTileList::setThumbnailThreads(0);
    }

    void cleanup() {
        if (m_loader)
            m_loader->gate.release(100);
        QVERIFY(TTileList::waitForThumbnailJobs(20000));
        QCoreApplication::processEvents();
        TTileList::setThumbnailLoader({});
        TTileList::setThumbnailThreads(0);
        TTileList::setThumbnailCacheLimit(64ll * 1024 * 1024);
        delete m_loader;
        m_loader = nullptr;
        m_dir.reset();
    }

    // ---------------------------------------------------------------- pages

    void pageCount_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("pages");
        QTest::newRow("empty") << 4 << 4 << 0 << 0;
        QTest::newRow("one tile") << 4 << 4 << 1 << 1;
        QTest::newRow("exactly one page") << 4 << 4 << 16 << 1;
        QTest::newRow("one over") << 4 << 4 << 17 << 2;
        QTest::newRow("exact multiple") << 4 << 4 << 48 << 3;
        QTest::newRow("uneven grid") << 3 << 4 << 25 << 3;
        QTest::newRow("single cell pages") << 1 << 1 << 5 << 5;
        QTest::newRow("zero rows taken as one") << 0 << 4 << 9 << 3;
    }

    void pageCount() {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(int, tiles);
        QFETCH(int, pages);
        TTileList list;
        list.setRows(rows);
        list.setColumns(columns);
        fill(list, tiles);
        QCOMPARE(list.tilesPerPage(), qMax(1, rows) * columns);
        QCOMPARE(list.pageCount(), pages);
        if (tiles > 0)
            QCOMPARE(list.pageOfTile(tiles - 1), pages - 1);
    }

    void setPageIndexClamps_data() {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("expected");
        QTest::newRow("negative") << 40 << -5 << 0;
        QTest::newRow("middle") << 40 << 1 << 1;
        QTest::newRow("last") << 40 << 2 << 2;
        QTest::newRow("past the end") << 40 << 99 << 2;
        QTest::newRow("empty list") << 0 << 3 << 0;
    }

    void setPageIndexClamps() {
        QFETCH(int, tiles);
        QFETCH(int, requested);
        QFETCH(int, expected);
        TTileList list;
        list.setRows(4);
        list.setColumns(4);
        fill(list, tiles);
        QSignalSpy changed(&list, &TTileList::pageChanged);
        list.setPageIndex(requested);
        QCOMPARE(list.pageIndex(), expected);
        QCOMPARE(changed.count(), expected == 0 ? 0 : 1);
    }

    void pageClampsWhenTilesGoOrPagesGrow() {
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        fill(list, 10);  // 3 pages
        list.setPageIndex(2);
        QSignalSpy changed(&list, &TTileList::pageChanged);
        list.removeTile(9);
        list.removeTile(8);  // page 2 is gone
        QCOMPARE(list.pageCount(), 2);
        QCOMPARE(list.pageIndex(), 1);
        list.setRows(4);  // 16 per page: one page
        QCOMPARE(list.pageIndex(), 0);
        list.setPageIndex(1);
        list.clear();
        QCOMPARE(list.pageIndex(), 0);
        QCOMPARE(changed.count(), 2);
    }

    void nextPageEmitsBeforeMoving() {
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        fill(list, 10);
        list.resize(400, 300);
        list.show();
        QStringList log;
        connect(&list, &TTileList::nextPageClick, this,
                [&] { log << QStringLiteral("next@%1").arg(list.pageIndex()); });
        connect(&list, &TTileList::pageChanged, this, [&](int page) { log << QStringLiteral("page@%1").arg(page); });
        auto *next = list.findChild<QToolButton *>(QStringLiteral("nextPageButton"));
        QVERIFY(next);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(log, QStringList({"next@0", "page@1"}));
        QVERIFY(list.nextPage());
        QCOMPARE(list.pageIndex(), 2);
        log.clear();
        // The last page: every press is announced (the handler may act), the list stays.
        QVERIFY(next->isEnabled());
        QVERIFY(!list.nextPage());
        QTest::mouseClick(next, Qt::LeftButton);
        QTest::keyClick(&list, Qt::Key_PageDown);
        QCOMPARE(log, QStringList({"next@2", "next@2", "next@2"}));
        QCOMPARE(list.pageIndex(), 2);
        list.clear();  // nothing to page through: nothing is announced
        log.clear();
        QVERIFY(!list.nextPage());
        QCOMPARE(log, QStringList());
    }

    void nextPageHandlerKeepsLastPageReachable() {
        // The slide-show handler steps back from the last page; pressing "next" must still
        // reach it.
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        fill(list, 10);
        connect(&list, &TTileList::nextPageClick, this, [&] {
            if (list.pageIndex() == list.pageCount() - 1 && list.count() > 1)
                list.setPageIndex(list.pageCount() - 2);
        });
        list.nextPage();
        list.nextPage();
        QCOMPARE(list.pageIndex(), 2);
    }

    void pagerControlsFollowThePage() {
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        list.resize(400, 300);
        list.show();
        auto *prev = list.findChild<QToolButton *>(QStringLiteral("prevPageButton"));
        auto *next = list.findChild<QToolButton *>(QStringLiteral("nextPageButton"));
        auto *label = list.findChild<QLabel *>(QStringLiteral("pageIndicator"));
        QVERIFY(prev && next && label);
        QCOMPARE(label->text(), QString());  // no pages: no indicator
        QVERIFY(!prev->isEnabled() && !next->isEnabled());
        fill(list, 9);
        QCOMPARE(label->text(), QStringLiteral("1 / 3"));
        QVERIFY(!prev->isEnabled() && next->isEnabled());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(label->text(), QStringLiteral("2 / 3"));
        QVERIFY(prev->isEnabled() && next->isEnabled());
        list.setPageIndex(2);
        QCOMPARE(label->text(), QStringLiteral("3 / 3"));
        QVERIFY(prev->isEnabled() && next->isEnabled());  // next is pressed on the last page too
        QTest::mouseClick(prev, Qt::LeftButton);
        QCOMPARE(list.pageIndex(), 1);
        list.setRows(3);  // 6 per page: two pages
        QCOMPARE(label->text(), QStringLiteral("2 / 2"));
        QVERIFY(prev->isEnabled() && next->isEnabled());
        list.setColumns(3);  // 9 per page: one page
        QCOMPARE(label->text(), QStringLiteral("1 / 1"));
        QVERIFY(!prev->isEnabled() && next->isEnabled());
        list.setRows(2);
        list.setColumns(2);
        list.setPageIndex(1);
        // Buttons and label sit below the grid, clear of every tile.
        for (int i = 4; i < 8; ++i)
            QVERIFY(!list.tileRect(i).intersects(next->geometry()));
    }

    void cellSizes() {
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        fill(list, 6);
        list.resize(620, 420);
        // 0: cells share the widget out, the grid reaches the far side.
        const QRect last = list.tileRect(5);
        QVERIFY(list.width() - last.right() < 16);
        QVERIFY(list.tileRect(0).width() > 150);
        const QSize a = list.tileRect(0).size(), b = list.tileRect(4).size();  // leftover pixels spread
        QVERIFY(qAbs(a.width() - b.width()) <= 1 && qAbs(a.height() - b.height()) <= 1);
        QVERIFY(list.tileRect(0).bottom() < list.tileRect(3).top());
        list.setRowHeight(90);
        list.setColumnWidth(120);
        QCOMPARE(list.tileRect(0).size(), QSize(120, 90));
        QCOMPARE(list.tileRect(4).size(), QSize(120, 90));
        QCOMPARE(list.tileRect(4).left() - list.tileRect(3).left(), 120 + list.tileSpacing());
        QVERIFY(list.tileRect(6).isNull());
        list.setContentsMargins(0, 40, 0, 0);  // room for a button placed on the list
        QVERIFY(list.tileRect(0).top() >= 40);
    }

    // Picture tiles keep a shape a photo can be seen in at every list size: a wide, low list
    // (the photo list of a maximised window) leaves room at its sides instead of drawing strips,
    // and a tall, narrow one leaves room below; text tiles still share the whole list out.
    void pictureTilesKeepTheirShape_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::newRow("maximised photo list") << QSize(1904, 343) << 4 << 4;
        QTest::newRow("very wide") << QSize(3000, 200) << 2 << 3;
        QTest::newRow("first-run photo list") << QSize(568, 343) << 4 << 4;
        QTest::newRow("tall and narrow") << QSize(300, 1400) << 2 << 2;
        QTest::newRow("one cell") << QSize(900, 200) << 1 << 1;
    }
    void pictureTilesKeepTheirShape() {
        QFETCH(QSize, size);
        QFETCH(int, rows);
        QFETCH(int, columns);
        TTileList list;
        list.setRows(rows);
        list.setColumns(columns);
        list.setTileLayout(TTileList::Bitmap | TTileList::Caption);
        fill(list, rows * columns);
        list.resize(size);
        QRect all;
        for (int i = 0; i < rows * columns; ++i) {
            const QRect r = list.tileRect(i);
            QVERIFY2(r.width() <= 2 * r.height() + 1 && r.height() <= 2 * r.width() + 1,
                     qPrintable(QStringLiteral("tile %1 is %2x%3").arg(i).arg(r.width()).arg(r.height())));
            QVERIFY(list.rect().contains(r));
            for (int j = 0; j < i; ++j)
                QVERIFY(!r.intersects(list.tileRect(j)));
            all |= r;
        }
        QCOMPARE(list.tileAt(list.tileRect(rows * columns - 1).center()), rows * columns - 1);
        // A wide list centres its grid; a tall one keeps it at the top.
        if (size.width() > size.height())
            QVERIFY(qAbs((all.left() - list.rect().left()) - (list.rect().right() - all.right())) <= 2);
        else
            QVERIFY(all.top() < 20);

        list.setTileLayout(TTileList::Caption | TTileList::Notes);  // text tiles: no picture to keep
        QVERIFY(list.width() - list.tileRect(columns - 1).right() < 16);
    }

    // ---------------------------------------------------------------- updates

    void beginEndUpdateSuppressesRepaint() {
        CountingList list;
        list.resize(500, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTest::qWait(30);
        QSignalSpy customized(&list, &TTileList::customizeTile);
        list.paints = 0;
        list.beginUpdate();
        fill(list, 30);
        list.setRows(3);
        list.setColumns(3);
        list.setPageIndex(1);
        list.tile(10).setCaption(QStringLiteral("renamed"));
        list.setSelectedTileIndex(11);
        list.setTileLayout(TTileList::Notes | TTileList::Content);
        QTest::qWait(80);
        QCOMPARE(list.paints, 0);
        QCOMPARE(customized.count(), 0);
        auto *label = list.findChild<QLabel *>(QStringLiteral("pageIndicator"));
        QCOMPARE(label->text(), QString());  // no relayout either
        list.endUpdate();
        QTRY_COMPARE(list.paints, 1);
        QTest::qWait(80);
        QCOMPARE(list.paints, 1);
        QCOMPARE(label->text(), QStringLiteral("2 / 4"));
        QCOMPARE(customized.count(), 9);
    }

    void beginEndUpdateNests() {
        CountingList list;
        list.resize(500, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTest::qWait(30);
        list.paints = 0;
        list.beginUpdate();
        list.beginUpdate();
        fill(list, 5);
        list.endUpdate();
        QVERIFY(list.isUpdating());
        fill(list, 5);
        QTest::qWait(60);
        QCOMPARE(list.paints, 0);
        list.endUpdate();
        QVERIFY(!list.isUpdating());
        QTRY_COMPARE(list.paints, 1);
        list.endUpdate();  // unbalanced: ignored
        QVERIFY(!list.isUpdating());
    }

    // ---------------------------------------------------------------- mouse and keys

    void mouseClickSelectsThenClicks_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << 0 << 0;
        QTest::newRow("last of page") << 0 << 5;
        QTest::newRow("second page") << 1 << 8;
        QTest::newRow("last tile") << 1 << 9;
    }

    void mouseClickSelectsThenClicks() {
        QFETCH(int, page);
        QFETCH(int, index);
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        fill(list, 10);
        list.resize(600, 400);
        list.show();
        list.setPageIndex(page);
        int clicked = -1, selectedAtClick = -2;
        connect(&list, &TTileList::tileClick, this, [&](int i) {
            clicked = i;
            selectedAtClick = list.selectedTileIndex();
        });
        QTest::mouseClick(&list, Qt::LeftButton, {}, list.tileRect(index).center());
        QCOMPARE(clicked, index);
        QCOMPARE(selectedAtClick, index);
        QCOMPARE(list.selectedTile().tag(), index);
    }

    void mouseMissesGiveNoClick() {
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        fill(list, 8);  // second page has two tiles and four empty cells
        list.resize(600, 400);
        list.show();
        QSignalSpy clicks(&list, &TTileList::tileClick);
        const QRect a = list.tileRect(0), b = list.tileRect(1);
        QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint((a.right() + b.left()) / 2, a.center().y()));
        QTest::mousePress(&list, Qt::LeftButton, {}, a.center());
        QTest::mouseRelease(&list, Qt::LeftButton, {}, b.center());  // dragged off: no click
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(list.selectedTileIndex(), 0);
        list.setPageIndex(1);
        const QPoint emptyCell = list.tileRect(7).center() + QPoint(list.tileRect(7).width() + 8, 0);
        QTest::mouseClick(&list, Qt::LeftButton, {}, emptyCell);
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(list.tileAt(emptyCell), -1);
    }

    void keyboardNavigation_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("page");
        // 14 tiles, 2 rows of 3: pages of 6.
        QTest::newRow("right from none") << -1 << int(Qt::Key_Right) << 0 << 0;
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << 1 << 0;
        QTest::newRow("left at start") << 0 << int(Qt::Key_Left) << 0 << 0;
        QTest::newRow("up") << 4 << int(Qt::Key_Up) << 1 << 0;
        QTest::newRow("up in first row") << 1 << int(Qt::Key_Up) << 1 << 0;
        QTest::newRow("down") << 1 << int(Qt::Key_Down) << 4 << 0;
        QTest::newRow("down onto next page") << 4 << int(Qt::Key_Down) << 7 << 1;
        QTest::newRow("right onto next page") << 5 << int(Qt::Key_Right) << 6 << 1;
        QTest::newRow("down to shorter last row") << 11 << int(Qt::Key_Down) << 13 << 2;
        QTest::newRow("down in last row") << 12 << int(Qt::Key_Down) << 12 << 2;
        QTest::newRow("home") << 9 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("end") << 3 << int(Qt::Key_End) << 13 << 2;
        QTest::newRow("page down keeps the cell") << 2 << int(Qt::Key_PageDown) << 8 << 1;
        QTest::newRow("page up keeps the cell") << 8 << int(Qt::Key_PageUp) << 2 << 0;
        QTest::newRow("page down to a short page") << 11 << int(Qt::Key_PageDown) << 13 << 2;
        QTest::newRow("page down on last page") << 13 << int(Qt::Key_PageDown) << 13 << 2;
    }

    void keyboardNavigation() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(int, page);
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        fill(list, 14);
        list.setSelectedTileIndex(start);
        if (start >= 0)
            list.setPageIndex(list.pageOfTile(start));
        QSignalSpy clicks(&list, &TTileList::tileClick);
        QTest::keyClick(&list, Qt::Key(key));
        QCOMPARE(list.selectedTileIndex(), expected);
        QCOMPARE(list.pageIndex(), page);
        QCOMPARE(clicks.count(), 0);
    }

    void enterClicksSelectedTile() {
        TTileList list;
        fill(list, 5);
        QSignalSpy clicks(&list, &TTileList::tileClick);
        QSignalSpy keys(&list, &TTileList::keyDown);
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(clicks.count(), 0);  // nothing selected
        list.setSelectedTileIndex(3);
        QTest::keyClick(&list, Qt::Key_Return);
        QTest::keyClick(&list, Qt::Key_Enter);
        QCOMPARE(clicks.count(), 2);
        QCOMPARE(clicks.at(0).at(0).toInt(), 3);
        QTest::keyClick(&list, Qt::Key_Delete);  // not the list's key: announced, not consumed
        QCOMPARE(keys.count(), 4);
        QCOMPARE(keys.last().at(0).toInt(), int(Qt::Key_Delete));
    }

    void keyboardFilter_data() {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QString>("typed");  // '|' waits longer than the type-ahead pause
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("page");
        QTest::newRow("first letter") << true << "b" << 1 << 0;
        QTest::newRow("two letters") << true << "br" << 2 << 0;
        QTest::newRow("case ignored") << true << "BRO" << 3 << 0;
        QTest::newRow("on another page") << true << "ba" << 6 << 1;
        QTest::newRow("pause starts over") << true << "b|c" << 4 << 1;
        QTest::newRow("no match") << true << "x" << -1 << 0;
        QTest::newRow("no match keeps selection") << true << "dx" << 5 << 1;
        QTest::newRow("filter off") << false << "b" << -1 << 0;
    }

    void keyboardFilter() {
        QFETCH(bool, filter);
        QFETCH(QString, typed);
        QFETCH(int, expected);
        QFETCH(int, page);
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        for (const char *name : {"Alpha", "Beach", "Bridge", "brook", "Canyon", "Delta", "Bay"})
            list.addTile().setCaption(QString::fromLatin1(name));
        list.setKeyboardFilter(filter);
        list.setKeyboardSearchTimeout(300);
        QSignalSpy clicks(&list, &TTileList::tileClick);
        for (QChar c : typed) {
            if (c == QLatin1Char('|'))
                QTest::qWait(700);
            else
                QTest::keyClick(&list, c.toLatin1());
        }
        QCOMPARE(list.selectedTileIndex(), expected);
        QCOMPARE(list.pageIndex(), page);
        QCOMPARE(clicks.count(), 0);
    }

    // ---------------------------------------------------------------- customise

    void customizeTileOncePerPreparedTile() {
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        fill(list, 10);
        QList<int> seen;
        connect(&list, &TTileList::customizeTile, this, [&](int i) {
            seen << i;
            list.tile(i).setDetailSizePercentage(85);
        });
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_COMPARE(seen, QList<int>({0, 1, 2, 3}));
        QCOMPARE(list.tile(2).detailSizePercentage(), 85);
        QCOMPARE(list.tile(4).detailSizePercentage(), 100);  // not prepared yet
        list.update();
        QTest::qWait(50);
        QCOMPARE(seen.size(), 4);  // a repaint is not a new preparation
        list.tile(1).setCaption(QStringLiteral("changed"));
        QTRY_COMPARE(seen.size(), 5);
        QCOMPARE(seen.last(), 1);
        list.setPageIndex(1);
        QTRY_COMPARE(seen.size(), 9);
        QCOMPARE(seen.mid(5), QList<int>({4, 5, 6, 7}));
        list.tile(2).setBadge(QStringLiteral("jpg"));  // off the page: prepared when shown
        QTest::qWait(50);
        QCOMPARE(seen.size(), 9);
        list.setPageIndex(0);
        QTRY_COMPARE(seen.size(), 10);
        QCOMPARE(seen.last(), 2);
    }

    void customizeHandlerMayEmptyTheList() {
        TTileList list;
        fill(list, 6);
        connect(&list, &TTileList::customizeTile, this, [&](int i) {
            if (i == 1)
                list.clear();
        });
        list.resize(400, 300);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_COMPARE(list.count(), 0);
        QTest::qWait(30);
    }

    // ---------------------------------------------------------------- selection

    void selectionFollowsRemoval() {
        TTileList list;
        fill(list, 5);
        list.setSelectedTileIndex(3);
        list.removeTile(1);
        QCOMPARE(list.selectedTileIndex(), 2);
        QCOMPARE(list.selectedTile().tag(), 3);
        list.removeTile(2);
        QCOMPARE(list.selectedTileIndex(), -1);
        QVERIFY_THROWS_EXCEPTION(EAppError, list.selectedTile());
        QVERIFY_THROWS_EXCEPTION(EAppError, list.tile(3));
        list.setSelectedTileIndex(7);  // out of range: none
        QCOMPARE(list.selectedTileIndex(), -1);
        QCOMPARE(list.tile(2).index(), 2);
    }

    // ---------------------------------------------------------------- thumbnails

    void thumbnailsLoadInBackground_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("jpeg") << "jpg";
    }

    void thumbnailsLoadInBackground() {
        QFETCH(QString, format);
        QStringList paths;
        for (int i = 0; i < 6; ++i)
            paths << writePicture(m_dir->path(), QStringLiteral("pic%1.%2").arg(i).arg(format), Palette[i]);
        paths << QDir(m_dir->path()).filePath(QStringLiteral("missing.") + format);
        const QString broken = QDir(m_dir->path()).filePath(QStringLiteral("broken.") + format);
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is no picture at all");
        }
        paths << broken;
        RecordingLoader &rec = recorder();

        TTileList list;
        list.setRows(2);
        list.setColumns(4);
        list.resize(820, 460);
        QSignalSpy loaded(&list, &TTileList::thumbnailsLoaded);
        load(list, paths);
        list.show();
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(loaded.count(), 1);

        const QSize box = list.thumbnailSize();
        QVERIFY(box.width() >= 100 && box.height() >= 60);
        for (int i = 0; i < 6; ++i) {
            const TTile &t = list.tile(i);
            QCOMPARE(t.thumbnailState(), TTile::ThumbnailState::Loaded);
            const QImage thumb = t.thumbnail();
            // Decoded at display size: covers the picture box, no bigger than needed.
            QVERIFY2(thumb.width() >= box.width() && thumb.height() >= box.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(thumb.width()).arg(thumb.height())));
            QVERIFY(thumb.width() == box.width() || thumb.height() == box.height());
            QVERIFY2(near(centre(thumb), Palette[i]), qPrintable(centre(thumb).name()));
        }
        for (int i : {6, 7}) {
            QCOMPARE(list.tile(i).thumbnailState(), TTile::ThumbnailState::Failed);
            QVERIFY(!list.tile(i).hasPicture());
        }
        const QList<QThread *> threads = rec.threads;
        QVERIFY(!threads.isEmpty());
        for (QThread *t : threads)
            QVERIFY(t != QCoreApplication::instance()->thread());
        QVERIFY(!rec.snapshot().contains(paths[6]));  // a missing file is not even decoded

        // And they are drawn: the tile shows the picture's colour.
        const QImage shot = list.grab().toImage();
        const QRect r = list.tileRect(2);
        QVERIFY(near(shot.pixelColor(r.center().x(), r.top() + r.height() / 3), Palette[2], 20));
    }

    void visiblePageDecodesFirst() {
        TTileList::setThumbnailThreads(1);
        const QStringList paths = pictures(12);
        RecordingLoader &rec = recorder();
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        list.resize(400, 300);
        list.beginUpdate();
        load(list, paths);
        list.setPageIndex(2);
        list.endUpdate();
        list.show();
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(rec.snapshot(), paths.mid(8) + paths.mid(0, 8));
    }

    void pageSwitchServesTheNewPageFirst() {
        TTileList::setThumbnailThreads(1);
        const QStringList paths = pictures(12);
        RecordingLoader &rec = recorder();
        rec.holdPath = paths[0];
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        list.resize(400, 300);
        load(list, paths);
        list.show();
        QVERIFY(rec.entered.tryAcquire(1, 10000));
        list.setPageIndex(2);
        rec.gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(rec.snapshot(), QStringList{paths[0]} + paths.mid(8) + paths.mid(1, 7));
    }

    // A decode for a tile scrolled off the page is cancelled: it gives way to the new page and
    // its tile is decoded again later, not left without a picture.
    void aDecodeScrolledAwayIsCancelled() {
        TTileList::setThumbnailThreads(1);
        const QStringList paths = pictures(12);
        std::atomic<bool> sawCancel{false};
        QSemaphore entered;
        QMutex mutex;
        QStringList calls;
        TTileList::setThumbnailLoader([&](const QString &path, const QSize &size) {
            {
                QMutexLocker lock(&mutex);
                calls << path;
            }
            const Picture::Cancellation *cancel = Picture::CancellationScope::current();
            if (path == paths[0] && !sawCancel) {
                entered.release();
                QElapsedTimer waited;
                waited.start();
                while (cancel && !cancel->isCancelled() && waited.elapsed() < 10000)
                    QThread::msleep(2);
                sawCancel = cancel && cancel->isCancelled();
                return QImage();
            }
            return TTileList::defaultThumbnailLoader(path, size);
        });
        TTileList list;
        list.setRows(2);
        list.setColumns(2);
        list.resize(400, 300);
        load(list, paths);
        list.show();
        QVERIFY(entered.tryAcquire(1, 10000));
        list.setPageIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(sawCancel);
        QMutexLocker lock(&mutex);
        QCOMPARE(calls, QStringList{paths[0]} + paths.mid(8) + paths.mid(0, 8));
        for (int i = 0; i < list.count(); ++i)
            QCOMPARE(list.tile(i).thumbnailState(), TTile::ThumbnailState::Loaded);
    }

    void cacheServesSecondLoad() {
        const QStringList paths = pictures(6);
        RecordingLoader &rec = recorder();
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        list.resize(600, 400);
        list.show();
        load(list, paths);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(rec.count(), 6);
        QVERIFY(TTileList::thumbnailCacheBytes() > 0);

        // Back to a show already shown: pictures are there at once, nothing is decoded.
        load(list, paths);
        QVERIFY(!list.thumbnailsPending());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(list.tile(i).thumbnailState(), TTile::ThumbnailState::Loaded);
        TTileList other;  // another list of the same size shares the cache
        other.setRows(2);
        other.setColumns(3);
        other.resize(600, 400);
        load(other, paths);
        QVERIFY(!other.thumbnailsPending());
        QVERIFY(near(centre(other.tile(4).thumbnail()), Palette[4]));
        QTest::qWait(30);
        QCOMPARE(rec.count(), 6);
    }

    void cacheKeyFollowsFileTime() {
        const QString path = writePicture(m_dir->path(), QStringLiteral("a.png"), Qt::red);
        RecordingLoader &rec = recorder();
        TTileList list;
        list.resize(500, 400);
        list.show();
        load(list, {path});
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(near(centre(list.tile(0).thumbnail()), Qt::red));
        // The photo is replaced on disk: the cache must not serve the old picture.
        writePicture(m_dir->path(), QStringLiteral("a.png"), Qt::blue);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        f.close();
        load(list, {path});
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(rec.count(), 2);
        QVERIFY(near(centre(list.tile(0).thumbnail()), Qt::blue));
    }

    void cacheIsBounded() {
        const QStringList paths = pictures(6);
        RecordingLoader &rec = recorder();
        TTileList list;
        list.setRows(2);
        list.setColumns(3);
        list.resize(600, 400);
        list.show();
        load(list, paths);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        const qint64 each = TTileList::thumbnailCacheBytes() / 6;
        QVERIFY(each > 1024);

        TTileList::clearThumbnailCache();
        TTileList::setThumbnailCacheLimit(each * 5 / 2);
        load(list, paths);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(rec.count(), 12);
        QVERIFY(TTileList::thumbnailCacheBytes() <= TTileList::thumbnailCacheLimit());
        QVERIFY(TTileList::thumbnailCacheBytes() > 0);
        load(list, paths);  // at most two survived
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(rec.count() >= 16);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(list.tile(i).thumbnailState(), TTile::ThumbnailState::Loaded);
    }

    void clearWhileLoadingDropsLateResults_data() {
        QTest::addColumn<bool>("newTileHasPicture");
        QTest::newRow("new tile without picture") << false;
        QTest::newRow("new tile with another picture") << true;
    }

    void clearWhileLoadingDropsLateResults() {
        QFETCH(bool, newTileHasPicture);
        const QString late = writePicture(m_dir->path(), QStringLiteral("late.png"), Qt::red);
        const QString fresh = writePicture(m_dir->path(), QStringLiteral("fresh.png"), Qt::green);
        RecordingLoader &rec = recorder();
        rec.holdPath = late;
        TTileList list;
        list.resize(500, 400);
        list.show();
        load(list, {late});
        QVERIFY(rec.entered.tryAcquire(1, 10000));
        QVERIFY(list.thumbnailsPending());

        list.clear();
        QVERIFY(!list.thumbnailsPending());
        TTile &t = list.addTile();
        t.setCaption(QStringLiteral("fresh"));
        if (newTileHasPicture)
            t.setPicturePath(fresh);
        rec.gate.release();
        QVERIFY(TTileList::waitForThumbnailJobs(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(TTileList::waitForThumbnailJobs(20000));
        QCoreApplication::processEvents();
        if (newTileHasPicture) {
            QVERIFY(near(centre(list.tile(0).thumbnail()), Qt::green));
        } else {
            QCOMPARE(list.tile(0).thumbnailState(), TTile::ThumbnailState::None);
            QVERIFY(!list.tile(0).hasPicture());
        }
    }

    void pathChangedWhileDecoding() {
        // The old decode returns while the new one still runs: it must neither land nor
        // disturb the new one.
        if (QThread::idealThreadCount() < 2)
            QSKIP("needs two decoding threads");
        TTileList::setThumbnailThreads(2);
        const QString first = writePicture(m_dir->path(), QStringLiteral("first.png"), Qt::red);
        const QString second = writePicture(m_dir->path(), QStringLiteral("second.png"), Qt::blue);
        auto firstEntered = std::make_shared<QSemaphore>(), firstGate = std::make_shared<QSemaphore>();
        auto secondEntered = std::make_shared<QSemaphore>(), secondGate = std::make_shared<QSemaphore>();
        TTileList::setThumbnailLoader([=](const QString &path, const QSize &size) {
            const bool isFirst = path == first;
            (isFirst ? firstEntered : secondEntered)->release();
            (isFirst ? firstGate : secondGate)->tryAcquire(1, 10000);
            return TTileList::defaultThumbnailLoader(path, size);
        });
        TTileList list;
        list.resize(500, 400);
        list.show();
        load(list, {first});
        QVERIFY(firstEntered->tryAcquire(1, 10000));
        list.tile(0).setPicturePath(second);
        QTRY_COMPARE(secondEntered->available(), 1);
        firstGate->release();
        QTest::qWait(200);  // the old result comes back first
        QVERIFY(list.thumbnailsPending());
        secondGate->release();
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 10000);
        QCOMPARE(list.tile(0).thumbnailState(), TTile::ThumbnailState::Loaded);
        QVERIFY(near(centre(list.tile(0).thumbnail()), Qt::blue));
    }

    void deletingListWhileLoading() {
        const QString path = writePicture(m_dir->path(), QStringLiteral("slow.png"), Qt::red);
        RecordingLoader &rec = recorder();
        rec.holdPath = path;
        auto *list = new TTileList;
        list->resize(500, 400);
        list->show();
        load(*list, {path});
        QVERIFY(rec.entered.tryAcquire(1, 10000));
        delete list;
        rec.gate.release();
        QVERIFY(TTileList::waitForThumbnailJobs(20000));
        QCoreApplication::processEvents();
        // The finished decode still fills the cache for the next list.
        TTileList again;
        again.resize(500, 400);
        load(again, {path});
        QVERIFY(!again.thumbnailsPending());
        QCOMPARE(rec.count(), 1);
    }

    void picturesWaitForBitmapLayout() {
        const QStringList paths = pictures(2);
        RecordingLoader &rec = recorder();
        TTileList list;
        list.setTileLayout(TTileList::Notes | TTileList::Content | TTileList::Detail);
        list.resize(500, 400);
        list.show();
        load(list, paths);
        QVERIFY(!list.thumbnailsPending());
        QTest::qWait(50);
        QCOMPARE(rec.count(), 0);  // a list that draws no pictures decodes none
        list.setTileLayout(list.tileLayout() | TTileList::Bitmap);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QCOMPARE(list.tile(1).thumbnailState(), TTile::ThumbnailState::Loaded);
    }

    // ---------------------------------------------------------------- looks

    void styleSheetSetsColours() {
        TTileList list;
        list.setStyleSheet(
            QStringLiteral("TTileList { qproperty-accentColor: #ff0000; qproperty-badgeColor: #00aa00; }"));
        fill(list, 4);
        list.setSelectedTileIndex(0);
        list.resize(500, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.accentColor(), QColor(255, 0, 0));
        QCOMPARE(list.badgeColor(), QColor(0, 170, 0));
        const QImage shot = list.grab().toImage();
        const QRect r = list.tileRect(0);
        const QColor ring = shot.pixelColor(r.left() + 2, r.center().y());
        QVERIFY2(ring.red() > 200 && ring.green() < 90 && ring.blue() < 90, qPrintable(ring.name()));
        const QRect other = list.tileRect(1);  // unselected tiles carry no accent
        const QColor plain = shot.pixelColor(other.left() + 2, other.center().y());
        QVERIFY2(!(plain.red() > 200 && plain.green() < 90), qPrintable(plain.name()));
    }
};

QTEST_MAIN(TileListTest)
#include "tst_tiles.moc"
