/*
 * Opens and closes the texture module, whose data sits in the engine instance at the offset it is
 * given. Open stores that offset first so QfTextureModuleData can reach the data. It then zeroes
 * the data, makes the texture and dictionary free lists, makes a default dictionary current and
 * installs the default hooks. Any failure destroys whatever free lists exist and answers null.
 * Close destroys the default dictionary if it still exists, clears the current one and destroys
 * the free lists.
 */
#include "graphics/core/textures/texture_module.h"

#include "graphics/core/memory/freelist.h"
#include "graphics/core/memory/memory.h"
#include "graphics/core/textures/tex_dictionary.h"
#include "graphics/core/textures/texture.h"
#include "graphics/toolkits/texture_read.h"

int32_t QfTextureModuleOffset = -1;

namespace {

QfFreeList textureFreeListRecord;
QfFreeList dictionaryFreeListRecord;
// Free lists grow by 128 texture entries or 5 dictionary entries per block.
constexpr int32_t texturesPerBlock = 128;
constexpr int32_t dictionariesPerBlock = 5;
constexpr uint32_t freeListHint = QfMemoryHint(qfMEMHINTGLOBAL, 0x408);

// Each list is checked, so this also serves a half-finished open, and both pointers are nulled so
// a second call destroys nothing.
void DestroyFreeLists(QfTextureModule* module) {
    if (module->dictionaryFreeList) QfFreeListDestroy(module->dictionaryFreeList);
    if (module->textureFreeList) QfFreeListDestroy(module->textureFreeList);
    module->dictionaryFreeList = nullptr;
    module->textureFreeList = nullptr;
}

}  // namespace

void* QfTextureModuleOpen(void* instance, int32_t offset, int32_t) {
    QfTextureModuleOffset = offset;
    auto* module = QfPluginExtension<QfTextureModule>(instance, offset);
    *module = QfTextureModule{};
    QfLinkInitialise(&module->dictionaries);
    // Entry size is fixed here from each registry's currentSize.
    module->textureFreeList = QfFreeListCreateWithBlocks(QfTextureRegistry.currentSize, texturesPerBlock, 4, 1,
                                                         &textureFreeListRecord, freeListHint);
    if (module->textureFreeList) {
        module->dictionaryFreeList =
            QfFreeListCreateWithBlocks(QfTexDictionaryRegistry.currentSize, dictionariesPerBlock, 4, 1,
                                       &dictionaryFreeListRecord, freeListHint);
    }
    // Null here covers both failures, since the dictionary list is only tried once the texture
    // list exists.
    if (!module->dictionaryFreeList) {
        DestroyFreeLists(module);
        return nullptr;
    }
    // The default dictionary is made through the module's own data, which
    // the offset above already points at.
    module->defaultDictionary = QfTexDictionaryCreate();
    if (!module->defaultDictionary) {
        DestroyFreeLists(module);
        return nullptr;
    }
    module->currentDictionary = module->defaultDictionary;
    module->mipmapping = 0;
    module->autoMipmapping = 0;
    module->findHook = QfTextureFindDefault;
    module->readHook = QfTextureReadDefault;
    module->mipmapHook = QfTextureGenerateMipmapsDefault;
    module->mipNameHook = QfTextureMipmapNameDefault;
    return instance;
}

void* QfTextureModuleClose(void* instance, int32_t offset, int32_t) {
    auto* module = QfPluginExtension<QfTextureModule>(instance, offset);
    // Forgotten by the dictionary code when someone else destroyed it.
    if (module->defaultDictionary) QfTexDictionaryDestroy(module->defaultDictionary);
    module->currentDictionary = nullptr;
    DestroyFreeLists(module);
    return instance;
}
