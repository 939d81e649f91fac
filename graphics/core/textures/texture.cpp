// Texture records, names, reference counts and reading by name.
#include "graphics/core/textures/texture.h"

#include <cstddef>

#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/rasters/raster.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture_module.h"

// Texture free list entries take this registry's currentSize at module open: QfTexture plus the
// plug-in extensions registered by then.
QfPluginRegistry QfTextureRegistry = QfPluginRegistryMake(sizeof(QfTexture));

namespace {

constexpr uint32_t textureHint = QfMemoryHint(qfMEMHINTOBJECT, 6);

// A name of 32 or more characters records an error but is still copied, cut to 31 characters plus
// the terminator, so a 40-character name keeps its first 31.
QfTexture* CopyName(QfTexture* texture, char* field, const char* text) {
    const size_t length = QfEngine->stringFunctions.length(text);
    if (length >= qfTEXTURENAMELENGTH) {
        QfErrorRecord(0, QfErrorMakeCode(qfERRNAMETOOLONG, "Texture name of %zu characters cut", length));
    }
    QfEngine->stringFunctions.copyBounded(field, text, qfTEXTURENAMELENGTH - 1);
    field[qfTEXTURENAMELENGTH - 1] = '\0';
    return texture;
}

}  // namespace

// Every core field is filled before the plug-in constructors run, so they see a complete record;
// wrap in both nibbles gives addressing 0x11. If a plug-in refuses, the entry goes back to the
// free list and the caller gets null.
QfTexture* QfTextureCreate(QfRaster* raster) {
    QfTextureModule* module = QfTextureModuleData();
    auto* texture = static_cast<QfTexture*>(QfFreeListEntryAlloc(module->textureFreeList, textureHint));
    if (!texture) return nullptr;
    texture->raster = raster;
    texture->dictionary = nullptr;
    QfLinkInitialise(&texture->inDictionary);
    texture->name[0] = '\0';
    texture->mask[0] = '\0';
    texture->filterMode = qfFILTERNEAREST;
    texture->addressing = qfTEXTUREADDRESSWRAP | qfTEXTUREADDRESSWRAP << 4;
    texture->refCount = 1;
    if (!QfPluginRegistryInitObject(&QfTextureRegistry, texture)) {
        QfFreeListEntryFree(module->textureFreeList, texture);
        return nullptr;
    }
    return texture;
}

int32_t QfTextureDestroy(QfTexture* texture) {
    // Earlier calls only decrement, and they also answer 1, so the answer never tells whether the
    // texture survived.
    if (--texture->refCount > 0) return 1;
    QfPluginRegistryDeinitObject(&QfTextureRegistry, texture);
    // The texture is unlinked from its dictionary list, and its owned raster is destroyed, before
    // the entry returns to the free list.
    QfLinkRemove(&texture->inDictionary);
    texture->dictionary = nullptr;
    if (texture->raster) QfRasterDestroy(texture->raster);
    QfFreeListEntryFree(QfTextureModuleData()->textureFreeList, texture);
    return 1;
}

QfTexture* QfTextureSetName(QfTexture* texture, const char* name) { return CopyName(texture, texture->name, name); }

QfTexture* QfTextureSetMaskName(QfTexture* texture, const char* name) {
    return CopyName(texture, texture->mask, name);
}

QfTexture* QfTextureSetRaster(QfTexture* texture, QfRaster* raster) {
    // A non-null raster must first be accepted by the engine's standard set-raster slot; on
    // refusal the texture keeps its old raster. A null raster skips the slot.
    if (raster && !QfEngine->standardFunctions.slots[qfSTDFNTEXTURESETRASTER](texture, raster, 0)) {
        return nullptr;
    }
    texture->raster = raster;
    return texture;
}

uint32_t QfTextureGetFilterAddressing(const QfTexture* texture) {
    // Filter 1 with addressing 0x11 gives 0x1101.
    return texture->filterMode | static_cast<uint32_t>(texture->addressing) << 8;
}

void QfTextureSetFilterAddressing(QfTexture* texture, uint32_t word) {
    // Bits above 15 are dropped: 0x11204 gives filter 4 and addressing 0x12.
    texture->filterMode = static_cast<uint8_t>(word & 0xFF);
    texture->addressing = static_cast<uint8_t>((word >> 8) & 0xFF);
}

QfTexture* QfTextureRead(const char* name, const char* maskName) {
    QfTextureModule* module = QfTextureModuleData();
    // A texture the find hook knows gets one more reference for the caller and is not moved into
    // the current dictionary.
    if (module->findHook) {
        if (QfTexture* found = module->findHook(name)) {
            ++found->refCount;
            return found;
        }
    }
    QfTexture* texture = module->readHook ? module->readHook(name, maskName) : nullptr;
    if (!texture) {
        QfErrorRecord(qfPLUGINCORE, QfErrorMakeCode(qfERRTEXTUREREAD, "Texture %s not read", name));
        return nullptr;
    }
    if (module->currentDictionary) QfTexDictionaryAddTexture(module->currentDictionary, texture);
    return texture;
}

QfTexture* QfTextureFindDefault(const char* name) {
    QfTextureModule* module = QfTextureModuleData();
    // When a dictionary is current it is the only one searched, with no fallback. No reference is
    // added here; QfTextureRead adds it.
    if (module->currentDictionary) return QfTexDictionaryFindTexture(module->currentDictionary, name);
    for (QfLink* link = module->dictionaries.next; link != &module->dictionaries; link = link->next) {
        auto* dictionary = reinterpret_cast<QfTexDictionary*>(reinterpret_cast<char*>(link) -
                                                              offsetof(QfTexDictionary, inModule));
        if (QfTexture* found = QfTexDictionaryFindTexture(dictionary, name)) return found;
    }
    return nullptr;
}

bool QfTextureGenerateMipmaps(QfRaster* raster, QfImage* image) {
    QfTextureMipmapHook hook = QfTextureModuleData()->mipmapHook;
    return hook && hook(raster, image) != nullptr;
}

// These flags are only stored here; QfTextureStreamRead sets both around each chunk read and
// restores them afterwards.
int32_t QfTextureSetMipmapping(int32_t enable) {
    QfTextureModuleData()->mipmapping = enable;
    return 1;
}

int32_t QfTextureGetMipmapping() { return QfTextureModuleData()->mipmapping; }

int32_t QfTextureSetAutoMipmapping(int32_t enable) {
    QfTextureModuleData()->autoMipmapping = enable;
    return 1;
}

int32_t QfTextureGetAutoMipmapping() { return QfTextureModuleData()->autoMipmapping; }
