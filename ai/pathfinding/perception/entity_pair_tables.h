// ai/pathfinding/perception/ holds the entity managers, entity-pair tables and
// sounds.
//
// The program's one set of entity-pair tables, shared by every entity
// manager: per unordered pair of entity slots, whether the line of sight is
// blocked, the distance, and until when each is valid. A pair computed for
// one entity serves its partner until it expires.
#pragma once

#include <cstdint>

namespace Tavo {

struct CEntityPairTables {
    std::int64_t slots = 0;  // entity slots the tables were made for
    std::int64_t pairs = 0;  // slots * (slots - 1) / 2
    std::uint8_t* lineOfSightBlocked = nullptr;
    float* distance = nullptr;
    float* distanceValidUntil = nullptr;
    float* lineOfSightValidUntil = nullptr;
};

// Pairs of `slots` entity slots, computed in 64 bits: 0 below two slots.
std::int64_t EntityPairCount(std::int64_t slots);
// Index of the unordered pair (a, b), a != b: b + a(a-1)/2 for b < a.
std::int64_t EntityPairIndex(std::int64_t a, std::int64_t b);

// The tables, or null while none exist.
CEntityPairTables* GetEntityPairTables();
// Makes the tables for `slots` when none exist and there is at least one
// pair (blocked bytes 1, floats 0); false only when memory runs out.
bool CreateEntityPairTables(std::int64_t slots);
void ReleaseEntityPairTables();
// Every entry 0, blocked bytes included.
void ClearEntityPairTables();

}  // namespace Tavo
