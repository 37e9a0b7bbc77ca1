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

// Round shapes whose picture faces the viewer: the middle of the picture at the front (+Z),
// upright and unmirrored, running round the shape. The sphere has the given rings (pole to
// pole) and slices (round the axis); the cylinder and the cone stand on the Y axis, the cone's
// point at the top, each with a flat cap (the cone's in capRings rings).
MeshData sphere(int rings = 48, int slices = 64);
MeshData cylinder(int slices = 48);
MeshData cone(int slices = 16, int capRings = 12, int sideRings = 12);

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
