// Reading a light chunk (type 18).
#include "graphics/core/engine/error.h"
#include "graphics/plugins/scene/light.h"
#include "graphics/plugins/scene/scene_stream.h"

namespace {

constexpr size_t kLightStructBytes = 24;

}  // namespace

QfLight* QfLightStreamRead(QfStream* stream) {
    uint8_t record[kLightStructBytes];
    if (!QfSceneReadStruct(stream, record, sizeof record, nullptr)) return nullptr;
    // Byte 22 holds the type; a body too short to reach it leaves the zero-fill, so the type is 0.
    QfLight* light = QfLightCreate(record[22]);
    if (!light) return nullptr;
    light->radius = QfSceneReal32(record);
    // Bytes 4 to 15 hold red, green and blue; alpha is not stored and is set to 1.
    const QfColorFloat color{QfSceneReal32(record + 4), QfSceneReal32(record + 8), QfSceneReal32(record + 12), 1.0f};
    QfLightSetColor(light, &color);
    light->minusCosAngle = QfSceneReal32(record + 16);
    // The stream's flag byte replaces the default of 3 that QfLightCreate set.
    light->object.object.flags = record[20];
    if (!QfPluginRegistryReadExtensions(&QfLightRegistry, stream, light)) {
        // A failed extension read destroys the half-built light, so the caller has nothing to
        // free.
        QfLightDestroy(light);
        return nullptr;
    }
    return light;
}
