#include "AppFixture.h"
#include "JpegFixtures.h"
#include "ViewFixture.h"
#include "platform/filters/FilterManager.h"
#include "platform/images/DecodeBudget.h"
#include "platform/images/Picture.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "slideshows/PictureBox.h"
#include "slideshows/ViewTab.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImageReader>
#include <QtTest>

namespace {
QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(40 + (x * 180) / w, 60 + (y * 150) / h, 200 - (x * 120) / w));
    return img;
}
QImage filtered(const QString &name, double value, const QImage &input) {
    auto f = FilterManager::create(name);
    f->setValue(FilterManager::info(name).parameters.first().name, value);
    f->setValue("Input", input);
    return f->output().convertToFormat(QImage::Format_RGB32);
}
void leave(QWidget *slider) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(slider, &out);
}
}  // namespace

class TestPhotoAdjust : public QObject {
    Q_OBJECT
    TViewTab *v() { return Vantrel1->ViewTab; }
    void load(AppFixture &app, const QImage &img) {
        Q_UNUSED(app);
        PictureBox::setBitmap(v()->Image1, img);
        PictureBox::setBitmap(v()->Image2, img);
    }
    QImage result() { return v()->adjustedPicture().convertToFormat(QImage::Format_RGB32); }

private slots:
    void sliderStartsAgainFromWorkingCopy() {
        AppFixture app;
        app.start();
        const QImage base = gradient(64, 48);
        load(app, base);
        v()->TrackBar5->setFValue(0.5);
        v()->TrackBar5->setFValue(0.2);  // not 0.7: each change starts from Image2
        QCOMPARE(result(), filtered("HueAdjust", 0.2, base));
        QCOMPARE(PictureBox::bitmap(v()->Image2).convertToFormat(QImage::Format_RGB32), base);

        leave(v()->TrackBar5);  // commits into the working copy
        const QImage once = filtered("HueAdjust", 0.2, base);
        QCOMPARE(PictureBox::bitmap(v()->Image2).convertToFormat(QImage::Format_RGB32), once);
        v()->TrackBar5->setFValue(0.3);
        QCOMPARE(result(), filtered("HueAdjust", 0.3, once));
    }

    void brightnessZeroStillAppliesContrastThenSharpenBuildsOnIt() {
        AppFixture app;
        app.start();
        const QImage base = gradient(64, 48);
        load(app, base);
        v()->TrackBar4->setFValue(0.3);
        v()->TrackBar4->setFValue(0.0);
        const QImage bright = result();
        QVERIFY(bright != base);  // contrast 1.5 at brightness 0
        QCOMPARE(bright, filtered("Contrast", 0.0, base));
        leave(v()->TrackBar4);
        v()->TrackBar6->setFValue(1.5);
        QCOMPARE(result(), filtered("Sharpen", 1.5, bright));
    }

    void largePhotoPreviewsAtShownSizeAndKeepsFullSize() {
        AppFixture app;
        app.start();
        const QImage base = gradient(4000, 3000);
        load(app, base);
        v()->TrackBar5->setFValue(0.4);
        const QImage shown = PictureBox::bitmap(v()->Image1);
        QVERIFY2(shown.width() < 1000, "the preview is filtered at its drawn size");
        const QImage full = v()->adjustedPicture();
        QCOMPARE(full.size(), QSize(4000, 3000));
        QCOMPARE(full.convertToFormat(QImage::Format_RGB32), filtered("HueAdjust", 0.4, base));
        // A tile click or a transition frame that writes the preview replaces the pending adjustment.
        v()->TrackBar5->setFValue(0.1);
        const QImage other = gradient(30, 20);
        PictureBox::setBitmap(v()->Image1, other);
        QCOMPARE(v()->adjustedPicture(), other);
    }

    void previewDoubleClickTogglesFitAndStretch() {
        AppFixture app;
        app.start();
        QVERIFY(!PictureBox::stretch(v()->Image1));
        v()->Image1DblClick();
        QVERIFY(PictureBox::stretch(v()->Image1));
        v()->Image1DblClick();
        QVERIFY(!PictureBox::stretch(v()->Image1));
    }

    void savePhotoNamesAndFormats() {
        AppFixture app;
        app.start();
        load(app, gradient(40, 30));
        const QString dir = app.path("out");
        QDir().mkdir(dir);
        app.dialogs.files.enqueue({dir + "/holiday"});
        v()->VSaveBtnClick();
        QCOMPARE(app.dialogs.fileRequests.last().fileName, QString("SavePhoto1.jpg"));
        QCOMPARE(app.dialogs.fileRequests.last().title, QString("Save Photo"));
        QCOMPARE(app.dialogs.fileRequests.last().filterIndex, 3);
        QCOMPARE(QImageReader(dir + "/holiday.jpg").format(), QByteArray("jpeg"));

        v()->VSaveBtnClick();  // cancelled: the counter still moves on
        app.dialogs.files.enqueue({dir + "/holiday.png"});
        v()->VSaveBtnClick();
        QCOMPARE(app.dialogs.fileRequests.last().fileName, QString("SavePhoto3.jpg"));
        QCOMPARE(QImageReader(dir + "/holiday.png").format(), QByteArray("png"));
    }

    void savePhotoFailuresAreShown_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("no picture extension") << "photo.abc";
        QTest::newRow("dot only in folder") << "d.x/photo";
        QTest::newRow("folder that is a file") << "plain/photo.jpg";
    }
    void savePhotoFailuresAreShown() {
        QFETCH(QString, name);
        AppFixture app;
        app.start();
        load(app, gradient(40, 30));
        QDir().mkdir(app.path("d.x"));
        QFile f(app.path("plain"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        app.dialogs.files.enqueue({app.path(name)});
        QVERIFY(!Handlers::guarded([&] { v()->VSaveBtnClick(); }));
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY(!QFile::exists(app.path(name)));
        QVERIFY(!QFile::exists(app.path(name + ".jpg")));
    }

    // A photo clicked on the Slide Shows tab is kept at the size it is drawn at, however many
    // pixels its file holds, and so is its adjusted copy; what the boxes keep counts against the
    // decode budget.
    void aClickedAndAdjustedPhotoIsHeldAtItsShownSize() {
        AppFixture app;
        app.start();
        const QString bomb = app.path("bomb.jpg");
        {
            QFile f(bomb);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixtures::progressiveEobBomb(11580, 11580));
        }
        view_test::addShow(app, "Large", {bomb});
        QTRY_VERIFY(!view_test::shows()->TileList1->thumbnailsPending());
        view_test::clickTile(0);
        QTRY_VERIFY_WITH_TIMEOUT(!view_test::shows()->tilePictureLoading(), 60000);
        const QSize side(TOmbrix1::PictureSide, TOmbrix1::PictureSide);
        const QImage clicked = PictureBox::bitmap(v()->Image2);
        QCOMPARE(clicked.size(), side);
        QVERIFY(Picture::Budget::inUse() >= clicked.sizeInBytes());

        v()->TrackBar4->setFValue(0.3);
        v()->TrackBar4Exit();
        for (const QLabel *box : {static_cast<const QLabel *>(v()->Image1), static_cast<const QLabel *>(v()->Image2)})
            QCOMPARE(PictureBox::bitmap(box).size(), side);
        QVERIFY(PictureBox::bitmap(v()->Image2).cacheKey() != clicked.cacheKey());
        const qint64 kept = PictureBox::bitmap(v()->Image2).sizeInBytes();
        QVERIFY(Picture::Budget::inUse() >= kept);
        QVERIFY2(Picture::Budget::inUse() < 128 * 1024 * 1024,
                 qPrintable(QString::number(Picture::Budget::inUse() >> 20)));
    }

    // A photo that could not be read: Save Photo and View say so before anything else, without
    // asking for a file name or writing one.
    void unreadablePhotoSaidFirst_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("text");
        const QString damaged = "Cannot read the picture \"%1\": it is missing, damaged or not a picture in a known "
                                "format.";
        QTest::newRow("save, damaged") << true << "broken.jpg" << damaged;
        QTest::newRow("view, damaged") << false << "broken.jpg" << damaged;
        QTest::newRow("save, none") << true << ""
                                    << "There is no photo to save.";
        QTest::newRow("view, none") << false << ""
                                    << "There is no photo to view.";
    }
    void unreadablePhotoSaidFirst() {
        QFETCH(bool, save);
        QFETCH(QString, photo);
        QFETCH(QString, text);
        AppFixture app;
        app.start();
        const QString path = photo.isEmpty() ? QString() : app.path(photo);
        if (!path.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xFF\xD8 not a picture");
        }
        load(app, QImage());
        v()->Label3->setProperty("TagString", path);
        const int counter = Vantrel1->WKINCRM;
        app.dialogs.files.enqueue({app.path("out.jpg")});
        QVERIFY(!Handlers::guarded([&] { save ? v()->VSaveBtnClick() : v()->VViewBtnClick(); }));
        QCOMPARE(app.dialogs.errors,
                 QStringList{text.contains("%1") ? text.arg(QDir::toNativeSeparators(path)) : text});
        QVERIFY(app.dialogs.fileRequests.isEmpty());
        QCOMPARE(Vantrel1->WKINCRM, counter);
        QVERIFY(!QFile::exists(app.path("out.jpg")));
        QVERIFY(!QFile::exists(app.path("a.jpg")));
    }

    void viewShowsAdjustedPhotoOnTheShowWindow() {
        AppFixture app;
        app.start();
        load(app, gradient(80, 60));
        v()->TrackBar5->setFValue(0.5);
        v()->VViewBtnClick();
        const QString scratch = app.path("a.jpg");
        QVERIFY(QFile::exists(scratch));
        QCOMPARE(QImage(scratch).size(), QSize(80, 60));
        QTRY_VERIFY(Ombrix1->isVisible());
        QCOMPARE(Ombrix1->HLDPATH, Vantrel1->ROOTPATH + "/a.jpg");
        Ombrix1->close();
    }

    void viewWhenScratchCannotBeWritten() {
        AppFixture app;
        app.start();
        load(app, gradient(80, 60));
        QDir().mkdir(app.path("a.jpg"));  // a folder where the scratch picture belongs
        QVERIFY(!Handlers::guarded([&] { v()->VViewBtnClick(); }));
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY(!Ombrix1->isVisible());
        QVERIFY(Ombrix1->HLDPATH.isEmpty());
    }
};

QTEST_MAIN(TestPhotoAdjust)
#include "tst_photoadjust.moc"
