// New, Open and Save on the View tab's toolbar: playing picked files at once, and storing them
// (or a clicked photo's settings) in the photo and music tables.
#include "ViewFixture.h"
#include "sharing/ShareTab.h"
#include "shell/OptionsTab.h"

#include "platform/images/DecodeBudget.h"
#include "platform/images/Picture.h"

#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QMediaPlayer>
#include <QPainter>
#include <QtConcurrent>
#include <QtTest>

using namespace view_test;

namespace {

const QString SavedText = QStringLiteral(" Saved. Use Slide Shows Tab to Run");
const QString EmptyNameNotice = QStringLiteral("Enter Slide Show Name to Save.");
const QString DuplicateNotice = QStringLiteral("Slide Show Name already used. Please ReSave with another Name.");

void open(AppFixture &app, const QStringList &files) {
    app.dialogs.files.enqueue(files);
    view()->TVOpnBtn->click();
    // The picture is decoded in the background; the window follows when it is shown.
    QTRY_VERIFY(!Ombrix1->openPending());
}

// A large progressive JPEG: slow to decode, and a picture of its size on screen.
QString writeLargeJpeg(const QString &path, QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    for (int i = 0; i < 64; ++i)
        painter.fillRect(i * size.width() / 64, 0, size.width() / 128, size.height(), QColor(i * 4, 255 - i * 4, 90));
    painter.end();
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.setQuality(95);
    if (!writer.write(image))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void saveAs(const QString &name) {
    view()->Edit22->setText(name);
    view()->TVSaveBtn->click();
}

// Settings a user might have chosen before saving; every photo row takes them.
PhotoRow chooseSettings() {
    TViewTab *v = view();
    selectRow(v->ListBox1, "Scale.Y");
    selectRow(v->ListBox2, "Bounce");
    selectRow(v->ListBox4, "FadeTransition");
    v->SpinBox1->setValue(9);
    v->SpinBox2->setValue(14);
    v->CMBOBJECTS->setCurrentIndex(1);  // Sphere
    v->TrackBar1->setFValue(2.5);
    v->TrackBar2->setFValue(6);
    v->TrackBar3->setFValue(31);
    v->ColorBox1->setColor(QColor::fromRgba(0xFF3366AA));
    v->RDLIGHT->setChecked(true);
    PhotoRow r;
    r.effect = "FadeTransition";
    r.object = "Sphere";
    r.movement = "Scale.Y";
    r.easing = "Bounce";
    r.backLight = "L";
    r.tranTime = 14;
    r.moveTime = 9;
    r.depth = 2.5;
    r.height = 6;
    r.width = 31;
    r.backColor = r.lightColor = 0xFF3366AA;
    return r;
}

PhotoRow rowFor(PhotoRow settings, const QString &show, const QString &path) {
    settings.show = show;
    settings.path = path;
    settings.type = path.mid(path.lastIndexOf('.') + 1).toLower();
    return settings;
}

QStringList tilePaths(const TTileList *list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << QStringLiteral("%1 %2").arg(list->tile(i).dataString()).arg(list->tile(i).tag());
    return out;
}

}  // namespace

class TestUnsavedShow : public QObject {
    Q_OBJECT

private slots:
    void openTwoPicturesAndMusicThenSaveUnderANewName() {
        AppFixture app;
        app.start();
        const QString p1 = writePhoto(app.path("pics/one.jpg"));
        const QString p2 = writePhoto(app.path("pics/two.PNG"), Qt::darkGreen);
        const QString m1 = writeWav(app.path("music/tune.wav"));
        Vantrel1->SKIP_FLG = true;
        Vantrel1->FRMSLSRUN_FLG = true;

        open(app, {p1, m1, p2});
        const FileDialogRequest &asked = app.dialogs.fileRequests.last();
        QCOMPARE(asked.title, QString("Use Shift and Control Keys for Multiple Selections"));
        QCOMPARE(asked.filter, Vantrel1->WKFILTER + ";|" + Vantrel1->WKFILTER2);
        QCOMPARE(asked.defaultExt, QString("jpg"));
        QCOMPARE(asked.initialDir, QString("/"));
        QVERIFY(asked.multiSelect);

        TVantrel1 *m = Vantrel1;
        QCOMPARE(m->PICTURE_ARR[0], p1);
        QCOMPARE(m->PICTURE_ARR[1], p2);
        QCOMPARE(m->MUSIC_ARR[0], m1);
        QCOMPARE(m->PICTURE_CTN, 2);
        QCOMPARE(m->MUSIC_CTN, 1);
        QCOMPARE(Ombrix1->PICTURE_CTN, 2);
        QCOMPARE(Ombrix1->MUSIC_CTN, 1);
        QCOMPARE(Ombrix1->CURPATH_CTN, 0);
        QVERIFY(!m->SKIP_FLG);
        QVERIFY(!m->FRMSLSRUN_FLG);
        // The music starts at once, the show window turns the cube.
        QCOMPARE(Ombrix1->MPLAY_CTN, 1);
        QCOMPARE(Ombrix1->MediaPlayer1->source(), QUrl::fromLocalFile(m1));
        QVERIFY(Ombrix1->isVisible());
        QCOMPARE(Ombrix1->carrier(), Ombrix1->Cube1);
        QVERIFY(Ombrix1->FloatAnimation1->Running());
        QCOMPARE(Ombrix1->FloatAnimation1->PropertyName(), QString("RotationAngle.Y"));
        QCOMPARE(Ombrix1->windowTitle(), "Vantrel - " + p1);
        QCOMPARE(view()->Label3->text(), p1);
        QCOMPARE(view()->VStartBtn->text(), QString("Stop"));
        QCOMPARE(view()->Label8->text(), QString("Click Save to Keep."));
        QCOMPARE(m->CURSLIDESHOW, QString("New Slide Show 1"));
        QCOMPARE(m->focusWidget(), view()->Edit22);

        const PhotoRow settings = chooseSettings();
        const QString boxBefore = shows()->CMBSLDSHW->currentText();
        saveAs("Harbour");
        QVERIFY(app.dialogs.questions.isEmpty());
        QVERIFY(app.dialogs.errors.isEmpty());
        QCOMPARE(m->CURSLIDESHOW, QString("Harbour"));
        QCOMPARE(m->Label7->text(), "Harbour" + SavedText);
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")),
                 QList<PhotoRow>({rowFor(settings, "Harbour", p1), rowFor(settings, "Harbour", p2)}));
        QCOMPARE(musicRowsInFile(app.path("SlideShowAud.cds")), QStringList({"Harbour|" + m1 + "|wav"}));
        QCOMPARE(tilePaths(shows()->TileList1), QStringList({p1 + " -1", p2 + " -1"}));
        QCOMPARE(tilePaths(shows()->TileList2), QStringList({m1 + " -1"}));
        for (QComboBox *box :
             {shows()->CMBSLDSHW, m->ShareTab->CMBSHRSLS, m->ShareTab->CMBSHRSLS2, m->OptionsTab->CMBSTRTSLS})
            QCOMPARE(items(box).last(), QString("Harbour"));
        QCOMPARE(shows()->CMBSLDSHW->currentText(), boxBefore);  // the show box is not changed
        // The running show stays, so the same files can be saved again under another name.
        QCOMPARE(m->PICTURE_CTN, 2);
        saveAs("Harbour again");
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")).size(), 4);
        QCOMPARE(m->Label7->text(), "Harbour again" + SavedText);
        Ombrix1->close();
    }

    void saveRefusesAnEmptyOrUsedName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("current");  // CURSLIDESHOW afterwards
        QTest::newRow("empty") << "" << EmptyNameNotice << "New Slide Show 1";
        QTest::newRow("blanks") << "   " << EmptyNameNotice << "New Slide Show 1";
        QTest::newRow("nothing after the slash") << "trips/ " << EmptyNameNotice << "New Slide Show 1";
        QTest::newRow("used") << "Old" << DuplicateNotice << "Old";
        QTest::newRow("used, after a slash") << "x/Old" << DuplicateNotice << "Old";
        QTest::newRow("used, with blanks") << " Old " << DuplicateNotice << "Old";
    }
    void saveRefusesAnEmptyOrUsedName() {
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QFETCH(QString, current);
        AppFixture app;
        app.start();
        addShow(app, "Old", {writePhoto(app.path("old.jpg"))});
        const QList<PhotoRow> before = photoRowsInFile(app.path("SlideShow.cds"));
        open(app, {writePhoto(app.path("a.jpg")), writePhoto(app.path("b.jpg"))});
        Vantrel1->Label7->setText("status");
        view()->Edit22->setFocus();
        saveAs(name);
        QCOMPARE(app.dialogs.questions, QStringList({notice}));
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")), before);
        QCOMPARE(items(shows()->CMBSLDSHW), QStringList({"Old"}));
        QCOMPARE(Vantrel1->Label7->text(), QString("status"));
        QCOMPARE(Vantrel1->CURSLIDESHOW, current);
        if (notice == EmptyNameNotice)
            QCOMPARE(Vantrel1->focusWidget(), view()->Edit22);
        Ombrix1->close();
    }

    void onlyAnExactMatchIsAUsedName() {
        AppFixture app;
        app.start();
        addShow(app, "Old", {writePhoto(app.path("old.jpg"))});
        open(app, {writePhoto(app.path("a.jpg")), writePhoto(app.path("b.jpg"))});
        saveAs("OLD");
        QVERIFY(app.dialogs.questions.isEmpty());
        QCOMPARE(items(shows()->CMBSLDSHW), QStringList({"Old", "OLD"}));
        Ombrix1->close();
    }

    void aNameWithSlashesSavesItsLastSegment_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // clang-format off
        QTest::newRow("a/b") << "a/b" << "b";
        QTest::newRow("blanks around") << " trips / Summer 2014 " << "Summer 2014";
        QTest::newRow("several") << "x/y/z" << "z";
        QTest::newRow("no slash") << "  Plain  " << "Plain";
        // clang-format on
    }
    void aNameWithSlashesSavesItsLastSegment() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        AppFixture app;
        app.start();
        const QString p1 = writePhoto(app.path("a.jpg"));
        open(app, {p1, writePhoto(app.path("b.jpg"))});
        saveAs(typed);
        QCOMPARE(Vantrel1->CURSLIDESHOW, saved);
        const QList<PhotoRow> rows = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].show, saved);
        QCOMPARE(Vantrel1->Label7->text(), saved + SavedText);
        QCOMPARE(items(shows()->CMBSLDSHW), QStringList({saved}));
        Ombrix1->close();
    }

    void saveInEditModeRewritesOnlyTheClickedRow() {
        AppFixture app;
        app.start();
        const QString a = writePhoto(app.path("a.jpg")), b = writePhoto(app.path("b.jpg")),
                      c = writePhoto(app.path("c.jpg"));
        addShow(app, "Trip", {a, b, c});
        addShow(app, "Other", {writePhoto(app.path("d.jpg"))});
        shows()->CMBSLDSHW->setEditText("Trip");
        const QList<PhotoRow> before = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(before.size(), 4);

        clickTile(1);
        QCOMPARE(Vantrel1->TabControl1->currentWidget(), Vantrel1->TabItem1);
        QCOMPARE(view()->Label8->text(), QString("Trip"));
        const PhotoRow settings = chooseSettings();
        view()->Edit22->clear();  // the name box plays no part
        view()->TVSaveBtn->click();

        QVERIFY(app.dialogs.questions.isEmpty());
        QList<PhotoRow> expected = before;
        expected[1] = rowFor(settings, "Trip", b);
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")), expected);
        QVERIFY(!Vantrel1->FRMEDIT_FLG);
        QVERIFY(!Vantrel1->SKIP_FLG);
        QCOMPARE(Vantrel1->TabControl1->currentWidget(), Vantrel1->TabItem2);
    }

    void editModeOnATileWithoutARowWritesNothingButEnds() {
        AppFixture app;
        app.start();
        const QString a = writePhoto(app.path("a.jpg")), b = writePhoto(app.path("b.jpg"));
        open(app, {a, b});
        saveAs("Fresh");  // its tiles carry -1 until the lists are reloaded
        Ombrix1->close();
        const QList<PhotoRow> before = photoRowsInFile(app.path("SlideShow.cds"));
        clickTile(0);
        QVERIFY(Vantrel1->FRMEDIT_FLG);
        chooseSettings();
        view()->TVSaveBtn->click();
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")), before);
        QVERIFY(!Vantrel1->FRMEDIT_FLG);
        QCOMPARE(Vantrel1->TabControl1->currentWidget(), Vantrel1->TabItem2);
    }

    void cancelledOpenStillStartsTheWindow() {
        AppFixture app;
        app.start();
        view()->VStartBtn->setText("Start");
        open(app, {});
        QVERIFY(Ombrix1->isVisible());
        QCOMPARE(Ombrix1->carrier(), Ombrix1->Cube1);
        QVERIFY(Ombrix1->FloatAnimation1->Running());
        QCOMPARE(view()->VStartBtn->text(), QString("Stop"));
        QCOMPARE(view()->Label8->text(), QString("Click Save to Keep."));
        QCOMPARE(Vantrel1->CURSLIDESHOW, QString("New Slide Show 1"));
        QCOMPARE(Ombrix1->PICTURE_CTN, 0);
        Ombrix1->close();
    }

    void onePictureIsShownButNotKept() {
        AppFixture app;
        app.start();
        const QString p = writePhoto(app.path("single.jpg"));
        open(app, {p});
        QCOMPARE(Ombrix1->HLDPATH, p);
        QCOMPARE(Ombrix1->PICTURE_CTN, 0);
        QCOMPARE(Vantrel1->PICTURE_CTN, 0);
        QVERIFY(Vantrel1->PICTURE_ARR[0].isEmpty());
        saveAs("Single");
        QVERIFY(photoRowsInFile(app.path("SlideShow.cds")).isEmpty());
        QCOMPARE(Vantrel1->Label7->text(), "Single" + SavedText);
        QVERIFY(items(shows()->CMBSLDSHW).isEmpty());
        Ombrix1->close();
    }

    // Open decodes its picture in the background even when it must wait for room behind a large
    // decode: the window keeps turning, and shows the photo when it is ready.
    void openWhileALargeDecodeRunsKeepsTheWindowTurning() {
        AppFixture app;
        app.start();
        const QString large = writeLargeJpeg(app.path("large.jpg"), QSize(8000, 6000), QColor(200, 40, 40));
        const QString photo = writeLargeJpeg(app.path("photo.jpg"), QSize(3000, 2000), QColor(40, 40, 200));
        // The 3D window is up before the clock starts: its first showing is not what is measured.
        open(app, {writePhoto(app.path("first.jpg"))});
        QTRY_VERIFY_WITH_TIMEOUT(!Ombrix1->openPending(), 60000);
        Picture::Budget::setTotal(16 * 1024 * 1024);
        const auto restore = qScopeGuard([] { Picture::Budget::setTotal(0); });
        QFuture<QImage> decode = QtConcurrent::run([large] { return Picture::load(large); });
        QTRY_VERIFY(Picture::Budget::inUse() > Picture::Budget::held());

        // Only the stalls that begin while the large decode runs count: the photo is shown (and
        // the window drawn) once that decode is over, which takes what it takes on a busy machine.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        bool largeRunning = true;
        QTimer beat;
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            if (largeRunning)
                longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
            largeRunning = !decode.isFinished();
        });
        clock.start();
        beat.start();
        app.dialogs.files.enqueue({photo});
        QElapsedTimer handler;
        handler.start();
        view()->TVOpnBtn->click();
        const qint64 clickTook = handler.elapsed();
        QVERIFY(Ombrix1->openPending());
        QTRY_VERIFY_WITH_TIMEOUT(!Ombrix1->openPending(), 60000);
        beat.stop();
        if (largeRunning)
            longest = qMax(longest, clock.elapsed() - last);
        QVERIFY(!decode.result().isNull());
        // Open hands the decode on and returns: it never waits for room behind the large decode.
        QVERIFY2(clickTook < 100, qPrintable(QStringLiteral("Open held the window for %1 ms").arg(clickTook)));
        // The loop keeps turning meanwhile. On a machine of two busy cores the 3D window's own frame
        // work, sharing the CPU with the decode, makes gaps of a few hundred ms; a wait for the
        // decode would last as long as the whole decode.
        QVERIFY2(longest < 1500, qPrintable(QStringLiteral("the window stood still for %1 ms").arg(longest)));
        QCOMPARE(Ombrix1->HLDPATH, photo);
        QVERIFY(Ombrix1->isVisible());
        QCOMPARE(view()->Label8->text(), QString("Click Save to Keep."));
        QVERIFY(app.dialogs.errors.isEmpty());
        Ombrix1->close();
    }

    void anUnreadablePictureIsReportedAndNothingElseHappens() {
        AppFixture app;
        app.start();
        QFile broken(app.path("broken.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture at all");
        broken.close();
        open(app, {broken.fileName()});
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY(!Ombrix1->isVisible());
        QVERIFY(Ombrix1->HLDPATH.isEmpty());
        QVERIFY(view()->Label8->text().isEmpty());
        QCOMPARE(Ombrix1->PICTURE_CTN, 0);
    }

    void oneMusicFileJoinsTheRunningShow() {
        AppFixture app;
        app.start();
        const QString m1 = writeWav(app.path("one.wav"));
        open(app, {m1});
        QCOMPARE(Vantrel1->MUSIC_ARR[0], m1);
        QCOMPARE(Ombrix1->MUSIC_CTN, 1);
        QCOMPARE(Ombrix1->MPLAY_CTN, 1);
        saveAs("Tunes");
        QCOMPARE(musicRowsInFile(app.path("SlideShowAud.cds")), QStringList({"Tunes|" + m1 + "|wav"}));
        Ombrix1->close();
    }

    void openingAgainAppendsAndStartsOver() {
        AppFixture app;
        app.start();
        const QString p1 = writePhoto(app.path("1.jpg")), p2 = writePhoto(app.path("2.jpg")),
                      p3 = writePhoto(app.path("3.jpg")), p4 = writePhoto(app.path("4.jpg"));
        const QString gone = app.path("missing.mp3");
        open(app, {p1, p2, gone});
        QCOMPARE(Ombrix1->MPLAY_CTN, 0);  // a music file that is not there is left to the music timer
        Ombrix1->CURPATH_CTN = 2;
        Ombrix1->MPLAY_CTN = 1;
        open(app, {p3, p4});
        QCOMPARE(Ombrix1->PICTURE_CTN, 4);
        QCOMPARE(Vantrel1->PICTURE_ARR[2], p3);
        QCOMPARE(Vantrel1->PICTURE_ARR[3], p4);
        QCOMPARE(Ombrix1->CURPATH_CTN, 0);
        QCOMPARE(Ombrix1->MUSIC_CTN, 1);  // the music held before starts over too
        QCOMPARE(Ombrix1->MPLAY_CTN, 0);
        Ombrix1->close();
    }

    void openBeyondTheRunningShowsSizeLeavesFilesOut() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        const QString p = writePhoto(app.path("p.jpg"));
        const QString tune = writeWav(app.path("t.wav"));
        for (int i = 0; i < RUNNING_SHOW_MAX - 1; ++i)
            m->PICTURE_ARR[i] = p;
        m->MUSIC_ARR[0] = tune;
        Ombrix1->PICTURE_CTN = RUNNING_SHOW_MAX - 1;
        Ombrix1->MUSIC_CTN = RUNNING_SHOW_MAX;
        for (int i = 1; i < RUNNING_SHOW_MAX; ++i)
            m->MUSIC_ARR[i] = tune;

        const QString last = writePhoto(app.path("last.jpg"));
        open(app, {last, writePhoto(app.path("x.jpg")), writePhoto(app.path("y.jpg")), app.path("more.mp3")});
        QCOMPARE(app.dialogs.questions, QStringList({"A show holds at most 293 pictures and 293 music files. "
                                                     "Left out: 2 pictures and 1 music file."}));
        QCOMPARE(Ombrix1->PICTURE_CTN, RUNNING_SHOW_MAX);
        QCOMPARE(m->PICTURE_CTN, RUNNING_SHOW_MAX);
        QCOMPARE(m->PICTURE_ARR[RUNNING_SHOW_MAX - 1], last);
        QCOMPARE(Ombrix1->MUSIC_CTN, RUNNING_SHOW_MAX);

        // Saving the full show stores every entry and no more.
        saveAs("Full");
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")).size(), RUNNING_SHOW_MAX);
        QCOMPARE(musicRowsInFile(app.path("SlideShowAud.cds")).size(), RUNNING_SHOW_MAX);
        Ombrix1->close();
    }

    // A click on no entry of a setting list (the blank area below its last entry) keeps the
    // list's choice, and Save stores the choices the lists show.
    void aClickOnNoEntryKeepsTheChoice() {
        AppFixture app;
        app.start();
        Vantrel1->resize(900, 1000);
        const QString a = writePhoto(app.path("a.jpg"));
        addShow(app, "Trip", {a});
        clickTile(0);
        QCOMPARE(Vantrel1->TabControl1->currentWidget(), Vantrel1->TabItem1);
        selectRow(view()->ListBox1, "Scale.Y");
        selectRow(view()->ListBox2, "Bounce");
        view()->ListBox4->setCurrentRow(2);
        const QString effect = view()->ListBox4->item(2)->text();
        const QList<QPair<QListWidget *, QString>> lists = {
            {view()->ListBox1, "Scale.Y"}, {view()->ListBox2, "Bounce"}, {view()->ListBox4, effect}};
        for (const auto &[list, chosen] : lists) {
            // Room below the last entry, as a tall window gives.
            list->setFixedHeight(list->sizeHintForRow(0) * list->count() + 4 * list->frameWidth() + 40);
            list->scrollToTop();
            QCoreApplication::processEvents();
            const QPoint blank(list->viewport()->width() / 2, list->viewport()->height() - 6);
            QVERIFY2(!list->itemAt(blank), qPrintable(list->objectName()));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, blank);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, blank);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, blank);
            const QList<QListWidgetItem *> selected = list->selectedItems();
            QCOMPARE(selected.size(), 1);
            QCOMPARE(selected.first()->text(), chosen);
        }
        view()->TVSaveBtn->click();
        const QList<PhotoRow> rows = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].movement, QString("Scale.Y"));
        QCOMPARE(rows[0].easing, QString("Bounce"));
        QCOMPARE(rows[0].effect, effect);
    }

    // Save never stores an empty setting: a list left without a choice stores its usual entry
    // and shows it chosen.
    void saveWithoutAChoiceStoresTheUsualEntry() {
        AppFixture app;
        app.start();
        const QString a = writePhoto(app.path("a.jpg"));
        addShow(app, "Trip", {a});
        clickTile(0);
        for (QListWidget *list : {view()->ListBox1, view()->ListBox2, view()->ListBox4})
            list->clearSelection();
        view()->TVSaveBtn->click();
        const QList<PhotoRow> rows = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(rows.size(), 1);
        const QString firstEffect = view()->ListBox4->item(0)->text();
        QCOMPARE(rows[0].movement, QString("RotationAngle.Y"));
        QCOMPARE(rows[0].easing, QString("Linear"));
        QCOMPARE(rows[0].effect, firstEffect);
        QCOMPARE(view()->ListBox1->selectedItems().value(0)->text(), QString("RotationAngle.Y"));
        QCOMPARE(view()->ListBox2->selectedItems().value(0)->text(), QString("Linear"));
        QCOMPARE(view()->ListBox4->selectedItems().value(0)->text(), firstEffect);
    }

    void saveAfterNewStoresNothingAndSaysSaved() {
        AppFixture app;
        app.start();
        open(app, {writePhoto(app.path("a.jpg")), writePhoto(app.path("b.jpg")), writeWav(app.path("c.wav"))});
        view()->TVNewBtn->click();
        QCOMPARE(Ombrix1->PICTURE_CTN, 0);
        QCOMPARE(Ombrix1->MUSIC_CTN, 0);
        QCOMPARE(Vantrel1->PICTURE_CTN, 0);
        QVERIFY(Vantrel1->PICTURE_ARR[0].isEmpty());
        QVERIFY(Ombrix1->isVisible());  // New neither hides the window nor stops the music
        saveAs("Nothing");
        QVERIFY(photoRowsInFile(app.path("SlideShow.cds")).isEmpty());
        QVERIFY(musicRowsInFile(app.path("SlideShowAud.cds")).isEmpty());
        QCOMPARE(Vantrel1->Label7->text(), "Nothing" + SavedText);
        Ombrix1->close();
    }
};

QTEST_MAIN(TestUnsavedShow)
#include "tst_unsavedshow.moc"
