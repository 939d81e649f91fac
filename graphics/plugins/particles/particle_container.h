#pragma once
// graphics/plugins/particles/ holds particle containers, their layouts and
// Direct3D 9 drawing.
//
// Particle containers (plug-in 0x12F): an atomic that draws many small quads
// or point sprites at once, one per particle, from arrays of per-particle
// properties the application fills between lock and unlock (or constants
// shared by every particle). The atomic's render callback is replaced by the
// container's, which hands the per-frame work to a table of platform
// callbacks (the Direct3D 9 ones: particle_container_d3d9.h).
//
// Sizes: property memory is worked out in size_t; the active count drawn is
// never more than the maximum count the arrays were made for.
#include <cstddef>
#include <cstdint>

#include "graphics/core/maths/colour.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/core/memory/memory_hints.h"
#include "graphics/core/maths/vector.h"
#include "graphics/plugins/scene/atomic.h"

constexpr int32_t qfPARTICLEPLUGINID = 0x12F;
constexpr uint32_t qfHINTPARTICLE = QfMemoryHint(qfMEMHINTOBJECT, qfPARTICLEPLUGINID);

// Properties: creation flags and lock types, bytes per particle beside.
constexpr uint32_t qfPARTICLEPOSITION = 0x01;      // 3 floats, 12
constexpr uint32_t qfPARTICLECOLOR = 0x02;         // red, green, blue, alpha bytes, 4
constexpr uint32_t qfPARTICLESIZE = 0x04;          // width, height, 8
constexpr uint32_t qfPARTICLEMATRIX = 0x08;        // QfMatrix, 64
constexpr uint32_t qfPARTICLENORMAL = 0x10;        // 3 floats, 12
constexpr uint32_t qfPARTICLEROTATION2D = 0x20;    // radians, 4
constexpr uint32_t qfPARTICLEVERTEXCOLORS = 0x40;  // four colours, 16
constexpr uint32_t qfPARTICLETEXCOORDS2 = 0x80;    // u0, v0, u1, v1, 16
constexpr uint32_t qfPARTICLETEXCOORDS4 = 0x100;   // u, v per corner, 32
constexpr uint32_t qfPARTICLEPROPERTYMASK = 0x1FF;
// Other creation bits.
constexpr uint32_t qfPARTICLECONSTMATRIX = 0x8000;
constexpr uint32_t qfPARTICLECONSTROTATION2D = 0x20000;
constexpr uint32_t qfPARTICLECONSTVERTEXCOLORS = 0x40000;
constexpr uint32_t qfPARTICLECONSTTEXCOORDS2 = 0x80000;
constexpr uint32_t qfPARTICLECONSTTEXCOORDS4 = 0x100000;
constexpr uint32_t qfPARTICLECENTERED = 0x1000000;     // quads moved by the constant centre offset
constexpr uint32_t qfPARTICLESEPARATE = 0x10000000;    // one array per property
constexpr uint32_t qfPARTICLEINTERLEAVED = 0x20000000; // one record per particle
// Lock flag: the property is written.
constexpr uint32_t qfPARTICLELOCKWRITE = 0x40000000;

// The nine property arrays, in the order of QfParticleContainerData::arrays.
enum QfParticleArrayIndex : int32_t {
    qfPARTICLEARRAYPOSITION,
    qfPARTICLEARRAYMATRIX,
    qfPARTICLEARRAYNORMAL,
    qfPARTICLEARRAYSIZE,
    qfPARTICLEARRAYCOLOR,
    qfPARTICLEARRAYVERTEXCOLORS,
    qfPARTICLEARRAYROTATION2D,
    qfPARTICLEARRAYTEXCOORDS2,
    qfPARTICLEARRAYTEXCOORDS4,
    qfPARTICLEARRAYCOUNT
};

// The property bit and bytes per particle of array i.
uint32_t QfParticleArrayProperty(int32_t i);
int32_t QfParticleArrayBytes(int32_t i);

struct QfParticleArray {
    void* data;      // particle 0's value; null when the property is absent
    int32_t stride;  // bytes from one particle's value to the next
};

struct QfParticleContainerData;

// The platform's callbacks, copied at creation. Every one may be null but
// set-up.
struct QfParticleContainerCallbacks {
    // Makes the property storage itself (filling data->arrays,
    // propertyBlock, propertyCount and the low nine flag bits); 0 fails
    // the creation.
    int32_t (*allocate)(QfAtomic* atomic, QfParticleContainerData* data, int32_t maxCount, uint32_t flags);
    // Must answer 1, else the creation fails.
    int32_t (*setUp)(QfAtomic* atomic, QfParticleContainerData* data, int32_t maxCount, uint32_t flags,
                     uint32_t platformFlags);
    // Builds what is drawn of the first count particles; changed: the
    // properties written since the last draw.
    int32_t (*instance)(QfAtomic* atomic, QfParticleContainerData* data, int32_t count, uint32_t changed);
    // Draws; 1 lets the atomic's previous render callback run after it.
    int32_t (*render)(QfAtomic* atomic, QfParticleContainerData* data, int32_t count);
};

// One step of the platform's per-draw writing; context is the platform's.
using QfParticleWriter = void (*)(QfParticleContainerData* data, void* context);

// Filled by the platform's set-up: one writer per component, chosen from
// the flags so that the per-particle loops test nothing.
struct QfParticleWriters {
    QfParticleWriter begin;
    QfParticleWriter positions;
    QfParticleWriter texCoords;
    QfParticleWriter colors;
    QfParticleWriter normals;
    QfParticleWriter end;
};

// Room for the platform's own record of a container.
constexpr size_t qfPARTICLEPLATFORMDATASIZE = 64;

struct QfParticleContainerData {
    int32_t maxCount;
    int32_t activeCount;   // set by the application; the particles drawn
    int32_t reserved0;
    void* propertyBlock;   // null until allocated
    QfAtomicRenderCallback previousRender;  // the atomic's own, saved at creation
    QfParticleContainerCallbacks callbacks;
    QfParticleWriters writers;
    uint32_t lockedSet;    // properties (and lock flags) locked since the last unlock
    uint32_t changedSet;   // properties changed since the last draw; all ones at creation
    uint32_t platformFlags;  // bit 0 asks for point sprites
    int32_t reserved1;
    QfParticleArray arrays[qfPARTICLEARRAYCOUNT];
    int32_t reserved2;
    int32_t propertyCount;
    int32_t interleavedStride;  // record size, 0 for separate arrays
    uint32_t flags;             // resolved; the low nine bits: the properties that exist
    int32_t srcBlend;           // engine blend values of render states 10, 11, 12 at creation
    int32_t destBlend;
    int32_t vertexAlpha;
    QfVector2 constCenter;      // 0, 0
    QfVector2 constSize;        // 1, 1
    float constRotation2D;      // 0
    QfRGBA constColor;          // 0, 0, 0, 255
    QfRGBA constVertexColors[4];  // 0, 0, 0, 255 each
    // (0, 0), (0, 1), (1, 1), (1, 0); the constant two texture coordinates
    // (u0, v0, u1, v1) are its first four floats.
    float constTexCoords[8];
    QfMatrix constMatrix;       // identity
    // From here: the platform's own record (the container code never reads it).
    alignas(16) uint8_t platform[qfPARTICLEPLATFORMDATASIZE];
};

// Registers the engine extension (4 bytes, with the Direct3D 9 open and
// close) and the atomic extension (the data pointer); 1 when both succeeded.
// Attach after the world family and before the engine opens.
int32_t QfParticleContainerPluginAttach();

// A container atomic for up to maxCount particles with the Direct3D 9
// callbacks, or null (nothing left behind). Flags: properties and creation
// bits; the matrix property drops position, size and 2D rotation; without
// matrix or position, position is added; without a layout bit, separate
// arrays. A property asked for both per particle and as a constant keeps
// the per-particle array. maxCount below 0 is refused (0x80000016), and so
// is any creation before the plug-in is attached (0x80000001).
QfAtomic* QfParticleContainerCreate(int32_t maxCount, uint32_t flags, uint32_t platformFlags);
// The same with another platform's callbacks (the generic creation).
QfAtomic* QfParticleContainerCreateWith(int32_t maxCount, uint32_t flags, uint32_t platformFlags,
                                        const QfParticleContainerCallbacks* callbacks);
// The container data of an atomic; null for an ordinary atomic.
QfParticleContainerData* QfParticleContainerGetData(const QfAtomic* atomic);

// The property's array and stride (the record size when interleaved): 1, or
// 0 and {null, 0} when the container lacks it. With qfPARTICLELOCKWRITE in
// lockFlags the property and the flags join the locked set.
int32_t QfParticleContainerLock(QfAtomic* container, QfParticleArray* out, uint32_t property, uint32_t lockFlags);
// The locked set joins the changed set and is emptied. Answers the container.
QfAtomic* QfParticleContainerUnlock(QfAtomic* container);
// Sets the particles drawn (clamped to 0 .. the maximum count).
QfAtomic* QfParticleContainerSetActiveCount(QfAtomic* container, int32_t count);
