/*
 * Keeps every cover claim as a (holder, entity, graph, vertex) record in one function-local static
 * vector, searched linearly. Whether ForgetEntity is registered as the engine's entity-removed
 * hook also marks whether the records are current: Watching clears them and registers again when
 * the hook is gone, and the lookups report no claims without it. ClaimCover drops the holder's
 * earlier claim for the entity before adding the new one, and ForgetEntity drops every claim made
 * for an entity that leaves.
 */
#include "ai/graph/cover_claims.h"

#include <vector>

#include "ai/core/engine/world.h"

namespace Tavo {
namespace {

struct Claim {
    const void* holder;
    const CEntity* entity;
    const CSpatialGraph* graph;
    std::int32_t vertex;
};

std::vector<Claim>& Claims() {
    static std::vector<Claim> claims;
    return claims;
}

void ForgetEntity(CEntity* entity, void*) {
    std::vector<Claim>& claims = Claims();
    // Walking backward lets erasing go on without skipping records; every claim for the entity
    // goes, whatever its holder.
    for (std::size_t i = claims.size(); i-- > 0;) {
        if (claims[i].entity == entity) claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// The claims are kept while their removal hook is registered: a world's
// end releases the engine's hooks, and with them every claim of its
// entities.
bool Watching() {
    if (HasEntityRemovedCallback(ForgetEntity, nullptr)) return true;
    Claims().clear();
    AddEntityRemovedCallback(ForgetEntity, nullptr);
    // False when registering did not take, so ClaimCover refuses a claim nothing would clear
    // later.
    return HasEntityRemovedCallback(ForgetEntity, nullptr);
}

}  // namespace

bool ClaimCover(const void* holder, const CEntity* entity, const CSpatialGraph* graph, std::int32_t vertex) {
    if (entity == nullptr || graph == nullptr || vertex < 0 || !Watching()) return false;
    // The entity that already holds the vertex passes this check and may claim it again.
    if (IsCoverTakenByOther(graph, vertex, entity)) return false;
    // Done before adding, so each holder and entity pair has at most one record.
    ReleaseCover(holder, entity);
    Claims().push_back({holder, entity, graph, vertex});
    return true;
}

void ReleaseCover(const void* holder, const CEntity* entity) {
    std::vector<Claim>& claims = Claims();
    for (std::size_t i = 0; i < claims.size(); ++i) {
        if (claims[i].holder == holder && claims[i].entity == entity) {
            claims.erase(claims.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

const CEntity* CoverHolder(const CSpatialGraph* graph, std::int32_t vertex) {
    if (!HasEntityRemovedCallback(ForgetEntity, nullptr)) return nullptr;  // stale: their world ended
    for (const Claim& claim : Claims()) {
        if (claim.graph == graph && claim.vertex == vertex) return claim.entity;
    }
    return nullptr;
}

bool IsCoverTakenByOther(const CSpatialGraph* graph, std::int32_t vertex, const CEntity* entity) {
    if (!HasEntityRemovedCallback(ForgetEntity, nullptr)) return false;
    for (const Claim& claim : Claims()) {
        if (claim.graph == graph && claim.vertex == vertex && claim.entity != entity) return true;
    }
    return false;
}

}  // namespace Tavo
