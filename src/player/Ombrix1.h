#pragma once
// The 3D show window: the carrier shapes, lights, the rotation, the transition between photos,
// and the picture and music timers that play the running show.
#include "platform/filters/ImageFilter.h"
#include "player/FloatAnimation.h"
#include "player/Scene3D.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QTimer;
class TBlendWorker;
class TTrackBar;
class TView3D;
namespace Qt3DCore {
class QEntity;
}

class TOmbrix1 : public QWidget {
    Q_OBJECT
public:
    explicit TOmbrix1(QWidget *parent = nullptr);
    ~TOmbrix1() override;

    // Window events.
    void Form3DCreate();
    void Form3DShow();
    void Form3DKeyDown(int key);
    void Form3DCloseQuery(bool &canClose);
    void Form3DClose();
    void Form3DResize();

    // Shows the picture file on the carrier, applying the photo row's settings while a saved
    // show runs with the rotation on. A picture that cannot be read raises EInOutError.
    void LoadPicture(const QString &path);
    // Shows the picture file as LoadPicture does, once it is decoded in the background; the
    // window stays responsive meanwhile. An unreadable picture is reported as a handler's error.
    // A later call replaces an earlier one still decoding. shown runs once the picture is shown.
    void OpenPicture(const QString &path, const std::function<void()> &shown = {});
    // True while a picture given to OpenPicture is being decoded.
    bool openPending() const { return !m_openPath.isEmpty(); }
    // Returns all seven shapes to their resting places: afterwards there is no carrier.
    void ReSetParents();
    // Make that shape the carrier.
    void Cube1DblClick();
    void Sphere1DblClick();
    void Cone1DblClick();
    void RoundCube1DblClick();
    void cylinder1DblClick();
    void Plane1DblClick();
    void Text3D1DblClick();
    // One transition step, and the copy of the current frame into the main window.
    void TrackBar1Change();
    void UpdatePreview();

    // Running the show (RunShow.cpp).
    void Timer1Timer();
    void Timer2Timer();
    void ChktoStrtMusic();
    // Stops the rotation, the transition and the music.
    void StopSlideShow();
    // Before a new show runs: nothing of the photo shown before stays on the shapes, in the
    // caption or as the photo the first one blends from.
    void forgetShownPhoto();

    // The shape in the rotating layer; nullptr when there is none.
    TShape3D *carrier() const;
    // The seven shapes in their fixed order: cube, sphere, cone, rounded cube, plane, cylinder, text.
    QList<TShape3D *> shapes() const;
    // The shape whose name in a photo row ("Cube", "Rounded Cube", ...) is name; nullptr for none.
    TShape3D *shapeNamed(const QString &name) const;
    // The shape's SHAPE_FLG number (cube 0 .. plane 6).
    static int shapeNumber(const TShape3D *shape);

    // The window's fill: the colour behind the scene.
    QColor Fill() const { return m_fill; }
    void setFill(const QColor &c);

    // The widget that shows the scene (the 3D view, or a plain panel where the platform has no
    // 3D); screen captures of the scene take its rectangle.
    QWidget *sceneView() const { return m_sceneHolder; }
    // The 3D view, made the first time the window is shown; nullptr before or without 3D.
    TView3D *view3D() const { return m_view; }

    // Fields.
    QString HLDPATH;
    float HLDDEPTH = 10.0f;
    float HLDHEIGHT = 10.0f;
    float HLDWIDTH = 10.0f;
    int SHAPE_FLG = 0;
    bool SKIP_FLG = false;
    QString WKEFFECT;
    std::unique_ptr<ImageFilter> TranFilter;
    TFloatAnimation *TransitionAni = nullptr;
    int PICTURE_CTN = 0;
    int CURPATH_CTN = 0;
    int MUSIC_CTN = 0;
    int MPLAY_CTN = 0;
    QString CURRENT_PATH;

    // Scene.
    TLayer3D *Layer3D3 = nullptr;
    TFloatAnimation *FloatAnimation1 = nullptr;
    TShape3D *Cube1 = nullptr;
    TShape3D *Sphere1 = nullptr;
    TShape3D *Cone1 = nullptr;
    TShape3D *RoundCube1 = nullptr;
    TShape3D *Cylinder1 = nullptr;
    TText3D *Text3D1 = nullptr;
    TShape3D *Plane1 = nullptr;
    TLightMaterialSource *LightMaterialSource1 = nullptr;
    TLightMaterialSource *LightMaterialSource2 = nullptr;
    TLightMaterialSource *LightMaterialSource3 = nullptr;
    TLightMaterialSource *LightMaterialSource4 = nullptr;
    TLightMaterialSource *LightMaterialSource5 = nullptr;
    TLightMaterialSource *LightMaterialSource6 = nullptr;
    TLightMaterialSource *LightMaterialSource7 = nullptr;
    TLightMaterialSource *LightMaterialSource8 = nullptr;
    TLightMaterialSource *LightMaterialSource9 = nullptr;
    TColorMaterialSource *ColorMaterialSource1 = nullptr;
    TLight3D *Light1 = nullptr;
    TLight3D *Light2 = nullptr;
    TLight3D *Light3 = nullptr;
    TLight3D *Light4 = nullptr;

    // Controls outside the scene.
    TTrackBar *TrackBar1 = nullptr;  // transition progress 0..100
    QTimer *Timer1 = nullptr;        // picture timer
    QTimer *Timer2 = nullptr;        // music timer
    QMediaPlayer *MediaPlayer1 = nullptr;
    QAudioOutput *AudioOutput1 = nullptr;

    // Longest side photos are decoded to: a texture every graphics card takes, and the size the
    // transition blends at.
    static constexpr int PictureSide = 2048;
    // Decodes a picture at that size, once per file and change; asShown takes the picture last
    // loaded from that path whatever became of the file since. EInOutError when unreadable. A
    // picture not decoded in the background yet is decoded in the calling thread: the window's
    // own roads (the show's timer, OpenPicture) only ask for pictures that are ready.
    QImage picture(const QString &path, bool asShown = false);
    // Starts decoding the picture the picture timer will load next, in the background.
    void prefetchPicture(const QString &path);
    // True when path is decoded and unchanged since: loading it costs no decode.
    bool pictureReady(const QString &path) const;
    bool decodeRunning(const QString &path) const;
    // True while the picture timer waits for its photo to be decoded in the background.
    bool loadPending() const { return !m_waitingPath.isEmpty(); }
    // True from a close of the window until it is shown again: the picture timer loads nothing
    // and no frame reaches the main window, so a photo the user opened there stays.
    bool showPaused() const { return m_paused; }

    // The picture timer's interval for a photo shown that many seconds: the seconds are held to
    // what the View tab offers (1 to 360) whatever a table row holds, plus the transition's 3 s.
    static int displayInterval(qint64 seconds);

signals:
    // A transition frame went into the carrier's material and the main window.
    void frameShown();
    // A picture given to OpenPicture was decoded and shown (or reported as unreadable).
    void pictureOpened(const QString &path);

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildScene();
    void ensureView();
    void selectShape(TShape3D *shape);
    void applySavedSettings();
    // The picture timer's load of CURRENT_PATH, once its picture is decoded.
    void showCurrentPhoto();
    void prefetchNext();
    void pictureDecoded(const QString &path);

    // The rotation animation writes the layer's property through here; the property it let go
    // of returns to the value it had before, and a scale stays a sensible size.
    bool animateLayer(const QString &property, double value);
    void releaseAnimatedProperty();
    QString m_animatedProperty;
    double m_animatedRest = 0.0;
    bool m_paused = false;
    bool m_previewOwed = false;

    Qt3DCore::QEntity *m_scene = nullptr;
    TView3D *m_view = nullptr;
    QWidget *m_sceneHolder = nullptr;
    QColor m_fill;
    // Copies the last frame into the main window's pictures and names.
    void showPreview();
    static constexpr qint64 PreviewInterval = 66;
    QImage m_previewFrame;
    QElapsedTimer m_previewClock;
    QTimer *m_previewTimer = nullptr;
    // The frame last handed on, and to which carrier.
    qint64 m_lastFrameKey = 0;
    TShape3D *m_lastFrameCarrier = nullptr;
    // The running show's photo the picture timer waits for.
    QString m_waitingPath;
    // The photo OpenPicture waits for.
    QString m_openPath;
    // A photo loaded while no transition animation existed: its blend runs when the window shows.
    bool m_transitionOwed = false;
    // Makes the frames of a running blend away from the main thread.
    TBlendWorker *m_blender = nullptr;
    // The progress and carrier last asked of it; -1 when nothing is asked.
    int m_askedProgress = -1;
    TShape3D *m_askedCarrier = nullptr;
    // Puts a blend frame on the carrier and into the main window.
    void showFrame(TShape3D *shape, const QImage &frame, const Qt3DRender::QTextureImageDataPtr &upload, bool atEnd);

    struct Decoded;
    std::unique_ptr<Decoded> m_decoded;
};

extern TOmbrix1 *Ombrix1;
