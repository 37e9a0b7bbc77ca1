#include "player/Ombrix1.h"

#include "player/BlendWorker.h"
#include "player/View3D.h"

#include "platform/Errors.h"
#include "platform/filters/FilterManager.h"
#include "platform/images/Picture.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Handlers.h"
#include "player/ShowTables.h"
#include "shell/Vantrel1.h"

#include <Qt3DCore/QEntity>
#include <Qt3DExtras/QForwardRenderer>
#include <Qt3DLogic/QFrameAction>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QCameraLens>
#include <Qt3DRender/QRenderSettings>

#include <QAudioOutput>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaPlayer>
#include <QPainter>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

TOmbrix1 *Ombrix1 = nullptr;

namespace {

// The look of a material source before the first photo: a soft lit tile in its own hue.
QImage builtInPicture(int index) {
    static const QColor hues[] = {QColor(0x3A, 0x7B, 0xD5), QColor(0xE0, 0x8A, 0x2E), QColor(0x4C, 0xAF, 0x7A),
                                  QColor(0xB0, 0x4F, 0xC4), QColor(0x2E, 0xA9, 0xB8), QColor(0xD5, 0x4B, 0x5E),
                                  QColor(0xC9, 0xB0, 0x37)};
    const QColor base = hues[index % 7];
    QImage img(256, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(96, 80), 230);
    g.setColorAt(0.0, base.lighter(160));
    g.setColorAt(0.55, base);
    g.setColorAt(1.0, base.darker(170));
    p.fillRect(img.rect(), g);
    // A thin inner frame, as on a photo mount.
    p.setPen(QPen(QColor(255, 255, 255, 90), 3));
    p.drawRoundedRect(QRectF(14.5, 14.5, 227, 227), 10, 10);
    p.end();
    return img;
}

QColor opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

bool platformHas3D() {
    const QString name = QGuiApplication::platformName();
    return name != QLatin1String("offscreen") && name != QLatin1String("minimal");
}

}  // namespace

// ---------------------------------------------------------------- decoded pictures

struct TOmbrix1::Decoded {
    struct Entry {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        QImage image;
        // Kept pictures count against the decode budget.
        std::shared_ptr<Picture::Budget::Held> held{};
    };
    struct Result {
        QImage image;
        QString error;
    };
    // The last pictures loaded, newest first: the previous photo of a transition is always here.
    QList<Entry> recent;
    QString prefetchPath;
    QDateTime prefetchModified;
    qint64 prefetchSize = -1;
    QFuture<Result> prefetch;
    Picture::Cancellation prefetchCancel;  // cancelled when the show moves on to another photo
    // The photo opened on its own (the View tab's Open and View), decoded beside the show's.
    QString openPath;
    QDateTime openModified;
    qint64 openSize = -1;
    QFuture<Result> open;
    // True when the finished open decode is of path as its file is now (or was, when it is gone).
    bool openReady(const QString &path) const {
        if (!open.isValid() || !open.isFinished() || openPath != path)
            return false;
        const QFileInfo info(path);
        return !info.exists() || (info.lastModified() == openModified && info.size() == openSize);
    }
    Picture::Cancellation openCancel;  // cancelled when another photo is opened

    static Result decode(const QString &path, const Picture::Cancellation *cancel = nullptr) {
        Result r;
        // A pipe or a device named like a photo would block the reader for good.
        const QFileInfo info(path);
        if (info.exists() && !info.isFile()) {
            r.error = QStringLiteral("%1 is not a picture file").arg(QDir::toNativeSeparators(path));
            return r;
        }
        r.image = Picture::loadScaled(path, QSize(PictureSide, PictureSide), &r.error, cancel);
        if (!r.image.isNull())
            r.image = r.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return r;
    }
    void remember(Entry e) {
        for (qsizetype i = 0; i < recent.size(); ++i)
            if (recent[i].path == e.path)
                recent.removeAt(i--);
        e.held = std::make_shared<Picture::Budget::Held>(e.image);
        recent.prepend(e);
        while (recent.size() > 3)
            recent.removeLast();
    }
    // The photo last shown from path, whatever became of its file since; null when none is kept.
    QImage shown(const QString &path) const {
        for (const Entry &e : recent)
            if (e.path == path)
                return e.image;
        return QImage();
    }
    ~Decoded() {
        prefetchCancel.cancel();
        openCancel.cancel();
        if (prefetch.isValid())
            prefetch.waitForFinished();
        if (open.isValid())
            open.waitForFinished();
    }
};

QImage TOmbrix1::picture(const QString &path, bool asShown) {
    if (asShown) {
        for (const Decoded::Entry &e : std::as_const(m_decoded->recent))
            if (e.path == path)
                return e.image;
    }
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.exists() ? info.size() : -1;
    for (const Decoded::Entry &e : std::as_const(m_decoded->recent))
        if (e.path == path && size >= 0 && e.modified == modified && e.size == size)
            return e.image;

    Decoded::Result r;
    Decoded &d = *m_decoded;
    if (d.prefetch.isValid() && d.prefetchPath == path && d.prefetchModified == modified && d.prefetchSize == size &&
        size >= 0) {
        r = d.prefetch.result();
        d.prefetch = QFuture<Decoded::Result>();
    } else if (d.openReady(path)) {
        r = d.open.result();
        d.open = QFuture<Decoded::Result>();
    } else {
        r = Decoded::decode(path);
    }
    if (r.image.isNull())
        throw EInOutError(r.error.isEmpty() ? QStringLiteral("Cannot read the picture %1").arg(path) : r.error);
    d.remember({path, modified, size, r.image});
    return r.image;
}

void TOmbrix1::prefetchPicture(const QString &path) {
    Decoded &d = *m_decoded;
    const QFileInfo info(path);
    if (!info.exists())
        return;
    for (const Decoded::Entry &e : std::as_const(d.recent))
        if (e.path == path && e.modified == info.lastModified() && e.size == info.size())
            return;
    if (d.prefetch.isValid() && d.prefetchPath == path && d.prefetchModified == info.lastModified() &&
        d.prefetchSize == info.size())
        return;
    // A decode still running for another photo is not wanted any more: it stops.
    d.prefetchCancel.cancel();
    d.prefetchCancel = Picture::Cancellation();
    d.prefetchPath = path;
    d.prefetchModified = info.lastModified();
    d.prefetchSize = info.size();
    d.prefetch = QtConcurrent::run([path, cancel = d.prefetchCancel] { return Decoded::decode(path, &cancel); });
    auto *watcher = new QFutureWatcher<Decoded::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path] {
        watcher->deleteLater();
        pictureDecoded(path);
    });
    watcher->setFuture(d.prefetch);
}

void TOmbrix1::OpenPicture(const QString &path, const std::function<void()> &shown) {
    m_openPath = path;
    if (pictureReady(path)) {
        m_openPath.clear();
        LoadPicture(path);
        if (shown)
            shown();
        return;
    }
    Decoded &d = *m_decoded;
    // A photo opened before and still decoding is not wanted any more.
    d.openCancel.cancel();
    d.openCancel = Picture::Cancellation();
    d.openPath = path;
    const QFileInfo info(path);
    d.openModified = info.lastModified();
    d.openSize = info.exists() ? info.size() : -1;
    d.open = QtConcurrent::run([path, cancel = d.openCancel] { return Decoded::decode(path, &cancel); });
    auto *watcher = new QFutureWatcher<Decoded::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, path, shown] {
        watcher->deleteLater();
        if (m_openPath != path || m_decoded->openPath != path || !m_decoded->open.isFinished())
            return;  // another photo, or this one again, was opened since
        m_openPath.clear();
        // A picture that cannot be read is said as any handler's error is.
        Handlers::guarded([this, path, &shown] {
            LoadPicture(path);
            if (shown)
                shown();
        });
        emit pictureOpened(path);
    });
    watcher->setFuture(d.open);
}

bool TOmbrix1::decodeRunning(const QString &path) const {
    const Decoded &d = *m_decoded;
    return d.prefetch.isValid() && d.prefetchPath == path && !d.prefetch.isFinished();
}

bool TOmbrix1::pictureReady(const QString &path) const {
    const Decoded &d = *m_decoded;
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    for (const Decoded::Entry &e : std::as_const(d.recent))
        if (e.path == path && e.modified == info.lastModified() && e.size == info.size())
            return true;
    if (d.openReady(path))
        return true;
    return d.prefetch.isValid() && d.prefetchPath == path && d.prefetchModified == info.lastModified() &&
           d.prefetchSize == info.size() && d.prefetch.isFinished();
}

// ---------------------------------------------------------------- creation

TOmbrix1::TOmbrix1(QWidget *parent) : QWidget(parent, Qt::Window), m_decoded(std::make_unique<Decoded>()) {
    setObjectName(QStringLiteral("TOmbrix1"));
    setWindowTitle(QStringLiteral("Vantrel"));
    resize(982, 663);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sceneHolder = new QWidget(this);
    m_sceneHolder->setObjectName(QStringLiteral("Scene"));
    m_sceneHolder->setAutoFillBackground(true);
    layout->addWidget(m_sceneHolder, 1);

    // The transition's progress: moved only by the transition animation, never by the user.
    TrackBar1 = new TTrackBar(this);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setOrientation(Qt::Horizontal);
    TrackBar1->setMin(0);
    TrackBar1->setMax(100);
    TrackBar1->setFValue(0);
    TrackBar1->setVisible(false);
    layout->addWidget(TrackBar1);

    buildScene();
    setFill(QColor(0x1B, 0x1E, 0x23));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(3000);
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { Handlers::guarded([this] { showPreview(); }); });
    m_blender = new TBlendWorker(this);
    connect(m_blender, &TBlendWorker::frameReady, this,
            [this](const QImage &frame, const Qt3DRender::QTextureImageDataPtr &upload, int) {
                Handlers::guarded([&] {
                    if (TShape3D *shape = carrier())
                        showFrame(shape, frame, upload, false);
                });
            });
    // Music goes through GStreamer: Qt 6.4's FFmpeg backend crashes where there is no sound
    // device. The choice is made when the first player is created.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    MediaPlayer1 = new QMediaPlayer(this);
    MediaPlayer1->setObjectName(QStringLiteral("MediaPlayer1"));
    AudioOutput1 = new QAudioOutput(this);
    MediaPlayer1->setAudioOutput(AudioOutput1);

    using Handlers::bind;
    bind(Timer1, &QTimer::timeout, this, &TOmbrix1::Timer1Timer);
    bind(Timer2, &QTimer::timeout, this, &TOmbrix1::Timer2Timer);
    bind(TrackBar1, &TTrackBar::fvalueChanged, this, &TOmbrix1::TrackBar1Change);
    bind(Cube1, &TShape3D::doubleClicked, this, &TOmbrix1::Cube1DblClick);
    bind(Sphere1, &TShape3D::doubleClicked, this, &TOmbrix1::Sphere1DblClick);
    bind(Cone1, &TShape3D::doubleClicked, this, &TOmbrix1::Cone1DblClick);
    bind(RoundCube1, &TShape3D::doubleClicked, this, &TOmbrix1::RoundCube1DblClick);
    bind(Cylinder1, &TShape3D::doubleClicked, this, &TOmbrix1::cylinder1DblClick);
    bind(Plane1, &TShape3D::doubleClicked, this, &TOmbrix1::Plane1DblClick);
    bind(Text3D1, &TShape3D::doubleClicked, this, &TOmbrix1::Text3D1DblClick);

    Timer1->start();
    Timer2->start();
}

TOmbrix1::~TOmbrix1() {
    Timer1->stop();
    Timer2->stop();
    FloatAnimation1->stop();
    if (TransitionAni)
        TransitionAni->stop();
    Handlers::ignoringErrors([this] { MediaPlayer1->stop(); });
    // Without a view nothing took the scene over; the view frees it with itself.
    if (!m_view)
        delete m_scene;
    if (Ombrix1 == this)
        Ombrix1 = nullptr;
}

void TOmbrix1::buildScene() {
    m_scene = new Qt3DCore::QEntity();
    m_scene->setObjectName(QStringLiteral("Scene"));

    const QColor black = QColor::fromRgba(0xFF000000);
    const QColor dim = QColor::fromRgba(0xFF202020);
    TLightMaterialSource **sources[] = {&LightMaterialSource1, &LightMaterialSource2, &LightMaterialSource3,
                                        &LightMaterialSource4, &LightMaterialSource5, &LightMaterialSource6,
                                        &LightMaterialSource7, &LightMaterialSource8, &LightMaterialSource9};
    for (int i = 0; i < 9; ++i) {
        const int n = i + 1;
        const bool dimAmbient = n == 6 || n == 8 || n == 9;
        *sources[i] =
            new TLightMaterialSource(QStringLiteral("LightMaterialSource%1").arg(n), dimAmbient ? dim : black, this);
        if (n <= 7)
            (*sources[i])->setTexture(builtInPicture(i));
    }
    ColorMaterialSource1 =
        new TColorMaterialSource(QStringLiteral("ColorMaterialSource1"), QColor::fromRgba(0xFF708090), this);

    Light1 = new TLight3D(QStringLiteral("Light1"), 89.85f, 355.36f, m_scene, this);
    Light2 = new TLight3D(QStringLiteral("Light2"), 243.59f, 359.38f, m_scene, this);
    Light3 = new TLight3D(QStringLiteral("Light3"), 279.09f, 350.0f, m_scene, this);
    Light4 = new TLight3D(QStringLiteral("Light4"), 181.55f, 0.0f, m_scene, this);

    Layer3D3 = new TLayer3D(QStringLiteral("Layer3D3"), m_scene, this);
    Layer3D3->setWidth(0.02f);
    Layer3D3->setHeight(0.02f);

    FloatAnimation1 = new TFloatAnimation(
        QStringLiteral("FloatAnimation1"), [this](const QString &name, double v) { return animateLayer(name, v); },
        this);
    FloatAnimation1->setPropertyName(QStringLiteral("RotationAngle.Y"));
    FloatAnimation1->setStartValue(0);
    FloatAnimation1->setStopValue(360);
    FloatAnimation1->setDuration(5);
    FloatAnimation1->setAnimationType(TFloatAnimation::AnimationType::Out);
    FloatAnimation1->setInterpolation(QStringLiteral("Circular"));
    FloatAnimation1->setInverse(true);
    FloatAnimation1->setLoop(true);

    using K = TShape3D::Kind;
    Cube1 = new TShape3D(QStringLiteral("Cube1"), K::Cube, LightMaterialSource1, true, m_scene, this);
    Sphere1 = new TShape3D(QStringLiteral("Sphere1"), K::Sphere, LightMaterialSource2, true, m_scene, this);
    Cone1 = new TShape3D(QStringLiteral("Cone1"), K::Cone, LightMaterialSource3, true, m_scene, this);
    RoundCube1 = new TShape3D(QStringLiteral("RoundCube1"), K::RoundCube, LightMaterialSource4, true, m_scene, this);
    Cylinder1 = new TShape3D(QStringLiteral("Cylinder1"), K::Cylinder, LightMaterialSource6, false, m_scene, this);
    Text3D1 = new TText3D(QStringLiteral("Text3D1"), QStringLiteral("ABC"), LightMaterialSource7, LightMaterialSource3,
                          LightMaterialSource2, m_scene, this);
    Plane1 = new TShape3D(QStringLiteral("Plane1"), K::Plane, LightMaterialSource5, true, m_scene, this);
    Text3D1->setRotationAngle(QVector3D(0, 352.69f, 4.41f));
    Text3D1->setDepth(0.3f);

    // Where the window's design puts them until the first carrier is chosen.
    const struct {
        TShape3D *shape;
        float x, y;
    } design[] = {{Cube1, -9.89f, 8.33f},     {Sphere1, -6.52f, 8.33f},  {Cone1, -2.80f, 8.33f},
                  {RoundCube1, 1.08f, 8.33f}, {Cylinder1, 4.92f, 8.45f}, {Text3D1, 8.0f, 8.33f},
                  {Plane1, 11.0f, 8.33f}};
    for (const auto &d : design)
        d.shape->setPosition(QVector3D(d.x, d.y, 0));
}

namespace {
bool sameProperty(const QString &a, const QString &b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
bool isScale(const QString &property) {
    return property.trimmed().startsWith(QLatin1String("Scale."), Qt::CaseInsensitive);
}
}  // namespace

bool TOmbrix1::animateLayer(const QString &property, double value) {
    if (m_animatedProperty.isEmpty() || !sameProperty(property, m_animatedProperty)) {
        releaseAnimatedProperty();
        const std::optional<double> rest = Layer3D3->floatProperty(property);
        if (!rest)
            return false;
        m_animatedProperty = property;
        m_animatedRest = *rest;
    }
    if (isScale(property)) {
        // A turn's 0 to 360 would blow the photo up far past the window and squash it to
        // nothing: a scale runs between the resting size (at the start value, where a stopped
        // run rests) and half of it.
        const double span = FloatAnimation1->StopValue() - FloatAnimation1->StartValue();
        double f = span != 0.0 ? (value - FloatAnimation1->StartValue()) / span : 0.0;
        f = std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
        value = m_animatedRest * (1.0 - 0.5 * f);
    }
    return Layer3D3->setFloatProperty(property, value);
}

void TOmbrix1::releaseAnimatedProperty() {
    if (m_animatedProperty.isEmpty())
        return;
    Layer3D3->setFloatProperty(m_animatedProperty, m_animatedRest);
    m_animatedProperty.clear();
}

int TOmbrix1::displayInterval(qint64 seconds) { return int(std::clamp<qint64>(seconds, 1, 360)) * 1000 + 3000; }

void TOmbrix1::ensureView() {
    if (m_view || !platformHas3D())
        return;
    // The OpenGL renderer: Qt 6.4's default RHI renderer leaves these textured materials black.
    if (!qEnvironmentVariableIsSet("QT3D_RENDERER"))
        qputenv("QT3D_RENDERER", "opengl");
    m_view = new TView3D();
    m_view->setObjectName(QStringLiteral("View3D"));
    m_view->defaultFrameGraph()->setClearColor(opaque(m_fill));
    Qt3DRender::QCamera *camera = m_view->camera();
    camera->lens()->setPerspectiveProjection(50.0f, float(width()) / float(std::max(1, height())), 0.1f, 1000.0f);
    camera->setPosition(QVector3D(0, 0, 20.0f));
    camera->setUpVector(QVector3D(0, 1, 0));
    camera->setViewCenter(QVector3D(0, 0, 0));
    m_view->setRootEntity(m_scene);
    m_view->installEventFilter(this);
    // A still scene is drawn once; frames follow the changes of the rotation or a blend.
    // Each frame takes at most one new picture per material: the newest waiting one.
    auto *frames = new Qt3DLogic::QFrameAction(m_scene);
    connect(frames, &Qt3DLogic::QFrameAction::triggered, this, [] { TLightMaterialSource::frameDone(); });
    m_scene->addComponent(frames);

    QWidget *container = QWidget::createWindowContainer(m_view, this);
    container->setObjectName(QStringLiteral("Scene"));
    container->setFocusPolicy(Qt::StrongFocus);
    auto *box = static_cast<QVBoxLayout *>(layout());
    box->replaceWidget(m_sceneHolder, container);
    delete m_sceneHolder;
    m_sceneHolder = container;
}

void TOmbrix1::setFill(const QColor &c) {
    m_fill = c;
    if (m_view) {
        m_view->defaultFrameGraph()->setClearColor(opaque(c));
        m_view->requestFrame();
    }
    if (!m_view && m_sceneHolder) {
        QPalette pal = m_sceneHolder->palette();
        pal.setColor(QPalette::Window, opaque(c));
        m_sceneHolder->setPalette(pal);
    }
}

void TOmbrix1::Form3DCreate() {
    Vantrel1->MAC_FLG = true;
    SKIP_FLG = false;
    CURPATH_CTN = 0;
    MUSIC_CTN = 0;
    MPLAY_CTN = 0;
    PICTURE_CTN = 0;
    HLDDEPTH = 10.0f;
    HLDHEIGHT = 10.0f;
    HLDWIDTH = 10.0f;
    Text3D1->setDepth(1);
    Text3D1->setHeight(1);
    Text3D1->setWidth(1);
    Vantrel1->setViewColour(QColor::fromRgba(0xFFFFFFFF));
    HLDPATH.clear();
    WKEFFECT = QStringLiteral("WaterTransition");
}

void TOmbrix1::Form3DShow() {
    TVantrel1 *m = Vantrel1;
    int top = 100, left = 500;
    if (m->x() < 400)
        left = m->x() + m->width() + 12;
    if (m->y() < 300)
        top = m->y() + 50;
    move(left, top);

    TranFilter = FilterManager::create(WKEFFECT);

    // Every showing gets a fresh transition animation. A blend that runs already goes on in it
    // where it stands: View and Open load their photo before they show the window.
    TFloatAnimation *old = TransitionAni;
    const bool wasRunning = old && old->Running();
    const int elapsed = wasRunning ? old->currentTime() : 0;
    const double oldDuration = old ? old->Duration() : 0.0;
    if (old) {
        old->stop();  // quietly: the new animation carries the blend on
        old->deleteLater();
    }
    TransitionAni = new TFloatAnimation(
        QStringLiteral("TransitionAni"),
        [this](const QString &name, double v) {
            if (name.compare(QLatin1String("Value"), Qt::CaseInsensitive) != 0)
                return false;
            TrackBar1->setFValue(v);
            return true;
        },
        this);
    TransitionAni->setPropertyName(QStringLiteral("Value"));
    TransitionAni->setStartValue(0);
    TransitionAni->setStopValue(100);
    TransitionAni->setDuration(3.0);
    TransitionAni->setLoop(false);
    if (wasRunning) {
        TransitionAni->setDuration(oldDuration);
        TransitionAni->Start();
        TransitionAni->setCurrentTime(elapsed);
    } else if (m_transitionOwed) {
        TransitionAni->setDuration(double(m->TRANS_TIME));
        TransitionAni->Start();
    }
    m_transitionOwed = false;

    m->OMBRIX_FLG = true;
    m_paused = false;
    if (m_previewOwed)
        showPreview();
    m->applyCurrentStyle(this);
}

void TOmbrix1::Form3DKeyDown(int key) {
    if (key == Qt::Key_Escape)
        close();
}

void TOmbrix1::Form3DCloseQuery(bool &canClose) {
    StopSlideShow();
    canClose = true;
}

void TOmbrix1::Form3DClose() {
    Vantrel1->OMBRIX_FLG = false;
    // The show rests until it is shown again: nothing more loads into the hidden window and no
    // frame overwrites what the user opens in the main window meanwhile.
    m_paused = true;
    m_previewOwed = false;
    m_waitingPath.clear();
    m_blender->cancel();
    m_askedProgress = -1;
    m_previewTimer->stop();
    // The rotation is stopped; the button says so.
    Vantrel1->showStopped();
}

void TOmbrix1::Form3DResize() {}

void TOmbrix1::showEvent(QShowEvent *e) {
    if (!e->spontaneous())
        ensureView();
    QWidget::showEvent(e);
    if (m_view)
        TLightMaterialSource::setLive(true);
    if (!e->spontaneous())
        Handlers::guarded([this] { Form3DShow(); });
}

void TOmbrix1::hideEvent(QHideEvent *e) {
    QWidget::hideEvent(e);
    // A hidden view draws nothing: pictures wait instead of piling up for it.
    TLightMaterialSource::setLive(false);
}

void TOmbrix1::closeEvent(QCloseEvent *e) {
    bool canClose = true;
    Handlers::guarded([&] { Form3DCloseQuery(canClose); });
    if (!canClose) {
        e->ignore();
        return;
    }
    Handlers::guarded([this] { Form3DClose(); });
    e->accept();
}

void TOmbrix1::keyPressEvent(QKeyEvent *e) {
    Handlers::guarded([&] { Form3DKeyDown(e->key()); });
    QWidget::keyPressEvent(e);
}

void TOmbrix1::resizeEvent(QResizeEvent *e) {
    QWidget::resizeEvent(e);
    // The carrier never covers more than the window: textures need no more than its longer
    // side (on a high-density screen, in device pixels), rounded up to a power of two.
    const int need = int(std::max(width(), height()) * devicePixelRatioF());
    int side = 256;
    while (side < need)
        side *= 2;
    PictureUpload::setSide(side);
    Handlers::guarded([this] { Form3DResize(); });
}

bool TOmbrix1::eventFilter(QObject *watched, QEvent *event) {
    // Keys pressed while the 3D view has the focus go to the view's own window.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        Handlers::guarded([&] { Form3DKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- shapes

QList<TShape3D *> TOmbrix1::shapes() const { return {Cube1, Sphere1, Cone1, RoundCube1, Plane1, Cylinder1, Text3D1}; }

TShape3D *TOmbrix1::carrier() const {
    for (TObject3D *child : Layer3D3->Children())
        if (auto *shape = qobject_cast<TShape3D *>(child))
            return shape;
    return nullptr;
}

TShape3D *TOmbrix1::shapeNamed(const QString &name) const {
    const struct {
        const char *rowName;
        TShape3D *shape;
    } names[] = {{"Cube", Cube1},         {"Sphere", Sphere1}, {"Cone", Cone1},  {"Rounded Cube", RoundCube1},
                 {"Cylinder", Cylinder1}, {"Text", Text3D1},   {"Plane", Plane1}};
    for (const auto &n : names)
        if (name == QLatin1String(n.rowName))
            return n.shape;
    return nullptr;
}

int TOmbrix1::shapeNumber(const TShape3D *shape) {
    switch (shape->kind()) {
    case TShape3D::Kind::Cube: return 0;
    case TShape3D::Kind::Sphere: return 1;
    case TShape3D::Kind::Cone: return 2;
    case TShape3D::Kind::RoundCube: return 3;
    case TShape3D::Kind::Cylinder: return 4;
    case TShape3D::Kind::Text: return 5;
    case TShape3D::Kind::Plane: return 6;
    }
    return 0;
}

void TOmbrix1::ReSetParents() {
    const struct {
        TShape3D *shape;
        float x;
    } rest[] = {{Cube1, -9.8f}, {Sphere1, -6.52f}, {Cone1, -3.0f}, {RoundCube1, 0.0f},
                {Plane1, 3.0f}, {Cylinder1, 6.0f}, {Text3D1, 9.0f}};
    for (const auto &r : rest) {
        r.shape->setParent3D(nullptr);
        r.shape->setDepth(1);
        r.shape->setHeight(1);
        r.shape->setWidth(1);
        r.shape->setPosition(QVector3D(r.x, 8.33f, 0));
        r.shape->Tag = 0;
    }
    for (const auto &r : rest)
        r.shape->Repaint();
}

void TOmbrix1::selectShape(TShape3D *shape) {
    ReSetParents();
    shape->setParent3D(Layer3D3);
    shape->setDepth(HLDDEPTH);
    shape->setHeight(HLDHEIGHT);
    shape->setWidth(HLDWIDTH);
    shape->setPosition(QVector3D(0, 0, 2.5f));
    shape->Tag = 1;
    shape->Repaint();

    SKIP_FLG = true;
    auto clearSkip = qScopeGuard([this] { SKIP_FLG = false; });
    Vantrel1->showShapeSize(shape->Depth(), shape->Height(), shape->Width(), shape == Text3D1);
    clearSkip.dismiss();
    SKIP_FLG = false;
    SHAPE_FLG = shapeNumber(shape);
}

void TOmbrix1::Cube1DblClick() { selectShape(Cube1); }
void TOmbrix1::Sphere1DblClick() { selectShape(Sphere1); }
void TOmbrix1::Cone1DblClick() { selectShape(Cone1); }
void TOmbrix1::RoundCube1DblClick() { selectShape(RoundCube1); }
void TOmbrix1::cylinder1DblClick() { selectShape(Cylinder1); }
void TOmbrix1::Plane1DblClick() { selectShape(Plane1); }
void TOmbrix1::Text3D1DblClick() { selectShape(Text3D1); }

// ---------------------------------------------------------------- loading a photo

void TOmbrix1::applySavedSettings() {
    TVantrel1 *m = Vantrel1;
    DataSet &t = m->ClientDataSet1;
    if (!t.active() || CURPATH_CTN < 0 || CURPATH_CTN >= RUNNING_SHOW_MAX)
        return;
    if (!t.locate(QStringLiteral("ID"), m->PICTRECNO_ARR[CURPATH_CTN]))
        return;

    // Empty fields keep the setting in force; an empty shape name leaves no carrier.
    const QString movement = t.fields(PhotoField::ObjMovemnt).asString();
    FloatAnimation1->setEnabled(false);
    if (!movement.isEmpty())
        FloatAnimation1->setPropertyName(movement);
    FloatAnimation1->setEnabled(true);

    FloatAnimation1->setInterpolation(t.fields(PhotoField::ObjMovemnt2).asString());

    Handlers::ignoringErrors([&] {
        bool ok = false;
        const double seconds = t.fields(PhotoField::ObjMoveTime).value().toDouble(&ok);
        // A turn of no length would spin without end; such a row keeps the duration too.
        if (ok && std::isfinite(seconds) && std::lround(seconds) > 0)
            FloatAnimation1->setDuration(double(std::lround(seconds)));
    });

    const QString effect = t.fields(PhotoField::TranEffect).asString();
    if (!effect.isEmpty())
        WKEFFECT = effect;

    for (TShape3D *s : shapes())
        s->Tag = 0;
    if (TShape3D *s = shapeNamed(t.fields(PhotoField::Object).asString()))
        s->Tag = 1;

    if (!t.fields(PhotoField::ObjDepth).isNull())
        HLDDEPTH = float(t.fields(PhotoField::ObjDepth).asFloat());
    if (!t.fields(PhotoField::ObjHeight).isNull())
        HLDHEIGHT = float(t.fields(PhotoField::ObjHeight).asFloat());
    if (!t.fields(PhotoField::ObjWidth).isNull())
        HLDWIDTH = float(t.fields(PhotoField::ObjWidth).asFloat());

    const QString backLight = t.fields(PhotoField::BackLightClr).asString();
    if (backLight == QLatin1String("B")) {
        for (TLight3D *l : {Light1, Light2, Light3, Light4})
            l->setColor(QColor::fromRgba(0xFFFFFFFF));
        if (!t.fields(PhotoField::BackColor).isNull())
            setFill(QColor::fromRgba(quint32(t.fields(PhotoField::BackColor).asInteger())));
    } else if (backLight == QLatin1String("L")) {
        if (!t.fields(PhotoField::LightColor).isNull()) {
            const QColor c = QColor::fromRgba(quint32(t.fields(PhotoField::LightColor).asInteger()));
            for (TLight3D *l : {Light1, Light2, Light3, Light4})
                l->setColor(c);
        }
    }

    if (!t.fields(PhotoField::TranTime).isNull())
        Timer1->setInterval(displayInterval(t.fields(PhotoField::TranTime).asInteger()));
}

void TOmbrix1::LoadPicture(const QString &path) {
    TVantrel1 *m = Vantrel1;
    const bool first = HLDPATH.isEmpty();
    if (first)
        HLDPATH = path;
    // A first photo that cannot be read must not become the "previous" photo of the next.
    auto forgetFirst = qScopeGuard([&] {
        if (first && HLDPATH == path)
            HLDPATH.clear();
    });

    if (m->FRMSLSRUN_FLG && m->showRotating())
        applySavedSettings();
    else
        Timer1->setInterval(8000);

    const QImage newPicture = picture(path);
    // The previous photo blends from the picture that was shown, even when its file has been
    // changed or removed since.
    // It is never decoded again here: a previous photo no longer kept blends from the new one.
    QImage previous = HLDPATH == path ? newPicture : m_decoded->shown(HLDPATH);
    if (previous.isNull())
        previous = newPicture;
    forgetFirst.dismiss();

    switch (SHAPE_FLG) {
    case 0: LightMaterialSource1->setTexture(previous); break;
    case 1: LightMaterialSource2->setTexture(newPicture); break;
    case 2: LightMaterialSource3->setTexture(newPicture); break;
    case 3: LightMaterialSource4->setTexture(newPicture); break;
    case 4: LightMaterialSource6->setTexture(newPicture); break;
    case 5: LightMaterialSource7->setTexture(newPicture); break;
    case 6: LightMaterialSource5->setTexture(newPicture); break;
    default: break;
    }
    LightMaterialSource8->setTexture(newPicture);
    LightMaterialSource9->setTexture(previous);

    TranFilter = FilterManager::create(WKEFFECT);
    m_lastFrameKey = 0;
    m_blender->cancel();
    m_askedProgress = -1;

    if (!TranFilter) {
        // No blend to run: the photo is shown as it is once it is in place (below).
        m_transitionOwed = false;
        if (TransitionAni && TransitionAni->Running())
            TransitionAni->stop();
    } else if (TransitionAni) {
        TransitionAni->setDuration(double(m->TRANS_TIME));
        TransitionAni->Start();
    } else {
        m_transitionOwed = true;
    }

    Handlers::ignoringErrors([this] {
        for (TShape3D *s : shapes()) {
            if (s->Tag == 1) {
                selectShape(s);
                return;
            }
        }
        ReSetParents();
    });

    setWindowTitle(QStringLiteral("Vantrel - ") + path);
    HLDPATH = path;
    if (!TranFilter)
        UpdatePreview();
}

// ---------------------------------------------------------------- transition

void TOmbrix1::TrackBar1Change() {
    if (TranFilter)
        TranFilter->setValue(QStringLiteral("Progress"), double(std::lround(TrackBar1->fvalue())));
    UpdatePreview();
}

void TOmbrix1::UpdatePreview() {
    if (!TranFilter) {
        // A transition name no filter answers to (a row brought in from elsewhere keeps it as it
        // came): the photo is shown as it is, without a blend.
        const QImage target = LightMaterialSource8->Texture();
        TShape3D *shape = carrier();
        if (target.isNull() || !shape)
            return;
        m_blender->cancel();
        m_askedProgress = -1;
        showFrame(shape, target, {}, true);
        return;
    }
    TranFilter->setValue(QStringLiteral("Input"), LightMaterialSource9->Texture());
    TranFilter->setValue(QStringLiteral("Target"), LightMaterialSource8->Texture());
    TShape3D *shape = carrier();
    if (!shape)
        return;
    if (TransitionAni && TransitionAni->Running() && TrackBar1->fvalue() < 100.0) {
        // While the blend runs its frames are made on the blend thread, the next while this
        // one shows; each arrives through showFrame. A step that asks for nothing new is
        // dropped.
        const int progress = int(std::lround(TranFilter->value(QStringLiteral("Progress")).toDouble()));
        if (progress == m_askedProgress && shape == m_askedCarrier)
            return;
        m_askedProgress = progress;
        m_askedCarrier = shape;
        m_blender->request(TranFilter->name(), LightMaterialSource9->Texture(), LightMaterialSource8->Texture(),
                           progress);
        return;
    }
    // The end of the blend, and steps taken by hand, are made here and now; nothing asked of
    // the blend thread before arrives after them.
    m_blender->cancel();
    m_askedProgress = -1;
    showFrame(shape, TranFilter->output(), {}, true);
}

void TOmbrix1::showFrame(TShape3D *shape, const QImage &frame, const Qt3DRender::QTextureImageDataPtr &upload,
                         bool atEnd) {
    // The main window's pictures take the frame too. Scaling a photo-sized frame into three
    // picture boxes costs more than blending it, so while a blend runs they are refreshed at
    // most every PreviewInterval ms; the frame an end of the blend shows goes at once.
    // Progress moves in whole steps while the track bar moves finer: a frame already handed on
    // is not handed on again.
    if (!frame.isNull() && frame.cacheKey() == m_lastFrameKey && shape == m_lastFrameCarrier) {
        if (atEnd && m_previewTimer->isActive())
            showPreview();
        return;
    }
    m_lastFrameKey = frame.cacheKey();
    m_lastFrameCarrier = shape;
    shape->MaterialSource()->setTexture(frame, upload);

    m_previewFrame = frame;
    if (m_paused) {
        // Shown to the main window when the window is shown again.
        m_previewOwed = true;
        return;
    }
    if (atEnd || !m_previewClock.isValid() || m_previewClock.elapsed() >= PreviewInterval)
        showPreview();
    else if (!m_previewTimer->isActive())
        m_previewTimer->start(int(PreviewInterval - m_previewClock.elapsed()));
    emit frameShown();
}

void TOmbrix1::showPreview() {
    m_previewTimer->stop();
    m_previewOwed = false;
    if (m_paused)
        return;
    m_previewClock.start();
    const QImage frame = m_previewFrame;
    Vantrel1->showRunningPicture(frame, HLDPATH);
}
