#pragma once
// graphics/core/immediate/ holds the 2D vertex and immediate-mode 3D.
//
// Immediate-mode 3D: the caller's vertex array is opened as a batch
// (transform), drawn as primitives any number of times (render), and closed
// (end). Transform and render each execute a pipeline: one transform
// pipeline and one render pipeline per primitive type, all replaceable; the
// defaults are one-node pipelines on the driver's "ImmInstance.ovx" and
// "nodeD3D9SubmitNoLight.ovx" nodes. The vertices must stay untouched until
// the batch ends.
#include <cstdint>

struct QfMatrix;
struct QfPipeline;

struct QfIm3DVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;  // packed RGBA
    float u, v;
};
static_assert(sizeof(QfIm3DVertex) == 36);

enum QfIm3DPrimitiveType : int32_t {
    qfIM3DPRIMLINELIST = 1,
    qfIM3DPRIMPOLYLINE = 2,
    qfIM3DPRIMTRILIST = 3,
    qfIM3DPRIMTRISTRIP = 4,
    qfIM3DPRIMTRIFAN = 5,
    qfIM3DPRIMSPARE = 6,  // may hold a pipeline; nothing draws with it
};

// Transform flags OR-ed into every batch; the bits' meaning is the driver's.
constexpr uint32_t qfIM3DTRANSFORMALWAYS = 0x18;
// A batch counts its vertices in 16 bits.
constexpr int32_t qfIM3DMAXVERTICES = 65535;

// What the transform pipeline is executed on.
struct QfIm3DBatch {
    uint16_t vertexCount;
    QfIm3DVertex* vertices;  // null while no batch is open
    int32_t vertexStride;    // sizeof(QfIm3DVertex)
    uint32_t flags;
    const QfMatrix* matrix;  // or null
};

// What a render pipeline is executed on.
struct QfIm3DRender {
    QfPipeline* pipeline;
    int32_t primitiveType;
    const uint16_t* indices;  // null when not indexed
    int32_t indexCount;       // or the vertex count when not indexed
};

// Opens a batch of count vertices (at most 65535: more records core error
// 50; null vertices or a negative count 0x80000016) and executes the current
// transform pipeline on it. Answers vertices, or null (no batch open) when
// refused or the pipeline fails.
QfIm3DVertex* QfIm3DTransform(QfIm3DVertex* vertices, int32_t count, const QfMatrix* matrix,
                              uint32_t flags);
// Draws the whole batch. 0 without a batch (core error 35), for a type
// other than 1 to 5 (core error 37), or when the pipeline fails.
int32_t QfIm3DRenderPrimitive(int32_t primitiveType);
// Draws count indices of the batch, trimmed to whole primitives (even for
// line lists, a multiple of 3 for triangle lists). As above, and 0x80000016
// for a negative count, null indices or an index beyond the batch.
int32_t QfIm3DRenderIndexedPrimitive(int32_t primitiveType, const uint16_t* indices, int32_t count);
// Closes the batch: 1, or 0 when none is open.
int32_t QfIm3DEnd();
// Installs a transform pipeline (null: the default); answers the current one.
QfPipeline* QfIm3DSetTransformPipeline(QfPipeline* pipeline);
// Installs the render pipeline of a type 1 to 6 (null: its default); answers
// the pipeline now current for the type, or null with core error 37.
QfPipeline* QfIm3DSetRenderPipeline(QfPipeline* pipeline, int32_t primitiveType);
