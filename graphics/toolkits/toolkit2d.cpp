// The 2D toolkit's state: opening on a camera, the transformation stack and
// the mapping from 2D space onto the drawing plane.
#include "graphics/toolkits/toolkit2d.h"

#include "graphics/core/cameras/camera.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/maths/vector.h"
#include "graphics/toolkits/brush2d.h"
#include "graphics/toolkits/font2d.h"
#include "graphics/toolkits/path2d.h"
#include "graphics/toolkits/toolkit2d_state.h"

namespace {

constexpr uint32_t kStateHint = QfMemoryHint(qfMEMHINTGLOBAL, qf2DTOOLKITID);

void InvalidateCaches() {
    Qf2dState& state = Qf2dGlobals();
    state.matrixValid = false;
    state.toleranceValid = false;
}

void ResetTransformation() {
    Qf2dState& state = Qf2dGlobals();
    state.depth = 0;
    QfMatrixSetIdentity(&state.stack[0]);
    QfMatrixSetIdentity(&state.device);
    state.layerDepth = 1.0f;
    state.tolerance = 0.5f;
    state.subdivisionDepth = 7;
    for (int32_t i = 0; i < qf2DVERTICES; ++i) state.stripIndices[i] = static_cast<uint16_t>(i);
    InvalidateCaches();
}

bool MakeResources() {
    Qf2dState& state = Qf2dGlobals();
    if (!state.brushFreeList) state.brushFreeList = QfFreeListCreate(sizeof(Qf2dBrush), 16, 16, kStateHint);
    if (!state.subPathFreeList) state.subPathFreeList = QfFreeListCreate(sizeof(Qf2dPath), 32, 8, kStateHint);
    if (state.brushFreeList && state.subPathFreeList && !state.scratch) state.scratch = Qf2dSubPathCreate();
    return state.scratch != nullptr && Qf2dFontOpen();
}

// Keeps the camera's frame-buffer size and twice its view window. A window
// resize changes both in place after the toolkit was opened (the shell sizes
// the camera once the engine and its font have started), so the mapping
// checks them each time and drops its caches when they moved.
void KeepCameraView(Qf2dState& state) {
    const QfCamera* camera = state.camera;
    const int32_t width = camera->frameBuffer != nullptr ? camera->frameBuffer->width : state.rasterWidth;
    const int32_t height = camera->frameBuffer != nullptr ? camera->frameBuffer->height : state.rasterHeight;
    const float viewWidth2 = 2.0f * camera->viewWindow.x;
    const float viewHeight2 = 2.0f * camera->viewWindow.y;
    if (width == state.rasterWidth && height == state.rasterHeight && viewWidth2 == state.viewWidth2 &&
        viewHeight2 == state.viewHeight2) {
        return;
    }
    state.rasterWidth = width;
    state.rasterHeight = height;
    state.viewWidth2 = viewWidth2;
    state.viewHeight2 = viewHeight2;
    InvalidateCaches();
}

// How far the drawing plane's size grows with its depth: a parallel view
// shows the same size at every depth.
float PlaneScale(const Qf2dState& state) {
    return state.camera->projection == qfPARALLEL ? 1.0f : state.layerDepth;
}

// M = top x device, scaled to the plane and the view, cached with its
// inverse.
void BuildCameraMatrix() {
    Qf2dState& state = Qf2dGlobals();
    KeepCameraView(state);
    if (state.matrixValid) return;
    QfMatrixMultiply(&state.toCamera, &state.stack[state.depth], &state.device);
    QfMatrixMarkGeneral(&state.toCamera);
    const float d = PlaneScale(state);
    const float s = state.viewWidth2 < state.viewHeight2 ? state.viewWidth2 : state.viewHeight2;
    const QfVector3 plane{d, d, 1.0f};
    const QfVector3 view{-s, s, 1.0f};
    const QfVector3 corner{state.viewWidth2 * 0.5f * d, -state.viewHeight2 * 0.5f * d, 0.0f};
    QfMatrixScale(&state.toCamera, &plane, qfCOMBINEPOSTCONCAT);
    QfMatrixScale(&state.toCamera, &view, qfCOMBINEPOSTCONCAT);
    QfMatrixTranslate(&state.toCamera, &corner, qfCOMBINEPOSTCONCAT);
    QfMatrixInvertGeneral(&state.fromCamera, &state.toCamera);
    state.matrixValid = true;
}

}  // namespace

Qf2dState& Qf2dGlobals() {
    static Qf2dState state{};
    return state;
}

int32_t Qf2dOpen(QfCamera* camera) {
    Qf2dState& state = Qf2dGlobals();
    state.camera = nullptr;
    if (!camera || !camera->frameBuffer) return 0;
    // Opening again keeps the freelists and scratch path already made.
    if (!MakeResources()) {
        Qf2dClose();
        return 0;
    }
    state.open = true;
    ResetTransformation();
    state.camera = camera;
    state.rasterWidth = 0;
    state.rasterHeight = 0;
    KeepCameraView(state);
    return 1;
}

void Qf2dClose() {
    Qf2dState& state = Qf2dGlobals();
    Qf2dFontClose();
    if (state.scratch) Qf2dPathDestroy(state.scratch);
    state.scratch = nullptr;
    if (state.subPathFreeList) QfFreeListDestroy(state.subPathFreeList);
    if (state.brushFreeList) QfFreeListDestroy(state.brushFreeList);
    state.subPathFreeList = nullptr;
    state.brushFreeList = nullptr;
    state.camera = nullptr;
    state.open = false;
}

int32_t Qf2dSetLayerDepth(float depth) {
    if (!(depth > 0.0f)) return 0;
    Qf2dGlobals().layerDepth = depth;
    InvalidateCaches();
    return 1;
}

int32_t Qf2dSetFlatteningTolerance(float tolerance) {
    if (!(tolerance > 0.0f)) return 0;
    Qf2dGlobals().tolerance = tolerance;
    Qf2dGlobals().toleranceValid = false;
    return 1;
}

float Qf2dGetLayerDepth() { return Qf2dGlobals().layerDepth; }

int32_t Qf2dCTMPush() {
    Qf2dState& state = Qf2dGlobals();
    if (state.depth >= qf2DCTMLEVELS - 1) return 0;
    state.stack[state.depth + 1] = state.stack[state.depth];
    ++state.depth;
    InvalidateCaches();
    return 1;
}

void Qf2dCTMPop() {
    Qf2dState& state = Qf2dGlobals();
    if (state.depth == 0) return;
    --state.depth;
    InvalidateCaches();
}

void Qf2dCTMScale(float sx, float sy) {
    Qf2dState& state = Qf2dGlobals();
    const QfVector3 scale{sx, sy, 1.0f};
    QfMatrixScale(&state.stack[state.depth], &scale, qfCOMBINEPRECONCAT);
    InvalidateCaches();
}

void Qf2dCTMTranslate(float tx, float ty) {
    Qf2dState& state = Qf2dGlobals();
    const QfVector3 translation{tx, ty, 0.0f};
    QfMatrixTranslate(&state.stack[state.depth], &translation, qfCOMBINEPRECONCAT);
    InvalidateCaches();
}

const QfMatrix* Qf2dGetTransform() {
    Qf2dState& state = Qf2dGlobals();
    if (!state.camera) return nullptr;
    BuildCameraMatrix();
    QfFrame* frame = QfObjectGetFrame(&state.camera->object);
    if (!frame) {
        state.transform = state.toCamera;
    } else {
        QfMatrixMultiply(&state.transform, &state.toCamera, QfFrameGetWorldMatrix(frame));
        QfMatrixMarkGeneral(&state.transform);
    }
    return &state.transform;
}

float Qf2dGetToleranceSquared() {
    Qf2dState& state = Qf2dGlobals();
    if (!state.camera) return state.tolerance * state.tolerance;
    BuildCameraMatrix();
    if (state.toleranceValid) return state.toleranceSquared;
    if (state.rasterWidth <= 0) return state.tolerance * state.tolerance;
    // The tolerance's pixels on the plane, grown with its depth as the
    // mapping grows them, so they are screen pixels again in path units.
    const QfVector3 pixel{state.viewWidth2 / static_cast<float>(state.rasterWidth) * state.tolerance * PlaneScale(state),
                          0.0f, 0.0f};
    QfVector3 inPath{};
    QfVector3TransformVector(&inPath, &pixel, &state.fromCamera);
    state.toleranceSquared = inPath.x * inPath.x + inPath.y * inPath.y + inPath.z * inPath.z;
    state.toleranceValid = true;
    return state.toleranceSquared;
}
