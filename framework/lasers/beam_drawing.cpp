/*
 * Draws translucent triangle lists in immediate mode. The culling and texture states are set
 * through the engine's device block, the vertices are transformed and drawn, and back-face culling
 * is turned on again afterwards.
 */
#include "framework/lasers/beam_drawing.h"

#include <cstdint>

#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"

namespace {

constexpr std::int32_t kCullNone = 1;
constexpr std::int32_t kCullBack = 2;

void SetRenderState(std::int32_t state, std::intptr_t value) {
    // The setter may be absent; the call then does nothing.
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, reinterpret_cast<void*>(value));
}

}  // namespace

void DrawTranslucentTriangles(QfIm3DVertex* vertices, int count) {
    SetRenderState(qfRSCULLMODE, kCullNone);
    SetRenderState(qfRSTEXTURERASTER, 0);
    // Render and End run only when the transform succeeded; culling is restored in either case.
    if (QfIm3DTransform(vertices, count, nullptr, qfIM3DTRANSFORMALWAYS) != nullptr) {
        QfIm3DRenderPrimitive(qfIM3DPRIMTRILIST);
        QfIm3DEnd();
    }
    SetRenderState(qfRSCULLMODE, kCullBack);
}
