// The View tab as the 3D window's live control panel, driven the way a user drives it.
#include "ViewFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QtTest>

using namespace view_test;

namespace {

void clickItem(QListWidget *list, const QString &text) {
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found.first()).center());
}

void doubleClickItem(QListWidget *list, const QString &text) {
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    list->scrollToItem(found.first());
    const QPoint at = list->visualItemRect(found.first()).center();
    // A real double click starts with a press and release that select the item.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// Picks a hue on the strip at a share of its height, as a mouse click does.
void pickHue(double share) {
    TColorPicker *picker = view()->ColorPicker1;
    QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier,
                      QPoint(picker->width() / 2, 2 + int(share * (picker->height() - 4))));
}

void showViewTab() {
    Vantrel1->TabControl1->setCurrentWidget(Vantrel1->TabItem1);
    QCoreApplication::processEvents();
}

QList<QColor> lightColours() {
    return {Ombrix1->Light1->Color(), Ombrix1->Light2->Color(), Ombrix1->Light3->Color(), Ombrix1->Light4->Color()};
}

QList<QColor> allLights(const QColor &c) { return {c, c, c, c}; }

}  // namespace

class TestViewControl : public QObject {
    Q_OBJECT

private slots:
    // ---- size sliders

    void sizeSlidersBeforeAnyCarrierOnlySetTheHeldSize() {
        AppFixture app;
        app.start();
        QVERIFY(!Ombrix1->carrier());
        view()->TrackBar1->setFValue(2);
        view()->TrackBar2->setFValue(3);
        view()->TrackBar3->setFValue(40);
        QCOMPARE(Ombrix1->HLDDEPTH, 2.0f);
        QCOMPARE(Ombrix1->HLDHEIGHT, 3.0f);
        QCOMPARE(Ombrix1->HLDWIDTH, 40.0f);
        for (TShape3D *s : Ombrix1->shapes())
            QCOMPARE(s->Height(), 1.0f);
        // The next carrier takes them.
        Ombrix1->show();
        Ombrix1->Cube1DblClick();
        QCOMPARE(Ombrix1->Cube1->Depth(), 2.0f);
        QCOMPARE(Ombrix1->Cube1->Height(), 3.0f);
        QCOMPARE(Ombrix1->Cube1->Width(), 40.0f);
        Ombrix1->close();
    }

    void sizeSlidersResizeTheCarrier() {
        AppFixture app;
        app.start();
        Ombrix1->show();
        Ombrix1->Sphere1DblClick();
        view()->TrackBar3->setFValue(22.5);
        QCOMPARE(Ombrix1->Sphere1->Width(), 22.5f);
        QCOMPARE(Ombrix1->Sphere1->Height(), 10.0f);
        QCOMPARE(Ombrix1->HLDWIDTH, 22.5f);
        QVERIFY(!Vantrel1->SKIP_FLG);
        Ombrix1->close();
    }

    void sizeSlidersInEditModeChangeNothingInThe3DWindow() {
        AppFixture app;
        app.start();
        addShow(app, "Trip", {writePhoto(app.path("p1.jpg"))});
        Ombrix1->show();
        Ombrix1->Cube1DblClick();
        clickTile(0);
        QVERIFY(Vantrel1->FRMEDIT_FLG);
        QVERIFY(Vantrel1->SKIP_FLG);

        view()->TrackBar1->setFValue(1.5);
        view()->TrackBar2->setFValue(4);
        view()->TrackBar3->setFValue(30);
        TShape3D *cube = Ombrix1->Cube1;
        QCOMPARE(Ombrix1->carrier(), cube);
        QCOMPARE(cube->Depth(), 10.0f);
        QCOMPARE(cube->Height(), 10.0f);
        QCOMPARE(cube->Width(), 10.0f);
        QCOMPARE(Ombrix1->HLDHEIGHT, 10.0f);
        QCOMPARE(Ombrix1->HLDWIDTH, 10.0f);
        QVERIFY(Vantrel1->SKIP_FLG);  // stays set for every further change

        // Save ends edit mode: the sliders act on the carrier again, with all three values.
        view()->TVSaveBtn->click();
        QVERIFY(!Vantrel1->FRMEDIT_FLG);
        QVERIFY(!Vantrel1->SKIP_FLG);
        view()->TrackBar2->setFValue(6);
        QCOMPARE(cube->Height(), 6.0f);
        QCOMPARE(cube->Width(), 30.0f);
        QCOMPARE(cube->Depth(), 1.5f);
        QCOMPARE(Ombrix1->HLDDEPTH, 1.5f);
        Ombrix1->close();
    }

    void openClearsTheSkipButKeepsEditMode() {
        AppFixture app;
        app.start();
        addShow(app, "Trip", {writePhoto(app.path("p1.jpg"))});
        clickTile(0);
        showViewTab();
        view()->TVOpnBtn->click();  // the picker is cancelled
        QVERIFY(Vantrel1->FRMEDIT_FLG);
        QVERIFY(!Vantrel1->SKIP_FLG);
        view()->TrackBar2->setFValue(7);
        QCOMPARE(Ombrix1->Cube1->Height(), 7.0f);
        Ombrix1->close();
    }

    void skipOutsideEditModeBlocksOneChange() {
        AppFixture app;
        app.start();
        Ombrix1->show();
        Ombrix1->Cube1DblClick();
        Vantrel1->SKIP_FLG = true;
        view()->TrackBar2->setFValue(5);
        QCOMPARE(Ombrix1->Cube1->Height(), 10.0f);
        QVERIFY(!Vantrel1->SKIP_FLG);
        view()->TrackBar2->setFValue(6);
        QCOMPARE(Ombrix1->Cube1->Height(), 6.0f);
        Ombrix1->close();
    }

    // ---- rotation

    void doubleClickedPropertyStartsTheRotation() {
        AppFixture app;
        app.start();
        showViewTab();
        Ombrix1->show();
        TFloatAnimation *rotation = Ombrix1->FloatAnimation1;
        QVERIFY(!rotation->Enabled());
        doubleClickItem(view()->ListBox1, "Position.X");
        QVERIFY(rotation->Enabled());
        QVERIFY(rotation->Running());
        QCOMPARE(rotation->PropertyName(), QString("Position.X"));
        // While it runs, another property takes over at once.
        doubleClickItem(view()->ListBox1, "Scale.Z");
        QVERIFY(rotation->Running());
        QCOMPARE(rotation->PropertyName(), QString("Scale.Z"));
        Ombrix1->close();
    }

    void easingTakesEffectAtOnce_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("curve");
        // The rotation runs with the animation type Out.
        QTest::newRow("Back") << "Back" << int(QEasingCurve::OutBack);
        QTest::newRow("Bounce") << "Bounce" << int(QEasingCurve::OutBounce);
        QTest::newRow("Linear") << "Linear" << int(QEasingCurve::Linear);
        QTest::newRow("Sinusoidal") << "Sinusoidal" << int(QEasingCurve::OutSine);
        QTest::newRow("Quintic") << "Quintic" << int(QEasingCurve::OutQuint);
    }
    void easingTakesEffectAtOnce() {
        QFETCH(QString, item);
        QFETCH(int, curve);
        AppFixture app;
        app.start();
        showViewTab();
        TFloatAnimation *rotation = Ombrix1->FloatAnimation1;
        rotation->setEnabled(true);
        clickItem(view()->ListBox2, item);
        QCOMPARE(rotation->Interpolation(), item);
        QCOMPARE(int(rotation->easingCurve().type()), curve);
        QVERIFY(rotation->Running());
        rotation->setEnabled(false);
    }

    void secondsBoxes() {
        AppFixture app;
        app.start();
        view()->SpinBox1->setValue(12);
        QCOMPARE(Ombrix1->FloatAnimation1->Duration(), 12.0);
        view()->SpinBox2->setValue(7);
        QCOMPARE(Ombrix1->Timer1->interval(), 7000);
    }

    void effectListSetsTheNextTransition() {
        AppFixture app;
        app.start();
        showViewTab();
        clickItem(view()->ListBox4, "FadeTransition");
        QCOMPARE(Ombrix1->WKEFFECT, QString("FadeTransition"));
    }

    // ---- shape box and 3D text

    void shapeBoxShowsTheTextBoxOnlyForText_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("Text") << "Text" << true;
        QTest::newRow("part of it") << "Tex" << false;
        QTest::newRow("other case") << "text" << false;
        QTest::newRow("Cube") << "Cube" << false;
        QTest::newRow("unknown shape") << "Pyramid" << false;
    }
    void shapeBoxShowsTheTextBoxOnlyForText() {
        QFETCH(QString, typed);
        QFETCH(bool, shown);
        AppFixture app;
        app.start();
        showViewTab();
        QLineEdit *editor = view()->CMBOBJECTS->lineEdit();
        editor->selectAll();
        QTest::keyClicks(editor, typed);
        QCOMPARE(view()->CMBOBJECTS->currentText(), typed);
        QCOMPARE(view()->Edit1->isVisible(), shown);
        if (shown)
            QCOMPARE(Vantrel1->focusWidget(), view()->Edit1);
        // The carrier is not changed by the box.
        QVERIFY(!Ombrix1->carrier());
    }

    // Typed as a user types, key by key into whatever has the focus: the shape box takes the
    // whole word, and the 3D-text box, opened by it, takes the whole text.
    void typingTextThenTheWords() {
        AppFixture app;
        app.start();
        showViewTab();
        Ombrix1->show();
        Ombrix1->Cube1DblClick();
        // Typed into the active window, as a user does.
        Vantrel1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vantrel1));
        QLineEdit *editor = view()->CMBOBJECTS->lineEdit();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        editor->selectAll();
        QStringList seen;
        for (const QChar c : QString("Text")) {
            QTest::keyClicks(Vantrel1->focusWidget(), QString(c));
            seen << view()->CMBOBJECTS->currentText();
        }
        QCOMPARE(seen, QStringList({"T", "Te", "Tex", "Text"}));
        QVERIFY(view()->Edit1->isVisible());
        QCOMPARE(Vantrel1->focusWidget(), view()->Edit1);
        QTest::keyClicks(Vantrel1->focusWidget(), "Hello");
        QTest::keyClick(Vantrel1->focusWidget(), Qt::Key_Return);
        QCOMPARE(view()->Edit1->text(), QString("Hello"));
        QCOMPARE(Ombrix1->Text3D1->Text(), QString("Hello"));
        QCOMPARE(view()->CMBOBJECTS->currentText(), QString("Text"));
        Ombrix1->close();
    }

    void enterPutsTheTextCarrierInPlace() {
        AppFixture app;
        app.start();
        showViewTab();
        Ombrix1->show();
        Ombrix1->Cube1DblClick();
        view()->CMBOBJECTS->setEditText("Text");
        QLineEdit *edit = view()->Edit1;
        QTest::keyClicks(edit, "Hello");
        QCOMPARE(Ombrix1->Text3D1->Text(), QString("ABC"));  // only Enter applies
        QCOMPARE(Ombrix1->carrier(), Ombrix1->Cube1);

        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(Ombrix1->Text3D1->Text(), QString("Hello"));
        QCOMPARE(Ombrix1->carrier(), static_cast<TShape3D *>(Ombrix1->Text3D1));
        QCOMPARE(Ombrix1->Text3D1->Tag, 1);
        QCOMPARE(Ombrix1->Text3D1->Width(), 10.0f);
        QCOMPARE(Ombrix1->SHAPE_FLG, 5);

        // Already the carrier: only its text changes, it is not chosen again.
        Ombrix1->HLDWIDTH = 20;
        QTest::keyClicks(edit, " World");
        QTest::keyClick(edit, Qt::Key_Enter);
        QCOMPARE(Ombrix1->Text3D1->Text(), QString("Hello World"));
        QCOMPARE(Ombrix1->Text3D1->Width(), 10.0f);
        Ombrix1->close();
    }

    // ---- pads

    void padsTurnAndShiftTheLayer_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QVector3D>("turn");
        QTest::addColumn<QVector3D>("shift");
        QTest::newRow("ROTATEUP") << "ROTATEUP" << QVector3D(-2, 0, 0) << QVector3D();
        QTest::newRow("ROTATEDOWN") << "ROTATEDOWN" << QVector3D(2, 0, 0) << QVector3D();
        QTest::newRow("ROTATELEFT") << "ROTATELEFT" << QVector3D(0, 2, 0) << QVector3D();
        QTest::newRow("ROTATERIGHT") << "ROTATERIGHT" << QVector3D(0, -2, 0) << QVector3D();
        QTest::newRow("SBUp") << "SBUp" << QVector3D() << QVector3D(0, -1, 0);
        QTest::newRow("SBDown") << "SBDown" << QVector3D() << QVector3D(0, 1, 0);
        QTest::newRow("SBLeft") << "SBLeft" << QVector3D() << QVector3D(-1, 0, 0);
        QTest::newRow("SBRight") << "SBRight" << QVector3D() << QVector3D(1, 0, 0);
    }
    void padsTurnAndShiftTheLayer() {
        QFETCH(QString, button);
        QFETCH(QVector3D, turn);
        QFETCH(QVector3D, shift);
        AppFixture app;
        app.start();
        showViewTab();
        auto *b = view()->findChild<QToolButton *>(button);
        QVERIFY(b);
        QVERIFY(b->isVisible());
        QVERIFY(b->autoRepeat());  // held down, it repeats
        TLayer3D *layer = Ombrix1->Layer3D3;
        layer->setRotationAngle(QVector3D(10, 20, 0));
        layer->setPosition(QVector3D(1, 1, 0));
        QTest::mouseClick(b, Qt::LeftButton);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(layer->RotationAngle(), QVector3D(10, 20, 0) + 2 * turn);
        QCOMPARE(layer->Position(), QVector3D(1, 1, 0) + 2 * shift);
    }

    // ---- colours

    void pickingAColourWithTheMouse() {
        AppFixture app;
        app.start();
        showViewTab();
        pickHue(1.0 / 3.0);  // green
        const double hue = view()->ColorPicker1->hue();
        QVERIFY(qAbs(hue - 1.0 / 3.0) < 0.02);
        QCOMPARE(view()->ColorQuad1->hue(), hue);
        QCOMPARE(view()->ColorBox1->color(), view()->ColorQuad1->color());
        QVERIFY(view()->ColorBox1->color().green() > view()->ColorBox1->color().red());

        // Saturation to the right, luminance up.
        TColorQuad *quad = view()->ColorQuad1;
        QTest::mouseClick(quad, Qt::LeftButton, Qt::NoModifier, QPoint(quad->width() - 3, quad->height() / 2));
        QVERIFY(quad->saturation() > 0.95);
        QVERIFY(qAbs(quad->luminance() - 0.5) < 0.05);
        QCOMPARE(view()->ColorBox1->color(), quad->color());
    }

    void colourWhileHiddenOnlyChangesTheBox() {
        AppFixture app;
        app.start();
        showViewTab();
        const QColor fill = Ombrix1->Fill();
        const QList<QColor> lights = lightColours();
        pickHue(0.6);
        const QColor picked = view()->ColorBox1->color();
        QVERIFY(picked != QColor(Qt::white));
        QCOMPARE(Ombrix1->Fill(), fill);
        QCOMPARE(lightColours(), lights);
        // The colour is stored with the next row that is written.
        addShow(app, "Trip", {writePhoto(app.path("p1.jpg"))});
        const QList<PhotoRow> rows = photoRowsInFile(app.path("SlideShow.cds"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].backColor, quint32(picked.rgba()));
    }

    void lightsKeepTheFillAndBackgroundTurnsTheLightsWhite() {
        AppFixture app;
        app.start();
        showViewTab();
        Ombrix1->show();
        TViewTab *v = view();
        QVERIFY(v->RDBACK->isChecked());

        pickHue(0.6);
        const QColor blue = v->ColorBox1->color();
        QCOMPARE(Ombrix1->Fill(), blue);
        QCOMPARE(Ombrix1->ColorMaterialSource1->Color(), blue);
        QCOMPARE(lightColours(), allLights(Qt::white));

        // Choosing "Lights" alone applies nothing.
        QTest::mouseClick(v->RDLIGHT, Qt::LeftButton);
        QVERIFY(v->RDLIGHT->isChecked());
        QCOMPARE(Ombrix1->Fill(), blue);
        QCOMPARE(lightColours(), allLights(Qt::white));

        pickHue(0.05);
        const QColor orange = v->ColorBox1->color();
        QCOMPARE(lightColours(), allLights(orange));
        QCOMPARE(Ombrix1->Fill(), blue);

        // Back to "Background": the current colour goes on the fill at once, the lights turn white.
        QTest::mouseClick(v->RDBACK, Qt::LeftButton);
        QCOMPARE(Ombrix1->Fill(), orange);
        QCOMPARE(Ombrix1->ColorMaterialSource1->Color(), orange);
        QCOMPARE(lightColours(), allLights(Qt::white));

        // A click on the colour box applies its colour again.
        Ombrix1->setFill(Qt::black);
        QTest::mouseClick(v->ColorBox1, Qt::LeftButton);
        QCOMPARE(Ombrix1->Fill(), orange);
        Ombrix1->close();
    }

    // ---- layout

    void theTabFitsTheDefaultWidthWithItsStartButtonReachable() {
        AppFixture app;
        app.start();
        showViewTab();
        QVERIFY2(Vantrel1->minimumSizeHint().width() <= 489,
                 qPrintable(QString::number(Vantrel1->minimumSizeHint().width())));
        Vantrel1->resize(489, 721);
        QCoreApplication::processEvents();
        TViewTab *v = view();
        const QRect inside = Vantrel1->rect();
        for (QWidget *w : {static_cast<QWidget *>(v->VStartBtn), static_cast<QWidget *>(v->ListBox4),
                           static_cast<QWidget *>(v->Image1), static_cast<QWidget *>(v->Panel4),
                           static_cast<QWidget *>(v->CMBOBJECTS), static_cast<QWidget *>(v->TrackBar3),
                           static_cast<QWidget *>(v->ROTATEUP), static_cast<QWidget *>(v->SBRight)}) {
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
            const QRect r(w->mapTo(Vantrel1, QPoint(0, 0)), w->size());
            QVERIFY2(inside.contains(r), qPrintable(w->objectName()));
        }
        // The right-hand column stands to the right of the settings.
        QVERIFY(v->VStartBtn->mapTo(Vantrel1, QPoint(0, 0)).x() > v->ListBox2->mapTo(Vantrel1, QPoint(0, 0)).x());
        QTest::mouseClick(v->VStartBtn, Qt::LeftButton);
        QCOMPARE(v->VStartBtn->text(), QString("Stop"));
        QVERIFY(Ombrix1->FloatAnimation1->Enabled());
        QTest::mouseClick(v->VStartBtn, Qt::LeftButton);
        QCOMPARE(v->VStartBtn->text(), QString("Start"));
    }
};

QTEST_MAIN(TestViewControl)
#include "tst_viewcontrol.moc"
