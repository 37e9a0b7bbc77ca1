#include "AppFixture.h"
#include "SlidesFixture.h"
#include "TestFiles.h"
#include "platform/dataset/DataSet.h"
#include "platform/tethering/Tethering.h"
#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "sharing/ShareTab.h"
#include "shell/OptionsRecord.h"
#include "shell/OptionsTab.h"
#include "shell/help/QuikStart1.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QLabel>
#include <QtTest>

namespace {
using testfiles::readAll;
using testfiles::writeFile;
}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void firstRunInEmptyFolder() {
        AppFixture app;
        app.start();
        for (const char *folder : {"SlideShow", "EMailAttm", "Temp", "Pictures"})
            QVERIFY2(QDir(app.path(folder)).exists(), folder);
        QVERIFY(QFile::exists(app.path("Options.cds")));

        TVantrel1 *m = Vantrel1;
        QCOMPARE(m->windowTitle(), QString("Vantrel"));
        QCOMPARE(m->ROOTPATH, QDir(app.dir.path()).absolutePath());
        QCOMPARE(m->DWNLDPICTPATH, m->ROOTPATH + "/Pictures/");
        QCOMPARE(m->TabControl1->count(), 5);
        const QStringList captions = {"View", "Slide Shows", "Share", "EMail", "Options"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m->TabControl1->tabText(i), captions[i]);
        QCOMPARE(m->TabControl1->tabPosition(), QTabWidget::South);
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem1);  // no photos: "View"
        QCOMPARE(m->Label7->text(), QString(">"));
        QVERIFY(m->CURSLIDESHOW.isEmpty());  // empty show box
        QCOMPARE(m->ViewTab->Edit22->text(), QString("Slide Show 1"));
        QVERIFY(m->ViewTab->ListBox4->count() > 0);
        QCOMPARE(m->ViewTab->ListBox4->currentRow(), 0);
        QVERIFY(!m->ViewTab->ListBox4->findItems("WaterTransition", Qt::MatchExactly).isEmpty());
        QVERIFY(m->OptionsTab->Edit2->isReadOnly());
        QVERIFY(m->OptionsTab->Label11->isHidden());
        QCOMPARE(m->OptionsTab->SpinBox3->value(), 5);  // the record is not loaded on a first run
        QCOMPARE(m->TRANS_TIME, 3);
        QVERIFY(QuikStart1->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(m->Label1->text() != "<", 3000);  // the clock ticks

        DataSet opts;
        opts.setFileName(app.path("Options.cds"));
        opts.open();
        QCOMPARE(opts.recordCount(), 1);
        QCOMPARE(opts.fields(OptField::StyleName).asString(), QString("Air"));
        QCOMPARE(opts.fields(OptField::StartSLS).asString(), QString("Slide Show 1"));
        QCOMPARE(opts.fields(OptField::Dwnldfldrloc).asString(), m->ROOTPATH + "/Pictures/");
        QCOMPARE(opts.fields(OptField::TranEffSec).asInteger(), 3);
        QCOMPARE(opts.fields(OptField::NumEMails).asInteger(), 10);
        QCOMPARE(opts.fields(OptField::AutoStart).asBoolean(), false);
        QVERIFY(opts.fields(OptField::WinLeft).isNull());
        QVERIFY(opts.fields(OptField::WinWidth).isNull());
        QVERIFY(!opts.fields(OptField::DateCreated).asString().isEmpty());

        app.stop();
        // Tables created empty write themselves at exit because their files do not exist yet.
        for (const char *f : {"SlideShow.cds", "SlideShowAud.cds", "EMailCfg.cds"})
            QVERIFY2(QFile::exists(app.path(f)), f);
    }

    void halfFilledFolderKeepsContent() {
        AppFixture app;
        QDir(app.dir.path()).mkdir("Pictures");
        writeFile(app.path("Pictures/keep.jpg"), "not touched");
        writeFile(app.path("google.ini"), "[tokens]\n");
        writeFile(app.path("picasa.ini"), "[tokens]\n");
        app.start(false);
        QCOMPARE(readAll(app.path("Pictures/keep.jpg")), QByteArray("not touched"));
        QVERIFY(!QFile::exists(app.path("google.ini")));
        QVERIFY(QFile::exists(app.path("picasa.ini")));
        QVERIFY(QDir(app.path("EMailAttm")).exists());
    }

    void damagedTableStopsStartAndIsLeftAlone_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("photo table") << "SlideShow.cds";
        QTest::newRow("options") << "Options.cds";
    }
    void damagedTableStopsStartAndIsLeftAlone() {
        QFETCH(QString, file);
        AppFixture app;
        const QByteArray junk("this is not a table file\n");
        writeFile(app.path(file), junk);
        bool raised = false;
        try {
            app.start(false);
        } catch (const EDataSetError &e) {
            raised = true;
            QVERIFY2(e.message().contains(file), qPrintable(e.message()));
        }
        QVERIFY(raised);
        app.stop();
        QCOMPARE(readAll(app.path(file)), junk);
    }

    void folderThatCannotBeCreated() {
        AppFixture app;
        writeFile(app.path("Temp"), "a file where a folder belongs");
        bool raised = false;
        try {
            app.start(false);
        } catch (const EInOutError &e) {
            raised = true;
            QVERIFY2(e.message().contains("Temp"), qPrintable(e.message()));
        }
        QVERIFY(raised);
        QVERIFY(QDir(app.path("EMailAttm")).exists());
        QVERIFY(!QFile::exists(app.path("Options.cds")));
    }

    void profileText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        // clang-format off
        QTest::newRow("named") << "Studio" << "^OmbrixApp1:Studio (\\d+)$";
        QTest::newRow("empty") << "" << "^OmbrixApp1:(\\d+)$";
        QTest::newRow("blanks") << "   " << "^OmbrixApp1:(\\d+)$";
        // clang-format on
    }
    void profileText() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        AppFixture app;
        app.start(false);
        Vantrel1->IPUSER_NAME = name;
        Vantrel1->UpDateOptions();
        app.restart();
        const QRegularExpressionMatch m = QRegularExpression(pattern).match(Vantrel1->TetheringAppProfile1->Text);
        QVERIFY2(m.hasMatch(), qPrintable(Vantrel1->TetheringAppProfile1->Text));
        QVERIFY(m.captured(1).toInt() >= 0 && m.captured(1).toInt() <= 149);
        QVERIFY(Vantrel1->TethMangr1->enabled());
    }

    void closeWhileShowWindowUp() {
        AppFixture app;
        app.start();
        Vantrel1->resize(660, 700);
        Ombrix1->show();
        QVERIFY(Vantrel1->OMBRIX_FLG);
        QVERIFY(!Vantrel1->close());  // first request closes the 3D window only
        QVERIFY(!Ombrix1->isVisible());
        QVERIFY(Vantrel1->isVisible());
        QVERIFY(!Vantrel1->OMBRIX_FLG);
        QCOMPARE(Vantrel1->WINWIDTH, 660);
        Vantrel1->resize(670, 700);
        QVERIFY(Vantrel1->close());
        QCOMPARE(Vantrel1->WINWIDTH, 670);
    }

    void geometryKeptAcrossRestart() {
        AppFixture app;
        app.start();
        Vantrel1->move(40, 30);
        Vantrel1->resize(700, 650);
        QVERIFY(Vantrel1->close());
        const int left = Vantrel1->WINLEFT, top = Vantrel1->WINTOP;
        app.restart();
        QCOMPARE(Vantrel1->WINLEFT, left);
        QCOMPARE(Vantrel1->WINTOP, top);
        QCOMPARE(Vantrel1->WINWIDTH, 700);
        // The stored place is the client area's; the window as a whole is back where it was.
        QCOMPARE(Vantrel1->geometry().topLeft(), QPoint(left, top));
        QCOMPARE(Vantrel1->pos(), QPoint(40, 30));
        // Laying the tabs out at the first show leaves the size as stored: no pixel is added at
        // each start.
        QCOMPARE(Vantrel1->width(), 700);
        QCOMPARE(Vantrel1->height(), 650);
        QVERIFY(Vantrel1->close());
        app.restart();
        QCOMPARE(Vantrel1->height(), 650);
    }

    void recordWithoutGeometryUsesDefaults() {
        AppFixture app;
        app.start(false);
        app.restart(false);  // record exists, geometry fields null
        QCOMPARE(Vantrel1->width(), 489);
        QCOMPARE(Vantrel1->height(), 721);
        QCOMPARE(Vantrel1->OptionsTab->SpinBox3->value(), 3);  // loaded from the record now
    }

    void firstVisitsOfShareAndOptions() {
        AppFixture app;
        app.start();
        TVantrel1 *m = Vantrel1;
        QVERIFY(m->FIRST_TIME_FLG);
        QVERIFY(m->SETSTYLE_FLG);
        m->TabControl1->setCurrentWidget(m->TabItem3);
        QVERIFY(!m->FIRST_TIME_FLG);
        QVERIFY(m->SETSTYLE_FLG);  // tab changes still apply the style
        m->TabControl1->setCurrentWidget(m->TabItem5);
        QVERIFY(!m->SETSTYLE_FLG);
    }

    // Show names are the user's text: shown as typed, never as markup, and a long one is cut in
    // its label instead of widening the window past the screen.
    void userTextKeepsTheWindowsWidth_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("ordinary") << "Holiday";
        QTest::newRow("300 characters") << QString("Summer").repeated(50);
        QTest::newRow("300 characters with blanks") << QString("Summer at the sea ").repeated(17).left(300);
        QTest::newRow("markup") << "<img src=\"red.png\" width=300><b>Bold</b>";
    }
    void userTextKeepsTheWindowsWidth() {
        QFETCH(QString, name);
        AppFixture app;
        QImage red(300, 300, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(app.path("red.png")));
        app.start();
        QuikStart1->hide();
        TVantrel1 *m = Vantrel1;
        const int width = m->width();
        slides::chooseShow(name);
        slides::add(app, {slides::writePhoto(app.path("photo.jpg"))});
        m->SlideShowsTab->CMBSLDSHWChange();
        QVERIFY(slides::showTilesAndWait());
        m->SlideShowsTab->TileList1TileClick(0);
        m->ViewTab->Label3->setText(name);
        for (QWidget *tab : {m->TabItem1, m->TabItem2, m->TabItem3, m->TabItem5, m->TabItem2}) {
            m->TabControl1->setCurrentWidget(tab);
            QCoreApplication::processEvents();
        }
        QCOMPARE(m->Label7->text(), "Edit " + name + " Select Features per Photo using View Tab.");
        QCOMPARE(m->ViewTab->Label8->text(), name);
        QCOMPARE(m->width(), width);
        QVERIFY2(m->minimumSizeHint().width() <= width, qPrintable(QString::number(m->minimumSizeHint().width())));
        // The clock and the Quit button stay inside the window.
        QVERIFY(m->Label1->mapTo(m, QPoint(m->Label1->width(), 0)).x() <= m->width());
        QVERIFY(m->SlideShowsTab->SSQuitBtn->mapTo(m, QPoint(m->SlideShowsTab->SSQuitBtn->width(), 0)).x() <=
                m->width());
        for (QLabel *label : {m->Label7, m->ViewTab->Label8, m->ViewTab->Label3, m->ShareTab->Label23}) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            // It keeps its own place in its row: no neighbour is laid over it.
            m->TabControl1->setCurrentWidget(m->ShareTab->isAncestorOf(label) ? m->TabItem3 : m->TabItem1);
            QCoreApplication::processEvents();
            QVERIFY(label->width() > 0);
            for (QWidget *sibling : label->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (sibling != label && sibling->isVisible() && !sibling->isWindow())
                    QVERIFY2(!sibling->geometry().intersects(label->geometry()),
                             qPrintable(label->objectName() + " under " + sibling->objectName()));
            // Drawn as text: the picture the markup names never appears.
            const QImage shot = label->grab().toImage();
            int reds = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    reds += shot.pixelColor(x, y) == QColor(Qt::red);
            QCOMPARE(reds, 0);
        }
    }

    void handlerErrorIsShownAndStopsHandler() {
        AppFixture app;
        app.start(false);
        QVERIFY(!Handlers::guarded([] { throw EDataSetError("Cannot write table file x"); }));
        QCOMPARE(app.dialogs.errors, QStringList{"Cannot write table file x"});
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
