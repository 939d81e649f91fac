/*
 * Indexes a graph's vertices by coordinate so nearby vertices are found by index ranges instead of
 * by distance to each vertex. For each axis, m_sorted holds vertex indices in coordinate order and
 * m_ranks its inverse; both are computed or read from the block, and a read is checked by
 * IsConsistent. FillSearchCaches then derives m_keys, the coordinate of each sorted entry, and
 * m_crossRanks, each sorted entry's ranks on the other two axes. FindCandidates uses RangeEnd to
 * bound each axis, scans the narrowest axis's slab and keeps in m_candidates the entries inside
 * the other two rank ranges.
 */
#include "ai/graph/find_nearest_data.h"

#include <algorithm>
#include <cmath>

#include "ai/core/memory/ai_memory.h"
#include "ai/core/engine/vec3.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/block_io.h"
#include "ai/graph/find_nearest_block.h"
#include "ai/graph/spatial_graph.h"

namespace Tavo {
namespace {

CGraphData* CreateFindNearestData(CSpatialGraph* graph) { return new CFindNearestData(graph); }

const CGraphDataDescriptor gDescriptor("CFindNearestData", CreateFindNearestData);

// Axis 0 is x, 1 is y; any other value gives z.
float Axis(const CVec3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Coordinate order with NaN above every number, so that sorting stays a
// strict weak order whatever the graph holds.
bool Below(float a, float b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

}  // namespace

const CGraphDataDescriptor& CFindNearestData::Descriptor() { return gDescriptor; }

const CGraphDataDescriptor* CFindNearestData::GetClass() const { return &gDescriptor; }

// The vertex count is taken at construction so that Read can allocate before any Compute.
CFindNearestData::CFindNearestData(CSpatialGraph* graph)
    : m_graph(graph), m_count(graph != nullptr ? graph->GetVertexCount() : 0) {}

CFindNearestData::~CFindNearestData() { Release(); }

void CFindNearestData::Release() {
    AiFree(m_sorted);
    AiFree(m_ranks);
    AiFree(m_candidates);
    AiFree(m_keys);
    AiFree(m_crossRanks);
    m_sorted = m_ranks = m_candidates = m_crossRanks = nullptr;
    m_keys = nullptr;
}

// Rows for the three axes lie end to end, row a at offset a * N; the cross ranks take two slots
// per entry per axis, hence 6 * N.
bool CFindNearestData::Allocate() {
    Release();
    // An empty graph has nothing to allocate and is refused.
    if (m_count <= 0) return false;
    const auto n = static_cast<std::size_t>(m_count);
    m_sorted = AiAllocArray<std::int32_t>(3 * n);
    m_ranks = AiAllocArray<std::int32_t>(3 * n);
    m_candidates = AiAllocArray<std::int32_t>(n);
    m_keys = AiAllocArray<float>(3 * n);
    m_crossRanks = AiAllocArray<std::int32_t>(6 * n);
    if (m_sorted != nullptr && m_ranks != nullptr && m_candidates != nullptr && m_keys != nullptr &&
        m_crossRanks != nullptr) {
        return true;
    }
    Release();
    return false;
}

const std::int32_t* CFindNearestData::GetSorted(int axis) const {
    return m_sorted != nullptr && axis >= 0 && axis < 3 ? m_sorted + axis * m_count : nullptr;
}

const std::int32_t* CFindNearestData::GetRanks(int axis) const {
    return m_ranks != nullptr && axis >= 0 && axis < 3 ? m_ranks + axis * m_count : nullptr;
}

float CFindNearestData::VertexCoordinate(int axis, std::int32_t position) const {
    // `position` is a place in the axis's sorted row, not a vertex index.
    return Axis(m_graph->GetVertex(m_sorted[axis * m_count + position])->GetPosition(), axis);
}

bool CFindNearestData::Compute() {
    Release();
    m_count = m_graph != nullptr ? m_graph->GetVertexCount() : 0;
    // An empty graph computes to no rows and still succeeds, whereas Read refuses it.
    if (m_count == 0) return true;
    // The rows hold indices 0..N-1: a graph with empty slots has none to give.
    if (m_graph->GetLastVertexIndex() + 1 != m_count || !Allocate()) return false;
    for (int a = 0; a < 3; ++a) {
        std::int32_t* row = m_sorted + a * m_count;
        for (std::int32_t i = 0; i < m_count; ++i) row[i] = i;
        std::sort(row, row + m_count, [this, a](std::int32_t l, std::int32_t r) {
            return Below(Axis(m_graph->GetVertex(l)->GetPosition(), a), Axis(m_graph->GetVertex(r)->GetPosition(), a));
        });
        // The inverse: for x coordinates 5, 1, 3 of vertices 0, 1, 2 the row is [1, 2, 0] and the
        // ranks are [2, 0, 1].
        for (std::int32_t j = 0; j < m_count; ++j) m_ranks[a * m_count + row[j]] = j;
    }
    FillSearchCaches();
    return true;
}

bool CFindNearestData::IsConsistent() const {
    const bool dense = m_graph != nullptr && m_graph->GetVertexCount() == m_count &&
                       m_graph->GetLastVertexIndex() + 1 == m_count;
    if (!dense) return false;
    for (int a = 0; a < 3; ++a) {
        const std::int32_t* row = m_sorted + a * m_count;
        const std::int32_t* ranks = m_ranks + a * m_count;
        for (std::int32_t j = 0; j < m_count; ++j) {
            // ranks[row[j]] == j for every j makes the row one-to-one, so both
            // are permutations and each the other's inverse.
            if (row[j] < 0 || row[j] >= m_count || ranks[row[j]] != j) return false;
            // Order is checked against the graph's current positions, so a block whose order no
            // longer fits the vertices is refused.
            if (j > 0 && Below(VertexCoordinate(a, j), VertexCoordinate(a, j - 1))) return false;
        }
    }
    return true;
}

CVec3 CFindNearestData::PositionOf(std::int32_t vertex) const {
    // Each vertex's rank on an axis gives its place in that axis's sorted order, from which the
    // coordinate is taken.
    return CVec3(Coordinate(0, m_ranks[vertex]), Coordinate(1, m_ranks[m_count + vertex]),
                 Coordinate(2, m_ranks[2 * m_count + vertex]));
}

void CFindNearestData::FillSearchCaches() {
    for (int a = 0; a < 3; ++a) {
        const int o1 = (a + 1) % 3;
        const int o2 = (a + 2) % 3;
        for (std::int32_t j = 0; j < m_count; ++j) {
            const std::int32_t v = m_sorted[a * m_count + j];
            m_keys[a * m_count + j] = VertexCoordinate(a, j);
            // Pairs are interleaved; on axis 0 each entry keeps its y rank then its z rank, on
            // axis 1 its z rank then its x rank.
            m_crossRanks[2 * (a * m_count + j)] = m_ranks[o1 * m_count + v];
            m_crossRanks[2 * (a * m_count + j) + 1] = m_ranks[o2 * m_count + v];
        }
    }
}

bool CFindNearestData::Read(CXmlNode* node) {
    if (m_count <= 0 || node == nullptr) return false;
    CRawDataInput in(GetWorldDataSource(), node->FindChild("RawData"));
    return in.IsOpen() && ReadBlock(in);
}

bool CFindNearestData::ReadBlock(IBlockInput& in) {
    // Allocate uses the count from construction; IsConsistent later compares it with the graph.
    if (!Allocate()) return false;
    const auto words = 3 * static_cast<std::size_t>(m_count);
    const bool read = ReadHeader(in, kFindNearestHeader, kFindNearestHeaderLength, kFindNearestVersion) &&
                      ReadWords(in, m_sorted, words) && ReadWords(in, m_ranks, words) && IsConsistent();
    if (read) {
        FillSearchCaches();
    } else {
        Release();
    }
    return read;
}

bool CFindNearestData::Write(const char* path) {
    if (m_sorted == nullptr || m_ranks == nullptr || m_count <= 0) return false;
    CHostFile file(path, "wb");
    return file.IsOpen() && WriteBlock(file);
}

bool CFindNearestData::WriteBlock(IBlockOutput& out) const {
    if (m_sorted == nullptr || m_ranks == nullptr || m_count <= 0) return false;
    const auto words = 3 * static_cast<std::size_t>(m_count);
    return WriteHeader(out, kFindNearestHeader, kFindNearestHeaderLength, kFindNearestVersion) &&
           WriteWords(out, m_sorted, words) && WriteWords(out, m_ranks, words);
}

// With `first` the lowest sorted place holding the same coordinate as `position`, otherwise the
// highest.
std::int32_t CFindNearestData::RunEnd(int axis, std::int32_t position, bool first) const {
    const float k = Coordinate(axis, position);
    // The common case: the neighbour on that side already differs, so no search is needed.
    if (first ? position == 0 || Below(Coordinate(axis, position - 1), k)
              : position == m_count - 1 || Below(k, Coordinate(axis, position + 1))) {
        return position;
    }
    // The run of equal coordinates around the position, by binary search.
    std::int32_t lo = first ? 0 : position;
    std::int32_t hi = first ? position : m_count - 1;
    while (lo < hi) {
        if (first) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            if (Below(Coordinate(axis, mid), k)) lo = mid + 1; else hi = mid;
        } else {
            // Rounding the midpoint up keeps lo = mid from looping forever when hi is lo + 1.
            const std::int32_t mid = lo + (hi - lo + 1) / 2;
            if (Below(k, Coordinate(axis, mid))) hi = mid - 1; else lo = mid;
        }
    }
    return lo;
}

std::int32_t CFindNearestData::RangeEnd(int axis, float x, bool first) const {
    std::int32_t lo = 0;
    std::int32_t hi = m_count - 1;
    // Narrows to neighbouring places lo and hi; hi moves only when x is below a key and lo only
    // when x is above one.
    while (lo < hi - 1) {
        const std::int32_t mid = (lo + hi) / 2;
        const float k = Coordinate(axis, mid);
        if (x < k) {
            hi = mid;
        } else if (x > k) {
            lo = mid;
        } else {
            return RunEnd(axis, mid, first);
        }
    }
    const float kLo = Coordinate(axis, lo);
    const float kHi = Coordinate(axis, hi);
    // A bound above both can only happen at the top end of the row, so every coordinate lies below
    // the range's low bound; the mirror case holds for the high bound.
    if (first && x > kLo && x > kHi) return -1;
    if (!first && x < kLo && x < kHi) return -1;
    // Outside the pair the nearer end is known without distances, which a
    // value far beyond the coordinates would round to a tie.
    std::int32_t nearest = lo;
    if (x >= kHi) {
        nearest = hi;
    } else if (!(x <= kLo)) {
        // Between the pair the closer coordinate is taken: for keys 1 and 4 and x = 3, distances 4
        // and 1 pick hi.
        nearest = (x - kHi) * (x - kHi) <= (x - kLo) * (x - kLo) ? hi : lo;
    }
    return RunEnd(axis, nearest, first);
}

std::int32_t CFindNearestData::FindCandidates(const CVec3& position, float heightWindow) {
    // The rows are used only while the graph still has the same dense vertex count they were built
    // for.
    if (m_sorted == nullptr || m_count <= 0 || m_graph == nullptr || m_graph->GetVertexCount() != m_count ||
        m_graph->GetLastVertexIndex() + 1 != m_count) {
        return 0;
    }
    const float radius = m_graph->GetRadius();
    std::int32_t lo[3];
    std::int32_t hi[3];
    for (int a = 0; a < 3; ++a) {
        const float c = Axis(position, a);
        // The graph's radius bounds x and z; the height window bounds y.
        const float w = a == 1 ? heightWindow : radius;
        lo[a] = RangeEnd(a, c - w, true);
        hi[a] = RangeEnd(a, c + w, false);
        // A negative window gives ends in the wrong order: nothing lies inside.
        if (lo[a] < 0 || hi[a] < lo[a]) return 0;
    }
    // The axis with the fewest entries in range becomes the slab to scan.
    int b = 0;
    for (int a = 1; a < 3; ++a) {
        if (hi[a] - lo[a] < hi[b] - lo[b]) b = a;
    }
    const int o1 = (b + 1) % 3;
    const int o2 = (b + 2) % 3;
    // Most of the slab lies outside the other two ranges, in no pattern a
    // branch predictor can follow: each entry is written unconditionally and
    // kept by advancing the count (n <= j, so the write stays inside the N
    // slots), and each range is one unsigned comparison.
    std::int32_t n = 0;
    const std::int32_t* cross = m_crossRanks + 2 * b * m_count;
    const std::int32_t* sorted = m_sorted + b * m_count;
    const auto lo1 = static_cast<std::uint32_t>(lo[o1]);
    const auto lo2 = static_cast<std::uint32_t>(lo[o2]);
    const auto span1 = static_cast<std::uint32_t>(hi[o1] - lo[o1]);
    const auto span2 = static_cast<std::uint32_t>(hi[o2] - lo[o2]);
    for (std::int32_t j = lo[b]; j <= hi[b]; ++j) {
        const auto r1 = static_cast<std::uint32_t>(cross[2 * j]);
        const auto r2 = static_cast<std::uint32_t>(cross[2 * j + 1]);
        m_candidates[n] = sorted[j];
        // As unsigned values, r - lo <= span tests lo <= r <= lo + span at once: with lo 10 and
        // span 5, r = 12 gives 2 and is kept, while r = 8 wraps to a huge value and is dropped.
        n += static_cast<std::int32_t>((r1 - lo1 <= span1) & (r2 - lo2 <= span2));
    }
    // Only the first n entries of m_candidates are results; slots beyond them hold leftovers of
    // the scan.
    return n;
}

}  // namespace Tavo
