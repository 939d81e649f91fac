#pragma once
// graphics/core/textures/ holds textures, texture dictionaries and their
// chunks.
//
// Texture dictionaries: groups of textures. One is current; textures read
// from image files go into it. A dictionary holds one reference of each of
// its textures.
#include <cstdint>

#include "graphics/core/memory/link_list.h"
#include "graphics/core/engine/object.h"

struct QfPluginRegistry;
struct QfTexture;

struct QfTexDictionary {
    QfObject object;    // type 6
    QfLink textures;    // circular, newest first
    QfLink inModule;    // in the list of all dictionaries, newest first
};

extern QfPluginRegistry QfTexDictionaryRegistry;

using QfTextureCallback = QfTexture* (*)(QfTexture* texture, void* data);
using QfTexDictionaryCallback = QfTexDictionary* (*)(QfTexDictionary* dictionary, void* data);

QfTexDictionary* QfTexDictionaryCreate();
// Clears the current dictionary if it is this one, releases one reference
// of each texture (survivors leave the dictionary) and frees it. Answers 1.
int32_t QfTexDictionaryDestroy(QfTexDictionary* dictionary);
// Moves the texture (out of its previous dictionary) to the head of the list.
QfTexture* QfTexDictionaryAddTexture(QfTexDictionary* dictionary, QfTexture* texture);
// First texture whose name equals the given one ignoring ASCII case.
QfTexture* QfTexDictionaryFindTexture(QfTexDictionary* dictionary, const char* name);
// Newest first, until a callback answers null; the callback may destroy the
// texture it is given.
QfTexDictionary* QfTexDictionaryForEachTexture(QfTexDictionary* dictionary, QfTextureCallback callback,
                                               void* data);
// The same over all dictionaries (the callback may destroy the dictionary).
int32_t QfTexDictionaryForEach(QfTexDictionaryCallback callback, void* data);
QfTexDictionary* QfTexDictionarySetCurrent(QfTexDictionary* dictionary);
QfTexDictionary* QfTexDictionaryGetCurrent();
