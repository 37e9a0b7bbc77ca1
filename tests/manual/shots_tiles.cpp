// Pictures of the photo, music and message tile lists for a person to look at (not a test):
//   shots_tiles OUTDIR
// Saves tiles.png, tiles-page2.png, tiles-compact.png, tiles-text.png and tiles-empty.png.
#include "platform/tiles/TileList.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TileShots : public QObject {
    Q_OBJECT
public:
    explicit TileShots(const QString &out) : m_out(out) {}

private slots:
    void tileLists() {
        const QString out = m_out;
        QDir().mkpath(out);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const char *names[] = {"Beach sunset", "Harbour",      "Mountain lake", "Old town",  "Garden",
                               "Lighthouse",   "Forest trail", "Desert road",   "Snow peak", "City lights",
                               "Vineyard",     "Waterfall",    "Market day",    "Night sky"};
        QStringList paths;
        for (int i = 0; i < 14; ++i) {
            QImage img(i % 3 == 1 ? QSize(600, 800) : QSize(800, 560), QImage::Format_RGB32);
            QPainter p(&img);
            QLinearGradient sky(0, 0, 0, img.height());
            const QColor c = QColor::fromHsv((i * 47) % 360, 150, 235);
            sky.setColorAt(0, c.lighter(130));
            sky.setColorAt(1, c.darker(160));
            p.fillRect(img.rect(), sky);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(255, 240, 200));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(img.width() * 0.72, img.height() * 0.3), img.width() * 0.08, img.width() * 0.08);
            QPainterPath hills;
            hills.moveTo(0, img.height());
            hills.lineTo(0, img.height() * 0.7);
            hills.cubicTo(img.width() * 0.3, img.height() * (0.45 + 0.03 * (i % 4)), img.width() * 0.6,
                          img.height() * 0.85, img.width(), img.height() * 0.62);
            hills.lineTo(img.width(), img.height());
            p.fillPath(hills, QColor::fromHsv((i * 47 + 120) % 360, 120, 90));
            p.end();
            const QString ext = i % 4 == 3 ? QStringLiteral("png") : QStringLiteral("jpg");
            paths << QDir(dir.path()).filePath(QStringLiteral("photo%1.%2").arg(i).arg(ext));
            QVERIFY(img.save(paths.last()));
        }
        TTileList list;
        list.setRows(3);
        list.setColumns(4);
        list.setTileLayout(TTileList::Bitmap | TTileList::Caption | TTileList::Content | TTileList::Detail |
                           TTileList::DetailNotes | TTileList::DetailContent);
        connect(&list, &TTileList::customizeTile, this, [&](int i) { list.tile(i).setDetailSizePercentage(85); });
        list.resize(760, 560);
        list.beginUpdate();
        for (int i = 0; i < 14; ++i) {
            TTile &t = list.addTile();
            t.setCaption(QString::fromLatin1(names[i]));
            t.setNotes(t.caption());
            t.setDetailCaption(t.caption());
            t.setDetailNotes(paths[i]);
            t.setBadge(QFileInfo(paths[i]).suffix());
            t.setPicturePath(paths[i]);
        }
        list.addTile();  // keeps the last page from being empty of odd cases
        list.tile(14).setCaption(QStringLiteral("Missing photo"));
        list.tile(14).setBadge(QStringLiteral("jpg"));
        list.tile(14).setPicturePath(QDir(dir.path()).filePath(QStringLiteral("gone.jpg")));
        list.setSelectedTileIndex(5);
        list.endUpdate();
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QTest::mouseMove(&list, list.tileRect(2).center());
        QTest::qWait(50);
        QVERIFY(list.grab().save(QDir(out).filePath(QStringLiteral("tiles.png"))));
        list.setPageIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(list.grab().save(QDir(out).filePath(QStringLiteral("tiles-page2.png"))));

        // The photo list as the Slide Shows tab sizes it: 343 high, 4 by 4.
        list.setPageIndex(0);
        list.setRows(4);
        list.setColumns(4);
        list.resize(760, 343);
        QTRY_VERIFY_WITH_TIMEOUT(!list.thumbnailsPending(), 20000);
        QVERIFY(list.grab().save(QDir(out).filePath(QStringLiteral("tiles-compact.png"))));

        // Text tiles: the music and message lists.
        TTileList music;
        music.setRows(3);
        music.setColumns(4);
        music.setTileLayout(TTileList::Caption | TTileList::Content | TTileList::Detail | TTileList::DetailNotes |
                            TTileList::DetailContent);
        connect(&music, &TTileList::customizeTile, this, [&](int i) { music.tile(i).setDetailSizePercentage(80); });
        music.resize(760, 360);
        const char *songs[] = {"Morning theme", "Waves", "Travel song with a rather long name",
                               "Finale",        "Intro", "Piano 2"};
        const char *exts[] = {"mp3", "wav", "mp3", "mid", "wma", "mp3"};
        for (int i = 0; i < 6; ++i) {
            TTile &t = music.addTile();
            t.setCaption(QString::fromLatin1(songs[i]));
            t.setNotes(t.caption());
            t.setDetailCaption(t.caption());
            t.setDetailNotes(QStringLiteral("/home/ann/Music/%1.%2").arg(t.caption(), QLatin1String(exts[i])));
            t.setBadge(QString::fromLatin1(exts[i]));
        }
        TTile &mail = music.addTile();
        mail.setCaption(QStringLiteral("03 Mar 2024 09:41:07ann@example.org"));
        mail.setDetailCaption(QStringLiteral("Photos from the weekend trip"));
        mail.setDetailNotes(mail.detailCaption());
        mail.setBadge(QStringLiteral("*"));
        music.setSelectedTileIndex(1);
        music.show();
        QVERIFY(QTest::qWaitForWindowExposed(&music));
        QVERIFY(music.grab().save(QDir(out).filePath(QStringLiteral("tiles-text.png"))));

        TTileList empty;
        empty.resize(400, 200);
        empty.show();
        QVERIFY(QTest::qWaitForWindowExposed(&empty));
        QVERIFY(empty.grab().save(QDir(out).filePath(QStringLiteral("tiles-empty.png"))));
    }

private:
    QString m_out;
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: shots_tiles OUTDIR\n");
        return 2;
    }
    TileShots shots(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    return QTest::qExec(&shots, 1, argv);
}

#include "shots_tiles.moc"
