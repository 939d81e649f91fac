// The host services of the AI host stub: geometry queries against
// axis-aligned boxes, recorded debug drawing, an in-memory file system and
// the entity callbacks; and the host record that wires them, with the
// counted memory and the manual clock, into AiInit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ai/core/engine/host_interface.h"

namespace aihost {

// Ray flags of the host: 1 skips the "shape" boxes, 2 includes them.
constexpr int kRayIncludeShapes = 2;

struct Box {
    Tavo::CHostPoint min;
    Tavo::CHostPoint max;
    bool shape = false;                // only seen by queries with flag 2
    Tavo::CEntity* owner = nullptr;    // ignored by queries for this entity
};

struct Line {
    Tavo::CHostPoint from, to;
    int red, green, blue;
};

struct HostWorld {
    std::vector<Box> boxes;
    std::vector<Line> lines;
    std::vector<Line> crosses;  // from = to = the point
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Bytes a file may hold: writes beyond are cut to whole elements, as on
    // a full disk.
    std::size_t fileSizeLimit = SIZE_MAX;
    int rayCasts = 0;
    // Clear-segment tests asked (thin ones), each also shown to the hook.
    int segmentClears = 0;
    std::function<void(const Tavo::CHostPoint&, const Tavo::CHostPoint&)> onSegment;
    // The entity and flags of the last clear-segment test.
    Tavo::CEntity* lastSegmentEntity = nullptr;
    int lastSegmentFlags = -1;
    // Entity callbacks write the host object as the game does; the point
    // filter rejects what the predicate rejects.
    std::vector<Tavo::CEntity*> moved;
    std::vector<Tavo::CEntity*> turned;
    std::function<bool(const Tavo::CHostPoint&)> rejectPoint;
};

HostWorld& World();
void ResetHostWorld();

// Distance along from->to to the first box, `length` when none is hit.
float HostRayCast(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity* entity,
                  int flags, float length, Tavo::CHostPoint* normalOut);
int HostSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, Tavo::CEntity* entity,
                     int flags);
int HostThickSegmentClear(const Tavo::CHostPoint* from, const Tavo::CHostPoint* to, float radius,
                          Tavo::CEntity* entity, int flags);

int HostEntityMoved(Tavo::CHostPoint position, Tavo::CEntity* entity);
int HostEntityTurned(Tavo::CHostPoint direction, Tavo::CHostPoint angles, Tavo::CEntity* entity);
bool HostFilterPoint(Tavo::CHostPoint point);

// Every service of the stub; `maxEntities` as word 0.
Tavo::CHostInterface MakeHostInterface(int maxEntities = 200);

}  // namespace aihost
