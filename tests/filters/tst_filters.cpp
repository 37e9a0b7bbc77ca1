/*
 * Tests the filter registry and its filters with Qt Test. Filters are looked up by name or
 * category, created, fed with named inputs through setValue, and rendered with output(). Helper
 * functions in the anonymous namespace build solid and textured pictures, run a transition in one
 * call, and measure how far apart two pictures are or what their mean colour is. The data-driven
 * slots share one row per registered transition through addTransitionRows. initTestCase moves the
 * working directory into a temporary directory, and cleanup resets the thread count after every
 * test so that a count set by one test never reaches the next.
 */
#include "platform/filters/FilterManager.h"

#include <QColor>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a solid picture. The format defaults to RGB32; callers pass ARGB32 when they need a
// pixel's alpha to be kept.
QImage plain(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB32) {
    QImage img(w, h, format);
    img.fill(colour);
    return img;
}

// Gradients, shapes and a little texture: something with edges and detail in every area.
QImage photo(int w, int h, int seed, QImage::Format format = QImage::Format_RGB32) {
    // Each pixel gets a gradient value plus a little hashed noise, and then two seed-coloured
    // shapes are painted on top. Different seeds give different pictures with edges in every
    // region, which the transition tests need so that their distance and roughness measures have
    // detail to work on.
    QImage img(w, h, format);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The product is taken in unsigned 32-bit arithmetic and wraps. Shifting right by 28
            // keeps only the top four bits, so n always lies in 0..15.
            const int n = int((quint32(x * 7919 + y * 104729 + seed * 1299709) * 2654435761u) >> 28);
            // Every channel is masked to 0..255. Red follows x, green follows y, and blue follows
            // an x^y pattern; the seed shifts red and blue.
            line[x] =
                qRgb((x * 255 / w + seed * 40 + n) & 0xFF, (y * 255 / h + n) & 0xFF, ((x ^ y) * 3 + seed * 90) & 0xFF);
        }
    }
    // The shape hues come from the seed. For example, seed 1 gives an ellipse of hue 70 and a
    // rectangle of hue (70+180)%360 = 250.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((seed * 70) % 360, 200, 230));
    p.drawEllipse(QRectF(w * 0.2, h * 0.25, w * 0.4, h * 0.5));
    p.setBrush(QColor::fromHsv((seed * 70 + 180) % 360, 255, 90));
    p.drawRect(QRectF(w * 0.55, h * 0.1, w * 0.3, h * 0.3));
    // Ending the painter finishes all drawing on img before the picture is returned.
    p.end();
    return img;
}

// Brings any picture to one common format, so that comparisons depend on pixel values and not on
// whether a filter returned RGB32 or premultiplied ARGB32.
QImage premul(const QImage &img) { return img.convertToFormat(QImage::Format_ARGB32_Premultiplied); }

// Returns a null picture for an unknown name, which the callers then catch through their isNull or
// size checks. Progress is on the 0..100 scale and is clamped by the filter, as inputsAndRanges
// shows. The results of setValue are not checked here.
QImage runTransition(const QString &name, const QImage &in, const QImage &target, double progress) {
    auto f = FilterManager::create(name);
    if (!f)
        return {};
    f->setValue(QStringLiteral("Input"), in);
    f->setValue(QStringLiteral("Target"), target);
    f->setValue(QStringLiteral("Progress"), progress);
    return f->output();
}

// Mean absolute channel difference, premultiplied.
double distance(const QImage &a, const QImage &b) {
    const QImage x = premul(a), y = premul(b);
    // Any size mismatch returns a value far above the largest real result, 255, so a picture of
    // the wrong size always counts as the more distant one.
    if (x.size() != y.size())
        return 1e9;
    qint64 sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar *p = x.constScanLine(row), *q = y.constScanLine(row);
        // Each 32-bit pixel has four bytes, so width*4 bytes cover a whole row, alpha included.
        for (int i = 0; i < x.width() * 4; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    // Divides by the number of channel samples. For example, two 1x1 pictures that differ by 10 in
    // one channel give 10/4 = 2.5.
    return double(sum) / (x.width() * x.height() * 4.0);
}

// Averages each channel over all pixels with integer division, so the result is truncated. The
// conversion to RGB32 makes pixel() return opaque colour values.
QColor meanColour(const QImage &img) {
    const QImage x = img.convertToFormat(QImage::Format_RGB32);
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < x.height(); ++y)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    // The pixel count is multiplied in 64 bits to match the sums.
    const qint64 n = qint64(x.width()) * x.height();
    return QColor(int(r / n), int(g / n), int(b / n));
}

// The exact, alphabetical list that transitionList expects from the registry. Being static, the
// returned reference stays valid.
const QStringList &expectedTransitions() {
    static const QStringList names = {
        "BandedSwirlTransition", "BlindTransition",    "BlurTransition",       "BrightTransition", "CircleTransition",
        "CrumpleTransition",     "DissolveTransition", "DropTransition",       "FadeTransition",   "LineTransition",
        "MagnifyTransition",     "PixelateTransition", "RadialBlurTransition", "RippleTransition", "SaturateTransition",
        "SlideTransition",       "SwirlTransition",    "WaterTransition",      "WaveTransition",   "WiggleTransition"};
    return names;
}

// Builds rows from the registry rather than from expectedTransitions, so every registered
// transition gets a row automatically. Each row is named after its filter.
void addTransitionRows() {
    QTest::addColumn<QString>("name");
    for (const QString &name : FilterManager::filterNames(QStringLiteral("Transition")))
        QTest::newRow(qPrintable(name)) << name;
}

}  // namespace

// Each private slot is a test that Qt Test calls in order. A slot ending in _data supplies the
// rows for the test of the same name, which reads them with QFETCH.
class TestFilters : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void transitionList();
    void lookupIgnoresCase();
    void inputsAndRanges();
    void adjustmentDescriptions();

    void transitionEndsAndMiddle_data() { addTransitionRows(); }
    void transitionEndsAndMiddle();
    void transitionDirection_data() { addTransitionRows(); }
    void transitionDirection();
    void transitionKeepsPremultipliedValid_data() { addTransitionRows(); }
    void transitionKeepsPremultipliedValid();
    void plainPicturesStayPlain_data();
    void plainPicturesStayPlain();
    void tinyPictures_data() { addTransitionRows(); }
    void tinyPictures();
    void blursSoftenDetail_data();
    void blursSoftenDetail();
    void deterministic_data() { addTransitionRows(); }
    void deterministic();
    void threadCountIndependent_data();
    void threadCountIndependent();

    void targetOfOtherSize();
    void nullPictures();
    void outputFollowsInputs();

    void contrastAtZeroBrightnessStillChanges();
    void contrastBrightnessShiftsLevel();
    void hueTurnsKnownColours_data();
    void hueTurnsKnownColours();
    void hueKeepsGreyAndAlpha();
    void sharpenRaisesEdgeContrast();

private:
    // The temporary directory lives as long as the test object; it is the working directory for
    // the whole run and holds the JPEG that targetOfOtherSize writes.
    QTemporaryDir m_dir;
};

void TestFilters::initTestCase() {
    QVERIFY(m_dir.isValid());
    // After this, relative paths resolve inside the temporary directory instead of the directory
    // the test was started from.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

// Qt Test calls this after every test function and every data row. It returns the thread count to
// 0 so that the counts set in threadCountIndependent never carry over.
void TestFilters::cleanup() { FilterManager::setThreadCount(0); }

// Checks the transition list: every entry carries the suffix, the order is sorted and equals the
// expected list, the category lookup ignores case, an unknown category is empty, and each listed
// name maps back to its own category.
void TestFilters::transitionList() {
    const QStringList names = FilterManager::filterNames(QStringLiteral("Transition"));
    QVERIFY(names.contains(QStringLiteral("WaterTransition")));
    for (const QString &n : names)
        QVERIFY2(n.endsWith(QStringLiteral("Transition")), qPrintable(n));
    // The effect list shows the manager's order and selects the first entry.
    QStringList sorted = names;
    sorted.sort();
    QCOMPARE(names, sorted);
    QCOMPARE(names, expectedTransitions());
    QVERIFY(FilterManager::categories().contains(QStringLiteral("Transition")));
    // Adjustments are not offered as transitions.
    QVERIFY(!names.contains(QStringLiteral("Contrast")));
    QCOMPARE(FilterManager::filterNames(QStringLiteral("transition")), names);
    QVERIFY(FilterManager::filterNames(QStringLiteral("NoSuchCategory")).isEmpty());
    // The round trip is checked for every category, not only for Transition.
    for (const QString &category : FilterManager::categories())
        for (const QString &n : FilterManager::filterNames(category))
            QCOMPARE(FilterManager::category(n), category);
}

// Every spelling that differs only in case creates the same filter, and name() gives back the
// registered spelling.
void TestFilters::lookupIgnoresCase() {
    for (const QString &spelling :
         {QStringLiteral("WaterTransition"), QStringLiteral("watertransition"), QStringLiteral("WATERTRANSITION")}) {
        auto f = FilterManager::create(spelling);
        QVERIFY2(f, qPrintable(spelling));
        QCOMPARE(f->name(), QStringLiteral("WaterTransition"));
        QCOMPARE(f->category(), QStringLiteral("Transition"));
    }
    QVERIFY(FilterManager::create(QStringLiteral("hueadjust")));
    QCOMPARE(FilterManager::category(QStringLiteral("CONTRAST")), QStringLiteral("ColorAdjust"));

    QVERIFY(!FilterManager::create(QStringLiteral("NoSuchTransition")));
    // A prefix alone does not match; the whole name is required.
    QVERIFY(!FilterManager::create(QStringLiteral("Water")));
    QVERIFY(!FilterManager::create(QString()));
    // A trailing space is not trimmed, so the name does not match.
    QVERIFY(!FilterManager::contains(QStringLiteral("WaterTransition ")));
    QVERIFY(FilterManager::category(QStringLiteral("NoSuchTransition")).isEmpty());
    QVERIFY(!FilterManager::info(QStringLiteral("NoSuchTransition")).isValid());
}

// Checks the inputs of a fade, in declaration order, and how values are coerced. Progress starts
// at 0 and is clamped to 0..100, so 150 becomes 100 and -3 becomes 0.
void TestFilters::inputsAndRanges() {
    auto f = FilterManager::create(QStringLiteral("FadeTransition"));
    QVERIFY(f);
    QCOMPARE(f->inputs(), (QStringList{"Input", "Target", "Progress"}));
    QCOMPARE(f->value(QStringLiteral("Progress")).toDouble(), 0.0);

    // Input names ignore case both when a value is set and when it is read back.
    QVERIFY(f->setValue(QStringLiteral("progress"), 42.5));
    QCOMPARE(f->value(QStringLiteral("PROGRESS")).toDouble(), 42.5);
    QVERIFY(f->setValue(QStringLiteral("Progress"), 150));
    QCOMPARE(f->value(QStringLiteral("Progress")).toDouble(), 100.0);
    QVERIFY(f->setValue(QStringLiteral("Progress"), -3));
    QCOMPARE(f->value(QStringLiteral("Progress")).toDouble(), 0.0);

    // A string that is not a number is rejected and leaves the previous value, which is 0 after
    // the clamp of -3.
    QVERIFY(!f->setValue(QStringLiteral("Progress"), QStringLiteral("half")));
    QCOMPARE(f->value(QStringLiteral("Progress")).toDouble(), 0.0);
    // An unknown input is rejected and reads back as an invalid QVariant.
    QVERIFY(!f->setValue(QStringLiteral("Speed"), 1));
    QVERIFY(!f->value(QStringLiteral("Speed")).isValid());
    // An image input does not take a number.
    QVERIFY(!f->setValue(QStringLiteral("Input"), 12));

    const QImage img = plain(4, 3, qRgb(1, 2, 3));
    QVERIFY(f->setValue(QStringLiteral("input"), img));
    QCOMPARE(f->value(QStringLiteral("INPUT")).value<QImage>(), img);

    auto c = FilterManager::create(QStringLiteral("Contrast"));
    // The Contrast filter clamps its inputs too: a brightness of 5 becomes 1, the top of its -1..1
    // range, and a contrast of -1 becomes 0.
    QVERIFY(c->setValue(QStringLiteral("brightness"), 5));
    QCOMPARE(c->value(QStringLiteral("Brightness")).toDouble(), 1.0);
    QVERIFY(c->setValue(QStringLiteral("Contrast"), -1));
    QCOMPARE(c->value(QStringLiteral("contrast")).toDouble(), 0.0);
}

void TestFilters::adjustmentDescriptions() {
    // The photo panel sets the first parameter of each kind's description from its slider.
    struct Expected {
        const char *filter, *first;
        double def, min, max;
    };
    // Each entry gives a filter, the name of its first parameter, and that parameter's default,
    // minimum and maximum.
    const Expected cases[] = {
        {"Contrast", "Brightness", 0, -1, 1}, {"HueAdjust", "Hue", 0, -1, 1}, {"Sharpen", "Amount", 1, 0, 2}};
    for (const Expected &e : cases) {
        const FilterInfo info = FilterManager::info(QString::fromLatin1(e.filter));
        QVERIFY2(info.isValid(), e.filter);
        QVERIFY(!info.parameters.isEmpty());
        const FilterParameter &p = info.parameters.first();
        QCOMPARE(p.name, QString::fromLatin1(e.first));
        QCOMPARE(p.defaultValue, e.def);
        QCOMPARE(p.minimum, e.min);
        QCOMPARE(p.maximum, e.max);
        // The adjustments take only one picture, Input, and no Target.
        QCOMPARE(info.images, QStringList{"Input"});
    }
    const FilterInfo contrast = FilterManager::info(QStringLiteral("Contrast"));
    QCOMPARE(contrast.parameters.size(), 2);
    QCOMPARE(contrast.parameters.at(1).name, QStringLiteral("Contrast"));
    // The second parameter's default of 1.5 is both described in the info and already set on a
    // freshly created instance.
    QCOMPARE(contrast.parameters.at(1).defaultValue, 1.5);
    auto c = FilterManager::create(QStringLiteral("Contrast"));
    QCOMPARE(c->value(QStringLiteral("Contrast")).toDouble(), 1.5);
}

// Progress 0 must give the old picture exactly, progress 100 the new one exactly, and progress 50
// something different from both.
void TestFilters::transitionEndsAndMiddle() {
    QFETCH(QString, name);
    const QImage from = plain(64, 48, qRgb(200, 40, 30));
    const QImage to = plain(64, 48, qRgb(20, 90, 220));

    const QImage start = runTransition(name, from, to, 0);
    const QImage end = runTransition(name, from, to, 100);
    const QImage middle = runTransition(name, from, to, 50);
    QVERIFY(!start.isNull() && !end.isNull() && !middle.isNull());
    // Only these two output formats are accepted. The comparisons after it go through premul, so
    // either format passes.
    QVERIFY(start.format() == QImage::Format_ARGB32_Premultiplied || start.format() == QImage::Format_RGB32);
    QCOMPARE(premul(start), premul(from));
    QCOMPARE(premul(end), premul(to));
    QCOMPARE(middle.size(), from.size());
    QVERIFY(premul(middle) != premul(from));
    QVERIFY(premul(middle) != premul(to));

    // The ends are exact on a detailed picture too.
    const QImage a = photo(97, 61, 1), b = photo(97, 61, 2);
    QCOMPARE(premul(runTransition(name, a, b, 0)), premul(a));
    QCOMPARE(premul(runTransition(name, a, b, 100)), premul(b));
}

void TestFilters::transitionDirection() {
    // Just after the start the frame is still mostly the old picture, just before the end
    // mostly the new one.
    QFETCH(QString, name);
    const QImage a = photo(160, 120, 3), b = photo(160, 120, 4);
    const QImage early = runTransition(name, a, b, 2);
    const QImage late = runTransition(name, a, b, 98);
    // The early frame must be nearer to a than to b. On failure the message prints the measured
    // distance.
    QVERIFY2(distance(early, a) < distance(early, b), qPrintable(QString::number(distance(early, a))));
    QVERIFY2(distance(late, b) < distance(late, a), qPrintable(QString::number(distance(late, b))));
}

void TestFilters::transitionKeepsPremultipliedValid() {
    QFETCH(QString, name);
    // Large enough that the blurs take their half-size path.
    QImage a = photo(200, 150, 5, QImage::Format_ARGB32);
    QImage b = photo(200, 150, 6, QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb p = a.pixel(x, y);
            a.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 255) / (a.width() - 1)));
            p = b.pixel(x, y);
            b.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), 255 - (y * 255) / (b.height() - 1)));
        }
    for (double progress : {25.0, 50.0, 75.0}) {
        const QImage out = runTransition(name, a, b, progress);
        // Transitions given ARGB32 inputs must return premultiplied ARGB32 exactly.
        QCOMPARE(out.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < out.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = line[x];
                const int alpha = qAlpha(p);
                // In premultiplied ARGB no colour channel can exceed alpha; for example, alpha 128
                // allows channels up to 128 only.
                if (qRed(p) > alpha || qGreen(p) > alpha || qBlue(p) > alpha)
                    QFAIL(qPrintable(
                        QStringLiteral("colour above alpha at %1,%2 progress %3").arg(x).arg(y).arg(progress)));
            }
        }
    }
}

// Rows are limited to the transitions listed here; transitions left out of the list are not
// checked for uniform frames.
void TestFilters::plainPicturesStayPlain_data() {
    // Effects that only move or blend pixels: from one plain colour to another every frame
    // is one plain colour, also at the edges and with odd sizes (half-size blurs).
    QTest::addColumn<QString>("name");
    for (const char *n : {"FadeTransition", "BlurTransition", "RadialBlurTransition", "PixelateTransition",
                          "RippleTransition", "SwirlTransition", "BandedSwirlTransition", "WaterTransition",
                          "WiggleTransition", "BrightTransition", "SaturateTransition"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

void TestFilters::plainPicturesStayPlain() {
    QFETCH(QString, name);
    // At 201x151, pixel (100,75) is the centre, and the odd sizes exercise the half-size blur
    // paths.
    const QImage from = plain(201, 151, qRgb(200, 40, 30));
    const QImage to = plain(201, 151, qRgb(20, 90, 220));
    // The Bright and Saturate transitions skip the same-colour check, but they must still give a
    // uniform frame.
    const bool keepsColour = !name.startsWith(QStringLiteral("Bright")) && !name.startsWith(QStringLiteral("Saturate"));
    for (double progress : {3.0, 30.0, 50.0, 77.0}) {
        if (keepsColour) {
            // Blending a colour with itself, however spread out, gives that colour back.
            const QImage same = runTransition(name, from, from, progress);
            // The centre pixel is compared first, so a failure in the middle shows up as a
            // single-pixel mismatch before the full comparison runs.
            QCOMPARE(premul(same).pixel(100, 75), premul(from).pixel(0, 0));
            QCOMPARE(premul(same), premul(from));
        }
        const QImage out = runTransition(name, from, to, progress);
        // Every pixel is compared with the corner pixel as raw values. The message prints both
        // values as 8-digit hexadecimal.
        const QRgb first = out.pixel(0, 0);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (out.pixel(x, y) != first)
                    QFAIL(qPrintable(QStringLiteral("%1 at %2,%3 progress %4 differs from the corner: %5 vs %6")
                                         .arg(name)
                                         .arg(x)
                                         .arg(y)
                                         .arg(progress)
                                         .arg(out.pixel(x, y), 8, 16)
                                         .arg(first, 8, 16)));
    }
}

// One-pixel rows, one-pixel columns and a single pixel: every transition must return a picture of
// the input's size and must not fail on them.
void TestFilters::tinyPictures() {
    QFETCH(QString, name);
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(5, 1), QSize(1, 9)}) {
        const QImage from = photo(size.width(), size.height(), 14), to = photo(size.width(), size.height(), 15);
        for (double progress : {1.0, 50.0, 99.0}) {
            const QImage out = runTransition(name, from, to, progress);
            QCOMPARE(out.size(), size);
        }
    }
}

void TestFilters::blursSoftenDetail_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Blur") << QStringLiteral("BlurTransition");
    QTest::newRow("RadialBlur") << QStringLiteral("RadialBlurTransition");
}

void TestFilters::blursSoftenDetail() {
    // Neighbouring pixels differ far less than in the plain cross-fade of the same moment.
    QFETCH(QString, name);
    const QImage a = photo(320, 240, 16), b = photo(320, 240, 17);
    // Roughness sums the absolute green difference between horizontal neighbours, so blurring
    // lowers it.
    auto roughness = [](const QImage &img) {
        const QImage x = img.convertToFormat(QImage::Format_RGB32);
        qint64 sum = 0;
        for (int y = 0; y < x.height(); ++y)
            for (int i = 1; i < x.width(); ++i)
                sum += qAbs(qGreen(x.pixel(i, y)) - qGreen(x.pixel(i - 1, y)));
        return sum;
    };
    const qint64 blurred = roughness(runTransition(name, a, b, 50));
    const qint64 faded = roughness(runTransition(QStringLiteral("FadeTransition"), a, b, 50));
    // The blurred frame must have less than half the roughness of the plain fade at the same
    // progress.
    QVERIFY2(blurred * 2 < faded, qPrintable(QStringLiteral("%1 vs %2").arg(blurred).arg(faded)));
}

void TestFilters::deterministic() {
    QFETCH(QString, name);
    const QImage a = photo(123, 77, 7), b = photo(123, 77, 8);
    const QImage first = runTransition(name, a, b, 37);
    const QImage second = runTransition(name, a, b, 37);
    QCOMPARE(first, second);
    // The same instance gives the same frame again after visiting another progress.
    auto f = FilterManager::create(name);
    f->setValue(QStringLiteral("Input"), a);
    f->setValue(QStringLiteral("Target"), b);
    f->setValue(QStringLiteral("Progress"), 37);
    const QImage once = f->output();
    f->setValue(QStringLiteral("Progress"), 80);
    (void)f->output();
    f->setValue(QStringLiteral("Progress"), 37);
    QCOMPARE(f->output(), once);
    // The reused instance must also match the frames from the fresh instances above.
    QCOMPARE(once, first);
}

// Gives each transition three progress values, with rows such as "FadeTransition@13" from the %g
// format, and gives each of the three adjustments its first parameter at a value inside its range.
void TestFilters::threadCountIndependent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("input");
    QTest::addColumn<double>("value");
    for (const QString &name : FilterManager::filterNames(QStringLiteral("Transition")))
        for (double progress : {13.0, 50.0, 81.0})
            QTest::addRow("%s@%g", qPrintable(name), progress) << name << QStringLiteral("Progress") << progress;
    QTest::newRow("Contrast") << QStringLiteral("Contrast") << QStringLiteral("Brightness") << 0.3;
    QTest::newRow("HueAdjust") << QStringLiteral("HueAdjust") << QStringLiteral("Hue") << -0.4;
    QTest::newRow("Sharpen") << QStringLiteral("Sharpen") << QStringLiteral("Amount") << 1.7;
}

void TestFilters::threadCountIndependent() {
    QFETCH(QString, name);
    QFETCH(QString, input);
    QFETCH(double, value);
    // Odd sizes so the row bands split unevenly.
    const QImage a = photo(301, 203, 9), b = photo(301, 203, 10);
    // The thread count is set before the filter is created, and each call builds a new filter, so
    // only the count differs between frames.
    auto frame = [&](int threads) {
        FilterManager::setThreadCount(threads);
        auto f = FilterManager::create(name);
        f->setValue(QStringLiteral("Input"), a);
        f->setValue(QStringLiteral("Target"), b);
        f->setValue(input, value);
        return f->output();
    };
    const QImage single = frame(1);
    // threadCount() reads back the value that was just set.
    QCOMPARE(FilterManager::threadCount(), 1);
    const QImage four = frame(4);
    QCOMPARE(FilterManager::threadCount(), 4);
    QVERIFY(!single.isNull());
    QCOMPARE(four, single);
    // Seven threads must give the same frame as one and four.
    QCOMPARE(frame(7), single);
}

void TestFilters::targetOfOtherSize() {
    // A real photo file as the new picture, at another size and aspect.
    const QString path = m_dir.filePath(QStringLiteral("small.jpg"));
    // JPEG is lossy, so the expected end frame is built from the decoded file and not from the
    // solid colour that was saved.
    QVERIFY(plain(40, 50, qRgb(20, 200, 60)).save(path, "JPG", 95));
    const QImage target(path);
    QVERIFY(!target.isNull());
    const QImage from = plain(80, 60, qRgb(230, 230, 230));

    for (const QString &name : FilterManager::filterNames(QStringLiteral("Transition"))) {
        const QImage middle = runTransition(name, from, target, 50);
        QCOMPARE(middle.size(), from.size());
        const QImage end = runTransition(name, from, target, 100);
        QCOMPARE(end.size(), from.size());
        // A 40x50 target against an 80x60 input: the end frame must equal the target scaled to the
        // input's size, ignoring aspect ratio, with smooth scaling.
        QCOMPARE(premul(end), premul(target.scaled(from.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    }
}

void TestFilters::nullPictures() {
    // Every filter, adjustments included, gives a null output when it has no Input, even after
    // Progress is set.
    for (const QString &name : FilterManager::allFilterNames()) {
        auto f = FilterManager::create(name);
        QVERIFY(f->output().isNull());
        f->setValue(QStringLiteral("Progress"), 50);
        QVERIFY2(f->output().isNull(), qPrintable(name));
    }
    // No new picture: the old one fades into nothing.
    const QImage from = plain(30, 20, qRgb(100, 150, 200));
    const QImage end = runTransition(QStringLiteral("FadeTransition"), from, QImage(), 100);
    QCOMPARE(end.size(), from.size());
    // With no Target, the end of a fade is fully transparent black.
    QCOMPARE(end.pixel(5, 5), qRgba(0, 0, 0, 0));
    const QImage middle = runTransition(QStringLiteral("FadeTransition"), from, QImage(), 50);
    // Halfway through, alpha is 128.
    QCOMPARE(qAlpha(middle.pixel(5, 5)), 128);
}

// Checks that output() reflects the latest inputs on one instance. The fade is linear: from 0 to
// 200, 25% gives 50 and 75% gives 150. A new target of 100 at 75% gives 0 + 100*0.75 = 75.
void TestFilters::outputFollowsInputs() {
    auto f = FilterManager::create(QStringLiteral("FadeTransition"));
    const QImage a = plain(10, 10, qRgb(0, 0, 0)), b = plain(10, 10, qRgb(200, 200, 200));
    f->setValue(QStringLiteral("Input"), a);
    f->setValue(QStringLiteral("Target"), b);
    f->setValue(QStringLiteral("Progress"), 25);
    QCOMPARE(qRed(f->output().pixel(0, 0)), 50);
    f->setValue(QStringLiteral("Progress"), 75);
    QCOMPARE(qRed(f->output().pixel(0, 0)), 150);
    f->setValue(QStringLiteral("Target"), plain(10, 10, qRgb(100, 100, 100)));
    QCOMPARE(qRed(f->output().pixel(0, 0)), 75);
    // A new 20x5 input of 40 sets the output size, and the 10x10 target is stretched to fit it: 40
    // + (100-40)*0.75 = 85.
    f->setValue(QStringLiteral("Input"), plain(20, 5, qRgb(40, 40, 40)));
    QCOMPARE(f->output().size(), QSize(20, 5));
    QCOMPARE(qRed(f->output().pixel(0, 0)), 85);
}

// With only brightness set to 0, the default contrast of 1.5 still changes the picture. Levels
// move away from mid grey: 64 goes lower, 128 stays within 1, and 192 goes higher.
void TestFilters::contrastAtZeroBrightnessStillChanges() {
    // The brightness slider at 0 still runs the filter with its contrast 1.5.
    const QImage img = photo(64, 48, 11);
    auto f = FilterManager::create(QStringLiteral("Contrast"));
    f->setValue(QStringLiteral("Input"), img);
    f->setValue(QStringLiteral("Brightness"), 0.0);
    const QImage out = f->output();
    QCOMPARE(out.size(), img.size());
    QVERIFY(out.convertToFormat(QImage::Format_RGB32) != img);
    // Contrast spreads levels away from mid grey.
    const QImage levels = plain(2, 1, qRgb(64, 128, 192));
    f->setValue(QStringLiteral("Input"), levels);
    const QRgb p = f->output().pixel(0, 0);
    QVERIFY(qRed(p) < 64);
    QVERIFY(qAbs(qGreen(p) - 128) <= 1);
    QVERIFY(qBlue(p) > 192);
    // Contrast 1 and brightness 0 leave the picture as it was.
    f->setValue(QStringLiteral("Input"), img);
    // Brightness is still 0 from the earlier call, so contrast 1 must give back the input exactly.
    f->setValue(QStringLiteral("Contrast"), 1.0);
    QCOMPARE(f->output().convertToFormat(QImage::Format_RGB32), img);
}

void TestFilters::contrastBrightnessShiftsLevel() {
    const QImage img = photo(64, 48, 12);
    auto f = FilterManager::create(QStringLiteral("Contrast"));
    f->setValue(QStringLiteral("Input"), img);
    // The base mean is taken at the default brightness of 0 with contrast 1.5.
    const int base = meanColour(f->output()).value();
    f->setValue(QStringLiteral("Brightness"), 0.5);
    QVERIFY(meanColour(f->output()).value() > base + 40);
    f->setValue(QStringLiteral("Brightness"), -0.5);
    QVERIFY(meanColour(f->output()).value() < base - 40);
    // Full brightness lifts even black to three quarters (contrast 1.5 still applies).
    f->setValue(QStringLiteral("Brightness"), 1.0);
    f->setValue(QStringLiteral("Input"), plain(2, 2, qRgb(0, 128, 255)));
    QCOMPARE(f->output().pixel(1, 1), qRgb(191, 255, 255));
}

void TestFilters::hueTurnsKnownColours_data() {
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<double>("hue");
    QTest::addColumn<int>("expectedHue");  // degrees
    QTest::newRow("red to yellow") << qRgb(255, 0, 0) << 1.0 / 3.0 << 60;
    QTest::newRow("red to green") << qRgb(255, 0, 0) << 2.0 / 3.0 << 120;
    QTest::newRow("red back to magenta") << qRgb(255, 0, 0) << -1.0 / 3.0 << 300;
    QTest::newRow("green to blue") << qRgb(0, 255, 0) << 2.0 / 3.0 << 240;
    QTest::newRow("half turn of blue") << qRgb(0, 0, 255) << 1.0 << 60;
    QTest::newRow("half turn back of blue") << qRgb(0, 0, 255) << -1.0 << 60;
}

void TestFilters::hueTurnsKnownColours() {
    QFETCH(QRgb, colour);
    QFETCH(double, hue);
    QFETCH(int, expectedHue);
    auto f = FilterManager::create(QStringLiteral("HueAdjust"));
    f->setValue(QStringLiteral("Input"), plain(8, 8, colour));
    f->setValue(QStringLiteral("Hue"), hue);
    const QColor out(f->output().pixel(3, 3));
    // The difference is taken around the circle, so hue 359 against an expected 1 gives min(358,
    // 2) = 2, which passes.
    const int diff = qAbs(out.hsvHue() - expectedHue);
    QVERIFY2(qMin(diff, 360 - diff) <= 2, qPrintable(QString::number(out.hsvHue())));
    // The saturation check makes sure the colour reached its hue by turning, not by fading toward
    // grey.
    QVERIFY(out.hsvSaturation() > 200);
}

void TestFilters::hueKeepsGreyAndAlpha() {
    auto f = FilterManager::create(QStringLiteral("HueAdjust"));
    // A half-transparent grey with one opaque red pixel. The ARGB32 format keeps the alpha of 128.
    QImage img = plain(4, 4, qRgba(90, 90, 90, 128), QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(255, 0, 0, 255));
    f->setValue(QStringLiteral("Input"), img);
    f->setValue(QStringLiteral("Hue"), 0.4);
    const QImage out = f->output().convertToFormat(QImage::Format_ARGB32);
    const QRgb grey = out.pixel(2, 2);
    QCOMPARE(qAlpha(grey), 128);
    // Grey has no hue to turn, so its channels must stay within 2 of 90, and alpha stays 128.
    QVERIFY(qAbs(qRed(grey) - 90) <= 2 && qAbs(qGreen(grey) - 90) <= 2 && qAbs(qBlue(grey) - 90) <= 2);
    QVERIFY(out.pixel(0, 0) != qRgba(255, 0, 0, 255));

    // A hue of 0 must give back the picture unchanged.
    f->setValue(QStringLiteral("Hue"), 0.0);
    const QImage photoIn = photo(40, 30, 13);
    f->setValue(QStringLiteral("Input"), photoIn);
    QCOMPARE(f->output().convertToFormat(QImage::Format_RGB32), photoIn);
}

void TestFilters::sharpenRaisesEdgeContrast() {
    // Left half 70, right half 180: a vertical step.
    QImage step = plain(40, 20, qRgb(70, 70, 70));
    for (int y = 0; y < step.height(); ++y)
        for (int x = 20; x < step.width(); ++x)
            step.setPixel(x, y, qRgb(180, 180, 180));
    auto f = FilterManager::create(QStringLiteral("Sharpen"));
    QCOMPARE(f->value(QStringLiteral("Amount")).toDouble(), 1.0);
    f->setValue(QStringLiteral("Input"), step);

    // Edge contrast is the red difference across the step, between columns 19 and 20 on row 10.
    auto edgeContrast = [&](double amount) {
        f->setValue(QStringLiteral("Amount"), amount);
        const QImage out = f->output();
        return qRed(out.pixel(20, 10)) - qRed(out.pixel(19, 10));
    };
    const int none = edgeContrast(0.0), normal = edgeContrast(1.0), strong = edgeContrast(2.0);
    // Amount 0 leaves the original step: 180 - 70 = 110.
    QCOMPARE(none, 110);
    QVERIFY(normal > none);
    QVERIFY(strong > normal);

    f->setValue(QStringLiteral("Amount"), 1.0);
    const QImage out = f->output();
    QVERIFY(qRed(out.pixel(19, 10)) < 70);   // dark side darker at the edge
    QVERIFY(qRed(out.pixel(20, 10)) > 180);  // light side lighter
    // Pixels far from the edge keep their values, so sharpening changes only the edge.
    QCOMPARE(qRed(out.pixel(5, 10)), 70);    // flat areas stay
    QCOMPARE(qRed(out.pixel(35, 0)), 180);
    f->setValue(QStringLiteral("Amount"), 0.0);
    // Amount 0 gives back the input exactly, format included.
    QCOMPARE(f->output(), step);
}

// QTEST_MAIN provides main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestFilters)
#include "tst_filters.moc"
