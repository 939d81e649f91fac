// The world manager's block: one function carves it, so that the size asked
// for and the pieces laid out can never disagree. Every piece is sized from
// the records of this build (pointers take their natural size).
#include <climits>
#include <cstring>

#include "physics/context/dyn.h"
#include "physics/context/joint.h"
#include "physics/context/mgr.h"
#include "physics/utils/aligned_memory.h"

namespace {

constexpr std::size_t kAlign = 16;

// Hands out pieces of a block, or only counts them when the base is null.
struct Carver {
    std::uint8_t* base;
    std::size_t used;

    template <typename T>
    T* Take(std::size_t count, bool zero = false) {
        used = (used + kAlign - 1) & ~(kAlign - 1);
        T* piece = base != nullptr ? reinterpret_cast<T*>(base + used) : nullptr;
        used += count * sizeof(T);
        if (piece != nullptr && zero) std::memset(static_cast<void*>(piece), 0, count * sizeof(T));
        return piece;
    }
};

struct Counts {
    std::int32_t objects, jointSlots, bodies, joints, pairs, active;
};

bool Read(const QfpContextSettings* s, Counts* c) {
    *c = {s->words[qfpSETTINGSOBJECTS], s->words[qfpSETTINGSJOINTSLOTS], s->words[qfpSETTINGSBODIES],
          s->words[qfpSETTINGSJOINTS],  s->words[qfpSETTINGSPAIRS],      s->words[qfpSETTINGSMAXACTIVE]};
    // Far-field entries and their list links are 10 bits wide.
    if (c->objects < 0 || c->objects > static_cast<std::int32_t>(qfpFARFIELDMAXENTRIES)) return false;
    // Joint slots are 16-bit, qfpNOSLOT excluded; link nodes name pool records.
    if (c->jointSlots < 0 || c->jointSlots >= qfpNOSLOT) return false;
    return c->bodies >= 0 && c->joints >= 0 && c->pairs >= 0 && c->active >= 0;
}

template <typename T>
void Attach(Carver& carver, QfpDynArray<T>& array, std::int32_t count, std::int32_t* index) {
    array.data = carver.Take<T>(count);
    array.index = index;
}

// Lays the manager out (or measures it, with a null base). The order of the
// pieces is fixed: record, dynamics arrays, pair table, far field, bitsets,
// rigid-body pool, joint pool, joint bitset, joint links, object pointers,
// work lists.
QfpMgr* Carve(Carver& carver, const Counts& c) {
    QfpMgr* manager = carver.Take<QfpMgr>(1, true);
    QfpMgr scratch{};
    QfpMgr& m = manager != nullptr ? *manager : scratch;
    const std::int32_t words = (c.objects + 31) / 32;
    m.bitsetWords = words;

    QfpDynArrays& a = m.dynArrays;
    a.indexTable = carver.Take<std::int32_t>(c.bodies);
    Attach(carver, a.frame, c.bodies, a.indexTable);
    Attach(carver, a.velocity, c.bodies, a.indexTable);
    Attach(carver, a.orientation, c.bodies, a.indexTable);
    Attach(carver, a.flags, c.bodies, a.indexTable);
    Attach(carver, a.mass, c.bodies, a.indexTable);
    Attach(carver, a.invSqrtMass, c.bodies, a.indexTable);
    Attach(carver, a.forceTorque, c.bodies, a.indexTable);
    Attach(carver, a.totalForce, c.bodies, a.indexTable);
    Attach(carver, a.acceleration, c.bodies, a.indexTable);
    Attach(carver, a.rotationAxis, c.bodies, a.indexTable);
    a.count = 0;
    a.capacity = c.bodies;

    // The pair table and far field lay themselves out from a cursor.
    carver.Take<std::uint8_t>(0);
    const std::size_t tableAt = carver.used;
    carver.used += QfpFarfieldPairTableGetSize(static_cast<std::uint32_t>(c.objects),
                                               static_cast<std::uint32_t>(c.pairs));
    carver.Take<std::uint8_t>(0);
    const std::size_t farfieldAt = carver.used;
    carver.used += sizeof(QfpFarfield);
    if (carver.base != nullptr) {
        std::uint8_t* cursor = carver.base + tableAt;
        m.pairTable = QfpFarfieldPairTableInit(&cursor, static_cast<std::uint32_t>(c.objects),
                                               static_cast<std::uint32_t>(c.pairs));
        m.farfield = reinterpret_cast<QfpFarfield*>(carver.base + farfieldAt);
    }

    m.used = carver.Take<std::uint32_t>(words, true);
    m.awake = carver.Take<std::uint32_t>(words, true);
    m.active = carver.Take<std::uint32_t>(words, true);
    m.mayActivate = carver.Take<std::uint32_t>(words, true);
    m.filed = carver.Take<std::uint32_t>(words, true);
    m.visited = carver.Take<std::uint32_t>(words, true);
    m.queued = carver.Take<std::uint32_t>(words, true);
    m.inSet = carver.Take<std::uint32_t>(words, true);

    m.dyns = carver.Take<QfpDyn>(c.bodies, true);
    m.dynStack = carver.Take<QfpDyn*>(c.bodies);
    m.dynCapacity = m.dynFree = c.bodies;
    if (c.joints > 0) {
        m.joints = carver.Take<QfpJoint>(c.joints, true);
        m.jointStack = carver.Take<QfpJoint*>(c.joints);
    }
    m.jointCapacity = m.jointFree = c.joints;

    m.jointSlotCapacity = c.jointSlots;
    if (c.jointSlots > 0) {
        m.jointSlots = carver.Take<std::uint32_t>((c.jointSlots + 31) / 32, true);
        m.jointLinks = carver.Take<QfpMgrJointLink>(2 * static_cast<std::size_t>(c.jointSlots));
        m.jointHeads = carver.Take<QfpMgrJointLink*>(c.objects, true);
    }
    m.objectCapacity = c.objects;
    m.activeCap = c.active;
    m.objects = carver.Take<QfpObj*>(c.objects, true);
    m.workList = carver.Take<std::uint16_t>(c.objects);
    m.partnerList = carver.Take<std::uint16_t>(c.objects);
    carver.Take<std::uint8_t>(0);
    return manager;
}

} // namespace

std::size_t QfpMgrGetMemorySize(const QfpContextSettings* settings) {
    Counts counts;
    if (!Read(settings, &counts)) return 0;
    Carver carver{nullptr, 0};
    Carve(carver, counts);
    // The allocator's block is advanced to 16 bytes; the size stays in 32 bits.
    return carver.used > INT32_MAX ? 0 : carver.used;
}

QfpMgr* QfpMgrCreate(const QfpContextSettings* settings, const QfpBoundingBox* worldBox, float worldScale,
                     std::uint32_t flags) {
    const std::size_t size = QfpMgrGetMemorySize(settings);
    if (size == 0) return nullptr;
    Counts counts;
    Read(settings, &counts);
    auto* block = static_cast<std::uint8_t*>(QfpMemAlignedAlloc(size, kAlign, qfpMEMHINTOBJECT));
    if (block == nullptr) return nullptr;
    Carver carver{block, 0};
    QfpMgr* m = Carve(carver, counts);
    m->blockSize = size;
    m->createFlags = flags;
    m->worldScale = worldScale;
    std::uint8_t* cursor = reinterpret_cast<std::uint8_t*>(m->farfield);
    QfpFarfieldInit(&cursor, m->pairTable, static_cast<std::uint32_t>(counts.objects), worldBox,
                    0.01f * worldScale);
    // Pools start full, record 0 on top.
    for (std::int32_t i = 0; i < counts.bodies; ++i) {
        m->dyns[i].manager = m;
        m->dyns[i].index = i;
        m->dynArrays.indexTable[i] = i;
        m->dynStack[counts.bodies - 1 - i] = &m->dyns[i];
    }
    for (std::int32_t i = 0; i < counts.joints; ++i) {
        m->joints[i].manager = m;
        m->joints[i].slot = qfpNOSLOT;
        m->jointStack[counts.joints - 1 - i] = &m->joints[i];
    }
    for (std::int32_t i = 0; i < 2 * counts.jointSlots; ++i) {
        m->jointLinks[i] = {nullptr, i + 1 < 2 * counts.jointSlots ? &m->jointLinks[i + 1] : nullptr};
    }
    m->freeLink = counts.jointSlots > 0 ? &m->jointLinks[0] : nullptr;
    return m;
}

std::int32_t QfpMgrDestroy(QfpMgr* manager) {
    QfpMemAlignedFree(manager);
    return 1;
}
