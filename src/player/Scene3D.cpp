#include "player/Scene3D.h"

#include "player/Meshes.h"

#include <Qt3DCore/QEntity>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QConeMesh>
#include <Qt3DExtras/QCuboidMesh>
#include <Qt3DExtras/QCylinderMesh>
#include <Qt3DExtras/QDiffuseSpecularMaterial>
#include <Qt3DExtras/QSphereMesh>
#include <Qt3DRender/QDirectionalLight>
#include <Qt3DRender/QGeometryRenderer>
#include <Qt3DRender/QObjectPicker>
#include <Qt3DRender/QPickEvent>
#include <Qt3DRender/QTexture>
#include <Qt3DRender/QTextureImageData>
#include <Qt3DRender/QTextureImageDataGenerator>
#include <Qt3DRender/QTextureDataUpdate>

#include <QDateTime>
#include <QMutex>
#include <QGuiApplication>
#include <QQuaternion>
#include <QStyleHints>

#include <atomic>
#include <cstring>

// ---------------------------------------------------------------- picture texture

namespace {

std::atomic<quint64> g_pictureSerial{0};

}  // namespace

// The picture a texture image shows, shared with the generators the renderer runs on its own
// threads: a picture changed in place stays what a later regeneration returns.
struct TPictureTexture::Slot {
    QMutex lock;
    QImage picture;
};

namespace {

class PictureGenerator : public Qt3DRender::QTextureImageDataGenerator {
public:
    PictureGenerator(std::shared_ptr<TPictureTexture::Slot> slot, quint64 serial)
        : m_slot(std::move(slot)), m_serial(serial) {}

    Qt3DRender::QTextureImageDataPtr operator()() override {
        QImage picture;
        {
            QMutexLocker locker(&m_slot->lock);
            picture = m_slot->picture;
        }
        return TPictureTexture::imageData(picture);
    }

    bool operator==(const Qt3DRender::QTextureImageDataGenerator &other) const override {
        const auto *o = Qt3DCore::functor_cast<PictureGenerator>(&other);
        return o && o->m_serial == m_serial;
    }

    QT3D_FUNCTOR(PictureGenerator)

private:
    std::shared_ptr<TPictureTexture::Slot> m_slot;
    quint64 m_serial;
};

}  // namespace

TPictureTexture::TPictureTexture(Qt3DCore::QNode *parent)
    : Qt3DRender::QAbstractTextureImage(parent), m_slot(std::make_shared<Slot>()) {
    m_serial = ++g_pictureSerial;
}

TPictureTexture::~TPictureTexture() = default;

void TPictureTexture::setPicture(const QImage &picture, bool regenerate) {
    {
        QMutexLocker locker(&m_slot->lock);
        m_slot->picture = picture;
    }
    if (regenerate) {
        m_serial = ++g_pictureSerial;
        notifyDataGeneratorChanged();
    }
}

QImage TPictureTexture::picture() const {
    QMutexLocker locker(&m_slot->lock);
    return m_slot->picture;
}

Qt3DRender::QTextureImageDataGeneratorPtr TPictureTexture::dataGenerator() const {
    return Qt3DRender::QTextureImageDataGeneratorPtr(new PictureGenerator(m_slot, m_serial));
}

Qt3DRender::QTextureImageDataPtr TPictureTexture::imageData(const QImage &picture) {
    auto data = Qt3DRender::QTextureImageDataPtr::create();
    int w = 0, h = 0;
    const QByteArray bytes = uploadBytes(picture, &w, &h);
    data->setTarget(QOpenGLTexture::Target2D);
    // Lit as they are stored: the photo keeps its own colours on a face in full light.
    data->setFormat(QOpenGLTexture::RGBA8_UNorm);
    data->setWidth(w);
    data->setHeight(h);
    data->setDepth(1);
    data->setFaces(1);
    data->setLayers(1);
    data->setMipLevels(1);
    data->setPixelFormat(QOpenGLTexture::BGRA);
    data->setPixelType(QOpenGLTexture::UInt8);
    data->setData(bytes, 4, false);
    return data;
}

QByteArray TPictureTexture::uploadBytes(const QImage &picture, int *width, int *height) {
    QImage src = picture;
    if (src.isNull()) {
        src = QImage(1, 1, QImage::Format_ARGB32);
        src.fill(Qt::white);
    }
    switch (src.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32:
        break;
    default:
        src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const int w = src.width(), h = src.height();
    const qsizetype row = qsizetype(w) * 4;
    QByteArray bytes(row * h, Qt::Uninitialized);
    char *out = bytes.data();
    for (int y = 0; y < h; ++y)
        std::memcpy(out + row * (h - 1 - y), src.constScanLine(y), size_t(row));
    *width = w;
    *height = h;
    return bytes;
}

// ---------------------------------------------------------------- material sources

TLightMaterialSource::TLightMaterialSource(const QString &name, const QColor &ambient, QObject *parent)
    : QObject(parent), m_ambient(ambient) {
    setObjectName(name);
}

void TLightMaterialSource::setTexture(const QImage &picture) {
    QImage p = picture;
    if (!p.isNull() && (p.width() > MaxTextureSide || p.height() > MaxTextureSide))
        p = p.scaled(MaxTextureSide, MaxTextureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_texture = p;
    ++m_changes;
    applyTexture();
}

Qt3DRender::QMaterial *TLightMaterialSource::material() {
    if (!m_material) {
        m_material = new Qt3DExtras::QDiffuseSpecularMaterial();
        m_material->setObjectName(objectName());
        m_material->setAmbient(m_ambient);
        // Qt3D's lighting scales the highlight by (shininess + 2) / 2 to keep its energy; the
        // colour is divided by that so a highlight peaks at the colour itself, not 16 times it.
        const float norm = (m_shininess + 2.0f) / 2.0f;
        m_material->setSpecular(QColor::fromRgbF(m_specular.redF() / norm, m_specular.greenF() / norm,
                                                 m_specular.blueF() / norm));
        m_material->setShininess(m_shininess);
        m_texture2D = new Qt3DRender::QTexture2D(m_material);
        m_texture2D->setFormat(Qt3DRender::QAbstractTexture::RGBA8_UNorm);
        m_texture2D->setGenerateMipMaps(true);
        m_texture2D->setMinificationFilter(Qt3DRender::QAbstractTexture::LinearMipMapLinear);
        m_texture2D->setMagnificationFilter(Qt3DRender::QAbstractTexture::Linear);
        m_texture2D->setMaximumAnisotropy(8.0f);
        m_texture2D->setWrapMode(Qt3DRender::QTextureWrapMode(Qt3DRender::QTextureWrapMode::ClampToEdge));
        m_textureImage = new TPictureTexture(m_texture2D);
        m_texture2D->addTextureImage(m_textureImage);
        applyTexture();
    }
    return m_material;
}

void TLightMaterialSource::applyTexture() {
    if (!m_material)
        return;
    if (m_texture.isNull()) {
        m_material->setDiffuse(m_diffuse);
        m_uploadedSize = QSize();
        return;
    }
    if (m_texture.size() == m_uploadedSize) {
        // A picture of the same size (the frames of a transition): the card keeps the texture
        // and takes the new pixels into it, instead of building a new texture every frame.
        m_textureImage->setPicture(m_texture, false);
        Qt3DRender::QTextureDataUpdate update;
        update.setX(0);
        update.setY(0);
        update.setZ(0);
        update.setLayer(0);
        update.setMipLevel(0);
        update.setFace(Qt3DRender::QAbstractTexture::CubeMapPositiveX);
        update.setData(TPictureTexture::imageData(m_texture));
        m_texture2D->updateData(update);
    } else {
        m_textureImage->setPicture(m_texture, true);
        m_uploadedSize = m_texture.size();
    }
    m_material->setDiffuse(QVariant::fromValue<Qt3DRender::QAbstractTexture *>(m_texture2D));
}

TColorMaterialSource::TColorMaterialSource(const QString &name, const QColor &color, QObject *parent)
    : QObject(parent), m_color(color) {
    setObjectName(name);
}

// ---------------------------------------------------------------- coordinates

namespace {

// The show's coordinates have Y down and Z away from the viewer; Qt3D's Y up and Z towards
// the viewer. The change is a half turn about X, so a turn about X keeps its sign and turns
// about Y and Z change theirs.
QVector3D toQt3D(const QVector3D &p) { return QVector3D(p.x(), -p.y(), -p.z()); }

QQuaternion rotationToQt3D(const QVector3D &degrees) {
    return QQuaternion::fromAxisAndAngle(1, 0, 0, degrees.x()) * QQuaternion::fromAxisAndAngle(0, 1, 0, -degrees.y()) *
           QQuaternion::fromAxisAndAngle(0, 0, 1, -degrees.z());
}

}  // namespace

// ---------------------------------------------------------------- lights

TLight3D::TLight3D(const QString &name, float angleX, float angleY, Qt3DCore::QEntity *scene, QObject *parent)
    : QObject(parent), m_angles(angleX, angleY, 0) {
    setObjectName(name);
    auto *entity = new Qt3DCore::QEntity(scene);
    entity->setObjectName(name);
    m_light = new Qt3DRender::QDirectionalLight(entity);
    m_light->setColor(m_color);
    m_light->setIntensity(Intensity);
    m_light->setWorldDirection(toQt3D(direction()));
    entity->addComponent(m_light);
}

QVector3D TLight3D::direction() const {
    // Turned about X, then about Y; at rest the light travels towards the viewer (-Z).
    const QQuaternion q = QQuaternion::fromAxisAndAngle(0, 1, 0, -m_angles.y()) *
                          QQuaternion::fromAxisAndAngle(1, 0, 0, -m_angles.x());
    return q.rotatedVector(QVector3D(0, 0, -1)).normalized();
}

void TLight3D::setColor(const QColor &c) {
    m_color = c;
    QColor opaque = c;
    opaque.setAlpha(255);
    m_light->setColor(opaque);
}

// ---------------------------------------------------------------- objects

TObject3D::TObject3D(const QString &name, Qt3DCore::QEntity *scene, QObject *parent)
    : QObject(parent), m_scene(scene) {
    setObjectName(name);
    m_entity = new Qt3DCore::QEntity(scene);
    m_entity->setObjectName(name);
    m_transform = new Qt3DCore::QTransform(m_entity);
    m_entity->addComponent(m_transform);
}

TObject3D::~TObject3D() {
    if (m_parent)
        m_parent->m_children.removeAll(this);
    for (TObject3D *c : std::as_const(m_children))
        c->m_parent = nullptr;
}

void TObject3D::setPosition(const QVector3D &p) {
    m_position = p;
    updateTransform();
}

void TObject3D::setRotationAngle(const QVector3D &degrees) {
    m_rotation = degrees;
    updateTransform();
}

void TObject3D::setScale(const QVector3D &s) {
    m_scale = s;
    updateTransform();
}

void TObject3D::setWidth(float w) {
    m_width = w;
    updateTransform();
}

void TObject3D::setHeight(float h) {
    m_height = h;
    updateTransform();
}

void TObject3D::setDepth(float d) {
    m_depth = d;
    updateTransform();
}

void TObject3D::setParent3D(TObject3D *parent) {
    if (parent == m_parent)
        return;
    if (m_parent)
        m_parent->m_children.removeAll(this);
    m_parent = parent;
    if (parent)
        parent->m_children.append(this);
    m_entity->setParent(parent ? parent->entity() : m_scene);
}

void TObject3D::updateTransform() {
    QVector3D s = m_scale;
    if (sizeScalesMesh()) {
        // A zero size would make the normals degenerate; the shape is then simply invisible.
        s *= QVector3D(std::max(m_width, 1e-4f), std::max(m_height, 1e-4f), std::max(m_depth, 1e-4f));
    }
    m_transform->setTranslation(toQt3D(m_position));
    m_transform->setRotation(rotationToQt3D(m_rotation));
    m_transform->setScale3D(s);
}

namespace {
enum class Prop { None, PosX, PosY, PosZ, RotX, RotY, RotZ, ScaleX, ScaleY, ScaleZ, Width, Height, Depth };

Prop propertyOf(const QString &name) {
    static const struct {
        const char *name;
        Prop prop;
    } table[] = {
        {"Position.X", Prop::PosX},      {"Position.Y", Prop::PosY},      {"Position.Z", Prop::PosZ},
        {"RotationAngle.X", Prop::RotX}, {"RotationAngle.Y", Prop::RotY}, {"RotationAngle.Z", Prop::RotZ},
        {"Scale.X", Prop::ScaleX},       {"Scale.Y", Prop::ScaleY},       {"Scale.Z", Prop::ScaleZ},
        {"Width", Prop::Width},          {"Height", Prop::Height},        {"Depth", Prop::Depth},
    };
    const QString n = name.trimmed();
    for (const auto &e : table)
        if (n.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0)
            return e.prop;
    return Prop::None;
}
}  // namespace

bool TObject3D::setFloatProperty(const QString &name, double value) {
    const float v = float(value);
    QVector3D p = m_position, r = m_rotation, s = m_scale;
    switch (propertyOf(name)) {
    case Prop::None: return false;
    case Prop::PosX: p.setX(v); setPosition(p); break;
    case Prop::PosY: p.setY(v); setPosition(p); break;
    case Prop::PosZ: p.setZ(v); setPosition(p); break;
    case Prop::RotX: r.setX(v); setRotationAngle(r); break;
    case Prop::RotY: r.setY(v); setRotationAngle(r); break;
    case Prop::RotZ: r.setZ(v); setRotationAngle(r); break;
    case Prop::ScaleX: s.setX(v); setScale(s); break;
    case Prop::ScaleY: s.setY(v); setScale(s); break;
    case Prop::ScaleZ: s.setZ(v); setScale(s); break;
    case Prop::Width: setWidth(v); break;
    case Prop::Height: setHeight(v); break;
    case Prop::Depth: setDepth(v); break;
    }
    return true;
}

std::optional<double> TObject3D::floatProperty(const QString &name) const {
    switch (propertyOf(name)) {
    case Prop::None: return std::nullopt;
    case Prop::PosX: return m_position.x();
    case Prop::PosY: return m_position.y();
    case Prop::PosZ: return m_position.z();
    case Prop::RotX: return m_rotation.x();
    case Prop::RotY: return m_rotation.y();
    case Prop::RotZ: return m_rotation.z();
    case Prop::ScaleX: return m_scale.x();
    case Prop::ScaleY: return m_scale.y();
    case Prop::ScaleZ: return m_scale.z();
    case Prop::Width: return m_width;
    case Prop::Height: return m_height;
    case Prop::Depth: return m_depth;
    }
    return std::nullopt;
}

TLayer3D::TLayer3D(const QString &name, Qt3DCore::QEntity *scene, QObject *parent) : TObject3D(name, scene, parent) {}

// ---------------------------------------------------------------- shapes

namespace {

// Flat square facing the viewer, picture upright.
MeshData planeQuad() {
    MeshData m;
    m.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace

TShape3D::TShape3D(const QString &name, Kind kind, bool twoSided, Qt3DCore::QEntity *scene, QObject *parent)
    : TObject3D(name, scene, parent), m_kind(kind), m_twoSided(twoSided) {}

TShape3D::TShape3D(const QString &name, Kind kind, TLightMaterialSource *material, bool twoSided,
                   Qt3DCore::QEntity *scene, QObject *parent)
    : TObject3D(name, scene, parent), m_kind(kind), m_material(material), m_twoSided(twoSided) {
    Qt3DRender::QGeometryRenderer *mesh = nullptr;
    switch (kind) {
    case Kind::Cube: {
        mesh = new Qt3DExtras::QCuboidMesh(m_entity);
        break;
    }
    case Kind::Sphere: {
        auto *m = new Qt3DExtras::QSphereMesh(m_entity);
        m->setRadius(0.5f);
        m->setRings(48);
        m->setSlices(64);
        mesh = m;
        break;
    }
    case Kind::Cone: {
        auto *m = new Qt3DExtras::QConeMesh(m_entity);
        m->setLength(1.0f);
        m->setBottomRadius(0.5f);
        m->setTopRadius(0.0f);
        m->setHasTopEndcap(false);
        m->setHasBottomEndcap(true);
        m->setSlices(16);
        m->setRings(12);
        mesh = m;
        break;
    }
    case Kind::Cylinder: {
        auto *m = new Qt3DExtras::QCylinderMesh(m_entity);
        m->setRadius(0.5f);
        m->setLength(1.0f);
        m->setRings(8);
        m->setSlices(48);
        mesh = m;
        break;
    }
    case Kind::RoundCube: mesh = Meshes::renderer(Meshes::roundCube(), m_entity); break;
    case Kind::Plane: mesh = Meshes::renderer(planeQuad(), m_entity); break;
    case Kind::Text: break;
    }
    if (mesh)
        addPart(mesh, material);
    setUpPicking();
    if (kind == Kind::Plane)
        setDepth(0.001f);
    updateTransform();
}

void TShape3D::addPart(Qt3DRender::QGeometryRenderer *mesh, TLightMaterialSource *material, Qt3DCore::QEntity *holder) {
    auto *part = holder ? holder : new Qt3DCore::QEntity(m_entity);
    if (mesh->parent() != part)
        mesh->setParent(part);
    part->addComponent(mesh);
    part->addComponent(material->material());
}

void TShape3D::setUpPicking() {
    auto *picker = new Qt3DRender::QObjectPicker(m_entity);
    m_entity->addComponent(picker);
    connect(picker, &Qt3DRender::QObjectPicker::clicked, this, [this](Qt3DRender::QPickEvent *e) {
        if (e->button() != Qt3DRender::QPickEvent::LeftButton)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_lastClick && now - m_lastClick <= QGuiApplication::styleHints()->mouseDoubleClickInterval()) {
            m_lastClick = 0;
            emit doubleClicked();
        } else {
            m_lastClick = now;
        }
    });
}

void TShape3D::setDepth(float d) {
    TObject3D::setDepth(m_kind == Kind::Plane ? 0.001f : d);
}

TText3D::TText3D(const QString &name, const QString &text, TLightMaterialSource *front, TLightMaterialSource *back,
                 TLightMaterialSource *shaft, Qt3DCore::QEntity *scene, QObject *parent)
    : TShape3D(name, Kind::Text, false, scene, parent), m_text(text), m_front(front), m_back(back), m_shaft(shaft) {
    m_material = front;
    const Meshes::TextParts parts = Meshes::text3D(text);
    m_frontMesh = Meshes::renderer(parts.front, m_entity);
    m_backMesh = Meshes::renderer(parts.back, m_entity);
    m_shaftMesh = Meshes::renderer(parts.shaft, m_entity);
    addPart(m_frontMesh, front);
    addPart(m_backMesh, back);
    addPart(m_shaftMesh, shaft);
    setUpPicking();
    updateTransform();
}

void TText3D::setText(const QString &text) {
    if (text == m_text)
        return;
    m_text = text;
    const Meshes::TextParts parts = Meshes::text3D(text);
    Meshes::setData(m_frontMesh, parts.front);
    Meshes::setData(m_backMesh, parts.back);
    Meshes::setData(m_shaftMesh, parts.shaft);
}
