#pragma once
// The framework's own game: the level of "config.xml" with its camera,
// lights, physics objects and heads-up panel, and the user's soldier
// ("BlueSoldier", at the level's player start) under the keyboard and the
// mouse. Everything else is the framework's frame loop.
#include "framework/application/standard_application.h"

class CCharacter;

namespace qfgame {

class CFrameworkGame : public CStandardApplication {
public:
    static constexpr const char* kTitle = "Quillforge AI Game Engine - Framework";
    static constexpr const char* kPlayerProfile = "BlueSoldier";

    explicit CFrameworkGame(const char* configFileName = "config.xml") : CStandardApplication(configFileName) {}

    // Places the user's soldier when the configuration has its profile.
    bool Init() override;
    void Update(float timeStep) override;
    void Render() override;
    void Terminate() override;
    const char* GetTitle() const override { return kTitle; }

    CCharacter* Player() const { return m_Player; }

    // Where the soldier went: the least and greatest x and z his frame held
    // after the updates so far (none before the first).
    struct WalkBounds {
        int updates = 0;
        float minX = 0, maxX = 0, minZ = 0, maxZ = 0;
    };
    const WalkBounds& Walked() const { return m_Walked; }

private:
    CCharacter* m_Player = nullptr;
    WalkBounds m_Walked;
};

}  // namespace qfgame
