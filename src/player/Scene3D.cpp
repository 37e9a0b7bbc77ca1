#include "player/Scene3D.h"

#include "player/Meshes.h"
#include "player/View3D.h"

#include <Qt3DCore/QEntity>
#include <Qt3DCore/QTransform>
#include <Qt3DExtras/QCuboidMesh>
#include <Qt3DExtras/QDiffuseSpecularMaterial>
#include <Qt3DRender/QCullFace>
#include <Qt3DRender/QDirectionalLight>
#include <Qt3DRender/QEffect>
#include <Qt3DRender/QGeometryRenderer>
#include <Qt3DRender/QObjectPicker>
#include <Qt3DRender/QPickEvent>
#include <Qt3DRender/QRenderPass>
#include <Qt3DRender/QTechnique>
#include <Qt3DRender/QTexture>
#include <Qt3DRender/QTextureDataUpdate>
#include <Qt3DRender/QTextureImageData>

#include <QDateTime>
#include <QGuiApplication>
#include <QQuaternion>
#include <QStyleHints>

#include <algorithm>
#include <atomic>
#include <cstring>

// ---------------------------------------------------------------- picture upload

namespace {
std::atomic<int> g_uploadSide{TLightMaterialSource::MaxTextureSide};
}

Qt3DRender::QTextureImageDataPtr PictureUpload::imageData(const QImage &picture) {
    auto data = Qt3DRender::QTextureImageDataPtr::create();
    int w = 0, h = 0;
    const QByteArray pixels = bytes(picture, &w, &h);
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
    data->setData(pixels, 4, false);
    return data;
}

int PictureUpload::side() { return g_uploadSide.load(); }

void PictureUpload::setSide(int side) {
    g_uploadSide = std::clamp(side, 256, int(TLightMaterialSource::MaxTextureSide));
}

int PictureUpload::halvings(const QSize &size) {
    int n = 0;
    int side = std::max(size.width(), size.height());
    const int limit = PictureUpload::side();
    // Halved while half the picture still has three quarters of what the view needs.
    while (side / 2 * 4 >= limit * 3 && std::min(size.width(), size.height()) >> (n + 1) > 0) {
        side /= 2;
        ++n;
    }
    return n;
}

QSize PictureUpload::size(const QSize &size) {
    const int n = halvings(size);
    return QSize(size.width() >> n, size.height() >> n);
}

QByteArray PictureUpload::bytes(const QImage &picture, int *width, int *height) {
    QImage src = picture;
    if (src.isNull()) {
        src = QImage(1, 1, QImage::Format_ARGB32);
        src.fill(Qt::white);
    }
    switch (src.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB32: break;
    default: src = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Halved (2 x 2 pixels averaged) while the picture is far larger than the view needs: the
    // card then takes a quarter of the bytes each time, and shows no less.
    for (int n = halvings(src.size()); n > 0; --n) {
        const int w = src.width() / 2, h = src.height() / 2;
        QImage half(w, h, src.format() == QImage::Format_RGB32 ? QImage::Format_RGB32 : src.format());
        for (int y = 0; y < h; ++y) {
            const quint32 *r0 = reinterpret_cast<const quint32 *>(src.constScanLine(2 * y));
            const quint32 *r1 = reinterpret_cast<const quint32 *>(src.constScanLine(2 * y + 1));
            quint32 *out = reinterpret_cast<quint32 *>(half.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32 a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
                const quint32 rb = (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF) + 0x20002;
                const quint32 ag = ((a >> 8) & 0xFF00FF) + ((b >> 8) & 0xFF00FF) + ((c >> 8) & 0xFF00FF) +
                                   ((d >> 8) & 0xFF00FF) + 0x20002;
                out[x] = ((rb >> 2) & 0xFF00FF) | (((ag >> 2) & 0xFF00FF) << 8);
            }
        }
        src = half;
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

namespace {
QList<TLightMaterialSource *> &allSources() {
    static QList<TLightMaterialSource *> sources;
    return sources;
}
bool g_live = false;
}  // namespace

TLightMaterialSource::TLightMaterialSource(const QString &name, const QColor &ambient, QObject *parent)
    : QObject(parent), m_ambient(ambient) {
    setObjectName(name);
    allSources().append(this);
}

TLightMaterialSource::~TLightMaterialSource() { allSources().removeAll(this); }

void TLightMaterialSource::setLive(bool live) {
    g_live = live;
    if (live)
        frameDone();
}

bool TLightMaterialSource::live() { return g_live; }

void TLightMaterialSource::frameDone() {
    for (TLightMaterialSource *s : std::as_const(allSources())) {
        s->m_inFlight = false;
        if (s->m_waiting)
            s->applyTexture();
    }
}

void TLightMaterialSource::setTexture(const QImage &picture) { setTexture(picture, {}); }

void TLightMaterialSource::setTexture(const QImage &picture, const Qt3DRender::QTextureImageDataPtr &prepared) {
    m_prepared = prepared;
    QImage p = picture;
    if (!p.isNull() && (p.width() > MaxTextureSide || p.height() > MaxTextureSide))
        p = p.scaled(MaxTextureSide, MaxTextureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_texture = p;
    ++m_changes;
    m_waiting = true;
    applyTexture();
}

Qt3DExtras::QDiffuseSpecularMaterial *TLightMaterialSource::makeMaterial(bool twoSided) {
    auto *material = new Qt3DExtras::QDiffuseSpecularMaterial();
    material->setObjectName(objectName());
    material->setAmbient(m_ambient);
    // Qt3D's lighting scales the highlight by (shininess + 2) / 2 to keep its energy; the
    // colour is divided by that so a highlight peaks at the colour itself, not 16 times it.
    const float norm = (m_shininess + 2.0f) / 2.0f;
    material->setSpecular(
        QColor::fromRgbF(m_specular.redF() / norm, m_specular.greenF() / norm, m_specular.blueF() / norm));
    material->setShininess(m_shininess);
    // Two-sided shapes show their inside and their back when turned away; the others are
    // drawn from the front only.
    for (Qt3DRender::QTechnique *technique : material->effect()->techniques())
        for (Qt3DRender::QRenderPass *pass : technique->renderPasses()) {
            auto *cull = new Qt3DRender::QCullFace(pass);
            cull->setMode(twoSided ? Qt3DRender::QCullFace::NoCulling : Qt3DRender::QCullFace::Back);
            pass->addRenderState(cull);
        }
    if (!m_texture2D) {
        m_texture2D = new Qt3DRender::QTexture2D(material);
        m_texture2D->setFormat(Qt3DRender::QAbstractTexture::RGBA8_UNorm);
        // One level: the picture is already about the size the view shows it at, and a frame
        // of a transition replaces the pixels in place without rebuilding a chain of mipmaps.
        m_texture2D->setGenerateMipMaps(false);
        m_texture2D->setMinificationFilter(Qt3DRender::QAbstractTexture::Linear);
        m_texture2D->setMagnificationFilter(Qt3DRender::QAbstractTexture::Linear);
        m_texture2D->setWrapMode(Qt3DRender::QTextureWrapMode(Qt3DRender::QTextureWrapMode::ClampToEdge));
    }
    return material;
}

Qt3DRender::QMaterial *TLightMaterialSource::material(bool twoSided) {
    Qt3DExtras::QDiffuseSpecularMaterial *&m = twoSided ? m_twoSided : m_frontOnly;
    if (!m) {
        m = makeMaterial(twoSided);
        if (m_uploads > 0)
            m->setDiffuse(QVariant::fromValue<Qt3DRender::QAbstractTexture *>(m_texture2D));
        else
            m->setDiffuse(m_diffuse);
        m_waiting = true;
        applyTexture();
    }
    return m;
}

void TLightMaterialSource::applyTexture() {
    if (!m_texture2D || !g_live || m_inFlight)
        return;
    m_waiting = false;
    if (m_texture.isNull()) {
        for (auto *m : {m_twoSided, m_frontOnly})
            if (m && m->diffuse() != QVariant(m_diffuse))
                m->setDiffuse(m_diffuse);
        TView3D::sceneChanged();
        return;
    }
    upload();
}

void TLightMaterialSource::upload() {
    // The texture keeps its storage while the picture keeps its size: a new photo or a frame
    // of a transition alike replaces its pixels in place.
    const QSize size = PictureUpload::size(m_texture.size());
    if (size != m_uploadedSize) {
        m_texture2D->setSize(size.width(), size.height());
        m_uploadedSize = size;
    }
    Qt3DRender::QTextureDataUpdate update;
    update.setX(0);
    update.setY(0);
    update.setZ(0);
    update.setLayer(0);
    update.setMipLevel(0);
    update.setFace(Qt3DRender::QAbstractTexture::CubeMapPositiveX);
    const bool fits = m_prepared && m_prepared->width() == size.width() && m_prepared->height() == size.height();
    update.setData(fits ? m_prepared : PictureUpload::imageData(m_texture));
    m_texture2D->updateData(update);
    ++m_uploads;
    TView3D::sceneChanged();
    m_inFlight = true;
    // Setting the diffuse again, even to the same texture, makes the material rebuild its shader
    // (and the shape vanish until it is ready): only a change from colour to picture sets it.
    for (auto *m : {m_twoSided, m_frontOnly})
        if (m && !m->diffuse().value<Qt3DRender::QAbstractTexture *>())
            m->setDiffuse(QVariant::fromValue<Qt3DRender::QAbstractTexture *>(m_texture2D));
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
    const QQuaternion q =
        QQuaternion::fromAxisAndAngle(0, 1, 0, -m_angles.y()) * QQuaternion::fromAxisAndAngle(1, 0, 0, -m_angles.x());
    return q.rotatedVector(QVector3D(0, 0, -1)).normalized();
}

void TLight3D::setColor(const QColor &c) {
    m_color = c;
    QColor opaque = c;
    opaque.setAlpha(255);
    m_light->setColor(opaque);
    TView3D::sceneChanged();
}

// ---------------------------------------------------------------- objects

TObject3D::TObject3D(const QString &name, Qt3DCore::QEntity *scene, QObject *parent) : QObject(parent), m_scene(scene) {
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
    TView3D::sceneChanged();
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
    TView3D::sceneChanged();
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
    case Prop::PosX:
        p.setX(v);
        setPosition(p);
        break;
    case Prop::PosY:
        p.setY(v);
        setPosition(p);
        break;
    case Prop::PosZ:
        p.setZ(v);
        setPosition(p);
        break;
    case Prop::RotX:
        r.setX(v);
        setRotationAngle(r);
        break;
    case Prop::RotY:
        r.setY(v);
        setRotationAngle(r);
        break;
    case Prop::RotZ:
        r.setZ(v);
        setRotationAngle(r);
        break;
    case Prop::ScaleX:
        s.setX(v);
        setScale(s);
        break;
    case Prop::ScaleY:
        s.setY(v);
        setScale(s);
        break;
    case Prop::ScaleZ:
        s.setZ(v);
        setScale(s);
        break;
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
    case Kind::Sphere: mesh = Meshes::renderer(Meshes::sphere(), m_entity); break;
    case Kind::Cone: mesh = Meshes::renderer(Meshes::cone(16, 12), m_entity); break;
    case Kind::Cylinder: mesh = Meshes::renderer(Meshes::cylinder(), m_entity); break;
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
    part->addComponent(material->material(m_twoSided));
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

void TShape3D::setDepth(float d) { TObject3D::setDepth(m_kind == Kind::Plane ? 0.001f : d); }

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
    TView3D::sceneChanged();
}
