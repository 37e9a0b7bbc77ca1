#pragma once
// Geometry the mesh library does not have: the rounded cube, and 3D text split into its front,
// back and shaft so that each side carries its own material. Both are unit-sized and centred
// (-0.5 .. 0.5 on every axis); the shape's transform gives them their size.
#include <QList>
#include <QString>
#include <QVector2D>
#include <QVector3D>

namespace Qt3DCore {
class QNode;
}
namespace Qt3DRender {
class QGeometryRenderer;
}

struct MeshData {
    QList<QVector3D> positions;
    QList<QVector3D> normals;
    QList<QVector2D> texCoords;
    QList<quint32> indices;
    bool isEmpty() const { return indices.isEmpty(); }
};

namespace Meshes {
// Cube with rounded edges and corners; radius is the rounding of the unit cube (0 .. 0.5).
// Every face carries the whole picture, as on the plain cube.
MeshData roundCube(float radius = 0.12f, int segments = 8);

// The text's triangles, stretched to the unit box: front (facing +Z), back and shaft.
// An empty or blank text gives three empty meshes.
struct TextParts {
    MeshData front, back, shaft;
};
TextParts text3D(const QString &text);

// A renderer for mesh data (triangles with position, normal and texture coordinate).
Qt3DRender::QGeometryRenderer *renderer(const MeshData &data, Qt3DCore::QNode *parent);
// Replaces the renderer's geometry with new data.
void setData(Qt3DRender::QGeometryRenderer *renderer, const MeshData &data);
}  // namespace Meshes
