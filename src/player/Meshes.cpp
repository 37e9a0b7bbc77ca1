#include "player/Meshes.h"

#include <Qt3DCore/QAttribute>
#include <Qt3DCore/QBuffer>
#include <Qt3DCore/QGeometry>
#include <Qt3DExtras/QExtrudedTextGeometry>
#include <Qt3DRender/QGeometryRenderer>

#include <QFont>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Grid coordinates of one face axis: the rounded bands at both ends are sampled at equal
// angles so the curve stays smooth, the flat middle needs only its two edges and the centre.
QList<float> faceSamples(float radius, int segments) {
    const float h = 0.5f - radius;
    QList<float> band;
    for (int k = 1; k <= segments; ++k) {
        const double phi = (M_PI / 4.0) * double(k) / double(segments);
        band.append(h + radius * float(std::tan(phi)));
    }
    QList<float> s;
    for (int k = int(band.size()) - 1; k >= 0; --k)
        s.append(-band[k]);
    if (h > 0.0f)
        s << -h << 0.0f << h;
    else
        s << 0.0f;
    for (float b : band)
        s.append(b);
    // Equal neighbours (radius 0) would make degenerate triangles.
    s.erase(std::unique(s.begin(), s.end(), [](float a, float b) { return std::abs(a - b) < 1e-6f; }), s.end());
    return s;
}

}  // namespace

MeshData Meshes::roundCube(float radius, int segments) {
    radius = std::clamp(radius, 0.0f, 0.5f);
    segments = std::max(1, segments);
    const float h = 0.5f - radius;
    const QList<float> s = faceSamples(radius, segments);
    const int n = int(s.size());

    struct Face {
        QVector3D normal, right, up;
    };
    // right x up = normal, so every face shows its picture unmirrored from outside.
    const Face faces[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };

    MeshData m;
    for (const Face &f : faces) {
        const quint32 base = quint32(m.positions.size());
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                const QVector3D p = f.normal * 0.5f + f.right * s[i] + f.up * s[j];
                const QVector3D c(std::clamp(p.x(), -h, h), std::clamp(p.y(), -h, h), std::clamp(p.z(), -h, h));
                QVector3D dir = p - c;
                dir = dir.lengthSquared() > 0 ? dir.normalized() : f.normal;
                m.positions.append(radius > 0 ? c + dir * radius : p);
                m.normals.append(radius > 0 ? dir : f.normal);
                m.texCoords.append(QVector2D(s[i] + 0.5f, s[j] + 0.5f));
            }
        }
        for (int j = 0; j + 1 < n; ++j) {
            for (int i = 0; i + 1 < n; ++i) {
                const quint32 a = base + quint32(j * n + i), b = a + 1, c = a + quint32(n) + 1, d = a + quint32(n);
                m.indices << a << b << c << a << c << d;
            }
        }
    }
    return m;
}

namespace {

// Angle round the Y axis for the picture's u: u = 0.5 faces the viewer and u grows to the right.
QVector3D around(double u) {
    const double phi = 2.0 * M_PI * (u - 0.5);
    return QVector3D(float(std::sin(phi)), 0.0f, float(std::cos(phi)));
}

void grid(MeshData &m, quint32 base, int cols, int rows) {
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const quint32 a = base + quint32(i * (cols + 1) + j), b = a + 1, c = b + quint32(cols + 1),
                          d = a + quint32(cols + 1);
            m.indices << a << b << c << a << c << d;
        }
    }
}

// Flat disc at height y facing up (+1) or down (-1), the picture laid on it as seen from the
// front, in rings rings.
void cap(MeshData &m, float y, float radius, int slices, int rings, float facing) {
    const quint32 base = quint32(m.positions.size());
    for (int i = 0; i <= rings; ++i) {
        const float r = radius * float(i) / float(rings);
        for (int j = 0; j <= slices; ++j) {
            const QVector3D d = around(double(j) / slices);
            const QVector3D p(d.x() * r, y, d.z() * r);
            m.positions.append(p);
            m.normals.append(QVector3D(0, facing, 0));
            m.texCoords.append(QVector2D(p.x() + 0.5f, facing > 0 ? 0.5f - p.z() : 0.5f + p.z()));
        }
    }
    const qsizetype first = m.indices.size();
    grid(m, base, slices, rings);
    // The grid's triangles face down; a disc facing up turns them over, so that a shape drawn
    // from the front only keeps its top.
    if (facing > 0)
        for (qsizetype i = first; i + 2 < m.indices.size(); i += 3)
            std::swap(m.indices[i + 1], m.indices[i + 2]);
}

}  // namespace

MeshData Meshes::sphere(int rings, int slices) {
    MeshData m;
    for (int i = 0; i <= rings; ++i) {
        const double v = double(i) / rings;
        const double theta = M_PI * (v - 0.5);
        const float c = float(std::cos(theta)), y = float(std::sin(theta));
        for (int j = 0; j <= slices; ++j) {
            const double u = double(j) / slices;
            const QVector3D d = around(u);
            const QVector3D n(d.x() * c, y, d.z() * c);
            m.positions.append(n * 0.5f);
            m.normals.append(n.normalized());
            m.texCoords.append(QVector2D(float(u), float(v)));
        }
    }
    grid(m, 0, slices, rings);
    return m;
}

MeshData Meshes::cylinder(int slices) {
    MeshData m;
    for (int i = 0; i <= 1; ++i) {
        for (int j = 0; j <= slices; ++j) {
            const double u = double(j) / slices;
            const QVector3D d = around(u);
            m.positions.append(QVector3D(d.x() * 0.5f, float(i) - 0.5f, d.z() * 0.5f));
            m.normals.append(d);
            m.texCoords.append(QVector2D(float(u), float(i)));
        }
    }
    grid(m, 0, slices, 1);
    cap(m, 0.5f, 0.5f, slices, 1, 1.0f);
    cap(m, -0.5f, 0.5f, slices, 1, -1.0f);
    return m;
}

MeshData Meshes::cone(int slices, int capRings, int sideRings) {
    MeshData m;
    for (int i = 0; i <= sideRings; ++i) {
        const float t = float(i) / float(sideRings);
        const float r = 0.5f * (1.0f - t);
        for (int j = 0; j <= slices; ++j) {
            const double u = double(j) / slices;
            const QVector3D d = around(u);
            m.positions.append(QVector3D(d.x() * r, t - 0.5f, d.z() * r));
            // Side normal of a cone 1 high with a base radius of 0.5.
            m.normals.append(QVector3D(d.x(), 0.5f, d.z()).normalized());
            m.texCoords.append(QVector2D(float(u), t));
        }
    }
    grid(m, 0, slices, sideRings);
    cap(m, -0.5f, 0.5f, slices, capRings, -1.0f);
    return m;
}

Meshes::TextParts Meshes::text3D(const QString &text) {
    TextParts parts;
    if (text.trimmed().isEmpty())
        return parts;

    // The mesh library triangulates the glyph outlines and extrudes them; its geometry is read
    // back and split by the direction each triangle faces.
    Qt3DExtras::QExtrudedTextGeometry geometry;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPointSize(48);
    geometry.setFont(font);
    geometry.setDepth(1.0f);
    geometry.setText(text);

    const QByteArray vbytes = geometry.positionAttribute()->buffer()->data();
    const QByteArray ibytes = geometry.indexAttribute()->buffer()->data();
    const int stride = int(geometry.positionAttribute()->byteStride()) / int(sizeof(float));
    const int posOffset = int(geometry.positionAttribute()->byteOffset()) / int(sizeof(float));
    const int nrmOffset = int(geometry.normalAttribute()->byteOffset()) / int(sizeof(float));
    const int vertexCount = int(geometry.positionAttribute()->count());
    const int indexCount = int(geometry.indexAttribute()->count());
    if (stride <= 0 || vertexCount == 0 || indexCount == 0 ||
        vbytes.size() < qsizetype(vertexCount) * stride * qsizetype(sizeof(float)) ||
        ibytes.size() < qsizetype(indexCount) * qsizetype(sizeof(quint32)))
        return parts;
    const float *v = reinterpret_cast<const float *>(vbytes.constData());
    const quint32 *idx = reinterpret_cast<const quint32 *>(ibytes.constData());

    QVector3D lo(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max());
    QVector3D hi = -lo;
    for (int i = 0; i < vertexCount; ++i) {
        const QVector3D p(v[i * stride + posOffset], v[i * stride + posOffset + 1], v[i * stride + posOffset + 2]);
        lo = QVector3D(std::min(lo.x(), p.x()), std::min(lo.y(), p.y()), std::min(lo.z(), p.z()));
        hi = QVector3D(std::max(hi.x(), p.x()), std::max(hi.y(), p.y()), std::max(hi.z(), p.z()));
    }
    QVector3D extent = hi - lo;
    for (int a = 0; a < 3; ++a)
        if (extent[a] <= 0)
            extent[a] = 1;
    const QVector3D centre = (lo + hi) * 0.5f;

    // Stretched to the unit box: non-uniform scaling turns the normals by the inverse scale.
    auto position = [&](quint32 i) {
        const QVector3D p(v[i * stride + posOffset], v[i * stride + posOffset + 1], v[i * stride + posOffset + 2]);
        return (p - centre) / extent;
    };
    auto normal = [&](quint32 i) {
        const QVector3D n(v[i * stride + nrmOffset], v[i * stride + nrmOffset + 1], v[i * stride + nrmOffset + 2]);
        const QVector3D t = n * extent;
        return t.lengthSquared() > 0 ? t.normalized() : n;
    };

    struct Builder {
        MeshData *mesh;
        QHash<quint32, quint32> remap;
    };
    Builder front{&parts.front, {}}, back{&parts.back, {}}, shaft{&parts.shaft, {}};
    auto add = [&](Builder &b, quint32 i, bool mirrorU) {
        auto it = b.remap.constFind(i);
        if (it != b.remap.constEnd()) {
            b.mesh->indices.append(*it);
            return;
        }
        const quint32 k = quint32(b.mesh->positions.size());
        const QVector3D p = position(i);
        b.mesh->positions.append(p);
        b.mesh->normals.append(normal(i));
        // The picture is projected straight through the letters: the shaft shows the colours
        // of the front's edges, and the back is not mirrored when seen from behind.
        b.mesh->texCoords.append(QVector2D(mirrorU ? 0.5f - p.x() : p.x() + 0.5f, p.y() + 0.5f));
        b.remap.insert(i, k);
        b.mesh->indices.append(k);
    };
    for (int t = 0; t + 2 < indexCount; t += 3) {
        const quint32 a = idx[t], b = idx[t + 1], c = idx[t + 2];
        if (a >= quint32(vertexCount) || b >= quint32(vertexCount) || c >= quint32(vertexCount))
            continue;
        float nz = 0;
        for (quint32 i : {a, b, c})
            nz += v[i * stride + nrmOffset + 2];
        nz /= 3.0f;
        if (nz > 0.999f) {
            for (quint32 i : {a, b, c})
                add(front, i, false);
        } else if (nz < -0.999f) {
            for (quint32 i : {a, b, c})
                add(back, i, true);
        } else {
            for (quint32 i : {a, b, c})
                add(shaft, i, false);
        }
    }
    return parts;
}

void Meshes::setData(Qt3DRender::QGeometryRenderer *renderer, const MeshData &d) {
    using Qt3DCore::QAttribute;
    auto *geometry = new Qt3DCore::QGeometry(renderer);
    constexpr int floats = 3 + 3 + 2;
    QByteArray vbytes(d.positions.size() * floats * qsizetype(sizeof(float)), Qt::Uninitialized);
    float *out = reinterpret_cast<float *>(vbytes.data());
    for (qsizetype i = 0; i < d.positions.size(); ++i) {
        const QVector3D &p = d.positions[i];
        const QVector3D &n = d.normals[i];
        const QVector2D &t = d.texCoords[i];
        *out++ = p.x(), *out++ = p.y(), *out++ = p.z();
        *out++ = n.x(), *out++ = n.y(), *out++ = n.z();
        *out++ = t.x(), *out++ = t.y();
    }
    QByteArray ibytes(reinterpret_cast<const char *>(d.indices.constData()),
                      d.indices.size() * qsizetype(sizeof(quint32)));

    auto *vbuf = new Qt3DCore::QBuffer(geometry);
    vbuf->setData(vbytes);
    auto *ibuf = new Qt3DCore::QBuffer(geometry);
    ibuf->setData(ibytes);

    auto attribute = [&](const QString &name, int size, int offset) {
        auto *a = new QAttribute(geometry);
        a->setName(name);
        a->setVertexBaseType(QAttribute::Float);
        a->setVertexSize(uint(size));
        a->setAttributeType(QAttribute::VertexAttribute);
        a->setBuffer(vbuf);
        a->setByteStride(uint(floats * sizeof(float)));
        a->setByteOffset(uint(offset * sizeof(float)));
        a->setCount(uint(d.positions.size()));
        geometry->addAttribute(a);
        return a;
    };
    QAttribute *pos = attribute(QAttribute::defaultPositionAttributeName(), 3, 0);
    attribute(QAttribute::defaultNormalAttributeName(), 3, 3);
    attribute(QAttribute::defaultTextureCoordinateAttributeName(), 2, 6);
    auto *index = new QAttribute(geometry);
    index->setAttributeType(QAttribute::IndexAttribute);
    index->setVertexBaseType(QAttribute::UnsignedInt);
    index->setBuffer(ibuf);
    index->setCount(uint(d.indices.size()));
    geometry->addAttribute(index);
    geometry->setBoundingVolumePositionAttribute(pos);

    Qt3DCore::QGeometry *old = renderer->geometry();
    renderer->setPrimitiveType(Qt3DRender::QGeometryRenderer::Triangles);
    renderer->setGeometry(geometry);
    renderer->setVertexCount(int(d.indices.size()));
    if (old && old != geometry)
        old->deleteLater();
}

Qt3DRender::QGeometryRenderer *Meshes::renderer(const MeshData &data, Qt3DCore::QNode *parent) {
    auto *r = new Qt3DRender::QGeometryRenderer(parent);
    setData(r, data);
    return r;
}
