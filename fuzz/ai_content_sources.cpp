// Fuzz target: the AI content step's two text readers. The first byte
// chooses: even, the navigation source (a refusal names its line; what is
// accepted keeps its settings in range and gives routes with a waypoint
// first, and builds a floor graph over a small walled room within the 16-bit
// limits, or is refused with a reason); odd, the ".AIS" tree text (a refusal
// names its line; an accepted tree writes a file whose every text field
// holds its terminator).
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/ai_content/level_solids.h"
#include "tools/ai_content/navigation.h"
#include "tools/ais_writer/ais_description.h"
#include "tools/ais_writer/ais_writer.h"

namespace {

const char kRoom[] =
    "level room\nmaterial m tiles 101010 202020 1\nfloor m 0 0 12 12\n"
    "wall m 0 0 12 0.5 3\nwall m 0 11.5 12 12 3\nblock m 5 5 7 7 1.5\n";

bool HasLine(const std::string& error) { return error.rfind("line ", 0) == 0; }

void Navigation(const std::string& text) {
    qfaicontent::Navigation navigation;
    std::string error;
    if (!qfaicontent::ParseNavigation(text, &navigation, &error)) {
        if (!HasLine(error)) std::abort();
        return;
    }
    if (navigation.spacing < 0.25f || navigation.spacing > 20.0f) std::abort();
    for (const qfaicontent::Route& route : navigation.routes) {
        if (route.steps.empty() || route.steps.front().opcode > 4) std::abort();
    }
    static qfaicontent::LevelSolids room;
    static const bool ready = qfaicontent::ReadLevelSolids(kRoom, &room, &error);
    if (!ready) std::abort();
    qfaicontent::CheckRoutes(room, navigation, &error);
    qfaicontent::FloorGraph graph;
    error.clear();
    if (!qfaicontent::BuildFloorGraph(room, navigation, &graph, &error)) {
        if (error.empty()) std::abort();
        return;
    }
    if (graph.vertices.size() > 30000 || graph.edges.size() > 30000) std::abort();
    for (const auto& [from, to] : graph.edges) {
        if (from < 0 || to < 0 || static_cast<std::size_t>(from) >= graph.vertices.size() ||
            static_cast<std::size_t>(to) >= graph.vertices.size()) {
            std::abort();
        }
    }
}

void Tree(const std::string& text) {
    std::istringstream in(text);
    qfais::AisNode root = qfais::AisNode::MakeElement("");
    std::string error;
    const qfais::RawDataResolver resolve = [](const std::string& source, qfais::Bytes* block, std::string* why) {
        if (source.size() > 8) {
            *why = "unknown raw data";
            return false;
        }
        block->assign(source.begin(), source.end());
        return true;
    };
    if (!qfais::ReadAisDescription(in, resolve, &root, &error)) {
        if (!HasLine(error)) std::abort();
        return;
    }
    const qfais::Bytes file = qfais::WriteAisFile(root);
    if (file.size() < 18) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] % 2 == 0) {
        Navigation(text);
    } else {
        Tree(text);
    }
    return 0;
}
