/*
 * Owns the single program-wide set of pair tables, held in a file-local struct guarded by a made
 * flag. Pairs form a triangle: pair (a, b) with b < a sits at b + a(a-1)/2, so each unordered pair
 * has one entry and n slots fill indices 0 to n(n-1)/2 - 1.
 */
#include "ai/pathfinding/perception/entity_pair_tables.h"

#include "ai/core/memory/ai_memory.h"

namespace Tavo {
namespace {

CEntityPairTables gTables;
bool gMade = false;

}  // namespace

// The product is computed in 64 bits: 70000 slots give 2,449,965,000 pairs, beyond the 32-bit
// range.
std::int64_t EntityPairCount(std::int64_t slots) { return slots < 2 ? 0 : slots * (slots - 1) / 2; }

std::int64_t EntityPairIndex(std::int64_t a, std::int64_t b) {
    return b < a ? b + a * (a - 1) / 2 : a + b * (b - 1) / 2;
}

CEntityPairTables* GetEntityPairTables() { return gMade ? &gTables : nullptr; }

bool CreateEntityPairTables(std::int64_t slots) {
    const std::int64_t pairs = EntityPairCount(slots);
    // Existing tables are kept whatever `slots` is, and fewer than two slots succeed with no
    // tables at all.
    if (gMade || pairs < 1) return true;
    const auto n = static_cast<std::size_t>(pairs);
    CEntityPairTables t;
    t.slots = slots;
    t.pairs = pairs;
    t.lineOfSightBlocked = AiAllocArray<std::uint8_t>(n);
    t.distance = AiAllocArray<float>(n);
    t.distanceValidUntil = AiAllocArray<float>(n);
    t.lineOfSightValidUntil = AiAllocArray<float>(n);
    // All or nothing: if any allocation failed, every array is freed, including those that
    // succeeded.
    if (t.lineOfSightBlocked == nullptr || t.distance == nullptr || t.distanceValidUntil == nullptr ||
        t.lineOfSightValidUntil == nullptr) {
        AiFree(t.lineOfSightBlocked);
        AiFree(t.distance);
        AiFree(t.distanceValidUntil);
        AiFree(t.lineOfSightValidUntil);
        return false;
    }
    // Entries start blocked, so a pair read before its first ray test reports no line of sight.
    for (std::size_t i = 0; i < n; ++i) t.lineOfSightBlocked[i] = 1;
    gTables = t;
    gMade = true;
    return true;
}

void ReleaseEntityPairTables() {
    if (!gMade) return;
    AiFree(gTables.lineOfSightBlocked);
    AiFree(gTables.distance);
    AiFree(gTables.distanceValidUntil);
    AiFree(gTables.lineOfSightValidUntil);
    gTables = CEntityPairTables{};
    gMade = false;
}

void ClearEntityPairTables() {
    if (!gMade) return;
    // Unlike creation, this sets the blocked bytes to 0, so until recomputed a pair reads as a
    // clear line of sight.
    for (std::int64_t i = 0; i < gTables.pairs; ++i) {
        gTables.lineOfSightBlocked[i] = 0;
        gTables.distance[i] = 0.0f;
        gTables.distanceValidUntil[i] = 0.0f;
        gTables.lineOfSightValidUntil[i] = 0.0f;
    }
}

}  // namespace Tavo
