// The material-effects plug-in: its engine plug-in (the record pool and the
// renderer's pipelines, built at the first open and released at the last
// close), the material, atomic and world-sector extensions, and setting a
// material's effect and its passes.
#include "graphics/core/engine/engine.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/freelist.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/textures/texture.h"
#include "graphics/plugins/scene/atomic.h"
#include "graphics/plugins/geometry/material.h"
#include "graphics/plugins/effects/material_effects_internal.h"
#include "graphics/plugins/world/world.h"

// Each offset stays -1 until QfMaterialEffectsPluginAttach registers its extension;
// QfMaterialEffectsGet and the two IsEnabled queries test for a negative offset, so they answer
// null or 0 rather than reading a slot that was never registered.
int32_t QfMaterialEffectsMaterialOffset = -1;
int32_t QfMaterialEffectsAtomicOffset = -1;
int32_t QfMaterialEffectsSectorOffset = -1;

namespace {

constexpr int32_t kEffectsPerBlock = 128;

// The count of engine opens that have not yet been closed. Only the step from 0 to 1 builds the
// pool and the renderer's part, and only the step from 1 to 0 releases them.
int32_t opens = 0;
// The pool of effect records, null while the plug-in is closed; QfMaterialEffectsSetType refuses
// to make a record then.
QfFreeList* pool = nullptr;

// The pass kinds of each type, indexed by a type already checked.
constexpr QfMaterialEffectKinds kKinds[qfMATERIALEFFECTTYPECOUNT] = {
    {qfMATERIALEFFECTPASSNONE, qfMATERIALEFFECTPASSNONE},
    {qfMATERIALEFFECTPASSBUMPMAP, qfMATERIALEFFECTPASSNONE},
    {qfMATERIALEFFECTPASSENVMAP, qfMATERIALEFFECTPASSNONE},
    {qfMATERIALEFFECTPASSBUMPMAP, qfMATERIALEFFECTPASSENVMAP},
    {qfMATERIALEFFECTPASSDUAL, qfMATERIALEFFECTPASSNONE},
    {qfMATERIALEFFECTPASSUVTRANSFORM, qfMATERIALEFFECTPASSNONE},
    {qfMATERIALEFFECTPASSUVTRANSFORM, qfMATERIALEFFECTPASSDUAL},
};

// The engine's blend functions the dual pass starts with: source alpha,
// inverse source alpha.
constexpr int32_t kDefaultSrcBlend = 5;
constexpr int32_t kDefaultDstBlend = 6;

void* PluginOpen(void* instance, int32_t, int32_t) {
    // Only the first open does any work; later opens just raise the count.
    if (opens++ > 0) return instance;
    pool = QfFreeListCreate(sizeof(QfMaterialEffect), kEffectsPerBlock, 0,
                            QfMemoryHint(qfMEMHINTGLOBAL, qfMATERIALEFFECTSPLUGINID));
    // The pool and the Direct3D 9 part must both succeed. On any failure the pool is destroyed and
    // the count goes back to 0, so the next open starts afresh, and null reports the failure.
    if (pool && QfMaterialEffectsD3D9Open()) return instance;
    if (pool) QfFreeListDestroy(pool);
    pool = nullptr;
    opens = 0;
    return nullptr;
}

void* PluginClose(void* instance, int32_t, int32_t) {
    // A close with no open outstanding is ignored, so the count never goes below zero; any close
    // but the last only lowers it.
    if (opens == 0 || --opens > 0) return instance;
    QfMaterialEffectsD3D9Close();
    QfFreeListDestroy(pool);
    pool = nullptr;
    return instance;
}

// A reference to the effect-record pointer stored in the material's extension data at the
// registered offset. The const_cast lets the read-only getters use the same slot.
QfMaterialEffect*& EffectSlot(const void* material) {
    return *QfPluginExtension<QfMaterialEffect*>(const_cast<void*>(material), QfMaterialEffectsMaterialOffset);
}
int32_t& FlagSlot(const void* object, int32_t offset) {
    return *QfPluginExtension<int32_t>(const_cast<void*>(object), offset);
}

// Gives up the held reference through QfTextureDestroy and nulls the slot, so clearing the same
// pass a second time does nothing.
void Release(QfTexture*& texture) {
    if (texture) QfTextureDestroy(texture);
    texture = nullptr;
}
// Takes one more reference and passes the texture through; a null texture is passed through
// untouched.
QfTexture* Counted(QfTexture* texture) {
    if (texture) ++texture->refCount;
    return texture;
}

// Every counted texture of the pass released and its data zeroed; the kind
// stays.
void ClearPass(QfMaterialEffectPass& pass) {
    switch (pass.kind) {
    case qfMATERIALEFFECTPASSBUMPMAP:
        Release(pass.bump.bumpTexture);
        Release(pass.bump.heightTexture);
        break;
    case qfMATERIALEFFECTPASSENVMAP: Release(pass.env.texture); break;
    case qfMATERIALEFFECTPASSDUAL: Release(pass.dual.texture); break;
    default: break;
    }
    // bump spans the most bytes of the union, so assigning an empty one zeroes the data of
    // whichever kind the pass held.
    pass.bump = QfMaterialEffectBumpPass{};
}

// Each pass's textures are released first; then the whole record returns to zero, which means type
// none and both kinds none.
void ClearEffect(QfMaterialEffect* effect) {
    for (QfMaterialEffectPass& pass : effect->passes) ClearPass(pass);
    *effect = QfMaterialEffect{};
}

void* MaterialConstruct(void* material, int32_t, int32_t) {
    // A new material starts without a record; one is made only by QfMaterialEffectsSetType.
    EffectSlot(material) = nullptr;
    return material;
}

void* MaterialDestruct(void* material, int32_t, int32_t) {
    // The record's texture references are dropped before the record goes back to the pool.
    if (QfMaterialEffect* effect = EffectSlot(material)) {
        ClearEffect(effect);
        QfFreeListFree(pool, effect);
    }
    EffectSlot(material) = nullptr;
    return material;
}

// The destination takes the source's type and a copy of each pass, with
// one more reference on every texture.
void* MaterialCopy(void* destination, const void* source, int32_t, int32_t) {
    const QfMaterialEffect* from = EffectSlot(source);
    // A source without a record leaves the destination as it was, including any record the
    // destination already has.
    if (!from) return destination;
    auto* material = static_cast<QfMaterial*>(destination);
    // This makes or reuses the destination's record with the source's type. If the types differ,
    // the old record is cleared first. A failure here answers null for the copy.
    if (!QfMaterialEffectsSetType(material, from->type)) return nullptr;
    QfMaterialEffect* to = EffectSlot(destination);
    for (int p = 0; p < 2; ++p) {
        const QfMaterialEffectPass& in = from->passes[p];
        QfMaterialEffectPass& out = to->passes[p];
        // When the destination already had the same type, QfMaterialEffectsSetType kept its
        // textures, so they are released here before the source's are copied over. The kind that
        // was set stays and matches in.kind.
        ClearPass(out);
        switch (in.kind) {
        case qfMATERIALEFFECTPASSBUMPMAP:
            out.bump = in.bump;
            Counted(out.bump.bumpTexture);
            Counted(out.bump.heightTexture);
            break;
        case qfMATERIALEFFECTPASSENVMAP:
            out.env = in.env;
            Counted(out.env.texture);
            break;
        case qfMATERIALEFFECTPASSDUAL:
            // This overwrites the default blends 5 and 6 that QfMaterialEffectsSetType gave the
            // dual pass with the source's blends.
            out.dual = in.dual;
            Counted(out.dual.texture);
            break;
        case qfMATERIALEFFECTPASSUVTRANSFORM: out.transform = in.transform; break;
        default: break;
        }
    }
    return destination;
}

// Used both as constructor and destructor of the atomic and sector flags: it sets the flag to 0.
void* FlagConstruct(void* object, int32_t offset, int32_t) {
    FlagSlot(object, offset) = 0;
    return object;
}
void* FlagCopy(void* destination, const void* source, int32_t offset, int32_t) {
    // Only a set flag is carried over; a destination whose flag is already 1 keeps it even when
    // the source's is 0.
    if (FlagSlot(source, offset)) FlagSlot(destination, offset) = 1;
    return destination;
}

// Null when the material has no record or no pass of that kind. Every setter below then leaves the
// material unchanged and still answers it.
QfMaterialEffectPass* PassOf(QfMaterial* material, int32_t kind) {
    QfMaterialEffect* effect = QfMaterialEffectsGet(material);
    return effect ? QfMaterialEffectsFindPass(effect, kind) : nullptr;
}

}  // namespace

// There is no range check; callers pass a type that has already been checked against
// qfMATERIALEFFECTTYPECOUNT.
QfMaterialEffectKinds QfMaterialEffectsKindsOf(int32_t type) { return kKinds[type]; }

// Answers the first of the two passes with that kind, or null. Asking for qfMATERIALEFFECTPASSNONE
// finds an unused pass.
QfMaterialEffectPass* QfMaterialEffectsFindPass(QfMaterialEffect* effect, int32_t kind) {
    for (QfMaterialEffectPass& pass : effect->passes) {
        if (pass.kind == kind) return &pass;
    }
    return nullptr;
}

// Every registration is tried even after one fails. The result is 1 only when the engine plug-in,
// all three extensions and all three streams registered.
int32_t QfMaterialEffectsPluginAttach() {
    const bool engine = QfEngineRegisterPlugin(0, qfMATERIALEFFECTSPLUGINID, PluginOpen, PluginClose) >= 0;
    QfMaterialEffectsMaterialOffset = QfMaterialRegisterPlugin(
        sizeof(QfMaterialEffect*), qfMATERIALEFFECTSPLUGINID, MaterialConstruct, MaterialDestruct, MaterialCopy);
    const bool materialStream =
        QfMaterialRegisterPluginStream(qfMATERIALEFFECTSPLUGINID, QfMaterialEffectsMaterialStreamRead,
                                       QfMaterialEffectsMaterialStreamWrite,
                                       QfMaterialEffectsMaterialStreamGetSize) >= 0;
    QfMaterialEffectsAtomicOffset = QfAtomicRegisterPlugin(sizeof(int32_t), qfMATERIALEFFECTSPLUGINID,
                                                           FlagConstruct, FlagConstruct, FlagCopy);
    const bool atomicStream =
        QfAtomicRegisterPluginStream(qfMATERIALEFFECTSPLUGINID, QfMaterialEffectsAtomicStreamRead,
                                     QfMaterialEffectsFlagStreamWrite, QfMaterialEffectsFlagStreamGetSize) >= 0;
    QfMaterialEffectsSectorOffset = QfWorldSectorRegisterPlugin(sizeof(int32_t), qfMATERIALEFFECTSPLUGINID,
                                                                FlagConstruct, FlagConstruct, FlagCopy);
    const bool sectorStream =
        QfWorldSectorRegisterPluginStream(qfMATERIALEFFECTSPLUGINID, QfMaterialEffectsSectorStreamRead,
                                          QfMaterialEffectsFlagStreamWrite,
                                          QfMaterialEffectsFlagStreamGetSize) >= 0;
    return engine && materialStream && atomicStream && sectorStream && QfMaterialEffectsMaterialOffset >= 0 &&
                   QfMaterialEffectsAtomicOffset >= 0 && QfMaterialEffectsSectorOffset >= 0
               ? 1
               : 0;
}

QfMaterialEffect* QfMaterialEffectsGet(const QfMaterial* material) {
    // Null before attach as well as for a material without a record.
    return QfMaterialEffectsMaterialOffset < 0 ? nullptr : EffectSlot(material);
}

QfMaterial* QfMaterialEffectsSetType(QfMaterial* material, int32_t type) {
    // The type is checked before anything is touched, so a bad type leaves the record exactly as
    // it was.
    if (!QfMaterialEffectsTypeValid(type)) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRBADARGUMENT, "Material effect type %d", type));
        return nullptr;
    }
    QfMaterialEffect*& effect = EffectSlot(material);
    if (!effect) {
        if (!pool) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRENGINESTATE, "Material effects plug-in not open"));
            return nullptr;
        }
        effect = static_cast<QfMaterialEffect*>(QfFreeListAlloc(pool, qfHINTMATERIALEFFECTS));
        if (!effect) {
            QfErrorRecord(0, QfErrorMakeCode(qfERRNOMEMORY, "Material effect record"));
            return nullptr;
        }
        *effect = QfMaterialEffect{};
    }
    // Example: going from bump-and-env (3) to bump (1) clears the record, which releases the bump
    // textures too. Setting 1 again on a type-1 record clears nothing and keeps its textures.
    if (type == qfMATERIALEFFECTNONE || (effect->type != qfMATERIALEFFECTNONE && effect->type != type)) {
        ClearEffect(effect);
    }
    effect->type = type;
    // For example, type 3 gives passes {bump map, environment map} and type 6 gives {transform,
    // dual}.
    const QfMaterialEffectKinds kinds = kKinds[type];
    effect->passes[0].kind = kinds.pass0;
    effect->passes[1].kind = kinds.pass1;
    // Each call resets the dual blends to the defaults, even when the type did not change.
    for (QfMaterialEffectPass& pass : effect->passes) {
        if (pass.kind == qfMATERIALEFFECTPASSDUAL) {
            pass.dual.srcBlend = kDefaultSrcBlend;
            pass.dual.dstBlend = kDefaultDstBlend;
        }
    }
    return material;
}

QfMaterial* QfMaterialEffectsSetDualBlend(QfMaterial* material, int32_t srcBlend, int32_t dstBlend) {
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSDUAL)) {
        pass->dual.srcBlend = srcBlend;
        pass->dual.dstBlend = dstBlend;
    }
    return material;
}

QfMaterial* QfMaterialEffectsSetDualTexture(QfMaterial* material, QfTexture* texture) {
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSDUAL)) {
        // The new texture is counted before the old one is released. Setting the texture the pass
        // already holds therefore never drops its last reference in between.
        Counted(texture);
        Release(pass->dual.texture);
        pass->dual.texture = texture;
    }
    return material;
}

QfMaterial* QfMaterialEffectsSetEnvMap(QfMaterial* material, QfTexture* texture, QfFrame* frame,
                                       float coefficient, int32_t useFrameBufferAlpha) {
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSENVMAP)) {
        Counted(texture);
        Release(pass->env.texture);
        // Aggregate order follows QfMaterialEffectEnvPass: frame, texture, coefficient,
        // useFrameBufferAlpha.
        pass->env = QfMaterialEffectEnvPass{frame, texture, coefficient, useFrameBufferAlpha};
    }
    return material;
}

QfMaterial* QfMaterialEffectsSetBumpiness(QfMaterial* material, float bumpiness) {
    // Example: a bumpiness of 0.5 is stored as -0.5. The bump draw scales it by texelStep and
    // subtracts, so the second coordinates move towards the light.
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSBUMPMAP)) pass->bump.bumpiness = -bumpiness;
    return material;
}

QfMaterial* QfMaterialEffectsSetBumpLightFrame(QfMaterial* material, QfFrame* frame) {
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSBUMPMAP)) pass->bump.lightFrame = frame;
    return material;
}

QfMaterial* QfMaterialEffectsSetTransforms(QfMaterial* material, QfMatrix* stage0, QfMatrix* stage1) {
    if (QfMaterialEffectPass* pass = PassOf(material, qfMATERIALEFFECTPASSUVTRANSFORM)) {
        pass->transform = QfMaterialEffectTransformPass{stage0, stage1};
    }
    return material;
}

QfAtomic* QfMaterialEffectsAtomicEnable(QfAtomic* atomic) {
    // When no pipeline is answered, the atomic keeps its current pipeline but the flag is still
    // set, so it is still streamed out as enabled.
    if (QfPipeline* pipeline = QfMaterialEffectsAtomicPipeline()) atomic->pipeline = pipeline;
    FlagSlot(atomic, QfMaterialEffectsAtomicOffset) = 1;
    return atomic;
}

QfWorldSector* QfMaterialEffectsWorldSectorEnable(QfWorldSector* sector) {
    if (QfPipeline* pipeline = QfMaterialEffectsWorldSectorPipeline()) sector->pipeline = pipeline;
    FlagSlot(sector, QfMaterialEffectsSectorOffset) = 1;
    return sector;
}

int32_t QfMaterialEffectsAtomicIsEnabled(const QfAtomic* atomic) {
    // Answers 0 before attach, and otherwise the stored flag.
    return QfMaterialEffectsAtomicOffset < 0 ? 0 : FlagSlot(atomic, QfMaterialEffectsAtomicOffset);
}

int32_t QfMaterialEffectsWorldSectorIsEnabled(const QfWorldSector* sector) {
    return QfMaterialEffectsSectorOffset < 0 ? 0 : FlagSlot(sector, QfMaterialEffectsSectorOffset);
}
