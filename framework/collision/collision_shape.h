// Dynamic collision shapes: invisible walls given in the configuration
// inside "Worlds" without touching the level's world. Each is an engine
// geometry the game world's queries test, rebuilt every frame; triangles
// (not flagged) also reach the physics world through the game world's
// triangle list. Each shape is stored twice, once facing the other way, so
// both sides block.
#pragma once

#include <cstdint>

#include "framework/config/xml_element_handler.h"
#include "graphics/core/immediate/im3d.h"
#include "graphics/core/maths/vector.h"

struct QfGeometry;
struct QfMaterial;
struct QfMatrix;

class CCollisionTriangle : public IXmlElementHandler {
public:
    CCollisionTriangle() = default;
    // The back-facing twin: the other's corners in reverse order, its flag.
    explicit CCollisionTriangle(const CCollisionTriangle& other);
    CCollisionTriangle& operator=(const CCollisionTriangle&) = delete;
    ~CCollisionTriangle() override;

    // "flags" (value), "v1", "v2", "v3" (x, y, z).
    bool StartElement(const char* name, const char** attributes) override;
    void CreateMatrix();
    // Rebuilds the debug vertices and the geometry.
    void Update(float timeStep);
    void RenderDebug();
    void Release();

    QfGeometry* GetGeometry() const { return m_Geometry; }

    // Fields, in order.
    bool m_NoPhysics = false;  // left out of the physics world and the sphere probe
    QfVector3 m_Corners[3]{};
    QfIm3DVertex m_DebugVertices[3] = {};
    QfGeometry* m_Geometry = nullptr;
    QfMaterial* m_Material = nullptr;
    QfMatrix* m_Matrix = nullptr;
};

class CCollisionPlane : public IXmlElementHandler {
public:
    CCollisionPlane() = default;
    // The twin: a copy of position, axes and sizes.
    explicit CCollisionPlane(const CCollisionPlane& other);
    CCollisionPlane& operator=(const CCollisionPlane&) = delete;
    ~CCollisionPlane() override;

    // "Position", "Normal", "Right" (x, y, z), "Length", "Width" (value).
    bool StartElement(const char* name, const char** attributes) override;
    void CreateMatrix();
    // Normalises the axes, rebuilds the corners and the geometry.
    void Update(float timeStep);
    void RenderDebug();
    void Release();

    QfGeometry* GetGeometry() const { return m_Geometry; }

    // Fields, in order.
    bool m_TwoSided = true;
    QfVector3 m_Position{0.0f, 0.0f, 0.0f};
    QfVector3 m_Normal{0.0f, 1.0f, 0.0f};
    QfVector3 m_Right{0.0f, 1.0f, 0.0f};
    float m_HalfLength = 100.0f;
    float m_HalfWidth = 100.0f;
    QfIm3DVertex m_DebugVertices[4] = {};
    std::uint16_t m_DebugIndices[6] = {};
    QfGeometry* m_Geometry = nullptr;
    QfMaterial* m_Material = nullptr;
    QfMatrix* m_Matrix = nullptr;
};
