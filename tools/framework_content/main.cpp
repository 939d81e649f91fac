// Writes the framework's content into the game's content folder:
//
//   qf_framework_content <content folder>
//
// fonts/tsa16.met and fonts/tsa16.bmp (the font "TSA16"), models/world.qfm
// (the dynamics spheres' carrier clump) and models/textures/target.bmp,
// pointer.bmp and particle.png, the heads-up panel's eight pictures
// (models/textures/st*.bmp), models/crate.qfm and models/ball.qfm (the
// physics section's crate and ball), the switch buttons and the lift
// platform (models/bouton*.qfm, models/lift.qfm) and
// models/revolution/spline.qfs (the camera path). Names are lower case; the game's spellings
// ("FONTS\TSA16", "MODELS/TEXTURES/PARTICLE.PNG", "./Models/World.qfm")
// reach them through the platform's case-folding paths.
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/plugins/spline/spline.h"
#include "tools/framework_content/carrier_clump.h"
#include "tools/framework_content/font_page.h"
#include "tools/framework_content/framework_pictures.h"
#include "tools/framework_content/furniture_content.h"
#include "tools/framework_content/hud_pictures.h"
#include "tools/framework_content/physics_content.h"
#include "tools/level_generator/level_load.h"
#include "tools/tool_support/command_line.h"

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file != nullptr && std::fclose(file) != 0) return false;
    if (!ok) std::fprintf(stderr, "qf_framework_content: cannot write %s\n", path.c_str());
    return ok;
}

constexpr char kProgram[] = "qf_framework_content";
constexpr char kUsage[] =
    "usage: qf_framework_content <content folder>\n"
    "Writes the framework font, pictures, carrier clump, physics and furniture clumps and\n"
    "camera path into the folder.\n";

int Write(const std::string& folder) {
    for (const char* sub : {"/fonts", "/models/textures", "/models/revolution"}) {
        if (!qftool::MakeFolder(kProgram, folder + sub)) return 1;
    }
    const qfcontent::FontPage font = qfcontent::MakeFontPage("tsa16.bmp");
    bool ok = Save(folder + "/fonts/tsa16.met", std::vector<uint8_t>(font.metrics.begin(), font.metrics.end())) &&
              Save(folder + "/fonts/tsa16.bmp", qfcontent::FontPageBmp(font)) &&
              Save(folder + "/models/textures/target.bmp", qfcontent::TargetBmp()) &&
              Save(folder + "/models/textures/pointer.bmp", qfcontent::PointerBmp()) &&
              Save(folder + "/models/world.qfm", qfcontent::CarrierClump()) &&
              Save(folder + "/models/crate.qfm",
                   qfcontent::CrateClump(QfVector3{qfcontent::kCrateHalfSize, qfcontent::kCrateHalfSize,
                                                   qfcontent::kCrateHalfSize})) &&
              Save(folder + "/models/ball.qfm", qfcontent::BallClump(qfcontent::kBallRadius)) &&
              Save(folder + "/models/revolution/spline.qfs", qfcontent::CameraPathSpline());
    for (const qfcontent::NamedPicture& picture : qfcontent::HudPictures()) {
        ok = ok && Save(folder + "/models/textures/" + picture.name, picture.bmp);
    }
    for (const qfcontent::ClumpFile& clump : qfcontent::FurnitureClumps()) {
        ok = ok && Save(folder + "/" + clump.name, clump.bytes);
    }
    if (ok && !qfcontent::WriteParticlePng(folder + "/models/textures/particle.png")) {
        std::fprintf(stderr, "qf_framework_content: cannot write the particle picture\n");
        ok = false;
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string folder = argv[1];
    // An empty name would put the files into the root's fonts and models.
    if (folder.empty()) {
        std::fprintf(stderr, "qf_framework_content: the content folder is an empty name\n%s", kUsage);
        return 2;
    }
    if (!qftool::MakeFolder(kProgram, folder)) return 1;
    return qflevel::RunInLevelEngine(kProgram, [&] { return Write(folder); },
                                     [] { return QfSplinePluginAttach(); });
}
