// Focus marks on the controls of the main window's own tabs, in every style: each control that
// the keyboard can reach looks different while it has the focus (the View tab's round arrow
// pads and the other buttons with a look of their own among them).
#include "AppFixture.h"
#include "sharing/ShareTab.h"
#include "shell/help/QuikStart1.h"
#include "shell/styles/StyleBooks.h"
#include "slideshows/ViewTab.h"

#include "PixelCompare.h"
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <QtTest>

namespace {

QString where(QWidget *w) {
    QStringList names;
    for (QWidget *p = w; p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            names.prepend(p->objectName());
    return names.join(QLatin1Char('/')) + QStringLiteral(" (") + QLatin1String(w->metaObject()->className()) +
           QLatin1Char(')');
}

}  // namespace

class TestTabFocus : public QObject {
    Q_OBJECT
    AppFixture *m_app = nullptr;

private slots:
    void initTestCase() {
        m_app = new AppFixture;
        m_app->start();
        QuikStart1->hide();
        Vantrel1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vantrel1));
    }
    void cleanupTestCase() { delete m_app; }

    void padButtonsAreRealAndRound() {
        // The pad buttons carry the round look of their own: the controls the next test must reach.
        const QList<QAbstractButton *> pads = Vantrel1->ViewTab->findChildren<QAbstractButton *>();
        int round = 0;
        for (QAbstractButton *b : pads)
            round += b->property("styleLookup").toString() == QLatin1String("transparentcirclebuttonstyle");
        QCOMPARE(round, 8);
    }

    // The cloud lists' rows stand on a colour of their own; without rows they look like any
    // other empty list, and with rows the colour comes back.
    void emptyCloudListsLookEmpty_data() {
        QTest::addColumn<int>("index");
        for (const char *name : {"Air", "Dark", "Vapor"})
            QTest::newRow(name) << StyleBooks::indexOf(QString::fromLatin1(name));
    }
    void emptyCloudListsLookEmpty() {
        QFETCH(int, index);
        TVantrel1 *m = Vantrel1;
        m->SetStyle(index);
        QTabWidget *tabs = m->findChild<QTabWidget *>(QStringLiteral("TabControl1"));
        tabs->setCurrentWidget(m->ShareTab->parentWidget());
        QTreeWidget *albums = m->ShareTab->ListVewAlbs;
        QTreeWidget *other = m->ShareTab->ListVewPhots;  // stays empty
        QCoreApplication::processEvents();
        auto ground = [](QTreeWidget *list) {
            const QImage shot = list->viewport()->grab().toImage();
            return shot.pixelColor(shot.width() - 4, shot.height() - 4);
        };
        const QColor before = ground(albums);
        QCOMPARE(before, ground(other));
        auto *row = new QTreeWidgetItem(albums, {QStringLiteral("Summer"), QStringLiteral("Lakes")});
        QCoreApplication::processEvents();
        const QColor filled = ground(albums);
        QVERIFY2(filled != before, qPrintable(filled.name()));
        QCOMPARE(ground(other), before);
        delete row;
        QCoreApplication::processEvents();
        QCOMPARE(ground(albums), before);
        // An empty list looks as a list of the style does: its ground is the style's base colour.
        QListWidget plain;
        plain.setObjectName(QStringLiteral("plain"));
        plain.setParent(m->ShareTab);
        plain.resize(80, 80);
        plain.show();
        QCoreApplication::processEvents();
        const QImage shot = plain.viewport()->grab().toImage();
        QCOMPARE(shot.pixelColor(shot.width() - 4, shot.height() - 4), before);
    }

    void everyControlShowsFocus_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < StyleBooks::count(); ++i)
            QTest::newRow(qPrintable(StyleBooks::names().at(i))) << i;
    }
    void everyControlShowsFocus() {
        QFETCH(int, index);
        TVantrel1 *m = Vantrel1;
        m->SetStyle(index);
        QTabWidget *tabs = m->findChild<QTabWidget *>(QStringLiteral("TabControl1"));
        QVERIFY(tabs);
        QStringList unmarked;
        int checked = 0;
        for (int t = 0; t < tabs->count(); ++t) {
            tabs->setCurrentIndex(t);
            QWidget *page = tabs->widget(t);
            QCoreApplication::processEvents();
            const QList<QWidget *> controls = page->findChildren<QWidget *>();
            for (QWidget *c : controls) {
                if (!(c->focusPolicy() & Qt::TabFocus) || !c->isVisibleTo(m) || !c->isVisible() || !c->isEnabled() ||
                    c->focusProxy() || c->width() < 4 || c->height() < 4)
                    continue;
                // Something else holds the focus while the control is drawn without it.
                m->setFocus();
                tabs->tabBar()->setFocus();
                QTRY_VERIFY(!c->hasFocus());
                const QImage without = c->grab().toImage();
                c->setFocus(Qt::TabFocusReason);
                if (!c->hasFocus())
                    continue;  // one that passes the focus on
                const QImage with = c->grab().toImage();
                ++checked;
                if (differingPixels(without, with) < 8)
                    unmarked << where(c);
            }
        }
        QVERIFY(checked > 20);
        QVERIFY2(unmarked.isEmpty(), qPrintable(StyleBooks::names().at(index) + QStringLiteral(": no focus mark on ") +
                                                unmarked.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(TestTabFocus)
#include "tst_tabfocus.moc"
