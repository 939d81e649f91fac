// The game: the application class of the program. It has its title, the
// start page it opens, and its "Application" section of "config.xml": how
// many soldiers, where they start, which AI data file and which AI mode.
// Once the engine is up it starts the AI engine on the game world, makes
// the two teams and one soldier per character with the AI entity that
// drives it; each frame it runs the AI world and the soldiers, and prints
// the player's health and the kill count.
#pragma once

#include <cstdint>
#include <vector>

#include "ai/core/engine/host_interface.h"
#include "framework/application/standard_application.h"

class CCharacter;
namespace Tavo {
class CEntity;
class CTeam;
class CWorld;
class CXmlNode;
}  // namespace Tavo

// The AI's entity callbacks: the entity's character follows it (its feet
// half its height below the entity) or turns to its heading, and its
// movement requests are cleared. 0.
int MoveCharacterToEntity(Tavo::CHostPoint position, Tavo::CEntity* entity);
int TurnCharacterToEntity(Tavo::CHostPoint direction, Tavo::CHostPoint angles, Tavo::CEntity* entity);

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
    // Bytes of the AI world's pool.
    static constexpr std::size_t kAiPoolSize = 1000000;
    static constexpr float kPlayerHealth = 10000000.0f;
    static constexpr float kSoldierHealth = 50.0f;
    static constexpr float kStartHeading = 100.0f;
    static constexpr int kThickSegmentAngles = 16;
    static constexpr int kThickSegmentRings = 2;
    // How far above a start's feet the ground under it may lie (metres)
    // before the start counts as sunk below the floor.
    static constexpr float kStartAboveFloor = 0.25f;
    // A soldier's height when his profile gives none (metres).
    static constexpr float kSoldierHeight = 1.8f;

    struct CPosition {
        float x, y, z;
    };

    // The game's one object, made on the first call with "config.xml" (null
    // when memory runs out) and kept for the process's life.
    static CSkirmholdApplication* GetInstance();

    // Opens the start page (recorded by the stand-in, never blocking).
    explicit CSkirmholdApplication(const char* configFileName = "config.xml", IConfigSectionBuilder* builder = nullptr);

    const char* GetTitle() const override { return m_Title; }

    // The elements of the "Application" section:
    //   Characters number=n          how many soldiers (0 to 200; beyond
    //                                 is kept at the bound)
    //   InitialPosition x= y= z=     one start, while fewer than "number"
    //                                 are stored (the room is fixed at the
    //                                 first one); without all three, none
    //   AIData path=                 the AI data file (at most 255
    //                                 characters; longer is refused, false,
    //                                 and start-up says so and makes no AI
    //                                 world)
    //   AIMode mode=                 in-game soldiers whatever the value
    //                                 (true only for "InGame")
    // Other elements are accepted and ignored.
    bool StartElement(const char* name, const char** attributes) override;

    // Soldiers configured ("number"), and those the last Init made (a
    // start refused makes none).
    int GetCharacterCount() const { return m_Number; }
    int GetSoldiersMade() const { return m_SoldiersMade; }
    // Soldier i's start: the i-th stored position, the last one for i past
    // them, the origin when none was given.
    CPosition GetInitialPosition(int i) const;
    std::uint16_t GetPositionCount() const { return m_PositionCount; }
    const char* GetAIDataPath() const { return m_AIDataPath; }
    // In-game soldiers whether or not the section says so.
    int GetAIMode() const { return m_AIMode; }
    // Where a soldier of the height with his feet at p would start in the
    // game world's level: null on its floor inside its walls (and without a
    // level), else "outside the level's walls" (x or z outside or not a
    // number) or "below the level's floor" (the first ground under his head
    // more than kStartAboveFloor above his feet, or none, or a height that
    // is not finite). The one test of every start, configured or the AI's.
    static const char* WhereStartLies(const CPosition& p, float height);

    // Once the engine and configuration are up: the AI engine, its world
    // and teams, the soldiers and their entities. False at the first
    // failure (the framework then runs without the AI, or, when the user's
    // soldier is not made, runs no frame).
    bool Init() override;
    // The AI world, then each soldier; a soldier whose health is gone
    // leaves the AI world (and counts as a kill unless it is the player).
    void Update(float dt) override;
    // The heads-up texts, the AI's debug lines and the bullets.
    void Render() override;
    // Every soldier leaves the game world and is deleted; the AI engine's
    // objects live until the process ends.
    void Terminate() override;

    Tavo::CWorld* GetAiWorld() const { return m_AiWorld; }
    // The AI data's tree as read (null before Init); the game keeps it, as
    // every AI object, until the process ends.
    Tavo::CXmlNode* GetAiConfig() const { return m_AiRoot; }
    Tavo::CTeam* GetAttackTeam() const { return m_AttackTeam; }
    Tavo::CTeam* GetComTeam() const { return m_ComTeam; }
    int GetKillCount() const { return m_KillCount; }
    // Soldier i's character (null outside the game's run) and entity (null
    // once removed; entities outlive the run).
    CCharacter* GetCharacter(int i) const { return At(m_Characters, i); }
    Tavo::CEntity* GetEntity(int i) const { return At(m_Entities, i); }

private:
    template <class T>
    static T* At(const std::vector<T*>& items, int i) {
        return i >= 0 && static_cast<std::size_t>(i) < items.size() ? items[static_cast<std::size_t>(i)] : nullptr;
    }
    bool LoadAiConfiguration();
    void CreateTeams();
    // Soldier i and his entity. False when the game cannot go on: no
    // memory, or the user's soldier's start refused; an enemy's refused
    // start leaves him out.
    bool CreateSoldier(int i);
    // Whether soldier i may start at p: on the level's floor and inside its
    // walls, by the game's own ray tests (any start is taken without a
    // level). A start refused is said, with the soldier and the place: an
    // enemy's as an error line (the others play), the user's in the error
    // box, which stops the game before its first frame.
    bool IsStartInsideLevel(int i, const CPosition& p) const;

    char m_Title[64];
    Tavo::CXmlNode* m_AiRoot = nullptr;
    Tavo::CWorld* m_AiWorld = nullptr;
    Tavo::CTeam* m_AttackTeam = nullptr;
    Tavo::CTeam* m_ComTeam = nullptr;
    std::vector<CPosition> m_InitialPositions;
    bool m_PositionsSized = false;
    std::uint16_t m_PositionCount = 0;
    std::vector<CCharacter*> m_Characters;
    int m_Number = 0;
    int m_SoldiersMade = 0;
    int m_KillCount = 0;
    char m_AIDataPath[kMaxDataPath + 1] = {};
    // The length of the last "AIData" path, when it was too long (else 0).
    std::size_t m_RefusedPathLength = 0;
    std::vector<Tavo::CEntity*> m_Entities;
    // A section without "AIMode" plays the game itself: the test mode's
    // soldiers only stand where their test agent puts them.
    int m_AIMode = kModeInGame;
};
