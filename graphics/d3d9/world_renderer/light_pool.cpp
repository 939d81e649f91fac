// The light extension and the pool of hardware light indices.
#include <cstring>

#include "graphics/core/memory/memory.h"
#include "graphics/d3d9/world_renderer/light_pool.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/world_renderer/scene_services.h"

QfD3D9LightState QfD3D9Lights;

namespace {

int32_t gExtOffset = -1;

// Which light holds each index handed out since the pool opened: a reset
// takes the indices back from them, so that no light carries an index of an
// earlier device into the next (where another light may get it too).
QfD3D9LightExt** gOwners = nullptr;
int32_t gOwnerCapacity = 0;

bool OwnersHold(int32_t index) {
    if (index < gOwnerCapacity) return true;
    const int32_t capacity = index + 16;
    void* grown = QfRealloc(gOwners, sizeof(QfD3D9LightExt*) * static_cast<size_t>(capacity), qfD3D9LIGHTHINT);
    if (grown == nullptr) return false;
    gOwners = static_cast<QfD3D9LightExt**>(grown);
    for (int32_t i = gOwnerCapacity; i < capacity; ++i) gOwners[i] = nullptr;
    gOwnerCapacity = capacity;
    return true;
}

void* Construct(void* light, int32_t offset, int32_t) {
    *QfPluginExtension<QfD3D9LightExt>(light, offset) = QfD3D9LightExt{-1, 1.0f, 0.0f, 5.0f};
    return light;
}

void* Destruct(void* light, int32_t offset, int32_t) {
    QfD3D9LightExt* ext = QfPluginExtension<QfD3D9LightExt>(light, offset);
    if (ext->index >= 0) QfD3D9LightIndexRelease(ext->index);
    ext->index = -1;
    return light;
}

void* Copy(void* destination, const void* source, int32_t offset, int32_t) {
    QfD3D9LightExt* copy = QfPluginExtension<QfD3D9LightExt>(destination, offset);
    std::memcpy(copy, QfPluginExtension<QfD3D9LightExt>(const_cast<void*>(source), offset), sizeof(QfD3D9LightExt));
    // Its own index when it is first set: two lights on one index would
    // overwrite each other's record.
    copy->index = -1;
    return destination;
}

bool Grow(QfD3D9IndexList* list, int32_t by) {
    if (list->count < list->capacity) return true;
    const int32_t capacity = list->capacity + by;
    void* grown = QfRealloc(list->indices, sizeof(int32_t) * static_cast<size_t>(capacity), qfD3D9LIGHTHINT);
    if (grown == nullptr) return false;
    list->indices = static_cast<int32_t*>(grown);
    list->capacity = capacity;
    return true;
}

void Free(QfD3D9IndexList* list) {
    if (list->indices != nullptr) QfFree(list->indices);
    *list = QfD3D9IndexList{};
}

}  // namespace

int32_t QfD3D9LightPluginAttach() {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    if (scene == nullptr) return 0;
    gExtOffset = scene->lightRegisterPlugin(sizeof(QfD3D9LightExt), qfD3D9LIGHTPLUGINID, Construct, Destruct, Copy);
    return gExtOffset >= 0 ? 1 : 0;
}

QfD3D9LightExt* QfD3D9LightExtGet(void* light) { return QfPluginExtension<QfD3D9LightExt>(light, gExtOffset); }

bool QfD3D9IndexListAppend(QfD3D9IndexList* list, int32_t index) {
    if (!Grow(list, 8)) return false;
    list->indices[list->count++] = index;
    return true;
}

int32_t QfD3D9LightIndexEnsure(QfD3D9LightExt* ext) {
    if (ext->index >= 0) return ext->index;
    QfD3D9IndexList& freed = QfD3D9Lights.freeIndices;
    const int32_t index = freed.count > 0 ? freed.indices[freed.count - 1] : QfD3D9Lights.indexCount;
    if (!OwnersHold(index)) return -1;
    if (freed.count > 0) {
        --freed.count;
    } else {
        ++QfD3D9Lights.indexCount;
    }
    gOwners[index] = ext;
    ext->index = index;
    return index;
}

void QfD3D9LightIndexRelease(int32_t index) {
    QfD3D9LightState& s = QfD3D9Lights;
    if (index >= 0 && index < gOwnerCapacity) gOwners[index] = nullptr;
    if (!s.open) return;
    // The last index out empties the pool: the next light starts at 0.
    if (s.freeIndices.count >= s.indexCount - 1) {
        Free(&s.freeIndices);
        s.indexCount = 0;
        return;
    }
    // A full stack that cannot grow loses the index, never another's.
    if (Grow(&s.freeIndices, 256)) s.freeIndices.indices[s.freeIndices.count++] = index;
}

void QfD3D9LightPoolReset() {
    QfD3D9LightState& s = QfD3D9Lights;
    for (int32_t i = 0; i < gOwnerCapacity; ++i) {
        if (gOwners[i] != nullptr) gOwners[i]->index = -1;
    }
    if (gOwners != nullptr) QfFree(gOwners);
    gOwners = nullptr;
    gOwnerCapacity = 0;
    Free(&s.freeIndices);
    Free(&s.lists[0]);
    Free(&s.lists[1]);
    s.indexCount = 0;
    s.current = 0;
}

int32_t QfD3D9LightIndexCount() { return QfD3D9Lights.indexCount; }
int32_t QfD3D9LightFreeIndexCount() { return QfD3D9Lights.freeIndices.count; }
