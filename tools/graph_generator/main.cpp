// The content step runs the graph generator over a level through the AI
// host interface, frame by frame, and writes the navigation graph files and
// their data files into a folder. The level is a level description (a file
// named *.level, as the level generator reads it), a file of boxes, or by
// default a room of boxes (a floor, four walls and a pillar).
//
//   qf_graph_generator <output folder> [level or boxes file]
//   qf_graph_generator --help          (prints the usage; -h too)
//
// A boxes file holds one box a line: "minx miny minz maxx maxy maxz" in
// metres, y up; the generator starts at (4, 0.9, 4). On a level description
// it starts at the mark "player_start" (or the middle of the first floor).
// The exit status is 0 when every file was written.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "ai/core/brains/action.h"
#include "ai/core/config/ais_stream.h"
#include "ai/core/brains/brain.h"
#include "ai/core/entities/entity.h"
#include "ai/core/entities/entity_attribute.h"
#include "ai/core/engine/flat_api.h"
#include "ai/generator/generator_state.h"
#include "tests/support/aihost/host_clock.h"
#include "tests/support/aihost/host_memory.h"
#include "tests/support/aihost/host_world.h"
#include "tests/support/aihost/test_classes.h"
#include "tools/ais_writer/ais_writer.h"
#include "tools/graph_generator/level_boxes.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr float kFrame = 1.0f / 30.0f;
constexpr int kMaxFrames = 2000000;
// Half the walker's height: where it stands above the ground.
constexpr float kStandingHeight = 0.9f;

const char* const kOutputs[][2] = {
    {"DenseGraph", "dense.gph"},      {"DenseGraphWithEdges", "dense_edges.gph"}, {"FinalGraph", "final.gph"}};
const char* const kData[][2] = {{"CFindNearestData", "nearest.dat"},
                                {"CAccessWaysData", "access.dat"},
                                {"CAstarData", "astar.dat"},
                                {"CPathCostData", "cost.dat"}};

constexpr char kProgram[] = "qf_graph_generator";
constexpr char kUsage[] =
    "usage: qf_graph_generator <output folder> [level or boxes file]\n"
    "  Walks a level description (*.level) or a level of boxes (one\n"
    "  \"minx miny minz maxx maxy maxz\" a line; default: a 20 m room with\n"
    "  a pillar) and writes dense.gph,\n"
    "  dense_edges.gph, final.gph, nearest.dat, access.dat, astar.dat and\n"
    "  cost.dat into the folder.\n";

void DefaultRoom() {
    auto& boxes = aihost::World().boxes;
    boxes.push_back({{-1.0f, -1.0f, -1.0f}, {21.0f, 0.0f, 21.0f}});
    boxes.push_back({{-0.5f, 0.0f, -0.5f}, {0.0f, 3.0f, 20.5f}});
    boxes.push_back({{20.0f, 0.0f, -0.5f}, {20.5f, 3.0f, 20.5f}});
    boxes.push_back({{-0.5f, 0.0f, -0.5f}, {20.5f, 3.0f, 0.0f}});
    boxes.push_back({{-0.5f, 0.0f, 20.0f}, {20.5f, 3.0f, 20.5f}});
    boxes.push_back({{8.0f, 0.0f, 8.0f}, {12.0f, 3.0f, 12.0f}});
}

bool ReadBoxes(const char* path) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        aihost::Box box;
        if (!(fields >> box.min.x >> box.min.y >> box.min.z >> box.max.x >> box.max.y >> box.max.z)) return false;
        aihost::World().boxes.push_back(box);
    }
    return !aihost::World().boxes.empty();
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A level description: its boxes, and where the walker starts.
bool ReadLevel(const char* path, Tavo::CVec3* start) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    qfgraph::LevelBoxes level;
    std::string error;
    if (!qfgraph::ReadLevelBoxes(text, kStandingHeight, &level, &error)) {
        std::fprintf(stderr, "%s: %s\n", path, error.c_str());
        return false;
    }
    aihost::World().boxes = level.boxes;
    *start = level.start;
    return true;
}

qfais::AisNode Configuration() {
    qfais::AisNode root = qfais::AisNode::MakeElement("AIConfig");
    root.Attribute("MaxEntity", "16").Attribute("MaxTeam", "4").Attribute("OneMeter", "1").Attribute("Tpf", "10");
    root.Element("Entities").Element("Entity", "Gen").Attribute("Class", "CTestEntity")
        .Attribute("Brain", "GenBrain").Attribute("ActionClass", "CTestActionClass");
    root.Element("Brains").Element("Brain", "GenBrain").Attribute("Class", "CGraphGeneratorBrain").Attribute("Agent", "Gen");
    qfais::AisNode& agent = root.Element("Agents").Element("Agent", "Gen");
    agent.Attribute("Class", "CGraphGeneratorAgent").Attribute("NB_SECTORS", "12").Attribute("RADIUS_AVERAGE", "3")
        .Attribute("MAX_LENGTH_VALID_EDGE", "6");
    for (const auto& output : kOutputs) agent.Attribute(output[0], output[1]);
    for (const auto& data : kData) agent.Element("AdditionalData").Attribute("Class", data[0]).Attribute("OutputFile", data[1]);
    return root;
}

bool SaveFile(const std::string& folder, const std::string& name) {
    auto it = aihost::World().files.find(name);
    if (it == aihost::World().files.end() || it->second.empty()) return false;
    const std::string path = folder + "/" + name;
    const std::string staged = path + ".tmp";
    std::FILE* file = std::fopen(staged.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(it->second.data(), 1, it->second.size(), file) == it->second.size();
    const bool closed = std::fclose(file) == 0;
    // A file that could not be written whole never replaces the last good one.
    if (!written || !closed || std::rename(staged.c_str(), path.c_str()) != 0) {
        std::remove(staged.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // An empty name would put the files into the root.
    if (argv[1][0] == '\0') {
        std::fprintf(stderr, "%s: the output folder is an empty name\n%s", kProgram, kUsage);
        return 2;
    }
    Tavo::CVec3 start(4.0f, kStandingHeight, 4.0f);
    if (argc == 3 && EndsWith(argv[2], ".level")) {
        if (!ReadLevel(argv[2], &start)) {
            std::fprintf(stderr, "cannot read the level %s\n", argv[2]);
            return 1;
        }
    } else if (argc == 3) {
        if (!ReadBoxes(argv[2])) {
            std::fprintf(stderr, "cannot read the boxes of %s\n", argv[2]);
            return 1;
        }
    } else {
        DefaultRoom();
    }
    aihost::InstallHostMemory();
    if (!Tavo::AiInit(aihost::MakeHostInterface(16))) return 1;
    Tavo::AiSetEntityMovedCallback(aihost::HostEntityMoved);
    Tavo::AiSetEntityTurnedCallback(aihost::HostEntityTurned);
    Tavo::AiSetPointFilterCallback(aihost::HostFilterPoint);
    const qfais::Bytes file = qfais::WriteAisFile(Configuration());
    Tavo::CAisMemoryStream stream(file.data(), file.size());
    Tavo::CXmlNode* root = Tavo::AiLoadConfig(&stream);
    Tavo::CWorld* world = Tavo::AiCreateWorld(root, 0);
    aihost::HostBody body;
    body.label = "generator";
    body.position = start;
    body.dt = kFrame;
    Tavo::CXmlNode* tree = Tavo::AiGetEntityConfig(world, "Gen");
    Tavo::CEntity* entity = Tavo::AiCreateEntity("generator", tree, 0, &body);
    Tavo::AiFreeConfig(tree);
    int status = 1;
    if (entity != nullptr && Tavo::AiAddEntity(world, entity)) {
        static_cast<Tavo::CScalarAttribute*>(entity->GetAttribute(&Tavo::CEntityMaxSpeed::Descriptor()))->value = 6.0f;
        static_cast<Tavo::CScalarAttribute*>(entity->GetAttribute(&Tavo::CEntityWidth::Descriptor()))->value = 0.5f;
        const Tavo::CGeneratorState& state = Tavo::GeneratorState();
        int frames = 0;
        for (; frames < kMaxFrames && state.step != Tavo::kStepFinished; ++frames) {
            aihost::Clock().now += kFrame;
            entity->Update();
            if (entity->GetBrain()->Think() == 1) entity->GetBrain()->GetActionClass()->Apply(entity);
        }
        bool saved = state.step == Tavo::kStepFinished && state.writeFailures == 0;
        for (const auto& output : kOutputs) saved = SaveFile(argv[1], output[1]) && saved;
        for (const auto& data : kData) saved = SaveFile(argv[1], data[1]) && saved;
        std::printf("%d frames; final graph: %d vertices, %d edges; %s\n", frames, state.graph->GetVertexCount(),
                    state.graph->GetEdgeCount(), saved ? "every file written" : "some files were not written");
        status = saved ? 0 : 1;
    }
    Tavo::AiFreeConfig(root);
    Tavo::AiShutdown();
    return status;
}
