#pragma once
// The objects of the 3D show window's scene: the rotating layer, the seven shapes that can carry
// a photo, the light material sources that hold the photo textures, the colour material source
// and the lights. Each object keeps its model state (position, rotation, size, tag, picture,
// colour) in its own fields, so the state reads back without the renderer, and mirrors it into
// Qt3D nodes for display.
//
// Coordinates follow the show's own convention: X to the right, Y downwards, Z away from the
// viewer, angles in degrees. They are turned into Qt3D's (Y up, Z towards the viewer) in one
// place, the objects' transforms.
#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector3D>

#include <Qt3DRender/QTextureImageData>

#include <memory>
#include <optional>

namespace Qt3DCore {
class QEntity;
class QTransform;
}  // namespace Qt3DCore
namespace Qt3DRender {
class QDirectionalLight;
class QGeometryRenderer;
class QMaterial;
class QObjectPicker;
class QTexture2D;
}  // namespace Qt3DRender
namespace Qt3DExtras {
class QDiffuseSpecularMaterial;
}

// What a picture becomes on its way to the graphics card.
namespace PictureUpload {
// Rows bottom-up (texture coordinates start at the bottom), BGRA bytes, halved (2 x 2 pixels
// averaged) while half the picture keeps 3/4 of the upload side.
QByteArray bytes(const QImage &picture, int *width, int *height);
Qt3DRender::QTextureImageDataPtr imageData(const QImage &picture);
// Longest side the view needs of a texture (process-wide; the 3D window sets it from its size).
int side();
void setSide(int side);
// The size a picture of this size is handed on at.
QSize size(const QSize &pictureSize);
int halvings(const QSize &size);
}  // namespace PictureUpload

// Material source: a picture (the texture) with diffuse, ambient, emissive and specular colours
// and a shininess. The Qt3D material is made when a shape first uses the source.
class TLightMaterialSource : public QObject {
    Q_OBJECT
public:
    TLightMaterialSource(const QString &name, const QColor &ambient, QObject *parent = nullptr);

    QImage Texture() const { return m_texture; }
    // The picture to show; null for the diffuse colour alone. Pictures larger than the
    // texture limit are scaled down to it.
    void setTexture(const QImage &picture);
    // The same with the bytes for the card made already (a transition frame made on another
    // thread); they are used while they fit the size the view takes.
    void setTexture(const QImage &picture, const Qt3DRender::QTextureImageDataPtr &prepared);
    // Pictures written since creation (tests follow the transition through it).
    quint64 textureChanges() const { return m_changes; }

    QColor Diffuse() const { return m_diffuse; }
    QColor Ambient() const { return m_ambient; }
    QColor Emissive() const { return m_emissive; }
    QColor Specular() const { return m_specular; }
    float Shininess() const { return m_shininess; }

    // The Qt3D material that shows this source: drawing both sides of each face, or the front
    // sides only. Both share one texture.
    Qt3DRender::QMaterial *material(bool twoSided = true);
    bool hasMaterial() const { return m_texture2D != nullptr; }

    // Longest side of a texture; larger pictures are scaled down to it.
    static constexpr int MaxTextureSide = 2048;

    // Pictures go to the graphics card only while a view shows the scene, and at most one per
    // source and frame: the newest picture replaces one still waiting. setLive(false) holds
    // them back; setLive(true) and frameDone() send what waits.
    static void setLive(bool live);
    static bool live();
    static void frameDone();
    // Pictures handed to the card since creation (tests and benchmarks count them).
    quint64 uploads() const { return m_uploads; }

    ~TLightMaterialSource() override;

private:
    Qt3DExtras::QDiffuseSpecularMaterial *makeMaterial(bool twoSided);
    void applyTexture();
    void upload();

    QImage m_texture;
    Qt3DRender::QTextureImageDataPtr m_prepared;
    quint64 m_changes = 0;
    quint64 m_uploads = 0;
    QColor m_diffuse = QColor(0xFF, 0xFF, 0xFF);
    QColor m_ambient;
    QColor m_emissive = QColor(0, 0, 0, 0);
    QColor m_specular = QColor::fromRgba(0xFF606060);
    float m_shininess = 30.0f;
    Qt3DExtras::QDiffuseSpecularMaterial *m_twoSided = nullptr;
    Qt3DExtras::QDiffuseSpecularMaterial *m_frontOnly = nullptr;
    Qt3DRender::QTexture2D *m_texture2D = nullptr;
    QSize m_uploadedSize;     // size of the texture the card holds
    bool m_waiting = false;   // a picture not yet handed to the card
    bool m_inFlight = false;  // a picture handed on since the last frame
};

// A plain colour source attached to no shape.
class TColorMaterialSource : public QObject {
    Q_OBJECT
public:
    TColorMaterialSource(const QString &name, const QColor &color, QObject *parent = nullptr);
    QColor Color() const { return m_color; }
    void setColor(const QColor &c) { m_color = c; }

private:
    QColor m_color;
};

// White directional light turned about X and Y; its light travels along its own -Z axis.
class TLight3D : public QObject {
    Q_OBJECT
public:
    TLight3D(const QString &name, float angleX, float angleY, Qt3DCore::QEntity *scene, QObject *parent = nullptr);
    QColor Color() const { return m_color; }
    void setColor(const QColor &c);
    QVector3D RotationAngle() const { return m_angles; }
    // Direction the light travels, in the show's coordinates.
    QVector3D direction() const;
    // Share of full brightness each light gives (four lights add up on the front).
    static constexpr float Intensity = 0.62f;

private:
    QColor m_color = Qt::white;
    QVector3D m_angles;
    Qt3DRender::QDirectionalLight *m_light = nullptr;
};

// Anything placed in the scene: a position, rotation angles, a scale and a size, a tag and a
// parent (the window or the layer).
class TObject3D : public QObject {
    Q_OBJECT
public:
    TObject3D(const QString &name, Qt3DCore::QEntity *scene, QObject *parent = nullptr);
    ~TObject3D() override;

    int Tag = 0;

    QVector3D Position() const { return m_position; }
    void setPosition(const QVector3D &p);
    QVector3D RotationAngle() const { return m_rotation; }
    void setRotationAngle(const QVector3D &degrees);
    QVector3D Scale() const { return m_scale; }
    void setScale(const QVector3D &s);

    float Width() const { return m_width; }
    float Height() const { return m_height; }
    float Depth() const { return m_depth; }
    virtual void setWidth(float w);
    virtual void setHeight(float h);
    virtual void setDepth(float d);

    // The object this one sits in: nullptr for the window itself.
    TObject3D *Parent() const { return m_parent; }
    void setParent3D(TObject3D *parent);
    // Objects placed in this one, in the order they were put there.
    const QList<TObject3D *> &Children() const { return m_children; }

    // A float property by its dotted name ("Position.X", "RotationAngle.Y", "Scale.Z", "Width",
    // "Height", "Depth"; case ignored). False or none for a name the object does not have.
    bool setFloatProperty(const QString &name, double value);
    std::optional<double> floatProperty(const QString &name) const;

    // Nothing to do: the renderer draws every frame. Kept so callers read like the window's.
    void Repaint() {}

    Qt3DCore::QEntity *entity() const { return m_entity; }
    // Whether the size scales the object's own mesh (shapes) or nothing (the layer).
    virtual bool sizeScalesMesh() const { return true; }

protected:
    void updateTransform();
    Qt3DCore::QEntity *m_scene;
    Qt3DCore::QEntity *m_entity;
    Qt3DCore::QTransform *m_transform;

private:
    QVector3D m_position;
    QVector3D m_rotation;
    QVector3D m_scale{1, 1, 1};
    float m_width = 1, m_height = 1, m_depth = 1;
    TObject3D *m_parent = nullptr;
    QList<TObject3D *> m_children;
};

// The small centred layer that turns: the pivot of the carrier. It draws nothing itself.
class TLayer3D : public TObject3D {
    Q_OBJECT
public:
    TLayer3D(const QString &name, Qt3DCore::QEntity *scene, QObject *parent = nullptr);
    bool sizeScalesMesh() const override { return false; }
};

// A shape that can carry a photo.
class TShape3D : public TObject3D {
    Q_OBJECT
public:
    enum class Kind { Cube, Sphere, Cone, RoundCube, Cylinder, Text, Plane };

    TShape3D(const QString &name, Kind kind, TLightMaterialSource *material, bool twoSided, Qt3DCore::QEntity *scene,
             QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    bool TwoSide() const { return m_twoSided; }
    // The material sources the shape shows; for the text: front, back, shaft.
    virtual QList<TLightMaterialSource *> materialSources() const { return {m_material}; }
    TLightMaterialSource *MaterialSource() const { return m_material; }

    // The plane stays flat.
    void setDepth(float d) override;

signals:
    // Two clicks on the shape within the double-click interval.
    void doubleClicked();

protected:
    TShape3D(const QString &name, Kind kind, bool twoSided, Qt3DCore::QEntity *scene, QObject *parent);
    void addPart(Qt3DRender::QGeometryRenderer *mesh, TLightMaterialSource *material,
                 Qt3DCore::QEntity *holder = nullptr);
    void setUpPicking();

    Kind m_kind;
    TLightMaterialSource *m_material = nullptr;
    bool m_twoSided;
    qint64 m_lastClick = 0;
};

// 3D text: stretched to its size, with separate front, back and shaft materials.
class TText3D : public TShape3D {
    Q_OBJECT
public:
    TText3D(const QString &name, const QString &text, TLightMaterialSource *front, TLightMaterialSource *back,
            TLightMaterialSource *shaft, Qt3DCore::QEntity *scene, QObject *parent = nullptr);

    QString Text() const { return m_text; }
    void setText(const QString &text);
    QList<TLightMaterialSource *> materialSources() const override { return {m_front, m_back, m_shaft}; }
    TLightMaterialSource *MaterialFrontSource() const { return m_front; }
    TLightMaterialSource *MaterialBackSource() const { return m_back; }
    TLightMaterialSource *MaterialShaftSource() const { return m_shaft; }

private:
    QString m_text;
    TLightMaterialSource *m_front, *m_back, *m_shaft;
    Qt3DRender::QGeometryRenderer *m_frontMesh = nullptr;
    Qt3DRender::QGeometryRenderer *m_backMesh = nullptr;
    Qt3DRender::QGeometryRenderer *m_shaftMesh = nullptr;
};
