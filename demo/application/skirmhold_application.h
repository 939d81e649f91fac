// The game: the application class of the program. So far it has its title,
// the start page it opens, and its "Application" section of "config.xml":
// how many soldiers, where they start, which AI data file and which AI
// mode, on the framework's application. Bringing up the AI world and the
// soldiers, the frame and the heads-up texts are still to come.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/application/standard_application.h"

class CSkirmholdApplication : public CStandardApplication {
public:
    static constexpr const char* kTitle = "Quillforge AI Game Engine - Skirmhold";
    static constexpr const char* kStartPage = ".\\HTML\\intro.html";
    static constexpr std::size_t kMaxDataPath = 255;
    // At most as many soldiers as the AI engine takes entities.
    static constexpr int kMaxCharacters = 200;
    // AI modes: test soldiers, and the two in-game values.
    static constexpr int kModeTest = 0;
    static constexpr int kModeInGame = 2;

    struct CPosition {
        float x, y, z;
    };

    // Opens the start page (recorded by the stand-in, never blocking).
    explicit CSkirmholdApplication(const char* configFileName = "config.xml", IConfigSectionBuilder* builder = nullptr);

    const char* GetTitle() const override { return m_Title; }
    // The AI world, the teams and the soldiers come here with the game's
    // start-up, frame and drawing; until then the framework runs the level
    // alone.
    bool Init() override { return true; }
    void Update(float) override {}
    void Render() override {}
    void Terminate() override {}

    // The elements of the "Application" section:
    //   Characters number=n          how many soldiers (0 to 200; beyond
    //                                 is kept at the bound)
    //   InitialPosition x= y= z=     one start, while fewer than "number"
    //                                 are stored (the room is fixed at the
    //                                 first one); without all three, none
    //   AIData path=                 the AI data file (at most 255
    //                                 characters; longer is refused, false)
    //   AIMode mode=                 in-game soldiers whatever the value
    //                                 (true only for "InGame")
    // Other elements are accepted and ignored.
    bool StartElement(const char* name, const char** attributes) override;

    int GetCharacterCount() const { return m_Number; }
    // Soldier i's start: the i-th stored position, the last one for i past
    // them, the origin when none was given.
    CPosition GetInitialPosition(int i) const;
    std::uint16_t GetPositionCount() const { return m_PositionCount; }
    const char* GetAIDataPath() const { return m_AIDataPath; }
    // Test soldiers unless the section says otherwise.
    int GetAIMode() const { return m_AIMode; }

private:
    char m_Title[64];
    std::vector<CPosition> m_InitialPositions;
    bool m_PositionsSized = false;
    std::uint16_t m_PositionCount = 0;
    int m_Number = 0;
    char m_AIDataPath[kMaxDataPath + 1] = {};
    int m_AIMode = kModeTest;
};
