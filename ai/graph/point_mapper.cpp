/*
 * Builds, reads and writes a table that maps each point of one container graph to the nearest
 * visible point of every other container. Build makes a wrapper for each "Container" child, fills
 * the table through FindNearestPoint while m_containers points at those wrappers, then deletes
 * them. Init prefers a stored block from a "RawData" child and builds only when that is missing,
 * refused or forced. Clear frees everything that m_count covers, so each loader starts with Clear
 * and Allocate to keep the names, counts and rows in step with the count. WriteBlock emits the
 * same layout that ReadBlock parses.
 */
#include "ai/graph/point_mapper.h"

#include <cmath>
#include <cstring>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/config/ascii.h"
#include "ai/core/config/config_number.h"
#include "ai/core/engine/engine.h"
#include "ai/core/engine/vec3.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/block_io.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_wrapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/graph/vertex_target.h"
#include "ai/services/named_object_list.h"

namespace Tavo {
namespace {

constexpr char kHeader[] = "Halvern Point mapping data";
constexpr std::size_t kHeaderLength = sizeof kHeader - 1;
constexpr std::uint32_t kVersion = 1;
// The header text and its length are written and checked byte for byte, so the two must stay in
// step.
static_assert(kHeaderLength == 26);

// The segment test of the mapping: static geometry only.
constexpr int kSegmentFlags = 2;

CGlobalService* CreatePointMapper() { return new CPointMapper(); }

const CGlobalServiceDescriptor gDescriptor("CPointMapper", CreatePointMapper);

// Accepts "1", "yes" or "true" in any case; any other value, or none, keeps a stored block usable.
bool AsksForRebuild(const char* value) {
    return value != nullptr &&
           (AsciiEqualNoCase(value, "1") || AsciiEqualNoCase(value, "yes") || AsciiEqualNoCase(value, "true"));
}

}  // namespace

const CGlobalServiceDescriptor& CPointMapper::Descriptor() { return gDescriptor; }

const CGlobalServiceDescriptor* CPointMapper::GetClass() const { return &gDescriptor; }

CPointMapper::~CPointMapper() { Clear(); }

void CPointMapper::Clear() {
    // Every row is freed for each i below m_count. Rows left null (an empty container or a partly
    // made table) are skipped, and the diagonal entries are null.
    for (std::uint16_t i = 0; i < m_count; ++i) {
        if (m_names != nullptr) AiFree(m_names[i]);
        if (m_map != nullptr && m_map[i] != nullptr) {
            for (std::uint16_t j = 0; j < m_count; ++j) AiFree(m_map[i][j]);
            AiFree(m_map[i]);
        }
    }
    AiFree(m_names);
    AiFree(m_pointCounts);
    AiFree(m_map);
    m_names = nullptr;
    m_pointCounts = nullptr;
    m_map = nullptr;
    m_count = 0;
}

bool CPointMapper::Allocate(std::uint16_t n) {
    Clear();
    // Zero containers leave everything null, which every accessor treats as an empty table.
    if (n == 0) return true;
    m_names = AiAllocArray<char*>(n);
    m_pointCounts = AiAllocArray<std::uint16_t>(n);
    m_map = AiAllocArray<std::uint16_t**>(n);
    if (m_names == nullptr || m_pointCounts == nullptr || m_map == nullptr) {
        Clear();
        return false;
    }
    // Null names and rows, with zero counts, let Clear free a table that fails halfway through
    // filling.
    for (std::uint16_t i = 0; i < n; ++i) {
        m_names[i] = nullptr;
        m_pointCounts[i] = 0;
        m_map[i] = nullptr;
    }
    m_count = n;
    return true;
}

std::uint16_t CPointMapper::GetPointCount(std::uint16_t container) const {
    return container < m_count ? m_pointCounts[container] : 0;
}

const char* CPointMapper::GetContainerName(std::uint16_t container) const {
    return container < m_count ? m_names[container] : nullptr;
}

std::uint16_t CPointMapper::GetEntry(std::uint16_t i, std::uint16_t j, std::uint16_t point) const {
    // The point is checked against container i's count, and a null row covers both an empty
    // container and the diagonal.
    if (i >= m_count || j >= m_count || point >= m_pointCounts[i] || m_map[i] == nullptr || m_map[i][j] == nullptr) {
        return kNoPoint;
    }
    return m_map[i][j][point];
}

bool CPointMapper::FindContainer(const char* name, std::uint16_t& index) const {
    // The loop variable is the out parameter, so a miss leaves index equal to the container count.
    for (index = 0; index < m_count; ++index) {
        if (name != nullptr && m_names[index] != nullptr && AsciiEqualNoCase(m_names[index], name)) return true;
    }
    return false;
}

bool CPointMapper::MapPoint(const CVertexTarget& target, std::uint16_t container, std::uint16_t& point) const {
    std::uint16_t vertex = 0;
    std::uint16_t own = 0;
    if (!target.GetVertexRef(vertex, own)) return false;
    // A point already in the wanted container maps to itself without consulting the table.
    if (own == container) {
        point = vertex;
        return true;
    }
    // GetEntry answers kNoPoint outside the table: a stale reference maps
    // to nothing instead of reading past a row.
    point = GetEntry(own, container, vertex);
    return point != kNoPoint;
}

std::uint16_t CPointMapper::FindNearestPoint(std::uint16_t, std::uint16_t target, const CVec3& p) const {
    // Only meaningful during Build, while m_containers is set; at any other time it answers
    // kNoPoint. The source container is not used.
    if (m_containers == nullptr || target >= m_count || m_containers[target] == nullptr) return kNoPoint;
    const CGraphWrapper& container = *m_containers[target];
    std::uint16_t best = kNoPoint;
    // The largest finite float, so the first visible point in the height window always wins.
    float bestDistance = 3.4028235e38f;
    const std::uint16_t count = container.GetPointCount();
    for (std::uint16_t k = 0; k < count; ++k) {
        const CVec3* q = container.GetPointPosition(k);
        if (q == nullptr) continue;
        // The window applies both ways: with the default 1.5 m, points more than 1.5 m above or
        // below are skipped.
        if (std::fabs(q->y - p.y) > m_maxDeltaUp) continue;
        const CVec3 d = Vec3Subtract(*q, p);
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        // The segment test runs without an entity. Only a strictly nearer visible point replaces
        // the best, so the first of equally near points is kept.
        if (distance <= bestDistance && IsSegmentClear(p, *q, nullptr, kSegmentFlags) && distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return best;
}

bool CPointMapper::MakeContainers(CXmlNode* node, CGraphWrapper** containers) {
    std::uint16_t made = 0;
    // Stops after m_count containers; Build counted the "Container" children before it allocated,
    // so both passes see the same children.
    for (std::uint32_t c = 0; c < node->GetChildCount() && made < m_count; ++c) {
        CXmlNode* child = node->GetChild(c);
        if (!AsciiEqualNoCase(child->GetTag(), "Container")) continue;
        const char* className = child->GetAttribute("Class");
        const CGraphWrapperDescriptor* cls = className != nullptr ? CGraphWrapperDescriptor::Find(className) : nullptr;
        const char* name = ObjectNameOf(child);
        // The creator is given the world's graph manager. A missing class, creator or object makes
        // the container null, and that counts as a failure.
        CGraphWrapper* container = cls != nullptr && cls->GetCreator() != nullptr
                                       ? cls->GetCreator()(GetWorldGraphManager())
                                       : nullptr;
        // A name that a block could not carry back is refused here too.
        const bool ok = container != nullptr && container->Init(child) && name != nullptr &&
                        std::strlen(name) < kNameBuffer && (m_names[made] = AiStrDup(name)) != nullptr;
        if (!ok) {
            // Only the container that has not yet been stored is deleted here; Build deletes those
            // already in the array.
            delete container;
            return false;
        }
        containers[made++] = container;
    }
    // False when fewer containers were made than were counted.
    return made == m_count;
}

bool CPointMapper::Build(CXmlNode* node) {
    Clear();
    if (node == nullptr) return false;
    std::uint32_t n = 0;
    for (std::uint32_t c = 0; c < node->GetChildCount(); ++c) {
        if (AsciiEqualNoCase(node->GetChild(c)->GetTag(), "Container")) ++n;
    }
    if (n == 0) return true;
    // Point indexes and the count are 16-bit in the block.
    if (n >= kNoPoint || !Allocate(static_cast<std::uint16_t>(n))) return false;
    CGraphWrapper** containers = AiAllocArray<CGraphWrapper*>(n);
    bool built = containers != nullptr;
    if (built) {
        // Nulls let the clean-up below delete every slot whether or not a container was made for
        // it.
        for (std::uint32_t i = 0; i < n; ++i) containers[i] = nullptr;
        built = MakeContainers(node, containers);
    }
    if (built) {
        m_containers = containers;
        // Point counts are read from the wrappers, i.e. the graphs' vertex counts cut to 16 bits.
        for (std::uint16_t i = 0; i < m_count && built; ++i) m_pointCounts[i] = containers[i]->GetPointCount();
        for (std::uint16_t i = 0; i < m_count && built; ++i) {
            if (m_pointCounts[i] == 0) continue;
            // Rows exist only for non-empty containers. Each holds one array per other container,
            // with one entry per point. The cost grows with the product of the point counts of
            // every pair of containers.
            m_map[i] = AiAllocArray<std::uint16_t*>(m_count);
            built = m_map[i] != nullptr;
            for (std::uint16_t j = 0; j < m_count && built; ++j) m_map[i][j] = nullptr;
            for (std::uint16_t j = 0; j < m_count && built; ++j) {
                if (j == i) continue;
                m_map[i][j] = AiAllocArray<std::uint16_t>(m_pointCounts[i]);
                built = m_map[i][j] != nullptr;
                for (std::uint16_t k = 0; k < m_pointCounts[i] && built; ++k) {
                    const CVec3* p = containers[i]->GetPointPosition(k);
                    m_map[i][j][k] = p != nullptr ? FindNearestPoint(i, j, *p) : kNoPoint;
                }
            }
        }
        // Reset before the wrappers are deleted, so FindNearestPoint never reaches a freed
        // container; the table keeps only indexes.
        m_containers = nullptr;
    }
    if (containers != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i) delete containers[i];
        AiFree(containers);
    }
    // Any failure, including one while allocating rows, leaves an empty table.
    if (!built) Clear();
    return built;
}

bool CPointMapper::Init(CXmlNode* node) {
    if (node == nullptr) return false;
    // Defaults to 1.5 m. A negative or unparsable-to-negative value keeps the default, while 0
    // allows only points at the same height.
    m_maxDeltaUp = 1.5f * GetOneMeter();
    if (const char* value = node->GetAttribute("MaxDeltaUp")) {
        const float given = ParseConfigReal(value);
        if (given >= 0.0f) m_maxDeltaUp = given;
    }
    if (!AsksForRebuild(node->GetAttribute("ForceRebuild"))) {
        CXmlNode* rawData = node->FindChild("RawData");
        // A stored block that reads well and matches the world's graphs is used as it is, with no
        // building and no output file.
        if (rawData != nullptr && ReadRawData(rawData)) return true;
        // A good block that could not be held in memory is no reason for an
        // empty table: without containers to compute it from, Init fails.
        if (rawData != nullptr && m_readOutOfMemory && node->FindChild("Container") == nullptr) return false;
    }
    // Reached when the block is forced aside, missing or refused. Build then clears whatever the
    // failed read left.
    if (!Build(node)) return false;
    const char* output = node->GetAttribute("OutputFile");
    // A path that would not fit the conversion buffer is passed over. Init's result does not
    // depend on whether the file is written.
    if (output != nullptr && std::strlen(output) < kNameBuffer) {
        char path[kNameBuffer];
        if (ToBackslashPath(output, path)) WriteFile(path);
    }
    return true;
}

bool CPointMapper::ReadBlock(IBlockInput& in) {
    Clear();
    m_readOutOfMemory = false;
    std::uint16_t n = 0;
    // Layout after the header: the container count, the 16-bit point counts, the NUL-ended names,
    // then, for each container with points and each other container, one 16-bit entry per point.
    if (!ReadHeader(in, kHeader, kHeaderLength, kVersion) || !ReadLe16(in, n)) return false;
    // Every container takes at least three bytes (its count and a NUL): a
    // block that says it is shorter is refused before anything is made.
    if (in.Remaining() != SIZE_MAX && in.Remaining() < 3u * n) return false;
    if (!Allocate(n)) {
        // Marked so that Init can tell a refused allocation from a bad block.
        m_readOutOfMemory = true;
        return false;
    }
    bool read = true;
    for (std::uint16_t i = 0; i < n && read; ++i) read = ReadLe16(in, m_pointCounts[i]);
    char name[kNameBuffer];
    for (std::uint16_t i = 0; i < n && read; ++i) {
        std::size_t length = 0;
        for (;;) {
            char c = 0;
            // A name must leave room for its NUL in the buffer.
            if (in.Read(&c, 1, 1) != 1 || (c != '\0' && length + 1 >= kNameBuffer)) {
                read = false;
                break;
            }
            name[length++] = c;
            if (c == '\0') break;
        }
        if (read && (m_names[i] = AiStrDup(name)) == nullptr) {
            read = false;
            m_readOutOfMemory = true;
        }
    }
    for (std::uint16_t i = 0; i < n && read; ++i) {
        // A container without points has no row in the block, matching WriteBlock, whose point
        // loop writes nothing for it.
        if (m_pointCounts[i] == 0) continue;
        m_map[i] = AiAllocArray<std::uint16_t*>(n);
        read = m_map[i] != nullptr;
        m_readOutOfMemory = !read;
        for (std::uint16_t j = 0; j < n && read; ++j) m_map[i][j] = nullptr;
        for (std::uint16_t j = 0; j < n && read; ++j) {
            if (j == i) continue;
            m_map[i][j] = AiAllocArray<std::uint16_t>(m_pointCounts[i]);
            read = m_map[i][j] != nullptr;
            m_readOutOfMemory = !read;
            for (std::uint16_t k = 0; k < m_pointCounts[i] && read; ++k) {
                // An entry must name a point of container j.
                read = ReadLe16(in, m_map[i][j][k]) && (m_map[i][j][k] == kNoPoint || m_map[i][j][k] < m_pointCounts[j]);
            }
        }
    }
    if (!read) Clear();
    return read;
}

bool CPointMapper::MatchesWorldGraphs() const {
    const CGraphManager* manager = GetWorldGraphManager();
    for (std::uint16_t i = 0; i < m_count; ++i) {
        // A vertex count other than the stored point count rejects the whole table.
        const CSpatialGraph* graph = manager != nullptr ? manager->FindGraph(m_names[i]) : nullptr;
        if (graph == nullptr || graph->GetVertexCount() != m_pointCounts[i]) return false;
    }
    return true;
}

bool CPointMapper::ReadRawData(CXmlNode* node) {
    Clear();
    m_readOutOfMemory = false;
    // The block is read from the world's data source, through the "RawData" node.
    CRawDataInput in(GetWorldDataSource(), node);
    // A table made for other graphs would hand out indexes they do not have.
    const bool read = in.IsOpen() && ReadBlock(in) && MatchesWorldGraphs();
    if (!read) Clear();
    return read;
}

bool CPointMapper::WriteBlock(IBlockOutput& out) const {
    bool written = WriteHeader(out, kHeader, kHeaderLength, kVersion) && WriteLe16(out, m_count);
    for (std::uint16_t i = 0; i < m_count && written; ++i) written = WriteLe16(out, m_pointCounts[i]);
    for (std::uint16_t i = 0; i < m_count && written; ++i) {
        // Each name is written with its NUL, which is how ReadBlock finds where it ends.
        const std::size_t bytes = std::strlen(m_names[i]) + 1;
        written = out.Write(m_names[i], 1, bytes) == bytes;
    }
    for (std::uint16_t i = 0; i < m_count && written; ++i) {
        for (std::uint16_t j = 0; j < m_count && written; ++j) {
            if (j == i) continue;
            // The diagonal is skipped, as ReadBlock expects, and GetEntry yields kNoPoint for any
            // row that is absent.
            for (std::uint16_t k = 0; k < m_pointCounts[i] && written; ++k) written = WriteLe16(out, GetEntry(i, j, k));
        }
    }
    return written;
}

bool CPointMapper::WriteFile(const char* path) const {
    if (path == nullptr) return false;
    // Opened in binary mode so the 16-bit values are written unchanged.
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

}  // namespace Tavo
