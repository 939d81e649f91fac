// Reads a world file the way the game does (the world, then its props) and
// prints what it holds: sectors, triangles, materials and whether their
// pictures were found, props.
//
//   qf_level_info <world file>
//
// Pictures are looked for as the game looks for them: in the folder named
// after the file (models/arena/ for models/arena.qfw), then in textures/
// beside it. The engine runs over the headless driver: nothing is drawn.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/core/engine/engine.h"
#include "graphics/plugins/collision/collision_plugin.h"
#include "graphics/core/images/image_format.h"
#include "graphics/plugins/world/world_plugin.h"
#include "graphics/toolkits/bmp_reader.h"
#include "graphics/toolkits/file_system.h"
#include "graphics/toolkits/fs_manager.h"
#include "graphics/toolkits/png_reader.h"
#include "graphics/toolkits/win32_fs.h"
#include "tools/level_generator/level_load.h"
#include "tools/tool_support/command_line.h"

namespace {

constexpr const char* kProgram = "qf_level_info";
constexpr char kUsage[] = "usage: qf_level_info <world file>\n";

std::string SearchPath(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const size_t dot = file.find_last_of('.');
    const std::string own = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? file
                                : file.substr(0, dot);
    std::string entries = own + "/;" + folder + "textures/";
    for (char& c : entries) c = c == '/' ? '\\' : c;
    return entries;
}

// Files are reached as the game reaches them: through a file system rooted
// at the current directory.
bool OpenFileSystem() {
    std::error_code code;
    const std::string root = std::filesystem::current_path(code).string() + "\\";
    if (code || !QfFsManagerOpen(0)) return false;
    QfFileSystem* fileSystem = QfWin32FsCreate(16, root.c_str(), "unc");
    if (!fileSystem) return false;
    if (!QfFsManagerRegister(fileSystem)) {
        if (fileSystem->term) fileSystem->term(fileSystem);
        return false;
    }
    QfFsManagerSetDefault(fileSystem);
    return true;
}

int Show(const std::vector<uint8_t>& bytes, const char* path) {
    if (!OpenFileSystem()) return qftool::Fail(kProgram, "no file system on the current directory");
    QfImageRegisterFileFormat("bmp", QfImageReadBmp, nullptr);
    QfImageRegisterFileFormat("png", QfImageReadPng, nullptr);
    QfImageSetPath(SearchPath(path).c_str());
    qflevel::LoadedLevel level;
    std::string error;
    if (!qflevel::LoadLevel(bytes, &level, &error)) {
        QfFsManagerClose();
        return qftool::Fail(kProgram, std::string(path) + ": " + error);
    }
    std::printf("%s\n%s", path, qflevel::DescribeLevel(level).c_str());
    if (!level.warning.empty()) qftool::Tell(kProgram, std::string(path) + ": warning: " + level.warning);
    qflevel::FreeLevel(&level);
    QfFsManagerClose();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto answer = qftool::AnswerOptions(kProgram, argc, argv, kUsage)) return *answer;
    if (argc != 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return qftool::Run(kProgram, [&] {
        std::vector<uint8_t> bytes;
        if (!qftool::ReadFile(kProgram, argv[1], &bytes)) return 1;
        return qflevel::RunInLevelEngine(kProgram, [&] { return Show(bytes, argv[1]); });
    });
}
