// The slide-show library as a user builds it on the "Slide Shows" tab: names, Add, tiles,
// tile clicks into the View tab, Delete, and what survives a restart.
#include "SlidesFixture.h"
#include "platform/dataset/DataSet.h"
#include "sharing/ShareTab.h"
#include "shell/OptionsTab.h"
#include "slideshows/PictureBox.h"
#include "slideshows/Tables.h"
#include "slideshows/ViewTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace slides;

namespace {
struct PhotoRow {
    int id;
    QString show, path, type, object;
};

// The photo rows as the file holds them, in index order.
QList<PhotoRow> photoRowsInFile(const QString &file) {
    DataSet t;
    t.setFileName(file);
    t.open();
    t.setIndexFieldNames("SLSName;FilePath");
    QList<PhotoRow> rows;
    for (t.first(); !t.eof(); t.next()) {
        rows.append({int(t.fields(PhotoField::ID).asInteger()), t.fields(PhotoField::SLSName).asString(),
                     t.fields(PhotoField::FilePath).asString(), t.fields(PhotoField::Type).asString(),
                     t.fields(PhotoField::Object).asString()});
    }
    return rows;
}

int rowsOf(DataSet &t) {
    t.setFilter(QString());
    return t.recordCount();
}

void clickTile(TTileList *list, int index) {
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
    QCoreApplication::processEvents();
    list->setPageIndex(list->pageOfTile(index));
    const QRect r = list->tileRect(index);
    QVERIFY(r.isValid());
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, r.center());
    // The whole picture arrives from the background.
    QTRY_VERIFY(!Vantrel1->SlideShowsTab->tilePictureLoading());
}
}  // namespace

class TestSlideShows : public QObject {
    Q_OBJECT
private slots:
    void libraryBuiltThroughTheTabSurvivesRestart() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        const QString pics = app.path("pics");
        // Files of a show are added in path order: a first run has no index yet, so rows keep
        // the order they were added in; after a restart the index orders them by path.
        m->ViewTab->CMBOBJECTS->setCurrentIndex(1);  // "Sphere" for the first show
        chooseShow("Holiday");
        add(app, {writePhoto(pics + "/beach.jpg"), writePhoto(pics + "/cliff.png"), writePhoto(pics + "/dunes.JPG"),
                  writeSound(pics + "/song.mp3"), writeSound(pics + "/waves.wav")});
        m->ViewTab->CMBOBJECTS->setCurrentIndex(5);  // "Cylinder" for the others
        chooseShow("Zoo's best");
        add(app, {writePhoto(pics + "/zoo/lion.gif"), writePhoto(pics + "/zoo/tiger.bmp")});
        chooseShow("holiday");
        add(app, {writePhoto(pics + "/lower.tif")});
        chooseShow("Tunes only");
        add(app, {writeSound(pics + "/march.mid")});
        QVERIFY(app.dialogs.errors.isEmpty());

        const QStringList added = {"Holiday", "Zoo's best", "holiday", "Tunes only"};
        QCOMPARE(items(tab()->CMBSLDSHW), added);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), added);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS2), added);
        QCOMPARE(items(m->OptionsTab->CMBSTRTSLS), QStringList());

        QMap<QString, QStringList> photos, music;
        for (const QString &show : added) {
            chooseShow(show);
            QVERIFY(showTilesAndWait());
            photos[show] = tileLines(tab()->TileList1);
            music[show] = tileLines(tab()->TileList2, false);
        }
        QCOMPARE(photos["Holiday"].size(), 3);
        QCOMPARE(photos["Holiday"][0], QString("beach|beach|jpg|beach|%1|%1|1|picture").arg(pics + "/beach.jpg"));
        QCOMPARE(photos["Holiday"][2], QString("dunes|dunes|jpg|dunes|%1|%1|3|picture").arg(pics + "/dunes.JPG"));
        QCOMPARE(music["Holiday"], QStringList({QString("song|song|mp3|song|%1|%1|1").arg(pics + "/song.mp3"),
                                                QString("waves|waves|wav|waves|%1|%1|2").arg(pics + "/waves.wav")}));
        QCOMPARE(photos["Zoo's best"].size(), 2);
        QCOMPARE(photos["holiday"].size(), 1);
        QCOMPARE(photos["Tunes only"], QStringList());
        QCOMPARE(music["Tunes only"].size(), 1);
        const QList<PhotoRow> before = photoRowsInFile(app.path("SlideShow.cds"));

        app.restart();
        m = Vantrel1;
        // The name lists come from the photo rows, in index order; a show of music alone has none.
        const QStringList listed = {"Holiday", "holiday", "Zoo's best"};
        QCOMPARE(items(tab()->CMBSLDSHW), listed);
        QCOMPARE(items(m->OptionsTab->CMBSTRTSLS), listed);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), listed);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS2), listed);
        // Rebuilding the lists chose no show: the boxes show the start-up show.
        QCOMPARE(m->STARTSLS, QString("Slide Show 1"));
        QCOMPARE(m->OptionsTab->CMBSTRTSLS->currentText(), QString("Slide Show 1"));
        QCOMPARE(tab()->CMBSLDSHW->currentText(), QString("Slide Show 1"));

        for (const QString &show : added) {
            chooseShow(show);
            QVERIFY(showTilesAndWait());
            QCOMPARE(tileLines(tab()->TileList1), photos[show]);
            QCOMPARE(tileLines(tab()->TileList2, false), music[show]);
        }
        const QList<PhotoRow> after = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].id, before[i].id);
            QCOMPARE(after[i].path, before[i].path);
            QCOMPARE(after[i].show, before[i].show);
        }
        QCOMPARE(after[0].object, QString("Sphere"));
        QCOMPARE(after[0].type, QString("jpg"));
        QCOMPARE(after[2].type, QString("jpg"));  // dunes.JPG
        QCOMPARE(after.last().object, QString("Cylinder"));

        // With the index in place, a file added later takes its place by path.
        chooseShow("Holiday");
        add(app, {writePhoto(pics + "/aaa-first.jpg")});
        QCOMPARE(tab()->TileList1->tile(0).caption(), QString("aaa-first"));
        QCOMPARE(tab()->TileList1->tile(0).tag(), 7);
    }

    void addOnFirstRun() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        QVERIFY(m->CURSLIDESHOW.isEmpty());
        QVERIFY(tab()->CMBSLDSHW->currentText().isEmpty());
        add(app, {writePhoto(app.path("p/one.jpg")), writeSound(app.path("p/two.mp3"))});

        QCOMPARE(m->CURSLIDESHOW, QString("New Slide Show 1"));
        const QStringList named = {"New Slide Show 1"};
        QCOMPARE(items(tab()->CMBSLDSHW), named);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), named);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS2), named);
        QCOMPARE(m->OptionsTab->CMBSTRTSLS->count(), 0);
        // The lists show the show named in the box, which is still empty.
        QVERIFY(tab()->CMBSLDSHW->currentText().isEmpty());
        QCOMPARE(tab()->TileList1->count(), 0);
        QCOMPARE(tab()->TileList2->count(), 0);

        const FileDialogRequest &r = app.dialogs.fileRequests.last();
        QCOMPARE(r.title, QString("Use Shift and Control Keys for Multiple Selections"));
        QCOMPARE(r.filter, m->WKFILTER + ";|" + m->WKFILTER2);
        QCOMPARE(r.filterIndex, 3);
        QVERIFY(r.multiSelect);
        QVERIFY(Dialogs::qtFilters(r.filter).value(2).contains("*.jpg"));

        // Both tables were written by Add.
        const QList<PhotoRow> rows = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].show, QString("New Slide Show 1"));
        DataSet music;
        music.setFileName(app.path("SlideShowAud.cds"));
        music.open();
        QCOMPARE(music.recordCount(), 1);

        // Choosing the new name shows its tiles.
        tab()->CMBSLDSHW->setCurrentIndex(0);
        QCOMPARE(tab()->TileList1->count(), 1);
        QCOMPARE(tab()->TileList2->count(), 1);
    }

    // The status line says what the last step did: a note that is no longer true (a show without
    // photos that now has some) gives way to the next step's own.
    void statusLineFollowsTheSteps() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        QLabel *status = m->Label7;
        chooseShow("Alps");
        tab()->SLSRunBtnClick();
        QCOMPARE(status->text(), QString("Alps has no photos to run."));
        add(app, {writePhoto(app.path("p/lake.jpg")), writePhoto(app.path("p/peak.jpg")),
                  writeSound(app.path("p/wind.mp3"))});
        QCOMPARE(status->text(), QString("2 photos and 1 music file added to Alps."));
        add(app, {});  // cancelled: nothing new to say, the last note still holds
        QCOMPARE(status->text(), QString("2 photos and 1 music file added to Alps."));
        add(app, {writePhoto(app.path("p/hut.jpg"))});
        QCOMPARE(status->text(), QString("1 photo added to Alps."));

        clickTile(tab()->TileList1, 0);
        QVERIFY(m->FRMEDIT_FLG);
        status->setText("Edit Alps Select Features per Photo using View Tab.");
        m->ViewTab->TVSaveBtnClick();
        QVERIFY2(app.dialogs.errors.isEmpty(), qPrintable(app.dialogs.errors.join('\n')));
        const QString clicked = QFileInfo(tab()->TileList1->tile(0).dataString()).fileName();
        QVERIFY(!clicked.isEmpty());
        QCOMPARE(status->text(), "Settings of " + clicked + " saved in Alps.");
    }

    // At the smallest window size the show box still shows a show's name of a usual length: the
    // label beside it takes two lines first.
    void showBoxKeepsRoomForAName_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("smallest") << 0;
        QTest::newRow("first run") << 584;
        QTest::newRow("wide") << 1400;
    }
    void showBoxKeepsRoomForAName() {
        QFETCH(int, width);
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        m->TabControl1->setCurrentWidget(m->TabItem2);
        chooseShow("ScaleTest");
        m->resize(qMax(width, m->minimumSizeHint().width()), m->height());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QLineEdit *editor = tab()->CMBSLDSHW->lineEdit();
        const int needed = editor->fontMetrics().horizontalAdvance("ScaleTest");
        QVERIFY2(editor->contentsRect().width() > needed,
                 qPrintable(QString("%1 px for %2 px of text").arg(editor->contentsRect().width()).arg(needed)));
        // The label is all there, on one line where the window is wide enough.
        QLabel *label = tab()->Label2;
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        if (width >= 1400)
            QVERIFY(label->height() < 2 * label->fontMetrics().height());
    }

    void addCancelled() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Typed show");
        add(app, {});
        QCOMPARE(app.dialogs.fileRequests.size(), 1);
        QCOMPARE(rowsOf(m->ClientDataSet1), 0);
        QCOMPARE(rowsOf(m->ClientDataSet2), 0);
        // Nothing was saved: a first run's table files do not exist until exit.
        QVERIFY(!QFile::exists(app.path("SlideShow.cds")));
        QVERIFY(!QFile::exists(app.path("SlideShowAud.cds")));
        const QStringList named = {"Typed show"};
        QCOMPARE(items(tab()->CMBSLDSHW), named);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), named);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS2), named);
        QCOMPARE(m->OptionsTab->CMBSTRTSLS->count(), 0);
        // A second Add for the same name does not list it twice.
        add(app, {});
        QCOMPARE(items(tab()->CMBSLDSHW), named);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), named);
    }

    void enterInShowBoxRunsAdd() {
        AppFixture app;
        app.start();
        chooseShow("By Enter");
        app.dialogs.files.enqueue({writePhoto(app.path("e.jpg"))});
        QTest::keyClick(tab()->CMBSLDSHW, Qt::Key_Return);
        QCOMPARE(app.dialogs.fileRequests.size(), 1);
        QCOMPARE(tab()->TileList1->count(), 1);
        // The box itself adds nothing: its list stays in step with the Share lists.
        QCOMPARE(items(tab()->CMBSLDSHW), QStringList({"By Enter"}));
        QCOMPARE(items(Vantrel1->ShareTab->CMBSHRSLS), QStringList({"By Enter"}));
        QTest::keyClick(tab()->CMBSLDSHW, Qt::Key_A);  // other keys do not add
        QCOMPARE(app.dialogs.fileRequests.size(), 1);
    }

    void showBoxChange() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Autumn");
        QCOMPARE(m->CURSLIDESHOW, QString("Autumn"));
        QCOMPARE(m->Label7->text(), QString("Edit Autumn Select Features per Photo using View Tab."));
        chooseShow("");
        QCOMPARE(m->CURSLIDESHOW, QString("Autumn"));  // an empty box keeps the last name
        // Add with the box emptied: the show last named stays current.
        add(app, {writePhoto(app.path("leaf.jpg"))});
        QCOMPARE(photoRowsInFile(app.path("SlideShow.cds")).value(0).show, QString("Autumn"));
        QCOMPARE(items(tab()->CMBSLDSHW), QStringList({"Autumn"}));
    }

    void extensionCase_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("music");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("caption");
        // clang-format off
        QTest::newRow("MP3") << "/m/Song.MP3" << true << "mp3" << "mp3" << "Song";
        QTest::newRow("Mp4") << "/m/clip.Mp4" << true << "mp4" << "mp4" << "clip";
        QTest::newRow("WMA") << "/m/x.y.WMA" << true << "wma" << "wma" << "x.y";
        QTest::newRow("JPG") << "/p/Photo.JPG" << false << "jpg" << "jpg" << "Photo";
        QTest::newRow("dotted folder") << "/p/dir.v2/noext" << false << "v2/noext" << "" << "noext";
        QTest::newRow("blanks") << "/p/ My Pic.Png " << false << "png" << "png" << "My Pic";
        QTest::newRow("no folder") << "bare.gif" << false << "gif" << "gif" << "bare";
        // clang-format on
    }
    void extensionCase() {
        QFETCH(QString, file);
        QFETCH(bool, music);
        QFETCH(QString, type);
        QFETCH(QString, badge);
        QFETCH(QString, caption);
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Cases");
        add(app, {file});
        DataSet &t = music ? m->ClientDataSet2 : m->ClientDataSet1;
        TTileList *list = music ? tab()->TileList2 : tab()->TileList1;
        QCOMPARE(rowsOf(music ? m->ClientDataSet1 : m->ClientDataSet2), 0);
        QCOMPARE(rowsOf(t), 1);
        t.first();
        QCOMPARE(t.fields(music ? int(MusicField::Type) : int(PhotoField::Type)).asString(), type);
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->tile(0).badge(), badge);
        QCOMPARE(list->tile(0).caption(), caption);
        QCOMPARE(list->tile(0).notes(), caption);
        QCOMPARE(list->tile(0).detailNotes(), file);
        QCOMPARE(list->tile(0).dataString(), music ? file.trimmed() : file);
        QCOMPARE(list->tile(0).tag(), 1);
        QVERIFY(!list->tile(0).hasPicture());  // no such file: a tile without picture
        QVERIFY(app.dialogs.errors.isEmpty());
    }

    void showNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("neighbour");
        // clang-format off
        QTest::newRow("quote") << "Anne's trip" << "Anne";
        QTest::newRow("two quotes") << "O''Brien's" << "O'Brien's";
        QTest::newRow("slash") << "Rock/Pop" << "Rock";
        QTest::newRow("blanks") << "  padded  " << "padded";
        QTest::newRow("case") << "Holiday" << "holiday";
        // clang-format on
    }
    void showNames() {
        QFETCH(QString, name);
        QFETCH(QString, neighbour);
        AppFixture app;
        app.start();
        chooseShow(name);
        add(app, {writePhoto(app.path("a.jpg")), writePhoto(app.path("b.jpg"))});
        chooseShow(neighbour);
        add(app, {writePhoto(app.path("c.jpg"))});
        QVERIFY(app.dialogs.errors.isEmpty());
        QCOMPARE(items(tab()->CMBSLDSHW), QStringList({name, neighbour}));  // exact names, both listed
        QVERIFY(tab()->ChkDupSLS(name));
        QVERIFY(tab()->ChkDupSLS(neighbour));
        QVERIFY(!tab()->ChkDupSLS(name.toUpper() + "x"));

        for (int round = 0; round < 2; ++round) {
            QComboBox *box = tab()->CMBSLDSHW;
            box->setCurrentIndex(box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
            QCOMPARE(box->currentText(), name);
            QCOMPARE(tab()->TileList1->count(), 2);
            box->setCurrentIndex(box->findText(neighbour, Qt::MatchExactly | Qt::MatchCaseSensitive));
            QCOMPARE(box->currentText(), neighbour);
            QCOMPARE(tab()->TileList1->count(), 1);
            app.restart();  // the second round reads the names back from the file
            QCOMPARE(items(tab()->CMBSLDSHW).size(), 2);
            QVERIFY(tab()->ChkDupSLS(name));
        }
    }

    void tileClickLoadsEveryStoredSetting() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        TViewTab *v = m->ViewTab;
        QVERIFY(v->ListBox4->count() > 3);
        const QColor colour(10, 200, 30);
        const QString effect = v->ListBox4->item(3)->text();
        v->ColorBox1->setColor(colour);
        v->SpinBox1->setValue(12);
        v->SpinBox2->setValue(42);
        v->CMBOBJECTS->setCurrentIndex(5);
        v->TrackBar1->setFValue(3.5);
        v->TrackBar2->setFValue(7.25);
        v->TrackBar3->setFValue(33);
        v->ListBox1->setCurrentRow(9);  // "Scale.Z"
        v->ListBox2->setCurrentRow(3);  // "Bounce"
        v->ListBox4->setCurrentRow(3);
        v->RDLIGHT->setChecked(true);
        chooseShow("Settings");
        const QString photo = writePhoto(app.path("photos/big.png"), {1600, 1200});
        add(app, {photo});

        DataSet &t = m->ClientDataSet1;
        QVERIFY(t.locate("ID", 1));
        QCOMPARE(t.fields(PhotoField::BackColor).asInteger(), qint64(0xFF0AC81Eu));
        QCOMPARE(t.fields(PhotoField::LightColor).asInteger(), qint64(0xFF0AC81Eu));
        QCOMPARE(t.fields(PhotoField::TranEffect).asString(), effect);
        QCOMPARE(t.fields(PhotoField::ObjMovemnt).asString(), QString("Scale.Z"));
        QCOMPARE(t.fields(PhotoField::BackLightClr).asString(), QString("L"));
        // The new-row event stamped the date, digits only.
        QVERIFY(QRegularExpression("^\\d{9,14}$").match(t.fields(PhotoField::DateCreated).asString()).hasMatch());

        // Back to the design values, then the click brings the stored ones back.
        v->ColorBox1->setColor(Qt::white);
        v->SpinBox1->setValue(5);
        v->SpinBox2->setValue(5);
        v->CMBOBJECTS->setCurrentIndex(0);
        for (TTrackBar *bar : {v->TrackBar1, v->TrackBar2, v->TrackBar3})
            bar->setFValue(10);
        v->ListBox1->setCurrentRow(5);
        v->ListBox2->setCurrentRow(0);
        v->ListBox4->setCurrentRow(0);
        v->RDBACK->setChecked(true);

        QVERIFY(showTilesAndWait());
        // The tile holds a thumbnail, not the whole picture.
        QVERIFY(tab()->TileList1->tile(0).thumbnail().width() < 1600);
        clickTile(tab()->TileList1, 0);
        QVERIFY(app.dialogs.errors.isEmpty());
        QCOMPARE(v->ColorBox1->color(), colour);
        QCOMPARE(v->ColorPicker1->hue(), double(colour.hslHueF()));
        QCOMPARE(v->SpinBox1->value(), 12);
        QCOMPARE(v->SpinBox2->value(), 42);
        QCOMPARE(v->CMBOBJECTS->currentText(), QString("Cylinder"));
        QCOMPARE(v->TrackBar1->fvalue(), 3.5);
        QCOMPARE(v->TrackBar2->fvalue(), 7.25);
        QCOMPARE(v->TrackBar3->fvalue(), 33.0);
        QCOMPARE(v->ListBox1->currentItem()->text(), QString("Scale.Z"));
        QCOMPARE(v->ListBox2->currentItem()->text(), QString("Bounce"));
        QCOMPARE(v->ListBox4->currentItem()->text(), effect);
        QVERIFY(v->RDLIGHT->isChecked());

        QCOMPARE(m->FOCUSCONTROL, QString("TILELIST1"));
        QVERIFY(m->FRMEDIT_FLG);
        QVERIFY(m->SKIP_FLG);
        QCOMPARE(v->Label3->text(), QString("big"));
        QCOMPARE(v->Label3->property("TagString").toString(), photo);
        QCOMPARE(m->ShareTab->Label23->text(), QString("big"));
        QCOMPARE(v->Label8->text(), QString("Settings"));
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem1);
        // The picture boxes hold the whole picture and show it scaled down.
        for (QLabel *box : {v->Image1, v->Image2, m->ShareTab->Image3})
            QCOMPARE(PictureBox::bitmap(box).size(), QSize(1600, 1200));
        QVERIFY(v->Image1->pixmap().width() <= v->Image1->width());
    }

    void tileWithoutRowOrPicture() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        TViewTab *v = m->ViewTab;
        chooseShow("Loose");
        const QString gone = writePhoto(app.path("gone.jpg"));
        add(app, {gone});
        QVERIFY(QFile::remove(gone));  // moved away after it was added
        tab()->LoadTileList1();
        tab()->AddTileItem1(writePhoto(app.path("norow.png")), -1);  // as Add To or an attachment does
        QVERIFY(showTilesAndWait());
        QCOMPARE(tab()->TileList1->count(), 2);
        QVERIFY(!tab()->TileList1->tile(0).hasPicture());
        QVERIFY(tab()->TileList1->tile(1).hasPicture());

        v->SpinBox1->setValue(33);
        clickTile(tab()->TileList1, 1);
        QCOMPARE(v->SpinBox1->value(), 33);  // no row: settings unchanged
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem1);
        QVERIFY(!PictureBox::bitmap(v->Image1).isNull());

        clickTile(tab()->TileList1, 0);
        QVERIFY(PictureBox::bitmap(v->Image1).isNull());  // missing file: empty preview
        QCOMPARE(v->SpinBox1->value(), 5);                // but the row's settings load
        QVERIFY(app.dialogs.errors.isEmpty());
    }

    // A WMP that crashes jxrlib in the start-up show: the program starts, the tile has no
    // picture, and clicking it says which file it is.
    void damagedWmpInTheStartUpShow() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        const QString good = writePhoto(app.path("photos/good.wmp"), {64, 48});
        QFile file(good);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        bytes[0x36] = 8;
        const QString damaged = app.path("photos/damaged.wmp");
        QFile out(damaged);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        out.close();
        chooseShow("Start");
        add(app, {damaged, good});
        m->STARTSLS = "Start";
        m->UpDateOptions();
        app.restart();
        m = Vantrel1;  // the restart made a new main window

        QCOMPARE(tab()->CMBSLDSHW->currentText(), QString("Start"));
        QVERIFY(showTilesAndWait());
        QCOMPARE(tab()->TileList1->count(), 2);
        QVERIFY(!tab()->TileList1->tile(0).hasPicture());
        QVERIFY(tab()->TileList1->tile(1).hasPicture());
        QVERIFY(app.dialogs.errors.isEmpty());  // tile pictures fail quietly

        clickTile(tab()->TileList1, 0);
        QCOMPARE(app.dialogs.errors.size(), 1);
        QVERIFY2(app.dialogs.errors.first().contains(damaged), qPrintable(app.dialogs.errors.first()));
        QVERIFY(PictureBox::bitmap(m->ViewTab->Image1).isNull());
        clickTile(tab()->TileList1, 1);
        QCOMPARE(PictureBox::bitmap(m->ViewTab->Image1).size(), QSize(64, 48));
        QCOMPARE(app.dialogs.errors.size(), 1);
    }

    // Only the last click's picture lands, however the decodes finish.
    void quickClicksShowTheLastTile() {
        AppFixture app;
        app.start();
        chooseShow("Quick");
        add(app,
            {writePhoto(app.path("a.png"), {2400, 1800}, Qt::red), writePhoto(app.path("b.png"), {40, 30}, Qt::blue)});
        QVERIFY(showTilesAndWait());
        TTileList *list = tab()->TileList1;
        for (int index : {0, 1}) {
            Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
            QCoreApplication::processEvents();
            QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, list->tileRect(index).center());
        }
        QTRY_VERIFY(!tab()->tilePictureLoading());
        for (QLabel *box : {Vantrel1->ViewTab->Image1, Vantrel1->ViewTab->Image2, Vantrel1->ShareTab->Image3})
            QCOMPARE(PictureBox::bitmap(box).size(), QSize(40, 30));
    }

    void pictureFormats_data() {
        QTest::addColumn<QString>("file");
        for (const char *f : {"p.bmp", "p.ico", "p.jpg", "p.jpeg", "p.png", "p.gif", "p.tif", "p.wmp"})
            QTest::newRow(f) << QString(f);
    }
    void pictureFormats() {
        QFETCH(QString, file);
        AppFixture app;
        app.start();
        chooseShow("Formats");
        add(app, {writePhoto(app.path(file), {128, 96})});
        QVERIFY(showTilesAndWait());
        QVERIFY(tab()->TileList1->tile(0).hasPicture());
        clickTile(tab()->TileList1, 0);
        QCOMPARE(PictureBox::bitmap(Vantrel1->ViewTab->Image1).size(), QSize(128, 96));
    }

    void deleteTile_data() {
        QTest::addColumn<bool>("music");
        QTest::addColumn<bool>("yes");
        QTest::newRow("photo yes") << false << true;
        QTest::newRow("photo no") << false << false;
        QTest::newRow("music yes") << true << true;
        QTest::newRow("music no") << true << false;
    }
    void deleteTile() {
        QFETCH(bool, music);
        QFETCH(bool, yes);
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Trim");
        add(app, {writePhoto(app.path("a.jpg")), writePhoto(app.path("b.jpg")), writeSound(app.path("c.mp3")),
                  writeSound(app.path("d.wav"))});
        TTileList *list = music ? tab()->TileList2 : tab()->TileList1;
        DataSet &table = music ? m->ClientDataSet2 : m->ClientDataSet1;
        clickTile(list, 1);
        QCOMPARE(m->FOCUSCONTROL, QString(music ? "TILELIST2" : "TILELIST1"));
        app.dialogs.answers.enqueue(yes ? ModalResult::Yes : ModalResult::No);
        tab()->SLSDeleteBtn->click();
        QCOMPARE(app.dialogs.questions.last(), music ? QString("Do you want to Delete this Music File - d ?")
                                                     : QString("Do you want to Delete this Photo - b ?"));
        QCOMPARE(list->count(), yes ? 1 : 2);
        QCOMPARE(rowsOf(table), yes ? 1 : 2);
        QCOMPARE(rowsOf(music ? m->ClientDataSet1 : m->ClientDataSet2), 2);

        // The deletion reaches the file when the table closes at exit.
        app.restart();
        chooseShow("Trim");
        TTileList *again = music ? tab()->TileList2 : tab()->TileList1;
        QCOMPARE(again->count(), yes ? 1 : 2);
        QCOMPARE(again->tile(0).caption(), QString(music ? "c" : "a"));
    }

    void deleteWithoutSelectionDoesNothing() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Quiet");
        add(app, {writePhoto(app.path("a.jpg"))});
        tab()->SLSDeleteBtn->click();  // nothing touched yet
        m->FOCUSCONTROL = "TILELIST1";
        tab()->SLSDeleteBtn->click();  // no tile selected
        QVERIFY(app.dialogs.questions.isEmpty());
        QCOMPARE(tab()->TileList1->count(), 1);
    }

    void showBoxDelete() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("Pictures");
        add(app, {writePhoto(app.path("a.jpg"))});
        chooseShow("Sounds");
        add(app, {writeSound(app.path("b.mp3"))});
        chooseShow("Nothing yet");
        add(app, {});
        m->STARTSLS = "Sounds";
        m->OptionsTab->CMBSTRTSLS->addItems({"Pictures", "Sounds", "Nothing yet"});
        m->OptionsTab->CMBSTRTSLS->setCurrentIndex(1);
        QCOMPARE(m->STARTSLS, QString("Sounds"));
        m->ShareTab->CMBSHRSLS->setCurrentIndex(0);

        QTest::mouseClick(tab()->CMBSLDSHW->lineEdit(), Qt::LeftButton);
        QCOMPARE(m->FOCUSCONTROL, QString("CMBSLDSHW"));
        chooseShow("Pictures");
        tab()->SLSDeleteBtn->click();
        chooseShow("Sounds");
        tab()->SLSDeleteBtn->click();
        QCOMPARE(app.dialogs.questions,
                 QStringList({"Slide Show has Photos. Please Delete Photos before deleting Slide Show.",
                              "Slide Show has Music Files. Please Delete Music before deleting Slide Show."}));
        QCOMPARE(rowsOf(m->ClientDataSet1), 1);
        QCOMPARE(rowsOf(m->ClientDataSet2), 1);

        chooseShow("Nothing yet");
        app.dialogs.answers.enqueue(ModalResult::No);
        tab()->SLSDeleteBtn->click();
        QCOMPARE(app.dialogs.questions.last(), QString("Do you want to Delete this Slide Show Nothing yet ?"));
        QCOMPARE(tab()->CMBSLDSHW->count(), 3);

        app.dialogs.answers.enqueue(ModalResult::Yes);
        tab()->SLSDeleteBtn->click();
        const QStringList left = {"Pictures", "Sounds"};
        QCOMPARE(items(tab()->CMBSLDSHW), left);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS), left);
        QCOMPARE(items(m->ShareTab->CMBSHRSLS2), left);
        QCOMPARE(items(m->OptionsTab->CMBSTRTSLS), left);
        QVERIFY(tab()->CMBSLDSHW->currentText().isEmpty());
        QVERIFY(m->CURSLIDESHOW.isEmpty());
        QCOMPARE(m->STARTSLS, QString("Sounds"));  // the start-up choice is untouched
        QCOMPARE(m->OptionsTab->CMBSTRTSLS->currentText(), QString("Sounds"));
        QCOMPARE(rowsOf(m->ClientDataSet1), 1);
        QCOMPARE(rowsOf(m->ClientDataSet2), 1);
    }

    void rewriteMovesRowToCurrentShow() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        chooseShow("First");
        add(app, {writePhoto(app.path("a.jpg"))});
        DataSet &t = m->ClientDataSet1;
        QVERIFY(t.locate("ID", 1));
        const QString created = t.fields(PhotoField::DateCreated).asString();
        m->CURSLIDESHOW = "Second";
        m->ViewTab->SpinBox2->setValue(99);
        tab()->SaveSlideShowFiles(t.fields(PhotoField::FilePath).asString(), "E");
        t.setFilter(QString());
        QCOMPARE(t.recordCount(), 1);
        t.first();
        QCOMPARE(t.fields(PhotoField::ID).asInteger(), 1);
        QCOMPARE(t.fields(PhotoField::SLSName).asString(), QString("Second"));
        QCOMPARE(t.fields(PhotoField::TranTime).asInteger(), 99);
        QCOMPARE(t.fields(PhotoField::DateCreated).asString(), created);
    }

    void boldOptionChoosesNameLine_data() {
        QTest::addColumn<bool>("bold");
        QTest::newRow("bold") << true;
        QTest::newRow("regular") << false;
    }
    void boldOptionChoosesNameLine() {
        QFETCH(bool, bold);
        AppFixture app;
        app.start();
        Vantrel1->EMBOLD_FLG = bold;
        chooseShow("Layout");
        const auto photo = tab()->TileList1->tileLayout();
        const auto music = tab()->TileList2->tileLayout();
        const auto common = TTileList::Content | TTileList::Detail | TTileList::DetailNotes | TTileList::DetailContent;
        QCOMPARE(photo, common | TTileList::Bitmap | (bold ? TTileList::Caption : TTileList::Notes));
        QCOMPARE(music, common | (bold ? TTileList::Caption : TTileList::Notes));
    }

    void customizedTilesAndPages() {
        AppFixture app;
        app.start();
        chooseShow("Many");
        QStringList files;
        for (int i = 0; i < 20; ++i)
            files << app.path(QString("none/%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        add(app, files);
        QVERIFY(showTilesAndWait());
        TTileList *list = tab()->TileList1;
        QCOMPARE(list->pageCount(), 2);                          // 4 by 4
        QTRY_COMPARE(list->tile(0).detailSizePercentage(), 85);  // customised when first drawn
        QVERIFY(list->nextPage());
        QCOMPARE(list->pageIndex(), 1);
        QVERIFY(!list->nextPage());
        QCOMPARE(list->pageIndex(), 1);
        tab()->LoadTileList1();  // a reload starts on the first page
        QCOMPARE(list->pageIndex(), 0);
    }

    void returningToAShowUsesKeptThumbnails() {
        AppFixture app;
        app.start();
        chooseShow("Kept");
        QStringList files;
        for (int i = 0; i < 6; ++i)
            files << writePhoto(app.path(QString("k%1.jpg").arg(i)), {1200, 900});
        add(app, files);
        chooseShow("Kept");
        QVERIFY(showTilesAndWait());
        chooseShow("Other");
        QCoreApplication::processEvents();
        chooseShow("Kept");
        QCoreApplication::processEvents();  // one turn of the loop: no decoding needed
        for (int i = 0; i < 6; ++i)
            QCOMPARE(int(tab()->TileList1->tile(i).thumbnailState()), int(TTile::ThumbnailState::Loaded));
    }
};

QTEST_MAIN(TestSlideShows)
#include "tst_slideshows.moc"
