// Texture dictionaries and the current dictionary.
#include "graphics/core/textures/tex_dictionary.h"

#include <cstddef>

#include "graphics/core/memory/memory.h"
#include "graphics/core/engine/plugin_registry.h"
#include "graphics/core/engine/string_functions.h"
#include "graphics/core/textures/texture.h"
#include "graphics/core/textures/texture_module.h"

// Plug-in data of each dictionary goes through this registry, initialised in QfTexDictionaryCreate
// and deinitialised in QfTexDictionaryDestroy.
QfPluginRegistry QfTexDictionaryRegistry = QfPluginRegistryMake(sizeof(QfTexDictionary));

namespace {

constexpr uint32_t dictionaryHint = QfMemoryHint(qfMEMHINTOBJECT, 0x16);

QfTexture* TextureOf(QfLink* link) {
    // Recovers the texture that embeds the inDictionary link by subtracting the member's offset.
    // Valid only for links that sit inside a texture.
    return reinterpret_cast<QfTexture*>(reinterpret_cast<char*>(link) - offsetof(QfTexture, inDictionary));
}

QfTexDictionary* DictionaryOf(QfLink* link) {
    return reinterpret_cast<QfTexDictionary*>(reinterpret_cast<char*>(link) - offsetof(QfTexDictionary, inModule));
}

// ASCII letters compared as upper case; both names must end together.
bool SameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

}  // namespace

QfTexDictionary* QfTexDictionaryCreate() {
    QfTextureModule* module = QfTextureModuleData();
    auto* dictionary = static_cast<QfTexDictionary*>(QfFreeListEntryAlloc(module->dictionaryFreeList, dictionaryHint));
    if (!dictionary) return nullptr;
    QfObjectInitialise(&dictionary->object, qfOBJECTTYPETEXDICTIONARY, 0);
    QfLinkInitialise(&dictionary->textures);
    // The dictionary joins the module list before plug-in initialisation, so a failing plug-in
    // must unlink it before the entry is freed.
    QfLinkInsertAfter(&module->dictionaries, &dictionary->inModule);
    if (!QfPluginRegistryInitObject(&QfTexDictionaryRegistry, dictionary)) {
        QfLinkRemove(&dictionary->inModule);
        QfFreeListEntryFree(module->dictionaryFreeList, dictionary);
        return nullptr;
    }
    return dictionary;
}

int32_t QfTexDictionaryDestroy(QfTexDictionary* dictionary) {
    QfTextureModule* module = QfTextureModuleData();
    // Clears the module's current and default pointers, so neither is left pointing at a freed
    // dictionary.
    if (module->currentDictionary == dictionary) module->currentDictionary = nullptr;
    if (module->defaultDictionary == dictionary) module->defaultDictionary = nullptr;
    // Every texture leaves first, so that one still referenced elsewhere
    // points at no freed dictionary.
    while (!QfLinkIsEmpty(&dictionary->textures)) {
        // Always takes the first texture, because each pass removes it from the list.
        QfTexture* texture = TextureOf(dictionary->textures.next);
        QfLinkRemove(&texture->inDictionary);
        texture->dictionary = nullptr;
        QfTextureDestroy(texture);
    }
    QfPluginRegistryDeinitObject(&QfTexDictionaryRegistry, dictionary);
    QfLinkRemove(&dictionary->inModule);
    QfFreeListEntryFree(module->dictionaryFreeList, dictionary);
    return 1;
}

QfTexture* QfTexDictionaryAddTexture(QfTexDictionary* dictionary, QfTexture* texture) {
    QfLinkRemove(&texture->inDictionary);
    // Removing the link first keeps a texture in at most one dictionary list. The texture then
    // sits at the front of this one.
    QfLinkInsertAfter(&dictionary->textures, &texture->inDictionary);
    texture->dictionary = dictionary;
    return texture;
}

QfTexture* QfTexDictionaryFindTexture(QfTexDictionary* dictionary, const char* name) {
    if (!name) return nullptr;
    // Linear search in list order. Insertion after the head makes the most recently added texture
    // with a matching name the one found.
    for (QfLink* link = dictionary->textures.next; link != &dictionary->textures; link = link->next) {
        QfTexture* texture = TextureOf(link);
        if (SameName(texture->name, name)) return texture;
    }
    return nullptr;
}

QfTexDictionary* QfTexDictionaryForEachTexture(QfTexDictionary* dictionary, QfTextureCallback callback,
                                               void* data) {
    for (QfLink* link = dictionary->textures.next; link != &dictionary->textures;) {
        // next is read before the callback, so the callback may remove or destroy the current
        // texture. A zero answer ends the walk.
        QfLink* next = link->next;
        if (!callback(TextureOf(link), data)) break;
        link = next;
    }
    return dictionary;
}

int32_t QfTexDictionaryForEach(QfTexDictionaryCallback callback, void* data) {
    QfTextureModule* module = QfTextureModuleData();
    for (QfLink* link = module->dictionaries.next; link != &module->dictionaries;) {
        QfLink* next = link->next;
        if (!callback(DictionaryOf(link), data)) break;
        link = next;
    }
    // Answers 1 even when a callback stopped the walk early.
    return 1;
}

QfTexDictionary* QfTexDictionarySetCurrent(QfTexDictionary* dictionary) {
    // Not checked against the module list; a null dictionary clears the current one.
    QfTextureModuleData()->currentDictionary = dictionary;
    return dictionary;
}

QfTexDictionary* QfTexDictionaryGetCurrent() { return QfTextureModuleData()->currentDictionary; }
