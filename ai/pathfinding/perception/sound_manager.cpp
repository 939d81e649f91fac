/*
 * Keeps a global, fixed pool of world sounds as two index-linked lists, free and active, threaded
 * through each sound's next field. EmitSound takes a free entry only if the unused reserves of the
 * other types still leave room. Update returns expired entries to the free list, at most once per
 * frame time, and CanHear walks the active list for the emitter's sounds within the listener's
 * range. Init must succeed first: it reads the pool size and seven per-type reserves, checks them
 * and builds the pool; gCurrent then points at the last manager to initialise.
 */
#include "ai/pathfinding/perception/sound_manager.h"

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/brains/brain_component.h"
#include "ai/core/config/config_number.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/time_manager.h"
#include "ai/pathfinding/perception/frame_time.h"
#include "ai/core/config/xml_node.h"

namespace Tavo {
namespace {

CGlobalService* CreateSoundManager() { return new CSoundManager(); }

const CGlobalServiceDescriptor gDescriptor("CSoundManager", CreateSoundManager);

CSoundManager* gCurrent = nullptr;

// The configuration keys of the reserved counts, in count order.
const char* const kReservedKeys[CSoundManager::kTypeCount] = {
    "NbReservedSoundsCombat",  "NbReservedSoundsWorld", "NbReservedSoundsPlayer", "NbReservedSoundsDanger",
    "NbReservedSoundsCarcass", "NbReservedSoundsMeat",  "NbReservedSoundsGarbage",
};
// The type bits in count order.
const std::int32_t kTypeBits[CSoundManager::kTypeCount] = {
    kSoundCombat, kSoundWorld, kSoundPlayer, kSoundDanger, kSoundCarcass, kSoundMeat, kSoundGarbage,
};

// Out-of-range values clamp to the 32-bit limits instead of wrapping.
std::int32_t ConfigInt(const char* text) {
    const long value = ParseConfigInteger(text);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

const CGlobalServiceDescriptor& CSoundManager::Descriptor() { return gDescriptor; }
const CGlobalServiceDescriptor* CSoundManager::GetClass() const { return &gDescriptor; }

CSoundManager* GetSoundManager() { return gCurrent; }

// Maps a single type bit to its position; a combined or unknown value gives -1, which EmitSound
// rejects.
int CSoundManager::TypeIndex(std::int32_t type) {
    for (int i = 0; i < kTypeCount; ++i) {
        if (kTypeBits[i] == type) return i;
    }
    return -1;
}

CSoundManager::~CSoundManager() {
    AiFree(m_pool);
    // Clears the global only if it still points at this manager.
    if (gCurrent == this) gCurrent = nullptr;
}

bool CSoundManager::Init(CXmlNode* node) {
    // Defaults are reset before parsing, so each Init starts from kDefaultPoolSize and one
    // reserved entry per type.
    m_poolSize = kDefaultPoolSize;
    for (std::int32_t& r : m_reserved) r = 1;
    m_lastUpdate = GetFrameTime();
    // A configuration failure returns before the old pool is touched.
    if (node == nullptr || !ConfigureFromChildren(*this, node) || !CheckConfiguration()) return false;
    AiFree(m_pool);
    m_pool = AiAllocArray<CWorldSound>(static_cast<std::size_t>(m_poolSize));
    if (m_pool == nullptr) return false;
    ResetPool();
    gCurrent = this;
    return true;
}

bool CSoundManager::ReadParam(CXmlNode* node) {
    if (node == nullptr || node->GetValue() == nullptr) return false;
    if (AsciiEqualNoCase(node->GetTag(), "MaxWorldSounds")) {
        m_poolSize = ConfigInt(node->GetValue());
        return true;
    }
    for (int i = 0; i < kTypeCount; ++i) {
        if (AsciiEqualNoCase(node->GetTag(), kReservedKeys[i])) {
            m_reserved[i] = ConfigInt(node->GetValue());
            return true;
        }
    }
    return false;
}

bool CSoundManager::CheckConfiguration() const {
    // Summed in 64 bits: seven large counts would wrap a 32-bit sum.
    std::int64_t reserved = 0;
    for (std::int32_t r : m_reserved) reserved += r;
    // For example, a pool of 16 with reserves summing to 7 passes, while a pool of 5 with seven
    // reserves of 1 fails.
    return m_poolSize > 0 && m_poolSize >= reserved;
}

void CSoundManager::ResetPool() {
    if (m_pool == nullptr) return;
    for (std::int32_t i = 0; i < m_poolSize; ++i) {
        m_pool[i] = CWorldSound{};
        // Chains every entry into the free list in index order, ending in -1.
        m_pool[i].next = i + 1 < m_poolSize ? i + 1 : -1;
    }
    m_firstFree = m_poolSize > 0 ? 0 : -1;
    m_firstActive = -1;
    for (std::int32_t& a : m_active) a = 0;
}

void CSoundManager::UpdateComponent() {
    ResetPool();
    m_lastUpdate = GetFrameTime();
}

void CSoundManager::Update() {
    const float now = GetFrameTime();
    // Expiry runs once per frame time; a second call with the same now returns at once.
    if (m_pool == nullptr || now == m_lastUpdate) return;
    // Walking by a pointer to the link lets a removal rewrite the predecessor's next, or
    // m_firstActive, in place.
    std::int32_t* link = &m_firstActive;
    while (*link != -1) {
        const std::int32_t i = *link;
        CWorldSound& sound = m_pool[i];
        // Timed sounds leave once their expiry is not after now, so an expiry equal to now already
        // frees them.
        if (sound.expiry != kNeverExpires && !(sound.expiry > now)) {
            *link = sound.next;
            sound.next = m_firstFree;
            m_firstFree = i;
            const int t = TypeIndex(sound.type);
            if (t >= 0) --m_active[t];
        } else {
            link = &sound.next;
        }
    }
    m_lastUpdate = now;
}

const CWorldSound* CSoundManager::GetSound(std::int32_t index) const {
    return m_pool != nullptr && index >= 0 && index < m_poolSize ? &m_pool[index] : nullptr;
}

std::int32_t CSoundManager::EmitSound(const CVec3& position, CEntity* entity, std::int32_t type, std::int32_t radius,
                                      float duration) {
    const int t = TypeIndex(type);
    if (m_pool == nullptr || t < 0) return -1;
    Update();
    // Example: a pool of 10, combat active 3, others 0, all reserves 1. Emitting combat gives idle
    // 7 and heldForOthers 6, leaving 1, so it succeeds. A further combat sound then finds 6 - 6 =
    // 0 and fails.
    std::int64_t idle = m_poolSize;
    std::int64_t heldForOthers = 0;
    for (int u = 0; u < kTypeCount; ++u) {
        idle -= m_active[u];
        if (u != t && m_reserved[u] > m_active[u]) heldForOthers += static_cast<std::int64_t>(m_reserved[u]) - m_active[u];
    }
    if (m_firstFree == -1 || idle - heldForOthers < 1) return -1;
    const std::int32_t i = m_firstFree;
    CWorldSound& sound = m_pool[i];
    m_firstFree = sound.next;
    sound.position = position;
    sound.entity = entity;
    sound.type = type;
    sound.radius = radius;
    // A negative duration makes the sound never expire.
    sound.expiry = duration < 0.0f ? kNeverExpires : GetFrameTime() + duration;
    // Pushed at the head of the active list, so newer sounds are walked first.
    sound.next = m_firstActive;
    m_firstActive = i;
    ++m_active[t];
    return i;
}

bool CSoundManager::CanHear(const CEntity* listener, const CEntity* emitter) {
    if (listener == nullptr || emitter == nullptr || m_pool == nullptr) return false;
    Update();
    const float now = GetFrameTime();
    const auto* hearing = static_cast<const CEntityHearingAcuteness*>(
        listener->GetAttribute(&CEntityHearingAcuteness::Descriptor()));
    for (std::int32_t i = m_firstActive; i != -1; i = m_pool[i].next) {
        const CWorldSound& sound = m_pool[i];
        // Only timed, unexpired sounds of this emitter count; never-expiring ones are skipped here
        // even though Update keeps them active.
        if (sound.entity != emitter || sound.expiry == kNeverExpires || !(sound.expiry > now)) continue;
        const float d2 = Vec3LengthSquared(Vec3Subtract(sound.position, listener->GetPosition()));
        const float r = static_cast<float>(sound.radius);
        // At zero distance the ratio would divide by zero, so the sound is heard there when its
        // radius is at least 1.
        if (d2 == 0.0f) {
            if (r >= 1.0f) return true;
            continue;
        }
        const float r2 = r * r;
        // Drops a zero radius and NaN ratios before the acuity test.
        if (!(r2 / d2 > 0.0f)) continue;
        // Heard when the distance is below radius times acuity: radius 10 with acuity 1.5 hears up
        // to 15 away (d2 < 225). Without the hearing attribute, every sound that passed the check
        // above counts.
        if (hearing == nullptr || d2 / r2 < hearing->value * hearing->value) return true;
    }
    return false;
}

}  // namespace Tavo
