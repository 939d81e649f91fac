// Stand-ins for the scene plug-ins' lights, atomics, world sectors and worlds,
// served to the world renderer through its scene services: small records the
// tests build by hand. A light's extension lives inside its record at the
// offset the registration answers.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/core/engine/engine_instance.h"
#include "graphics/core/maths/matrix.h"
#include "graphics/d3d9/world_renderer/lights.h"
#include "graphics/d3d9/world_renderer/scene_services.h"

namespace qfd3d9test {

// The light record the service functions read; the defaults make a white point light of radius 10
// that lights atomics and worlds. stamp is handed out by address through lightVisitStamp, so the
// renderer can write it; ext is the 16 bytes, aligned to 16, that hold the light's extension.
struct SceneLight {
    int32_t subtype = qfD3D9LIGHTPOINT;
    uint32_t flags = qfD3D9LIGHTLIGHTSATOMICS | qfD3D9LIGHTLIGHTSWORLDS;
    float radius = 10.0f;
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    QfMatrix matrix{};
    float cone = 0.5f;
    uint16_t stamp = 0;
    alignas(16) uint8_t ext[16] = {};
};

// globals are visited in vector order by worldGlobalLightsEach.
struct SceneWorld {
    uint32_t flags = qfD3D9FORMATLIGHT | qfD3D9FORMATNORMALS;
    std::vector<SceneLight*> globals;
};

// lights are visited in vector order by sectorLightsEach, a light listed twice being visited
// twice.
struct SceneSector {
    SceneWorld* world = nullptr;
    std::vector<SceneLight*> lights;
};

// centre and radius are answered as the atomic's world bounding sphere; sectors are visited in
// order by atomicSectorsEach.
struct SceneAtomic {
    uint32_t flags = qfD3D9FORMATLIGHT | qfD3D9FORMATNORMALS;
    QfVector3 centre{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    std::vector<SceneSector*> sectors;
};

// The lights the world renderer registered its extension with.
struct SceneRegistry {
    // The callbacks the renderer hands over at registration, which Make and Destroy run on each
    // light's ext; refuse makes registration answer -1, and registrations counts the ones
    // accepted.
    QfPluginConstructor constructor = nullptr;
    QfPluginDestructor destructor = nullptr;
    QfPluginCopy copy = nullptr;
    int32_t registrations = 0;
    bool refuse = false;
};

// One registry for the whole process, a function-local static; SceneInstall resets it before each
// scene.
inline SceneRegistry& SceneLightRegistry() {
    static SceneRegistry registry;
    return registry;
}

// Each service is a captureless lambda, which converts to a plain function pointer, and casts its
// void pointer back to a fixture type, so only these fixture records may be passed to it.
inline QfD3D9SceneServices SceneServices() {
    QfD3D9SceneServices s{};
    s.lightRegisterPlugin = [](int32_t size, int32_t id, QfPluginConstructor c, QfPluginDestructor d,
                               QfPluginCopy k) -> int32_t {
        SceneRegistry& r = SceneLightRegistry();
        // Registration is refused unless the size is 16 bytes, the size of ext, and the id is the
        // light plug-in's.
        if (r.refuse || size != 16 || id != qfD3D9LIGHTPLUGINID) return -1;
        r.constructor = c;
        r.destructor = d;
        r.copy = k;
        ++r.registrations;
        // The answer is ext's offset within SceneLight, where the renderer then finds each light's
        // extension.
        return static_cast<int32_t>(offsetof(SceneLight, ext));
    };
    s.lightSubtype = [](void* l) { return static_cast<SceneLight*>(l)->subtype; };
    s.lightFlags = [](void* l) { return static_cast<SceneLight*>(l)->flags; };
    s.lightRadius = [](void* l) { return static_cast<SceneLight*>(l)->radius; };
    s.lightColour = [](void* l, float rgb[3]) {
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<SceneLight*>(l)->rgb[c];
    };
    s.lightWorldMatrix = [](void* l) -> const QfMatrix* { return &static_cast<SceneLight*>(l)->matrix; };
    s.lightConeAngle = [](void* l) { return static_cast<SceneLight*>(l)->cone; };
    s.lightVisitStamp = [](void* l) { return &static_cast<SceneLight*>(l)->stamp; };
    s.worldFlags = [](void* w) { return static_cast<SceneWorld*>(w)->flags; };
    s.worldGlobalLightsEach = [](void* w, QfD3D9SceneVisit visit, void* data) {
        for (SceneLight* l : static_cast<SceneWorld*>(w)->globals) visit(l, data);
    };
    s.atomicGeometryFlags = [](void* a) { return static_cast<SceneAtomic*>(a)->flags; };
    s.atomicWorldBoundingSphere = [](void* a, QfVector3* centre, float* radius) {
        *centre = static_cast<SceneAtomic*>(a)->centre;
        *radius = static_cast<SceneAtomic*>(a)->radius;
    };
    s.atomicSectorsEach = [](void* a, QfD3D9SceneVisit visit, void* data) {
        for (SceneSector* sector : static_cast<SceneAtomic*>(a)->sectors) visit(sector, data);
    };
    s.sectorWorld = [](void* sector) -> void* { return static_cast<SceneSector*>(sector)->world; };
    s.sectorLightsEach = [](void* sector, QfD3D9SceneVisit visit, void* data) {
        for (SceneLight* l : static_cast<SceneSector*>(sector)->lights) visit(l, data);
    };
    return s;
}

// Lights made and destroyed the way the scene plug-ins do: the extension's
// constructor and destructor run.
class SceneLights {
public:
    ~SceneLights() { Clear(); }

    SceneLight* Make(int32_t subtype, QfVector3 position = {0, 0, 0}, QfVector3 at = {0, 0, 1}) {
        // Each light has its own heap allocation, so the pointer returned stays valid as the
        // vector grows.
        auto light = std::make_unique<SceneLight>();
        light->subtype = subtype;
        QfMatrixSetIdentity(&light->matrix);
        light->matrix.pos = position;
        light->matrix.at = at;
        SceneRegistry& r = SceneLightRegistry();
        // The constructor runs only once registration has happened; a light made before attaching
        // gets no constructed extension.
        if (r.constructor != nullptr) r.constructor(light.get(), offsetof(SceneLight, ext), 16);
        lights_.push_back(std::move(light));
        return lights_.back().get();
    }

    void Destroy(SceneLight* light) {
        for (auto it = lights_.begin(); it != lights_.end(); ++it) {
            if (it->get() != light) continue;
            SceneRegistry& r = SceneLightRegistry();
            // The destructor runs before the record is freed; a pointer not made here fails the
            // test instead of being ignored.
            if (r.destructor != nullptr) r.destructor(light, offsetof(SceneLight, ext), 16);
            lights_.erase(it);
            return;
        }
        ADD_FAILURE() << "destroying a light never made";
    }

    // Empties from the back, running the destructor for each light; the class destructor calls
    // this too.
    void Clear() {
        while (!lights_.empty()) Destroy(lights_.back().get());
    }

private:
    std::vector<std::unique_ptr<SceneLight>> lights_;
};

// Installs the fixtures' services, registers the light extension and makes
// the world current; SceneRemove destroys the lights and undoes the rest.
inline void SceneInstall(SceneWorld* world) {
    // Resetting drops callbacks and counts left by an earlier test.
    SceneLightRegistry() = SceneRegistry{};
    const QfD3D9SceneServices services = SceneServices();
    QfD3D9SceneServicesSet(&services);
    // An ASSERT in a void function returns early, so if attaching fails the world is never made
    // current.
    ASSERT_EQ(QfD3D9LightPluginAttach(), 1);
    QfEngine->currentWorld = reinterpret_cast<QfWorld*>(world);
}

// Lights are destroyed first, while the registry still holds the destructor and the services are
// still set; the engine may already be gone, hence the null check.
inline void SceneRemove(SceneLights* lights) {
    lights->Clear();
    QfD3D9SceneServicesSet(nullptr);
    if (QfEngine != nullptr) QfEngine->currentWorld = nullptr;
}

// Views a light's ext bytes as the renderer's light extension.
inline QfD3D9LightExt* Ext(SceneLight* light) { return reinterpret_cast<QfD3D9LightExt*>(light->ext); }

}  // namespace qfd3d9test
