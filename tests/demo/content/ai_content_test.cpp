/*
 * Tests the shipped AI content and the tools that produce it. AiContentTest parses the arena
 * level's solids and the navigation text in SetUp. Its tests load skirmhold.ais or min.ais into a
 * world with MakeWorldFrom, then check the services, graph data, path ways, entity configurations
 * and teams. They also check the graph and the routes against the level's geometry and against
 * furniture positions taken from config.xml. The fixture-free tests feed small texts to the
 * navigation parser, the level reader, the route and stop checks, the floor-graph builder and the
 * description reader. They compare each refusal with its exact error text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ai/core/entities/team.h"
#include "ai/core/config/xml_node.h"
#include "ai/graph/access_ways_data.h"
#include "ai/graph/find_nearest_data.h"
#include "ai/graph/graph_manager.h"
#include "ai/graph/graph_vertex.h"
#include "ai/graph/point_mapper.h"
#include "ai/graph/spatial_graph.h"
#include "ai/services/path_way.h"
#include "ai/services/path_way_manager.h"
#include "demo/teams/attack_team.h"
#include "tests/demo/demo_ai_fixture.h"
#include "tools/ai_content/level_solids.h"
#include "tools/ai_content/navigation.h"
#include "tools/ais_writer/ais_description.h"

namespace {

// A missing file gives a non-fatal failure and an empty string. The caller's parser then refuses
// the text with its own message.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    // Binary mode keeps the bytes as stored, so carriage returns are not translated.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads a file from the content directory's data folder as raw bytes for MakeWorldFrom or a memory
// stream.
qfais::Bytes ContentFile(const char* name) {
    const std::string text = ReadFile(std::string(QF_CONTENT_DIR) + "/data/" + name);
    return qfais::Bytes(text.begin(), text.end());
}

// Visits nodes depth first, parent before children. It records the ordinal of each raw data
// reference in visit order, so two trees of the same file give the same list.
void CollectMarkers(const Tavo::CXmlNode* node, std::vector<std::uint32_t>& out) {
    if (node->GetRawDataReference() != nullptr) out.push_back(node->GetRawDataReference()->ordinal);
    for (std::uint32_t i = 0; i < node->GetChildCount(); ++i) CollectMarkers(node->GetChild(i), out);
}

class AiContentTest : public DemoAiTest {
protected:
    void SetUp() override {
        DemoAiTest::SetUp();
        std::string error;
        // Parsed once per test, so graph and route checks can compare against the same solids and
        // navigation settings the content was built from.
        ASSERT_TRUE(qfaicontent::ReadLevelSolids(ReadFile(std::string(QF_DEMO_DIR) + "/content/arena.level"), &level,
                                                 &error))
            << error;
        ASSERT_TRUE(qfaicontent::ParseNavigation(ReadFile(std::string(QF_DEMO_DIR) + "/content/ai/navigation.txt"),
                                                 &navigation, &error))
            << error;
    }

    template <class T>
    T* Service() const {
        // Whatever the world returns is cast to T. Tests check the result against nullptr before
        // using it.
        return static_cast<T*>(world->FindGlobalService(&T::Descriptor()));
    }

    qfaicontent::LevelSolids level;
    qfaicontent::Navigation navigation;
};

TEST_F(AiContentTest, TheGameConfigurationReadsBackWithEveryServiceAndItsData) {
    ASSERT_NE(MakeWorldFrom(ContentFile("skirmhold.ais")), nullptr);
    auto* graphs = Service<Tavo::CGraphManager>();
    ASSERT_NE(graphs, nullptr);
    Tavo::CSpatialGraph* dense = graphs->FindGraph("DenseGraph");
    ASSERT_NE(dense, nullptr);
    // The upper bounds are the largest signed 16-bit value, and the access-way lists below hold
    // 16-bit entries.
    EXPECT_GT(dense->GetVertexCount(), 300);
    EXPECT_LT(dense->GetVertexCount(), 32767);
    EXPECT_LT(dense->GetEdgeCount(), 32767);
    auto* nearest = static_cast<Tavo::CFindNearestData*>(graphs->FindGraphData(dense, &Tavo::CFindNearestData::Descriptor()));
    auto* access = static_cast<Tavo::CAccessWaysData*>(graphs->FindGraphData(dense, &Tavo::CAccessWaysData::Descriptor()));
    ASSERT_NE(nearest, nullptr);
    ASSERT_NE(access, nullptr);
    // Every vertex has one nearest-search entry and one access-way list.
    EXPECT_EQ(nearest->GetCount(), dense->GetVertexCount());
    EXPECT_EQ(access->GetVertexCount(), dense->GetVertexCount());
    // Cover makes access ways: vertices hidden from some places and seen from others.
    int withWays = 0;
    // A vertex counts when its list is non-empty. More than half of them must have one.
    for (std::int32_t v = 0; v < dense->GetVertexCount(); ++v) {
        const std::uint16_t* list = nullptr;
        if (access->GetVertexAccessWays(v, list) > 0) ++withWays;
    }
    EXPECT_GT(withWays, dense->GetVertexCount() / 2);

    auto* mapper = Service<Tavo::CPointMapper>();
    ASSERT_NE(mapper, nullptr);
    // Points map onto exactly one container, the dense graph.
    ASSERT_EQ(mapper->GetContainerCount(), 1u);
    EXPECT_STREQ(mapper->GetContainerName(0), "DenseGraph");

    auto* ways = Service<Tavo::CPathWayManager>();
    ASSERT_NE(ways, nullptr);
    // Each of the three path ways must exist, loop, and have at least four points.
    for (const char* name : {"level0", "level1", "level2"}) {
        auto* way = static_cast<Tavo::CPathWay*>(ways->Find(name));
        ASSERT_NE(way, nullptr) << name;
        EXPECT_STREQ(way->GetName(), name);
        EXPECT_TRUE(way->IsCyclic());
        EXPECT_GE(way->GetCount(), 4);
    }

    for (const char* entity : {"Player", "StateSoldier", "TestSoldier"}) {
        // Each returned configuration node is freed after the check.
        Tavo::CXmlNode* config = Tavo::AiGetEntityConfig(world, entity);
        EXPECT_NE(config, nullptr) << entity;
        Tavo::AiFreeConfig(config);
    }
    Tavo::CXmlNode* teamConfig = Tavo::AiGetTeamConfig(world, "AttackTeam");
    ASSERT_NE(teamConfig, nullptr);
    // The team is created from its configuration with the world's entity limit. The attack team's
    // graph must be the same dense graph found above.
    Tavo::CTeam* attack = Tavo::AiCreateTeam(teamConfig, Tavo::AiGetMaxEntity(world), "AttackTeam");
    Tavo::AiFreeConfig(teamConfig);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(static_cast<CAttackTeam*>(attack)->GetGraph(), dense);
}

TEST_F(AiContentTest, LoadingTheConfigurationAgainNumbersItsMarkersAsTheFirstTime) {
    ASSERT_NE(MakeWorldFrom(ContentFile("skirmhold.ais")), nullptr);
    std::vector<std::uint32_t> first;
    // The first load's six raw data references must be numbered 0 to 5 in visit order.
    CollectMarkers(root, first);
    ASSERT_EQ(first.size(), 6u);
    for (std::uint32_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i], i);
    // A restarted game loads the file again through the same reader after
    // the first world read its blocks; the first tree stays the world's.
    const qfais::Bytes again = ContentFile("skirmhold.ais");
    // A second stream over freshly read bytes feeds the same loader while the first world still
    // owns its tree.
    Tavo::CAisMemoryStream secondStream(again.data(), again.size());
    Tavo::CXmlNode* second = Tavo::AiLoadConfig(&secondStream);
    ASSERT_NE(second, nullptr);
    std::vector<std::uint32_t> markers;
    CollectMarkers(second, markers);
    // The ordinals are already copied out, so the second tree can be freed before the comparison.
    Tavo::AiFreeConfig(second);
    EXPECT_EQ(markers, first);
}

TEST_F(AiContentTest, TheSmallestConfigurationMakesAWorldWithThePlayerAndTwoEngineTeams) {
    ASSERT_NE(MakeWorldFrom(ContentFile("min.ais")), nullptr);
    // min.ais sets an entity limit of 8. Both teams come out as the plain engine team class, not a
    // game subclass.
    EXPECT_EQ(Tavo::AiGetMaxEntity(world), 8);
    Tavo::CXmlNode* player = Tavo::AiGetEntityConfig(world, "Player");
    EXPECT_NE(player, nullptr);
    Tavo::AiFreeConfig(player);
    for (const char* name : {"AttackTeam", "ComTeam"}) {
        Tavo::CXmlNode* config = Tavo::AiGetTeamConfig(world, name);
        ASSERT_NE(config, nullptr) << name;
        Tavo::CTeam* team = Tavo::AiCreateTeam(config, Tavo::AiGetMaxEntity(world), name);
        Tavo::AiFreeConfig(config);
        ASSERT_NE(team, nullptr) << name;
        EXPECT_EQ(team->GetClass(), &Tavo::CTeam::Descriptor());
    }
}

TEST_F(AiContentTest, TheGraphCoversTheWalkableFloorWithWalkableEdges) {
    ASSERT_NE(MakeWorldFrom(ContentFile("skirmhold.ais")), nullptr);
    Tavo::CSpatialGraph* dense = Service<Tavo::CGraphManager>()->FindGraph("DenseGraph");
    ASSERT_NE(dense, nullptr);
    // Spacing s is the distance between neighbouring lattice vertices in the navigation settings.
    const float s = navigation.spacing;
    std::vector<qfaicontent::Point> vertices;
    for (std::int32_t v = 0; v < dense->GetVertexCount(); ++v) {
        const Tavo::CVec3& p = dense->GetVertex(v)->GetPosition();
        vertices.push_back({p.x, p.y, p.z});
        // Every vertex lies at the navigation height, on ground a soldier can stand on.
        ASSERT_FLOAT_EQ(p.y, navigation.height) << v;
        ASSERT_TRUE(qfaicontent::CanStand(level, navigation, p.x, p.z)) << p.x << " " << p.z;
    }
    // Edge slots can be empty up to the last index, so null slots are skipped.
    for (std::int32_t e = 0; e <= dense->GetLastEdgeIndex(); ++e) {
        const Tavo::CGraphEdge* edge = dense->GetEdge(e);
        if (edge == nullptr) continue;
        const Tavo::CVec3& a = edge->GetFrom()->GetPosition();
        const Tavo::CVec3& b = edge->GetTo()->GetPosition();
        // 1.4143 is just over √2, so diagonal neighbours pass. With a spacing of 2, edges up to
        // 2.8286 m are allowed.
        ASSERT_LE(std::hypot(a.x - b.x, a.z - b.z), s * 1.4143f) << e;
        // Moving the body along the edge at the graph's clearance must hit no solid.
        ASSERT_FALSE(qfaicontent::BodyPathHitsSolid(level, a.x, a.z, b.x, b.z, navigation.clearance, 0.05f,
                                                    navigation.body))
            << e;
    }
    // Every place of the yard's ground floor a soldier can stand on sees a
    // graph vertex within two spacings (the platform's top and the lift
    // shaft are reached by the lift, not on foot).
    int places = 0;
    // A half-metre grid from -29.5 to 29.5 gives 119 × 119 sample points.
    for (float x = -29.5f; x <= 29.5f; x += 0.5f) {
        for (float z = -29.5f; z <= 29.5f; z += 0.5f) {
            if (!qfaicontent::CanStand(level, navigation, x, z)) continue;
            if (x >= 13.0f && z >= 15.0f) continue;  // the platform and its shaft
            ++places;
            const qfaicontent::Point here{x, navigation.height, z};
            bool seen = false;
            for (const qfaicontent::Point& v : vertices) {
                // A vertex counts only if it lies within two spacings and the straight segment
                // from the sample point to it hits no solid.
                if (std::hypot(v.x - x, v.z - z) <= 2.0f * s && !qfaicontent::SegmentHitsSolid(level, here, v)) {
                    seen = true;
                    break;
                }
            }
            ASSERT_TRUE(seen) << "no vertex near (" << x << ", " << z << ")";
        }
    }
    // The lower bound shows the loop really covered the ground, so the check did not pass without
    // testing anything.
    EXPECT_GT(places, 10000);
}

TEST(AiContentSources, BadNavigationIsRefusedWithItsLine) {
    const struct { const char* text; const char* error; } cases[] = {
        {"spacing 0.1\n", "line 1: the spacing lies from 0.25 to 20 metres"},
        {"spacing\n", "line 1: 'spacing' needs one number"},
        {"height 1 2\n", "line 1: 'height' needs one number"},
        {"clearance nan\n", "line 1: 'clearance' needs one number"},
        {"speed 3\n", "line 1: unknown statement 'speed'"},
        {"  walk 1 2\n", "line 1: a route step outside a route"},
        {"route a cyclic\n  pause 1\n", "line 2: a route starts with a waypoint"},
        {"route a cyclic\n  walk 1\n", "line 2: a waypoint needs x and z"},
        {"route a cyclic\n  fly 1 2\n", "line 2: unknown route step 'fly'"},
        {"route a cyclic\n  walk 1 2\n  pause -1\n", "line 3: a pause cannot be negative"},
        {"route a cyclic\n  walk 1 2\n  rotate 90\n  pause 1\n",
         "line 4: a waypoint takes one of pause, rotate and orient, and line 3 gave it one already"},
        {"route a cyclic\n  walk 1 2\n  pause 1\n  orient 90\n",
         "line 4: a waypoint takes one of pause, rotate and orient, and line 3 gave it one already"},
        {"route a sometimes\n", "line 1: a route is cyclic or once"},
        {"route a cyclic\n  walk 1 2\nroute a once\n  walk 1 2\n", "line 3: route 'a' given twice"},
        {"# nothing\nroute a cyclic\n", "line 2: route 'a' has no waypoint"},
    };
    // Every text must be refused, and the error must give both the line and the reason word for
    // word.
    for (const auto& c : cases) {
        qfaicontent::Navigation navigation;
        std::string error;
        EXPECT_FALSE(qfaicontent::ParseNavigation(c.text, &navigation, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(AiContentSources, RoutesThroughSolidsAndLevelsWithoutFloorAreRefused) {
    qfaicontent::LevelSolids level;
    std::string error;
    // A 10 m floor with a block from 4 to 6 on it. The route's second waypoint at (5, 5) falls
    // inside the block.
    ASSERT_TRUE(qfaicontent::ReadLevelSolids("level t\nmaterial m tiles 101010 202020 1\nfloor m 0 0 10 10\n"
                                             "block m 4 4 6 6 1\n",
                                             &level, &error))
        << error;
    qfaicontent::Navigation navigation;
    ASSERT_TRUE(qfaicontent::ParseNavigation("route r cyclic\n  walk 2 2\n  walk 5 5\n", &navigation, &error));
    EXPECT_FALSE(qfaicontent::CheckRoutes(level, navigation, &error));
    EXPECT_EQ(error, "line 3: route 'r': a soldier cannot stand at (5.000000, 5.000000)");
    ASSERT_TRUE(qfaicontent::ParseNavigation("route r cyclic\n  walk 20 2\n", &navigation, &error));
    EXPECT_FALSE(qfaicontent::CheckRoutes(level, navigation, &error));  // off the floor

    qfaicontent::FloorGraph graph;
    // At a spacing of 2 the floor gives a 5 × 5 lattice.
    ASSERT_TRUE(qfaicontent::ParseNavigation("spacing 2\n", &navigation, &error));
    ASSERT_TRUE(qfaicontent::BuildFloorGraph(level, navigation, &graph, &error)) << error;
    EXPECT_EQ(graph.vertices.size(), 24u);  // 25 cells, the one on the block left out
    // A block covering the whole floor leaves no two standing places to join.
    ASSERT_TRUE(qfaicontent::ReadLevelSolids("level t\nmaterial m tiles 101010 202020 1\nfloor m 0 0 10 10\n"
                                             "block m 0 0 10 10 3\n",
                                             &level, &error));
    EXPECT_FALSE(qfaicontent::BuildFloorGraph(level, navigation, &graph, &error));
    EXPECT_EQ(error, "no two places of the floor a soldier can walk between");
    ASSERT_TRUE(qfaicontent::ReadLevelSolids("level t\nmaterial m tiles 101010 202020 1\nfloor m 0 0 400 400\n",
                                             &level, &error));
    // A 400 m floor at a spacing of 0.25 would need 1600 × 1600 = 2,560,000 vertices, so the
    // builder refuses it.
    ASSERT_TRUE(qfaicontent::ParseNavigation("spacing 0.25\n", &navigation, &error));
    EXPECT_FALSE(qfaicontent::BuildFloorGraph(level, navigation, &graph, &error));
    EXPECT_EQ(error, "the spacing is too fine for the level: too many graph vertices");
}

// A root with a chain of elements down to the level, or with that many
// blocks: each one line.
std::string Nested(int levels) {
    std::string text = "element A\n";
    for (int level = 1; level <= levels; ++level) text += std::string(2 * level, ' ') + "element E\n";
    return text;
}
std::string Blocks(int count) {
    std::string text = "element A\n";
    for (int i = 0; i < count; ++i) text += "  rawdata @graph\n";
    return text;
}

// A stop (a waypoint with a script) off the graph's points is refused with
// the nearest point; a stop on a point, and a waypoint passed without a
// stop, are taken.
TEST(AiContentSources, AStopOffTheGraphsPointsIsRefusedWithTheNearestPoint) {
    qfaicontent::LevelSolids level;
    std::string error;
    ASSERT_TRUE(qfaicontent::ReadLevelSolids("level t\nmaterial m tiles 101010 202020 1\nfloor m 0 0 10 10\n", &level,
                                             &error))
        << error;
    // An empty expected error marks a route whose stops are accepted.
    const struct {
        const char* route;
        const char* error;
    } cases[] = {
        {"route r cyclic\n  walk 3 3\n  walk 2.5 7\n  rotate 90\n",
         "line 3: route 'r': the stop at (2.5, 7) is not a graph point (the nearest is (3, 7)); a patrol leaving it "
         "would circle it"},
        {"route r cyclic\n  walk 2 2\n  pause 1\n  walk 5 5\n",
         "line 2: route 'r': the stop at (2, 2) is not a graph point (the nearest is (1, 1)); a patrol leaving it "
         "would circle it"},
        {"route r cyclic\n  walk 3 3\n  pause 1\n  walk 6 6\n  walk 7 5\n  orient 90\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        qfaicontent::Navigation navigation;
        ASSERT_TRUE(qfaicontent::ParseNavigation(c.route, &navigation, &error)) << error;
        qfaicontent::FloorGraph graph;
        ASSERT_TRUE(qfaicontent::BuildFloorGraph(level, navigation, &graph, &error)) << error;
        // Cleared so an accepted case shows an empty error rather than text left over from
        // BuildFloorGraph.
        error.clear();
        // CheckRouteStops must return true exactly when the case expects no error.
        EXPECT_EQ(qfaicontent::CheckRouteStops(navigation, graph, &error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(AiContentSources, BadTreeLinesAreRefusedWithTheirLine) {
    // Only "@graph" resolves, to three bytes. Any other source fills in the reason the reader
    // reports.
    const qfais::RawDataResolver resolve = [](const std::string& source, qfais::Bytes* block, std::string* why) {
        if (source != "@graph") {
            *why = "unknown raw data '" + source + "'";
            return false;
        }
        *block = {1, 2, 3};
        return true;
    };
    const struct { std::string text; const char* error; } cases[] = {
        {"element A\n   attribute B 1\n", "line 2: indentation is not a multiple of two"},
        {"attribute A 1\n", "line 1: one root element expected"},
        {"element A\nelement B\n", "line 2: one root element expected"},
        {"element A\n  attribute B 1\n    attribute C 2\n", "line 3: indented below a non-element"},
        {"element A\n  rawdata @nothing\n", "line 2: unknown raw data '@nothing'"},
        {"element A\n  leaf B\n", "line 2: unknown kind 'leaf'"},
        {"element A\n  attribute B " + std::string(128, 'v') + "\n",
         "line 2: a tag, name or value longer than 127 characters"},
        {"# only a comment\n", "line 1: no root element"},
        {Nested(64), "line 65: an element nested deeper than 63 levels below the root, which the game does not read"},
        {Blocks(128), "line 129: more than 127 raw-data blocks, which the game does not read"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        qfais::AisNode root = qfais::AisNode::MakeElement("");
        std::string error;
        EXPECT_FALSE(qfais::ReadAisDescription(in, resolve, &root, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // Every limit at once, just inside it: a 127-character value, 126 + 1 = 127 blocks and 63
    // nested levels. The substr calls drop each helper's extra root line.
    std::istringstream good("element A\n  attribute B " + std::string(127, 'v') + "\n  rawdata @graph\n" +
                            Nested(63).substr(std::string("element A\n").size()) +
                            Blocks(126).substr(std::string("element A\n").size()));
    qfais::AisNode root = qfais::AisNode::MakeElement("");
    std::string error;
    EXPECT_TRUE(qfais::ReadAisDescription(good, resolve, &root, &error)) << error;
}

// The content step counts a description's nodes before it computes the
// blocks the description names: the count stops at the line the reader
// would stop at, blank lines, comments and carriage returns skipped alike,
// and passes what the reader passes.
TEST(AiContentSources, TheNodeBoundIsFoundAtTheReadersLineBeforeAnythingIsRead) {
    // Repeats `line` `count` times.
    const auto tasks = [](int count, const std::string& line) {
        std::string text;
        for (int i = 0; i < count; ++i) text += line;
        return text;
    };
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"one node past", "element A\n" + tasks(8192, "  element t\n")},
        {"comments and blank lines between", "# c\nelement A\n\n" + tasks(8192, "  # c\n  element t\n   \n")},
        {"carriage returns", "element A\r\n" + tasks(8192, "  element t\r\n  \r\n")},
        {"no last line end", "element A\n" + tasks(8191, "  element t\n") + "  element t"},
        {"the bound itself", "element A\n" + tasks(8191, "  element t\n")},
    };
    // No case names raw data, so this resolver, which refuses everything, is never asked.
    const qfais::RawDataResolver none = [](const std::string&, qfais::Bytes*, std::string*) { return false; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string counted, read;
        std::istringstream in(c.text);
        qfais::AisNode root = qfais::AisNode::MakeElement("");
        const bool readable = qfais::ReadAisDescription(in, none, &root, &read);
        // The counting check must agree with the real reader, both in its answer and in its error
        // text, including when both succeed.
        EXPECT_EQ(qfais::CheckDescriptionNodes(c.text, &counted), readable);
        EXPECT_EQ(counted, read);
    }
}

// The numbers of an element's attributes in the configuration, by name.
std::vector<std::map<std::string, float>> ConfigElements(const std::string& config, const std::string& name) {
    std::vector<std::map<std::string, float>> found;
    // Only self-closing elements whose name is followed by whitespace match, so a longer tag
    // starting with the same name is not picked up.
    const std::regex element("<" + name + R"(\s([^>]*)/>)");
    // Only attributes with plain numeric values, optionally negative, are kept. Others are
    // skipped.
    const std::regex attribute(R"re((\w+)="(-?[0-9.]+)")re");
    for (auto e = std::sregex_iterator(config.begin(), config.end(), element); e != std::sregex_iterator(); ++e) {
        const std::string body = (*e)[1].str();
        std::map<std::string, float> values;
        for (auto a = std::sregex_iterator(body.begin(), body.end(), attribute); a != std::sregex_iterator(); ++a) {
            values[(*a)[1].str()] = std::stof((*a)[2].str());
        }
        found.push_back(values);
    }
    return found;
}

// Horizontal distance from p to the segment a-b.
float FlatDistanceToSegment(float px, float pz, float ax, float az, float bx, float bz) {
    const float dx = bx - ax, dz = bz - az;
    const float lengthSquared = dx * dx + dz * dz;
    // t is the projection of p onto the segment, clamped to [0, 1]. A zero-length segment uses a.
    // For example, p (1, 1) on a (0, 0) to b (2, 0) gives t 0.5, foot (1, 0), distance 1.
    float t = lengthSquared > 0.0f ? ((px - ax) * dx + (pz - az) * dz) / lengthSquared : 0.0f;
    t = std::min(1.0f, std::max(0.0f, t));
    return std::hypot(px - (ax + t * dx), pz - (az + t * dz));
}

// Horizontal distance between the segments a-b and c-d (0 when they cross).
float FlatSegmentDistance(float ax, float az, float bx, float bz, float cx, float cz, float dx, float dz) {
    const auto side = [](float ox, float oz, float px, float pz, float qx, float qz) {
        return (px - ox) * (qz - oz) - (pz - oz) * (qx - ox);
    };
    // The segments cross when each one's ends lie strictly on opposite sides of the other's line.
    // Touching or overlapping segments fall through, and an endpoint distance of 0 then gives the
    // same answer.
    if (side(ax, az, bx, bz, cx, cz) * side(ax, az, bx, bz, dx, dz) < 0.0f &&
        side(cx, cz, dx, dz, ax, az) * side(cx, cz, dx, dz, bx, bz) < 0.0f) {
        return 0.0f;
    }
    return std::min({FlatDistanceToSegment(ax, az, cx, cz, dx, dz), FlatDistanceToSegment(bx, bz, cx, cz, dx, dz),
                     FlatDistanceToSegment(cx, cz, ax, az, bx, bz), FlatDistanceToSegment(dx, dz, ax, az, bx, bz)});
}

// No patrol's leg between two waypoints (the last back to the first) and no
// soldier's post comes within reach of the level's furniture: the bumper
// throws whoever is within 2 m of its point, a teleporter takes whoever
// comes within 1 m of its entry, the laser burns whoever crosses its beam,
// the lift carries whoever stands in its shaft; a soldier reaches a
// body's radius (the graph's clearance) further, and a metre more is kept
// for his path finder's bends.
TEST_F(AiContentTest, NoRouteOrPostComesWithinReachOfTheFurniture) {
    const std::string config = ReadFile(std::string(QF_DEMO_DIR) + "/content/config.xml");
    struct Reach {
        std::string what;
        float ax, az, bx, bz;  // a point (a = b) or a segment
        float reach;
    };
    std::vector<Reach> reaches;
    // The margin added to every reach: a body's clearance plus one metre.
    const float keep = navigation.clearance + 1.0f;
    for (const auto& b : ConfigElements(config, "Bumper")) {
        // Point furniture is stored as a segment with both ends equal.
        reaches.push_back({"the bumper", b.at("p1x"), b.at("p1z"), b.at("p1x"), b.at("p1z"), 2.0f + keep});
    }
    for (const auto& t : ConfigElements(config, "Teleporter")) {
        reaches.push_back({"a teleporter", t.at("p1x"), t.at("p1z"), t.at("p1x"), t.at("p1z"), 1.0f + keep});
    }
    for (const auto& l : ConfigElements(config, "LaserBeam")) {
        reaches.push_back({"the laser", l.at("p1x"), l.at("p1z"), l.at("p2x"), l.at("p2z"), keep});
    }
    // The shaft round the lift's foot: 2.4 m square.
    for (const auto& l : ConfigElements(config, "Lift")) {
        // 1.7 covers the shaft's corners: half of 2.4 m times √2 is about 1.697 m.
        reaches.push_back({"the lift", l.at("p1x"), l.at("p1z"), l.at("p1x"), l.at("p1z"), 1.7f + keep});
    }
    // The config must hold five reaches in total across the four kinds, so a renamed element fails
    // here instead of going unchecked.
    ASSERT_EQ(reaches.size(), 5u);

    struct Leg {
        std::string what;
        float ax, az, bx, bz;
    };
    std::vector<Leg> legs;
    for (const qfaicontent::Route& route : navigation.routes) {
        std::vector<const qfaicontent::RouteStep*> stops;
        for (const qfaicontent::RouteStep& step : route.steps) {
            if (step.opcode <= 4) stops.push_back(&step);
        }
        // A cyclic route has a leg from its last stop back to the first. A route run once has one
        // leg fewer.
        const std::size_t count = route.cyclic ? stops.size() : stops.size() - 1;
        for (std::size_t i = 0; i < count; ++i) {
            const auto* a = stops[i];
            // The modulo wraps the last stop to the first, which only the cyclic count reaches.
            const auto* b = stops[(i + 1) % stops.size()];
            legs.push_back({"route " + route.name + " line " + std::to_string(a->line) + " to line " +
                                std::to_string(b->line),
                            a->x, a->z, b->x, b->z});
        }
    }
    int post = 0;
    // Each starting post becomes a zero-length leg, numbered in configuration order.
    for (const auto& p : ConfigElements(config, "InitialPosition")) {
        legs.push_back({"the post of soldier " + std::to_string(post++), p.at("x"), p.at("z"), p.at("x"), p.at("z")});
    }
    // Guards against a parse that found almost nothing, which would let the distance checks pass
    // without testing anything.
    ASSERT_GT(legs.size(), 30u);
    for (const Leg& leg : legs) {
        for (const Reach& r : reaches) {
            // Every leg is checked against every piece of furniture. Failures report the route
            // lines and the distance found.
            const float distance = FlatSegmentDistance(leg.ax, leg.az, leg.bx, leg.bz, r.ax, r.az, r.bx, r.bz);
            EXPECT_GE(distance, r.reach) << leg.what << " comes " << distance << " m from " << r.what;
        }
    }
}

}  // namespace
