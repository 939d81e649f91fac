/*
 * Makes, fills and draws particle containers. ReadParticlePicture loads the texture.
 * CreateParticleContainer builds a container with a frame of its own and puts the picture on its
 * first material. A CParticleWriter locks the position and colour arrays while particles are
 * written and unlocks them when it is destroyed. RenderParticleContainer draws with depth writes
 * off, and DestroyParticleContainer frees the container, then its frame. The usual order is
 * create, then one writer per fill, then render, and destroy at the end.
 */
#include "framework/particles/particle_set.h"

#include "graphics/core/driver/render_state.h"
#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/images/image_format.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/geometry/geometry.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/shared/skel/win/skeleton.h"

namespace {

// Positions and colours per particle, constant texture coordinates, one
// array per property.
constexpr std::uint32_t kContainerFlags = 0x10080003u;

// The setter takes its value as a pointer, so the integer is passed through intptr_t.
void SetRenderState(std::int32_t state, std::intptr_t value) {
    if (QfRenderStateSetFunction set = QfEngine->deviceBlock.renderStateSet) set(state, reinterpret_cast<void*>(value));
}

// Null when there is no geometry or no material, in which case the texture step is skipped.
QfMaterial* ContainerMaterial(QfAtomic* atomic) {
    QfGeometry* geometry = QfAtomicGetGeometry(atomic);
    if (geometry == nullptr || QfMaterialListGetNumMaterials(&geometry->matList) == 0) return nullptr;
    return QfMaterialListGetMaterial(&geometry->matList, 0);
}

}  // namespace

QfTexture* ReadParticlePicture(const char* file) {
    // The image path is set only when a native path was made; the file is read either way.
    if (char* path = SkelMakeNativePath("MODELS/TEXTURES/")) {
        QfImageSetPath(path);
        SkelFreeNativePath(path);
    }
    return QfTextureRead(file, nullptr);
}

QfAtomic* CreateParticleContainer(QfTexture* picture, std::int32_t count, const QfVector3& place,
                                  std::int32_t srcBlend, std::int32_t destBlend, float size, QfFrame** frame) {
    *frame = nullptr;
    QfAtomic* container = QfParticleContainerCreate(count, kContainerFlags, 0);
    if (container == nullptr) return nullptr;
    QfFrame* made = QfFrameCreate();
    if (made == nullptr) {
        // The container is destroyed when no frame can be made, so nothing built by this call
        // survives a failure.
        QfAtomicDestroy(container);
        return nullptr;
    }
    QfFrameTranslate(made, &place, qfCOMBINEREPLACE);
    QfAtomicSetFrame(container, made);
    QfParticleContainerData* data = QfParticleContainerGetData(container);
    // Every slot up to maxCount is made active and is drawn.
    QfParticleContainerSetActiveCount(container, data->maxCount);
    data->vertexAlpha = 1;
    data->srcBlend = srcBlend;
    data->destBlend = destBlend;
    if (QfMaterial* material = ContainerMaterial(container)) QfMaterialSetTexture(material, picture);
    // Constant coordinates from (0,0) to (1,1) stretch the whole picture over each particle.
    data->constTexCoords[0] = 0.0f;
    data->constTexCoords[1] = 0.0f;
    data->constTexCoords[2] = 1.0f;
    data->constTexCoords[3] = 1.0f;
    data->constSize = QfVector2{size, size};
    // Marks the two constant properties just written as changed.
    data->changedSet |= qfPARTICLETEXCOORDS2 | qfPARTICLESIZE;
    *frame = made;
    return container;
}

void RenderParticleContainer(QfAtomic* container) {
    if (container == nullptr) return;
    SetRenderState(qfRSZTESTENABLE, 1);
    // Depth writes are off so overlapping particles do not hide one another, while the depth test
    // still lets solid geometry hide them.
    SetRenderState(qfRSZWRITEENABLE, 0);
    QfAtomicRender(container);
    SetRenderState(qfRSZWRITEENABLE, 1);
}

void DestroyParticleContainer(QfAtomic** container, QfFrame** frame) {
    // The container is destroyed before its frame.
    if (*container != nullptr) QfAtomicDestroy(*container);
    if (*frame != nullptr) QfFrameDestroy(*frame);
    *container = nullptr;
    *frame = nullptr;
}

CParticleWriter::CParticleWriter(QfAtomic* container) : m_Container(container) {
    if (m_Container == nullptr) return;
    // Both arrays are locked for writing; they start zeroed, so Write skips any array whose data
    // pointer was not filled in.
    QfParticleContainerLock(m_Container, &m_Positions, qfPARTICLEPOSITION, qfPARTICLELOCKWRITE);
    QfParticleContainerLock(m_Container, &m_Colours, qfPARTICLECOLOR, qfPARTICLELOCKWRITE);
}

CParticleWriter::~CParticleWriter() {
    // One unlock releases the locks taken in the constructor.
    if (m_Container != nullptr) QfParticleContainerUnlock(m_Container);
}

void CParticleWriter::Write(std::int32_t i, const QfVector3& position, const std::uint8_t colour[4]) {
    if (m_Colours.data != nullptr) {
        // Each particle sits stride bytes after the previous one: with i = 3 and a stride of 16,
        // its colour starts at byte 48.
        auto* bytes = static_cast<std::uint8_t*>(m_Colours.data) + i * m_Colours.stride;
        for (int c = 0; c < 4; ++c) bytes[c] = colour[c];
    }
    if (m_Positions.data != nullptr) {
        *reinterpret_cast<QfVector3*>(static_cast<char*>(m_Positions.data) + i * m_Positions.stride) = position;
    }
}
