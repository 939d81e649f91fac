/*
 * Implements the host stub's services over one process-wide HostWorld. Ray casts and clear-segment
 * tests run a slab test of the segment against each box. The entity callbacks record the entity
 * and write its position or heading into its HostBody. The file calls read and write byte vectors
 * kept in World().files. MakeHostInterface bundles these with the counted memory and ReadClock for
 * AiInit, and ResetHostWorld clears them all between tests.
 */
#include "tests/support/aihost/host_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ai/core/entities/entity.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/test_classes.h"

namespace aihost {
namespace {

using Tavo::CHostPoint;

// Axis index 0, 1 and 2 picks x, y and z.
float Axis(const CHostPoint& p, int axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

// Slab test of the segment from `a` to `b` against a box: the entry fraction
// in [0, 1] and the axis and side of the face entered, or false.
bool SegmentHitsBox(const CHostPoint& a, const CHostPoint& b, const Box& box, float inflate,
                    float& fraction, int& faceAxis, float& faceSign) {
    // enter and leave bound the part of the segment that lies inside every slab checked so far;
    // they start as the whole segment, [0, 1].
    float enter = 0.0f, leave = 1.0f;
    faceAxis = -1;
    faceSign = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float start = Axis(a, axis), delta = Axis(b, axis) - start;
        const float lo = Axis(box.min, axis) - inflate, hi = Axis(box.max, axis) + inflate;
        // A segment parallel to a slab misses unless its start lies inside that slab.
        if (delta == 0.0f) {
            if (start < lo || start > hi) return false;
            continue;
        }
        float t0 = (lo - start) / delta, t1 = (hi - start) / delta;
        float sign = -1.0f;  // entering through the low face
        // When delta is negative the high face is met first, so the times swap and the entered
        // face is the high one (+1).
        if (t0 > t1) {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        // The latest slab entry is where the box is entered. For example, going from x=0 to x=10
        // against a box spanning 4..6 gives 0.4 through the low x face. When the start lies inside
        // the box, no entry passes 0, so faceAxis stays -1 and the fraction is 0.
        if (t0 > enter) {
            enter = t0;
            faceAxis = axis;
            faceSign = sign;
        }
        leave = std::min(leave, t1);
        // The slab intervals do not overlap, so the segment passes beside the box.
        if (enter > leave) return false;
    }
    fraction = enter;
    return true;
}

bool Considered(const Box& box, Tavo::CEntity* entity, int flags) {
    // Shape boxes count only with kRayIncludeShapes. A box owned by the querying entity is
    // skipped, and a box with no owner counts for every entity.
    if (box.shape && (flags & kRayIncludeShapes) == 0) return false;
    return box.owner == nullptr || box.owner != entity;
}

bool AnyHit(const CHostPoint* from, const CHostPoint* to, float inflate, Tavo::CEntity* entity,
            int flags) {
    // The loop stops at the first hit, and inflate widens each box by that amount on every side.
    for (const Box& box : World().boxes) {
        float fraction;
        int axis;
        float sign;
        if (Considered(box, entity, flags) && SegmentHitsBox(*from, *to, box, inflate, fraction, axis, sign)) {
            return true;
        }
    }
    return false;
}

// In-memory files for the engine's data readers and writers.
struct MemoryFile {
    std::string name;
    bool writing;
    std::size_t position = 0;
};

std::string Normalise(const char* name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void* FileOpen(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr) return nullptr;
    const std::string path = Normalise(name);
    // Any mode containing 'w' creates or empties the file; other modes need the file to exist
    // already.
    const bool writing = std::strchr(mode, 'w') != nullptr;
    if (writing) {
        World().files[path].clear();
    } else if (World().files.count(path) == 0) {
        return nullptr;
    }
    // The handle is heap-allocated and lives until FileClose; reads and writes look the bytes up
    // by name on each call.
    return new MemoryFile{path, writing};
}

int FileClose(void* file) {
    delete static_cast<MemoryFile*>(file);
    return 0;
}

std::size_t FileWrite(const void* data, std::size_t size, std::size_t count, void* file) {
    auto* f = static_cast<MemoryFile*>(file);
    if (f == nullptr || !f->writing) return 0;
    auto& bytes = World().files[f->name];
    // Only whole elements fit. With a limit of 10, 4 bytes held and size 4, room is 6, so one
    // element is written.
    const std::size_t room = World().fileSizeLimit - std::min(World().fileSizeLimit, bytes.size());
    const std::size_t n = size == 0 ? 0 : std::min(count, room / size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size * n);
    return n;
}

std::size_t FileRead(void* data, std::size_t size, std::size_t count, void* file) {
    auto* f = static_cast<MemoryFile*>(file);
    if (f == nullptr || f->writing || size == 0) return 0;
    const auto& bytes = World().files[f->name];
    const std::size_t available = (bytes.size() - f->position) / size;
    // Only whole elements are copied, and the position advances past just those.
    const std::size_t n = std::min(count, available);
    if (n > 0) std::memcpy(data, bytes.data() + f->position, n * size);
    f->position += n * size;
    return n;
}

}  // namespace

HostWorld& World() {
    static HostWorld world;
    return world;
}

void ResetHostWorld() { World() = HostWorld{}; }

float HostRayCast(const CHostPoint* from, const CHostPoint* to, Tavo::CEntity* entity, int flags,
                  float length, CHostPoint* normalOut) {
    // Each cast is counted, whether it hits or misses.
    ++World().rayCasts;
    float best = std::numeric_limits<float>::max();
    int bestAxis = -1;
    float bestSign = 0.0f;
    for (const Box& box : World().boxes) {
        float fraction;
        int axis;
        float sign;
        if (!Considered(box, entity, flags) || !SegmentHitsBox(*from, *to, box, 0.0f, fraction, axis, sign)) {
            continue;
        }
        // The nearest box along the segment wins.
        if (fraction < best) {
            best = fraction;
            bestAxis = axis;
            bestSign = sign;
        }
    }
    // When no considered box is hit, the full length is answered and normalOut is left untouched.
    // A hit from inside a box keeps bestAxis at -1, so it gives a zero normal and a distance of 0.
    if (bestAxis < 0 && best == std::numeric_limits<float>::max()) return length;
    if (normalOut != nullptr) {
        *normalOut = CHostPoint{0.0f, 0.0f, 0.0f};
        if (bestAxis == 0) normalOut->x = bestSign;
        if (bestAxis == 1) normalOut->y = bestSign;
        if (bestAxis == 2) normalOut->z = bestSign;
    }
    // The fraction scales the caller's length, so 0.4 of 20 gives 8.
    return best * length;
}

int HostSegmentClear(const CHostPoint* from, const CHostPoint* to, Tavo::CEntity* entity, int flags) {
    ++World().segmentClears;
    // Only the thin test records its entity and flags and shows the segment to onSegment, and it
    // does so before the hit test runs.
    World().lastSegmentEntity = entity;
    World().lastSegmentFlags = flags;
    if (World().onSegment) World().onSegment(*from, *to);
    // The answer is 1 when no considered box is crossed and 0 otherwise.
    return AnyHit(from, to, 0.0f, entity, flags) ? 0 : 1;
}

int HostThickSegmentClear(const CHostPoint* from, const CHostPoint* to, float radius,
                          Tavo::CEntity* entity, int flags) {
    return AnyHit(from, to, radius, entity, flags) ? 0 : 1;
}

int HostEntityMoved(CHostPoint position, Tavo::CEntity* entity) {
    World().moved.push_back(entity);
    // An entity with no host data is still recorded, but nothing is written to it.
    if (auto* body = static_cast<HostBody*>(entity->GetHostData())) {
        body->position = Tavo::CVec3(position.x, position.y, position.z);
    }
    return 1;
}

int HostEntityTurned(CHostPoint, CHostPoint angles, Tavo::CEntity* entity) {
    World().turned.push_back(entity);
    // Only the y angle is kept, as the heading.
    if (auto* body = static_cast<HostBody*>(entity->GetHostData())) body->heading = angles.y;
    return 1;
}

bool HostFilterPoint(CHostPoint point) {
    // Without a rejectPoint predicate, every point passes.
    return !World().rejectPoint || !World().rejectPoint(point);
}

Tavo::CHostInterface MakeHostInterface(int maxEntities) {
    Tavo::CHostInterface host{};
    host.maxEntities = maxEntities;
    host.allocate = HostAllocate;
    host.free = HostFree;
    host.childCapacity = 10;
    host.clock = ReadClock;
    host.rayCast = HostRayCast;
    host.segmentClear = HostSegmentClear;
    host.thickSegmentClear = HostThickSegmentClear;
    // Debug drawing only appends to World(), where tests inspect it.
    host.drawLine = [](const CHostPoint* a, const CHostPoint* b, int r, int g, int bl) {
        World().lines.push_back({*a, *b, r, g, bl});
    };
    host.drawCross = [](const CHostPoint* p, int r, int g, int b) {
        World().crosses.push_back({*p, *p, r, g, b});
    };
    host.fileOpen = FileOpen;
    host.fileClose = FileClose;
    host.fileWrite = FileWrite;
    host.fileRead = FileRead;
    return host;
}

}  // namespace aihost
