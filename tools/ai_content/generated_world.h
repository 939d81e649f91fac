// The generated level as the game loads it: the graphics engine started
// headless with the game's plug-ins and the framework's game world over the
// world file, so that the AI's segment tests are the game's own
// (GameWorldSegmentClear of demo/host/world_rays) against what the game
// plays in. One at a time; the engine goes down with it.
#pragma once

#include <string>

namespace qfaicontent {

class GeneratedWorld {
public:
    GeneratedWorld() = default;
    ~GeneratedWorld();
    GeneratedWorld(const GeneratedWorld&) = delete;
    GeneratedWorld& operator=(const GeneratedWorld&) = delete;

    // Starts the engine and loads the world file into a game world of the
    // scale (the configuration's, as the game makes it); false with *error
    // (the game's own message when the file does not load).
    bool Open(const std::string& worldPath, float scale, std::string* error);
    // The scale of the game world made (0 before one is).
    float Scale() const;

private:
    void* m_window = nullptr;
    bool m_engine = false;
};

}  // namespace qfaicontent
