#pragma once
// Reading a world file as the game reads it (the world chunk, then every
// clump chunk after it as a static prop) and telling what it holds: the run
// command's printout, the tests' way in.
//
// Needs a started engine with the world plug-in family and the collision
// plug-in attached; textures are found on the engine's image search path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct QfClump;
struct QfWorld;
struct QfWorldSector;

namespace qflevel {

struct LoadedLevel {
    QfWorld* world = nullptr;
    std::vector<QfClump*> props;
    // What the read left out though it succeeded (an extension no plug-in
    // reads, a dropped tree), as the engine warned; empty when nothing.
    std::string warning;
};

// Reads the bytes of a world file into *out (empty on entry). False with
// *error when there is no world chunk or a chunk does not read; nothing is
// left behind then.
bool LoadLevel(const std::vector<uint8_t>& bytes, LoadedLevel* out, std::string* error);
// Destroys what LoadLevel read.
void FreeLevel(LoadedLevel* level);

// Runs work inside a started headless engine with the world plug-ins and the
// collision plug-in attached, as the level tools need (and what attachMore
// attaches, when given); answers work's status, or 1 (saying so under the
// program's name) when the engine does not start.
int RunInLevelEngine(const char* program, const std::function<int()>& work,
                     const std::function<bool()>& attachMore = nullptr);

// The atomic sectors of a world, left to right.
std::vector<QfWorldSector*> WorldSectors(const QfWorld* world);

// What the level holds, in a few lines: sectors with their collision trees,
// triangles, materials with their textures, props.
std::string DescribeLevel(const LoadedLevel& level);

}  // namespace qflevel
