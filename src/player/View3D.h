#pragma once
// The window the 3D scene is drawn in. Qt3D's own window keeps its aspect engine ticking about
// sixty times a second even when nothing moves, and each tick waits on the render thread. This
// one drives the engine itself: a frame is processed only when the scene changed (or something
// asks for one), at a pace the render thread can keep, so a still scene costs nothing and the
// main thread never queues up behind slow frames.
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

namespace Qt3DCore {
class QAspectEngine;
class QEntity;
}  // namespace Qt3DCore
namespace Qt3DRender {
class QCamera;
class QRenderAspect;
class QRenderSettings;
}  // namespace Qt3DRender
namespace Qt3DExtras {
class QForwardRenderer;
}
namespace Qt3DInput {
class QInputSettings;
}

class TView3D : public QWindow {
    Q_OBJECT
public:
    explicit TView3D(QScreen *screen = nullptr);
    ~TView3D() override;

    // The scene shown; the view's camera sits beside it under the view's own root.
    void setRootEntity(Qt3DCore::QEntity *root);
    Qt3DExtras::QForwardRenderer *defaultFrameGraph() const { return m_frameGraph; }
    Qt3DRender::QCamera *camera() const { return m_camera; }
    Qt3DRender::QRenderSettings *renderSettings() const { return m_settings; }

    // The scene changed: a frame follows (several are merged into one), then a few more that
    // pick up what Qt3D loads in the background (textures, shaders).
    void requestFrame();
    // Frames processed since creation; idle when none is due.
    quint64 frames() const { return m_frames; }
    bool idle() const { return !m_timer.isActive(); }
    // Longest time the main thread spent in one frame's processing (it waits there for the
    // render thread), in ms; reset by the caller.
    qint64 longestFrameMs() const { return m_longest; }
    void resetLongestFrame() { m_longest = 0; }

    // Shortest time between two frames: at most about sixty a second.
    static constexpr int MinInterval = 16;
    // Frames drawn after the last change.
    static constexpr int SettleFrames = 3;

    // Every view's requestFrame (the scene objects call it when they change).
    static void sceneChanged();

protected:
    void exposeEvent(QExposeEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool event(QEvent *e) override;

private:
    void processFrame();
    void schedule();
    bool canDraw() const;

    Qt3DCore::QAspectEngine *m_engine = nullptr;
    Qt3DCore::QEntity *m_root = nullptr;
    Qt3DCore::QEntity *m_userRoot = nullptr;
    Qt3DRender::QRenderSettings *m_settings = nullptr;
    Qt3DExtras::QForwardRenderer *m_frameGraph = nullptr;
    Qt3DRender::QCamera *m_camera = nullptr;
    Qt3DInput::QInputSettings *m_input = nullptr;
    bool m_started = false;
    bool m_inFrame = false;

    QTimer m_timer;
    QElapsedTimer m_sinceFrame;
    int m_owed = 0;  // frames still to draw after the last change
    quint64 m_frames = 0;
    qint64 m_longest = 0;
};
