// ai/pathfinding/perception/ holds the entity managers, entity-pair tables and
// sounds.
//
// The world's sounds: a fixed pool of sound records on a free chain and an
// active chain, expired by the frame clock, and the hearing test the entity
// managers ask. Sounds enter through EmitSound; each type keeps its reserved
// number of records free for itself.
#pragma once

#include <cstdint>

#include "ai/core/brains/service.h"
#include "ai/core/engine/vec3.h"

namespace Tavo {

class CEntity;

// Sound types, one bit each.
enum ESoundType : std::int32_t {
    kSoundCombat = 1,
    kSoundWorld = 2,
    kSoundPlayer = 4,
    kSoundCarcass = 8,
    kSoundMeat = 16,
    kSoundDanger = 32,
    kSoundGarbage = 64,
};

struct CWorldSound {
    CVec3 position;
    CEntity* entity = nullptr;
    std::int32_t type = 0;
    std::int32_t radius = 0;
    float expiry = 0.0f;  // frame time; -1 never expires
    std::int32_t next = -1;
};

class CSoundManager : public CGlobalService {
public:
    static constexpr int kTypeCount = 7;
    static constexpr std::int32_t kDefaultPoolSize = 64;
    static constexpr float kNeverExpires = -1.0f;

    CSoundManager() = default;
    ~CSoundManager() override;
    CSoundManager(const CSoundManager&) = delete;
    CSoundManager& operator=(const CSoundManager&) = delete;

    bool Init(CXmlNode* node) override;
    bool ReadParam(CXmlNode* node) override;
    // Empties the pool.
    void UpdateComponent() override;
    // Expires the sounds due at the frame time; once per frame time.
    void Update() override;
    const CGlobalServiceDescriptor* GetClass() const override;
    // A positive pool at least as large as the reserved counts together.
    bool CheckConfiguration() const;

    // Whether an active sound of the emitter is audible to the listener.
    bool CanHear(const CEntity* listener, const CEntity* emitter);

    // Puts a sound of one type into the pool, lasting `duration` seconds of
    // frame time (negative: never expires). Answers its record index, or -1
    // for a type that is not one bit of the seven, or when the free records
    // left are reserved for other types.
    std::int32_t EmitSound(const CVec3& position, CEntity* entity, std::int32_t type, std::int32_t radius,
                           float duration);

    std::int32_t GetPoolSize() const { return m_poolSize; }
    std::int32_t GetReserved(int typeIndex) const { return m_reserved[typeIndex]; }
    std::int32_t GetActiveCount(int typeIndex) const { return m_active[typeIndex]; }
    std::int32_t GetFirstActive() const { return m_firstActive; }
    std::int32_t GetFirstFree() const { return m_firstFree; }
    const CWorldSound* GetSound(std::int32_t index) const;

    // Type bit to its place in the counts (Combat, World, Player, Danger,
    // Carcass, Meat, Garbage), or -1.
    static int TypeIndex(std::int32_t type);
    static const CGlobalServiceDescriptor& Descriptor();

private:
    void ResetPool();

    CWorldSound* m_pool = nullptr;
    std::int32_t m_poolSize = kDefaultPoolSize;
    std::int32_t m_reserved[kTypeCount] = {1, 1, 1, 1, 1, 1, 1};
    std::int32_t m_active[kTypeCount] = {};
    std::int32_t m_firstFree = -1;
    std::int32_t m_firstActive = -1;
    float m_lastUpdate = 0.0f;
};

// The sound manager of the running world, or null.
CSoundManager* GetSoundManager();

}  // namespace Tavo
