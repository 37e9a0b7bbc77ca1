#include "player/View3D.h"

#include <Qt3DCore/QAspectEngine>
#include <Qt3DCore/QEntity>
#include <Qt3DExtras/QForwardRenderer>
#include <Qt3DInput/QInputAspect>
#include <Qt3DInput/QInputSettings>
#include <Qt3DLogic/QLogicAspect>
#include <Qt3DRender/QCamera>
#include <Qt3DRender/QRenderAspect>
#include <Qt3DRender/QRenderSettings>

#include <QEvent>
#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>

#include <algorithm>

namespace {
QList<TView3D *> &views() {
    static QList<TView3D *> list;
    return list;
}

// Whether OpenGL here is drawn by the processor (Mesa's llvmpipe or softpipe, or a driver that
// says so), asked once of a small context of our own.
bool softwareRasteriser() {
    static const bool software = [] {
        QOpenGLContext context;
        QOffscreenSurface surface;
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        const auto *text = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
        const QByteArray renderer = QByteArray(text ? text : "").toLower();
        context.doneCurrent();
        return renderer.contains("llvmpipe") || renderer.contains("softpipe") || renderer.contains("software");
    }();
    return software;
}
}  // namespace

TView3D::TView3D(QScreen *screen) : QWindow(screen) {
    setSurfaceType(QSurface::OpenGLSurface);
    resize(1024, 768);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGL) {
        format.setVersion(4, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
    }
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    // Smooth edges where a graphics card draws; a software rasteriser would shade every pixel
    // four times and halve the frame rate.
    format.setSamples(softwareRasteriser() ? 0 : 4);
    setFormat(format);
    // Qt3D's renderer makes its context from the default format.
    QSurfaceFormat::setDefaultFormat(format);

    m_engine = new Qt3DCore::QAspectEngine();
    // Frames are processed when this view asks for them, never on Qt3D's own clock.
    m_engine->setRunMode(Qt3DCore::QAspectEngine::Manual);
    m_engine->registerAspect(new Qt3DRender::QRenderAspect());
    m_engine->registerAspect(new Qt3DInput::QInputAspect());
    m_engine->registerAspect(new Qt3DLogic::QLogicAspect());

    m_root = new Qt3DCore::QEntity();
    m_camera = new Qt3DRender::QCamera(m_root);
    m_frameGraph = new Qt3DExtras::QForwardRenderer();
    m_frameGraph->setCamera(m_camera);
    m_frameGraph->setSurface(this);
    m_settings = new Qt3DRender::QRenderSettings();
    m_settings->setActiveFrameGraph(m_frameGraph);
    // Every processed frame is drawn: the view decides when there is one.
    m_settings->setRenderPolicy(Qt3DRender::QRenderSettings::Always);
    m_input = new Qt3DInput::QInputSettings();
    m_input->setEventSource(this);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TView3D::processFrame);
    views().append(this);
}

TView3D::~TView3D() {
    views().removeAll(this);
    m_timer.stop();
    delete m_engine;  // takes the scene with it
}

void TView3D::setRootEntity(Qt3DCore::QEntity *root) {
    if (root == m_userRoot)
        return;
    if (m_userRoot)
        m_userRoot->setParent(static_cast<Qt3DCore::QNode *>(nullptr));
    if (root)
        root->setParent(m_root);
    m_userRoot = root;
    requestFrame();
}

void TView3D::sceneChanged() {
    for (TView3D *v : std::as_const(views()))
        v->requestFrame();
}

bool TView3D::canDraw() const { return m_started && isExposed(); }

void TView3D::requestFrame() {
    m_owed = SettleFrames + 1;
    schedule();
}

void TView3D::schedule() {
    if (m_inFrame || m_owed <= 0 || m_timer.isActive() || !canDraw())
        return;
    const qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : MinInterval;
    m_timer.start(int(std::max<qint64>(0, MinInterval - since)));
}

void TView3D::processFrame() {
    if (!canDraw())
        return;
    // Frames start at most every MinInterval ms, and the event loop runs between two of them.
    // While one runs, changes it makes (a picture handed on at the end of a frame) only count
    // frames; the next one is timed after it.
    m_sinceFrame.start();
    QElapsedTimer t;
    t.start();
    m_inFrame = true;
    --m_owed;
    m_engine->processFrame();
    m_inFrame = false;
    const qint64 spent = t.elapsed();
    ++m_frames;
    m_longest = std::max(m_longest, spent);
    schedule();
}

void TView3D::exposeEvent(QExposeEvent *e) {
    QWindow::exposeEvent(e);
    if (!m_started && isExposed()) {
        m_root->addComponent(m_settings);
        m_root->addComponent(m_input);
        m_engine->setRootEntity(Qt3DCore::QEntityPtr(m_root));
        m_started = true;
    }
    if (isExposed())
        requestFrame();
}

void TView3D::resizeEvent(QResizeEvent *e) {
    QWindow::resizeEvent(e);
    m_camera->setAspectRatio(float(width()) / std::max(1.0f, float(height())));
    requestFrame();
}

bool TView3D::event(QEvent *e) {
    switch (e->type()) {
    case QEvent::UpdateRequest:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // Picking and input are handled while a frame is processed.
        requestFrame();
        break;
    default: break;
    }
    return QWindow::event(e);
}
