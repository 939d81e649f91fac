// graphics/core/engine/ holds the instance, its lifecycle, the core modules,
// plug-in registries, errors and string functions.
//
// The header every engine object starts with, and the framed-object header of
// objects that hang on a frame (cameras here; atomics, lights and clumps in
// the scene plug-ins).
#pragma once

#include <cstdint>

#include "graphics/core/memory/link_list.h"

enum QfObjectType : std::uint8_t {
    qfOBJECTTYPEFRAME = 0,
    qfOBJECTTYPECAMERA = 4,
    qfOBJECTTYPETEXDICTIONARY = 6,
};

struct QfObject {
    std::uint8_t type;
    std::uint8_t subType;
    std::uint8_t flags;
    std::uint8_t privateFlags;
    void* parent; // a frame's parent frame; a framed object's frame
};

struct QfFramedObject;

// Called whenever the world matrix of the object's frame may have changed.
using QfFramedObjectSyncCallback = QfFramedObject* (*)(QfFramedObject* object);

struct QfFramedObject {
    QfObject object;
    QfLink inFrameList; // link in the frame's object list
    QfFramedObjectSyncCallback sync;
};

inline void QfObjectInitialise(QfObject* object, std::uint8_t type, std::uint8_t subType) {
    object->type = type;
    object->subType = subType;
    object->flags = 0;
    object->privateFlags = 0;
    object->parent = nullptr;
}
