/*
 * Computes the AI's binary data blocks by starting the AI engine for a single call, loading the
 * floor graph into the engine's spatial graph, and writing that graph, its find-nearest data and
 * its access-ways data through an in-memory output; each route becomes a path-way block on its
 * own. The EngineSession lives for the whole of ComputeAiBlocks, so each early return also shuts
 * the engine down. The graph is complete before the find-nearest and access-ways data are computed
 * from it. The caller's AiBlocks is written only once all three blocks have succeeded.
 */
#include "tools/ai_content/ai_blocks.h"

#include <cstdlib>

#include "ai/core/config/ais_stream.h"
#include "ai/core/engine/flat_api.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/block_io.h"
#include "ai/graph/edge_data.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/spatial_graph.h"
#include "tools/ais_writer/ais_writer.h"
#include "tools/ais_writer/path_way_writer.h"

namespace qfaicontent {
namespace {

// These three hooks back the engine's memory requests with the C heap.
void* Allocate(std::size_t bytes) { return std::malloc(bytes); }
void* Reallocate(void* pointer, std::size_t bytes) { return std::realloc(pointer, bytes); }
void Free(void* pointer) { std::free(pointer); }

// Collects everything the engine writes into one growable byte block.
class BlockOutput final : public Tavo::IBlockOutput {
public:
    // Appends size*count bytes and always reports every item as written; for example, size 4 and
    // count 3 append 12 bytes and return 3.
    std::size_t Write(const void* data, std::size_t size, std::size_t count) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        block.insert(block.end(), bytes, bytes + size * count);
        return count;
    }
    Block block;
};

// The engine with a world of one metre to the unit, which the access-ways
// computation reads its offsets from; shut down on every ending.
class EngineSession {
public:
    // AiInit must succeed before a configuration can be loaded. The configuration allows one
    // entity and no teams. The memory stream reads m_file's bytes, so m_file must stay alive as
    // long as the stream does.
    explicit EngineSession(SegmentClearTest segmentClear) {
        Tavo::CHostInterface host{};
        host.maxEntities = 1;
        host.allocate = Allocate;
        host.reallocate = Reallocate;
        host.free = Free;
        host.childCapacity = 10;
        host.segmentClear = segmentClear;
        // On failure m_ready stays false, and ComputeAiBlocks reports that the engine did not
        // start.
        if (!Tavo::AiInit(host)) return;
        qfais::AisNode config = qfais::AisNode::MakeElement("AIConfig");
        config.Attribute("MaxEntity", "1").Attribute("MaxTeam", "0").Attribute("OneMeter", "1").Attribute("Tpf", "0");
        m_file = qfais::WriteAisFile(config);
        m_stream = new Tavo::CAisMemoryStream(m_file.data(), m_file.size());
        m_root = Tavo::AiLoadConfig(m_stream);
        // The session is ready only once a world has been created from the loaded configuration.
        m_ready = Tavo::AiCreateWorld(m_root, 0) != nullptr;
    }
    ~EngineSession() {
        Tavo::AiFreeConfig(m_root);
        Tavo::AiShutdown();
        delete m_stream;
    }
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    bool IsReady() const { return m_ready; }

private:
    qfais::Bytes m_file;
    Tavo::CAisMemoryStream* m_stream = nullptr;
    Tavo::CXmlNode* m_root = nullptr;
    bool m_ready = false;
};

// Sets the error and returns false, so a caller can return it directly.
bool Fail(std::string* error, const std::string& what) {
    *error = what;
    return false;
}

}  // namespace

// A step whose opcode is 4 or less carries a position, which is written with `height` as its y.
// Any larger opcode carries a single value. The cyclic flag is passed as 1 or 0.
Block RouteBlock(const Route& route, float height) {
    qfais::PathWayWriter writer(route.name, route.cyclic ? 1 : 0);
    for (const RouteStep& step : route.steps) {
        if (step.opcode <= 4) {
            writer.Move(step.opcode, step.x, height, step.z);
        } else {
            writer.Value(step.opcode, step.value);
        }
    }
    return writer.End();
}

bool ComputeAiBlocks(SegmentClearTest segmentClear, const Navigation& navigation, const FloorGraph& graph,
                     AiBlocks* out, std::string* error) {
    // The session has to outlast the find-nearest and access-ways computations below.
    EngineSession session(segmentClear);
    if (!session.IsReady()) return Fail(error, "the AI engine did not start");
    Tavo::CSpatialGraph spatial;
    // Vertices are added in the order of graph.vertices, and the edges then fetch them by their
    // from/to numbers.
    for (const Point& p : graph.vertices) {
        if (spatial.AddVertexAt(Tavo::CVec3(p.x, p.y, p.z)) == nullptr) return Fail(error, "out of memory");
    }
    for (const auto& [from, to] : graph.edges) {
        Tavo::CGraphVertex* a = spatial.GetVertex(from);
        Tavo::CGraphVertex* b = spatial.GetVertex(to);
        const float length = Tavo::VertexDistance(*a, *b);
        // The edge's length is passed as both of the edge data's values. A negative result from
        // AddEdge means the edge was not added.
        if (spatial.AddEdge(Tavo::CEdgeData(length, length), a, b, -1) < 0) return Fail(error, "out of memory");
    }
    BlockOutput graphBlock;
    if (!spatial.WriteBlock(graphBlock)) return Fail(error, "the graph does not fit its block");
    Tavo::CFindNearestData nearest(&spatial);
    BlockOutput nearestBlock;
    if (!nearest.Compute() || !nearest.WriteBlock(nearestBlock)) {
        return Fail(error, "the find-nearest data could not be computed");
    }
    Tavo::CAccessWaysData access(&spatial);
    BlockOutput accessBlock;
    if (!access.Compute() || !access.WriteBlock(accessBlock)) {
        return Fail(error, "the access-ways data could not be computed");
    }
    // The blocks are moved out only here, after every computation has succeeded.
    out->graph = std::move(graphBlock.block);
    out->nearest = std::move(nearestBlock.block);
    out->access = std::move(accessBlock.block);
    // Routes are rebuilt from scratch each time; if two routes share a name, the later one
    // replaces the earlier.
    out->routes.clear();
    for (const Route& route : navigation.routes) out->routes[route.name] = RouteBlock(route, navigation.height);
    return true;
}

}  // namespace qfaicontent
