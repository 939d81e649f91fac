#pragma once
// graphics/plugins/scene/ holds atomics, clumps, lights, camera rays, object
// pipelines and scene chunks.
//
// Lights: framed light sources. Ambient and directional lights apply to the
// whole world; local lights (type bit 0x80: point and spot kinds) take their
// position from their frame and reach as far as their radius and cone.
#include <cstdint>

#include "graphics/core/memory/link_list.h"
#include "graphics/core/engine/object.h"
#include "graphics/core/engine/plugin_registry.h"

struct QfStream;

enum : uint8_t {
    qfLIGHTDIRECTIONAL = 1,
    qfLIGHTAMBIENT = 2,
    qfLIGHTPOINT = 0x80,
    qfLIGHTSPOT = 0x81,
    qfLIGHTSPOTSOFT = 0x82,
    qfLIGHTLOCAL = 0x80,  // the bit every local type has
};

// Light flags: the rendering layer lights atomics with 0x01 and runs the
// vertex-shader pass over the world's lights with 0x02.
constexpr uint8_t qfLIGHTLIGHTATOMICS = 0x01;
constexpr uint8_t qfLIGHTLIGHTWORLD = 0x02;
// Private flag: red, green and blue are equal.
constexpr uint8_t qfLIGHTPRIVATEGREY = 0x01;

struct QfColorFloat {
    float red, green, blue, alpha;
};

struct QfLight {
    QfFramedObject object;  // type 3; subType the light type
    float radius;
    QfColorFloat color;
    float minusCosAngle;  // minus the cosine of the cone angle
    QfLink worldSectorsInLight;  // the light's sector ties
    QfLink inWorld;              // in its world's light list; unlinked when in none
    uint16_t lightFrame;
};

extern QfPluginRegistry QfLightRegistry;

// Radius 0, white, cone value 0, flags 3; null when the pool is empty.
QfLight* QfLightCreate(uint8_t type);
// Plug-in destructors, frame unlink, record freed. Answers 1.
int32_t QfLightDestroy(QfLight* light);
QfLight* QfLightSetColor(QfLight* light, const QfColorFloat* color);
// Radians: the arc cosine of minus the cone value.
float QfLightGetConeAngle(const QfLight* light);
// The single-precision arc cosine the cone angle uses (square roots through
// the engine's table); |x| >= 1 gives 0 or pi, |x| <= 2^-57 gives pi / 2.
float QfLightArcCosine(float x);
inline uint8_t QfLightGetType(const QfLight* light) { return light->object.object.subType; }
inline uint8_t QfLightGetFlags(const QfLight* light) { return light->object.object.flags; }
inline bool QfLightIsGrey(const QfLight* light) { return light->object.object.privateFlags & qfLIGHTPRIVATEGREY; }

// Reads the body of a light chunk (type 18). Null on failure, nothing left.
QfLight* QfLightStreamRead(QfStream* stream);

int32_t QfLightRegisterPlugin(int32_t size, int32_t pluginId, QfPluginConstructor constructor,
                              QfPluginDestructor destructor, QfPluginCopy copy);
