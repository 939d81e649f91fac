// Particle containers: the plug-in's registrations, creation with its flag
// resolution, lock and unlock, and the render callback installed on every
// container atomic.
#include "graphics/plugins/particles/particle_container.h"

#include <cstring>

#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/driver/render_state.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/particles/particle_container_d3d9.h"
#include "graphics/plugins/particles/particle_layout.h"

namespace {

// The atomic's extension slot for its container data; valid only while the plug-in's offset is
// non-negative, which QfParticleContainerGetData checks.
QfParticleContainerData*& Slot(const QfAtomic* atomic) {
    return *QfPluginExtension<QfParticleContainerData*>(const_cast<QfAtomic*>(atomic),
                                                        QfAtomicGetPluginOffset(qfPARTICLEPLUGINID));
}

// The first material of the atomic's geometry, or null when there is no geometry or it has no
// materials.
QfMaterial* FirstMaterial(const QfAtomic* atomic) {
    const QfGeometry* g = atomic->geometry;
    if (!g || QfMaterialListGetNumMaterials(&g->matList) == 0) return nullptr;
    return QfMaterialListGetMaterial(&g->matList, 0);
}

// Every new atomic starts without container data, which is what makes it ordinary.
void* ContainerConstruct(void* object, int32_t offset, int32_t) {
    *QfPluginExtension<QfParticleContainerData*>(object, offset) = nullptr;
    return object;
}

// Clears the first material's texture, then frees the property block and the data. The slot is
// nulled so that a repeated destruction finds nothing.
void* ContainerDestruct(void* object, int32_t offset, int32_t) {
    QfParticleContainerData*& data = *QfPluginExtension<QfParticleContainerData*>(object, offset);
    if (!data) return object;
    if (QfMaterial* material = FirstMaterial(static_cast<QfAtomic*>(object))) QfMaterialSetTexture(material, nullptr);
    if (data->propertyBlock) QfFree(data->propertyBlock);
    QfFree(data);
    data = nullptr;
    return object;
}

// A copy of an atomic is an ordinary atomic.
void* ContainerCopy(void* destination, const void*, int32_t offset, int32_t) {
    *QfPluginExtension<QfParticleContainerData*>(destination, offset) = nullptr;
    // With a null pointer, the two atomics never share one data block that both destructors would
    // free.
    return destination;
}

QfAtomic* ContainerRender(QfAtomic* atomic) {
    QfParticleContainerData* data = Slot(atomic);
    if (!data) return atomic;
    // The arrays hold maxCount particles: no more are ever drawn.
    const int32_t count = data->activeCount < data->maxCount ? data->activeCount : data->maxCount;
    if (count <= 0) return atomic;
    // The platform rebuilds from the properties changed since the last draw, and the set then
    // starts again from empty.
    if (data->callbacks.instance) data->callbacks.instance(atomic, data, count, data->changedSet);
    data->changedSet = 0;
    // A render callback answering 0 keeps the atomic's previous render callback from running; with
    // no render callback it always runs.
    if (!data->callbacks.render || data->callbacks.render(atomic, data, count)) {
        return data->previousRender ? data->previousRender(atomic) : atomic;
    }
    return atomic;
}

// The current value of an engine render state, or 0 when the device block has no getter.
int32_t EngineRenderState(int32_t state) {
    uint32_t value = 0;
    if (QfEngine->deviceBlock.renderStateGet) QfEngine->deviceBlock.renderStateGet(state, &value);
    return static_cast<int32_t>(value);
}

// Defaults used when a property has no per-particle array. The blend values are read from the
// engine once, at creation.
void SetConstants(QfParticleContainerData* data) {
    data->constCenter = {0.0f, 0.0f};
    data->constSize = {1.0f, 1.0f};
    data->constRotation2D = 0.0f;
    data->constColor = {0, 0, 0, 255};
    for (QfRGBA& c : data->constVertexColors) c = {0, 0, 0, 255};
    const float uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    std::memcpy(data->constTexCoords, uv, sizeof uv);
    QfMatrixSetIdentity(&data->constMatrix);
    data->srcBlend = EngineRenderState(qfRSSRCBLEND);
    data->destBlend = EngineRenderState(qfRSDESTBLEND);
    data->vertexAlpha = EngineRenderState(qfRSVERTEXALPHAENABLE);
}

}  // namespace

// For example, matrix, position and constant matrix (0x8009 with the constant bit) lose position,
// gain separate arrays and lose the constant matrix, giving 0x10000008.
uint32_t QfParticleContainerResolveFlags(uint32_t flags) {
    if (flags & qfPARTICLEMATRIX) flags &= ~(qfPARTICLEPOSITION | qfPARTICLESIZE | qfPARTICLEROTATION2D);
    if (!(flags & (qfPARTICLEMATRIX | qfPARTICLEPOSITION))) flags |= qfPARTICLEPOSITION;
    if (!(flags & (qfPARTICLESEPARATE | qfPARTICLEINTERLEAVED))) flags |= qfPARTICLESEPARATE;
    // The writers take one variant of each property: per particle wins.
    const uint32_t pairs[][2] = {{qfPARTICLEMATRIX, qfPARTICLECONSTMATRIX},
                                 {qfPARTICLEROTATION2D, qfPARTICLECONSTROTATION2D},
                                 {qfPARTICLEVERTEXCOLORS, qfPARTICLECONSTVERTEXCOLORS},
                                 {qfPARTICLETEXCOORDS2, qfPARTICLECONSTTEXCOORDS2},
                                 {qfPARTICLETEXCOORDS4, qfPARTICLECONSTTEXCOORDS4}};
    for (const auto& [perParticle, constant] : pairs) {
        if (flags & perParticle) flags &= ~constant;
    }
    return flags;
}

// Both registrations are attempted even if the first fails; the answer is 1 only when both return
// a non-negative offset.
int32_t QfParticleContainerPluginAttach() {
    const bool engine = QfEngineRegisterPlugin(4, qfPARTICLEPLUGINID, QfParticleD3D9EngineOpen,
                                               QfParticleD3D9EngineClose) >= 0;
    const bool atomic = QfAtomicRegisterPlugin(static_cast<int32_t>(sizeof(QfParticleContainerData*)),
                                               qfPARTICLEPLUGINID, ContainerConstruct, ContainerDestruct,
                                               ContainerCopy) >= 0;
    return engine && atomic ? 1 : 0;
}

QfAtomic* QfParticleContainerCreate(int32_t maxCount, uint32_t flags, uint32_t platformFlags) {
    return QfParticleContainerCreateWith(maxCount, flags, platformFlags, QfParticleD3D9Callbacks());
}

QfAtomic* QfParticleContainerCreateWith(int32_t maxCount, uint32_t flags, uint32_t platformFlags,
                                        const QfParticleContainerCallbacks* callbacks) {
    if (maxCount < 0 || !callbacks || !callbacks->setUp) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Particle container of %d particles", maxCount));
        return nullptr;
    }
    // Without the atomic extension there is nowhere to keep the data.
    if (QfAtomicGetPluginOffset(qfPARTICLEPLUGINID) < 0) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Particle containers are not attached"));
        return nullptr;
    }
    flags = QfParticleContainerResolveFlags(flags);
    QfAtomic* atomic = QfAtomicCreate();
    if (!atomic) return nullptr;
    // Zero-filled, so every field not set below starts at 0 or null.
    auto* data = static_cast<QfParticleContainerData*>(QfCalloc(1, sizeof(QfParticleContainerData), qfHINTPARTICLE));
    if (!data) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "No memory for a particle container"));
        QfAtomicDestroy(atomic);
        return nullptr;
    }
    // The atomic's own render callback is kept and chained to after each draw.
    data->previousRender = atomic->renderCallBack;
    atomic->renderCallBack = ContainerRender;
    data->maxCount = maxCount;
    data->activeCount = 0;
    data->flags = flags;
    data->platformFlags = platformFlags;
    data->lockedSet = 0;
    // All ones, so the first draw treats every property as changed.
    data->changedSet = 0xFFFFFFFFu;
    data->callbacks = *callbacks;
    // The data sits in the slot before allocation and set-up, so a failure below is cleaned up by
    // QfAtomicDestroy through ContainerDestruct, which frees the block and the property memory.
    Slot(atomic) = data;
    // The platform's allocator when given, else the generic layout. Set-up then receives
    // data->flags, which the allocator may have changed.
    const bool stored = callbacks->allocate ? callbacks->allocate(atomic, data, maxCount, flags) != 0
                                            : QfParticleLayoutAllocate(data, maxCount) != 0;
    if (!stored || !callbacks->setUp(atomic, data, maxCount, data->flags, platformFlags)) {
        QfAtomicDestroy(atomic);
        return nullptr;
    }
    if (QfMaterial* material = FirstMaterial(atomic)) QfMaterialSetTexture(material, nullptr);
    // Constants are set after set-up, so set-up sees them still zero from the fill.
    SetConstants(data);
    return atomic;
}

QfParticleContainerData* QfParticleContainerGetData(const QfAtomic* atomic) {
    // Null both when the plug-in is not attached and for an atomic not made by the container
    // creation.
    return QfAtomicGetPluginOffset(qfPARTICLEPLUGINID) >= 0 ? Slot(atomic) : nullptr;
}

int32_t QfParticleContainerLock(QfAtomic* container, QfParticleArray* out, uint32_t property, uint32_t lockFlags) {
    QfParticleContainerData* data = QfParticleContainerGetData(container);
    *out = QfParticleArray{nullptr, 0};
    // out is cleared before any check, so every failure answers {null, 0}.
    if (!data) return 0;
    // property must equal exactly one array's bit: a combination of bits matches no array and
    // answers 0.
    for (int32_t i = 0; i < qfPARTICLEARRAYCOUNT; ++i) {
        if (QfParticleArrayProperty(i) != property) continue;
        if (!(data->flags & property) || !data->arrays[i].data) return 0;
        out->data = data->arrays[i].data;
        out->stride = data->interleavedStride ? data->interleavedStride : data->arrays[i].stride;
        // Only a write lock records anything, and the lock flags join the set along with the
        // property bit.
        if (lockFlags & qfPARTICLELOCKWRITE) data->lockedSet |= property | lockFlags;
        return 1;
    }
    return 0;
}

QfAtomic* QfParticleContainerUnlock(QfAtomic* container) {
    if (QfParticleContainerData* data = QfParticleContainerGetData(container)) {
        // ContainerRender passes changedSet to the instance callback and then empties it.
        data->changedSet |= data->lockedSet;
        data->lockedSet = 0;
    }
    return container;
}

QfAtomic* QfParticleContainerSetActiveCount(QfAtomic* container, int32_t count) {
    // Clamped: with maxCount 100, a count of 150 becomes 100 and −5 becomes 0.
    if (QfParticleContainerData* data = QfParticleContainerGetData(container)) {
        data->activeCount = count < 0 ? 0 : count > data->maxCount ? data->maxCount : count;
    }
    return container;
}
