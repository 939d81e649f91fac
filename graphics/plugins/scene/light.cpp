// Light records: creation from the light pool, colour and the grey flag.
#include "graphics/plugins/scene/light.h"

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/frames/frame.h"
#include "graphics/core/engine/error.h"
#include "graphics/core/memory/memory.h"
#include "graphics/plugins/world/world_ids.h"
#include "graphics/plugins/world/world_modules.h"

// Registry of plug-in extensions sized on top of QfLight; QfLightRegisterPlugin adds to it, and
// QfLightCreate and QfLightDestroy run its constructors and destructors.
QfPluginRegistry QfLightRegistry = QfPluginRegistryMake(sizeof(QfLight));

namespace {

// Frame sync callback for lights: it answers the object unchanged and does no work of its own.
QfFramedObject* KeepPlace(QfFramedObject* object) { return object; }

}  // namespace

QfLight* QfLightCreate(uint8_t type) {
    auto* light = static_cast<QfLight*>(QfFreeListEntryAlloc(QfLightModuleData()->freeList, qfHINTLIGHT));
    if (!light) {
        QfErrorRecord(qfWORLDPLUGINID, QfErrorMakeCode(qfERRNOMEMORY, "No light left in the pool"));
        return nullptr;
    }
    // Base fields are set before the plug-in constructors run at the end, so an extension
    // constructor sees a fully set-up light.
    QfObjectInitialise(&light->object.object, qfOBJECTTYPELIGHT, type);
    light->object.object.flags = qfLIGHTLIGHTATOMICS | qfLIGHTLIGHTWORLD;
    QfLinkInitialise(&light->object.inFrameList);
    light->object.sync = KeepPlace;
    light->radius = 0.0f;
    light->color = QfColorFloat{1.0f, 1.0f, 1.0f, 1.0f};
    // White is grey by the QfLightSetColor rule (red, green and blue equal), so the flag starts
    // set to match the default colour.
    light->object.object.privateFlags = qfLIGHTPRIVATEGREY;
    light->minusCosAngle = 0.0f;
    QfLinkInitialise(&light->worldSectorsInLight);
    light->inWorld = QfLink{nullptr, nullptr};
    // One behind the engine's lighting frame, so a new light never matches the current frame; the
    // uint16_t cast wraps, so a lighting frame of 0 gives 65535.
    light->lightFrame = static_cast<uint16_t>(QfEngine->lightingFrame - 1);
    // If a plug-in constructor fails, the record goes back to the pool and the caller gets null.
    if (!QfPluginRegistryInitObject(&QfLightRegistry, light)) {
        QfFreeListEntryFree(QfLightModuleData()->freeList, light);
        return nullptr;
    }
    return light;
}

int32_t QfLightDestroy(QfLight* light) {
    // Plug-in destructors run while the frame link is still in place, before the unlink and the
    // return to the pool.
    QfPluginRegistryDeinitObject(&QfLightRegistry, light);
    QfObjectUnlinkFrame(&light->object);
    QfFreeListEntryFree(QfLightModuleData()->freeList, light);
    return 1;
}

QfLight* QfLightSetColor(QfLight* light, const QfColorFloat* color) {
    light->color = *color;
    // Alpha is ignored: {0.5, 0.5, 0.5, 0.2} sets the grey flag, while {0.5, 0.5, 0.4, 1} clears
    // it.
    if (color->red == color->green && color->red == color->blue) {
        light->object.object.privateFlags |= qfLIGHTPRIVATEGREY;
    } else {
        light->object.object.privateFlags &= static_cast<uint8_t>(~qfLIGHTPRIVATEGREY);
    }
    return light;
}

// A fresh light's value of 0 gives pi/2; a value of -0.5 gives arccos(0.5), about 1.047 radians.
float QfLightGetConeAngle(const QfLight* light) { return QfLightArcCosine(-light->minusCosAngle); }

int32_t QfLightRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy) {
    return QfPluginRegistryAddPlugin(&QfLightRegistry, size, pluginId, constructor, destructor, copy);
}
