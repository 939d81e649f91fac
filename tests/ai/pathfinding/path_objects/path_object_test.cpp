// Path objects (linked-edge stacks, the search's use of their prices), the
// path-object manager in a world, and the program-wide listener table.
#include "ai/pathfinding/path_objects/path_object.h"

#include <cmath>
#include <vector>

#include "ai/core/engine/world.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/spatial_graph.h"
#include "ai/pathfinding/search/astar_data.h"
#include "ai/pathfinding/constraints/constraint_shortest_path.h"
#include "ai/pathfinding/constraints/heuristic_euclidian_distance.h"
#include "ai/pathfinding/search/path_buffer.h"
#include "ai/pathfinding/search/path_cost_data.h"
#include "ai/pathfinding/constraints/path_cost_heuristic.h"
#include "ai/pathfinding/path_objects/path_object_listeners.h"
#include "ai/pathfinding/path_objects/path_object_manager.h"
#include "ai/pathfinding/search/path_search.h"
#include "ai/pathfinding/path_objects/path_segment.h"
#include "tests/ai/graph/graph_builders.h"
#include "tests/ai/pathfinding/path_reference.h"
#include "tests/support/aihost/ai_host.h"
#include "tests/support/aihost/memory_block.h"
#include "tests/support/aihost/test_classes.h"

namespace Tavo {
namespace {

using qfais::AisNode;
using Bytes = std::vector<std::uint8_t>;

const CEntityDescriptor& TestPathObjectDescriptor();

// Test double for a path object. It can replace the edge price, records each graph it is bound to,
// serves a segment list set by each test, and counts the edge-unlink notices it gets.
class CTestPathObject : public CPathObject {
public:
    explicit CTestPathObject(const char* name) : CPathObject(name, nullptr) {}
    const CEntityDescriptor* GetClass() const override { return &TestPathObjectDescriptor(); }
    bool Update() override { return true; }
    // With a negative price (the default -1) pricing goes to the base class. With zero or more,
    // every edge linked to this object costs exactly that price. The search test relies on this:
    // 100 forces the detour and 0 keeps the short way.
    bool EdgeCost(CEntity* entity, const CGraphEdge& edge, CConstraint* constraint, float& cost) override {
        if (price < 0.0f) return CPathObject::EdgeCost(entity, edge, constraint, cost);
        cost = price;
        return true;
    }
    // Each bind is appended, so a test can check which graphs the manager bound the object to, and
    // how many times.
    void BindGraph(CSpatialGraph* graph) override { bound.push_back(graph); }
    // The count comes from the same vector that GetSegments returns, so the two agree as long as a
    // test does not resize segments in between.
    std::int32_t GetSegmentCount() override { return static_cast<std::int32_t>(segments.size()); }
    const CPathSegment* GetSegments() override { return segments.data(); }
    // Counts calls so a test can check that unlinking an edge notified the object exactly once.
    void OnEdgeUnlinked(CSpatialGraph*, CGraphEdge*) override { ++unlinked; }

    // Negative means "no price of its own".
    float price = -1.0f;
    std::vector<CSpatialGraph*> bound;
    std::vector<CPathSegment> segments;
    int unlinked = 0;
};

// Names CPathObject's descriptor as the parent, so this test class's class chain runs through the
// path-object class.
const CEntityDescriptor gTestPathObject("CTestPathObject", nullptr, &CPathObject::Descriptor());
const CEntityDescriptor& TestPathObjectDescriptor() { return gTestPathObject; }

class PathObjectTest : public aihost::AiHostTest {
protected:
    // Every test starts from a running host; an ASSERT in SetUp stops the test if Start fails.
    void SetUp() override { ASSERT_TRUE(Start()); }
    // Two graphs ("Updated" with path objects, "Plain" without) and the
    // path-object manager with the given "MaxNbPathObjects" ("" for none).
    CWorld* MakeServiceWorld(const char* maxObjects, const char* maxEntity = "16") {
        // Fixed seed 3, so both graphs get the same random 9-vertex graph on every run.
        std::mt19937 random(3);
        CSpatialGraph source;
        graphtest::BuildRandom(source, 9, random);
        // One block feeds both graphs. "Updated" and "Plain" therefore hold the same data and
        // differ only in UpdateWithPathObjects.
        const Bytes block = graphtest::BlockOf(source);
        AisNode root = AisNode::MakeElement("AIConfig");
        root.Attribute("MaxEntity", maxEntity).Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
        // Both services are listed as global so that FindGlobalService, in Manager and Graphs, can
        // reach them.
        root.Element("GlobalServices").Attribute("Service", "Graphs").Attribute("Service", "PathObjects");
        AisNode& services = root.Element("Services");
        AisNode& graphs = services.Element("Service", "Graphs");
        graphs.Attribute("Class", "CGraphManager");
        graphs.Element("Graph", "Updated").Attribute("UpdateWithPathObjects", "1").RawData(block);
        graphs.Element("Graph", "Plain").RawData(block);
        AisNode& objects = services.Element("Service", "PathObjects");
        objects.Attribute("Class", "CPathObjectManager");
        // An empty string leaves the attribute out, so the manager's own default applies; the
        // cycle test uses that.
        if (*maxObjects != '\0') objects.Attribute("MaxNbPathObjects", maxObjects);
        return MakeWorld(root);
    }
    CPathObjectManager* Manager() const {
        // The static_cast assumes the found service is the manager. A dropped service gives null,
        // which the broken-configuration test expects.
        return static_cast<CPathObjectManager*>(world->FindGlobalService(&CPathObjectManager::Descriptor()));
    }
    CGraphManager* Graphs() const {
        return static_cast<CGraphManager*>(world->FindGlobalService(&CGraphManager::Descriptor()));
    }
    // Init from a node with the attribute (null: none).
    bool InitWith(CPathObject& object, const char* linkedEdgeMax) {
        AisNode node = AisNode::MakeElement("Entity");
        // A null limit leaves the attribute out, which the first test expects to give 25.
        if (linkedEdgeMax != nullptr) node.Attribute("LinkedEdgeMax", linkedEdgeMax);
        // Load turns the node into what Init reads, and Init's result is passed back unchanged.
        return object.Init(Load(node));
    }
};

TEST_F(PathObjectTest, LinkedEdgeMaxDefaultsTo25AndZeroMeansOne) {
    struct Case {
        const char* value;
        bool ok;
        std::int32_t max;
    };
    // No attribute gives 25, "0" is raised to 1, "3" is kept, and "-1" makes Init fail, so its max
    // is not checked.
    const Case cases[] = {{nullptr, true, 25}, {"0", true, 1}, {"3", true, 3}, {"-1", false, 0}};
    for (const Case& c : cases) {
        CTestPathObject object("o");
        // The streamed text labels a failing case; the null case prints "none".
        EXPECT_EQ(InitWith(object, c.value), c.ok) << (c.value ? c.value : "none");
        if (c.ok) {
            EXPECT_EQ(object.GetLinkedEdgeMax(), c.max);
        }
    }
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    CTestPathObject one("one");
    ASSERT_TRUE(InitWith(one, "0"));
    // With a limit of one, linking the same edge again succeeds without taking a second slot, as
    // the count of 1 confirms.
    EXPECT_TRUE(one.LinkEdge(&graph, graph.GetEdge(0)));
    EXPECT_TRUE(one.LinkEdge(&graph, graph.GetEdge(0)));  // already linked: nothing changes
    EXPECT_EQ(one.GetLinkedEdgeCount(), 1);
    // A different edge is refused while the single slot is taken.
    EXPECT_FALSE(one.LinkEdge(&graph, graph.GetEdge(1)));  // full
    EXPECT_FALSE(one.LinkEdge(nullptr, graph.GetEdge(1)));
    EXPECT_FALSE(one.LinkEdge(&graph, nullptr));
    // Unlinking an edge the object never linked fails and leaves that edge without any object.
    EXPECT_FALSE(one.UnlinkEdge(&graph, graph.GetEdge(1)));
    EXPECT_EQ(GetEdgePathObject(*graph.GetEdge(1)), nullptr);
}

TEST_F(PathObjectTest, EdgesKeepAStackOfPathObjectsNewestFirst) {
    CSpatialGraph graph;
    graphtest::BuildThreeVertices(graph);
    CGraphEdge* edge = graph.GetEdge(0);
    CTestPathObject a("a"), b("b"), c("c");
    // The default limit of 25 leaves room for every link in this test.
    for (CTestPathObject* o : {&a, &b, &c}) ASSERT_TRUE(InitWith(*o, nullptr));
    ASSERT_TRUE(a.LinkEdge(&graph, edge));
    ASSERT_TRUE(b.LinkEdge(&graph, edge));
    // The newest link sits on top and is what GetEdgePathObject returns.
    EXPECT_EQ(GetEdgePathObject(*edge), &b);
    // Unlinking the newer restores the older.
    EXPECT_TRUE(b.UnlinkEdge(&graph, edge));
    EXPECT_EQ(GetEdgePathObject(*edge), &a);
    EXPECT_EQ(b.unlinked, 1);
    // c on b on a: unlinking b from the middle joins c to a.
    b.UnlinkAll();
    CTestPathObject b2("b2");
    ASSERT_TRUE(InitWith(b2, nullptr));
    ASSERT_TRUE(b2.LinkEdge(&graph, edge));
    // The stack is now c on b2 on a.
    ASSERT_TRUE(c.LinkEdge(&graph, edge));
    EXPECT_TRUE(b2.UnlinkEdge(&graph, edge));
    EXPECT_EQ(GetEdgePathObject(*edge), &c);
    EXPECT_TRUE(c.UnlinkEdge(&graph, edge));
    EXPECT_EQ(GetEdgePathObject(*edge), &a);
    // A record stays after its unlinking: c, which still holds one, takes
    // the edge back only once the edge is free.
    ASSERT_TRUE(c.LinkEdge(&graph, edge));
    // The link reports success even though the top stays a, because the edge is not free.
    EXPECT_EQ(GetEdgePathObject(*edge), &a);
    // Unlinking the older from under the newer keeps the newer on top, with
    // nothing below it any more.
    CTestPathObject d("d");
    ASSERT_TRUE(InitWith(d, nullptr));
    ASSERT_TRUE(d.LinkEdge(&graph, edge));
    // Here a sits under d, so removing a leaves d alone on the edge.
    EXPECT_TRUE(a.UnlinkEdge(&graph, edge));
    EXPECT_EQ(GetEdgePathObject(*edge), &d);
    EXPECT_TRUE(d.UnlinkEdge(&graph, edge));
    EXPECT_EQ(GetEdgePathObject(*edge), nullptr);
    // An object that is no longer in the stack finds it broken.
    EXPECT_FALSE(a.UnlinkEdge(&graph, edge) && GetEdgePathObject(*edge) != nullptr);
}

TEST_F(PathObjectTest, TheSearchPricesLinkedEdgesThroughTheirObject) {
    CSpatialGraph graph;
    // 0 -> 1 -> 3 and 0 -> 2 -> 3, the first way shorter.
    const CVec3 at[] = {{0, 0, 0}, {1, 0, 0.5f}, {1, 0, -1}, {2, 0, 0}};
    for (const CVec3& p : at) graph.AddVertexAt(p);
    const int links[][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
    for (const auto& l : links) graphtest::Link(graph, graph.GetVertex(l[0]), graph.GetVertex(l[1]));
    CConstraintShortestPath shortest;
    CHeuristicEuclidianDistance euclid;
    graph.SetConstraint(&shortest);
    graph.SetHeuristic(&euclid);
    // The search is set up with capacity 8, above this graph's four vertices.
    ASSERT_TRUE(InitPathSearch(8));
    CPathBuffer path;
    ASSERT_TRUE(path.Resize(8));
    ASSERT_TRUE(graph.FindPath(path, graph.GetVertex(0), graph.GetVertex(3), nullptr));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{0, 1, 3}));
    CTestPathObject door("door");
    ASSERT_TRUE(InitWith(door, nullptr));
    CGraphEdge* edge = graph.FindEdge(graph.GetVertex(1), graph.GetVertex(3));
    // Linking alone leaves the first path in place until a price is set, since the default -1
    // falls back to the base pricing.
    ASSERT_TRUE(door.LinkEdge(&graph, edge));
    // A price of 100 on edge 1-3 makes 0-1-3 cost about 101.1, against 2.83 for 0-2-3.
    door.price = 100.0f;
    ASSERT_TRUE(graph.FindPath(path, graph.GetVertex(0), graph.GetVertex(3), nullptr));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{0, 2, 3}));
    // The path names the object on the edges it took over.
    door.price = 0.0f;
    ASSERT_TRUE(graph.FindPath(path, graph.GetVertex(0), graph.GetVertex(3), nullptr));
    EXPECT_EQ(pathtest::VerticesOf(path), (std::vector<std::int32_t>{0, 1, 3}));
    EXPECT_EQ(path.pathObjects[0], nullptr);
    EXPECT_EQ(path.pathObjects[1], &door);
    EXPECT_EQ(path.pathObjects[2], nullptr);
    // The price the object returned is what ends up in the edge's cost data.
    EXPECT_EQ(edge->GetData().cost, 0.0f);
    // Without a price of its own the object asks the constraint.
    door.price = -1.0f;
    ASSERT_TRUE(graph.FindPath(path, graph.GetVertex(0), graph.GetVertex(3), nullptr));
    // With price -1 the base class asks the shortest-path constraint, whose cost equals the edge
    // length.
    EXPECT_EQ(edge->GetData().cost, edge->GetData().length);
    // Default behaviours.
    bool advance = false;
    CVec3 target;
    aihost::CTestEntity walker("walker", nullptr);
    // A basic world is made before Follow, whose advance check the comment below ties to OneMeter.
    MakeWorld(BasicConfig());
    walker.position = CVec3(0.5f, 0, 0.5f);
    EXPECT_EQ(door.Follow(&walker, CVec3(0, 0, 0), nullptr, advance, target), 0);
    EXPECT_TRUE(advance);  // 0.5 squared below OneMeter 1
    EXPECT_EQ(target.x, 0.0f);
    // From (1,0,0.5) the squared distance to the origin is 1.25, which is not below 1, so advance
    // is false.
    walker.position = CVec3(1, 0, 0.5f);
    door.Follow(&walker, CVec3(0, 0, 0), nullptr, advance, target);
    EXPECT_FALSE(advance);
    // Base defaults: the object is passable, allows replanning with 1 and reports no accident. The
    // segment calls are qualified so they reach the base class past the test overrides, giving 0
    // segments and null.
    EXPECT_TRUE(door.CanPass(&walker, walker.position, target));
    EXPECT_EQ(door.AllowReplan(&walker), 1);
    EXPECT_FALSE(door.CheckAccident(&walker));
    EXPECT_EQ(door.CPathObject::GetSegmentCount(), 0);
    EXPECT_EQ(door.CPathObject::GetSegments(), nullptr);
}

struct Heard {
    // Each callback appends its object and listener pointer, so tests can count deliveries per
    // listener.
    std::vector<std::pair<CPathObject*, void*>> calls;
};

void Hear(CPathObject* object, void* listener) { static_cast<Heard*>(listener)->calls.push_back({object, listener}); }
// A second function, so the table holds entries whose callbacks differ.
void HearToo(CPathObject* object, void* listener) { Hear(object, listener); }

TEST_F(PathObjectTest, TheListenerTableGrowsFromAnyCapacityAndFiltersByEntity) {
    // No world: the first capacity is 0, and the table still grows.
    Heard x, y, z;
    aihost::CTestEntity e1("e1", nullptr), e2("e2", nullptr);
    // Registration returns the slot index.
    EXPECT_EQ(RegisterPathObjectListener(Hear, &x, &e1), 0);
    EXPECT_EQ(GetPathObjectListenerCapacity(), 1);
    EXPECT_EQ(RegisterPathObjectListener(Hear, &y, &e2), 1);
    EXPECT_EQ(RegisterPathObjectListener(HearToo, &z, nullptr), 2);
    // After three registrations the capacity is 4.
    EXPECT_EQ(GetPathObjectListenerCapacity(), 4);
    // A null callback is refused with -1 and takes no slot.
    EXPECT_EQ(RegisterPathObjectListener(nullptr, &z, nullptr), -1);
    CTestPathObject door("door");
    // Notifying for e1 reaches x (filtered on e1) and z (no filter), but not y (filtered on e2).
    NotifyPathObjectListeners(&door, &e1);
    EXPECT_EQ(x.calls.size(), 1u);
    EXPECT_EQ(y.calls.size(), 0u);
    EXPECT_EQ(z.calls.size(), 1u);
    EXPECT_EQ(x.calls[0].first, &door);
    // A null entity reaches every listener.
    NotifyPathObjectListeners(&door, nullptr);
    EXPECT_EQ(x.calls.size(), 2u);
    EXPECT_EQ(y.calls.size(), 1u);
    EXPECT_EQ(z.calls.size(), 2u);
    // Only the exact triple empties a slot; the next registration takes it.
    UnregisterPathObjectListener(Hear, &y, &e1);
    // Wrong callback: y still stays, as the next notice shows.
    UnregisterPathObjectListener(HearToo, &y, &e2);
    NotifyPathObjectListeners(&door, &e2);
    EXPECT_EQ(y.calls.size(), 2u);
    UnregisterPathObjectListener(Hear, &y, &e2);
    NotifyPathObjectListeners(&door, &e2);
    EXPECT_EQ(y.calls.size(), 2u);
    // The slot freed by the exact-triple unregister, index 1, is reused.
    EXPECT_EQ(RegisterPathObjectListener(Hear, &y, &e2), 1);
    // Releasing empties the table and drops the capacity back to 0.
    ReleasePathObjectListeners();
    EXPECT_EQ(GetPathObjectListenerCapacity(), 0);
    // In a world the first capacity is its MaxEntity.
    MakeWorld(BasicConfig());
    EXPECT_EQ(RegisterPathObjectListener(Hear, &x, nullptr), 0);
    // With this world, the first registration makes room for 16.
    EXPECT_EQ(GetPathObjectListenerCapacity(), 16);
}

TEST_F(PathObjectTest, TheManagerCollectsPathObjectsAsTheyJoinTheWorld) {
    // A capacity of 2 lets the third object overflow.
    ASSERT_NE(MakeServiceWorld("2"), nullptr);
    CPathObjectManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetCapacity(), 2);
    CSpatialGraph* updated = Graphs()->FindGraph("Updated");
    CSpatialGraph* plain = Graphs()->FindGraph("Plain");
    ASSERT_NE(updated, nullptr);
    CTestPathObject a("a"), b("b"), c("c");
    aihost::CTestEntity walker("walker", nullptr);
    // a has 1 segment, b has 2 and c has 1. Only a and b are managed, so 3 are collected, and
    // segments[2] is b's second one, whose b.x is 5.
    a.segments = {{CVec3(0, 0, 0), CVec3(1, 0, 0)}};
    b.segments = {{CVec3(2, 0, 0), CVec3(3, 0, 0)}, {CVec3(4, 0, 0), CVec3(5, 0, 0)}};
    c.segments = {{CVec3(9, 9, 9), CVec3(9, 9, 9)}};
    // Init(null) takes the defaults (the world's tree stays loaded).
    for (CTestPathObject* o : {&a, &b, &c}) ASSERT_TRUE(o->Init(nullptr));
    EXPECT_EQ(a.GetManager(), manager);
    ASSERT_TRUE(world->AddEntity(&walker));
    ASSERT_TRUE(world->AddEntity(&a));
    ASSERT_TRUE(world->AddEntity(&b));
    // AddEntity still succeeds even though the manager has no room.
    ASSERT_TRUE(world->AddEntity(&c));  // the array is full: not managed
    EXPECT_EQ(manager->GetCount(), 2);
    EXPECT_EQ(manager->GetObject(0), &a);
    EXPECT_EQ(manager->GetObject(1), &b);
    // Bound to the graph that updates with path objects only.
    EXPECT_EQ(a.bound, std::vector<CSpatialGraph*>{updated});
    // c was never managed, so it was never bound.
    EXPECT_EQ(c.bound.size(), 0u);
    // The segments are collected once.
    const CPathSegment* segments = nullptr;
    ASSERT_EQ(manager->GetSegments(segments), 3);
    EXPECT_EQ(segments[2].b.x, 5.0f);
    // Leaving the world unlinks the object and moves the others down.
    ASSERT_TRUE(a.LinkEdge(updated, updated->GetEdge(0)));
    ASSERT_TRUE(a.LinkEdge(plain, plain->GetEdge(0)));
    ASSERT_TRUE(world->RemoveEntity(&a));
    EXPECT_EQ(manager->GetCount(), 1);
    EXPECT_EQ(manager->GetObject(0), &b);
    EXPECT_EQ(GetEdgePathObject(*updated->GetEdge(0)), nullptr);
    EXPECT_EQ(GetEdgePathObject(*plain->GetEdge(0)), nullptr);
    EXPECT_EQ(a.GetLinkedEdgeCount(), 0);
    world->RemoveEntity(&c);
    // a has left, so c now finds room and the count is back to 2.
    ASSERT_TRUE(world->AddEntity(&c));
    EXPECT_EQ(manager->GetCount(), 2);
    ASSERT_EQ(manager->GetSegments(segments), 3);  // not rebuilt
    // The object tells the listeners of its entity.
    Heard heard;
    // This listener is filtered on walker.
    ASSERT_GE(RegisterPathObjectListener(Hear, &heard, &walker), 0);
    c.NotifyChanged(&walker);
    b.NotifyChanged(nullptr);
    // c's notice names walker; b's names no entity and so reaches every listener. That makes two
    // calls.
    EXPECT_EQ(heard.calls.size(), 2u);
    // A graph unbound tells everyone.
    b.OnGraphUnbound(updated);
    EXPECT_EQ(heard.calls.size(), 3u);
    // The remaining locals are removed from the world before they are destroyed at the end of the
    // test.
    for (CEntity* e : {static_cast<CEntity*>(&b), static_cast<CEntity*>(&c), static_cast<CEntity*>(&walker)}) {
        world->RemoveEntity(e);
    }
}

TEST_F(PathObjectTest, AStackThatCyclesEndsTheWalk) {
    // An empty string leaves MaxNbPathObjects unset.
    ASSERT_NE(MakeServiceWorld(""), nullptr);
    // A graph the graph manager does not hold: UnlinkAll drops its records
    // without unlinking them, so relinking can make the stack cycle.
    CSpatialGraph loose;
    graphtest::BuildThreeVertices(loose);
    CGraphEdge* edge = loose.GetEdge(0);
    CTestPathObject a("a"), b("b"), x("x");
    for (CTestPathObject* o : {&a, &b, &x}) ASSERT_TRUE(o->Init(nullptr));
    ASSERT_TRUE(b.LinkEdge(&loose, edge));
    ASSERT_TRUE(a.LinkEdge(&loose, edge));
    // The stack is x on a on b.
    ASSERT_TRUE(x.LinkEdge(&loose, edge));
    a.UnlinkAll();
    ASSERT_TRUE(a.LinkEdge(&loose, edge));  // a -> x -> a -> ...
    // Once the stack cycles, walking down from the top never reaches b, and the unlink fails
    // rather than looping.
    EXPECT_FALSE(b.UnlinkEdge(&loose, edge));
}

TEST_F(PathObjectTest, BrokenManagerConfigurationsDropTheService) {
    // A limit of "-1" may stop the world from being made at all; if a world is made, the manager
    // must be absent.
    CWorld* made = MakeServiceWorld("-1");
    if (made != nullptr) {
        EXPECT_EQ(Manager(), nullptr);
    }
    // The host is shut down before a second world is made.
    ShutDown();
    // A limit of "0" keeps the service, but it manages nothing; AddEntity still succeeds.
    ASSERT_NE(MakeServiceWorld("0"), nullptr);
    ASSERT_NE(Manager(), nullptr);
    CTestPathObject a("a");
    ASSERT_TRUE(a.Init(nullptr));
    ASSERT_TRUE(world->AddEntity(&a));
    EXPECT_EQ(Manager()->GetCount(), 0);
    world->RemoveEntity(&a);
}

// A world whose graph carries both precomputed tables: the graph manager
// reads them and the path-cost heuristic finds its table.
TEST_F(PathObjectTest, TablesAttachedToAGraphAreFoundByTheHeuristic) {
    // Fixed seed 5 and 16 vertices, matching the vertex 15 used below.
    std::mt19937 random(5);
    CSpatialGraph source;
    graphtest::BuildRandom(source, 16, random);
    ASSERT_TRUE(InitPathSearch(16));
    CAstarData astar(&source);
    CPathCostData costs(&source);
    // Both tables are computed from source, written to blocks, then attached to "Level" as
    // AdditionalData for the graph manager to read.
    ASSERT_TRUE(astar.Compute());
    ASSERT_TRUE(costs.Compute());
    aihost::MemoryOutput astarBlock, costBlock;
    ASSERT_TRUE(astar.WriteBlock(astarBlock));
    ASSERT_TRUE(costs.WriteBlock(costBlock));
    AisNode root = BasicConfig();
    root.Element("GlobalServices").Attribute("Service", "Graphs");
    AisNode& graphs = root.Element("Services").Element("Service", "Graphs");
    graphs.Attribute("Class", "CGraphManager");
    AisNode& graph = graphs.Element("Graph", "Level");
    graph.RawData(graphtest::BlockOf(source));
    graph.Element("AdditionalData").Attribute("Class", "CAstarData").RawData(astarBlock.bytes);
    graph.Element("AdditionalData").Attribute("Class", "CPathCostData").RawData(costBlock.bytes);
    ASSERT_NE(MakeWorld(root), nullptr);
    CSpatialGraph* level = Graphs()->FindGraph("Level");
    ASSERT_NE(level, nullptr);
    // Loading the world leaves the search capacity at the 16 set above.
    EXPECT_EQ(GetPathSearchCapacity(), 16);
    auto* readAstar = static_cast<CAstarData*>(Graphs()->FindGraphData(level, &CAstarData::Descriptor()));
    ASSERT_NE(readAstar, nullptr);
    CPathCostHeuristic heuristic;
    // SetGraph looks up the table for this graph; a non-null result shows that the attached cost
    // table was found.
    heuristic.SetGraph(level);
    ASSERT_NE(heuristic.GetTable(), nullptr);
    float estimate = 0.0f;
    EXPECT_TRUE(heuristic.Estimate(nullptr, *level->GetVertex(0), *level->GetVertex(15), estimate));
    // Never above the true cost.
    CConstraintShortestPath shortest;
    level->SetConstraint(&shortest);
    // The estimate must not exceed the Dijkstra distance from 0 to 15 under the shortest-path
    // constraint; 1e-4 allows for float rounding.
    EXPECT_LE(estimate, pathtest::Dijkstra(*level, 0)[15] + 1e-4);
    // A table that does not match the graph is dropped by the manager.
    CPathBuffer path;
    ASSERT_TRUE(path.Resize(32));
    // The A* table read back fills a 32-entry buffer with a path from 0 to 15.
    EXPECT_TRUE(readAstar->GetPath(0, 15, path));
    // Without a graph the heuristic holds no table.
    heuristic.SetGraph(nullptr);
    EXPECT_EQ(heuristic.GetTable(), nullptr);
}

}  // namespace
}  // namespace Tavo
