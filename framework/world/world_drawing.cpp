// Drawing the game world: each loaded world through its camera copy by its
// render flags, the collision wireframe, and the statistics line.
#include <cstdio>

#include "framework/collision/collision_shape.h"
#include "framework/font/font.h"
#include "framework/application/framework_globals.h"
#include "framework/models/model.h"
#include "framework/world/game_world.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/plugins/world/world.h"
#include "platform/d3d9/d3d9.h"

namespace {

constexpr std::uint32_t kWireframeColour = 0x40404040u;
// Raises each wireframe vertex slightly in y, so the lines sit just above the faces they trace.
constexpr float kWireframeLift = 0.01f;
// How many vertices the wireframe buffer holds: its byte size divided by the vertex size.
constexpr int kWireframeVertices = kWireframeBufferBytes / static_cast<int>(sizeof(QfIm3DVertex));
constexpr std::uint32_t kOpaqueTransform = 2;

void DrawLines(QfIm3DVertex* vertices, int count) {
    // An empty batch is skipped. If the transform fails, nothing is rendered and QfIm3DEnd is not
    // called.
    if (count == 0) return;
    if (QfIm3DTransform(vertices, count, nullptr, kOpaqueTransform) != nullptr) {
        QfIm3DRenderPrimitive(qfIM3DPRIMLINELIST);
        QfIm3DEnd();
    }
}

void SetDepthTest(DWORD function) {
    // A null device from the state-cache reset leaves the depth function unchanged.
    if (IDirect3DDevice9* device = QfD3D9StateCacheReset()) device->SetRenderState(D3DRS_ZFUNC, function);
}

}  // namespace

// This is an engine sector callback with no object, so it reaches the world through
// gCollisionWorld. The buffer is allocated once, on first use, and kept in m_Wireframe.
QfWorldSector* CGameWorld::RenderCollisionWireframe(QfWorldSector* sector) {
    CGameWorld* world = gCollisionWorld;
    if (world == nullptr || sector == nullptr) return sector;
    if (world->m_Wireframe == nullptr) world->m_Wireframe = new QfIm3DVertex[kWireframeVertices];
    QfIm3DVertex* buffer = world->m_Wireframe;
    // Clears the texture so the lines draw untextured.
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(qfRSTEXTURERASTER, nullptr);
    // LESSEQUAL lets the lines pass where they meet drawn depth. The function goes back to LESS
    // after the sector.
    SetDepthTest(D3DCMP_LESSEQUAL);
    // A sector of more lines than the buffer holds is drawn in batches.
    int used = 0;
    for (int t = 0; t < sector->numTriangles; ++t) {
        // Each triangle adds 6 vertices, two per edge, and edges shared between triangles are
        // drawn twice. For example, with room for 100 vertices, 16 triangles fill 96, so the 17th
        // flushes first.
        if (used + 6 > kWireframeVertices) {
            DrawLines(buffer, used);
            used = 0;
        }
        const std::uint16_t* index = sector->triangles[t].vertIndex;
        const int order[6] = {0, 1, 1, 2, 2, 0};
        for (int k : order) {
            const QfVector3& v = sector->vertices[index[k]];
            buffer[used++] = QfIm3DVertex{v.x, v.y + kWireframeLift, v.z, 0, 0, 0, kWireframeColour, 0, 0};
        }
    }
    DrawLines(buffer, used);
    SetDepthTest(D3DCMP_LESS);
    return sector;
}

void CGameWorld::Render() {
    for (int i = 0; i < m_WorldCount; ++i) {
        const std::int32_t flags = m_RenderFlags[i];
        // kWorldDrawBoth draws the world twice: a normal pass, then a wireframe pass.
        if (flags == kWorldDrawNormal || flags == kWorldDrawBoth) DrawWorld(i, false);
        if (flags == kWorldDrawWireframe || flags == kWorldDrawBoth) {
            // The wireframe callback is installed only for this pass. It is then put back to the
            // default, so later normal passes draw sectors normally.
            QfWorldSetSectorRenderCallback(m_Worlds[i], RenderCollisionWireframe);
            DrawWorld(i, true);
            QfWorldSetSectorRenderCallback(m_Worlds[i], QfWorldSectorDefaultRenderCallback);
        }
    }
}

void CGameWorld::RenderStatistics(CFont* font) {
    if (font != nullptr) {
        char text[160];
        // The counts come from the most recent query, which resets and fills them.
        std::snprintf(text, sizeof(text), "%d worlds with %d clumps (%d active clumps, %d geometries)", m_WorldCount,
                      m_ModelsVisited, m_ModelsNear, m_GeometriesTested);
        QfVector2 position{0.025f, 0.78f};
        font->Print(text, &position, 0.04f);
    }
    // At debug level 3 and above, the debug shapes of models, collision planes and collision
    // triangles are drawn as well.
    if (gDebugLevel < 3) return;
    for (int i = 0; i < m_ModelCount; ++i) {
        if (m_Models[i] != nullptr) m_Models[i]->RenderDebug();
    }
    for (int i = 0; i < m_CollisionPlaneCount; ++i) m_CollisionPlanes[i]->RenderDebug();
    for (int i = 0; i < m_CollisionTriangleCount; ++i) m_CollisionTriangles[i]->RenderDebug();
}
