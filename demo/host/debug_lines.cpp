/*
 * Keeps one file-wide vertex buffer. HostDrawLine and HostDrawCross append to it through
 * DebugLinesReserve, and DebugLinesFlush draws it through gDrawing's function table.
 * DebugLinesInit sets the cross half-size, so it should run before crosses are drawn. Reset
 * empties the buffer between frames, and Release frees it. The table starts as the engine's
 * immediate-mode functions and can be swapped with DebugLinesSetDrawing.
 */
#include "demo/host/debug_lines.h"

#include <algorithm>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/driver/render_state.h"

namespace {

constexpr std::uint32_t kDebugLineHint = 0;

struct DebugLineBuffer {
    QfIm3DVertex* vertices = nullptr;
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    float crossHalfSize = 0.0f;
};

// count is the number of vertices in use and capacity the number allocated; Reserve keeps count at
// or below capacity.
DebugLineBuffer gLines;

void EngineTextureRasterNone() { QfEngine->deviceBlock.renderStateSet(qfRSTEXTURERASTER, nullptr); }

const CDebugLineDrawing kEngineDrawing = {EngineTextureRasterNone, QfIm3DTransform, QfIm3DRenderPrimitive,
                                          QfIm3DEnd};
const CDebugLineDrawing* gDrawing = &kEngineDrawing;

std::uint32_t PackColour(int red, int green, int blue) {
    auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    // Example: (255, 0, 0) packs to 0xFFFF0000; channels outside 0-255 are clamped, so 300 counts
    // as 255 and -5 as 0.
    return 0xFF000000u | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

void SetVertex(QfIm3DVertex& vertex, float x, float y, float z, std::uint32_t colour) {
    // The vertex is zeroed first, so every field other than position and colour starts at zero.
    vertex = QfIm3DVertex{};
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.colour = colour;
}

void DrawBatch(QfIm3DVertex* vertices, std::int32_t count) {
    // A null from the transform skips both the draw and the end call for this batch.
    if (gDrawing->transform(vertices, count, nullptr, kDebugLineTransformFlags) == nullptr) return;
    gDrawing->renderPrimitive(qfIM3DPRIMLINELIST);
    gDrawing->end();
}

}  // namespace

int DebugLinesInit(float crossHalfSize) {
    gLines.count = 0;
    gLines.crossHalfSize = crossHalfSize;
    return 1;
}

void DebugLinesReset() { gLines.count = 0; }

void DebugLinesRelease() {
    if (gLines.vertices != nullptr) QfFree(gLines.vertices);
    gLines.vertices = nullptr;
    gLines.count = 0;
    gLines.capacity = 0;
}

QfIm3DVertex* DebugLinesReserve(std::int32_t n) {
    // Refuses zero or negative n, and any n that would push count past INT32_MAX.
    if (n <= 0 || n > INT32_MAX - gLines.count) return nullptr;
    const std::int32_t needed = gLines.count + n;
    if (needed > gLines.capacity) {
        // Example: from capacity 0, reserving 2 doubles to 0 and so takes exactly 2; reserving 6
        // more then needs 8, and doubling gives 4, so it grows to 8.
        std::int32_t grown = gLines.capacity > INT32_MAX / 2 ? INT32_MAX : gLines.capacity * 2;
        grown = std::max(grown, needed);
        void* block = QfRealloc(gLines.vertices, static_cast<std::size_t>(grown) * sizeof(QfIm3DVertex),
                                kDebugLineHint);
        if (block == nullptr) return nullptr;  // the old buffer stays as it was
        gLines.vertices = static_cast<QfIm3DVertex*>(block);
        gLines.capacity = grown;
    }
    QfIm3DVertex* first = gLines.vertices + gLines.count;
    // The caller must fill all n vertices; from now on they count as part of the frame.
    gLines.count = needed;
    return first;
}

void DebugLinesFlush() {
    gDrawing->setTextureRasterNone();
    std::int32_t start = 0;
    // Example: with 130005 vertices, two full batches of 65000 are drawn, then the rest of 5 is
    // drawn in the last step.
    while (gLines.count - start > kDebugLineBatch) {
        DrawBatch(gLines.vertices + start, kDebugLineBatch);
        start += kDebugLineBatch;
    }
    if (gLines.count - start > 1) DrawBatch(gLines.vertices + start, gLines.count - start);
}

std::int32_t DebugLinesCount() { return gLines.count; }
const QfIm3DVertex* DebugLinesVertices() { return gLines.vertices; }

void HostDrawLine(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, int red, int green, int blue) {
    if (from == nullptr || to == nullptr) return;
    QfIm3DVertex* v = DebugLinesReserve(2);
    if (v == nullptr) return;
    const std::uint32_t colour = PackColour(red, green, blue);
    SetVertex(v[0], from->x, from->y, from->z, colour);
    SetVertex(v[1], to->x, to->y, to->z, colour);
}

void HostDrawCross(const Tavo::CHostPoint* point, int red, int green, int blue) {
    if (point == nullptr) return;
    QfIm3DVertex* v = DebugLinesReserve(6);
    if (v == nullptr) return;
    const std::uint32_t colour = PackColour(red, green, blue);
    // The half-size comes from DebugLinesInit; until then it is 0, and a cross collapses to its
    // point.
    const float h = gLines.crossHalfSize;
    const float x = point->x, y = point->y, z = point->z;
    SetVertex(v[0], x - h, y, z, colour);
    SetVertex(v[1], x + h, y, z, colour);
    SetVertex(v[2], x, y - h, z, colour);
    SetVertex(v[3], x, y + h, z, colour);
    SetVertex(v[4], x, y, z - h, colour);
    SetVertex(v[5], x, y, z + h, colour);
}

void DebugLinesSetDrawing(const CDebugLineDrawing* drawing) {
    // Null brings back kEngineDrawing, so gDrawing is never null.
    gDrawing = drawing != nullptr ? drawing : &kEngineDrawing;
}
