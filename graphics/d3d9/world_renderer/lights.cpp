// Fixed-function lights: engine lights into D3DLIGHT9 records, the choice of
// the lights that reach an object, and their enabling.
#include "graphics/d3d9/world_renderer/lights.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/d3d9/device/device.h"
#include "graphics/d3d9/world_renderer/light_pool.h"
#include "graphics/d3d9/world_renderer/scene_services.h"
#include "graphics/d3d9/state/state_cache.h"

namespace {

// Copies the three components of an engine vector into the device's vector type.
D3DVECTOR Vector(const QfVector3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

// Specular and ambient are black with alpha 1, so a light record adds only its diffuse colour;
// Falloff is 1 for point and spot records and 0 for directional ones.
D3DLIGHT9 Template(D3DLIGHTTYPE type) {
    D3DLIGHT9 l{};
    l.Type = type;
    l.Specular = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 1.0f};
    l.Ambient = D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 1.0f};
    l.Falloff = type == D3DLIGHT_DIRECTIONAL ? 0.0f : 1.0f;
    return l;
}

// Alpha is fixed at 1; the colour's three channels come from the scene services.
void Diffuse(void* light, D3DLIGHT9* l) {
    float rgb[3];
    QfD3D9Scene()->lightColour(light, rgb);
    l->Diffuse = D3DCOLORVALUE{rgb[0], rgb[1], rgb[2], 1.0f};
}

// Sets the record at the light's index; the index joins this object's list
// only when the device took the record.
int32_t SetAndList(void* light, const D3DLIGHT9& record) {
    QfD3D9LightExt* ext = QfD3D9LightExtGet(light);
    const int32_t index = QfD3D9LightIndexEnsure(ext);
    // A light whose index cannot be had (-1 from the pool) or whose record the device refused
    // stays off this object's list, so it is never enabled; an index already given stays with the
    // light.
    if (index < 0 || !QfD3D9LightSet(index, &record)) return 0;
    // 0 also when the list cannot grow, even though the device already holds the record at that
    // index.
    return QfD3D9IndexListAppend(&QfD3D9Lights.lists[QfD3D9Lights.current], index) ? 1 : 0;
}

// Black with alpha 1: every set-up sums its ambient lights from here.
void AmbientReset() {
    float* a = QfD3D9Lights.ambient;
    a[0] = a[1] = a[2] = 0.0f;
    a[3] = 1.0f;
}

// Nothing is clamped here: two ambient lights of 0.6 in red leave 1.2 in that channel.
void AmbientAdd(void* light) {
    float rgb[3];
    QfD3D9Scene()->lightColour(light, rgb);
    for (int c = 0; c < 3; ++c) QfD3D9Lights.ambient[c] += rgb[c];
}

void AmbientPublish() {
    const float* a = QfD3D9Lights.ambient;
    QfD3D9AmbientLightColourSet(a[0], a[1], a[2]);
}

// Shared between GlobalLightsSet and the per-light callback through the walk's data pointer.
struct GlobalWalk {
    bool directional;  // directional lights are set (else only ambients count)
    bool matched;
};

void GlobalLight(void* light, void* data) {
    auto* walk = static_cast<GlobalWalk*>(data);
    // Any light the walk visits counts as a match, including a directional one skipped because
    // directional is false.
    walk->matched = true;
    if (QfD3D9Scene()->lightSubtype(light) == qfD3D9LIGHTDIRECTIONAL) {
        if (walk->directional) QfD3D9LightDirectionalSet(light);
    } else {
        AmbientAdd(light);
    }
}

// The global lights of a world under the mask; AMBIENT 0 when none matched.
bool GlobalLightsSet(void* world, uint32_t mask, bool directional) {
    // Reset first so that no ambient light of the previous object carries into this one.
    AmbientReset();
    GlobalWalk walk{directional, false};
    QfD3D9GlobalLightsEach(world, mask, GlobalLight, &walk);
    // The summed colour, black here, is still published after AMBIENT is set to 0.
    if (!walk.matched) QfD3D9RenderStateSet(D3DRS_AMBIENT, 0);
    AmbientPublish();
    return walk.matched;
}

// Only ever sets the flag, so a true left by the global lights survives a local light the device
// refused.
void LocalLight(void* light, void* data) {
    if (QfD3D9LightLocalSet(light)) *static_cast<bool*>(data) = true;
}

}  // namespace

// Directional lights take their direction from the matrix's at vector; local lights need a radius,
// and their attenuation comes from the light's extension scaled by that radius.
bool QfD3D9LightRecordMake(void* light, D3DLIGHT9* out) {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    const int32_t kind = scene->lightSubtype(light);
    const QfMatrix* m = scene->lightWorldMatrix(light);
    if (kind == qfD3D9LIGHTDIRECTIONAL) {
        *out = Template(D3DLIGHT_DIRECTIONAL);
        Diffuse(light, out);
        out->Direction = Vector(m->at);
        return true;
    }
    // Kinds other than directional, point, spot and soft spot (ambient lights among them) have no
    // record.
    if (kind != qfD3D9LIGHTPOINT && kind != qfD3D9LIGHTSPOT && kind != qfD3D9LIGHTSOFTSPOT) return false;
    const float radius = scene->lightRadius(light);
    // Written as a negated test so that a NaN radius is refused as well as 0 or below.
    if (!(radius > 0.0f)) return false;
    const QfD3D9LightExt* ext = QfD3D9LightExtGet(light);
    *out = Template(kind == qfD3D9LIGHTPOINT ? D3DLIGHT_POINT : D3DLIGHT_SPOT);
    Diffuse(light, out);
    out->Position = Vector(m->pos);
    out->Range = radius;
    out->Attenuation0 = ext->constantAttenuation;
    // With the defaults 1, 0 and 5 and radius 10: Attenuation0 1, Attenuation1 0, Attenuation2 5 /
    // 100 = 0.05.
    out->Attenuation1 = ext->linearAttenuation / radius;
    out->Attenuation2 = ext->quadraticAttenuation / (radius * radius);
    if (kind == qfD3D9LIGHTPOINT) return true;
    out->Direction = Vector(m->at);
    // Cones wider than a half turn are clamped: the device refuses them.
    const float phi = std::min(2.0f * scene->lightConeAngle(light), qfD3D9SPOTPHIMAX);
    out->Phi = phi;
    // A soft spot fades across its whole cone (Theta 0); a hard spot has Theta equal to Phi,
    // except at the clamp, where Theta is pi - 0.001.
    if (kind == qfD3D9LIGHTSOFTSPOT) {
        out->Theta = 0.0f;
    } else {
        out->Theta = phi >= qfD3D9SPOTPHIMAX ? phi - qfD3D9SPOTPENUMBRA : phi;
    }
    return true;
}

// No subtype check here: the record follows whatever kind the light is.
int32_t QfD3D9LightDirectionalSet(void* light) {
    D3DLIGHT9 record;
    if (!QfD3D9LightRecordMake(light, &record)) return 0;
    return SetAndList(light, record);
}

int32_t QfD3D9LightLocalSet(void* light) {
    // Directional lights are refused here; they reach the device only through the global walk.
    if (QfD3D9Scene()->lightSubtype(light) == qfD3D9LIGHTDIRECTIONAL) return 0;
    D3DLIGHT9 record;
    if (!QfD3D9LightRecordMake(light, &record)) return 0;
    return SetAndList(light, record);
}

int32_t QfD3D9LightsOpen() {
    // The reset comes before open is set, so indices start again at 0 and both lists are empty.
    QfD3D9LightPoolReset();
    QfD3D9LightState& s = QfD3D9Lights;
    s.open = 1;
    const D3DCAPS9* caps = QfD3D9DeviceCapsGet();
    // A limit of 0, given when no caps are available, means the list is never cut.
    s.limit = caps != nullptr ? static_cast<int32_t>(caps->MaxActiveLights) : 0;
    AmbientReset();
    return 1;
}

void QfD3D9LightsClose() {
    // The reset sets every handed-out index back to -1 before open drops to 0, so releases after
    // closing no longer fill the free stack.
    QfD3D9LightPoolReset();
    QfD3D9Lights.open = 0;
}

int32_t QfD3D9WorldLightsSet(uint32_t mask) {
    void* world = QfEngine->currentWorld;
    if (world == nullptr) return 0;
    return GlobalLightsSet(world, mask, true) ? 1 : 0;
}

int32_t QfD3D9AtomicLightingSetup(void* atomic) {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    const uint32_t flags = scene->atomicGeometryFlags(atomic);
    void* world = QfEngine->currentWorld;
    // Without the lighting flag or a current world, LightsEnable(0) empties this object's list and
    // turns LIGHTING off.
    if (!(flags & qfD3D9FORMATLIGHT) || world == nullptr) {
        QfD3D9LightsEnable(0, 1);
        return 1;
    }
    // Without normals, directional and local lights are skipped; matched ambient lights alone can
    // still turn LIGHTING on.
    const bool normals = (flags & qfD3D9FORMATNORMALS) != 0;
    bool applied = GlobalLightsSet(world, qfD3D9LIGHTLIGHTSATOMICS, normals);
    if (normals) QfD3D9AtomicLocalLightsEach(atomic, LocalLight, &applied);
    // The second argument is 1 here and 0xFF for sectors, the kind values of instanced_mesh.h.
    QfD3D9LightsEnable(applied ? 1 : 0, 1);
    return 1;
}

int32_t QfD3D9WorldSectorLightingCallback(void* sector) {
    const QfD3D9SceneServices* scene = QfD3D9Scene();
    void* world = scene->sectorWorld(sector);
    bool applied = false;
    if (world != nullptr && (scene->worldFlags(world) & qfD3D9FORMATLIGHT)) {
        applied = GlobalLightsSet(world, qfD3D9LIGHTLIGHTSWORLDS, true);
        QfD3D9SectorLocalLightsEach(sector, false, LocalLight, &applied);
    }
    QfD3D9LightsEnable(applied ? 1 : 0, 0xFF);
    return 1;
}

// Example: previous {0, 2, 5}, current {2, 3}: 0 and 5 are disabled, 2 and 3 enabled, then {2, 3}
// becomes the previous list and the old one is emptied for the next object.
void QfD3D9LightsEnable(int32_t anyApplied, int32_t) {
    QfD3D9LightState& s = QfD3D9Lights;
    QfD3D9IndexList& current = s.lists[s.current];
    if (!anyApplied) {
        // No swap here: the previous object's lights stay enabled on the device, and LIGHTING off
        // hides them.
        current.count = 0;
        QfD3D9RenderStateSet(D3DRS_LIGHTING, FALSE);
        return;
    }
    QfD3D9IndexList& previous = s.lists[1 - s.current];
    // Indices past the limit are dropped before the swap, so they are neither enabled nor
    // remembered as enabled.
    if (s.limit > 0 && current.count > s.limit) current.count = s.limit;
    for (int32_t i = 0; i < previous.count; ++i) {
        const int32_t index = previous.indices[i];
        // A linear search for each previous index: the cost grows with the product of the two
        // lists' lengths.
        if (std::find(current.indices, current.indices + current.count, index) == current.indices + current.count) {
            QfD3D9LightEnable(index, 0);
        }
    }
    for (int32_t i = 0; i < current.count; ++i) QfD3D9LightEnable(current.indices[i], 1);
    s.current = 1 - s.current;
    s.lists[s.current].count = 0;
    QfD3D9RenderStateSet(D3DRS_LIGHTING, TRUE);
}

const float* QfD3D9LightsAmbient() { return QfD3D9Lights.ambient; }
int32_t QfD3D9LightLimit() { return QfD3D9Lights.limit; }
// After the swap in QfD3D9LightsEnable, the list just enabled sits at 1 - current.
int32_t QfD3D9LightsEnabledCount() { return QfD3D9Lights.lists[1 - QfD3D9Lights.current].count; }
const int32_t* QfD3D9LightsEnabled() { return QfD3D9Lights.lists[1 - QfD3D9Lights.current].indices; }
