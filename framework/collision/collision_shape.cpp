// Dynamic collision triangles and planes: configuration, geometry, drawing.
#include "framework/collision/collision_shape.h"

#include "framework/geometry/geometry_helpers.h"
#include "framework/world/gameplay_object.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/core/maths/vector_ops.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"

namespace {

constexpr std::uint32_t kShapeColour = 0xC0FFFFFFu;
// Vertex colour for triangles whose flags value is non-zero; planes always use kShapeColour.
constexpr std::uint32_t kNoPhysicsColour = 0xC0FFFFDFu;
constexpr std::uint32_t kDebugTransformFlags = 24;
constexpr QfRGBA kMaterialColour{255, 255, 255, 128};

// x, y, z at pairs 0-2; each missing one reported under the element's name.
bool ReadVector(const char* element, const char** attributes, QfVector3* out) {
    return ReadPointAttributes(element, attributes, 0, "", out);
}

QfMaterial* ShapeMaterial(QfMaterial* material) {
    // Reuses the existing material, so repeated updates create it only once; when creation fails,
    // the geometry is built with a null material.
    if (material != nullptr) return material;
    material = QfMaterialCreate();
    if (material != nullptr) material->color = kMaterialColour;
    return material;
}

// A geometry of the corners and triangles (index triples) in the material.
QfGeometry* ShapeGeometry(const QfVector3* corners, int cornerCount, const std::uint16_t* indices,
                          int triangleCount, QfMaterial* material) {
    QfGeometry* g = QfGeometryCreate(cornerCount, triangleCount, qfGEOMETRYPOSITIONS);
    if (g == nullptr) return nullptr;
    QfMorphTarget& target = g->morphTarget[0];
    for (int i = 0; i < cornerCount; ++i) target.verts[i] = corners[i];
    for (int t = 0; t < triangleCount; ++t) {
        QfTriangle* triangle = &g->triangles[t];
        QfGeometryTriangleSetVertexIndices(g, triangle, indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]);
        QfGeometryTriangleSetMaterial(g, triangle, material);
    }
    QfMorphTargetCalcBoundingSphere(&target, &target.boundingSphere);
    // When unlocking fails, the half-built geometry is destroyed and null is answered, leaving the
    // shape with no geometry.
    if (QfGeometryUnlock(g) == nullptr) {
        QfGeometryDestroy(g);
        return nullptr;
    }
    return g;
}

// Destroys a shape's matrix, geometry and material; all three become null.
void ReleaseShape(QfMatrix** matrix, QfGeometry** geometry, QfMaterial** material) {
    // Each pointer is destroyed only when set and then nulled, so Release followed by the
    // destructor's own Release does nothing the second time.
    if (*matrix != nullptr) QfMatrixDestroy(*matrix);
    if (*geometry != nullptr) QfGeometryDestroy(*geometry);
    if (*material != nullptr) QfMaterialDestroy(*material);
    *matrix = nullptr;
    *geometry = nullptr;
    *material = nullptr;
}

void SetRenderState(std::int32_t state, std::intptr_t value) {
    // Skipped when the device block has no render-state function.
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, reinterpret_cast<void*>(value));
}

// Cull mode none and no texture around a batch drawn with the shape's
// matrix reset to identity.
template <typename Draw>
void DrawDebug(QfMatrix* matrix, QfIm3DVertex* vertices, int count, Draw draw) {
    SetRenderState(qfRSCULLMODE, 1);
    SetRenderState(qfRSTEXTURERASTER, 0);
    // The vertices hold the corner positions as given, so the matrix is reset to identity before
    // the transform; without CreateMatrix, a null matrix is passed instead.
    if (matrix != nullptr) QfMatrixSetIdentity(matrix);
    if (QfIm3DTransform(vertices, count, matrix, kDebugTransformFlags) != nullptr) {
        draw();
        QfIm3DEnd();
    }
    // Cull mode is set back to 2 whether or not the transform succeeded.
    SetRenderState(qfRSCULLMODE, 2);
}

}  // namespace

// Triangles.

CCollisionTriangle::CCollisionTriangle(const CCollisionTriangle& other)
    : IXmlElementHandler(other), m_NoPhysics(other.m_NoPhysics) {
    // The corners are taken in reverse order (v3, v2, v1), which flips the triangle's winding;
    // only the corners and the no-physics flag come from the other triangle, not its matrix,
    // geometry or material.
    m_Corners[0] = other.m_Corners[2];
    m_Corners[1] = other.m_Corners[1];
    m_Corners[2] = other.m_Corners[0];
}

CCollisionTriangle::~CCollisionTriangle() { Release(); }

bool CCollisionTriangle::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "flags")) {
        int flags = 0;
        if (!ReadIntAttribute(AttributePair(attributes, 0), "value", &flags)) {
            IXmlElementHandler::ShowMissingAttribute("value", "flags");
            return false;
        }
        // Any non-zero value marks the triangle no-physics, so 4 behaves the same as 1.
        m_NoPhysics = flags != 0;
        return true;
    }
    static const char* const corners[3] = {"v1", "v2", "v3"};
    for (int i = 0; i < 3; ++i) {
        // Elements v1, v2 and v3 fill corners 0, 1 and 2; any other element is accepted and
        // ignored.
        if (NameEquals(name, corners[i])) return ReadVector(corners[i], attributes, &m_Corners[i]);
    }
    return true;
}

void CCollisionTriangle::CreateMatrix() {
    if (m_Matrix == nullptr) m_Matrix = QfMatrixCreate();
}

void CCollisionTriangle::Update(float) {
    // Each call rebuilds the debug vertices and the geometry from the current corners; the time
    // step is ignored.
    const std::uint32_t colour = m_NoPhysics ? kNoPhysicsColour : kShapeColour;
    for (int i = 0; i < 3; ++i) {
        m_DebugVertices[i] = QfIm3DVertex{m_Corners[i].x, m_Corners[i].y, m_Corners[i].z, 0, 0, 0, colour, 0, 0};
    }
    m_Material = ShapeMaterial(m_Material);
    // The old geometry is destroyed before being replaced, so each update leaves exactly one.
    if (m_Geometry != nullptr) QfGeometryDestroy(m_Geometry);
    const std::uint16_t indices[3] = {0, 1, 2};
    m_Geometry = ShapeGeometry(m_Corners, 3, indices, 1, m_Material);
}

void CCollisionTriangle::RenderDebug() {
    DrawDebug(m_Matrix, m_DebugVertices, 3, [] { QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST); });
}

void CCollisionTriangle::Release() { ReleaseShape(&m_Matrix, &m_Geometry, &m_Material); }

// Planes.

CCollisionPlane::CCollisionPlane(const CCollisionPlane& other)
    : IXmlElementHandler(other),
      m_TwoSided(other.m_TwoSided),
      m_Position(other.m_Position),
      m_Normal(other.m_Normal),
      m_Right(other.m_Right),
      m_HalfLength(other.m_HalfLength),
      m_HalfWidth(other.m_HalfWidth) {}

CCollisionPlane::~CCollisionPlane() { Release(); }

bool CCollisionPlane::StartElement(const char* name, const char** attributes) {
    if (NameEquals(name, "Position")) return ReadVector("Position", attributes, &m_Position);
    if (NameEquals(name, "Normal")) return ReadVector("Normal", attributes, &m_Normal);
    if (NameEquals(name, "Right")) return ReadVector("Right", attributes, &m_Right);
    if (NameEquals(name, "Length") || NameEquals(name, "Width")) {
        const bool length = NameEquals(name, "Length");
        // The value is stored as the half-extent directly, without halving.
        if (!ReadFloatAttribute(AttributePair(attributes, 0), "value", length ? &m_HalfLength : &m_HalfWidth)) {
            IXmlElementHandler::ShowMissingAttribute("value", length ? "Length" : "Width");
            return false;
        }
    }
    return true;
}

void CCollisionPlane::CreateMatrix() {
    if (m_Matrix == nullptr) m_Matrix = QfMatrixCreate();
}

void CCollisionPlane::Update(float) {
    // t = right × normal is perpendicular to both, and right is then recomputed as normal × t, so
    // right ends up perpendicular to the normal even when the given Right was not.
    m_Normal = UnitVector(m_Normal);
    m_Right = UnitVector(m_Right);
    const QfVector3 t = QfV3Cross(m_Right, m_Normal);
    m_Right = QfV3Cross(m_Normal, t);
    const QfVector3 a = QfV3Scale(m_Right, m_HalfLength);
    const QfVector3 b = QfV3Scale(t, m_HalfWidth);
    // The corners run around the rectangle, with length along right and width along t. For
    // example, at the origin with normal y, right x (so t is z), halfLength 2 and halfWidth 1,
    // they are (-2,0,-1), (-2,0,1), (2,0,1) and (2,0,-1).
    const QfVector3 corners[4] = {QfV3Sub(QfV3Sub(m_Position, a), b), QfV3Add(QfV3Sub(m_Position, a), b),
                                  QfV3Add(QfV3Add(m_Position, a), b), QfV3Sub(QfV3Add(m_Position, a), b)};
    for (int i = 0; i < 4; ++i) {
        m_DebugVertices[i] = QfIm3DVertex{corners[i].x, corners[i].y, corners[i].z, 0, 0, 0, kShapeColour, 0, 0};
    }
    // Triangles 0-1-2 and 2-3-0 cover the rectangle; the same indices serve both the debug draw
    // and the geometry.
    const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) m_DebugIndices[i] = indices[i];
    m_Material = ShapeMaterial(m_Material);
    if (m_Geometry != nullptr) QfGeometryDestroy(m_Geometry);
    m_Geometry = ShapeGeometry(corners, 4, indices, 2, m_Material);
}

void CCollisionPlane::RenderDebug() {
    DrawDebug(m_Matrix, m_DebugVertices, 4,
              [this] { QfIm3DRenderIndexedPrimitive(qfIM3DPRIMTRILIST, m_DebugIndices, 6); });
}

void CCollisionPlane::Release() { ReleaseShape(&m_Matrix, &m_Geometry, &m_Material); }
