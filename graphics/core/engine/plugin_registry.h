#pragma once
// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// Plug-in registries: every kind of engine object (the engine instance itself,
// frames, cameras, rasters, images, textures, dictionaries and the scene
// plug-ins' kinds) has one static registry. A plug-in registers a block of
// bytes and receives its offset inside every object of that kind; the
// registry runs the plug-ins' constructors, destructors and copy callbacks on
// each object and reads and writes their data as sub-chunks of the object's
// extension chunk.
#include <cstddef>
#include <cstdint>

struct QfStream;

// Extensions start on this boundary (and object records' base sizes are
// rounded up to it), so an extension may hold pointers or SSE data.
constexpr int32_t qfPLUGINEXTENSIONALIGNMENT = static_cast<int32_t>(alignof(std::max_align_t));

constexpr int32_t QfPluginRoundSize(size_t size) {
    return static_cast<int32_t>((size + qfPLUGINEXTENSIONALIGNMENT - 1) &
                                ~static_cast<size_t>(qfPLUGINEXTENSIONALIGNMENT - 1));
}

using QfPluginConstructor = void* (*)(void* object, int32_t offset, int32_t size);
using QfPluginDestructor = void* (*)(void* object, int32_t offset, int32_t size);
using QfPluginCopy = void* (*)(void* destination, const void* source, int32_t offset, int32_t size);
using QfPluginStreamRead = QfStream* (*)(QfStream* stream, int32_t length, void* object,
                                         int32_t offset, int32_t size);
using QfPluginStreamWrite = QfStream* (*)(QfStream* stream, int32_t length, const void* object,
                                          int32_t offset, int32_t size);
using QfPluginStreamSize = int32_t (*)(const void* object, int32_t offset, int32_t size);
using QfPluginPostRead = void* (*)(void* object, int32_t offset, int32_t size);
using QfPluginClaim = void* (*)(void* object, int32_t offset, int32_t size, uint32_t value);

struct QfPluginRegistry;

struct QfPluginEntry {
    int32_t offset;  // byte offset of the extension in the object
    int32_t size;    // as registered
    int32_t pluginId;
    QfPluginStreamRead streamRead;
    QfPluginStreamWrite streamWrite;
    QfPluginStreamSize streamSize;
    QfPluginPostRead postRead;
    QfPluginClaim claim;
    QfPluginConstructor constructor;
    QfPluginDestructor destructor;
    QfPluginCopy copy;
    QfPluginEntry* next;
    QfPluginEntry* prev;
    QfPluginRegistry* registry;
};

struct QfPluginRegistry {
    int32_t currentSize;  // base size plus every extension so far
    int32_t baseSize;     // restored when the registries close
    int32_t sizeLimit;    // 0: none
    QfPluginEntry* first;
    QfPluginEntry* last;
};

// A registry for objects whose record (without extensions) is baseSize bytes.
constexpr QfPluginRegistry QfPluginRegistryMake(size_t baseSize, int32_t sizeLimit = 0) {
    return QfPluginRegistry{QfPluginRoundSize(baseSize), QfPluginRoundSize(baseSize), sizeLimit,
                            nullptr, nullptr};
}

// Shared constructor of plug-ins whose extension starts zeroed.
void* QfPluginExtensionZero(void* object, int32_t offset, int32_t size);

int32_t QfPluginRegistryOpen();
int32_t QfPluginRegistryClose();
bool QfPluginRegistryIsOpen();

int32_t QfPluginRegistryAddPlugin(QfPluginRegistry* registry, int32_t size, int32_t pluginId,
                                  QfPluginConstructor constructor, QfPluginDestructor destructor,
                                  QfPluginCopy copy);
int32_t QfPluginRegistryGetOffset(const QfPluginRegistry* registry, int32_t pluginId);
// The entry registered under the id, or null.
QfPluginEntry* QfPluginRegistryFindEntry(const QfPluginRegistry* registry, int32_t pluginId);
int32_t QfPluginRegistryAddStream(QfPluginRegistry* registry, int32_t pluginId,
                                  QfPluginStreamRead read, QfPluginStreamWrite write,
                                  QfPluginStreamSize size);
int32_t QfPluginRegistryAddPostReadCallback(QfPluginRegistry* registry, int32_t pluginId,
                                            QfPluginPostRead callback);
int32_t QfPluginRegistryAddClaimCallback(QfPluginRegistry* registry, int32_t pluginId,
                                         QfPluginClaim callback);

QfPluginRegistry* QfPluginRegistryInitObject(QfPluginRegistry* registry, void* object);
QfPluginRegistry* QfPluginRegistryDeinitObject(QfPluginRegistry* registry, void* object);
QfPluginRegistry* QfPluginRegistryCopyObject(QfPluginRegistry* registry, void* destination,
                                             const void* source);
QfPluginRegistry* QfPluginRegistryCallClaimCallback(QfPluginRegistry* registry, int32_t pluginId,
                                                    void* object, uint32_t value);

// Body length of the object's extension chunk, without its own 12-byte header;
// -1 when the announced data would not fit a chunk length.
int32_t QfPluginRegistryGetExtensionsSize(const QfPluginRegistry* registry, const void* object);

// Reading and writing the extension chunk come with the binary stream.
QfPluginRegistry* QfPluginRegistryReadExtensions(QfPluginRegistry* registry, QfStream* stream,
                                                 void* object);
QfPluginRegistry* QfPluginRegistryWriteExtensions(QfPluginRegistry* registry, QfStream* stream,
                                                  const void* object);
QfPluginRegistry* QfPluginRegistrySkipExtensions(QfPluginRegistry* registry, QfStream* stream);

// Address of an object's extension at a registered offset.
template <typename T>
inline T* QfPluginExtension(void* object, int32_t offset) {
    return reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}
