// What a new user meets with the keyboard and on the screen in the first hour: the help windows
// close with Escape and open inside the screen beside the main window, the style list follows
// the arrow keys, Ctrl+Tab switches tabs from any control, and a cut status text shows whole in
// its tooltip.
#include "AppFixture.h"
#include "mail/EMailTab.h"
#include "shell/OptionsTab.h"
#include "shell/help/HelpWin1.h"
#include "shell/help/Placement.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/SlideShowsTab.h"
#include "slideshows/ViewTab.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

class TestFirstHour : public QObject {
    Q_OBJECT
private slots:
    void escapeClosesHelpWindows_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        // clang-format off
        QTest::newRow("getting started, its text") << "TQuikStart1" << "Memo1";
        QTest::newRow("getting started, Next") << "TQuikStart1" << "NextBtn";
        QTest::newRow("help, its text") << "THelpWin1" << "Memo1";
        QTest::newRow("help, contents list") << "THelpWin1" << "ListBox1";
        // clang-format on
    }
    void escapeClosesHelpWindows() {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        AppFixture app;
        app.start();
        QWidget *w = window == "THelpWin1" ? static_cast<QWidget *>(HelpWin1) : QuikStart1;
        if (w == HelpWin1) {
            QuikStart1->hide();
            Vantrel1->VHelpBtnClick();
            HelpWin1->ContentBtnClick();  // the contents list shows
        }
        QVERIFY(w->isVisible());
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *child = w->findChild<QWidget *>(focus);
        QVERIFY(child);
        child->setFocus();
        QTRY_VERIFY(child->hasFocus());
        QTest::keyClick(child, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QVERIFY(Vantrel1->isVisible());
    }

    void arrowKeysChooseStyle() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        TVantrel1 *m = Vantrel1;
        QListWidget *list = m->OptionsTab->ListBox3;
        m->TabControl1->setCurrentWidget(m->TabItem5);
        // The active style is the highlighted row from the start.
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(list->currentItem()->isSelected());
        QVERIFY(QTest::qWaitForWindowActive(m));
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());

        struct Step {
            Qt::Key key;
            int row;
        };
        const Step steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_End, 24}};
        for (const Step &s : steps) {
            QTest::keyClick(list, s.key);
            QCOMPARE(m->STYLE_INDEX, s.row);
            QCOMPARE(m->STYLE_NAME, StyleBooks::names().at(s.row));
            QCOMPARE(StyleBooks::appliedIndex(m), s.row);
            QCOMPARE(list->currentRow(), s.row);
        }
    }

    void storedStyleHighlightedAtStart() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem5);
        QListWidget *list = Vantrel1->OptionsTab->ListBox3;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(7)).center());
        QCOMPARE(Vantrel1->STYLE_NAME, QString("Dark"));
        Vantrel1->OptionsTab->OSaveBtnClick();
        app.restart();
        list = Vantrel1->OptionsTab->ListBox3;
        QCOMPARE(Vantrel1->STYLE_INDEX, 7);
        QCOMPARE(StyleBooks::appliedIndex(Vantrel1), 7);
        QCOMPARE(list->currentRow(), 7);
        QVERIFY(list->currentItem()->isSelected());
    }

    void fileMenuOpensWithAlt() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        QCOMPARE(Vantrel1->MenuItem1->title(), QString("&File"));
        QVERIFY(QTest::qWaitForWindowActive(Vantrel1));
        QTest::keyClick(Vantrel1, Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(Vantrel1->MenuItem1->isVisible());
        Vantrel1->MenuItem1->hide();
    }

    void ctrlTabPassesTheAccountBox_data() {
        QTest::addColumn<bool>("withAccounts");
        QTest::newRow("no account") << false;
        QTest::newRow("two accounts") << true;
    }
    void ctrlTabPassesTheAccountBox() {
        QFETCH(bool, withAccounts);
        AppFixture app;
        app.start();
        QuikStart1->hide();
        TVantrel1 *m = Vantrel1;
        QComboBox *box = m->EMailTab->CMBACCOUNTS;
        if (withAccounts) {
            const QSignalBlocker quiet(box);
            box->addItems({"Home", "Work"});
        }
        m->TabControl1->setCurrentWidget(m->TabItem4);
        QVERIFY(QTest::qWaitForWindowActive(m));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        const int account = box->currentIndex();
        QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem5);
        m->TabControl1->setCurrentWidget(m->TabItem4);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        QTest::keyClick(box, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m->TabControl1->currentWidget(), m->TabItem3);
        QCOMPARE(box->currentIndex(), account);
    }

    void placement_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QPoint>("expected");
        const QRect fullHd(0, 0, 1920, 1080);
        QTest::newRow("room on the right")
            << QSize(620, 443) << QRect(0, 0, 494, 800) << fullHd << QPoint(50, 50) << QPoint(506, 0);
        QTest::newRow("room only on the left")
            << QSize(620, 443) << QRect(1400, 100, 500, 800) << fullHd << QPoint(1450, 150) << QPoint(768, 100);
        QTest::newRow("main near the bottom")
            << QSize(407, 562) << QRect(10, 900, 494, 800) << fullHd << QPoint(60, 950) << QPoint(516, 518);
        QTest::newRow("maximised main: inside")
            << QSize(620, 443) << fullHd << fullHd << QPoint(650, 318) << QPoint(650, 318);
        QTest::newRow("maximised main, wanted off screen")
            << QSize(407, 562) << fullHd << fullHd << QPoint(-300, 2000) << QPoint(0, 518);
        QTest::newRow("larger than the screen")
            << QSize(2000, 1200) << fullHd << fullHd << QPoint(40, 40) << QPoint(0, 0);
        QTest::newRow("second screen, panel at top")
            << QSize(407, 562) << QRect(1920, 28, 494, 900) << QRect(1920, 28, 1280, 996) << QPoint(1970, 78)
            << QPoint(2426, 28);
        QTest::newRow("main above the screen's top")
            << QSize(407, 562) << QRect(0, -200, 494, 700) << fullHd << QPoint(50, -150) << QPoint(506, 0);
    }
    void placement() {
        QFETCH(QSize, frame);
        QFETCH(QRect, main);
        QFETCH(QRect, area);
        QFETCH(QPoint, wanted);
        QFETCH(QPoint, expected);
        const QPoint at = HelpPlacement::place(frame, main, area, wanted);
        QCOMPARE(at, expected);
        const QRect placed(at, frame);
        if (frame.width() <= area.width() && frame.height() <= area.height())
            QVERIFY(area.contains(placed));
    }

    // The real windows: inside the screen's free area wherever the main window stands.
    void helpWindowsOpenInsideTheScreen_data() {
        QTest::addColumn<QPoint>("mainAt");
        QTest::newRow("top left") << QPoint(0, 0);
        QTest::newRow("pushed off to the right and down") << QPoint(700, 500);
        QTest::newRow("pushed off to the left and up") << QPoint(-400, -300);
    }
    void helpWindowsOpenInsideTheScreen() {
        QFETCH(QPoint, mainAt);
        AppFixture app;
        app.start(false);
        Vantrel1->move(mainAt);
        Vantrel1->show();
        QCoreApplication::processEvents();
        HelpWin1->FormCreate();
        Vantrel1->VHelpBtnClick();
        const QRect area = Vantrel1->screen()->availableGeometry();
        for (QWidget *w : {static_cast<QWidget *>(QuikStart1), static_cast<QWidget *>(HelpWin1)}) {
            QVERIFY(w->isVisible());
            const QRect g = w->frameGeometry();
            if (g.width() <= area.width() && g.height() <= area.height())
                QVERIFY2(area.contains(g), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                          .arg(w->objectName())
                                                          .arg(g.x())
                                                          .arg(g.y())
                                                          .arg(g.width())
                                                          .arg(g.height())));
            else
                QVERIFY(area.contains(g.topLeft()));
        }
    }

    // Tab walks the View tab as it stands on the screen: the tool bar from left to right, then
    // the settings column from top to bottom (a row from left to right), then the preview column.
    void viewTabOrderFollowsTheScreen() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        TVantrel1 *m = Vantrel1;
        m->TabControl1->setCurrentWidget(m->TabItem1);
        QCoreApplication::processEvents();
        QWidget *tab = m->TabItem1;
        const QList<QWidget *> parts = {tab->findChild<QWidget *>("ToolBar1"),
                                        tab->findChild<QWidget *>("ViewSettings"),
                                        tab->findChild<QWidget *>("ViewRightColumn")};
        for (QWidget *p : parts)
            QVERIFY(p);
        auto partOf = [&](QWidget *w) {
            for (int i = 0; i < parts.size(); ++i)
                if (parts[i]->isAncestorOf(w))
                    return i;
            return -1;
        };
        auto takesTab = [&](QWidget *w) {
            return (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(tab) && w->isEnabled() && partOf(w) >= 0 &&
                   !w->focusProxy();
        };
        // The chain from the first control of the tool bar once round.
        QWidget *first = nullptr;
        for (QWidget *w = tab->nextInFocusChain(); w != tab; w = w->nextInFocusChain())
            if (takesTab(w) && partOf(w) == 0) {
                first = w;
                break;
            }
        QVERIFY(first);
        QList<QWidget *> order;
        QWidget *w = first;
        do {
            if (takesTab(w) && !order.contains(w))
                order << w;
            w = w->nextInFocusChain();
        } while (w != first);
        QVERIFY(order.size() > 15);
        QStringList names;
        for (QWidget *c : order)
            names << c->objectName();
        for (int i = 1; i < order.size(); ++i) {
            QWidget *a = order[i - 1], *b = order[i];
            const int pa = partOf(a), pb = partOf(b);
            QVERIFY2(pa <= pb, qPrintable(names.join(' ')));
            if (pa != pb)
                continue;
            const QRect ra(a->mapTo(tab, QPoint(0, 0)), a->size()), rb(b->mapTo(tab, QPoint(0, 0)), b->size());
            // Going up is only allowed into a group standing to the right (the second arrow pad);
            // within a row the focus goes from left to right.
            const bool above = rb.bottom() < ra.top();
            const bool sameRow = !above && rb.top() < ra.bottom() && ra.top() < rb.bottom();
            const bool ok = above ? rb.left() > ra.right() : sameRow ? rb.left() >= ra.left() : true;
            QVERIFY2(
                ok,
                qPrintable(QStringLiteral("%1 before %2: %3").arg(a->objectName(), b->objectName(), names.join(' '))));
        }
    }

    // A long show name set by the program shows from its start in the name boxes.
    void longShowNameShowsItsStart() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        const QString name = QString("Summer holidays in the mountains ").repeated(4);
        QLineEdit *boxes[] = {Vantrel1->ViewTab->Edit22, Vantrel1->SlideShowsTab->CMBSLDSHW->lineEdit()};
        for (QLineEdit *box : boxes) {
            box->clearFocus();
            box->setText(name);
            QCOMPARE(box->cursorPosition(), 0);
            QCOMPARE(box->text(), name);
        }
        // Given the focus by the program, as the Slide Shows tab does, the show box still shows
        // the start.
        QVERIFY(QTest::qWaitForWindowActive(Vantrel1));
        QLineEdit *show = Vantrel1->SlideShowsTab->CMBSLDSHW->lineEdit();
        show->setCursorPosition(int(name.size()));
        show->clearFocus();
        Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem2);
        QTRY_VERIFY(show->hasFocus());
        QTRY_COMPARE(show->cursorPosition(), 0);
    }

    void cutStatusTextShowsWholeInTooltip() {
        AppFixture app;
        app.start();
        QuikStart1->hide();
        QLabel *status = Vantrel1->Label7;
        const QString text = QStringLiteral("Winter sunset over the harbour.jpg: photo skipped. Cannot read the "
                                            "picture \"/home/someone/Pictures/2024/Holidays/Winter sunset over the "
                                            "harbour.jpg\": the data ends early.");
        status->setText(text);
        QVERIFY(status->width() < status->fontMetrics().horizontalAdvance(text));
        QVERIFY(QTest::qWaitForWindowActive(Vantrel1));
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), status->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(status, &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), text);
        QToolTip::hideText();
    }
};

QTEST_MAIN(TestFirstHour)
#include "tst_firsthour.moc"
