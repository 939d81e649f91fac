// The graph manager as a world service: graphs and their per-graph data read
// from the configuration's blocks in file order, names, coverage, the A*
// memory size, refusals, and the graph wrapper over it.
#include "ai/graph/graph_manager.h"

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ai/core/engine/flat_api.h"
#include "ai/core/config/raw_data_source.h"
#include "ai/core/engine/world.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/astar_memory.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_entry.h"
#include "ai/graph/graph_wrapper.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/services/module_check.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/memory_block.h"

namespace Tavo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using qfais::AisNode;

// Per-graph data for the tests: keeps the bytes of its block when it has
// one; "Fail" makes its Read fail.
class CTestGraphData : public CGraphData {
public:
    // Keeps the graph it was made for, so a test can check that each data object is tied to the
    // graph whose block it came with.
    explicit CTestGraphData(CSpatialGraph* graph) : graph(graph) {}
    // Fails at once when the node has a "Fail" attribute, and succeeds with no bytes when there is
    // no RawData child. Otherwise it opens the raw data through the world's data source, sizes the
    // buffer to the size the source reports and reads into it. It succeeds only when the whole
    // size was read, so a short read counts as failure.
    bool Read(CXmlNode* node) override {
        if (node->GetAttribute("Fail") != nullptr) return false;
        const CXmlNode* raw = node->FindChild("RawData");
        if (raw == nullptr) return true;
        IRawDataSource* source = GetWorld()->GetDataSource();
        if (!source->OpenRawData(raw)) return false;
        // The buffer is sized before the read so that Read writes into memory the vector already
        // holds; bytes.size() then serves as both the request and the check.
        bytes.resize(source->GetSize(raw));
        const bool complete = source->Read(raw, bytes.data(), bytes.size()) == bytes.size();
        // Once the raw data was opened it is closed, even when the read came up short, and only
        // then is the result given back.
        source->Close(raw);
        return complete;
    }
    const CGraphDataDescriptor* GetClass() const override;
    // Compute always succeeds and Write always refuses, because these tests only ever read the
    // data from the configuration.
    bool Compute() override { return true; }
    bool Write(const char*) override { return false; }
    CSpatialGraph* graph;
    std::vector<std::uint8_t> bytes;
};

class COtherGraphData : public CTestGraphData {
public:
    using CTestGraphData::CTestGraphData;
    const CGraphDataDescriptor* GetClass() const override;
};

// The name given here is the one the configuration's "Class" attribute uses, and the factory makes
// a new object bound to the graph it is handed.
const CGraphDataDescriptor gTestData("CTestGraphData", [](CSpatialGraph* g) -> CGraphData* {
    return new CTestGraphData(g);
});
const CGraphDataDescriptor gOtherData("COtherGraphData", [](CSpatialGraph* g) -> CGraphData* {
    return new COtherGraphData(g);
});
// Each GetClass returns the address of one fixed descriptor, which is what FindGraphData and the
// tests compare.
const CGraphDataDescriptor* CTestGraphData::GetClass() const { return &gTestData; }
const CGraphDataDescriptor* COtherGraphData::GetClass() const { return &gOtherData; }

// Seeding the generator makes the bytes repeatable: the same vertex count and seed always give the
// same block.
Bytes RandomGraphBlock(int vertices, unsigned seed) {
    std::mt19937 random(seed);
    CSpatialGraph graph;
    graphtest::BuildRandom(graph, vertices, random);
    return graphtest::BlockOf(graph);
}

// Reads the graph back from its block, computes the find-nearest data over it and writes that
// data's block. The result therefore matches exactly the graph that the block describes.
Bytes FindNearestBlockOf(const Bytes& graphBlock) {
    CSpatialGraph graph;
    aihost::MemoryInput in(graphBlock);
    graph.ReadBlock(in);
    CFindNearestData data(&graph);
    data.Compute();
    aihost::MemoryOutput out;
    data.WriteBlock(out);
    return out.bytes;
}

// Each test starts the host first and then makes a world from an AisNode configuration. Manager
// and Entry then reach the graph manager and its list.
class GraphManagerTest : public aihost::AiHostTest {
protected:
    // Started first: the tests build their blocks with engine memory.
    void SetUp() override { ASSERT_TRUE(Start()); }
    // A root with the given OneMeter and one service "Graphs" of the class.
    static AisNode Config(AisNode*& service, const char* oneMeter = "1") {
        AisNode root = AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", oneMeter)
            .Attribute("Tpf", "10");
        // Listing "Graphs" as a global service is what lets Manager find it through
        // FindGlobalService.
        root.Element("GlobalServices").Attribute("Service", "Graphs");
        service = &root.Element("Services").Element("Service", "Graphs");
        service->Attribute("Class", "CGraphManager");
        return root;
    }
    // Gives null when no world was made and also when the world was made without the service,
    // which is how the tests spot a refused configuration.
    CGraphManager* Manager() const {
        return world == nullptr ? nullptr
                                : static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::Descriptor()));
    }
    // The list's entries are in the order the Graph elements appear in the configuration: index 0
    // is the first graph.
    static const CGraphEntry* Entry(const CGraphManager& m, std::uint32_t i) {
        return static_cast<const CGraphEntry*>(m.GetList().GetEntry(i));
    }
};

TEST_F(GraphManagerTest, GraphsAndTheirDataAreReadInFileOrder) {
    const Bytes first = RandomGraphBlock(120, 1);
    const Bytes second = RandomGraphBlock(340, 2);
    AisNode* service;
    AisNode config = Config(service);
    AisNode& level0 = service->Element("Graph", "level0");
    level0.Attribute("UpdateWithPathObjects", "1").RawData(first);
    // The two graphs list their data in opposite orders, so a lookup cannot depend on where a data
    // object sits among its graph's data.
    level0.Element("AdditionalData").Attribute("Class", "CFindNearestData").RawData(FindNearestBlockOf(first));
    level0.Element("AdditionalData").Attribute("Class", "CTestGraphData").RawData({7, 8, 9});
    AisNode& yard = service->Element("Graph", "Yard");
    yard.RawData(second);
    yard.Element("AdditionalData").Attribute("Class", "CTestGraphData").RawData({1, 2});
    yard.Element("AdditionalData").Attribute("Class", "CFindNearestData").RawData(FindNearestBlockOf(second));
    ASSERT_NE(MakeWorld(config), nullptr);
    CGraphManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    // The names are looked up regardless of letter case: "LEVEL0" finds "level0" and "yard" finds
    // "Yard".
    CSpatialGraph* g0 = manager->FindGraph("LEVEL0");
    CSpatialGraph* g1 = manager->FindGraph("yard");
    ASSERT_NE(g0, nullptr);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g0->GetVertexCount(), 120);
    EXPECT_EQ(g1->GetVertexCount(), 340);
    EXPECT_EQ(manager->FindGraph("nowhere"), nullptr);
    EXPECT_TRUE(manager->HasGraph(g1));
    // A graph that the manager does not hold, so HasGraph answers by membership and not by the
    // object's type.
    CSpatialGraph stranger;
    EXPECT_FALSE(manager->HasGraph(&stranger));
    EXPECT_TRUE(Entry(*manager, 0)->GetUpdateWithPathObjects());
    EXPECT_FALSE(Entry(*manager, 1)->GetUpdateWithPathObjects());

    auto* d0 = static_cast<CTestGraphData*>(manager->FindGraphData(g0, &gTestData));
    auto* d1 = static_cast<CTestGraphData*>(manager->FindGraphData(g1, &gTestData));
    ASSERT_NE(d0, nullptr);
    ASSERT_NE(d1, nullptr);
    EXPECT_EQ(d0->bytes, (Bytes{7, 8, 9}));
    EXPECT_EQ(d1->bytes, (Bytes{1, 2}));
    EXPECT_EQ(d0->graph, g0);
    auto* nearest = static_cast<CFindNearestData*>(manager->FindGraphData(g1, &CFindNearestData::Descriptor()));
    ASSERT_NE(nearest, nullptr);
    EXPECT_EQ(nearest->GetCount(), 340);
    EXPECT_EQ(manager->FindGraphData(g1, &gOtherData), nullptr);  // exact class only

    // Without "AstarMemory" the largest graph sizes the search memory.
    EXPECT_FALSE(manager->HasAstarMemorySize());
    // The memory is sized for 340 vertices, the larger of the two graphs (120 and 340).
    EXPECT_EQ(GetAstarMemoryVertices(), 340);
}

TEST_F(GraphManagerTest, AstarMemoryGivenIsUsedAndBadSizesAreRefused) {
    const Bytes block = RandomGraphBlock(340, 3);
    // "50" is accepted as given. "-5" and "99999" make the world drop the service. The empty
    // string stands for no AstarMemory attribute at all, so the single 340-vertex graph sets the
    // size.
    for (const char* size : {"50", "-5", "99999", ""}) {
        SCOPED_TRACE(size);
        AisNode* service;
        AisNode config = Config(service);
        service->Element("Graph", "Big").RawData(block);
        if (*size != '\0') service->Attribute("AstarMemory", size);
        ASSERT_NE(MakeWorld(config), nullptr);
        const std::string text = size;
        if (text == "50") {
            ASSERT_NE(Manager(), nullptr);
            EXPECT_TRUE(Manager()->HasAstarMemorySize());
            EXPECT_EQ(GetAstarMemoryVertices(), 50);
        } else if (text.empty()) {
            EXPECT_EQ(GetAstarMemoryVertices(), 340);
        } else {
            // The world is still made, but without the manager, because the size was refused.
            EXPECT_EQ(Manager(), nullptr);
        }
        ShutDown();
        // This is checked for every size, including the refused ones, so no search memory outlives
        // a shutdown.
        EXPECT_EQ(GetAstarMemoryVertices(), 0);  // released with the manager
    }
}

TEST_F(GraphManagerTest, CoverageDistanceIsScaledByOneMeter) {
    const Bytes block = RandomGraphBlock(16, 4);
    AisNode* service;
    // With OneMeter 100 and CoverageDistance 2, the radius becomes 2 × 100 = 200.
    AisNode config = Config(service, "100");
    service->Element("Graph", "Scaled").Attribute("CoverageDistance", "2").RawData(block);
    // A negative distance is not applied: the graph keeps the radius that its own block gives,
    // read here into fromBlock for comparison.
    service->Element("Graph", "Negative").Attribute("CoverageDistance", "-1").RawData(block);
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(Manager(), nullptr);
    EXPECT_EQ(Manager()->FindGraph("Scaled")->GetRadius(), 200.0f);
    CSpatialGraph fromBlock;
    aihost::MemoryInput in(block);
    ASSERT_TRUE(fromBlock.ReadBlock(in));
    EXPECT_EQ(Manager()->FindGraph("Negative")->GetRadius(), fromBlock.GetRadius());
}

// Each of these makes the service's configuration fail, and the world is
// made without it.
TEST_F(GraphManagerTest, BrokenConfigurationsDropTheService) {
    const Bytes block = RandomGraphBlock(9, 5);
    Bytes broken = block;
    // Overwriting the word at byte 29 makes the graph's ReadBlock refuse this copy, for the
    // "unreadable block" case.
    graphtest::PutWord(broken, 29, 0x7FFFFFFF);
    struct Case {
        const char* what;
        // Each lambda captures nothing and takes the same three parameters, so all of them convert
        // to this one function-pointer type.
        void (*build)(AisNode& service, const Bytes& block, const Bytes& broken);
    };
    const Case cases[] = {
        {"names differing only in case",
         [](AisNode& s, const Bytes& b, const Bytes&) {
             s.Element("Graph", "Level0").RawData(b);
             s.Element("Graph", "LEVEL0").RawData(b);
         }},
        {"no name", [](AisNode& s, const Bytes& b, const Bytes&) { s.Element("Graph").RawData(b); }},
        {"no raw data", [](AisNode& s, const Bytes&, const Bytes&) { s.Element("Graph", "Empty"); }},
        {"unreadable block", [](AisNode& s, const Bytes&, const Bytes& x) { s.Element("Graph", "Bad").RawData(x); }},
        {"unknown child", [](AisNode& s, const Bytes&, const Bytes&) { s.Attribute("Colour", "red"); }},
        {"33 data objects",
         [](AisNode& s, const Bytes& b, const Bytes&) {
             AisNode& g = s.Element("Graph", "Crowded");
             g.RawData(b);
             for (int i = 0; i < 33; ++i) g.Element("AdditionalData").Attribute("Class", "CTestGraphData");
         }},
    };
    // In every case the world itself is still made; only the graph manager is missing. ShutDown
    // between cases gives each case a fresh host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AisNode* service;
        AisNode config = Config(service);
        c.build(*service, block, broken);
        ASSERT_NE(MakeWorld(config), nullptr);
        EXPECT_EQ(Manager(), nullptr);
        ShutDown();
    }
}

TEST_F(GraphManagerTest, DataThatCannotBeReadOrMadeIsLeftOut) {
    const Bytes block = RandomGraphBlock(9, 6);
    AisNode* service;
    AisNode config = Config(service);
    AisNode& graph = service->Element("Graph", "Level");
    graph.RawData(block);
    // Thirty-one readable objects, then one whose Read fails, one of an unknown class, one
    // COtherGraphData and one with no class. Five more than the 33 that drop the service, yet the
    // service survives because only the 32 that are made and read are kept.
    for (int i = 0; i < 31; ++i) graph.Element("AdditionalData").Attribute("Class", "CTestGraphData");
    graph.Element("AdditionalData").Attribute("Class", "CTestGraphData").Attribute("Fail", "1");
    graph.Element("AdditionalData").Attribute("Class", "CNotRegistered");
    graph.Element("AdditionalData").Attribute("Class", "COtherGraphData");  // the 32nd
    graph.Element("AdditionalData");  // no class
    ASSERT_NE(MakeWorld(config), nullptr);
    ASSERT_NE(Manager(), nullptr);
    const CGraphEntry* entry = Entry(*Manager(), 0);
    EXPECT_EQ(entry->GetDataCount(), 32);
    // The failed and unknown objects take no slot, so COtherGraphData lands at index 31, straight
    // after the 31 readable ones.
    EXPECT_EQ(entry->GetData(31)->GetClass(), &gOtherData);
    EXPECT_NE(Manager()->FindGraphData(entry->GetGraph(), &gOtherData), nullptr);
}

TEST_F(GraphManagerTest, WrapperNamesAGraphOfTheManager) {
    AisNode* service;
    AisNode config = Config(service);
    service->Element("Graph", "Level").RawData(RandomGraphBlock(70, 7));
    ASSERT_NE(MakeWorld(config), nullptr);
    CGraphWrapper* wrapper = CGraphWrapper::Descriptor().GetCreator()(Manager());
    ASSERT_NE(wrapper, nullptr);
    CXmlNode node;
    EXPECT_FALSE(wrapper->Init(nullptr));
    // A node with no name, and then one naming no graph, are refused just like a null node.
    EXPECT_FALSE(wrapper->Init(&node));  // no name
    node.SetName("Elsewhere");
    EXPECT_FALSE(wrapper->Init(&node));
    // The name matches "Level" regardless of case, as FindGraph does.
    node.SetName("LEVEL");
    ASSERT_TRUE(wrapper->Init(&node));
    EXPECT_EQ(wrapper->GetPointCount(), 70);
    // The position given back is the address of the vertex's own position inside the graph, not a
    // copy of it.
    EXPECT_EQ(wrapper->GetPointPosition(3), &Manager()->FindGraph("Level")->GetVertex(3)->GetPosition());
    // An index equal to the point count is past the end and gives null.
    EXPECT_EQ(wrapper->GetPointPosition(70), nullptr);
    EXPECT_EQ(wrapper->GetClass(), &CGraphWrapper::Descriptor());
    delete wrapper;
}

TEST_F(GraphManagerTest, ModuleChecksFindTheirClassesRegistered) {
    EXPECT_TRUE(CheckGraphModuleRegistered());
    EXPECT_TRUE(CheckServicesRegistered());
    EXPECT_STREQ(CGraphManager::Descriptor().GetName(), "CGraphManager");
    EXPECT_STREQ(CGraphWrapper::Descriptor().GetName(), "CGraphWrapper");
    EXPECT_STREQ(CFindNearestData::Descriptor().GetName(), "CFindNearestData");
}

// The point mapper is a world data service: the services check looks at it
// and the graph module's check, sixteen classes, does not.
TEST_F(GraphManagerTest, ThePointMapperBelongsToTheServicesCheck) {
    // Finds whether a descriptor address appears in a module's class list.
    auto holds = [](std::span<const CClassDescriptor* const> classes, const CClassDescriptor* wanted) {
        return std::find(classes.begin(), classes.end(), wanted) != classes.end();
    };
    const CClassDescriptor* mapper = &CPointMapper::Descriptor();
    EXPECT_TRUE(holds(ServiceModuleClasses(), mapper));
    EXPECT_FALSE(holds(GraphModuleClasses(), mapper));
    EXPECT_EQ(ServiceModuleClasses().size(), 4u);
    EXPECT_EQ(GraphModuleClasses().size(), 16u);
    // No class belongs to both lists.
    for (const CClassDescriptor* graphClass : GraphModuleClasses()) {
        EXPECT_FALSE(holds(ServiceModuleClasses(), graphClass)) << graphClass->GetName();
    }
    EXPECT_TRUE(holds(GraphModuleClasses(), &CPathCostHeuristic::Descriptor()));
}

// Refusing any one allocation, or all from some point on, while the world
// and its graphs are made leaves nothing behind; a world made without any
// refusal holds everything.
TEST_F(GraphManagerTest, AllocationFailuresLeaveNothingBehind) {
    const Bytes block = RandomGraphBlock(40, 8);
    AisNode* service;
    AisNode config = Config(service);
    AisNode& graph = service->Element("Graph", "Level");
    graph.RawData(block);
    graph.Element("AdditionalData").Attribute("Class", "CFindNearestData").RawData(FindNearestBlockOf(block));
    // The configuration is built while the host is running, and the host is then shut down so that
    // every attempt of the sweep starts from nothing.
    ShutDown();
    for (const bool once : {false, true}) {
        aihost::SweepAllocationFailures(
            once,
            [&](std::size_t) {
                // If Start itself is refused, this attempt ends before any world exists.
                if (!Start()) return;
                Load(config);
                world = AiCreateWorld(root, 0);
                // A world may be made even after refusals, and then may lack parts. Only when
                // nothing was refused must the manager, the 40-vertex graph and its find-nearest
                // data all be there.
                if (world != nullptr && aihost::Memory().refusals == 0) {
                    ASSERT_NE(Manager(), nullptr);
                    CSpatialGraph* level = Manager()->FindGraph("Level");
                    ASSERT_NE(level, nullptr);
                    EXPECT_EQ(level->GetVertexCount(), 40);
                    EXPECT_NE(Manager()->FindGraphData(level, &CFindNearestData::Descriptor()), nullptr);
                }
            },
            [&] { ShutDown(); });
    }
}

}  // namespace
}  // namespace Tavo
